/*
 * Checks curves, entities whose geometry is a list of splines, each with three point arrays and a
 * flag. The tests follow a curve through writing, reading, detaching, cloning, hashing and its
 * return to the pool. Much of this concerns ownership: arrays read from a memory stream or cloned
 * without a deep copy point into memory that belongs to someone else, and detach() or a deep clone
 * ends that dependence.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "SceneTestUtil.h"
#include "scene/Curve.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

using CurvePtr = std::shared_ptr<ms::Curve>;

CurvePtr newCurve() { return ms::makePooled<ms::Curve>(); }

void setPoints(mu::RawVector<mu::float3>& v, std::initializer_list<mu::float3> values)
{
    // The size has to be set first, because the loop assigns by index and does not append.
    v.resize(values.size());
    size_t i = 0;
    for (const auto& x : values)
        v[i++] = x;
}

// Builds the shared fixture: one spline with two points, none and one, so that an empty array sits
// between two filled ones. The closing setupDataFlags() drops the unset transform fields from the
// record, which curvePart() relies on.
CurvePtr sampleCurve()
{
    auto c = newCurve();
    auto s = ms::CurveSpline::create();
    setPoints(s->points_a, {{1, 2, 3}, {4, 5, 6}});
    setPoints(s->points_c, {{7, 8, 9}});
    s->flag = 1;
    c->splines.push_back(s);
    c->setupDataFlags();
    return c;
}

// After the entity part (16 bytes, empty path) and the transform word.
Bytes curvePart(const ms::Curve& c)
{
    // The fixed 20 is right only for an empty path and a transform word without fields after it. A
    // longer path or a curve without setupDataFlags() would shift the start.
    Bytes b = bytesOf(c);
    return Bytes(b.begin() + 20, b.end());
}

} // namespace

TEST(CurveRecord, NoSplinesWritesOnlyTheCount)
{
    auto c = newCurve();
    c->setupDataFlags();
    EXPECT_EQ(curvePart(*c), u32(0));
    EXPECT_EQ(c->getType(), ms::EntityType::Curve);
    EXPECT_TRUE(c->isGeometry());
}

TEST(CurveRecord, OneSplineWritesThreeArraysAndThePaddedFlag)
{
    auto c = sampleCurve();
    // clang-format off
    const uint8_t expected[] = {
        0x01, 0x00, 0x00, 0x00,                         // spline count
        0x02, 0x00, 0x00, 0x00,                         // points_a: 2
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, // 1 2 3
        0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40, // 4 5 6
        0x00, 0x00, 0x00, 0x00,                         // points_b: 0
        0x01, 0x00, 0x00, 0x00,                         // points_c: 1
        0x00, 0x00, 0xE0, 0x40, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x10, 0x41, // 7 8 9
        0x01, 0x00, 0x00, 0x00,                         // flag, three zero bytes
    };
    // clang-format on
    EXPECT_EQ(curvePart(*c), Bytes(std::begin(expected), std::end(expected)));
    // Adds up the layout: spline count, points_a with its count, the empty points_b, points_c with
    // its count, and the padded flag, 56 bytes in all.
    EXPECT_EQ(sizeof(expected), 4u + (4 + 24) + 4 + (4 + 12) + 4);
}

TEST(CurveRecord, SplinesFollowAnUnchangedTransformWord)
{
    auto c = sampleCurve();
    c->data_flags |= ms::TransformFlags::unchanged;
    const Bytes b = bytesOf(*c);
    // Bytes 16 to 19 are the transform word and 20 to 23 the spline count. An unchanged transform
    // must not suppress the splines after it.
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 24), concat({u32(c->data_flags), u32(1)}));
    auto is = stringStreamOf(b);
    auto r = std::static_pointer_cast<ms::Curve>(ms::Entity::create(is));
    ASSERT_EQ(r->splines.size(), 1u);
    EXPECT_EQ(r->splines[0]->points_a.size(), 2u);
}

TEST(CurveRecord, ReadingTwiceReplacesEverySplineAndBorrowsFromMemoryStreams)
{
    auto c = sampleCurve();
    const Bytes b = bytesOf(*c);
    auto target = newCurve();
    auto s1 = memoryStreamOf(b);
    int32_t type;
    // The type word is taken off by hand, since deserialize() starts behind it.
    s1.read(reinterpret_cast<char*>(&type), 4);
    target->deserialize(s1);
    ASSERT_EQ(target->splines.size(), 1u);
    ms::CurveSpline* first = target->splines[0].get();
    EXPECT_TRUE(pointsInto(target->splines[0]->points_a.cdata(), s1));
    EXPECT_EQ(target->splines[0]->flag, 1);

    auto s2 = memoryStreamOf(b);
    s2.read(reinterpret_cast<char*>(&type), 4);
    // Holds the first spline alive during the second read. Without it the spline would return to
    // the pool and could come back at the same address, and the check for a different object would
    // mean nothing.
    auto keep = target->splines[0];
    target->deserialize(s2);
    ASSERT_EQ(target->splines.size(), 1u);
    EXPECT_NE(target->splines[0].get(), first);
    EXPECT_EQ(bytesOf(*target), b);
}

TEST(CurveRecord, DamagedSplineCountLeavesNoSplines)
{
    auto c = sampleCurve();
    Bytes b = bytesOf(*c);
    // These four bytes are the spline count, which now asks for far more splines than the data
    // holds.
    b[20] = b[21] = b[22] = b[23] = 0xFF;
    readThroughBothStreams(b, [](std::istream& is) {
        auto r = std::static_pointer_cast<ms::Curve>(ms::Entity::create(is));
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(r->splines.empty());
    });
}

TEST(CurveRecord, DetachCopiesSplinesThatViewTheStreamBuffer)
{
    const Bytes b = bytesOf(*sampleCurve());
    auto is = memoryStreamOf(b);
    auto c = std::static_pointer_cast<ms::Curve>(ms::Entity::create(is));
    ASSERT_TRUE(pointsInto(c->splines[0]->points_a.cdata(), is));
    // After this the curve no longer needs the stream's buffer, and the bytes it writes stay the
    // same.
    c->detach();
    EXPECT_FALSE(c->splines[0]->points_a.isView());
    EXPECT_FALSE(pointsInto(c->splines[0]->points_c.cdata(), is));
    EXPECT_EQ(bytesOf(*c), b);
}

TEST(CurveHash, SumsTailWordsAndFlags)
{
    auto c = newCurve();
    auto s = ms::CurveSpline::create();
    setPoints(s->points_a, {{1, 2, 3}});
    setPoints(s->points_b, {{4, 5, 6}});
    setPoints(s->points_c, {{7, 8, 9}});
    s->flag = 1;
    c->splines.push_back(s);
    // Gives the last eight bytes of a one-point array as a 64-bit word. A point has twelve bytes,
    // so x falls outside and only y and z enter the hash.
    auto tail = [](float y, float z) {
        const float f[2] = {y, z};
        uint64_t r;
        std::memcpy(&r, f, 8);
        return r;
    };
    EXPECT_EQ(c->hash(), tail(2, 3) + tail(5, 6) + tail(8, 9) + 1);
    // Unlike the hash, the geometry checksum takes in all nine floats, each as its 32-bit pattern,
    // and then the flag.
    uint64_t words = 0;
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f}) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        words += u;
    }
    EXPECT_EQ(c->checksumGeom(), words + 1);
    // The vertex count stays 0 although the spline has points.
    EXPECT_EQ(c->vertexCount(), 0u);
    EXPECT_FALSE(c->isUnchanged());
}

TEST(CurveClone, YieldsACurveWithItsSplinesAsViewsOrCopies)
{
    auto c = sampleCurve();
    c->path = "/c";
    auto view = std::static_pointer_cast<ms::Curve>(c->clone(false));
    ASSERT_EQ(view->getType(), ms::EntityType::Curve);
    ASSERT_EQ(view->splines.size(), 1u);
    // Even the shallow clone has spline objects of its own, and only the point arrays are shared
    // with the source. The source must therefore outlive the use of `view`.
    EXPECT_NE(view->splines[0].get(), c->splines[0].get());
    EXPECT_EQ(view->splines[0]->points_a.cdata(), c->splines[0]->points_a.cdata());
    EXPECT_EQ(view->path, "/c");
    EXPECT_EQ(view->hash(), c->hash());

    auto copy = std::static_pointer_cast<ms::Curve>(c->clone(true));
    ASSERT_EQ(copy->splines.size(), 1u);
    EXPECT_NE(copy->splines[0]->points_a.cdata(), c->splines[0]->points_a.cdata());
    const Bytes b = bytesOf(*c);
    // Sends the source back to the pool before the comparison, so the deep copy has to stand on
    // its own storage. `view` is not used past this point.
    c.reset();
    EXPECT_EQ(bytesOf(*copy), b);
}

TEST(CurvePool, ReleasedSplineKeepsStorageAndCurveComesBackEmpty)
{
    auto c = sampleCurve();
    ms::CurveSpline* spline = c->splines[0].get();
    ms::Curve* raw = c.get();
    // Releasing the curve releases its spline as well, and both objects are handed out again
    // below.
    c.reset();
    auto again = newCurve();
    EXPECT_EQ(again.get(), raw);
    EXPECT_TRUE(again->splines.empty());
    auto s = ms::CurveSpline::create();
    EXPECT_EQ(s.get(), spline);
    EXPECT_TRUE(s->points_a.empty());
    // The spline held two points earlier. It comes back empty but keeps that room, so refilling it
    // need not allocate.
    EXPECT_GE(s->points_a.capacity(), 2u);
}
