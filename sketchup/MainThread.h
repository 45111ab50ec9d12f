#pragma once
// The process-wide main-thread task queue. SketchUp's Ruby interpreter and Ruby API may only be
// used on its main thread (the thread that loads the extension); worker code hands such work to
// it here, and the main thread runs it when Ruby's timer calls `on_tick` (DrainMainThreadTasks).
//
// Two kinds of task share one first-in-first-out list:
// - posted tasks (PostMainThreadTask): nobody waits for them; they run only in a drain;
// - blocking tasks (RunOnMainThread from a worker, QueueBlockingMainThreadTask): a worker waits
//   for them. They run in a drain too, and also whenever the main thread itself waits for workers
//   through WaitOnMainThread, so that a worker the main thread waits for can still get its
//   Ruby work done.
//
// Every task runs on the main thread, outside the queue's lock, so a task may queue further
// tasks. A task that throws, or raises a Ruby exception, ends there: a Ruby exception is logged
// ("Ruby exception in main-thread task: <class>: <message>" through LogConverter), a C++ exception
// is dropped; its waiter is released and the following tasks run.
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>

using MainThreadTask = std::function<void()>;

// Whether the calling thread is the main thread (the thread that ran the static initialisers of
// this library).
bool IsMainThread();

// Appends a posted task and returns at once. Callable from any thread.
void PostMainThreadTask(MainThreadTask task);

// Runs `task` on the main thread and returns once it has run, whether it succeeded or not. On the
// main thread it runs at once, without the queue; from a worker it appends a blocking task and
// waits for it (until a drain or a WaitOnMainThread of the main thread runs it). Exceptions of the
// task are handled as above, never passed to the caller.
void RunOnMainThread(MainThreadTask task);

// Appends a blocking task and returns at once, for a worker that waits for the task's effect by
// its own means (with its own condition variable and time limit).
void QueueBlockingMainThreadTask(MainThreadTask task);

// The drain of `on_tick`: runs the tasks that are queued when it starts, in their order; tasks
// queued meanwhile wait for the next drain. Throws std::logic_error off the main thread.
void DrainMainThreadTasks();

// Waits until `ready()` returns true. On the main thread it runs, while it waits, the blocking
// tasks queued before and during the wait, in their order, and leaves the posted tasks in the
// queue for the next drain. On another thread it only waits. `ready` runs on the calling thread;
// it is asked again after every batch of tasks and at least every few milliseconds, so it may
// test state that nothing signals (a future, a thread's flag).
void WaitOnMainThread(const std::function<bool()>& ready);

// WaitOnMainThread until `future` has a value or an exception (std::future or std::shared_future).
template <class Future>
void WaitOnMainThreadFor(const Future& future)
{
    WaitOnMainThread(
        [&future] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

// Number of queued tasks of both kinds.
size_t MainThreadTaskCount();
