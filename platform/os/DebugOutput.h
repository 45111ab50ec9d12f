#pragma once
// Stand-in for the operating system's debugger output channel.
//
// Every line goes to one sink: stderr by default; the environment variable MESHFERRY_DEBUG_OUTPUT
// names a file to append to instead, or "none" to discard. Tests install a capture callback that
// receives each text exactly as written (UTF-16 text arrives converted to UTF-8).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Writes `text` as it is (no newline is added).
void debugOutput(std::string_view text);
// Writes UTF-16 `text`, converted to UTF-8 at the sink.
void debugOutput(std::u16string_view text);

using DebugOutputCapture = std::function<void(std::string_view)>;
// Routes every following write to `capture` instead of the sink; an empty function restores the
// sink. Returns the capture that was installed before.
DebugOutputCapture setDebugOutputCapture(DebugOutputCapture capture);

// Collects every debug line written while it lives; restores the previous capture on destruction.
class DebugOutputRecorder {
public:
    DebugOutputRecorder();
    ~DebugOutputRecorder();
    DebugOutputRecorder(const DebugOutputRecorder&) = delete;
    DebugOutputRecorder& operator=(const DebugOutputRecorder&) = delete;

    // Every text written so far, in order.
    std::vector<std::string> lines() const;
    // All texts joined.
    std::string text() const;
    void clear();

private:
    struct State;
    State* m_state;
    DebugOutputCapture m_previous;
};

// UTF-16 to UTF-8 for the Linux side of OS calls; unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

} // namespace os
