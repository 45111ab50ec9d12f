/*
 * Checks the parallel loops, which must visit each item once, run a single item on the caller's
 * thread, accept empty ranges and pass exceptions on. The last test swaps the performance
 * counter's source and puts it back.
 */
#include "platform/os/Parallel.h"
#include "platform/os/PerformanceCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <thread>
#include <vector>

namespace {

TEST(Parallel, ForVisitsEveryIndexOnce)
{
    // Atomic because iterations may run on different threads; a skipped or repeated index would
    // leave a count other than 1.
    std::vector<std::atomic<int>> hits(1000);
    os::parallelFor(0, 1000, [&](int i) { hits[i]++; });
    for (auto& h : hits)
        EXPECT_EQ(h.load(), 1);
}

TEST(Parallel, SingleItemRunsOnTheCallingThread)
{
    std::thread::id seen;
    os::parallelFor(size_t(5), size_t(6), [&](size_t) { seen = std::this_thread::get_id(); });
    EXPECT_EQ(seen, std::this_thread::get_id());

    std::vector<int> one{7};
    os::parallelForEach(one, [&](int&) { seen = std::this_thread::get_id(); });
    EXPECT_EQ(seen, std::this_thread::get_id());
}

TEST(Parallel, EmptyRangesRunNothing)
{
    int calls = 0;
    os::parallelFor(3, 3, [&](int) { ++calls; });
    // A start beyond the end counts as empty, not as a negative or huge number of items.
    os::parallelFor(4, 3, [&](int) { ++calls; });
    std::vector<int> none;
    os::parallelForEach(none, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(Parallel, ForEachVisitsEveryElementOfAList)
{
    // A list has no random access iterators, so the loop must manage without them. The body gets
    // references and changes the elements in place.
    std::list<int> values{1, 2, 3, 4, 5, 6, 7, 8};
    os::parallelForEach(values, [](int& v) { v *= 10; });
    EXPECT_EQ(values, (std::list<int>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST(Parallel, ExceptionsReachTheCaller)
{
    // The exception may be thrown on another thread, yet must arrive here with its type kept.
    EXPECT_THROW(os::parallelFor(0, 100,
                                 [](int i) {
                                     if (i == 42)
                                         throw std::runtime_error("x");
                                 }),
                 std::runtime_error);
}

// The two constants differ by one, so a mix-up of frequency and counter would show.
int64_t fakeFrequency() { return 3000000; }
int64_t fakeCounter() { return 3000001; }

TEST(PerformanceCounter, SourceCanBeReplacedAndRestored)
{
    auto previous = os::setPerformanceCounterSource({&fakeFrequency, &fakeCounter});
    EXPECT_EQ(os::queryPerformanceFrequency(), 3000000);
    EXPECT_EQ(os::queryPerformanceCounter(), 3000001);
    // The source is shared by the process, so it has to be put back. The default one counts
    // nanoseconds, 1000000000 per second.
    os::setPerformanceCounterSource(previous);
    EXPECT_EQ(os::queryPerformanceFrequency(), 1000000000);
    int64_t a = os::queryPerformanceCounter();
    int64_t b = os::queryPerformanceCounter();
    // Two reads may give the same value, so only going backwards is an error.
    EXPECT_LE(a, b);
}

} // namespace
