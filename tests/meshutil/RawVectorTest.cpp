/*
 * Pins down 64-byte aligned allocation and the storage rules of two vector forms. A copy of a
 * PlainRawVector owns its elements, while a copy of a RawVector is a view of the source until
 * something asks for mutable access. The typed suite runs the shared growth, move and edit rules
 * on both forms, and the later cases cover views, borrowing and self-assignment. Block reuse is
 * judged by comparing cdata() before and after a step, because cdata() reads the pointer without
 * detaching a view.
 */
#include "meshutil/RawVector.h"

#include "meshutil/VectorTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <type_traits>
#include <vector>

namespace {

using mu::float3;

// Writes through the mutable operator[], so a RawVector view passed here would detach from its
// source before the first write.
template <class V>
void fillIota(V& v, int first = 0)
{
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = typename V::value_type(first + int(i));
}

// Takes the vector by const reference so that the loop uses the const iterators: reading a view
// this way leaves it a view, and a test can still check isView() afterwards.
template <class V>
std::vector<int> contents(const V& v)
{
    std::vector<int> out;
    for (const auto& e : v)
        out.push_back(int(e));
    return out;
}

bool isAligned64(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

TEST(AlignedMalloc, RoundsSizeUpToWholeAlignmentUnits)
{
    struct Case {
        // One byte past a unit starts a new one: 64 stays 64, 65 becomes 128, and 130 becomes 3 x
        // 64 = 192.
        uint64_t size, rounded;
    } cases[] = {{1, 64}, {12, 64}, {64, 64}, {65, 128}, {130, 192}};
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(mu::alignedMalloc(c.size, 64));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(isAligned64(block)) << c.size;
        // Touch every byte of the rounded block: the sanitizer build catches a short block.
        for (uint64_t i = 0; i < c.rounded; ++i)
            block[i] = static_cast<unsigned char>(i);
        mu::alignedFree(block);
    }
}

TEST(AlignedMalloc, AcceptsZeroSizeAndNullFree)
{
    // What a request for zero bytes returns is left open; the case only requires that alignedFree
    // accepts it.
    mu::alignedFree(mu::alignedMalloc(0, 64));
    mu::alignedFree(nullptr);
}

TEST(AlignedMalloc, ThrowsWhenRoundedSizeOverflows)
{
    // Rounding up adds 63, and UINT64_MAX - 10 + 63 wraps to 52, which masks down to 0. Without an
    // overflow check the call would allocate next to nothing and report success.
    EXPECT_THROW(mu::alignedMalloc(UINT64_MAX - 10, 64), std::bad_alloc);
}

// Standard containers move their elements during reallocation only if the move cannot throw, and
// otherwise copy them. The checks run at compile time, so breaking one stops the build instead of
// failing a test.
TEST(RawVectors, MovesAreNoexcept)
{
    static_assert(std::is_nothrow_move_constructible_v<mu::RawVector<float3>>);
    static_assert(std::is_nothrow_move_assignable_v<mu::RawVector<float3>>);
    static_assert(std::is_nothrow_move_constructible_v<mu::PlainRawVector<char>>);
    static_assert(std::is_nothrow_move_assignable_v<mu::PlainRawVector<char>>);
    static_assert(std::is_nothrow_swappable_v<mu::RawVector<int>>);
}

TEST(RawVectors, HoldOnlyDataSizeCapacityAndView)
{
    // data, size, capacity (and view for RawVector), nothing else.
    static_assert(sizeof(mu::PlainRawVector<int>) == 3 * sizeof(void*));
    static_assert(sizeof(mu::RawVector<int>) == 4 * sizeof(void*));
}

// Behaviour shared by both forms.
template <class V>
class BothRawVectors : public ::testing::Test {};
using VectorTypes = ::testing::Types<mu::PlainRawVector<int>, mu::RawVector<int>>;
// Both forms hold int here, so one test body can compare elements with plain int values through
// contents().
TYPED_TEST_SUITE(BothRawVectors, VectorTypes);

TYPED_TEST(BothRawVectors, DefaultIsEmptyWithNothingAllocated)
{
    TypeParam v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.cdata(), nullptr);
    EXPECT_TRUE(v.empty());
}

