/*
 * Carries a node's placement and properties between memory, streams and other transforms, steered
 * by data_flags. setupDataFlags derives presence bits from the field values, serialize writes the
 * fields whose bits are set, and deserialize must test the same bits in the same order. strip and
 * diff set the unchanged bit through equalsTransform, and merge uses it to fetch the fields back
 * from a base. Copied user properties view the source's payloads until detachTransform runs.
 */
#include "scene/Transform.h"

#include <algorithm>
#include <cmath>

#include "meshutil/Math.h"
#include "meshutil/kernels/Kernels.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

namespace ms {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kEpsilon = 1e-4f;

// A component counts as set unless it is +inf; NaN counts as +inf.
bool isSetComponent(float v) { return v != kInf && v == v; }

template <class V>
bool anySet(const V& v)
{
    for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i)
        if (isSetComponent(v[i]))
            return true;
    return false;
}

// Differs by less than the tolerance; a NaN difference (two equal infinities) counts as equal.
bool nearEqualLoose(float a, float b) { return !(std::fabs(a - b) >= kEpsilon); }

template <class V>
bool nearEqualLoose(const V& a, const V& b)
{
    for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i)
        if (!nearEqualLoose(a[i], b[i]))
            return false;
    return true;
}

} // namespace

Transform::~Transform() = default;

EntityType Transform::getType() const { return EntityType::Transform; }

void Transform::serialize(std::ostream& os) const
{
    Entity::serialize(os);
    writeValue(os, data_flags);
    // Nothing of this level follows the word when the bit is set; deserialize has to stop at the
    // same point to stay in step.
    if (data_flags & TransformFlags::unchanged)
        return;
    if (data_flags & TransformFlags::has_position)
        writeValue(os, position);
    if (data_flags & TransformFlags::has_rotation)
        writeValue(os, rotation);
    if (data_flags & TransformFlags::has_scale)
        writeValue(os, scale);
    if (data_flags & TransformFlags::has_visibility)
        writeValue(os, visibility);
    if (data_flags & TransformFlags::has_aux_int1)
        writeValue(os, aux_int1);
    if (data_flags & TransformFlags::has_aux_int2)
        writeValue(os, aux_int2);
    if (data_flags & TransformFlags::has_reference)
        writeString(os, reference);
    if (data_flags & TransformFlags::has_user_properties) {
        writeValue(os, uint32_t(user_properties.size()));
        for (const Variant& v : user_properties)
            v.serialize(os);
    }
}

void Transform::deserialize(std::istream& is)
{
    Entity::deserialize(is);
    readValue(is, data_flags);
    if (data_flags & TransformFlags::unchanged)
        return;
    // A field whose bit is clear keeps what the object held, so a reused object needs clear()
    // first if absent fields are to read as unset.
    if (data_flags & TransformFlags::has_position)
        readValue(is, position);
    if (data_flags & TransformFlags::has_rotation)
        readValue(is, rotation);
    if (data_flags & TransformFlags::has_scale)
        readValue(is, scale);
    if (data_flags & TransformFlags::has_visibility)
        readValue(is, visibility);
    if (data_flags & TransformFlags::has_aux_int1)
        readValue(is, aux_int1);
    if (data_flags & TransformFlags::has_aux_int2)
        readValue(is, aux_int2);
    if (data_flags & TransformFlags::has_reference)
        readString(is, reference);
    if (data_flags & TransformFlags::has_user_properties) {
        uint32_t count = 0;
        readValue(is, count);
        // A variant takes at least its name length, type and payload count.
        readList(is, user_properties, count, 12, [&](Variant& v) { v.deserialize(is); });
    }
}

void Transform::detach() { detachTransform(); }

void Transform::detachTransform()
{
    for (Variant& v : user_properties)
        v.data.detach();
}

void Transform::setupDataFlags()
{
    // One set component is enough: a position of {+inf, 0, +inf} gets its bit, and serialize then
    // writes all three floats. The unchanged bit and the two aux bits are not updated here.
    setBit(data_flags, TransformFlags::has_position, anySet(position));
    setBit(data_flags, TransformFlags::has_rotation, anySet(rotation));
    setBit(data_flags, TransformFlags::has_scale, anySet(scale));
    setBit(data_flags, TransformFlags::has_visibility, visibility != ~0u);
    setBit(data_flags, TransformFlags::has_reference, !reference.empty());
    setBit(data_flags, TransformFlags::has_user_properties, !user_properties.empty());
}

bool Transform::isUnchanged() const { return (data_flags & TransformFlags::unchanged) != 0; }

bool Transform::equalsTransform(const Transform& other) const
{
    // Two unset components compare equal because inf - inf is NaN, while unset against 1.0 differs
    // by infinity. Rotations are compared by component, so a unit quaternion and its negation
    // count as different although they turn the same way.
    return nearEqualLoose(position, other.position) && nearEqualLoose(rotation, other.rotation) &&
           nearEqualLoose(scale, other.scale) && visibility == other.visibility &&
           aux_int1 == other.aux_int1 && aux_int2 == other.aux_int2 && reference == other.reference &&
           user_properties == other.user_properties;
}

bool Transform::strip(const Entity& base)
{
    if (!Entity::strip(base))
        return false;
    // The cast is unchecked, so `base` must be a Transform once the Entity step has accepted it.
    setBit(data_flags, TransformFlags::unchanged, equalsTransform(static_cast<const Transform&>(base)));
    return true;
}

