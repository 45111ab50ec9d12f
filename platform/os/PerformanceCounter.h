#pragma once
// Stand-in for the operating system's high-resolution performance counter.
// The default source is the steady clock, reported as a 1 GHz counter. Tests install their own
// source to check the arithmetic that turns frequency and counter into nanoseconds.
#include <cstdint>

namespace os {

struct PerformanceCounterSource {
    int64_t (*frequency)();
    int64_t (*counter)();
};

// Ticks per second.
int64_t queryPerformanceFrequency();
// Current tick count.
int64_t queryPerformanceCounter();

// Replaces the source; a source with null members restores the default. Returns the previous one.
PerformanceCounterSource setPerformanceCounterSource(PerformanceCounterSource source);

} // namespace os
