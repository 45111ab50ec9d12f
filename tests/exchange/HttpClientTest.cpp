/*
 * Checks what ms::HttpClient sends, what it returns and which error text it leaves, mostly against
 * servers run inside the test process. The fixture starts a SceneServer for each test; a test
 * scripts its replies with react() before the client call and afterwards compares requests() or
 * scene() with what should have arrived. StallingServer works on raw sockets for replies that stop
 * partway through the body. PaddedFence produces bodies of a chosen size and write pattern, or
 * bodies whose size changes between two serializations. Error text is part of the contract: probes
 * add the address, queries don't, and sends leave the text untouched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "exchange/HttpClient.h"
#include "exchange/SetMessage.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "tools/orva-scene-server/SceneServer.h"

namespace {

using orva::Reaction;

std::string suffix(uint16_t port) { return " [127.0.0.1:" + std::to_string(port) + "]"; }

// GoogleTest builds a new fixture for each test, so scripted reactions and recorded requests never
// carry over. The port differs from server to server and has to be read from `server`.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() : server(options()) {}
    static orva::SceneServer::Options options()
    {
        orva::SceneServer::Options o;
        // Differs from the -1 that a probe stores for a missing or unreadable session header, so
        // the two outcomes can't be mistaken for each other.
        o.session_id = 4242;
        return o;
    }
    // The limit given here goes into the settings, where send() and a query() without its own
    // limit take it from. probeServer() is given its limit at each call.
    ms::HttpClient client(int32_t timeout_ms = 2000)
    {
        return ms::HttpClient(ms::HttpClientSettings{"127.0.0.1", server.port(), timeout_ms, "test client"});
    }
    orva::SceneServer server;
};

struct ProbeCase {
    const char* name;
    Reaction reaction;
    bool ok;
    const char* error; // without the address suffix; "" for none
    // Expected after failed probes too: the header is stored whatever the status or the version
    // says, and -1 means that the reply had none.
    int32_t session_id;
};

Reaction withBody(const char* body)
{
    Reaction r;
    r.body = body;
    return r;
}

// The body stays that of a default Reaction, which a probe accepts, so a failure can only come
// from the status.
Reaction withStatus(int status)
{
    Reaction r;
    r.status = status;
    return r;
}

Reaction withoutSessionHeader()
{
    Reaction r;
    r.session_header = Reaction::SessionHeader::Missing;
    return r;
}

TEST_F(HttpClientTest, ProbeJudgesReplies)
{
    // The body must read as the number 126, with white space around it allowed. The status is
    // judged before the version: a 503 with an acceptable body is "not working", not a version
    // mismatch.
    const ProbeCase cases[] = {
        {"126 with header", Reaction{}, true, "", 4242},
        {"126 without header", withoutSessionHeader(), true, "", -1},
        {"126 after white space", withBody(" \t126\n"), true, "", 4242},
        {"125", withBody("125"), false, "Version doesn't match server.", 4242},
        {"empty body reads as 0", withBody(""), false, "Version doesn't match server.", 4242},
        {"text body", withBody("protocol"), false, "Version doesn't match server.", 4242},
        {"503 still stores the session id", withStatus(503), false, "Server is not working.", 4242},
        {"404", withStatus(404), false, "Server is not working.", 4242},
        {"543, outside the HTTP library's list", withStatus(543), false, "Server is not working.", 4242},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Index -1 makes the reaction hold for whichever request comes next; each pass replaces
        // the reaction of the pass before.
        server.react("protocol_version", -1, c.reaction);
        auto probe = client();
        EXPECT_EQ(probe.probeServer(1000), c.ok);
        // No expected error means no suffix either: a successful probe has to leave the text fully
        // empty.
        std::string expected = *c.error ? c.error + suffix(server.port()) : "";
        EXPECT_EQ(probe.getErrorMessage(), expected);
        EXPECT_EQ(probe.server_session_id, c.session_id);
    }
}

TEST_F(HttpClientTest, ProbeSendsExactGetOfProtocolVersion)
{
    auto probe = client();
    ASSERT_TRUE(probe.probeServer(1000));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The probe's target starts with a slash, while the posted targets ("query", "fence",
    // "delete", "set") have none. The tests pin both forms as they go over the wire.
    EXPECT_EQ(requests[0].target, "/protocol_version");
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_FALSE(requests[0].header("Content-Type"));
    EXPECT_FALSE(requests[0].header("Expect"));
}

// Leading white space and a sign are accepted and trailing text is ignored, so "12abc" gives 12.
// Without digits, or outside the range of int32_t, the result is -1: 2147483648 is one above the
// maximum and must not wrap to -2147483648.
TEST_F(HttpClientTest, ProbeReadsSessionHeaderLeadingIntegerOrMinusOne)
{
    struct Case {
        const char* value;
        int32_t expected;
    };
    const Case cases[] = {
        {"17", 17},
        {"  -5", -5},
        {"+8", 8},
        {"12abc", 12},
        {"abc", -1},
        {"", -1},
        {"-", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Reaction r;
        r.session_header = Reaction::SessionHeader::Custom;
        r.session_header_value = c.value;
        server.react("protocol_version", -1, r);
        auto probe = client();
        // Preset to a value no case expects, so that a -1 must have been written by the probe and
        // can't be a leftover.
        probe.server_session_id = 99;
        EXPECT_TRUE(probe.probeServer(1000));
        EXPECT_EQ(probe.server_session_id, c.expected);
    }
}

TEST_F(HttpClientTest, ProbeOfNothingListeningIsConnectionRefused)
{
    uint16_t port;
    {
        // Only lends its port number: the server is destroyed at the end of this block, which
        // leaves a port where nothing listens.
        orva::SceneServer gone;
        port = gone.port();
    }
    ms::HttpClient probe(ms::HttpClientSettings{"127.0.0.1", port, 1000, ""});
    // A failed probe must replace older text, not append to it or keep it.
    probe.error_message = "old";
    EXPECT_FALSE(probe.probeServer(1000));
    EXPECT_EQ(probe.getErrorMessage(), "Connection refused" + suffix(port));
    EXPECT_EQ(probe.server_session_id, -1);
}

TEST_F(HttpClientTest, ProbeFailureSuffixHoldsAServerNameOfAnyLength)
{
    // A single label this long is no valid host name, so the lookup fails without asking anyone.
    const std::string host(400, 'h');
    ms::HttpClient probe(ms::HttpClientSettings{host, 8080, 1000, ""});
    EXPECT_FALSE(probe.probeServer(1000));
    const std::string expected = " [" + host + ":8080]";
    const std::string& error = probe.getErrorMessage();
    // Keeps the subtraction below from wrapping around, and demands some text before the suffix.
    // What that text says depends on the name lookup, so it isn't compared.
    ASSERT_GT(error.size(), expected.size());
    EXPECT_EQ(error.substr(error.size() - expected.size()), expected);
}

TEST_F(HttpClientTest, ProbeOfStoppedListenerIsConnectionRefused)
{
    Reaction stop;
    stop.stop_listening = true;
    // Index 0 ties the reaction to the first request. That one is still answered normally, and the
    // listener is gone for the second probe.
    server.react("protocol_version", 0, stop);
    auto probe = client();
    EXPECT_TRUE(probe.probeServer(1000));
    EXPECT_FALSE(probe.probeServer(1000));
    EXPECT_EQ(probe.getErrorMessage(), "Connection refused" + suffix(server.port()));
}

TEST_F(HttpClientTest, ProbeOfReplyHeldPastTimeoutTimesOut)
{
    Reaction hold;
    // Longer than the 150 ms passed to probeServer() but well within the 2000 ms of the client's
    // settings, so the probe times out only if the argument decides.
    hold.delay_ms = 600;
    server.react("protocol_version", -1, hold);
    auto probe = client();
    EXPECT_FALSE(probe.probeServer(150));
    EXPECT_EQ(probe.getErrorMessage(), "Could not reach server (timeout)." + suffix(server.port()));
}

TEST_F(HttpClientTest, ProbeOfConnectionClosedWithoutReplyNamesTheLibraryFailure)
{
    Reaction close;
    close.close_without_reply = true;
    server.react("protocol_version", -1, close);
    auto probe = client();
    EXPECT_FALSE(probe.probeServer(1000));
    // The text of Poco's NoMessageException, passed on with the address added.
    EXPECT_EQ(probe.getErrorMessage(), "No message received" + suffix(server.port()));
}

TEST_F(HttpClientTest, ProbeOfMalformedReplyHeadFailsWithoutThrowing)
{
    Reaction garbage;
    // The blank line ends the head, so the client gets a complete but unparsable head instead of
    // waiting for more. An exception that got out of probeServer() would fail the test.
    garbage.raw_reply = "not an http reply\r\n\r\n";
    server.react("protocol_version", -1, garbage);
    auto probe = client();
    EXPECT_FALSE(probe.probeServer(1000));
    EXPECT_EQ(probe.getErrorMessage(), "Syntax error" + suffix(server.port()));
}

TEST_F(HttpClientTest, QueryReturnsRenderState)
{
    server.setRenderState({"RENDERING", "extra"});
    auto query = client();
    ms::QueryMessage message;
    message.query_type = ms::QueryRenderState;
    message.session_id = 3;
    message.message_id = 9;
    auto reply = query.query(message);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, (std::vector<std::string>{"RENDERING", "extra"}));
    EXPECT_EQ(query.getErrorMessage(), "");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "query");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.header("Expect"), "100-continue");
    // 20 bytes of common message header plus 4 bytes for the query type.
    EXPECT_EQ(r.header("Content-Length"), "24");
    EXPECT_EQ(r.decode_error, "");
    // Decoded by the server from the body, which pins the number that stands for QueryRenderState
    // on the wire.
    EXPECT_EQ(r.query_type, 6);
    EXPECT_EQ(r.message.session_id, 3);
    EXPECT_EQ(r.message.message_id, 9);
}

TEST_F(HttpClientTest, QueryWithOtherStatusIsServerStopped)
{
    for (int status : {500, 543}) {
        server.react("query", -1, withStatus(status));
        auto query = client();
        EXPECT_FALSE(query.query(ms::QueryMessage{})) << status;
        EXPECT_EQ(query.getErrorMessage(), "Server is stopped.") << status;
    }
}

TEST_F(HttpClientTest, QueryTimeoutHasNoAddressSuffix)
{
    Reaction hold;
    hold.delay_ms = 600;
    server.react("query", -1, hold);
    auto query = client();
    // The limit passed here overrides the 2000 ms from the settings. Unlike a probe, the query
    // reports the timeout without an address.
    EXPECT_FALSE(query.query(ms::QueryMessage{}, 150));
    EXPECT_EQ(query.getErrorMessage(), "Could not reach server (timeout).");
}

TEST_F(HttpClientTest, QueryOfConnectionClosedWithoutReplyNamesTheLibraryFailure)
{
    Reaction close;
    close.close_without_reply = true;
    server.react("query", -1, close);
    auto query = client();
    EXPECT_FALSE(query.query(ms::QueryMessage{}));
    EXPECT_EQ(query.getErrorMessage(), "No message received");
}

// Takes numbers because the messages are full of zero bytes; a std::string made from a plain
// literal would end at the first one.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// The 20 bytes that open a reply message. The first four are 126 in little-endian order, the
// version that a probe accepts too; the malformed replies below add a string count and strings, or
// cut it short.
const std::string kHeader = bytes({0x7e, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// Answers one request with `reply`, then keeps the connection open without sending more for
// `hold_ms`: a reply whose announced body does not arrive in time.
class StallingServer {
public:
    // Port 0 lets the system pick a free port. The listener is a member declared before the
    // thread, so it is already bound when the thread starts and port() can be asked at once.
    StallingServer(std::string reply, int hold_ms) : m_listener(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        // The thread uses `this`, so the object must stay where it is until the destructor has
        // joined.
        m_thread = std::thread([this, reply = std::move(reply), hold_ms] {
            Poco::Net::StreamSocket socket = m_listener.acceptConnection();
            socket.setReceiveTimeout(Poco::Timespan(5, 0));
            std::string request;
            char buffer[1024];
            size_t head_end = std::string::npos;
            size_t length = 0;
            // Reads until the head and the announced body are both there. A request without
            // Content-Length, such as a probe's GET, keeps `length` at 0 and is complete with the
            // blank line; the 4 is the length of that "\r\n\r\n".
            while (head_end == std::string::npos || request.size() < head_end + 4 + length) {
                int n = socket.receiveBytes(buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
                head_end = request.find("\r\n\r\n");
                // Searched again after each piece, so a number cut off at the end of one piece is
                // read anew once the rest has come. "Content-Length: " is 16 characters long,
                // hence the offset below.
                size_t field = request.find("Content-Length: ");
                if (field != std::string::npos)
                    length = std::stoul(request.substr(field + 16));
            }
            socket.sendBytes(reply.data(), int(reply.size()));
            // Keeping the socket open makes the client wait. Closing it at once would show as an
            // early end of the body, not as a timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
            socket.close();
        });
    }
    // Waits for the thread to finish its hold. A client has to connect to each instance, since the
    // thread sits in acceptConnection() until one does.
    ~StallingServer() { m_thread.join(); }
    uint16_t port() const { return m_listener.address().port(); }

private:
    Poco::Net::ServerSocket m_listener;
    std::thread m_thread;
};

// The reply head arrives, the announced body never does in full: the time limit runs out while
// the body is read, and that is the operation's failure.
TEST(HttpClientStalledReply, TimeoutWhileReadingTheBodyIsATimeout)
{
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\nserver_session_id: 5\r\n\r\n";
    {
        // The three bytes that arrive would pass as the version 126, yet the probe must fail
        // because 997 of the announced 1000 are outstanding. The 700 ms hold outlasts the 200 ms
        // limit.
        StallingServer server(head + "126", 700);
        ms::HttpClient probe(ms::HttpClientSettings{"127.0.0.1", server.port(), 1000, ""});
        EXPECT_FALSE(probe.probeServer(200));
        EXPECT_EQ(probe.getErrorMessage(),
                  "Could not reach server (timeout). [127.0.0.1:" + std::to_string(server.port()) + "]");
        // The session id comes from the head, so it is stored before reading the body fails.
        EXPECT_EQ(probe.server_session_id, 5);
    }
    {
        StallingServer server(head + kHeader, 700);
        ms::HttpClient query(ms::HttpClientSettings{"127.0.0.1", server.port(), 200, ""});
        EXPECT_FALSE(query.query(ms::QueryMessage{}));
        EXPECT_EQ(query.getErrorMessage(), "Could not reach server (timeout).");
    }
    {
        StallingServer server(head, 700);
        ms::HttpClient sender(ms::HttpClientSettings{"127.0.0.1", server.port(), 200, ""});
        // send() reports even this timeout only through its result and leaves the error text
        // empty.
        EXPECT_FALSE(sender.send(ms::FenceMessage{}));
        EXPECT_EQ(sender.getErrorMessage(), "");
    }
}

TEST(HttpClientStalledReply, QueryWithOtherStatusDoesNotReadTheBody)
{
    // Has the same stalled body as above, so a client that tried to read it would report a
    // timeout. "Server is stopped." shows that the status alone decided.
    StallingServer server("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 1000\r\n\r\n" + kHeader,
                          700);
    ms::HttpClient query(ms::HttpClientSettings{"127.0.0.1", server.port(), 200, ""});
    EXPECT_FALSE(query.query(ms::QueryMessage{}));
    EXPECT_EQ(query.getErrorMessage(), "Server is stopped.");
}

TEST_F(HttpClientTest, MalformedQueryReplyIsAFailedQueryNotAnException)
{
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    // Each body breaks one rule. The first is a full header with a count of 0 whose version is 125
    // instead of 126. Strings are a 4-byte length and the characters padded to a multiple of 4, so
    // "OK" is 2, 0, 0, 0, 'O', 'K', 0, 0. The last case announces 2147483647 characters and sends
    // two.
    const Case cases[] = {
        {"wrong version", bytes({0x7d, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "Malformed query reply: Protocol version doesn't match"},
        {"empty", "", "Malformed query reply: Message is truncated"},
        {"header cut", kHeader.substr(0, 11), "Malformed query reply: Message is truncated"},
        {"no count", kHeader, "Malformed query reply: Message is truncated"},
        {"count larger than the body", kHeader + bytes({0xff, 0xff, 0xff, 0xff}),
         "Malformed query reply: Message count exceeds the data"},
        {"two strings announced, one sent", kHeader + bytes({2, 0, 0, 0, 2, 0, 0, 0, 'O', 'K', 0, 0}),
         "Malformed query reply: Message is truncated"},
        {"string longer than the body", kHeader + bytes({1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'O', 'K', 0, 0}),
         "Malformed query reply: Message is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reaction r;
        r.body = c.body;
        server.react("query", -1, r);
        auto query = client();
        std::shared_ptr<ms::ResponseMessage> reply;
        // A bad reply has to come back as an empty pointer with an error text, so callers need no
        // try block around a query.
        EXPECT_NO_THROW(reply = query.query(ms::QueryMessage{}));
        EXPECT_FALSE(reply);
        EXPECT_EQ(query.getErrorMessage(), c.error);
    }
}

TEST_F(HttpClientTest, SendPostsExactTargetsAndHeaders)
{
    auto sender = client();
    ms::FenceMessage fence;
    fence.fence_type = ms::FenceBegin;
    fence.client_name = "abcde";
    ms::DeleteMessage deletion;
    EXPECT_TRUE(sender.send(fence));
    EXPECT_TRUE(sender.send(deletion));
    fence.fence_type = ms::FenceEnd;
    fence.client_name.clear();
    EXPECT_TRUE(sender.send(fence));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const char* targets[] = {"fence", "delete", "fence"};
    // A fence with an empty name takes 36 bytes. "abcde" is padded from 5 to 8 bytes, which gives
    // 44.
    const char* lengths[] = {"44", "32", "36"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, targets[i]);
        EXPECT_EQ(requests[i].version, "HTTP/1.0");
        EXPECT_EQ(requests[i].header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(requests[i].header("Expect"), "100-continue");
        EXPECT_EQ(requests[i].header("Content-Length"), lengths[i]);
        EXPECT_EQ(requests[i].body.size(), size_t(requests[i].content_length));
        // Nothing may follow the announced body on the connection.
        EXPECT_EQ(requests[i].extra_bytes, 0u);
        EXPECT_EQ(requests[i].decode_error, "");
    }
    ASSERT_TRUE(requests[0].fence);
    EXPECT_EQ(requests[0].fence->client_name, "abcde");
    ASSERT_TRUE(requests[1].deletion);
    EXPECT_TRUE(requests[1].deletion->entities.empty());
    EXPECT_TRUE(server.scene().fence_errors.empty());
    // The begin and the end were two requests but leave a single entry in the scene.
    EXPECT_EQ(server.scene().fences.size(), 1u);
}

// Neither a success, a bad status nor a closed connection may touch the text. Callers have to go
// by the result of send(), as the text may stem from an earlier operation.
TEST_F(HttpClientTest, SendFailureLeavesErrorTextAlone)
{
    auto sender = client();
    sender.error_message = "earlier failure";
    EXPECT_TRUE(sender.send(ms::DeleteMessage{}));
    EXPECT_EQ(sender.getErrorMessage(), "earlier failure");

    server.react("delete", -1, withStatus(503));
    EXPECT_FALSE(sender.send(ms::DeleteMessage{}));
    Reaction close;
    close.close_without_reply = true;
    server.react("delete", -1, close);
    EXPECT_FALSE(sender.send(ms::DeleteMessage{}));
    EXPECT_EQ(sender.getErrorMessage(), "earlier failure");

    sender.error_message.clear();
    Reaction hold;
    hold.delay_ms = 600;
    server.react("fence", -1, hold);
    // send() is called without a limit here, so the short one has to come in through the settings
    // of a separate client.
    auto slow = client(150);
    EXPECT_FALSE(slow.send(ms::FenceMessage{}));
    EXPECT_EQ(slow.getErrorMessage(), "");
}

// A fence whose body goes on with `tail` bytes, written in pieces of `piece` bytes; with a `drift`,
// every serialization writes that many bytes more than the one before.
class PaddedFence : public ms::FenceMessage {
public:
    // `piece_bytes` must be above 0, or the write loop in serialize() would never advance. A
    // negative drift must not use up the tail.
    PaddedFence(size_t tail_bytes, size_t piece_bytes, int drift_bytes = 0)
        : tail(tail_bytes), piece(piece_bytes), drift(drift_bytes)
    {}
    void serialize(std::ostream& os) const override
    {
        ms::FenceMessage::serialize(os);
        // The first call writes `tail` bytes, the second `tail + drift`: with 100 and -4 that is
        // 100, then 96. The sum is signed so that a negative drift doesn't wrap.
        const size_t n = size_t(int64_t(tail) + int64_t(drift) * calls++);
        std::string bytes(n, '\0');
        // A pattern instead of zeros, so that pieces sent twice, dropped or swapped show up when
        // the bodies are compared.
        for (size_t i = 0; i < n; ++i)
            bytes[i] = char(i * 7);
        for (size_t at = 0; at < n; at += piece)
            os.write(bytes.data() + at, std::streamsize(std::min(piece, n - at)));
    }

    size_t tail, piece;
    int drift;
    // Mutable because serialize() is const but has to know how often it has run.
    mutable int calls = 0;
};

// The reference for body comparisons. It serializes once more, so it matches an earlier send only
// for messages without a drift.
std::string plainBytes(const ms::Message& message)
{
    std::ostringstream os;
    message.serialize(os);
    return os.str();
}

// Small writes gather in the client's buffer, large ones go straight to the connection; either way
// the server receives what the message serializes, byte for byte.
TEST_F(HttpClientTest, SendPostsTheBodyAsSerialized)
{
    ms::SetMessage set;
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/m";
    mesh->points.resize(100000);
    for (size_t i = 0; i < mesh->points.size(); ++i)
        mesh->points[i] = {float(i), 1, 2};
    mesh->indices.resize(30001);
    for (size_t i = 0; i < mesh->indices.size(); ++i)
        mesh->indices[i] = int32_t(i);
    mesh->setupDataFlags();
    set.scene->entities = {mesh};

    struct Case {
        const char* name;
        const ms::Message* message;
        const char* target;
    };
    // The pieces set the write sizes: `small` makes 14 writes of 7 bytes and one of 2, `large_end`
    // three of 100000, and `large_only` two of 300000.
    const PaddedFence small(100, 7), buffer_full(256 * 1024 - 40, 13), large_end(300000, 100000),
        large_only(600000, 300000);
    const Case cases[] = {
        {"set of a large mesh", &set, "set"},
        {"small writes", &small, "fence"},
        {"small writes past the buffer", &buffer_full, "fence"},
        {"a large write at the end", &large_end, "fence"},
        {"large writes only", &large_only, "fence"},
    };
    auto sender = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast picks the overload of send() by the message's static type, so `target` must
        // name the real type. A PaddedFence goes out as a FenceMessage, and the virtual
        // serialize() still adds its tail.
        if (std::string(c.target) == "set")
            sender.send(static_cast<const ms::SetMessage&>(*c.message));
        else
            sender.send(static_cast<const ms::FenceMessage&>(*c.message));
        auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().target, c.target);
        EXPECT_EQ(requests.back().body, plainBytes(*c.message));
        EXPECT_EQ(requests.back().extra_bytes, 0u);
    }
    // Index 0 is the mesh, the first case sent; besides matching byte for byte, it must decode as
    // a set message.
    ASSERT_TRUE(server.requests()[0].set);
    EXPECT_EQ(server.requests()[0].decode_error, "");
}

// A message that writes another size than it counted is a fault of its serializer: the request
// fails, and the server never gets a complete body, whether the body came out longer or shorter.
TEST_F(HttpClientTest, SendOfABodyThatDiffersFromItsCountFails)
{
    // The drift shows between the count and the actual write. With 600000 and 300000, the client
    // announces two pieces and is then handed a third.
    struct Case {
        size_t tail, piece;
        int drift;
    } cases[] = {
        {100, 7, 4}, {100, 7, -4}, {600000, 100000, 8}, {600000, 100000, -8}, {600000, 300000, 300000},
    };
    auto sender = client();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.tail) + " drifting by " + std::to_string(c.drift));
        PaddedFence fence(c.tail, c.piece, c.drift);
        EXPECT_FALSE(sender.send(fence));
        // The client gave up without a reply: wait until the server has taken the connection.
        for (int wait = 0; wait < 500 && server.requestCount() <= i; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), i + 1);
        // Holds for the longer bodies too: the client has to stop before the announced length is
        // reached, or the server would take a cut-off message for a complete one.
        EXPECT_LT(requests.back().body.size(), size_t(requests.back().content_length));
        EXPECT_EQ(requests.back().decode_error, "body shorter than Content-Length");
    }
    // None of the incomplete fences may have reached the scene.
    EXPECT_TRUE(server.scene().fences.empty());
}

} // namespace
