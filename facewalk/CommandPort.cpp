/*
 * Runs a UDP port that turns datagrams into queued commands. The server thread binds the socket
 * and puts received texts in one queue; a worker started on demand parses them and puts the valid
 * commands in a second queue, from which takeRunCommand hands them out. EndTimingRow answers the
 * latest sender over the same socket. Separate mutexes guard the text queue, the run queue, the
 * sender and the socket. An eventfd wakes the server's poll, so that StopServer can end a thread
 * that is waiting for data.
 */
#include "facewalk/CommandPort.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace facewalk {
namespace {

std::string formatted(const char* format, auto... values)
{
    // Longer output is cut to 127 characters, so texts of unknown length, such as the received
    // data, are joined as strings instead.
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the default stays without a message.
    return value && *value ? value : nullptr;
}

} // namespace

TestPortSettings readTestPortSettings(const Output& out)
{
    TestPortSettings settings;
    if (const char* address = variable("FACEWALK_TEST_ADDRESS")) {
        in_addr parsed{};
        if (inet_pton(AF_INET, address, &parsed) == 1)
            settings.address = address;
        else
            out(std::string("FACEWALK_TEST_ADDRESS=\"") + address + "\" is not an IPv4 address; using " +
                settings.address + "\n");
    }
    if (const char* port = variable("FACEWALK_TEST_PORT")) {
        const char* end = port + std::strlen(port);
        unsigned value = 0;
        auto [stop, error] = std::from_chars(port, end, value);
        // The whole text must be a number: "80x" stops before its end, "-1" does not parse as
        // unsigned, and 70000 is above the range. 0 is accepted and lets the system choose a port.
        if (error == std::errc() && stop == end && value <= 65535)
            settings.port = uint16_t(value);
        else
            out(std::string("FACEWALK_TEST_PORT=\"") + port +
                "\" is not a port number from 0 to 65535; using " + std::to_string(settings.port) + "\n");
    }
    if (const char* folder = variable("FACEWALK_TIME_DATA")) {
        settings.timeDataFolder = folder;
    } else {
        std::error_code error;
        std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        settings.timeDataFolder = (error ? std::filesystem::path("/tmp") : temp) / "test_time_data";
    }
    return settings;
}

CmdHandler::CmdHandler(Output out) : m_out(out), m_timing(out) {}

// A std::thread that is still joinable when destroyed ends the program, so the server is stopped
// first.
CmdHandler::~CmdHandler() { StopServer(); }

void CmdHandler::StartServer(const TestPortSettings& settings)
{
    // Made before the thread starts, because the thread polls it.
    m_wake = eventfd(0, EFD_CLOEXEC);
    m_running = true;
    m_server = std::thread([this, settings] { ServerLoop(settings); });
}

void CmdHandler::StopServer()
{
    // Cleared before the wake-up, so the worker stops after the text in hand. The server is joined
    // before m_worker is looked at, since queueText assigns it on the server thread, and the
    // eventfd is closed once no thread polls it. A second call finds nothing to join and returns.
    m_running = false;
    if (!m_server.joinable())
        return;
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0)
        print(formatted("wake-up failed: %d\n", errno));
    m_server.join();
    if (m_worker.valid())
        m_worker.wait();
    close(m_wake);
    m_wake = -1;
    print("server shutdown\n");
}

void CmdHandler::ServerLoop(TestPortSettings settings)
{
    m_timing.prepare(settings.timeDataFolder);
    print("\nInitialising Winsock...");
    print("Initialised.\n");
    {
        std::lock_guard lock(m_socketMutex);
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
            print(formatted("Could not create socket : %d", errno));
    }
    print("Socket created.\n");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(settings.port);
    inet_pton(AF_INET, settings.address.c_str(), &local.sin_addr);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        print(formatted("Bind failed with error code : %d \n", errno));
        closeSocket();
        return;
    }
    socklen_t length = sizeof local;
    // Reads back the port really bound, which differs from the setting when that is 0.
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
    m_boundPort = ntohs(local.sin_port);
    print("Bind done\n");
    print(formatted("Listening on %s:%d\n", settings.address.c_str(), int(ntohs(local.sin_port))));
    receive();
    closeSocket();
}

