#pragma once
// Stand-in for the maker's progress library (a shared library, loaded at run time by the path
// that the maker's scripts give). updateProgress shows no window: it records every call as a
// JSON line {"call":"updateProgress","value":..,"total":..,"text":".."} in the file that the
// environment variable MESHFERRY_PROGRESS_CALLS names (read at every call; unset: no record).
#include <cstdint>

extern "C" void updateProgress(int32_t value, int32_t total, const char16_t* text);

namespace progress {

inline constexpr const char* calls_variable = "MESHFERRY_PROGRESS_CALLS";

} // namespace progress
