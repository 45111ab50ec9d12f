#pragma once
// Root of every scene node: identity (path and two numbers), two run-time markers, and the virtual
// interface through which scenes, the exchange layer and the scene-cache reader treat every node
// alike. Entities are pooled and handed around in shared handles (scene/Pool.h).
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "scene/Identifier.h"

namespace ms {

class Entity;
using EntityPtr = std::shared_ptr<Entity>;

// Type codes: the value of Entity::getType and the first field of every serialized entity.
enum class EntityType : int32_t {
    Unknown = 0,
    Transform = 1,
    Camera = 2,
    Light = 3,
    Mesh = 4,
    Points = 5,
    Curve = 6,
};

// Bits of Entity::entity_flags: run-time markers, never serialized.
struct EntityFlags {
    // Unchanged in every frame of a scene cache after the first: merge, diff, lerp and isSameType
    // refuse the entity.
    static constexpr uint32_t constant = 1u << 0;
    // Topology unchanged in every frame after the first: scene lerp interpolates the geometry.
    static constexpr uint32_t constant_topology = 1u << 1;
};

// Sets or clears `bit` of a flag word.
inline void setBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

class Entity {
public:
    int32_t id = -1;      // number within a sending session; -1 = none
    int32_t host_id = -1; // goes into the Identifier with the path; -1 = none
    std::string path;     // components separated by '/'
    uint32_t entity_flags = 0;

    Entity() = default;
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = default;
    Entity(Entity&&) = default;
    Entity& operator=(Entity&&) = default;
    virtual ~Entity();

    virtual EntityType getType() const;
    virtual bool isGeometry() const;
    // Type code, id, host_id, path; subclasses append their own parts.
    virtual void serialize(std::ostream& os) const;
    // Reads id, host_id, path (the type code was consumed by Entity::create).
    virtual void deserialize(std::istream& is);
    // Copies every borrowed buffer into owned storage, so the entity outlives what it viewed.
    virtual void detach();
    // Sets the presence bits of each level's data-flags word from the current values.
    virtual void setupDataFlags();
    virtual bool isUnchanged() const;
    virtual bool isTopologyUnchanged() const;
    // Marks (or drops) what equals `base`. False when the types differ.
    virtual bool strip(const Entity& base);
    // Restores what a delta left out from `base`. False for a constant entity or another type.
    virtual bool merge(const Entity& base);
    // Marks whether e1 equals e2. False for a constant entity or when e1 and e2 differ in type.
    virtual bool diff(const Entity& e1, const Entity& e2);
    // Interpolates between e1 and e2. False for a constant entity or when their types differ.
    virtual bool lerp(const Entity& e1, const Entity& e2, float t);
    virtual void updateBounds();
    // False for a constant entity (only this entity's marker counts); else whether types match.
    virtual bool isSameType(const Entity& other) const;
    // Back to the construction state; keeps the path's storage for reuse.
    virtual void clear();
    virtual uint64_t hash() const;
    virtual uint64_t checksumTrans() const;
    virtual uint64_t checksumGeom() const;
    virtual uint64_t vertexCount() const;
    // A pooled copy of the same class. With `detach` false the copy may view the source's
    // buffers and is valid only while the source keeps them; with true it owns everything.
    virtual EntityPtr clone(bool detach = false) const;

    // (path, host_id).
    Identifier getIdentifier() const;
    // The text after the last '/' of the path (empty when it ends with '/'); the whole path when
    // it holds no '/'.
    std::string getName() const;
    // True when the last '/' of the path is its first character.
    bool isRoot() const;
    bool isConstant() const { return (entity_flags & EntityFlags::constant) != 0; }

    // Reads one entity record: the type code, then the record of that class into an object from
    // its pool. Throws std::runtime_error("Entity::create() failed") for a code without a class
    // (0 included) or a stream that ends before the code.
    static EntityPtr create(std::istream& is);
};

} // namespace ms