void CmdHandler::receive()
{
    // One byte more than a datagram may bring, so that a full one still ends in a NUL.
    char buffer[max_datagram + 1];
    for (;;) {
        pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            print(formatted("stop socket : %d \n", errno));
            return;
        }
        // Looked at before the socket, so a stop request wins over a datagram that is already
        // waiting.
        if (waits[1].revents)
            return;
        std::memset(buffer, 0, sizeof buffer);
        sockaddr_in sender{};
        socklen_t sender_length = sizeof sender;
        // With MSG_TRUNC the result is the datagram's real length even when it exceeds the buffer,
        // so an oversized one is noticed instead of being cut silently; it is reported as EMSGSIZE
        // and ends the loop.
        const ssize_t received = recvfrom(m_socket, buffer, max_datagram, MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&sender), &sender_length);
        if (received < 0 || size_t(received) > max_datagram) {
            const int error = received < 0 ? errno : EMSGSIZE;
            // Closed before the line, so that whoever sees it finds the port closed.
            closeSocket();
            print(formatted("stop socket : %d \n", error));
            return;
        }
        {
            std::lock_guard lock(m_senderMutex);
            // Replaces the sender before, so EndTimingRow answers whoever sent last.
            m_lastSender = sender;
        }
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        print(formatted("Received packet from %s:%d\n", address, int(ntohs(sender.sin_port))));
        print(std::string("Data: ") + buffer + "\n");
        // A datagram without bytes closes the port instead of being queued.
        if (received == 0) {
            closeSocket();
            print(std::string("socket exit: ") + buffer + "\n");
            return;
        }
        queueText(std::string(buffer, size_t(received)));
    }
}

void CmdHandler::queueText(std::string text)
{
    bool start = false;
    {
        std::lock_guard lock(m_textMutex);
        if (m_textQueue.size() >= max_queued) {
            print("Dropped command: command text queue full\n");
            return;
        }
        m_textQueue.push_back(std::move(text));
        // Set under the same lock as the push. PopCommandText clears the flag under that lock when
        // it finds the queue empty, so a text is either seen by the running worker or starts a new
        // one.
        start = !m_workerActive;
        m_workerActive = true;
    }
    // A worker that has ended (it found the queue empty under the same mutex) is replaced; the
    // wait for its future is short, it only prints its last line.
    if (start)
        m_worker = std::async(std::launch::async, [this] { CommandWorker(); });
}

void CmdHandler::closeSocket()
{
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        close(m_socket);
    // Marks the socket as closed for EndTimingRow and makes a second call harmless; the old number
    // could by then belong to another descriptor.
    m_socket = -1;
}

std::optional<std::string> CmdHandler::PopCommandText()
{
    std::lock_guard lock(m_textMutex);
    if (m_textQueue.empty()) {
        m_workerActive = false;
        return std::nullopt;
    }
    std::string text = std::move(m_textQueue.front());
    m_textQueue.pop_front();
    return text;
}

void CmdHandler::CommandWorker()
{
    // Checked between texts, so a stop leaves the remaining ones in the queue.
    while (m_running) {
        std::optional<std::string> text = PopCommandText();
        if (!text)
            break;
        ProcessCmd(*text);
    }
    print("stop process\n");
}

void CmdHandler::ProcessCmd(std::string_view text)
{
    ParsedCommand parsed = parseCommand(text);
    if (parsed.dropped())
        print("Dropped command: " + parsed.dropReason + "\n");
    else
        PushRunCommand(std::move(parsed.command));
}

void CmdHandler::PushRunCommand(Command command)
{
    std::lock_guard lock(m_runMutex);
    // A full queue drops the new command and keeps the older ones.
    if (m_runQueue.size() >= max_queued) {
        print("Dropped command: run queue full\n");
        return;
    }
    m_runQueue.push_back(std::move(command));
}

std::optional<Command> CmdHandler::takeRunCommand()
{
    std::lock_guard lock(m_runMutex);
    if (m_runQueue.empty())
        return std::nullopt;
    Command command = std::move(m_runQueue.front());
    m_runQueue.pop_front();
    return command;
}

size_t CmdHandler::runQueueLength() const
{
    std::lock_guard lock(m_runMutex);
    // A snapshot: the length may change as soon as the lock is released.
    return m_runQueue.size();
}

void CmdHandler::EndTimingRow()
{
    if (!m_timing.endRow())
        return;
    std::optional<sockaddr_in> sender;
    {
        std::lock_guard lock(m_senderMutex);
        // Copied out, so the sender's mutex is free again before the socket's is taken.
        sender = m_lastSender;
    }
    {
        // Under the socket's mutex: the server thread may close it at any time.
        std::lock_guard lock(m_socketMutex);
        // Without an earlier datagram there is nobody to answer. The 9 bytes are the eight
        // characters and the closing NUL.
        if (sender && m_socket >= 0)
            sendto(m_socket, "All Done", 9, 0, reinterpret_cast<const sockaddr*>(&*sender), sizeof *sender);
    }
    print("Send All Done!\n");
}

} // namespace facewalk
