/*
 * Holds the point-cloud entity's behaviour on top of Transform: a set of parallel arrays plus
 * bounds, with a flag word saying which of them are present. Scene updates can be sent as
 * differences: strip empties arrays that match a base, serialize writes what the flags announce,
 * and merge refills the gaps from the base on the other side. The presence bits come from
 * setupDataFlags, which has to run after the arrays last change and before serialize.
 * Interpolation, comparison, hashing and cloning work on the same arrays, and each overriding step
 * runs its Transform counterpart first.
 */
#include "scene/Points.h"

#include "meshutil/Math.h"
#include "meshutil/kernels/Kernels.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <cmath>
#include <cstring>

namespace ms {

namespace {

constexpr float kEpsilon = 1e-4f;

// Ids must match byte for byte, with no tolerance. Equal storage pointers skip the memcmp, and two
// empty arrays count as the same, so clouds without ids pass this test.
template <class T>
bool sameIds(const mu::RawVector<T>& a, const mu::RawVector<T>& b)
{
    if (a.size() != b.size())
        return false;
    return a.cdata() == b.cdata() || a.empty() ||
           std::memcmp(a.cdata(), b.cdata(), a.size() * sizeof(T)) == 0;
}

template <class T>
bool nearEqualArrays(const mu::RawVector<T>& a, const mu::RawVector<T>& b)
{
    // The size test comes first because nearEqual receives a single count for both pointers.
    return a.size() == b.size() && mu::nearEqual(a.cdata(), b.cdata(), int(a.size()), kEpsilon);
}

// Rotations are compared as four-float elements.
bool nearEqualArrays(const mu::RawVector<mu::quatf>& a, const mu::RawVector<mu::quatf>& b)
{
    // For quatf arrays, overload resolution prefers this non-template function to the template
    // above, so strip and diff reach it without naming it.
    return a.size() == b.size() &&
           mu::nearEqual(reinterpret_cast<const mu::float4*>(a.cdata()),
                         reinterpret_cast<const mu::float4*>(b.cdata()), int(a.size()), kEpsilon);
}

// Returns the final eight bytes of the array's storage, or 0 when it holds fewer. With 36 bytes of
// data it reads bytes 28 to 35; that offset is not a multiple of 8, which is why memcpy is used
// instead of a uint64_t load.
template <class T>
uint64_t lastWord(const mu::RawVector<T>& v)
{
    const size_t bytes = v.size() * sizeof(T);
    if (bytes < 8)
        return 0;
    uint64_t r;
    std::memcpy(&r, reinterpret_cast<const char*>(v.cdata()) + bytes - 8, 8);
    return r;
}

template <class T>
uint64_t wordSum(const mu::RawVector<T>& v)
{
    return mu::sumInt32(v.cdata(), v.size() * sizeof(T));
}

// Interpolates into fresh storage (the target may view e1's arrays); counts that differ keep e1's
// values so that no element is left uninitialised.
template <class T>
void lerpArray(mu::RawVector<T>& dst, const mu::RawVector<T>& a, const mu::RawVector<T>& b, float t)
{
    mu::RawVector<T> r;
    r.resizeDiscard(a.size());
    if (!a.empty()) {
        if (a.size() == b.size())
            mu::lerp(r.data(), a.cdata(), b.cdata(), int(a.size()), t);
        else
            std::memcpy(r.data(), a.cdata(), a.size() * sizeof(T));
    }
    dst = std::move(r);
}

void lerpRotations(mu::RawVector<mu::quatf>& dst, const mu::RawVector<mu::quatf>& a,
                   const mu::RawVector<mu::quatf>& b, float t)
{
    mu::RawVector<mu::quatf> r;
    r.resizeDiscard(a.size());
    if (!a.empty()) {
        mu::quatf* out = r.data();
        if (a.size() == b.size()) {
            // Rotations need slerp, since blending quaternion components linearly would not keep
            // them at unit length.
            for (size_t i = 0; i < a.size(); ++i)
                out[i] = mu::slerp(a.cdata()[i], b.cdata()[i], t);
        } else {
            std::memcpy(out, a.cdata(), a.size() * sizeof(mu::quatf));
        }
    }
    dst = std::move(r);
}

bool isZeroOrNan(float v) { return v == 0.0f || std::isnan(v); }

} // namespace

Points::Points() = default;
Points::~Points() = default;

EntityType Points::getType() const { return EntityType::Points; }
bool Points::isGeometry() const { return true; }

void Points::serialize(std::ostream& os) const
{
    Transform::serialize(os);
    writeValue(os, points_data_flags);
    // An unchanged entity ends here, after its flag word; merge later takes all six arrays from
    // the base.
    if (points_data_flags & PointsFlags::unchanged)
        return;
    if (points_data_flags & PointsFlags::has_points)
        writeRawVector(os, points);
    if (points_data_flags & PointsFlags::has_rotations)
        writeRawVector(os, rotations);
    if (points_data_flags & PointsFlags::has_scales)
        writeRawVector(os, scales);
    if (points_data_flags & PointsFlags::has_colors)
        writeRawVector(os, colors);
    if (points_data_flags & PointsFlags::has_velocities)
        writeRawVector(os, velocities);
    if (points_data_flags & PointsFlags::has_ids)
        writeRawVector(os, ids);
    if (points_data_flags & PointsFlags::has_bounds)
        writeValue(os, bounds);
}

// Reads fields in exactly the order serialize writes them, as the stream carries no markers
// between them. An array whose bit is off is not touched, so it keeps whatever this object held
// before.
void Points::deserialize(std::istream& is)
{
    Transform::deserialize(is);
    readValue(is, points_data_flags);
    if (points_data_flags & PointsFlags::unchanged)
        return;
    if (points_data_flags & PointsFlags::has_points)
        readRawVector(is, points);
    if (points_data_flags & PointsFlags::has_rotations)
        readRawVector(is, rotations);
    if (points_data_flags & PointsFlags::has_scales)
        readRawVector(is, scales);
    if (points_data_flags & PointsFlags::has_colors)
        readRawVector(is, colors);
    if (points_data_flags & PointsFlags::has_velocities)
        readRawVector(is, velocities);
    if (points_data_flags & PointsFlags::has_ids)
        readRawVector(is, ids);
    if (points_data_flags & PointsFlags::has_bounds)
        readValue(is, bounds);
}

void Points::detach()
{
    Transform::detach();
    points.detach();
    rotations.detach();
    scales.detach();
    colors.detach();
    velocities.detach();
    ids.detach();
}

// Derives the presence bits from the current contents, so arrays emptied by strip are left out of
// the stream. The unchanged and topology_unchanged bits set by strip or diff pass through as they
// are.
void Points::setupDataFlags()
{
    Transform::setupDataFlags();
    auto set = [this](uint32_t bit, bool on) {
        points_data_flags = on ? (points_data_flags | bit) : (points_data_flags & ~bit);
    };
    set(PointsFlags::has_points, !points.empty());
    set(PointsFlags::has_rotations, !rotations.empty());
    set(PointsFlags::has_scales, !scales.empty());
    set(PointsFlags::has_colors, !colors.empty());
    set(PointsFlags::has_velocities, !velocities.empty());
    set(PointsFlags::has_ids, !ids.empty());
    // Walks center and size as six consecutive floats, so the bounds layout must keep them
    // adjacent. One value that is neither zero nor NaN is enough: a lone point at (0, 0, 5) sets
    // the bit through center.z, while one at the origin leaves it off and the bounds unwritten.
    const float* b = &bounds.center.x;
    bool any = false;
    for (int i = 0; i < 6; ++i)
        any = any || !isZeroOrNan(b[i]);
    set(PointsFlags::has_bounds, any);
}

bool Points::isUnchanged() const
{
    // Transform and point data keep separate flag words, and both have to agree.
    return (data_flags & TransformFlags::unchanged) && (points_data_flags & PointsFlags::unchanged);
}

bool Points::isTopologyUnchanged() const
{
    return (points_data_flags & PointsFlags::topology_unchanged) != 0;
}

// Reduces this entity to what differs from base. With equal ids and counts but new colors, points
// and ids are emptied, colors stay, topology_unchanged is set and unchanged is not. The cast is
// unchecked, so base must really be a Points.
bool Points::strip(const Entity& base)
{
    if (!Transform::strip(base))
        return false;
    const auto& b = static_cast<const Points&>(base);
    bool topology = false;
    bool unchanged = false;
    if (sameIds(ids, b.ids)) {
        ids.clear();
        // The counts have to be compared here, before stripArray can empty points.
        topology = points.size() == b.points.size();
        unchanged = true;
    }
    points_data_flags = topology ? (points_data_flags | PointsFlags::topology_unchanged)
                                 : (points_data_flags & ~PointsFlags::topology_unchanged);
    // Can only lower unchanged, never raise it, so differing ids or one differing array settles
    // the result whatever the order of calls.
    auto stripArray = [&unchanged](auto& mine, const auto& theirs) {
        if (nearEqualArrays(mine, theirs))
            mine.clear();
        else
            unchanged = false;
    };
    stripArray(points, b.points);
    stripArray(rotations, b.rotations);
    stripArray(scales, b.scales);
    stripArray(colors, b.colors);
    stripArray(velocities, b.velocities);
    points_data_flags = unchanged ? (points_data_flags | PointsFlags::unchanged)
                                  : (points_data_flags & ~PointsFlags::unchanged);
    return true;
}

// Counterpart of strip: an empty array is taken to mean "same as base" and is filled from there,
// while a non-empty one wins over the base.
bool Points::merge(const Entity& base)
{
    if (!Transform::merge(base))
        return false;
    const auto& b = static_cast<const Points&>(base);
    if (points_data_flags & PointsFlags::unchanged) {
        points = b.points;
        rotations = b.rotations;
        scales = b.scales;
        colors = b.colors;
        velocities = b.velocities;
        ids = b.ids;
    } else {
        if (points.empty())
            points = b.points;
        if (rotations.empty())
            rotations = b.rotations;
        if (scales.empty())
            scales = b.scales;
        if (colors.empty())
            colors = b.colors;
        if (velocities.empty())
            velocities = b.velocities;
        if (ids.empty())
            ids = b.ids;
    }
    return true;
}

// Records the comparison of e1 and e2 in this object's flags only; its arrays are not altered, and
// bounds play no part.
bool Points::diff(const Entity& e1, const Entity& e2)
{
    if (!Transform::diff(e1, e2))
        return false;
    const auto& p1 = static_cast<const Points&>(e1);
    const auto& p2 = static_cast<const Points&>(e2);
    const bool same_ids = sameIds(p1.ids, p2.ids);
    const bool topology = same_ids && p1.points.size() == p2.points.size();
    const bool unchanged = same_ids && nearEqualArrays(p1.points, p2.points) &&
                           nearEqualArrays(p1.rotations, p2.rotations) &&
                           nearEqualArrays(p1.scales, p2.scales) && nearEqualArrays(p1.colors, p2.colors) &&
                           nearEqualArrays(p1.velocities, p2.velocities);
    points_data_flags = topology ? (points_data_flags | PointsFlags::topology_unchanged)
                                 : (points_data_flags & ~PointsFlags::topology_unchanged);
    points_data_flags = unchanged ? (points_data_flags | PointsFlags::unchanged)
                                  : (points_data_flags & ~PointsFlags::unchanged);
    return true;
}

bool Points::lerp(const Entity& e1, const Entity& e2, float t)
{
    if (!Transform::lerp(e1, e2, t))
        return false;
    const auto& p1 = static_cast<const Points&>(e1);
    const auto& p2 = static_cast<const Points&>(e2);
    // Elements are blended by index, so both inputs need the same ids in the same order; otherwise
    // unrelated points would be mixed.
    if (p1.points.size() != p2.points.size() || !sameIds(p1.ids, p2.ids))
        return false;
    lerpArray(points, p1.points, p2.points, t);
    lerpArray(scales, p1.scales, p2.scales, t);
    lerpArray(colors, p1.colors, p2.colors, t);
    lerpArray(velocities, p1.velocities, p2.velocities, t);
    lerpRotations(rotations, p1.rotations, p2.rotations, t);
    // Has to follow the blending of points, from which the box is computed.
    updateBounds();
    return true;
}

void Points::updateBounds()
{
    if (points.empty()) {
        bounds = {};
        return;
    }
    mu::float3 lo{}, hi{};
    mu::minMax(points.cdata(), int(points.size()), lo, hi);
    // Size is the full extent, not half: corners (-1, 0, 2) and (3, 4, 2) give center (1, 2, 2)
    // and size (4, 4, 0).
    bounds.center = (lo + hi) * 0.5f;
    bounds.size = {std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z)};
}

