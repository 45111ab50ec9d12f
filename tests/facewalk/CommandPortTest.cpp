// The test port's threads without Ruby: datagrams from a loopback client in, RunQueue drained as
// run_test drains it. Waits are bounded only to turn a hang into a failure.
#include "facewalk/CommandPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/ScratchFolder.h"

namespace {

using namespace std::chrono_literals;
// A wait that succeeds returns as soon as its condition holds, so this length costs time only when
// a test fails. Checks that expect silence pass their own shorter wait, such as the 100ms given to
// receive().
constexpr auto patience = 20s;

// The lines the port printed, with a wait for the ones a test expects.
class Lines {
public:
    // The closure keeps a pointer to this object, so a Lines has to outlive each handler that was
    // given its output. The port's threads may call it while the test thread reads, hence the
    // lock.
    facewalk::Output output()
    {
        return [this](std::string_view text) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(text);
            m_changed.notify_all();
        };
    }
    // A snapshot that doesn't wait: use it once something else has shown that the line must be
    // there already. Matching is by prefix, so "Dropped command: " counts every drop reason
    // together.
    size_t count(std::string_view start)
    {
        std::lock_guard lock(m_mutex);
        return countLocked(start);
    }
    // Waits until `n` lines begin with `start`; false when they never come.
    bool waitFor(std::string_view start, size_t n = 1)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before the first sleep, so lines printed before the call count
        // too. `n` is the total since construction, not the number of new lines.
        return m_changed.wait_for(lock, patience, [&] { return countLocked(start) >= n; });
    }
    std::vector<std::string> starting(std::string_view start)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const std::string& line : m_lines)
            if (line.starts_with(start))
                found.push_back(line);
        return found;
    }

private:
    // The caller holds m_mutex. waitFor() needs this form because its predicate runs with the lock
    // held, and std::mutex can't be locked twice by one thread.
    size_t countLocked(std::string_view start) const
    {
        return size_t(std::count_if(m_lines.begin(), m_lines.end(),
                                    [&](const std::string& line) { return line.starts_with(start); }));
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// A loopback UDP client.
class Client {
public:
    // The socket is never bound here; the system gives it a port at the first sendto, and that is
    // the address a reply can reach. A client that has sent nothing can't be answered.
    explicit Client(uint16_t port) : m_socket(socket(AF_INET, SOCK_DGRAM, 0))
    {
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &m_server.sin_addr);
    }
    ~Client() { close(m_socket); }
    void send(const std::string& bytes)
    {
        // A failed ASSERT leaves this function but not the test that called it. An empty string
        // passes with a result of 0 and still sends a datagram, one without payload.
        ASSERT_EQ(sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_server),
                         sizeof m_server),
                  ssize_t(bytes.size()));
    }
    // The next datagram, or nullopt when none comes.
    std::optional<std::string> receive(std::chrono::milliseconds wait = patience)
    {
        pollfd p{m_socket, POLLIN, 0};
        // A result of 0 is a timeout and -1 an error; both come back as nullopt.
        if (poll(&p, 1, int(wait.count())) != 1)
            return std::nullopt;
        char buffer[64];
        const ssize_t n = recv(m_socket, buffer, sizeof buffer, 0);
        // Building the string from the length keeps NUL bytes, so a test can compare a reply's
        // terminator as well.
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, size_t(n)));
    }

private:
    int m_socket;
    sockaddr_in m_server{};
};

