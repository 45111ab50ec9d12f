#include "platform/os/Task.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#ifdef MESHFERRY_TSAN_BUILD
#include <deque>
#include <thread>
#include <vector>
#else
#include <chrono>
#include <thread>

#include <tbb/task_arena.h>
#endif

namespace os {

namespace detail {

// The work goes to whichever thread claims it first: a scheduler thread or a waiter.
struct TaskState {
    explicit TaskState(std::function<void()> fn) : work(std::move(fn)) {}

    bool claim() { return !claimed.exchange(true, std::memory_order_acq_rel); }

    void run()
    {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        work = nullptr; // what the work holds is released before a waiter wakes
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
    }

    void waitFinished()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
    }

    std::function<void()> work;
    std::atomic<bool> claimed{false};
    std::exception_ptr failure; // written before `finished`, read after it
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

} // namespace detail

namespace {

using detail::TaskState;

void runIfUnclaimed(const std::shared_ptr<TaskState>& state)
{
    if (state->claim())
        state->run();
}

#ifdef MESHFERRY_TSAN_BUILD
// ThreadSanitizer cannot see oneTBB's hand-over of work, so its builds run tasks on a fixed set of
// plain threads of their own, as the parallel loops do, with every hand-over visible.
class TaskThreads {
public:
    static TaskThreads& instance()
    {
        static TaskThreads threads;
        return threads;
    }

    size_t count() const { return m_threads.size() + 1; }

    void enqueue(std::shared_ptr<TaskState> state)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(state));
        }
        m_wake.notify_one();
    }

    ~TaskThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    TaskThreads()
    {
        // One fewer than the loops use: a waiter runs a queued task itself.
        const size_t n = std::max(2u, std::thread::hardware_concurrency()) - 1;
        for (size_t i = 0; i < n; ++i)
            m_threads.emplace_back([this] { serve(); });
    }

    void serve()
    {
        for (;;) {
            std::shared_ptr<TaskState> state;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                state = std::move(m_queue.front());
                m_queue.pop_front();
            }
            runIfUnclaimed(state);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<TaskState>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
#else
// A task run by its waiter stays in the scheduler's queue until a scheduler thread takes it and
// finds it claimed. At exit the process waits (bounded) until the scheduler has taken every such
// entry, so that none is left holding its state.
std::atomic<size_t> queuedEntries{0};

struct QueueDrain {
    ~QueueDrain()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (queuedEntries.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};
#endif

} // namespace

Task::Task(std::function<void()> work) : m_state(std::make_shared<TaskState>(std::move(work)))
{
#ifdef MESHFERRY_TSAN_BUILD
    TaskThreads::instance().enqueue(m_state);
#else
    queuedEntries.fetch_add(1, std::memory_order_relaxed);
    tbb::this_task_arena::enqueue([state = m_state] {
        runIfUnclaimed(state);
        queuedEntries.fetch_sub(1, std::memory_order_release);
    });
    // Made after the scheduler's own state, so destroyed before it.
    static QueueDrain drain;
#endif
}

void Task::get()
{
    if (!m_state)
        return;
    std::shared_ptr<TaskState> state = std::move(m_state);
    if (state->claim())
        state->run();
    else
        state->waitFinished();
    if (state->failure)
        std::rethrow_exception(state->failure);
}

void Task::wait() noexcept
{
    try {
        get();
    } catch (...) {}
}

size_t taskConcurrency()
{
#ifdef MESHFERRY_TSAN_BUILD
    return TaskThreads::instance().count();
#else
    return size_t(tbb::this_task_arena::max_concurrency());
#endif
}

} // namespace os
