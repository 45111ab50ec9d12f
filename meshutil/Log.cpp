#include "meshutil/Log.h"

#include "meshutil/Print.h"

#include <cstdarg>

namespace mu {

void logWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(kWarningPrefix, format, args);
    va_end(args);
}

void logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(kErrorPrefix, format, args);
    va_end(args);
}

void logInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(kInfoPrefix, format, args);
    va_end(args);
}

void logException(const char* what) { logError("exception: %s\n", what); }

std::string taggedError(std::string_view text)
{
    std::string result(kErrorTag);
    result += text;
    return result;
}

} // namespace mu
