/*
 * Supplies the base behaviour of scene nodes and rebuilds nodes from a stream. serialize puts the
 * type code first; create consumes it, picks the pooled class and passes the remaining record to
 * the virtual deserialize. strip and merge work as a pair on the path, with an empty path standing
 * for "same as the base", while diff and lerp at this level just decide whether the operands can
 * be combined.
 */
#include "scene/Entity.h"

#include <stdexcept>

#include "scene/Camera.h"
#include "scene/Curve.h"
#include "scene/Light.h"
#include "scene/Mesh.h"
#include "scene/Points.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"
#include "scene/Transform.h"

namespace ms {

namespace {

// The one place that maps a type code to its pooled class. Codes without a class yield null.
EntityPtr makeEntityOfType(int32_t type)
{
    // EntityType has a fixed underlying type, so casting a code that has no enumerator is well
    // defined and ends in the default branch.
    switch (EntityType(type)) {
    case EntityType::Transform: return makePooled<Transform>();
    case EntityType::Camera: return makePooled<Camera>();
    case EntityType::Mesh: return makePooled<Mesh>();
    case EntityType::Light: return makePooled<Light>();
    case EntityType::Points: return makePooled<Points>();
    case EntityType::Curve: return makePooled<Curve>();
    case EntityType::Unknown:
    default: return nullptr;
    }
}

} // namespace

Entity::~Entity() = default;

EntityType Entity::getType() const { return EntityType::Unknown; }

bool Entity::isGeometry() const { return false; }

void Entity::serialize(std::ostream& os) const
{
    writeValue(os, int32_t(getType()));
    writeValue(os, id);
    writeValue(os, host_id);
    writeString(os, path);
}

void Entity::deserialize(std::istream& is)
{
    readValue(is, id);
    readValue(is, host_id);
    readString(is, path);
}

void Entity::detach() {}

void Entity::setupDataFlags() {}

bool Entity::isUnchanged() const { return false; }

bool Entity::isTopologyUnchanged() const { return false; }

bool Entity::strip(const Entity& base)
{
    if (base.getType() != getType())
        return false;
    // A path "/a/b" equal to the base's becomes empty, and merge later puts "/a/b" back. id and
    // host_id are left in place.
    if (path == base.path)
        path.clear();
    return true;
}

bool Entity::merge(const Entity& base)
{
    if (isConstant() || base.getType() != getType())
        return false;
    if (path.empty() && &base != this)
        path = base.path;
    return true;
}

bool Entity::diff(const Entity& e1, const Entity& e2)
{
    if (isConstant())
        return false;
    // The two operands are compared with each other; this entity's own type plays no part.
    return e1.getType() == e2.getType();
}

bool Entity::lerp(const Entity& e1, const Entity& e2, float /*t*/)
{
    if (isConstant())
        return false;
    return e1.getType() == e2.getType();
}

void Entity::updateBounds() {}

bool Entity::isSameType(const Entity& other) const
{
    if (isConstant())
        return false;
    return other.getType() == getType();
}

void Entity::clear()
{
    id = -1;
    host_id = -1;
    path.clear();
    // Just the two marker bits are dropped; other bits of entity_flags would survive.
    entity_flags &= ~(EntityFlags::constant | EntityFlags::constant_topology);
}

uint64_t Entity::hash() const { return 0; }

uint64_t Entity::checksumTrans() const { return 0; }

uint64_t Entity::checksumGeom() const { return 0; }

uint64_t Entity::vertexCount() const { return 0; }

EntityPtr Entity::clone(bool /*detach*/) const
{
    std::shared_ptr<Entity> ret = makePooled<Entity>();
    ret->id = id;
    ret->host_id = host_id;
    ret->path = path;
    ret->entity_flags = entity_flags;
    return ret;
}

Identifier Entity::getIdentifier() const { return Identifier(path, host_id); }

// "/root/arm" gives "arm", "/root/" gives an empty name and "arm" gives "arm".
std::string Entity::getName() const
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return path;
    return path.substr(slash + 1);
}

bool Entity::isRoot() const
{
    // "/arm" has its last slash at 0 and is a root. "/root/arm" has it at 5, and "arm" has none,
    // so neither is. The path "/" also counts as a root.
    size_t slash = path.find_last_of('/');
    return slash == 0;
}

EntityPtr Entity::create(std::istream& is)
{
    int32_t type = 0;
    if (!is.read(reinterpret_cast<char*>(&type), sizeof(type)))
        throw std::runtime_error("Entity::create() failed");
    EntityPtr ret = makeEntityOfType(type);
    if (!ret)
        throw std::runtime_error("Entity::create() failed");
    // The type code is already consumed, so the object's own deserialize starts at id.
    ret->deserialize(is);
    return ret;
}

} // namespace ms
