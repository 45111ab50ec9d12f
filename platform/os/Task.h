#pragma once
// Background tasks on the task scheduler's threads, over oneTBB beside the parallel loops, so that
// however many tasks are started they share the scheduler's bounded set of threads.
//
// A task that no thread has taken yet is run by whoever waits for it, on the waiting thread: a
// wait inside a parallel loop (or on a scheduler thread) never blocks on a queued task, only on one
// that is already running.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace os {

namespace detail {
struct TaskState;
}

class Task {
public:
    Task() noexcept = default;
    // Hands `work` to the scheduler's threads.
    explicit Task(std::function<void()> work);
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    // Dropping a handle does not wait: the work still runs, so whoever drops a task without get or
    // wait keeps alive what the work uses.
    ~Task() = default;

    // True until get or wait.
    bool valid() const noexcept { return m_state != nullptr; }

    // Runs the work on this thread when no scheduler thread has started it, else waits until it
    // has finished; rethrows what the work threw. The handle is empty afterwards. Nothing for an
    // empty handle.
    void get();
    // As get, dropping what the work threw.
    void wait() noexcept;

private:
    std::shared_ptr<detail::TaskState> m_state;
};

// The most threads that run tasks at once, the calling thread of a wait included.
size_t taskConcurrency();

} // namespace os
