/*
 * Sends debug text either to an installed capture callback or to the sink chosen by the
 * environment, and converts UTF-16 to UTF-8 on the way. One mutex guards both the callback and the
 * writes. The recorder is built on the same hook: it installs a callback that collects texts and
 * puts the earlier one back when destroyed.
 */
#include "platform/os/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace os {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

DebugOutputCapture& capture()
{
    static DebugOutputCapture c;
    return c;
}

void writeToSink(std::string_view text)
{
    const char* target = std::getenv("MESHFERRY_DEBUG_OUTPUT");
    if (target == nullptr || *target == '\0') {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    if (std::strcmp(target, "none") == 0)
        return;
    if (FILE* f = std::fopen(target, "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

} // namespace

void debugOutput(std::string_view text)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    // The callback runs with the sink mutex held, so it must not call debugOutput or
    // setDebugOutputCapture itself.
    if (capture())
        capture()(text);
    else
        writeToSink(text);
}

void debugOutput(std::u16string_view text) { debugOutput(std::string_view(toUtf8(text))); }

DebugOutputCapture setDebugOutputCapture(DebugOutputCapture c)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    DebugOutputCapture previous = std::move(capture());
    capture() = std::move(c);
    return previous;
}

// Has its own mutex because lines() and clear() read and change the list without holding the sink
// mutex.
struct DebugOutputRecorder::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

DebugOutputRecorder::DebugOutputRecorder() : m_state(new State)
{
    State* s = m_state;
    m_previous = setDebugOutputCapture([s](std::string_view text) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->lines.emplace_back(text);
    });
}

DebugOutputRecorder::~DebugOutputRecorder()
{
    // Must come before the delete: taking the sink mutex waits for a running callback, and later
    // writes no longer reach this state. Nested recorders must be destroyed in reverse order,
    // since each restores the callback it found.
    setDebugOutputCapture(std::move(m_previous));
    delete m_state;
}

std::vector<std::string> DebugOutputRecorder::lines() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lines;
}

std::string DebugOutputRecorder::text() const
{
    std::string all;
    for (const auto& line : lines())
        all += line;
    return all;
}

void DebugOutputRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->lines.clear();
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Checking i + 1 first keeps a high surrogate at the end of the text from reading past it;
        // it then falls to the replacement branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // encoded below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace os
