/*
 * Builds one JSON object as text, field by field, and appends it as a line to a file. The
 * constructor leaves the object open, each add() writes a comma, key and value through key(), and
 * line() supplies the closing brace on a copy, so a record can still grow after being written.
 */
#include "platform/os/CallRecord.h"

#include "platform/os/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {
namespace {

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

} // namespace

CallRecord::CallRecord(std::string_view call) : m_text("{\"call\":") { appendJsonString(m_text, call); }

CallRecord& CallRecord::key(std::string_view key)
{
    m_text += ',';
    appendJsonString(m_text, key);
    m_text += ':';
    return *this;
}

CallRecord& CallRecord::add(std::string_view name, int64_t value)
{
    key(name).m_text += std::to_string(value);
    return *this;
}

CallRecord& CallRecord::add(std::string_view name, bool value)
{
    key(name).m_text += value ? "true" : "false";
    return *this;
}

CallRecord& CallRecord::add(std::string_view name, const char16_t* text)
{
    key(name);
    if (text)
        appendJsonString(m_text, toUtf8(text));
    else
        m_text += "null";
    return *this;
}

CallRecord& CallRecord::add(std::string_view name, const float* values, size_t count)
{
    key(name);
    if (!values) {
        m_text += "null";
        return *this;
    }
    m_text += '[';
    for (size_t i = 0; i < count; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.9g", i ? "," : "", double(values[i]));
        m_text += number;
    }
    m_text += ']';
    return *this;
}

void CallRecord::appendTo(const char* variable) const
{
    // One mutex serves all records and variables, so lines from different threads of this process
    // do not interleave.
    static std::mutex file_mutex;
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0')
        return;
    std::lock_guard lock(file_mutex);
    // A file that cannot be opened drops the record silently.
    if (FILE* f = std::fopen(path, "ab")) {
        const std::string text = line() + "\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

} // namespace os
