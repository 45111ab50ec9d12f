#pragma once
// Stand-in for the maker's utility library Tallycore (a shared library, linked at load time by
// the Tallyhook extension). The functions have C++ linkage and take their texts and maps by
// value, as the real library's do.
//
// Every call is recorded with its exact arguments: in memory (TallycoreRecord.h) and, when the
// environment variable TALLYCORE_RECORD names a file, as one JSON line appended to that file.
// Every function returns the 32-bit value that TALLYCORE_RESULT gives (read at every call): a
// decimal number; unset or empty gives 0, and any other text gives 0 and a line on the debugger
// output.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

using TrackingValue = std::variant<std::string, int32_t, float, bool, std::vector<std::string>>;
using TrackingMap = std::unordered_map<std::string, TrackingValue>;

int32_t InitDataTracking(int32_t id, std::string name, TrackingMap properties);
int32_t ReportDataTracking(std::string event, TrackingMap properties, bool flag);
int32_t FlushDataTracking();
int32_t DestroyDataTracking();
