#pragma once
// Background tasks of the scene-cache writer and reader, and the guard of the callbacks they run.
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "meshutil/Log.h"

namespace ms::scene_cache {

// Runs `fn` on a thread of its own; when no thread can be started it runs when the result is
// waited for, so a flood of tasks degrades instead of failing.
template <class Fn>
std::future<void> startTask(Fn&& fn)
{
    try {
        return std::async(std::launch::async, fn);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::forward<Fn>(fn));
    }
}

// Callbacks run on the writer task; one that throws must not end the task with frames queued.
// Calls `fn` (when set) with `args` and logs what it throws.
template <class Fn, class... Args>
void runGuarded(const Fn& fn, Args... args)
{
    if (!fn)
        return;
    try {
        fn(args...);
    } catch (const std::exception& e) {
        mu::logException(e.what());
    } catch (...) {
        mu::logException("unknown");
    }
}

} // namespace ms::scene_cache
