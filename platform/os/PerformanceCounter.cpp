/*
 * Serves the tick frequency and count through two replaceable function pointers, which default to
 * a steady clock counted in nanoseconds.
 */
#include "platform/os/PerformanceCounter.h"

#include <atomic>
#include <chrono>

namespace os {
namespace {

int64_t defaultFrequency() { return 1000000000; }

int64_t defaultCounter()
{
    using namespace std::chrono;
    // The unit must match defaultFrequency(): nanoseconds go with 1000000000 ticks per second.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<int64_t (*)()> g_frequency{&defaultFrequency};
std::atomic<int64_t (*)()> g_counter{&defaultCounter};

} // namespace

int64_t queryPerformanceFrequency() { return g_frequency.load()(); }
int64_t queryPerformanceCounter() { return g_counter.load()(); }

PerformanceCounterSource setPerformanceCounterSource(PerformanceCounterSource source)
{
    PerformanceCounterSource previous{g_frequency.load(), g_counter.load()};
    // Each null member falls back separately, so the stored pointers are never null and can be
    // called unchecked.
    g_frequency.store(source.frequency ? source.frequency : &defaultFrequency);
    g_counter.store(source.counter ? source.counter : &defaultCounter);
    return previous;
}

} // namespace os
