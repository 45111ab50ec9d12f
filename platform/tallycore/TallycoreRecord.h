#pragma once
// For tests: the calls the Tallycore stand-in has received, in the order they came.
//
// A line of the record file is a JSON object: "function" (the function's name), then by function
// "id" and "name" (InitDataTracking), "event" and "flag" (ReportDataTracking), and "properties":
// an object from each key to [alternative, value], the alternative one of "text", "int32",
// "float", "bool", "list" (a float is written as the double of its exact value; NaN, Infinity
// and -Infinity as those words). Texts are written as their bytes, with '"', '\' and control
// bytes escaped.
#include "platform/tallycore/Tallycore.h"

#include <string>
#include <vector>

namespace tallycore {

inline constexpr const char* record_variable = "TALLYCORE_RECORD";
inline constexpr const char* result_variable = "TALLYCORE_RESULT";

struct RecordedCall {
    std::string function{}; // "InitDataTracking", "ReportDataTracking", ...
    int32_t id = 0;         // InitDataTracking
    std::string text{};     // the name (InitDataTracking) or the event (ReportDataTracking)
    TrackingMap properties{};
    bool flag = false; // ReportDataTracking

    bool operator==(const RecordedCall&) const = default;
};

// The calls since the start or the last clearRecordedCalls, oldest first.
std::vector<RecordedCall> recordedCalls();
void clearRecordedCalls();

// The JSON line (without its line feed) that the record file holds for `call`.
std::string recordLine(const RecordedCall& call);

} // namespace tallycore
