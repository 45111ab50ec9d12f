/*
 * Checks how a point set is serialized, read, stripped, merged, interpolated, hashed and recycled
 * through its pool. sample() fills the arrays and sets up the flag word, and pointsPart() cuts off
 * the entity and Transform bytes so that a test can compare just the point data. In the strip
 * tests, bits 0 and 1 of points_data_flags report unchanged data and unchanged topology, and
 * merge() then refills the emptied arrays from the same base, which has to stay alive because the
 * result views it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "SceneTestUtil.h"
#include "scene/Points.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

using PointsPtr = std::shared_ptr<ms::Points>;

PointsPtr newPoints() { return ms::makePooled<ms::Points>(); }

// Record after the Transform part of a pooled set after setupDataFlags (entity 16 + word 4).
Bytes pointsPart(const ms::Points& p)
{
    // The fixed offset of 20 holds only for an empty path and a Transform word with no data after
    // it. A stripped sample() qualifies as well, because strip() empties its path.
    Bytes b = bytesOf(p);
    return Bytes(b.begin() + 20, b.end());
}

PointsPtr sample()
{
    auto p = newPoints();
    p->path = "/p";
    p->points.assign({{0, 0, 0}, {1, 1, 1}, {2, 4, -6}});
    p->rotations.assign({{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    p->scales.assign({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    p->colors.assign({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
    p->velocities.assign({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    p->ids.assign({10, 11, 12});
    // Bounds are never computed here, so they stay zero and records made from this set end with
    // the ids.
    p->setupDataFlags();
    return p;
}

} // namespace

TEST(PointsRecord, FreshSetWritesOnlyItsWord)
{
    auto p = newPoints();
    p->setupDataFlags();
    EXPECT_EQ(p->points_data_flags, 0u);
    EXPECT_EQ(pointsPart(*p), u32(0));
    EXPECT_TRUE(p->isGeometry());
    EXPECT_EQ(p->getType(), ms::EntityType::Points);
}

TEST(PointsRecord, ThreePointsThenBoundsAtTheEnd)
{
    auto p = newPoints();
    p->points.assign({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    p->setupDataFlags();
    EXPECT_EQ(p->points_data_flags, 0x04u);
    const Bytes points = concat({u32(3), floats({1, 2, 3, 4, 5, 6, 7, 8, 9})});
    EXPECT_EQ(pointsPart(*p), concat({u32(0x04), points}));
    // Flag word, count, and three points of 12 bytes each.
    EXPECT_EQ(pointsPart(*p).size(), 4u + 4u + 36u);

    p->updateBounds();
    p->setupDataFlags();
    EXPECT_EQ(p->points_data_flags, 0x104u);
    // Bounds add bit 8 and come last, without a count. On x the points run from 1 to 7, giving
    // center 4 and size 6.
    EXPECT_EQ(pointsPart(*p), concat({u32(0x104), points, floats({4, 5, 6, 6, 6, 6})}));
}

TEST(PointsRecord, NanBoundsCountAsZero)
{
    auto p = newPoints();
    // A mesh treats this the other way round: there a NaN in the bounds sets the bounds bit.
    p->bounds.size.y = std::nanf("");
    p->setupDataFlags();
    EXPECT_EQ(p->points_data_flags, 0u);
}

TEST(PointsRecord, ReadFromMemoryStreamBorrowsAndFromOtherStreamsCopies)
{
    auto p = sample();
    const Bytes b = bytesOf(*p);

    readThroughBothStreams(b, [&](std::istream& in, const mu::MemoryStream* memory) {
        auto read = std::static_pointer_cast<ms::Points>(ms::Entity::create(in));
        ASSERT_EQ(read->points.size(), 3u);
        // Only the memory stream lends out its buffer; from the other stream the arrays are
        // copies, so the pointer checks further down do not apply to it.
        EXPECT_EQ(read->points.isView(), memory != nullptr);
        EXPECT_EQ(bytesOf(*read), b);
        if (!memory)
            return;
        EXPECT_TRUE(pointsInto(read->ids.cdata(), *memory));

        // A clone without detach still views the buffer; with detach it owns copies.
        auto view = std::static_pointer_cast<ms::Points>(read->clone(false));
        EXPECT_TRUE(pointsInto(view->colors.cdata(), *memory));
        auto owned = std::static_pointer_cast<ms::Points>(read->clone(true));
        EXPECT_FALSE(owned->colors.isView());
        EXPECT_FALSE(pointsInto(owned->colors.cdata(), *memory));
        EXPECT_EQ(bytesOf(*owned), b);
    });
}

TEST(PointsRecord, DamagedCountFailsTheStreamWithoutCrash)
{
    auto p = sample();
    Bytes b = bytesOf(*p);
    // The points count follows the entity part (20 bytes), the transform word and the points word.
    const size_t at = 28;
    ASSERT_EQ(Bytes(b.begin() + at, b.begin() + at + 4), u32(3));
    b[at] = b[at + 1] = b[at + 2] = b[at + 3] = 0xFF;
    readThroughBothStreams(b, [](std::istream& is) {
        auto e = std::static_pointer_cast<ms::Points>(ms::Entity::create(is));
        // The bad count sets the stream's fail state and leaves the array empty; create() still
        // returns an entity.
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(e->points.empty());
    });
}

TEST(PointsStrip, EqualBaseEmptiesEveryArrayAndMergeViewsTheBase)
{
    auto base = sample();
    auto p = std::static_pointer_cast<ms::Points>(base->clone(true));
    ASSERT_TRUE(p->strip(*base));
    EXPECT_EQ(p->points_data_flags & 3u, 3u);
    EXPECT_TRUE(p->isTopologyUnchanged());
    EXPECT_TRUE(p->ids.empty() && p->points.empty() && p->colors.empty());
    // With bit 0 set only the flag word is written, with no counts for the emptied arrays.
    EXPECT_EQ(pointsPart(*p).size(), 4u);

    ASSERT_TRUE(p->merge(*base));
    // The pointers are equal because merge() views the base's storage and does not copy it. The
    // path emptied by strip() comes back from the base too.
    EXPECT_EQ(p->points.cdata(), base->points.cdata());
    EXPECT_EQ(p->rotations.cdata(), base->rotations.cdata());
    EXPECT_EQ(p->ids.cdata(), base->ids.cdata());
    EXPECT_EQ(p->path, "/p");
}

TEST(PointsStrip, DifferentColorsTravelAndEmptiedArraysAreAnnouncedWithCountZero)
{
    auto base = sample();
    auto p = std::static_pointer_cast<ms::Points>(base->clone(true));
    p->colors[0].x = 0.5f;
    ASSERT_TRUE(p->strip(*base));
    // Changed colors clear bit 0, but the ids are equal, so bit 1 stays.
    EXPECT_EQ(p->points_data_flags & 3u, 2u);
    const Bytes part = pointsPart(*p);
    const Bytes colors = concat({u32(3), floats({0.5f, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1})});
    // The zeros are the counts of points, rotations and scales, then of velocities and ids after
    // the colors. Matching arrays are still announced, as empty, and merge() fills them from the
    // base.
    EXPECT_EQ(part, concat({u32(p->points_data_flags), u32(0), u32(0), u32(0), colors, u32(0), u32(0)}));

    ASSERT_TRUE(p->merge(*base));
    EXPECT_EQ(p->points.cdata(), base->points.cdata());
    EXPECT_EQ(p->colors[0].x, 0.5f);
}

TEST(PointsStrip, DifferentIdsKeepIdsAndClearTopologyButStillEmptyMatchingArrays)
{
    auto base = sample();
    auto p = std::static_pointer_cast<ms::Points>(base->clone(true));
    p->ids[2] = 99;
    ASSERT_TRUE(p->strip(*base));
    // Differing ids clear both bits, yet the other arrays are still compared one by one and
    // emptied where they match.
    EXPECT_EQ(p->points_data_flags & 3u, 0u);
    EXPECT_EQ(p->ids.size(), 3u);
    EXPECT_TRUE(p->points.empty());
    EXPECT_TRUE(p->scales.empty());
}

TEST(PointsStrip, ToleranceIsStrict)
{
    struct Case {
        float delta;
        // Whether bit 0 is expected: a shift of 0.00005 counts as no change, one of 0.0001 does
        // not.
        bool unchanged;
    } cases[] = {{0.00005f, true}, {0.0001f, false}, {0.0f, true}};
    for (const auto& c : cases) {
        auto base = sample();
        auto p = std::static_pointer_cast<ms::Points>(base->clone(true));
        p->points[1].y = 1.0f + c.delta;
        base->points[1].y = 1.0f;
        auto target = newPoints();
        // diff() puts its result into a third set, so the flags are read from target. The ids are
        // equal in all cases, hence bit 1 is set whatever the delta.
        ASSERT_TRUE(target->diff(*base, *p));
        EXPECT_EQ((target->points_data_flags & 1u) != 0, c.unchanged) << c.delta;
        EXPECT_TRUE(target->points_data_flags & 2u);
    }
}

TEST(PointsLerp, InterpolatesAndUpdatesBounds)
{
    auto a = newPoints();
    auto b = newPoints();
    a->points.assign({{0, 0, 0}});
    b->points.assign({{2, 2, 2}});
    auto r = std::static_pointer_cast<ms::Points>(a->clone());
    ASSERT_TRUE(r->lerp(*a, *b, 0.5f));
    EXPECT_EQ(r->points[0], (mu::float3{1, 1, 1}));
    EXPECT_EQ(r->bounds.center, (mu::float3{1, 1, 1}));
    EXPECT_EQ(r->bounds.size, (mu::float3{0, 0, 0}));
    // The source keeps its own values: the target got storage of its own.
    EXPECT_EQ(a->points[0], (mu::float3{0, 0, 0}));

    // Point counts of 1 and 2 cannot be paired, so lerp() reports failure.
    b->points.assign({{2, 2, 2}, {3, 3, 3}});
    EXPECT_FALSE(r->lerp(*a, *b, 0.5f));
}

TEST(PointsLerp, ArraysOfDifferentCountsKeepTheFirstSetsValues)
{
    auto a = newPoints();
    auto b = newPoints();
    a->points.assign({{0, 0, 0}, {1, 1, 1}});
    b->points.assign({{2, 2, 2}, {3, 3, 3}});
    a->scales.assign({{1, 2, 3}, {4, 5, 6}});
    // One scale against two, and no rotations at all in b: in both cases the values of a are kept
    // and lerp() still succeeds. Only the point counts have to agree.
    b->scales.assign({{9, 9, 9}});
    a->rotations.assign({{0, 0, 0, 1}, {0, 0, 1, 0}});
    a->colors.assign({{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}});
    b->colors.assign({{0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0}});
    auto r = std::static_pointer_cast<ms::Points>(a->clone());
    ASSERT_TRUE(r->lerp(*a, *b, 0.5f));
    ASSERT_EQ(r->scales.size(), 2u);
    EXPECT_EQ(r->scales[0], (mu::float3{1, 2, 3}));
    EXPECT_EQ(r->scales[1], (mu::float3{4, 5, 6}));
    ASSERT_EQ(r->rotations.size(), 2u);
    EXPECT_EQ(r->rotations[1], (mu::quatf{0, 0, 1, 0}));
    // Both sets have two colors, so these are blended: halfway between 1 and 0 is 0.5 in all four
    // components.
    EXPECT_EQ(r->colors[0], (mu::float4{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(r->velocities.empty());
}

TEST(PointsBounds, CenterAndFullExtent)
{
    auto p = newPoints();
    // On z the values run from -6 to 0, so the center is -3 and the size is the full length 6, not
    // half of it.
    p->points.assign({{0, 0, 0}, {2, 4, -6}});
    p->updateBounds();
    EXPECT_EQ(p->bounds.center, (mu::float3{1, 2, -3}));
    EXPECT_EQ(p->bounds.size, (mu::float3{2, 4, 6}));
    p->points.clear();
    // Without points the bounds go back to zero and do not keep the earlier values.
    p->updateBounds();
    EXPECT_EQ(p->bounds.center, (mu::float3{0, 0, 0}));
    EXPECT_EQ(p->bounds.size, (mu::float3{0, 0, 0}));
}

TEST(PointsHash, LastEightBytesOfEachArray)
{
    auto p = newPoints();
    p->points.assign({{1, 2, 3}});
    uint64_t expected;
    // A point is 12 bytes, so its last eight are y and z.
    const float yz[2] = {2.0f, 3.0f};
    std::memcpy(&expected, yz, 8);
    EXPECT_EQ(p->hash(), expected);
    p->ids.assign({7});
    // A single id is shorter than eight bytes and adds nothing to the hash, though the checksum
    // below counts it.
    EXPECT_EQ(p->hash(), expected);
    EXPECT_EQ(p->vertexCount(), 1u);
    // The checksum adds up the 32-bit words: the bit patterns of 1.0, 2.0 and 3.0, then the id.
    // The cast makes the sum 64-bit, as it would overflow int.
    EXPECT_EQ(p->checksumGeom(), uint64_t(0x3F800000) + 0x40000000 + 0x40400000 + 7);
}

TEST(PointsPool, ReleasedSetComesBackCleared)
{
    auto p = sample();
    // Kept only to compare addresses; it is not dereferenced after the release.
    ms::Points* raw = p.get();
    p.reset();
    auto again = newPoints();
    // The pool hands out the set released last, so the checks below look at the same object after
    // it was cleared.
    ASSERT_EQ(again.get(), raw);
    EXPECT_EQ(again->points_data_flags, 0u);
    EXPECT_TRUE(again->points.empty() && again->ids.empty());
    EXPECT_EQ(again->path, "");
    EXPECT_EQ(again->bounds.size, (mu::float3{0, 0, 0}));
}
