#include "meshutil/Print.h"

#include "platform/os/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace mu {

void print(const char* format, ...)
{
    char buffer[1024];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The channel takes a zero-terminated text, as the debugger output does.
    os::debugOutput(std::string_view(buffer));
}

} // namespace mu
