#pragma once
// A scene node with a placement, a visibility word, a reference to an entity it instantiates and
// named user properties. Type code 1, and the base of every other concrete entity.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "meshutil/VectorTypes.h"
#include "scene/Entity.h"
#include "scene/Variant.h"

namespace ms {

class Transform;
using TransformPtr = std::shared_ptr<Transform>;

// Bits of Transform::data_flags. Bit 0 leaves out every field of this level; the next level's
// word is still written.
struct TransformFlags {
    static constexpr uint32_t unchanged = 1u << 0;
    static constexpr uint32_t has_position = 1u << 1;
    static constexpr uint32_t has_rotation = 1u << 2;
    static constexpr uint32_t has_scale = 1u << 3;
    static constexpr uint32_t has_visibility = 1u << 4;
    static constexpr uint32_t has_aux_int1 = 1u << 5; // never set by setupDataFlags
    static constexpr uint32_t has_aux_int2 = 1u << 6; // never set by setupDataFlags
    static constexpr uint32_t has_reference = 1u << 7;
    static constexpr uint32_t has_user_properties = 1u << 8;
    // The word after construction and clear.
    static constexpr uint32_t defaults = has_position | has_rotation | has_scale;
};

class Transform : public Entity {
public:
    // Bit of `visibility` that makes a node visible (sent to the renderer's export).
    static constexpr uint32_t kVisible = 1u << 2;

    uint32_t data_flags = TransformFlags::defaults;
    // +inf in every component = unset.
    mu::float3 position = unsetFloat3();
    mu::quatf rotation = unsetQuat();
    mu::float3 scale = unsetFloat3();
    uint32_t visibility = ~0u; // all bits set = unset
    int32_t aux_int1 = 0;
    int32_t aux_int2 = 0;
    std::string reference;                // path of the entity this transform instantiates; empty = none
    std::vector<Variant> user_properties; // sorted by name
    // Run-time only: never serialized or compared.
    int32_t order = 0;
    mu::float4x4 local_matrix = mu::float4x4::identity();
    mu::float4x4 world_matrix = mu::float4x4::identity();

    Transform() = default;
    Transform(const Transform&) = default;
    Transform& operator=(const Transform&) = default;
    Transform(Transform&&) = default;
    Transform& operator=(Transform&&) = default;
    ~Transform() override;

    EntityType getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    // Detaches the user-property payloads (they may view a stream buffer or another transform).
    void detach() override;
    void setupDataFlags() override;
    bool isUnchanged() const override;
    // Sets bit 0 when this transform equals `base`; empties the path when it equals the base's.
    bool strip(const Entity& base) override;
    // With bit 0 set, takes every field of this level from `base`.
    bool merge(const Entity& base) override;
    // Sets bit 0 when e1 equals e2.
    bool diff(const Entity& e1, const Entity& e2) override;
    // Position and scale interpolated linearly, rotation by slerp; everything else kept.
    bool lerp(const Entity& e1, const Entity& e2, float t) override;
    void clear() override;
    uint64_t checksumTrans() const override;
    EntityPtr clone(bool detach = false) const override;

    // Position, rotation and scale from `m` (translation in m[12..14]; a negative determinant of
    // the upper-left block negates all three scale components). Matrices and flags untouched.
    void assignMatrix(const mu::float4x4& m);
    // Both matrices to the identity, then assignMatrix of the identity.
    void setIdentity();
    // Appends the property and sorts the list by name.
    void addUserProperty(Variant&& v);

    // Entity::create, as a Transform handle (every class the factory builds is a Transform).
    static TransformPtr read(std::istream& is);

    // The equality of strip and diff over the fields of this level.
    bool equalsTransform(const Transform& other) const;

    static constexpr mu::float3 unsetFloat3() { return {kInf, kInf, kInf}; }
    static constexpr mu::quatf unsetQuat() { return {kInf, kInf, kInf, kInf}; }

protected:
    // Copies the Entity and Transform fields from `src` (used by the subclasses' clones).
    void copyTransformFrom(const Transform& src);
    // Detaches the views that a copy of this level may hold.
    void detachTransform();

private:
    static constexpr float kInf = std::numeric_limits<float>::infinity();
};

} // namespace ms