TYPED_TEST(BothRawVectors, GrowsToLargerOfRequestAndTwiceSize)
{
    struct Case {
        size_t size, capacity, request, expected_capacity;
        bool reallocates;
    } cases[] = {
        {0, 0, 5, 5, true},                               // from empty: exactly the request
        {10, 12, 13, 20, true},                           // twice the size, not twice the capacity
        {10, 12, 30, 30, true},  {10, 30, 25, 30, false}, // fits: no allocation
        {10, 30, 30, 30, false},
    };
    // A request above the capacity allocates max(request, 2 x size). With size 10 and capacity 12,
    // a request of 13 gives max(13, 20) = 20, and a request of 30 gives max(30, 20) = 30.
    for (const Case& c : cases) {
        TypeParam v;
        // Growing an empty vector allocates exactly the request, and the smaller resize after it
        // keeps the block. Together they set capacity and size independently, for example 12 and
        // 10.
        v.resize(c.capacity);
        v.resize(c.size);
        fillIota(v);
        ASSERT_EQ(v.capacity(), c.capacity);
        const int* before = v.cdata();
        v.resize(c.request);
        EXPECT_EQ(v.size(), c.request);
        EXPECT_EQ(v.capacity(), c.expected_capacity) << c.size << "/" << c.capacity << "->" << c.request;
        EXPECT_EQ(v.cdata() != before, c.reallocates);
        EXPECT_TRUE(isAligned64(v.cdata()));
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(v[i], int(i));
    }
}

TYPED_TEST(BothRawVectors, ReserveGrowsByTheSameRuleAndKeepsSize)
{
    TypeParam v;
    v.resize(10);
    // 11 exceeds the capacity of 10, so the block grows to max(11, 2 x 10) = 20. The later request
    // for 5 already fits and must not shrink it.
    v.reserve(11);
    EXPECT_EQ(v.size(), 10u);
    EXPECT_EQ(v.capacity(), 20u);
    v.reserve(5);
    EXPECT_EQ(v.capacity(), 20u);
}

TYPED_TEST(BothRawVectors, RepeatedAppendsDoubleCapacity)
{
    TypeParam v;
    std::vector<size_t> capacities;
    for (int i = 0; i < 17; ++i) {
        v.push_back(i);
        // Notes a capacity only when it changes. The first append gives max(1, 0) = 1, a full
        // block then doubles, and the 17th element moves the vector from 16 to 32.
        if (capacities.empty() || capacities.back() != v.capacity())
            capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 8, 16, 32}));
    EXPECT_EQ(contents(v), [] {
        std::vector<int> e(17);
        std::iota(e.begin(), e.end(), 0);
        return e;
    }());
}

TYPED_TEST(BothRawVectors, ShrinkingKeepsTheBlock)
{
    TypeParam v;
    v.resize(8);
    const int* block = v.cdata();
    v.resize(0);
    EXPECT_EQ(v.capacity(), 8u);
    EXPECT_EQ(v.cdata(), block);
    v.resize(8);
    EXPECT_EQ(v.cdata(), block);
}

TYPED_TEST(BothRawVectors, ResizeDiscardFreesBeforeGrowingAndKeepsFittingBlock)
{
    TypeParam v;
    v.resize(10);
    const int* block = v.cdata();
    // 6 fits in the block of 10, so the block stays. The size is now 6, and the growth below
    // doubles that and not the earlier 10.
    v.resizeDiscard(6);
    EXPECT_EQ(v.cdata(), block);
    EXPECT_EQ(v.capacity(), 10u);
    v.resizeDiscard(11);
    EXPECT_EQ(v.size(), 11u);
    EXPECT_EQ(v.capacity(), 12u); // max(11, 2 x 6)
}

TYPED_TEST(BothRawVectors, MoveConstructionEmptiesSource)
{
    TypeParam a{1, 2, 3};
    const int* block = a.cdata();
    TypeParam b(std::move(a));
    EXPECT_EQ(b.cdata(), block);
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.cdata(), nullptr);
}

// Move assignment exchanges the two blocks instead of freeing the target's, so the former elements
// of b live on until a is changed or destroyed.
TYPED_TEST(BothRawVectors, MoveAssignmentHandsFormerContentsToSource)
{
    TypeParam a{1, 2, 3};
    TypeParam b{7, 8};
    const int* block_a = a.cdata();
    const int* block_b = b.cdata();
    b = std::move(a);
    EXPECT_EQ(b.cdata(), block_a);
    EXPECT_EQ(a.cdata(), block_b);
    EXPECT_EQ(contents(a), (std::vector<int>{7, 8}));
}

