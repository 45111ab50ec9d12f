#include "meshutil/Time.h"

#include "platform/os/PerformanceCounter.h"

namespace mu {

int64_t now()
{
    const int64_t frequency = os::queryPerformanceFrequency();
    const int64_t counter = os::queryPerformanceCounter();
    // The common 10 MHz counter has 100 ns ticks.
    if (frequency == 10000000)
        return counter * 100;
    // Whole seconds and the remainder are scaled apart so that no product leaves 64 bits for any
    // frequency below about 9.2 GHz.
    const int64_t nanosPerSecond = 1000000000;
    return (counter / frequency) * nanosPerSecond + ((counter % frequency) * nanosPerSecond) / frequency;
}

ProfileTimer::ProfileTimer() : m_start(static_cast<uint64_t>(now())) {}

void ProfileTimer::reset() { m_start = static_cast<uint64_t>(now()); }

float ProfileTimer::elapsed() const
{
    const uint64_t d = static_cast<uint64_t>(now()) - m_start;
    return static_cast<float>(static_cast<double>(d) * 1e-6);
}

} // namespace mu
