#pragma once
// The UDP test port: a server thread receives datagrams into CommandTextQueue, a worker parses
// them into RunQueue, and the main thread takes one command at a time (the Ruby side runs it),
// times it and, when RunQueue has run dry, answers "All Done" to the latest sender. Nothing here
// calls Ruby.
#include "facewalk/Command.h"
#include "facewalk/Output.h"
#include "facewalk/TimingLog.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace facewalk {

// Settings of the port, from the environment:
//   FACEWALK_TEST_ADDRESS  the IPv4 address to bind (default 127.0.0.1; 0.0.0.0 is every local one)
//   FACEWALK_TEST_PORT     the UDP port (default 12551; 0 picks a free one)
//   FACEWALK_TIME_DATA     the timing log's folder (default test_time_data in the temporary folder)
// A value that does not parse gives the default and a line on `out`.
struct TestPortSettings {
    std::string address = "127.0.0.1";
    uint16_t port = 12551;
    std::filesystem::path timeDataFolder;
};
TestPortSettings readTestPortSettings(const Output& out);

// Entries that CommandTextQueue and RunQueue hold at most; a text or command beyond is dropped.
inline constexpr size_t max_queued = 64;
// Bytes of a datagram that are received; a longer one ends the server.
inline constexpr size_t max_datagram = 512;

class CmdHandler {
public:
    explicit CmdHandler(Output out = standardOutput());
    // StopServer.
    ~CmdHandler();
    CmdHandler(const CmdHandler&) = delete;
    CmdHandler& operator=(const CmdHandler&) = delete;

    // Starts the server thread. Call it once.
    void StartServer(const TestPortSettings& settings);
    // Wakes the server thread, lets it close the socket, joins it and waits for the worker. Safe
    // to call more than once.
    void StopServer();
    // The port bound, once "Bind done" was printed (0 before, or when the bind failed).
    uint16_t boundPort() const { return m_boundPort.load(); }

    // Main thread: takes the front of RunQueue.
    std::optional<Command> takeRunCommand();
    size_t runQueueLength() const;

    // Main thread: the timing of the command taken last (see TimingLog).
    void StartTimer() { m_timing.startTimer(); }
    void LogCommandTime(std::string_view name) { m_timing.logCommandTime(name); }
    // Ends the timing row, sends "All Done" and its NUL to the latest sender and prints
    // "Send All Done!\n"; nothing is sent when the row can't be written.
    void EndTimingRow();
    std::filesystem::path timingLogPath() const { return m_timing.path(); }

private:
    void ServerLoop(TestPortSettings settings);
    // Receives until a wake-up, an error or an empty datagram; the socket is open.
    void receive();
    void queueText(std::string text);
    void CommandWorker();
    // The front of CommandTextQueue; nullopt (and the worker marked as ended, under the queue's
    // mutex, so that the server starts a new one for the next text) when it is empty.
    std::optional<std::string> PopCommandText();
    void ProcessCmd(std::string_view text);
    void PushRunCommand(Command command);
    void closeSocket();
    void print(const std::string& text) const { m_out(text); }

    Output m_out;
    TimingLog m_timing;
    std::atomic<bool> m_running{false};
    std::atomic<uint16_t> m_boundPort{0};
    std::thread m_server;
    int m_wake = -1;

    std::mutex m_socketMutex;
    int m_socket = -1;

    std::mutex m_senderMutex;
    std::optional<sockaddr_in> m_lastSender;

    std::mutex m_textMutex;
    std::deque<std::string> m_textQueue;
    bool m_workerActive = false;
    // Touched only by the server thread and, after it has ended, by StopServer.
    std::future<void> m_worker;

    mutable std::mutex m_runMutex;
    std::deque<Command> m_runQueue;
};

} // namespace facewalk
