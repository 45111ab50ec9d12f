#pragma once
// Point set: a transform carrying per-point arrays (positions, rotations, scales, colours,
// velocities, ids) and bounds. Arrays are owned or views (of a stream buffer or another set).
#include "scene/Transform.h"

#include "meshutil/RawVector.h"

namespace ms {

// Bits of Points::points_data_flags. Bit 0 leaves out every array and the bounds.
struct PointsFlags {
    static constexpr uint32_t unchanged = 1u << 0;          // set by strip and diff only
    static constexpr uint32_t topology_unchanged = 1u << 1; // set by strip and diff only
    static constexpr uint32_t has_points = 1u << 2;
    static constexpr uint32_t has_rotations = 1u << 3;
    static constexpr uint32_t has_scales = 1u << 4;
    static constexpr uint32_t has_colors = 1u << 5;
    static constexpr uint32_t has_velocities = 1u << 6;
    static constexpr uint32_t has_ids = 1u << 7;
    static constexpr uint32_t has_bounds = 1u << 8;
};

class Points : public Transform {
public:
    // Center, then full extent (max - min) per axis.
    struct Bounds {
        mu::float3 center;
        mu::float3 size;
    };
    static_assert(sizeof(Bounds) == 24);

    uint32_t points_data_flags = 0;
    mu::RawVector<mu::float3> points;
    mu::RawVector<mu::quatf> rotations;
    mu::RawVector<mu::float3> scales;
    mu::RawVector<mu::float4> colors;
    mu::RawVector<mu::float3> velocities;
    mu::RawVector<int32_t> ids;
    Bounds bounds{};

    Points();
    ~Points() override;

    EntityType getType() const override;
    bool isGeometry() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void detach() override;
    void setupDataFlags() override;
    bool isUnchanged() const override;
    bool isTopologyUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& e1, const Entity& e2) override;
    // Refuses (false) sets of different point counts or different ids. An array whose counts differ
    // between e1 and e2 keeps e1's values.
    bool lerp(const Entity& e1, const Entity& e2, float t) override;
    void updateBounds() override;
    void clear() override;
    uint64_t hash() const override;
    uint64_t checksumGeom() const override;
    uint64_t vertexCount() const override;
    EntityPtr clone(bool detach = false) const override;

    // Copies the Entity, Transform and Points fields; the six arrays become views of src's.
    void copyFrom(const Points& src);
};

} // namespace ms
