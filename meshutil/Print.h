#pragma once
// The library's debug line.
#include <cstdarg>
#include <string_view>

namespace mu {

// Formats with the printf rules and writes the text to the debugger output in one write. Text
// longer than 1023 characters is cut at 1023; no newline is added (callers end their formats with
// "\n"). Never fails visibly. Safe on any thread.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As print, with the arguments in `args` and `prefix` written before the formatted text; the cut
// at 1023 characters counts the prefix.
void vprint(std::string_view prefix, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

} // namespace mu
