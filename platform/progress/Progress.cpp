#include "platform/progress/Progress.h"

#include "platform/os/CallRecord.h"

extern "C" void updateProgress(int32_t value, int32_t total, const char16_t* text)
{
    os::CallRecord("updateProgress")
        .add("value", int64_t(value))
        .add("total", int64_t(total))
        .add("text", text)
        .appendTo(progress::calls_variable);
}