class CommandPort : public testing::Test {
protected:
    void start()
    {
        facewalk::TestPortSettings settings;
        // Port 0 lets the system pick a free port, so test runs side by side don't collide.
        settings.port = 0;
        settings.timeDataFolder = m_scratch.file("times");
        m_handler.StartServer(settings);
        ASSERT_TRUE(m_lines.waitFor("Listening on 127.0.0.1:"));
        // The real port is asked for after the listening line has been seen, since the settings
        // hold just the 0.
        m_client = std::make_unique<Client>(m_handler.boundPort());
    }
    // The next command of RunQueue, waiting for the worker.
    std::optional<facewalk::Command> next()
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        // takeRunCommand() gives nothing while the queue is empty, so it is polled every
        // millisecond until a command arrives or the time is up.
        while (std::chrono::steady_clock::now() < end) {
            if (auto command = m_handler.takeRunCommand())
                return command;
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
    std::string csv()
    {
        // Binary mode keeps the \r\n row ending as it was written, for the check on the end of the
        // row.
        std::ifstream in(m_handler.timingLogPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // handler goes before the Lines its output writes into.
    test_support::ScratchFolder m_scratch;
    Lines m_lines;
    facewalk::CmdHandler m_handler{m_lines.output()};
    std::unique_ptr<Client> m_client;
};

TEST_F(CommandPort, ABurstRunsInArrivalOrderAndTheLastCommandRepliesAllDone)
{
    start();
    m_client->send("StartSync");
    m_client->send("OpenScene:/models/a.json");
    m_client->send("SyncScenes");
    for (const char* name : {"StartSync", "OpenScene", "SyncScenes"}) {
        std::optional<facewalk::Command> command = next();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->name, name);
        EXPECT_EQ(command->argument, command->name == "OpenScene" ? "/models/a.json" : "");
        // Each command taken is timed by this pair of calls, and EndTimingRow() then closes the
        // row once the queue is empty.
        m_handler.StartTimer();
        m_handler.LogCommandTime(command->name);
    }
    EXPECT_EQ(m_handler.runQueueLength(), 0u);
    m_handler.EndTimingRow();
    // The explicit length counts the terminating NUL: eight characters and one zero byte make 9. A
    // missing reply is nullopt, which compares unequal and fails here.
    EXPECT_EQ(m_client->receive(), std::string("All Done\0", 9));
    EXPECT_EQ(m_lines.count("Send All Done!\n"), 1u);
    EXPECT_EQ(m_lines.starting("SyncScenesTime:").size(), 1u);
    const std::string row = csv();
    EXPECT_TRUE(row.starts_with("StartSyncTime:, ")) << row;
    EXPECT_NE(row.find(", OpenSceneTime:, "), std::string::npos) << row;
    EXPECT_NE(row.find(", SyncScenesTime:, "), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with(", \r\n")) << row;
    EXPECT_EQ(m_lines.starting("Received packet from 127.0.0.1:").size(), 3u);
    EXPECT_EQ(m_lines.count("Data: OpenScene:/models/a.json\n"), 1u);
}

TEST_F(CommandPort, MalformedTextsAreDroppedWithTheirReasonAndLaterOnesStillRun)
{
    start();
    // The length of 10 takes in the leading NUL and the nine letters. The text ends at its first
    // NUL, so the name is empty and the reason is "unknown command".
    m_client->send(std::string("\0StartSync", 10));
    m_client->send("StartSync:now");
    m_client->send("OpenScene:/a\x01");
    m_client->send("Bogus");
    m_client->send("StopSync");
    // StopSync was sent last, yet it must be the first command to come out, which shows that none
    // of the four texts before it was queued.
    std::optional<facewalk::Command> command = next();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->name, "StopSync");
    ASSERT_TRUE(m_lines.waitFor("Dropped command: ", 4));
    EXPECT_EQ(m_lines.starting("Dropped command: "),
              (std::vector<std::string>{"Dropped command: unknown command\n",
                                        "Dropped command: argument for a command without one\n",
                                        "Dropped command: control byte in the argument\n",
                                        "Dropped command: unknown command\n"}));
    EXPECT_EQ(m_handler.runQueueLength(), 0u);
}

TEST_F(CommandPort, AFloodKeepsAtMostSixtyFourCommands)
{
    start();
    const size_t sent = 100;
    for (size_t i = 0; i < sent; ++i)
        m_client->send("SyncLight");
    // Every text ends queued or dropped; the worker may be slower than the server, so some may
    // be dropped from the text queue already.
    const auto end = std::chrono::steady_clock::now() + patience;
    // Nothing takes commands during this loop, so queued and dropped together climb to `sent`. The
    // deadline leaves a shortfall for the expectations below to report.
    while (m_handler.runQueueLength() + m_lines.count("Dropped command: ") < sent &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    const size_t text_drops = m_lines.count("Dropped command: command text queue full\n");
    // Texts dropped before parsing never compete for a place in the run queue. With a limit of 64
    // and 10 such drops, min(64, 90) leaves 64 queued, and the other 26 are dropped at the run
    // queue: 64 + 10 + 26 = 100.
    EXPECT_EQ(m_handler.runQueueLength(), std::min(facewalk::max_queued, sent - text_drops));
    EXPECT_EQ(m_handler.runQueueLength() + m_lines.count("Dropped command: "), sent);
}

TEST_F(CommandPort, AFullDatagramIsOneTextAndALongerOneEndsTheServer)
{
    start();
    m_client->send(std::string(facewalk::max_datagram, 'x'));
    ASSERT_TRUE(m_lines.waitFor("Dropped command: unknown command"));
    EXPECT_EQ(m_lines.count("Data: " + std::string(facewalk::max_datagram, 'x') + "\n"), 1u);
    m_client->send(std::string(facewalk::max_datagram + 1, 'x'));
    ASSERT_TRUE(m_lines.waitFor("stop socket : 90 \n"));
    // Still one: the oversized datagram ended the server without being reported as a packet.
    EXPECT_EQ(m_lines.count("Received packet"), 1u);
}

TEST_F(CommandPort, AnEmptyDatagramEndsTheServerAndQueuedCommandsStillRun)
{
    start();
    m_client->send("StartSync");
    m_client->send("");
    // Waiting for the exit line first makes sure the command below is taken after the server has
    // ended.
    ASSERT_TRUE(m_lines.waitFor("socket exit: \n"));
    std::optional<facewalk::Command> command = next();
    ASSERT_TRUE(command);
    m_handler.StartTimer();
    m_handler.LogCommandTime(command->name);
    m_handler.EndTimingRow();
    EXPECT_EQ(m_lines.count("Send All Done!\n"), 1u);
    // The line about sending is printed, but no datagram reaches the client any more.
    EXPECT_FALSE(m_client->receive(100ms));
}

TEST_F(CommandPort, StopServerWakesTheReceiveAndJoins)
{
    start();
    m_handler.StopServer();
    // Counted without a wait, so the line has to be printed by the time StopServer() returns. The
    // second call must add no other.
    EXPECT_EQ(m_lines.count("server shutdown\n"), 1u);
    m_handler.StopServer();
    EXPECT_EQ(m_lines.count("server shutdown\n"), 1u);
}

TEST_F(CommandPort, APortInUseIsReported)
{
    start();
    // A separate Lines keeps the second handler's output apart from the fixture's.
    Lines lines;
    facewalk::CmdHandler second(lines.output());
    facewalk::TestPortSettings settings;
    settings.port = m_handler.boundPort();
    settings.timeDataFolder = m_scratch.file("times");
    second.StartServer(settings);
    // 98 is EADDRINUSE on Linux. The folder was created by start(), so the second handler finds it
    // there, and it must say so before the bind fails, because the next check doesn't wait.
    EXPECT_TRUE(lines.waitFor("Bind failed with error code : 98 \n"));
    EXPECT_EQ(lines.count("Directory already exists.\n"), 1u);
}

TEST_F(CommandPort, WithoutItsFolderTheLogReportsAndNoReplyIsSent)
{
    facewalk::TestPortSettings settings;
    settings.port = 0;
    // The parent "missing" doesn't exist, so creating "times" inside it fails; the server must
    // listen all the same.
    settings.timeDataFolder = m_scratch.file("missing") / "times";
    m_handler.StartServer(settings);
    ASSERT_TRUE(m_lines.waitFor("Listening on"));
    EXPECT_EQ(m_lines.count("Create Directory Failed.\n"), 1u);
    Client client(m_handler.boundPort());
    client.send("StartSync");
    ASSERT_TRUE(next());
    m_handler.StartTimer();
    m_handler.LogCommandTime("StartSync");
    m_handler.EndTimingRow();
    // The failure to open the log has been printed twice by the end of the row, and the reply is
    // withheld.
    EXPECT_EQ(m_lines.count("Failed to open the file!\n"), 2u);
    EXPECT_EQ(m_lines.count("Send All Done!"), 0u);
    EXPECT_FALSE(client.receive(100ms));
}

// A null pointer stands for an unset variable and "" for one set to nothing. `complaints` is the
// number of printed lines that begin with FACEWALK_TEST_, for address and port together.
struct SettingsCase {
    const char* address;
    const char* port;
    std::string expectedAddress;
    uint16_t expectedPort;
    size_t complaints;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << (c.address ? c.address : "unset") << " " << (c.port ? c.port : "unset");
}

class PortSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(PortSettings, ComeFromTheEnvironmentWithLoopbackByDefault)
{
    const SettingsCase& c = GetParam();
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    set("FACEWALK_TEST_ADDRESS", c.address);
    set("FACEWALK_TEST_PORT", c.port);
    set("FACEWALK_TIME_DATA", "/data/times");
    Lines lines;
    // The environment belongs to the whole process, so the variables are cleared right after this
    // read, before anything is checked.
    const facewalk::TestPortSettings settings = facewalk::readTestPortSettings(lines.output());
    set("FACEWALK_TEST_ADDRESS", nullptr);
    set("FACEWALK_TEST_PORT", nullptr);
    set("FACEWALK_TIME_DATA", nullptr);
    EXPECT_EQ(settings.address, c.expectedAddress);
    EXPECT_EQ(settings.port, c.expectedPort);
    EXPECT_EQ(settings.timeDataFolder, "/data/times");
    EXPECT_EQ(lines.count("FACEWALK_TEST_"), c.complaints);
}

// Empty values act like unset ones, without complaint. 65535 is the largest port accepted; 65536,
// "12a", "localhost" and "1.2.3" each fall back to the default and cost one complaint, so the last
// two cases expect 2.
INSTANTIATE_TEST_SUITE_P(Environment, PortSettings,
                         testing::Values(SettingsCase{nullptr, nullptr, "127.0.0.1", 12551, 0},
                                         SettingsCase{"", "", "127.0.0.1", 12551, 0},
                                         SettingsCase{"0.0.0.0", "0", "0.0.0.0", 0, 0},
                                         SettingsCase{"127.0.0.2", "65535", "127.0.0.2", 65535, 0},
                                         SettingsCase{"localhost", "65536", "127.0.0.1", 12551, 2},
                                         SettingsCase{"1.2.3", "12a", "127.0.0.1", 12551, 2}));

TEST(PortSettings, TheTimeFolderDefaultsToTheTemporaryFolder)
{
    // The shell that runs the tests may have set this variable, which would hide the default.
    unsetenv("FACEWALK_TIME_DATA");
    Lines lines;
    EXPECT_EQ(facewalk::readTestPortSettings(lines.output()).timeDataFolder,
              std::filesystem::temp_directory_path() / "test_time_data");
}

} // namespace
