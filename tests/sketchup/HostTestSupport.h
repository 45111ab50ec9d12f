#pragma once
// Fixture of the host tests: the embedded interpreter runs on the test's main thread (the queue's
// main thread) with the scripts' stand-in loaded.
#include "platform/os/DebugOutput.h"
#include "platform/sketchup/ruby/EmbeddedRuby.h"
#include "sketchup/MainThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

// Each test starts and ends with an empty queue, starts with a fresh stand-in, and records the
// debugger output.
class HostTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(su::embedded::running());
        drainAll();
        su::embedded::eval("OrvaScripts.reset");
        debug.clear();
    }
    // Tasks left by a test run while the test's objects still live.
    void TearDown() override { drainAll(); }

    static void drainAll()
    {
        while (MainThreadTaskCount() > 0)
            DrainMainThreadTasks();
    }

    // The recorded script calls, as Ruby inspects them.
    static std::string calls() { return su::embedded::eval("OrvaScripts.calls"); }
    static std::string ruby(const std::string& code) { return su::embedded::eval(code); }

    // Spins until at least `count` tasks are queued (by a worker).
    static void waitUntilQueued(size_t count)
    {
        while (MainThreadTaskCount() < count)
            std::this_thread::yield();
    }

    // Whether a worker's future ends; a waiter that never returns fails the test instead of hanging
    // it.
    template <class T>
    static bool ends(const std::future<T>& future)
    {
        return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }

    os::DebugOutputRecorder debug;
};
