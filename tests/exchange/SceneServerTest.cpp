/*
 * Checks an in-process orva::SceneServer from the outside: requests go to it over loopback, and
 * the tests compare both the answer on the wire and what the server recorded. Message bodies are
 * serialized ms messages that post() wraps into HTTP/1.0 text and exchange() sends, while the
 * render-state queries go through ms::HttpClient. Recorded requests, fences and per-route numbers
 * add up over the life of one server, so the order of the calls within a test is part of what it
 * checks. The last test needs no server and feeds request heads straight to parseRequestHead.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "exchange/HttpClient.h"
#include "exchange/Message.h"
#include "exchange/SetMessage.h"
#include "scene/Pool.h"
#include "scene/Transform.h"
#include "tools/orva-scene-server/SceneServer.h"

namespace {

// Sends `request` as it is and returns everything the server answered before it closed.
std::string exchange(uint16_t port, const std::string& request)
{
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
    // If the server neither answers nor closes for five seconds, receiveBytes throws, so the test
    // fails instead of hanging.
    socket.setReceiveTimeout(Poco::Timespan(5, 0));
    socket.sendBytes(request.data(), int(request.size()));
    std::string reply;
    char buffer[4096];
    // Read the head and the announced body, then close from this side as a client does.
    for (;;) {
        int n = socket.receiveBytes(buffer, sizeof buffer);
        // Zero means the server has closed its side. Nothing here looks at the reply's
        // Content-Length, so the close is what ends the loop.
        if (n <= 0)
            break;
        reply.append(buffer, size_t(n));
    }
    socket.close();
    return reply;
}

// Content-Length counts `body` alone, so `trailing` travels as bytes beyond the announced length.
// The target goes in as given: "fence" yields "POST fence HTTP/1.0", without a leading slash.
std::string post(const std::string& target, const std::string& body, const std::string& trailing = "")
{
    return "POST " + target + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body + trailing;
}

template <class M>
std::string bytesOf(const M& message)
{
    std::ostringstream out;
    message.serialize(out);
    return out.str();
}

// The serialized form of a set message whose scene holds one transform at `path`, so a test can
// look for that path in the server's scene.
std::string setBody(const std::string& path)
{
    ms::SetMessage set;
    auto transform = ms::makePooled<ms::Transform>();
    transform->path = path;
    transform->setupDataFlags();
    set.scene->entities.push_back(transform);
    return bytesOf(set);
}

TEST(SceneServer, ReadsExactlyContentLengthAndCountsWhatFollows)
{
    orva::SceneServer server;
    ms::FenceMessage begin;
    begin.fence_type = ms::FenceBegin;
    std::string reply = exchange(server.port(), post("fence", bytesOf(begin), "XYZ"));
    // rfind with start position 0 can match at position 0 alone, which makes this a test for the
    // beginning of the reply.
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.size(), 36u);
    // The three bytes of "XYZ" are counted apart from the body and must not disturb its decoding.
    EXPECT_EQ(requests[0].extra_bytes, 3u);
    EXPECT_EQ(requests[0].decode_error, "");
}

TEST(SceneServer, RefusesBodiesItCannotDecode)
{
    orva::SceneServer server;
    ms::FenceMessage begin;
    begin.fence_type = ms::FenceBegin;
    // Opens a fence pair, so the set messages below arrive inside one.
    exchange(server.port(), post("fence", bytesOf(begin)));

    std::string damaged = setBody("/0/1");
    // One flipped bit leaves the length and layout of the body as they were, so the hash
    // comparison has to notice it.
    damaged[20] ^= 1; // first byte of the scene hash
    struct Case {
        const char* name;
        std::string request;
        const char* error;
    };
    // The strings holding zero bytes are built with an explicit length, since a plain C string
    // would end at the first zero. In the version case the byte 0x7d, followed by three zeros,
    // reads as 125 in little-endian order. The cut fence keeps 30 bytes: the value at offset 28
    // needs bytes 28 to 31 and finds two of them. Without a Content-Length the body is empty, so
    // decoding stops at offset 0.
    const Case cases[] = {
        {"scene hash", post("set", damaged), "[Meshtide] scene hash doesn't match"},
        {"bytes after the scene", post("set", setBody("/0/2") + std::string(4, '\0')),
         "4 bytes left after the scene"},
        {"version", post("delete", std::string("\x7d\0\0\0", 4) + std::string(28, '\0')),
         "protocol version 125"},
        {"cut fence", post("fence", bytesOf(begin).substr(0, 30)),
         "body ends inside a 32-bit value at offset 28"},
        {"no body", "POST query HTTP/1.0\r\n\r\n", "body ends inside a 32-bit value at offset 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = exchange(server.port(), c.request);
        EXPECT_EQ(reply.rfind("HTTP/1.0 400 Bad Request\r\n", 0), 0u) << reply;
        // Requests go out one after another, so the last record belongs to the reply just read.
        EXPECT_EQ(server.requests().back().decode_error, c.error);
    }
    // "/0/2" came in a complete scene with four bytes too many; a refused body must not leave even
    // its readable part in the scene.
    EXPECT_TRUE(server.scene().entities.empty());

    std::string reply = exchange(server.port(), post("set", setBody("/0/3")));
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    EXPECT_EQ(server.scene().entities.count("/0/3"), 1u);
    reply = exchange(server.port(), "GET /elsewhere HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u) << reply;
}

// Sends an end fence and a delete with no pair open, then the same begin fence twice, then an end.
// The first three faults are recorded in that order, and the repeated begin does not start a
// second pair, so one pair remains. The closing end fence still has message id 1 while the begin
// has 2: the pair closes although the ids differ.
TEST(SceneServer, TracksFencePairsAndRecordsFaults)
{
    orva::SceneServer server;
    ms::FenceMessage end;
    end.fence_type = ms::FenceEnd;
    end.message_id = 1;
    exchange(server.port(), post("fence", bytesOf(end)));
    exchange(server.port(), post("delete", bytesOf(ms::DeleteMessage{})));
    ms::FenceMessage begin;
    begin.fence_type = ms::FenceBegin;
    begin.message_id = 2;
    begin.session_id = 8;
    exchange(server.port(), post("fence", bytesOf(begin)));
    exchange(server.port(), post("fence", bytesOf(begin)));
    end.session_id = 8;
    exchange(server.port(), post("fence", bytesOf(end)));
    auto scene = server.scene();
    EXPECT_EQ(scene.fence_errors, (std::vector<std::string>{"end fence 1 without a begin fence",
                                                            "delete message 0 outside a fence pair",
                                                            "begin fence 2 inside the pair begun by 2"}));
    ASSERT_EQ(scene.fences.size(), 1u);
    EXPECT_EQ(scene.fences[0].session_id, 8);
    EXPECT_FALSE(scene.open_fence);
}

// Request numbers count from 0 within a route, and -1 stands for every request. Request 0 gets the
// general 503, request 1 its own reaction with "126", and request 2 the 503 again. Once the
// reactions are cleared, request 3 gets the normal 200.
TEST(SceneServer, ReactionForARequestNumberWinsOverTheRuleForEvery)
{
    orva::SceneServer server;
    orva::Reaction every;
    every.status = 503;
    orva::Reaction second;
    second.body = "126";
    server.react("protocol_version", -1, every);
    server.react("protocol_version", 1, second);
    std::string get = "GET /protocol_version HTTP/1.0\r\n\r\n";
    EXPECT_EQ(exchange(server.port(), get).rfind("HTTP/1.0 503 ", 0), 0u);
    std::string reply = exchange(server.port(), get);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    // A reaction that sets just a body keeps status 200 and the server's own headers.
    EXPECT_NE(reply.find("server_session_id: 1\r\n"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 3), "126");
    EXPECT_EQ(exchange(server.port(), get).rfind("HTTP/1.0 503 ", 0), 0u);
    server.clearReactions();
    EXPECT_EQ(exchange(server.port(), get).rfind("HTTP/1.0 200 ", 0), 0u);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Clearing the reactions does not restart the numbering, so the fourth request has index 3.
    EXPECT_EQ(requests[3].route_index, 3);
    EXPECT_EQ(requests[0].status, 503);
}

// The text lists that `count` render-state queries get back, in order.
std::vector<std::vector<std::string>> queryStates(orva::SceneServer& server, int count)
{
    std::vector<std::vector<std::string>> states;
    ms::QueryMessage query;
    query.query_type = ms::QueryRenderState;
    for (int i = 0; i < count; ++i) {
        ms::HttpClient client({"127.0.0.1", server.port(), 5000, "test"});
        auto reply = client.query(query);
        // A failed query leaves a visible entry in its place, so the comparison shows which query
        // got no answer.
        states.push_back(reply ? reply->text : std::vector<std::string>{"no reply"});
    }
    return states;
}

TEST(SceneServer, RenderStateSequenceAnswersOneStatePerQueryAndRepeatsTheLast)
{
    using States = std::vector<std::vector<std::string>>;
    orva::SceneServer server;
    server.setRenderStateSequence({"RENDERING", "RENDERING", "OK"});
    // The repeated "RENDERING" counts as a step of its own. Queries four and five find the
    // sequence used up and get "OK" again.
    EXPECT_EQ(queryStates(server, 5), (States{{"RENDERING"}, {"RENDERING"}, {"OK"}, {"OK"}, {"OK"}}));

    // A new sequence starts from its own first state; a query the server cannot read takes none.
    server.setRenderStateSequence({"WAIT", "MODEL_INVALID"});
    // Had this refused query used up a state, the list below would start with "MODEL_INVALID".
    EXPECT_EQ(exchange(server.port(), post("query", "junk")).rfind("HTTP/1.0 400 ", 0), 0u);
    EXPECT_EQ(queryStates(server, 3), (States{{"WAIT"}, {"MODEL_INVALID"}, {"MODEL_INVALID"}}));

    // An empty sequence still answers the query, with an empty text list rather than with no
    // reply.
    server.setRenderStateSequence({});
    EXPECT_EQ(queryStates(server, 1), (States{{}}));
    // Here both strings belong to one state and come back together, whereas the sequence above
    // gives out one string per query.
    server.setRenderState({"OK", "extra"});
    EXPECT_EQ(queryStates(server, 2), (States{{"OK", "extra"}, {"OK", "extra"}}));
}

} // namespace

TEST(SceneServerHead, ParsesRequestLineHeadersAndContentLength)
{
    // A content_length of -1 means the head announced none. The lower-case "content-length: -1"
    // must be refused, which also shows that the header name is matched without regard to case, as
    // an unknown header would pass. The 20-digit length exceeds the int64 maximum, which has 19
    // digits.
    struct Case {
        const char* name;
        std::string head;
        bool ok;
        int64_t content_length;
        const char* route;
    } cases[] = {
        {"plain", "POST /set HTTP/1.0\r\nContent-Length: 12\r\n", true, 12, "set"},
        {"no headers", "GET /protocol_version HTTP/1.0\r\n", true, -1, "protocol_version"},
        {"no line end", "GET query HTTP/1.0", true, -1, "query"},
        {"one space", "GET /x\r\n", false, -1, ""},
        {"header without colon", "GET /x HTTP/1.0\r\nbroken\r\n", false, -1, ""},
        {"negative length", "POST /x HTTP/1.0\r\ncontent-length: -1\r\n", false, -1, ""},
        {"length with text", "POST /x HTTP/1.0\r\nContent-Length: 12a\r\n", false, -1, ""},
        {"length beyond int64", "POST /x HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n", false, -1,
         ""},
    };
    for (const Case& c : cases) {
        orva::Request request;
        EXPECT_EQ(orva::parseRequestHead(c.head, request), c.ok) << c.name;
        // A refused head promises nothing about the request's fields, so the -1 and "" in those
        // rows are not compared.
        if (c.ok) {
            EXPECT_EQ(request.content_length, c.content_length) << c.name;
            EXPECT_EQ(request.route, c.route) << c.name;
        }
    }
}
