#pragma once
// Monotonic clock in nanoseconds and a stopwatch on top of it.
#include <cstdint>

namespace mu {

// Nanoseconds of the high-resolution performance counter since the counter's own zero (an
// unspecified moment); only differences and orderings carry meaning. Exact, cut (not rounded) to a
// whole nanosecond. Safe on any thread.
int64_t now();

// Stopwatch over mu::now. Belongs to the code that created it.
class ProfileTimer {
public:
    // Starts the stopwatch.
    ProfileTimer();
    // Starts it again.
    void reset();
    // Milliseconds since the start.
    float elapsed() const;

private:
    uint64_t m_start;
};

} // namespace mu
