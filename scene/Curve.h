#pragma once
// Curve: a transform holding a list of splines, each three point arrays and one byte. A curve
// always travels whole: it has no data-flags word of its own and no strip, merge, diff or
// interpolation of its splines.
#include "scene/Transform.h"

#include "meshutil/RawVector.h"

#include <memory>
#include <vector>

namespace ms {

struct CurveSpline {
    mu::RawVector<mu::float3> points_a;
    mu::RawVector<mu::float3> points_b;
    mu::RawVector<mu::float3> points_c;
    uint8_t flag = 0;

    // A pooled spline: the most recently released one, or a new one with all fields zero.
    static std::shared_ptr<CurveSpline> create();
    // Reset applied on release: the three arrays get size 0 (storage kept); flag keeps its value.
    void clear();
};
using CurveSplinePtr = std::shared_ptr<CurveSpline>;

class Curve : public Transform {
public:
    std::vector<CurveSplinePtr> splines;

    Curve();
    ~Curve() override;

    EntityType getType() const override;
    bool isGeometry() const override;
    void serialize(std::ostream& os) const override;
    // Every read makes new splines; a spline count that the stream cannot back fails the stream
    // and leaves no splines.
    void deserialize(std::istream& is) override;
    // Copies the spline arrays that view a stream buffer or another curve into owned storage.
    void detach() override;
    bool isUnchanged() const override;
    void clear() override;
    uint64_t hash() const override;
    uint64_t checksumGeom() const override;
    // A curve with new splines whose arrays view this curve's, or own copies when detach is true.
    EntityPtr clone(bool detach = false) const override;
};

} // namespace ms
