#include "sketchup/MainThread.h"

#include "sketchup/RubyCall.h"
#include "sketchup/RubyScripts.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

const std::thread::id main_thread_id = std::this_thread::get_id();

// How often a waiting main thread asks its `ready` again when nothing wakes it.
constexpr std::chrono::milliseconds recheck_interval(2);

// Shared by a blocking task and the worker that waits for it.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

struct Entry {
    MainThreadTask task;
    bool blocking = false;
    std::shared_ptr<Completion> completion; // set when a worker waits in RunOnMainThread
    uint64_t sequence = 0;
};

class TaskQueue {
public:
    void append(Entry entry)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            entry.sequence = m_next_sequence++;
            if (entry.blocking)
                ++m_blocking_count;
            m_entries.push_back(std::move(entry));
        }
        // Wakes a main thread that waits in WaitOnMainThread.
        m_changed.notify_all();
    }

    uint64_t nextSequence()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_next_sequence;
    }

    // Takes the first entry when it was appended before `end`.
    bool takeFirstBefore(uint64_t end, Entry& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.empty() || m_entries.front().sequence >= end)
            return false;
        out = std::move(m_entries.front());
        m_entries.pop_front();
        if (out.blocking)
            --m_blocking_count;
        return true;
    }

    // Takes every blocking entry, in order; posted entries stay where they are.
    std::list<Entry> takeBlocking()
    {
        std::list<Entry> taken;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end() && m_blocking_count > 0;) {
            auto next = std::next(it);
            if (it->blocking) {
                taken.splice(taken.end(), m_entries, it);
                --m_blocking_count;
            }
            it = next;
        }
        return taken;
    }

    // Waits until a blocking entry is queued (or the recheck interval has passed).
    void waitForBlocking()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, recheck_interval, [this] { return m_blocking_count > 0; });
    }

    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_entries;
    size_t m_blocking_count = 0;
    uint64_t m_next_sequence = 0;
};

TaskQueue& taskQueue()
{
    static TaskQueue queue;
    return queue;
}

// Runs a task to its end, whatever it throws or raises.
void runTask(const MainThreadTask& task)
{
    try {
        if (IsRubyThread())
            RunRubyProtected(task);
        else
            task();
    } catch (const RubyError& e) {
        LogConverter("Ruby exception in main-thread task: " + std::string(e.what()));
    } catch (...) {
        // Nobody is told of a failed task; its waiter is released below all the same.
    }
}

void runEntry(Entry& entry)
{
    runTask(entry.task);
    if (entry.completion) {
        std::lock_guard<std::mutex> lock(entry.completion->mutex);
        entry.completion->done = true;
        entry.completion->finished.notify_all();
    }
}

} // namespace

bool IsMainThread() { return std::this_thread::get_id() == main_thread_id; }

void PostMainThreadTask(MainThreadTask task) { taskQueue().append(Entry{std::move(task), false, nullptr}); }

void QueueBlockingMainThreadTask(MainThreadTask task)
{
    taskQueue().append(Entry{std::move(task), true, nullptr});
}

void RunOnMainThread(MainThreadTask task)
{
    if (IsMainThread()) {
        runTask(task);
        return;
    }
    auto completion = std::make_shared<Completion>();
    taskQueue().append(Entry{std::move(task), true, completion});
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->finished.wait(lock, [&] { return completion->done; });
}

void DrainMainThreadTasks()
{
    if (!IsMainThread())
        throw std::logic_error("DrainMainThreadTasks: called off the main thread");
    const uint64_t end = taskQueue().nextSequence();
    for (;;) {
        Entry entry;
        if (!taskQueue().takeFirstBefore(end, entry))
            break;
        runEntry(entry);
    }
}

void WaitOnMainThread(const std::function<bool()>& ready)
{
    const bool on_main_thread = IsMainThread();
    while (!ready()) {
        if (!on_main_thread) {
            std::this_thread::sleep_for(recheck_interval);
            continue;
        }
        std::list<Entry> blocking = taskQueue().takeBlocking();
        if (blocking.empty()) {
            taskQueue().waitForBlocking();
            continue;
        }
        for (Entry& entry : blocking)
            runEntry(entry);
    }
}

size_t MainThreadTaskCount() { return taskQueue().size(); }
