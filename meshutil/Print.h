#pragma once
// The library's debug line.

namespace mu {

// Formats with the printf rules and writes the text to the debugger output in one write. Text
// longer than 1023 characters is cut at 1023; no newline is added (callers end their formats with
// "\n"). Never fails visibly. Safe on any thread.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace mu
