#pragma once
// Constraints tie one node to one or more source nodes. The scene model only carries them: it
// writes them, reads them back through Constraint::create and recycles them through their pools.
#include "meshutil/RawVector.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ms {

class Constraint;
using ConstraintPtr = std::shared_ptr<Constraint>;

class Constraint {
public:
    enum Type : int32_t { kBase = 0, kAim = 1, kParent = 2, kPosition = 3, kRotation = 4, kScale = 5 };

    std::string path;
    std::vector<std::string> source_paths;

    virtual ~Constraint();
    virtual int getType() const;
    // Writes the type code first, then the fields.
    virtual void serialize(std::ostream& os) const;
    // Reads everything after the type code.
    virtual void deserialize(std::istream& is);
    virtual void clear();

    // Reads one constraint: codes 1 to 5 give a pooled object of that class. Any other code, or a
    // stream that ends before the code, throws std::runtime_error("Constraint::create() failed").
    static ConstraintPtr create(std::istream& is);
};

class AimConstraint : public Constraint {
public:
    ~AimConstraint() override;
    int getType() const override;
};

class ParentConstraint : public Constraint {
public:
    // One record per source as received: seven 32-bit words, never interpreted.
    struct SourceTransform {
        uint32_t words[7];
    };
    static_assert(sizeof(SourceTransform) == 28);

    mu::RawVector<SourceTransform> source_transforms;

    ~ParentConstraint() override;
    int getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
};

class PositionConstraint : public Constraint {
public:
    ~PositionConstraint() override;
    int getType() const override;
};

class RotationConstraint : public Constraint {
public:
    ~RotationConstraint() override;
    int getType() const override;
};

class ScaleConstraint : public Constraint {
public:
    ~ScaleConstraint() override;
    int getType() const override;
};

} // namespace ms
