/*
 * Writes a constraint as its type code, its path, its source paths and any subclass data, and
 * reads it back in that order. Constraint::create consumes the code, takes an object of the
 * matching class from its pool and lets the virtual deserialize read the rest. A field added to
 * one of serialize and deserialize therefore has to be added to the other at the same place.
 */
#include "scene/Constraint.h"

#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <stdexcept>

namespace ms {

Constraint::~Constraint() = default;
int Constraint::getType() const { return kBase; }

void Constraint::serialize(std::ostream& os) const
{
    // getType is virtual, so the subclass code goes out even when ParentConstraint::serialize
    // calls this base version. A plain Constraint writes 0, which create refuses.
    writeValue(os, static_cast<int32_t>(getType()));
    writeString(os, path);
    writeStringArray(os, source_paths);
}

void Constraint::deserialize(std::istream& is)
{
    readString(is, path);
    readStringArray(is, source_paths);
}

void Constraint::clear()
{
    path.clear();
    source_paths.clear();
}

AimConstraint::~AimConstraint() = default;
int AimConstraint::getType() const { return kAim; }

ParentConstraint::~ParentConstraint() = default;
int ParentConstraint::getType() const { return kParent; }

void ParentConstraint::serialize(std::ostream& os) const
{
    Constraint::serialize(os);
    // The transforms follow the base fields, because deserialize reads the base part first.
    writeRawVector(os, source_transforms);
}

void ParentConstraint::deserialize(std::istream& is)
{
    Constraint::deserialize(is);
    readRawVector(is, source_transforms);
}

void ParentConstraint::clear()
{
    Constraint::clear();
    source_transforms.clear();
}

PositionConstraint::~PositionConstraint() = default;
int PositionConstraint::getType() const { return kPosition; }

RotationConstraint::~RotationConstraint() = default;
int RotationConstraint::getType() const { return kRotation; }

ScaleConstraint::~ScaleConstraint() = default;
int ScaleConstraint::getType() const { return kScale; }

namespace {

template <class T>
ConstraintPtr readPooled(std::istream& is)
{
    std::shared_ptr<T> r = makePooled<T>();
    r->deserialize(is);
    return r;
}

} // namespace

ConstraintPtr Constraint::create(std::istream& is)
{
    int32_t type = kBase;
    readValue(is, type);
    // A failed read is treated as kBase, so it reaches the throwing default branch.
    if (!is)
        type = kBase;
    // An unknown code is refused rather than stored as an empty entry: the rest of its record
    // cannot be skipped, so nothing after it could be read reliably anyway.
    switch (type) {
    case kAim: return readPooled<AimConstraint>(is);
    case kParent: return readPooled<ParentConstraint>(is);
    case kPosition: return readPooled<PositionConstraint>(is);
    case kRotation: return readPooled<RotationConstraint>(is);
    case kScale: return readPooled<ScaleConstraint>(is);
    default: throw std::runtime_error("Constraint::create() failed");
    }
}

} // namespace ms
