/*
 * Checks the main thread's task queue: its order, the blocking of workers that need a step run
 * there, and what happens when a task raises. Two kinds of tasks share the queue. Posted ones wait
 * for a drain, while blocking ones also run inside a wait of the main thread, so a worker it waits
 * for cannot deadlock with it. The test's own thread plays the main thread, so nothing queued runs
 * until the test drains or waits. Workers are started with std::async, and their futures show
 * whether they are still blocked.
 */
#include "tests/sketchup/HostTestSupport.h"

#include "sketchup/RubyCall.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class MainThreadQueue : public HostTest {
protected:
    // A task that appends `name` to `ran` (touched by the main thread only).
    MainThreadTask note(const std::string& name)
    {
        // The name is captured by value because the task may run long after the argument is gone.
        return [this, name] { ran.push_back(name); };
    }

    std::vector<std::string> ran;
};

using Names = std::vector<std::string>;

TEST_F(MainThreadQueue, PostedTasksRunInPostingOrderInOneDrain)
{
    PostMainThreadTask(note("a"));
    PostMainThreadTask(note("b"));
    PostMainThreadTask(note("c"));
    EXPECT_EQ(MainThreadTaskCount(), 3u);
    // Posting only queues, even when the caller is on the main thread.
    EXPECT_TRUE(ran.empty());
    DrainMainThreadTasks();
    EXPECT_EQ(ran, (Names{"a", "b", "c"}));
    EXPECT_EQ(MainThreadTaskCount(), 0u);
}

TEST_F(MainThreadQueue, TaskPostedByATaskRunsInTheNextDrain)
{
    PostMainThreadTask([this] {
        ran.push_back("outer");
        PostMainThreadTask(note("inner"));
    });
    PostMainThreadTask(note("second"));
    DrainMainThreadTasks();
    EXPECT_EQ(ran, (Names{"outer", "second"}));
    // A drain runs just the tasks that were queued when it began. A task that posts itself again
    // therefore cannot keep one drain going forever, and the fixture has to loop to empty the
    // queue.
    EXPECT_EQ(MainThreadTaskCount(), 1u);
    DrainMainThreadTasks();
    EXPECT_EQ(ran, (Names{"outer", "second", "inner"}));
}

TEST_F(MainThreadQueue, RunOnMainThreadOnTheMainThreadRunsAtOnce)
{
    ASSERT_TRUE(IsMainThread());
    PostMainThreadTask(note("posted"));
    RunOnMainThread(note("direct"));
    // The direct task overtakes the one posted earlier, which stays in the queue.
    EXPECT_EQ(ran, Names{"direct"});
    EXPECT_EQ(MainThreadTaskCount(), 1u);
    // Its failures are handled as in the queue: not passed to the caller.
    EXPECT_NO_THROW(RunOnMainThread([] { throw std::runtime_error("task failed"); }));
    EXPECT_NO_THROW(RunOnMainThread([] { CallRuby(Qnil, "no_such_method"); }));
    // Only the Ruby exception leaves a line; the C++ exception before it is swallowed without one.
    EXPECT_EQ(debug.lines(), (Names{"[OrvaConverter Log] Ruby exception in main-thread task: NoMethodError: "
                                    "undefined method `no_such_method' for nil:NilClass\n"}));
}