void Points::clear()
{
    Transform::clear();
    points_data_flags = 0;
    points.clear();
    rotations.clear();
    scales.clear();
    colors.clear();
    velocities.clear();
    ids.clear();
    bounds = {};
}

uint64_t Points::hash() const
{
    // Samples only the tail of each array, so the cost does not grow with the point count.
    // checksumGeom reads every element instead. Neither covers bounds or the transform.
    return lastWord(points) + lastWord(rotations) + lastWord(scales) + lastWord(colors) +
           lastWord(velocities) + lastWord(ids);
}

uint64_t Points::checksumGeom() const
{
    return wordSum(points) + wordSum(rotations) + wordSum(scales) + wordSum(colors) + wordSum(velocities) +
           wordSum(ids);
}

uint64_t Points::vertexCount() const { return points.size(); }

void Points::copyFrom(const Points& src)
{
    copyTransformFrom(src);
    points_data_flags = src.points_data_flags;
    bounds = src.bounds;
    points = src.points;
    rotations = src.rotations;
    scales = src.scales;
    colors = src.colors;
    velocities = src.velocities;
    ids = src.ids;
}

EntityPtr Points::clone(bool detach) const
{
    auto r = makePooled<Points>();
    r->copyFrom(*this);
    // Runs after copyFrom so that it acts on the clone's arrays, not on the source's.
    if (detach)
        r->detach();
    return r;
}

} // namespace ms
