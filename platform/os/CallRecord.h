#pragma once
// Call records of the stand-in libraries, for tests: one JSON object per call, appended as one
// line to the file that an environment variable names (read at every call; unset or empty
// writes nothing). UTF-16 texts are written as UTF-8 JSON strings, floats with 9 significant
// digits (they read back exactly); null pointers are written as null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

class CallRecord {
public:
    // Starts the record {"call":"<call>".
    explicit CallRecord(std::string_view call);

    CallRecord& add(std::string_view key, int64_t value);
    CallRecord& add(std::string_view key, bool value);
    // A NUL-terminated UTF-16 text, or null.
    CallRecord& add(std::string_view key, const char16_t* text);
    // `count` floats, or null.
    CallRecord& add(std::string_view key, const float* values, size_t count);

    // Appends the record to the file named by the environment variable `variable`.
    void appendTo(const char* variable) const;
    // The record's line, without the line feed.
    std::string line() const { return m_text + "}"; }

private:
    CallRecord& key(std::string_view key);
    std::string m_text;
};

} // namespace os
