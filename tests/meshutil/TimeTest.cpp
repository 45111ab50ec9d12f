/*
 * Tests the clock and the timer built on it against a counter set by hand, so the expected
 * nanoseconds and milliseconds are exact. The fixture installs the fake source before each case
 * and puts the previous one back afterwards. One last case runs on the default counter and checks
 * only order and rough size.
 */
#include "meshutil/Time.h"

#include "platform/os/PerformanceCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A counter that the test sets by hand; it records the order in which the clock reads it.
struct FakeCounter {
    // The source is made of plain functions without a state argument, so the fake keeps its state
    // in static members, which carry over between cases until set again.
    static inline int64_t frequency = 0;
    static inline int64_t counter = 0;
    static inline std::string reads;

    static int64_t readFrequency()
    {
        reads += 'f';
        return frequency;
    }
    static int64_t readCounter()
    {
        reads += 'c';
        return counter;
    }
};

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeCounter::reads.clear();
        // The source is shared by the whole process, so the old one is kept for TearDown;
        // otherwise later tests would read the fake.
        m_previous =
            os::setPerformanceCounterSource({&FakeCounter::readFrequency, &FakeCounter::readCounter});
    }
    void TearDown() override { os::setPerformanceCounterSource(m_previous); }

    static int64_t at(int64_t frequency, int64_t counter)
    {
        FakeCounter::frequency = frequency;
        FakeCounter::counter = counter;
        return mu::now();
    }

private:
    os::PerformanceCounterSource m_previous{};
};

TEST_F(ClockTest, ConvertsFrequencyAndCounterToExactTruncatedNanoseconds)
{
    struct Case {
        int64_t frequency, counter, nanoseconds;
    } const cases[] = {
        {10000000, 123, 12300},                             // 100 ns ticks
        {10000000, 90000000000000000, 9000000000000000000}, // product taken directly
        {3000000, 3000001, 1000000333},                     // whole second plus truncated rest
        {3000000, 2999999, 999999666},
        {3000000, 9000000000000001, 3000000000000000333}, // c x 1e9 alone would overflow
        {1000000000, 42, 42},
        {2400000000, 4800000001, 2000000000}, // remainder below one nanosecond
        {3579545, 3579545 * 7 + 1, 7000000000 + 279},
    };
    // Whole seconds and the rest are converted separately to avoid overflow. For 3000001 ticks at
    // 3 MHz that is one second plus 1 x 1e9 / 3000000 = 333 ns, truncated.
    for (const Case& c : cases)
        EXPECT_EQ(at(c.frequency, c.counter), c.nanoseconds) << c.frequency << " Hz, counter " << c.counter;
}

TEST_F(ClockTest, ReadsFrequencyBeforeCounter)
{
    at(3000000, 1);
    EXPECT_EQ(FakeCounter::reads, "fc");
}

TEST_F(ClockTest, TimerReportsMillisecondsSinceItsStart)
{
    FakeCounter::frequency = 10000000;
    FakeCounter::counter = 5000;
    mu::ProfileTimer timer;
    // At 10 MHz a tick lasts 100 ns, so 25000 ticks are 2.5 ms, and the 10 ticks further down are
    // 0.001 ms.
    FakeCounter::counter += 25000; // 2,500,000 ns
    EXPECT_EQ(timer.elapsed(), 2.5f);

    FakeCounter::counter += 1000000;
    timer.reset();
    EXPECT_EQ(timer.elapsed(), 0.0f);
    FakeCounter::counter += 10;
    EXPECT_EQ(timer.elapsed(), 0.001f);
}

TEST_F(ClockTest, TimerConvertsThroughDoubleBeforeRoundingToFloat)
{
    // At 1 GHz a tick is one nanosecond. As a float, 123456789 would already become 123456792, so
    // rounding before scaling could change the result.
    FakeCounter::frequency = 1000000000;
    FakeCounter::counter = 0;
    mu::ProfileTimer timer;
    FakeCounter::counter = 123456789; // 123.456789 ms
    EXPECT_EQ(timer.elapsed(), static_cast<float>(123456789.0 * 1e-6));
}

TEST(Clock, DefaultCounterNeverGoesBackwards)
{
    int64_t previous = mu::now();
    for (int i = 0; i < 1000; ++i) {
        const int64_t next = mu::now();
        ASSERT_GE(next, previous);
        previous = next;
    }
    mu::ProfileTimer timer;
    const float elapsed = timer.elapsed();
    EXPECT_GE(elapsed, 0.0f);
    EXPECT_LT(elapsed, 1000.0f);
}

} // namespace