TYPED_TEST(BothRawVectors, InsertEraseAssignEditContents)
{
    TypeParam v{1, 2, 3};
    const int tail[] = {8, 9};
    v.insert(v.cend(), tail, tail + 2);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3, 8, 9}));
    int* at = v.insert(v.cbegin() + 1, 5);
    EXPECT_EQ(*at, 5);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 5, 2, 3, 8, 9}));
    // The range is half-open: it removes positions 1 and 2, which hold 5 and 2, and keeps the 3 at
    // position 3.
    v.erase(v.cbegin() + 1, v.cbegin() + 3);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 3, 8, 9}));
    v.erase(v.cbegin());
    EXPECT_EQ(contents(v), (std::vector<int>{3, 8, 9}));
    std::vector<int> source{4, 5, 6, 7};
    v.assign(source.begin(), source.end());
    EXPECT_EQ(contents(v), source);
    EXPECT_EQ(v.front(), 4);
    EXPECT_EQ(v.back(), 7);
    v.zeroclear();
    EXPECT_EQ(contents(v), (std::vector<int>{0, 0, 0, 0}));
}

TYPED_TEST(BothRawVectors, EditsFromOwnElementsSurviveReallocation)
{
    TypeParam v;
    v.resize(4); // a full block: the next append reallocates
    fillIota(v, 1);
    // Each of these reads from the block that the edit may replace.
    v.push_back(v[0]);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3, 4, 1}));
    // Size 5 in a capacity of 8 cannot take five more, so the block is replaced while the inserted
    // range still points into the old one.
    v.insert(v.cend(), v.cbegin(), v.cend());
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
    // The source range, holding 3 and 4, lies behind the insertion point. Shifting the tail before
    // reading the range would insert the wrong elements.
    v.insert(v.cbegin() + 1, v.cbegin() + 2, v.cbegin() + 4);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 3, 4, 2, 3, 4, 1, 1, 2, 3, 4, 1}));
    // Positions 9 to 11 hold 3, 4 and 1. They move to the front of the same block, so the source
    // must be read before it is overwritten or released.
    v.assign(v.cdata() + 9, 3);
    EXPECT_EQ(contents(v), (std::vector<int>{3, 4, 1}));
}

TYPED_TEST(BothRawVectors, ComparesContents)
{
    TypeParam a{1, 2, 3};
    TypeParam b{1, 2, 3};
    TypeParam c{1, 2, 4};
    TypeParam d{1, 2};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(TypeParam(), TypeParam());
}

// Here clear gives the block back, whereas RawVector::clear keeps it for reuse.
TEST(PlainRawVector, ClearFreesTheBlock)
{
    mu::PlainRawVector<int> v(8);
    v.clear();
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.cdata(), nullptr);
}

TEST(PlainRawVector, CopiesOwnTheirElements)
{
    mu::PlainRawVector<int> a{1, 2, 3};
    mu::PlainRawVector<int> b(a);
    EXPECT_NE(b.cdata(), a.cdata());
    b[0] = 9;
    EXPECT_EQ(a[0], 1);
    // Self-assignment must not free or overwrite the block before it has been copied.
    a = a;
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3}));
}

TEST(RawVector, ConstructionWithCountAllocatesExactly)
{
    mu::RawVector<float3> v(7);
    EXPECT_EQ(v.size(), 7u);
    EXPECT_EQ(v.capacity(), 7u);
    EXPECT_TRUE(isAligned64(v.cdata()));
    mu::RawVector<float3> none(0);
    EXPECT_EQ(none.cdata(), nullptr);
}

TEST(RawVector, CopyViewsSourceUntilWrittenThenOwnsExactCopy)
{
    mu::RawVector<int> source(10);
    fillIota(source);
    // 16 exceeds the capacity of 10, so the source grows to max(16, 20) = 20. The copy still
    // reports 10, because the capacity of a view is the number of viewed elements.
    source.reserve(16);
    mu::RawVector<int> copy(source);
    EXPECT_TRUE(copy.isView());
    EXPECT_EQ(copy.cdata(), source.cdata());
    EXPECT_EQ(copy.capacity(), 10u);

    // Read-only access reads through the view.
    const auto& read_only = copy;
    EXPECT_EQ(read_only.data(), source.cdata());
    EXPECT_EQ(read_only[3], 3);
    EXPECT_TRUE(copy.isView());

    copy[3] = 42;
    EXPECT_FALSE(copy.isView());
    EXPECT_NE(copy.cdata(), source.cdata());
    EXPECT_EQ(copy.capacity(), 10u);
    EXPECT_EQ(copy[3], 42);
    EXPECT_EQ(source[3], 3);
    EXPECT_TRUE(isAligned64(copy.cdata()));
}