TEST_F(MainThreadQueue, RunOnMainThreadFromAWorkerReturnsAfterTheDrain)
{
    std::atomic<bool> ran_on_main{false};
    auto worker = std::async(std::launch::async, [&] {
        EXPECT_FALSE(IsMainThread());
        RunOnMainThread([&] { ran_on_main = IsMainThread(); });
    });
    // Once the task is queued, the checks below show that it is being held back, and not merely
    // that the worker has not started yet.
    waitUntilQueued(1);
    EXPECT_FALSE(ran_on_main);
    // A wait of zero seconds only asks for the state: the worker is still blocked in its call.
    EXPECT_NE(worker.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    DrainMainThreadTasks();
    ASSERT_TRUE(ends(worker));
    EXPECT_TRUE(ran_on_main);
}

TEST_F(MainThreadQueue, WaitOnMainThreadRunsBlockingTasksAndLeavesPostedOnes)
{
    PostMainThreadTask(note("posted before"));
    // As a worker of on_sync would: post, run a Ruby step, queue a step and wait for it by its own
    // means, post again.
    auto worker = std::async(std::launch::async, [this] {
        PostMainThreadTask(note("posted by worker"));
        RunOnMainThread(note("run by worker"));
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        QueueBlockingMainThreadTask([&] {
            ran.push_back("queued by worker");
            // The mutex, the condition and the flag live on the worker's stack. Notifying while
            // the lock is held keeps the worker from going on and destroying the condition during
            // the call.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers the case that the task ran before this wait began, when the
        // notification would otherwise be missed.
        changed.wait(lock, [&] { return done; });
        lock.unlock();
        PostMainThreadTask(note("posted last"));
        return 7;
    });
    // Calling get() here instead would block the main thread while the worker waits for it to run
    // a task.
    WaitOnMainThreadFor(worker);
    EXPECT_EQ(worker.get(), 7);
    EXPECT_EQ(ran, (Names{"run by worker", "queued by worker"}));
    // The three posted tasks are left, also those the worker posted during the wait, and the drain
    // then runs them in posting order.
    EXPECT_EQ(MainThreadTaskCount(), 3u);
    DrainMainThreadTasks();
    EXPECT_EQ(ran, (Names{"run by worker", "queued by worker", "posted before", "posted by worker",
                          "posted last"}));
}

TEST_F(MainThreadQueue, WaitOnMainThreadRunsBlockingTasksQueuedBeforeTheWait)
{
    auto worker = std::async(std::launch::async, [this] { RunOnMainThread(note("queued early")); });
    // Makes sure that the task is in the queue before the wait starts, so the wait has to look at
    // what is already there and not just at new arrivals.
    waitUntilQueued(1);
    WaitOnMainThreadFor(worker);
    EXPECT_EQ(ran, Names{"queued early"});
}

TEST_F(MainThreadQueue, WaitOnAWorkerRunsNoTask)
{
    QueueBlockingMainThreadTask(note("blocking"));
    std::atomic<bool> ready{false};
    // Off the main thread the wait only watches its condition. The flag is atomic because this
    // thread sets it while the worker reads it.
    auto waiter = std::async(std::launch::async, [&] { WaitOnMainThread([&] { return ready.load(); }); });
    ready = true;
    ASSERT_TRUE(ends(waiter));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(MainThreadTaskCount(), 1u);
    DrainMainThreadTasks();
    EXPECT_EQ(ran, Names{"blocking"});
}

TEST_F(MainThreadQueue, DrainOffTheMainThreadIsRefused)
{
    PostMainThreadTask(note("posted"));
    auto worker = std::async(std::launch::async, [] { DrainMainThreadTasks(); });
    // The future carries the exception out of the worker, and get() throws it again here. The
    // count below shows that the refused drain neither ran nor dropped the task.
    EXPECT_THROW(worker.get(), std::logic_error);
    EXPECT_EQ(MainThreadTaskCount(), 1u);
}

// A raising task releases its waiter, the following tasks run, and a Ruby exception is reported.
struct RaisingCase {
    const char* name;
    MainThreadTask task;
    Names lines;       // on the debugger output
    std::string calls; // the script calls after the next drain
};

TEST_F(MainThreadQueue, RaisingTaskReleasesItsWaiterAndTheFollowingTasks)
{
    const std::string line = "[OrvaConverter Log] Ruby exception in main-thread task: ";
    // Three ways to fail: a Ruby exception inside a protected call, a raise that leaves the task
    // by Ruby's own jump rather than by a C++ throw, and a plain C++ exception. The first two are
    // reported to the debugger output and to the script, the third to neither.
    const RaisingCase cases[] = {
        {"a script that raises, through a protected call",
         [] {
             ruby("OrvaScripts.raise_in('OrvaMeshtide.show_waiting_live_pause', ArgumentError, 'no pause')");
             CallRuby(RubyConstant(rb_cObject, "OrvaMeshtide"), "show_waiting_live_pause");
         },
         {line + "ArgumentError: no pause\n"},
         "[[\"OrvaMeshtide.show_waiting_live_pause\"], [\"OrvaMessage.orva_puts\", \"Ruby exception in "
         "main-thread task: ArgumentError: no pause\", 0]]"},
        {"a raise straight through the C API",
         [] { rb_raise(rb_eTypeError, "raised by C"); },
         {line + "TypeError: raised by C\n"},
         "[[\"OrvaMessage.orva_puts\", \"Ruby exception in main-thread task: TypeError: raised by C\", 0]]"},
        {"a C++ exception", [] { throw std::runtime_error("C++ failure"); }, {}, "[]"},
    };
    for (const RaisingCase& c : cases)
        for (bool in_wait : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_wait ? ", run by WaitOnMainThread" : ", run by a drain"));
            ruby("OrvaScripts.reset");
            debug.clear();
            ran.clear();
            auto worker = std::async(std::launch::async, [&] { RunOnMainThread(c.task); });
            // Fixes the order: the raising task is queued first, and the following one really
            // comes after it.
            waitUntilQueued(1);
            PostMainThreadTask(note("following"));
            if (in_wait)
                WaitOnMainThreadFor(worker);
            // After a wait this drain finds the raising task already done and runs the posted one.
            // Without a wait it runs both, and the failure of the first must not stop the second.
            DrainMainThreadTasks();
            ASSERT_TRUE(ends(worker));
            EXPECT_EQ(ran, Names{"following"});
            EXPECT_EQ(debug.lines(), c.lines);
            // The exception must not stay behind as Ruby's current error, where later code could
            // take it for its own.
            EXPECT_EQ(ruby("$!"), "nil");
            // The message to the script goes through the queue too. When the task raised during a
            // drain, the message is run by the next one.
            DrainMainThreadTasks();
            EXPECT_EQ(calls(), c.calls);
        }
}

} // namespace
