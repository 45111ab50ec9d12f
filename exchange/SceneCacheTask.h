#pragma once
// Background tasks of the scene-cache writer and reader.
#include <future>
#include <system_error>
#include <utility>

namespace ms::scache {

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

} // namespace ms::scache
