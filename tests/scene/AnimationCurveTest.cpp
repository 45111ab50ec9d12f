/*
 * Checks how a curve keeps its keys as raw bytes in `data`, while `data_type` decides how many
 * bytes make one key. The helpers copy key structs into and out of that buffer, so typed keys can
 * be compared with what counting, access, reserving and reducing do to the bytes. The record test
 * sets the written form against bytes put together by hand and reads them back without a copy. The
 * pool test lets a curve go and takes it again, to see what is cleared and what is kept.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SceneTestUtil.h"
#include "scene/AnimationCurve.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

// Matches the bytes of a key of kind 2: the time, then one float, 8 bytes without padding.
struct FloatKey {
    float time, value;
};
// The same 8 bytes for kind 1, with an integer in place of the float.
struct IntKey {
    float time;
    int32_t value;
};

template <class Key>
ms::AnimationCurvePtr curveOf(int32_t type, std::initializer_list<Key> keys)
{
    auto c = ms::AnimationCurve::create();
    c->data_type = type;
    c->data.resize(keys.size() * sizeof(Key));
    // An empty list may have a null begin(), which memcpy must not be given even for zero bytes.
    if (keys.size())
        std::memcpy(c->data.data(), keys.begin(), keys.size() * sizeof(Key));
    return c;
}

template <class Key>
std::vector<Key> keysOf(const ms::AnimationCurve& c)
{
    // The division rounds down, so bytes after the last whole key are left out; the copy takes its
    // size from the result for the same reason.
    std::vector<Key> r(c.data.size() / sizeof(Key));
    if (!r.empty())
        std::memcpy(r.data(), c.data.cdata(), r.size() * sizeof(Key));
    return r;
}

} // namespace

TEST(AnimationCurveKeys, SizeCountsWholeKeysOfTheKind)
{
    // The sizes follow from the rows: 8 bytes a key for kinds 1 and 2, 12 for 3, 16 for 4, and 20
    // for 5 and 6. A partial key does not count: 50 bytes of kind 4 are 3 keys with 2 bytes over.
    struct Case {
        int32_t type;
        size_t bytes;
        uint64_t keys;
    } cases[] = {
        {4, 48, 3}, {4, 50, 3}, {1, 16, 2}, {2, 16, 2}, {3, 24, 2},
        {5, 40, 2}, {6, 60, 3}, {0, 48, 0}, {9, 48, 0}, {-1, 48, 0},
    };
    for (const auto& c : cases) {
        auto curve = ms::AnimationCurve::create();
        curve->data_type = c.type;
        curve->data.resize(c.bytes);
        EXPECT_EQ(curve->size(), c.keys) << "type " << c.type;
        // In these rows at(0) is null exactly for the kinds outside 1 to 6, which have no key size
        // to step by.
        EXPECT_EQ(curve->at(0) == nullptr, c.keys == 0 && (c.type < 1 || c.type > 6));
    }
}

TEST(AnimationCurveKeys, AtDetachesAViewAndPointsAtTheKey)
{
    auto owner = curveOf<FloatKey>(2, {{0, 1}, {1, 2}});
    auto c = ms::AnimationCurve::create();
    c->data_type = 2;
    c->data = owner->data;
    // Assigning the buffer shares the owner's bytes; without this the test would not show that
    // at() makes the copy.
    ASSERT_TRUE(c->data.isView());
    auto* key = static_cast<FloatKey*>(c->at(1));
    EXPECT_FALSE(c->data.isView());
    EXPECT_EQ(key->value, 2.0f);
    key->value = 3.0f;
    // The write went to the curve's own copy, so the owner still has 2 and not 3.
    EXPECT_EQ(keysOf<FloatKey>(*owner)[1].value, 2.0f);
}

TEST(AnimationCurveKeys, ReserveMakesRoomWithoutChangingTheSize)
{
    auto c = ms::AnimationCurve::create();
    c->data_type = 2;
    c->reserve(10);
    EXPECT_EQ(c->size(), 0u);
    // 10 keys of 8 bytes each.
    EXPECT_GE(c->data.capacity(), 80u);
    // This curve is given no kind, so there is no key size to multiply by and reserve leaves the
    // buffer as it was.
    auto unknown = ms::AnimationCurve::create();
    const size_t capacity = unknown->data.capacity();
    unknown->reserve(100);
    EXPECT_EQ(unknown->data.capacity(), capacity);
}

TEST(AnimationCurveReduce, FloatRunsWithinTolerance)
{
    auto c = curveOf<FloatKey>(2, {{0, 1.0f}, {1, 1.00005f}, {2, 1.00009f}});
    c->reduce(false);
    // The values differ by less than the tolerance, so the curve counts as constant and loses all
    // its keys.
    EXPECT_EQ(c->data.size(), 0u);

    c = curveOf<FloatKey>(2, {{0, 1.0f}, {1, 1.00005f}, {2, 1.00009f}});
    c->reduce(true);
    auto keys = keysOf<FloatKey>(*c);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].time, 0.0f);
    EXPECT_EQ(keys[0].value, 1.0f);
    EXPECT_EQ(keys[1].time, 2.0f);
    // The kept last key has its own value, not that of the first key. Only the key at time 1 goes.
    EXPECT_EQ(keys[1].value, 1.00009f);
}

TEST(AnimationCurveReduce, Table)
{
    // A run of equal values shrinks to its first key: 1, 2, 2, 2 becomes 1, 2. A curve of several
    // equal keys vanishes, or keeps its two ends with keep_ends; a single key stays either way. In
    // 1, 2, 1 neighbours differ, so nothing goes.
    struct Case {
        std::vector<IntKey> in;
        bool keep_ends;
        std::vector<int32_t> out_values;
    } cases[] = {
        {{{0, 1}, {1, 2}, {2, 2}, {3, 2}}, false, {1, 2}},
        {{{0, 1}, {1, 2}, {2, 2}, {3, 2}}, true, {1, 2}},
        {{{0, 5}}, false, {5}},
        {{{0, 5}}, true, {5}},
        {{{0, 5}, {1, 5}}, false, {}},
        {{{0, 5}, {1, 5}}, true, {5, 5}},
        {{{0, 1}, {1, 2}, {2, 1}}, false, {1, 2, 1}},
    };
    for (const auto& c : cases) {
        auto curve = ms::AnimationCurve::create();
        curve->data_type = 1;
        curve->data.resize(c.in.size() * sizeof(IntKey));
        std::memcpy(curve->data.data(), c.in.data(), c.in.size() * sizeof(IntKey));
        curve->reduce(c.keep_ends);
        std::vector<int32_t> values;
        for (const auto& k : keysOf<IntKey>(*curve))
            values.push_back(k.value);
        EXPECT_EQ(values, c.out_values);
    }
}

TEST(AnimationCurveReduce, QuaternionKeysCompareAllComponents)
{
    struct QKey {
        float t, x, y, z, w;
    };
    auto c = ms::AnimationCurve::create();
    c->data_type = 6;
    // The first two keys differ in z alone, so comparing fewer components would call the curve
    // constant. The third repeats the second and is dropped, which leaves 2.
    const QKey keys[] = {{0, 0, 0, 0, 1}, {1, 0, 0, 0.5f, 1}, {2, 0, 0, 0.5f, 1}};
    c->data.resize(sizeof(keys));
    std::memcpy(c->data.data(), keys, sizeof(keys));
    c->reduce(false);
    EXPECT_EQ(c->size(), 2u);
}

TEST(AnimationCurveRecord, WireFormAndBorrowedRoundTrip)
{
    auto c = curveOf<FloatKey>(2, {{0, 1}, {1, 2}});
    c->name = "Light.range";
    c->flags = 1;
    // After the name come the byte count, 2 keys of 8 bytes making 16, then the keys, the kind and
    // the flags.
    const Bytes expected = concat({str("Light.range"), u32(16), floats({0, 1, 1, 2}), i32(2), u32(1)});
    EXPECT_EQ(bytesOf(*c), expected);

    auto is = memoryStreamOf(expected);
    auto r = ms::AnimationCurve::create();
    r->deserialize(is);
    // The curve that was read borrows the stream's memory, so the stream has to outlive it.
    EXPECT_TRUE(pointsInto(r->data.cdata(), is));
    EXPECT_EQ(bytesOf(*r), expected);

    // A payload that is not a whole number of words is padded.
    c->data.resize(5);
    // The 16 bytes of keys are replaced by 5, which take up 8.
    EXPECT_EQ(bytesOf(*c).size(), expected.size() - 16 + 8);
}

TEST(AnimationCurvePool, ClearKeepsKeyStorageAndDropsSpareBuffers)
{
    auto c = curveOf<FloatKey>(4, {{0, 1}, {1, 2}});
    c->flags = 3;
    c->buffers.emplace_back(16);
    ms::AnimationCurve* raw = c.get();
    // Drops the last reference, which sends the curve back to the pool; `raw` is kept only to
    // compare addresses.
    c.reset();
    auto again = ms::AnimationCurve::create();
    // Fatal, since the checks below mean something only when the pool hands out the same object.
    ASSERT_EQ(again.get(), raw);
    EXPECT_EQ(again->data_type, 0);
    EXPECT_EQ(again->flags, 0u);
    EXPECT_TRUE(again->buffers.empty());
    EXPECT_TRUE(again->name.empty());
    EXPECT_EQ(again->data.size(), 0u);
    // Two keys of 8 bytes were stored before, and that room is still there although the size is 0.
    EXPECT_GE(again->data.capacity(), 16u);
}