TEST(RawVector, EveryMutableAccessDetaches)
{
    mu::RawVector<int> source{1, 2, 3};
    // Each access gets a fresh view of the same source, since one detaching call would hide
    // whether the next one detaches as well. A mutable accessor cannot tell reading from writing,
    // so it detaches even when its result is dropped.
    auto check = [&](const char* what, auto&& access) {
        mu::RawVector<int> v(source);
        access(v);
        EXPECT_FALSE(v.isView()) << what;
        EXPECT_NE(v.cdata(), source.cdata()) << what;
    };
    check("data", [](auto& v) { v.data(); });
    check("begin", [](auto& v) { v.begin(); });
    check("end", [](auto& v) { v.end(); });
    check("index", [](auto& v) { v[0]; });
    check("front", [](auto& v) { v.front(); });
    check("back", [](auto& v) { v.back(); });
    check("detach", [](auto& v) { v.detach(); });
    check("zeroclear", [](auto& v) { v.zeroclear(); });
    check("erase", [](auto& v) { v.erase(v.cbegin()); });
    check("insert", [](auto& v) { v.insert(v.cend(), 4); });
    EXPECT_EQ(contents(source), (std::vector<int>{1, 2, 3}));
}

TEST(RawVector, CopyOfViewViewsSameMemory)
{
    const int outside[] = {5, 6, 7};
    mu::RawVector<int> view;
    view.borrow(outside, 3);
    mu::RawVector<int> copy;
    // The copy points straight at the borrowed array and not at the vector it was copied from, so
    // chains of views do not form.
    copy = view;
    EXPECT_TRUE(copy.isView());
    EXPECT_EQ(copy.cdata(), outside);
    EXPECT_EQ(copy.size(), 3u);
}

TEST(RawVector, BorrowReleasesOwnedStorageAndFreesNothingLater)
{
    alignas(64) int outside[4] = {1, 2, 3, 4};
    {
        mu::RawVector<int> v(100); // owned, released by borrow (the leak checker would see it)
        v.borrow(outside, 4);
        EXPECT_TRUE(v.isView());
        EXPECT_EQ(v.cdata(), outside);
        EXPECT_EQ(v.size(), 4u);
        EXPECT_EQ(v.capacity(), 4u);
    } // destroying a view of stack memory must not free it
    EXPECT_EQ(outside[3], 4);
}

TEST(RawVector, ResizeAndReserveOfViewCopyViewedElementsFirst)
{
    mu::RawVector<int> source(10);
    fillIota(source);
    mu::RawVector<int> grown(source);
    // 13 is more than the 10 viewed elements, so the vector allocates max(13, 20) = 20 and copies
    // the viewed ones into its own block.
    grown.resize(13);
    EXPECT_FALSE(grown.isView());
    EXPECT_EQ(grown.capacity(), 20u);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(grown[i], i);

    mu::RawVector<int> shrunk(source);
    // Shrinking a view also detaches it: the new block has room for the 10 viewed elements, and
    // only then is the size 4.
    shrunk.resize(4);
    EXPECT_FALSE(shrunk.isView());
    EXPECT_EQ(shrunk.capacity(), 10u);
    EXPECT_EQ(contents(shrunk), (std::vector<int>{0, 1, 2, 3}));

    mu::RawVector<int> reserved(source);
    // A reserve that needs no growth still turns the view into an owner, so the caller has
    // writable storage of its own afterwards.
    reserved.reserve(5);
    EXPECT_FALSE(reserved.isView());
    EXPECT_EQ(reserved.capacity(), 10u);
    EXPECT_EQ(reserved.size(), 10u);
}

TEST(RawVector, ResizeDiscardDropsViewWithoutCopying)
{
    mu::RawVector<int> source(10);
    mu::RawVector<int> v(source);
    v.resizeDiscard(4);
    EXPECT_FALSE(v.isView());
    EXPECT_NE(v.cdata(), source.cdata());
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v.capacity(), 4u); // twice the dropped view's size is 0
}

