#include "meshutil/Print.h"

#include "platform/os/DebugOutput.h"

#include <cstdio>

namespace mu {

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint({}, format, args);
    va_end(args);
}

void vprint(std::string_view prefix, const char* format, va_list args)
{
    char buffer[1024];
    // Formatting behind the prefix gives the bytes of one format that starts with it.
    const size_t n = prefix.copy(buffer, sizeof(buffer) - 1);
    buffer[n] = '\0';
    std::vsnprintf(buffer + n, sizeof(buffer) - n, format, args);
    // The channel takes a zero-terminated text, as the debugger output does.
    os::debugOutput(std::string_view(buffer));
}

} // namespace mu