bool Transform::merge(const Entity& base)
{
    if (!Entity::merge(base))
        return false;
    if (data_flags & TransformFlags::unchanged) {
        const auto& b = static_cast<const Transform&>(base);
        position = b.position;
        rotation = b.rotation;
        scale = b.scale;
        visibility = b.visibility;
        aux_int1 = b.aux_int1;
        aux_int2 = b.aux_int2;
        reference = b.reference;
        // These copies view the payloads of `base`, which must stay in place until detach() is
        // called on this object.
        user_properties = b.user_properties;
    }
    return true;
}

bool Transform::diff(const Entity& e1, const Entity& e2)
{
    if (!Entity::diff(e1, e2))
        return false;
    const auto& t1 = static_cast<const Transform&>(e1);
    const auto& t2 = static_cast<const Transform&>(e2);
    setBit(data_flags, TransformFlags::unchanged, t1.equalsTransform(t2));
    return true;
}

bool Transform::lerp(const Entity& e1, const Entity& e2, float t)
{
    if (!Entity::lerp(e1, e2, t))
        return false;
    const auto& t1 = static_cast<const Transform&>(e1);
    const auto& t2 = static_cast<const Transform&>(e2);
    const float u = 1.0f - t;
    mu::float3 p1 = t1.position, p2 = t2.position, s1 = t1.scale, s2 = t2.scale;
    for (size_t i = 0; i < 3; ++i) {
        // With 2 and 6 at t = 0.25 this gives 2 * 0.75 + 6 * 0.25 = 3. For t from 0 to 1 an unset
        // component on either side leaves the result unset: it is inf, or NaN from inf * 0 at the
        // ends.
        position[i] = p1[i] * u + p2[i] * t;
        scale[i] = s1[i] * u + s2[i] * t;
    }
    rotation = mu::slerp(t1.rotation, t2.rotation, t);
    return true;
}

void Transform::clear()
{
    Entity::clear();
    // The three placement bits are set although the fields become unset, so serialize without a
    // prior setupDataFlags writes the infinities.
    data_flags = TransformFlags::defaults;
    position = unsetFloat3();
    rotation = unsetQuat();
    scale = unsetFloat3();
    visibility = ~0u;
    aux_int1 = 0;
    aux_int2 = 0;
    reference.clear();
    user_properties.clear();
    order = 0;
    local_matrix = mu::float4x4::identity();
    world_matrix = mu::float4x4::identity();
}

uint64_t Transform::checksumTrans() const
{
    uint64_t sum = 0;
    sum += mu::sumInt32(&position, sizeof(position));
    sum += mu::sumInt32(&rotation, sizeof(rotation));
    sum += mu::sumInt32(&scale, sizeof(scale));
    sum += visibility;
    // Through uint32_t a value of -1 adds 4294967295; converted directly to 64 bits it would be
    // sign-extended and give another sum. User properties take no part in the sum.
    sum += uint32_t(aux_int1);
    sum += uint32_t(aux_int2);
    sum += mu::sumInt32(reference.data(), reference.size());
    return sum;
}

void Transform::copyTransformFrom(const Transform& src)
{
    if (this != &src)
        Transform::operator=(src);
}

EntityPtr Transform::clone(bool detach) const
{
    std::shared_ptr<Transform> ret = makePooled<Transform>();
    ret->copyTransformFrom(*this);
    // Without this the clone's property payloads are views of this object's and are valid only
    // while those stay in place.
    if (detach)
        ret->detachTransform();
    return ret;
}

void Transform::assignMatrix(const mu::float4x4& m)
{
    position = {m[12], m[13], m[14]};
    rotation = mu::QuaternionFromMatrix(m);
    const float sign = mu::MatrixDeterminantSign(m);
    auto axisLength = [&](int k) {
        // The fourth element of the row counts too; it adds nothing when it is zero, as in an
        // affine matrix.
        const float* a = &m.m[4 * k];
        return std::sqrt(((a[0] * a[0] + a[1] * a[1]) + a[2] * a[2]) + a[3] * a[3]);
    };
    // The lengths cannot tell which axis is mirrored: diag(-2, 2, 2) has a negative determinant
    // and gives {-2, -2, -2}.
    scale = {sign * axisLength(0), sign * axisLength(1), sign * axisLength(2)};
    // Snap near-unit scales to exactly one, so that round-off in the model's matrices does not
    // register as a scale.
    if (std::fabs(scale.x - 1.0f) < kEpsilon && std::fabs(scale.y - 1.0f) < kEpsilon &&
        std::fabs(scale.z - 1.0f) < kEpsilon)
        scale = {1.0f, 1.0f, 1.0f};
}

void Transform::setIdentity()
{
    local_matrix = mu::float4x4::identity();
    world_matrix = mu::float4x4::identity();
    assignMatrix(mu::float4x4::identity());
}

void Transform::addUserProperty(Variant&& v)
{
    user_properties.push_back(std::move(v));
    // equalsTransform compares the lists element by element, so they must not depend on the order
    // of insertion. Equal names are both kept, and std::sort does not promise their relative
    // order.
    std::sort(user_properties.begin(), user_properties.end());
}

TransformPtr Transform::read(std::istream& is)
{
    // The cast is unchecked and passes a null handle through as null.
    return std::static_pointer_cast<Transform>(Entity::create(is));
}

} // namespace ms