TEST(RawVector, ShrinkToFit)
{
    mu::RawVector<int> v(8);
    v.resize(0);
    EXPECT_EQ(v.capacity(), 8u);
    v.shrinkToFit();
    EXPECT_EQ(v.cdata(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);

    mu::RawVector<int> partly{1, 2, 3};
    partly.reserve(9);
    partly.shrinkToFit();
    EXPECT_EQ(partly.capacity(), 3u);
    EXPECT_EQ(contents(partly), (std::vector<int>{1, 2, 3}));
    const int* block = partly.cdata();
    // A block that already fits is left alone, so pointers into it stay valid.
    partly.shrinkToFit();
    EXPECT_EQ(partly.cdata(), block);

    mu::RawVector<int> view(partly);
    view.shrinkToFit();
    EXPECT_TRUE(view.isView());
    EXPECT_EQ(view.cdata(), block);
    EXPECT_EQ(view.size(), 3u);
}

TEST(RawVector, EmptyingViewKeepsItPointingWhereItPointed)
{
    mu::RawVector<int> source{1, 2, 3};
    mu::RawVector<int> view(source);
    // Clearing a view sets its size to 0 without detaching, since no element is written. The
    // pointer into the source stays.
    view.clear();
    view.shrinkToFit();
    EXPECT_TRUE(view.isView());
    EXPECT_EQ(view.cdata(), source.cdata());
    EXPECT_EQ(view.size(), 0u);
    view.push_back(4); // detaches an empty view and grows
    EXPECT_FALSE(view.isView());
    EXPECT_EQ(contents(view), (std::vector<int>{4}));
    EXPECT_EQ(contents(source), (std::vector<int>{1, 2, 3}));
}

TEST(RawVector, ClearKeepsOwnedBlockForReuse)
{
    mu::RawVector<int> v(8);
    const int* block = v.cdata();
    v.clear();
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 8u);
    v.resize(5);
    EXPECT_EQ(v.cdata(), block);
}

// Each of these would read freed memory if the vector released its block before viewing it.
TEST(RawVector, KeepsDataWhenAssignedOrBorrowingFromItsOwnBlock)
{
    mu::RawVector<int> a{1, 2, 3, 4, 5};

    // A copy assignment normally makes the target a view. Here it would view its own block, so the
    // vector stays the owner.
    a = a;
    EXPECT_FALSE(a.isView());
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5}));

    mu::RawVector<int> view_of_a(a);
    // The right side views the block that a owns. Becoming a view would mean releasing the very
    // memory viewed, so a keeps its block and its elements.
    a = view_of_a;
    EXPECT_FALSE(a.isView());
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5}));

    a.borrow(a.cdata(), a.size());
    EXPECT_FALSE(a.isView());
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5}));

    // Borrowing part of its own block moves that part to the front: positions 2 to 4 of 1, 2, 3,
    // 4, 5 leave 3, 4, 5.
    a.borrow(a.cdata() + 2, 3);
    EXPECT_FALSE(a.isView());
    EXPECT_EQ(contents(a), (std::vector<int>{3, 4, 5}));

    mu::RawVector<int> b{6, 7, 8, 9};
    mu::RawVector<int> tail;
    tail.borrow(b.cdata() + 1, 3);
    b = tail;
    EXPECT_EQ(contents(b), (std::vector<int>{7, 8, 9}));

    // An empty range of its own block empties the vector and keeps the block.
    const int* block = a.cdata();
    a.borrow(a.cend(), 0);
    EXPECT_FALSE(a.isView());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.cdata(), block);
    // Growing within the capacity writes nothing, so the elements left in the block show up again.
    a.resize(3);
    EXPECT_EQ(contents(a), (std::vector<int>{3, 4, 5}));

    // A view assigned from itself stays the same view.
    mu::RawVector<int> v(a);
    v = v;
    EXPECT_TRUE(v.isView());
    EXPECT_EQ(v.cdata(), a.cdata());
}

TEST(RawVector, AssignFromViewedMemoryCopiesIt)
{
    mu::RawVector<int> source{1, 2, 3, 4};
    mu::RawVector<int> v(source);
    // The source range is the viewed memory itself. The two elements are copied into a block of
    // v's own, and the vector it viewed stays unchanged.
    v.assign(v.cdata() + 1, 2);
    EXPECT_FALSE(v.isView());
    EXPECT_EQ(contents(v), (std::vector<int>{2, 3}));
    EXPECT_EQ(contents(source), (std::vector<int>{1, 2, 3, 4}));
}

TEST(RawVector, ComparesViewedAndOwnedAlike)
{
    mu::RawVector<int> a{1, 2, 3};
    mu::RawVector<int> view(a);
    mu::RawVector<int> owned{1, 2, 3};
    EXPECT_EQ(view, a);
    EXPECT_EQ(view, owned);
    // Comparing reads through the const interface and so must not detach.
    EXPECT_TRUE(view.isView());
}

} // namespace
