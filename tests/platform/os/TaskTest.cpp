#include "platform/os/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(Task, GetHandsBackTheWorkAndWhatItThrew)
{
    int value = 0;
    os::Task task([&value] { value = 42; });
    EXPECT_TRUE(task.valid());
    task.get();
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(task.valid());
    EXPECT_NO_THROW(task.get()); // an empty handle does nothing

    os::Task failing([] { throw std::runtime_error("checksum failed"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_FALSE(failing.valid());

    os::Task quiet([] { throw std::runtime_error("dropped"); });
    EXPECT_NO_THROW(quiet.wait());
    EXPECT_FALSE(quiet.valid());
}

TEST(Task, DroppedHandleLeavesTheWorkToRun)
{
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    {
        os::Task task([&ran] { ran.set_value(); });
    }
    done.get();
}

// With every scheduler thread held by a task that waits for a gate, a task started after them can
// only be run by its waiter: the wait must not block on it.
TEST(Task, WaitRunsAQueuedTaskOnTheWaitingThread)
{
    const size_t workers = os::taskConcurrency() - 1;
    std::promise<void> opener;
    std::shared_future<void> gate = opener.get_future().share();
    std::atomic<size_t> holding{0};
    std::vector<os::Task> blockers;
    for (size_t i = 0; i < workers; ++i) {
        blockers.emplace_back([&holding, gate] {
            ++holding;
            gate.wait();
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (holding < workers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(holding.load(), workers) << "the scheduler has fewer threads than it reports";

    // The wait runs on a thread of the test's, so that a wait that blocks fails instead of hanging.
    std::thread::id ranOn;
    os::Task probe([&ranOn] { ranOn = std::this_thread::get_id(); });
    std::packaged_task<std::thread::id()> waiter([&probe] {
        probe.get();
        return std::this_thread::get_id();
    });
    std::future<std::thread::id> waited = waiter.get_future();
    std::thread waiting(std::move(waiter));
    bool returned = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    opener.set_value();
    waiting.join();
    EXPECT_TRUE(returned) << "the wait blocked on a task that no thread had started";
    EXPECT_EQ(ranOn, waited.get());

    for (auto& blocker : blockers)
        blocker.get();
}

} // namespace
