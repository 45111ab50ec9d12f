#pragma once
// Stand-in for the renderer's scene server: a real HTTP server on 127.0.0.1 that answers the scene
// protocol's five routes, decodes every request, keeps the synced scene and records every request.
// Tests tell it to misbehave per route and per request number.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include "tools/orva-scene-server/SyncedScene.h"
#include "tools/orva-scene-server/WireReader.h"

namespace orva {

// How to answer one request instead of the normal reply. Fields combine: the server waits, then
// stops listening, then closes or answers.
struct Reaction {
    enum class SessionHeader { Normal, Missing, Custom };

    std::optional<int> status;       // another status (the body stays the route's own)
    std::optional<std::string> body; // another body
    SessionHeader session_header = SessionHeader::Normal;
    std::string session_header_value;     // the raw header value for Custom
    int delay_ms = 0;                     // wait before answering
    bool close_without_reply = false;     // close the connection, answering nothing
    bool stop_listening = false;          // refuse every later connection
    std::optional<std::string> raw_reply; // these bytes instead of the whole reply
};

struct Request {
    std::string method;
    std::string target;  // exactly as in the request line
    std::string version; // "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;
    int64_t content_length = -1; // -1 when the header is absent
    std::string body;            // exactly content_length bytes
    size_t extra_bytes = 0;      // bytes the client sent after the body
    std::string route;           // target without a leading slash
    int route_index = 0;         // 0 for the first request on this route
    int status = 0;              // status answered; 0 when nothing was answered
    std::string decode_error;    // empty when the body decoded cleanly
    WireHeader message;          // header of a decoded message body
    std::optional<WireFence> fence;
    std::optional<int32_t> query_type;
    std::optional<WireDelete> deletion;
    std::optional<SetSummary> set;

    // Value of the first header of that name (compared without case), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
};

// Parses a request head (the request line and header lines, each ending in CRLF, without the
// blank line) into method, target, version, headers, content_length and route. False for a
// request line without two spaces, a header line without a colon, or a Content-Length that is no
// non-negative decimal number.
bool parseRequestHead(const std::string& head, Request& request);

class SceneServer {
public:
    struct Options {
        uint16_t port = 0; // 0 picks a free port
        int32_t session_id = 1;
        std::vector<std::string> render_state{"OK"};
        bool keep_bodies = true; // false drops each body from its record once it was handled
    };

    // Binds 127.0.0.1 and starts serving. Throws Poco::Exception when the port cannot be bound.
    explicit SceneServer(const Options& options);
    SceneServer();
    // Stops listening and waits for the connections in progress.
    ~SceneServer();
    SceneServer(const SceneServer&) = delete;
    SceneServer& operator=(const SceneServer&) = delete;

    uint16_t port() const { return m_port; }

    // Answers request number `index` (0-based, counted per route; -1 for every request) of `route`
    // ("protocol_version", "query", "set", "delete", "fence") with `reaction`. A rule for a number
    // wins over the rule for every request.
    void react(const std::string& route, int index, const Reaction& reaction);
    void clearReactions();
    // Every later query is answered with the text list `texts` (empty: a reply without text).
    void setRenderState(std::vector<std::string> texts);
    // Later queries take one state each, in order of arrival, `states[0]`, `states[1]`, ... (a
    // query that a reaction leaves unanswered takes one too); the last state answers every query
    // after it. An empty list answers a reply without text.
    void setRenderStateSequence(const std::vector<std::string>& states);
    void setSessionId(int32_t session_id);
    void stopListening();

    // Every request so far, in order of arrival; waits (up to 10 s) for connections in progress.
    std::vector<Request> requests() const;
    size_t requestCount() const;
    SyncedScene scene() const;
    // A text listing of the synced scene, one line per entity and asset.
    std::string describe() const;

    // Called on a connection's thread after an end fence was accepted, with the completed pair.
    void setFenceEndCallback(std::function<void(const FencePair&)> callback);

private:
    struct Connection {
        std::thread thread;
        bool done = false;
    };

    void acceptLoop();
    void serve(Poco::Net::StreamSocket socket, Connection* connection);
    void handle(Poco::Net::StreamSocket& socket, Request& request, size_t record);
    void waitIdle() const;
    std::vector<std::string> nextRenderState();
    Reaction reactionFor(const std::string& route, int index) const;

    uint16_t m_port = 0;
    Poco::Net::ServerSocket m_listener;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_listening{true};
    std::thread m_accept_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    std::list<Connection> m_connections;
    int m_active = 0;
    std::vector<Request> m_requests;
    std::map<std::string, int> m_route_counts;
    std::map<std::pair<std::string, int>, Reaction> m_reactions;
    // Text lists answered one per query; the last one repeats.
    std::vector<std::vector<std::string>> m_render_states;
    size_t m_render_state_next = 0;
    int32_t m_session_id = 1;
    bool m_keep_bodies = true;
    SyncedScene m_scene;
    std::function<void(const FencePair&)> m_on_fence_end;
};

} // namespace orva
