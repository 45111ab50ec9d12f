#pragma once
// Helpers shared by the C API translation units.
#include "platform/sketchup/ModelData.h"

#include <algorithm>
#include <mutex>
#include <string>

// Readers share the model lock for the whole call.
#define SU_READ std::shared_lock suReadLock_(::su::detail::modelLock())

namespace su::detail {

// Writes `value` into a caller-created string.
inline SUResult setString(SUStringRef* out, const std::string& value)
{
    if (!out)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    std::shared_lock lock(transientLock());
    auto* s = transient<String>(out->ptr, Kind::String);
    if (!s)
        return SU_ERROR_INVALID_OUTPUT;
    s->utf8 = value;
    return SU_ERROR_NONE;
}

template <class Ref, class T>
SUResult copyOut(const std::vector<T*>& items, size_t len, Ref out[], size_t* count)
{
    if (!out || !count)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    size_t n = std::min(len, items.size());
    for (size_t i = 0; i < n; ++i)
        out[i] = Ref{items[i]};
    *count = n;
    return SU_ERROR_NONE;
}

template <class T>
SUResult setOut(T* out, const T& value)
{
    if (!out)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    *out = value;
    return SU_ERROR_NONE;
}

// A caller's instance path to fill, or a new one when it holds none.
InstancePath* pathFor(SUInstancePathRef* out);

} // namespace su::detail
