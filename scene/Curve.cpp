/*
 * Moves a curve's splines to and from a stream, copies them, and condenses them into two numbers.
 * A spline's record is its three arrays followed by a four-byte flag word, and deserialize reads
 * that layout into splines taken from the pool. clone shares array contents first and makes them
 * owned on request; hash samples the end of each array, while checksumGeom sums whole arrays.
 */
#include "scene/Curve.h"

#include "meshutil/kernels/Kernels.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <cstring>

namespace ms {

namespace {

// Returns the final eight bytes as one integer. Two points take 24 bytes, so bytes 16 to 23 are
// read: y and z of the second point. An empty array gives 0.
uint64_t lastWord(const mu::RawVector<mu::float3>& v)
{
    const size_t bytes = v.size() * sizeof(mu::float3);
    if (bytes < 8)
        return 0;
    uint64_t r;
    // memcpy copes with an unaligned start: three points take 36 bytes, so the read begins at byte
    // 28.
    std::memcpy(&r, reinterpret_cast<const char*>(v.cdata()) + bytes - 8, 8);
    return r;
}

uint64_t wordSum(const mu::RawVector<mu::float3>& v)
{
    return mu::sumInt32(v.cdata(), v.size() * sizeof(mu::float3));
}

} // namespace

CurveSplinePtr CurveSpline::create() { return makePooled<CurveSpline>(); }

void CurveSpline::clear()
{
    points_a.clear();
    points_b.clear();
    points_c.clear();
}

Curve::Curve() { Transform::clear(); }
Curve::~Curve() = default;

EntityType Curve::getType() const { return EntityType::Curve; }
bool Curve::isGeometry() const { return true; }
bool Curve::isUnchanged() const { return false; }

void Curve::serialize(std::ostream& os) const
{
    Transform::serialize(os);
    writeValue(os, static_cast<uint32_t>(splines.size()));
    for (const auto& s : splines) {
        writeRawVector(os, s->points_a);
        writeRawVector(os, s->points_b);
        writeRawVector(os, s->points_c);
        // The padding widens the one-byte flag to the four bytes that deserialize reads at once.
        const uint8_t pad[3] = {0, 0, 0};
        writeValue(os, s->flag);
        os.write(reinterpret_cast<const char*>(pad), 3);
    }
}

void Curve::deserialize(std::istream& is)
{
    Transform::deserialize(is);
    uint32_t n = 0;
    readValue(is, n);
    // Smallest spline record: three empty arrays and the flag word.
    readList(is, splines, n, 16, [&is](CurveSplinePtr& slot) {
        auto s = CurveSpline::create();
        readRawVector(is, s->points_a);
        readRawVector(is, s->points_b);
        readRawVector(is, s->points_c);
        char flag_word[4] = {};
        if (is.read(flag_word, 4))
            s->flag = static_cast<uint8_t>(flag_word[0]);
        slot = std::move(s);
    });
}

void Curve::detach()
{
    Transform::detach();
    for (auto& s : splines) {
        s->points_a.detach();
        s->points_b.detach();
        s->points_c.detach();
    }
}

void Curve::clear()
{
    Transform::clear();
    splines.clear();
}

uint64_t Curve::hash() const
{
    uint64_t r = 0;
    // The unsigned sum wraps on overflow and does not depend on the order of the splines.
    for (const auto& s : splines)
        r += lastWord(s->points_a) + lastWord(s->points_b) + lastWord(s->points_c) + s->flag;
    return r;
}

uint64_t Curve::checksumGeom() const
{
    uint64_t r = 0;
    for (const auto& s : splines)
        r += wordSum(s->points_a) + wordSum(s->points_b) + wordSum(s->points_c) + s->flag;
    return r;
}

EntityPtr Curve::clone(bool detach) const
{
    auto r = makePooled<Curve>();
    r->copyTransformFrom(*this);
    r->splines.reserve(splines.size());
    for (const auto& s : splines) {
        auto c = CurveSpline::create();
        c->points_a = s->points_a;
        c->points_b = s->points_b;
        c->points_c = s->points_c;
        // A recycled spline keeps its previous flag, so the copy has to set it.
        c->flag = s->flag;
        r->splines.push_back(std::move(c));
    }
    // This must follow the array assignments, since detach turns the views made there into owned
    // copies.
    if (detach)
        r->detach();
    return r;
}

} // namespace ms
