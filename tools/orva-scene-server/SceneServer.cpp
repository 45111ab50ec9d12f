/*
 * Serves the scene protocol over HTTP on the loopback address, one request per connection, and
 * keeps a record of what arrived. The accept loop gives each connection its own thread, where
 * serve reads and records the request and handle decodes it by route, applies it to the scene and
 * replies. A Reaction registered for a route, or for its nth request, can delay, replace or
 * suppress that reply. m_mutex guards the requests, reactions, scene and render states that these
 * threads share with the callers; decoding, sleeping and socket traffic happen outside it.
 * requests() and scene() first wait for the open connections to end.
 */
#include "tools/orva-scene-server/SceneServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <sys/socket.h>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

namespace orva {
namespace {

// Tested between reads, so a head can exceed it by up to one read buffer.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// A client that stalls in the middle of a request is dropped after this long.
constexpr int kReceiveTimeoutMs = 30000;

// The sizes are compared first, since std::equal takes the length of `a` for both. The casts are
// needed because tolower is undefined for negative char values.
bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view text)
{
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
        --last;
    return std::string(text.substr(first, last - first));
}

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// sendBytes may take only part of the data, so this goes on from where it stopped. Blocks of at
// most 1 MiB also keep the length within an int.
void sendAll(Poco::Net::StreamSocket& socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = socket.sendBytes(bytes.data() + sent,
                                 static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20)));
        if (n <= 0)
            throw Poco::Net::NetException("send failed");
        sent += static_cast<size_t>(n);
    }
}

// Reads the request head (up to the blank line) into `head`; what came after it stays in `rest`.
bool readHead(Poco::Net::StreamSocket& socket, std::string& head, std::string& rest)
{
    std::string data;
    char buffer[4096];
    for (;;) {
        // Searches all the data again after each read, so a blank line split between two reads is
        // found.
        size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Keeps the line break of the last field and drops the blank line. What follows
            // already belongs to the body.
            head = data.substr(0, end + 2);
            rest = data.substr(end + 4);
            return true;
        }
        if (data.size() > kMaxHeadBytes)
            return false;
        int n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

// Returns the first match when a header is repeated.
std::optional<std::string> Request::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (equalNoCase(key, name))
            return value;
    return std::nullopt;
}

// Fills `request` from the head and returns false when it is malformed. The caller then closes the
// connection without a reply or a record.
bool parseRequestHead(const std::string& head, Request& request)
{
    size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    size_t a = line.find(' ');
    // A missing first space carries over into b, so one test covers both. In "GET /query HTTP/1.0"
    // the spaces are at 3 and 10, which makes the target "/query".
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos)
        return false;
    request.method = line.substr(0, a);
    request.target = line.substr(a + 1, b - a - 1);
    request.version = line.substr(b + 1);
    size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        std::string field = head.substr(at, end - at);
        at = end + 2;
        if (field.empty())
            continue;
        size_t colon = field.find(':');
        if (colon == std::string::npos)
            return false;
        request.headers.emplace_back(trim(std::string_view(field).substr(0, colon)),
                                     trim(std::string_view(field).substr(colon + 1)));
    }
    if (auto length = request.header("Content-Length")) {
        char* end = nullptr;
        errno = 0;
        long long value = std::strtoll(length->c_str(), &end, 10);
        // Refuses an empty value, trailing characters as in "12x", negative numbers and numbers
        // out of range. Without the header, content_length keeps its initial value.
        if (length->empty() || *end != '\0' || value < 0 || errno == ERANGE)
            return false;
        request.content_length = value;
    }
    // Routes are kept without the leading slash: "/query" becomes "query". Anything after the
    // path, such as a query string, stays part of the route.
    request.route = request.target;
    if (!request.route.empty() && request.route[0] == '/')
        request.route.erase(0, 1);
    return true;
}

SceneServer::SceneServer() : SceneServer(Options{}) {}

SceneServer::SceneServer(const Options& options)
    : m_render_states{options.render_state}, m_session_id(options.session_id),
      m_keep_bodies(options.keep_bodies)
{
    // With port 0 the system picks a free port, which is why the port is read back from the
    // listener below.
    m_listener.bind(Poco::Net::SocketAddress("127.0.0.1", options.port), true);
    m_listener.listen(64);
    m_port = m_listener.address().port();
    // Started last, when the listener is ready for the loop to poll.
    m_accept_thread = std::thread([this] { acceptLoop(); });
}

SceneServer::~SceneServer()
{
    // The order matters: once the accept thread has been joined, no connection can be added, so
    // the list taken below is complete.
    m_stopping = true;
    stopListening();
    if (m_accept_thread.joinable())
        m_accept_thread.join();
    std::list<Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        // The threads are joined without the mutex, because each needs it to finish in serve.
        // Swapping a list leaves its elements where they are, so the Connection pointers held by
        // the threads stay valid.
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        if (connection.thread.joinable())
            connection.thread.join();
}

void SceneServer::stopListening()
{
    // The exchange lets only the first caller shut the socket down; both the destructor and a
    // connection's thread can get here.
    if (m_listening.exchange(false)) {
        // Shutting the listening socket down refuses every later connect at once and wakes the
        // accept loop, which then closes it.
        ::shutdown(m_listener.impl()->sockfd(), SHUT_RDWR);
    }
}

void SceneServer::acceptLoop()
{
    while (!m_stopping && m_listening) {
        try {
            // Waits 50 ms at most, so that the flags are looked at again even when nobody
            // connects.
            if (!m_listener.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ))
                continue;
            // The accepted socket moves into its connection's thread, so that this thread takes
            // no part in its reference count once that thread runs (the count lives in POCO's
            // uninstrumented code, where a race detector cannot see it synchronise).
            auto socket = std::make_unique<Poco::Net::StreamSocket>(m_listener.acceptConnection());
            std::lock_guard lock(m_mutex);
            // Reap the threads of connections that have ended.
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                // serve sets `done` in its last locked section, so the thread needs the mutex no
                // more and joining it here, with the mutex held, cannot deadlock.
                if (it->done) {
                    it->thread.join();
                    it = m_connections.erase(it);
                } else {
                    ++it;
                }
            }
            // Counted before the thread starts; otherwise waitIdle could see 0 while a connection
            // is about to be served.
            ++m_active;
            // A list keeps its elements in place when others are added or erased, so the thread
            // can hold on to this reference.
            Connection& connection = m_connections.emplace_back();
            connection.thread =
                std::thread([this, socket = std::move(socket), &connection] { serve(*socket, &connection); });
        } catch (const Poco::Exception&) {
            // After stopListening an error here is the expected end. Any other error costs one
            // round, and the loop goes on.
            if (!m_listening)
                break;
        }
    }
    // Closed by the thread that polls it, so the socket cannot vanish under a running poll.
    m_listener.close();
}

void SceneServer::serve(Poco::Net::StreamSocket socket, Connection* connection)
{
    Request request;
    size_t record = 0;
    bool recorded = false;
    try {
        socket.setReceiveTimeout(Poco::Timespan(kReceiveTimeoutMs * 1000LL));
        socket.setNoDelay(true);
        std::string head, rest;
        if (readHead(socket, head, rest) && parseRequestHead(head, request)) {
            size_t length = request.content_length < 0 ? 0 : static_cast<size_t>(request.content_length);
            // The first reads may bring more than the body: with 10 bytes announced and 14 at
            // hand, 4 count as extra.
            request.body = rest.substr(0, std::min(rest.size(), length));
            request.extra_bytes = rest.size() - request.body.size();
            if (request.body.size() < length) {
                // Read exactly the announced body, not to the end of the connection.
                request.body.reserve(std::min<size_t>(length, size_t(1) << 30));
                std::string chunk(std::min<size_t>(length - request.body.size(), 1 << 20), '\0');
                while (request.body.size() < length) {
                    size_t want = std::min(chunk.size(), length - request.body.size());
                    int n = socket.receiveBytes(chunk.data(), static_cast<int>(want));
                    // The client closed early. The short body is still recorded, and handle
                    // answers it with 400.
                    if (n <= 0)
                        break;
                    request.body.append(chunk.data(), static_cast<size_t>(n));
                }
            }
            {
                std::lock_guard lock(m_mutex);
                // Counts from 0 for each route, matching the index given to react().
                request.route_index = m_route_counts[request.route]++;
                record = m_requests.size();
                // Recorded before it is handled, so requestCount() sees it even while a reaction
                // delays the reply. Only the stored copy loses its body; handle still needs the
                // other.
                m_requests.push_back(request);
                if (!m_keep_bodies)
                    m_requests.back().body.clear();
                recorded = true;
            }
            handle(socket, request, record);
        }
    } catch (const Poco::Exception&) {
    } catch (const std::exception&) {}
    {
        std::lock_guard lock(m_mutex);
        if (!m_keep_bodies)
            request.body = std::string();
        // Replaces the entry with the final state, including the extra bytes counted after the
        // reply. This also runs when handling ended in an exception.
        if (recorded)
            m_requests[record] = std::move(request);
        // Set together with the count under one lock, as the accept loop and waitIdle read them
        // under it.
        connection->done = true;
        --m_active;
    }
    m_idle.notify_all();
}

// A reaction for the exact index wins over one for index -1, which covers every request of the
// route. With index 2, only the third request is affected. The caller must hold m_mutex.
Reaction SceneServer::reactionFor(const std::string& route, int index) const
{
    auto it = m_reactions.find({route, index});
    if (it == m_reactions.end())
        it = m_reactions.find({route, -1});
    return it == m_reactions.end() ? Reaction{} : it->second;
}

void SceneServer::handle(Poco::Net::StreamSocket& socket, Request& request, size_t record)
{
    Reaction reaction;
    int32_t session_id;
    {
        std::lock_guard lock(m_mutex);
        // Copied, so that a later react() or setSessionId() does not change a request already
        // under way.
        reaction = reactionFor(request.route, request.route_index);
        session_id = m_session_id;
    }

    int status = 200;
    std::string body;
    bool body_length_ok =
        request.content_length < 0 || request.body.size() == static_cast<size_t>(request.content_length);
    std::optional<FencePair> completed;
    try {
        if (!body_length_ok) {
            throw WireError("body shorter than Content-Length");
        } else if (request.route == "protocol_version" && request.method == "GET") {
            body = "126";
        } else if (request.method != "POST") {
            status = 404;
        } else if (request.route == "query") {
            request.query_type = readQueryBody(request.body, request.message);
            WireHeader reply = request.message;
            reply.timestamp = 0;
            // nextRenderState takes m_mutex itself, so it is called without the lock.
            body = writeResponseBody(reply, nextRenderState());
        } else if (request.route == "fence") {
            // Here and in the routes below the body is decoded before locking: a malformed one
            // throws before the scene is touched, and a long one does not hold up other
            // connections.
            request.fence = readFenceBody(request.body, request.message);
            std::lock_guard lock(m_mutex);
            // 1 opens a fence and 2 closes it. Other types are noted as errors in the scene, while
            // the reply stays 200.
            if (request.fence->fence_type == 1)
                m_scene.beginFence(request.message, *request.fence);
            else if (request.fence->fence_type == 2)
                completed = m_scene.endFence(request.message);
            else
                m_scene.fence_errors.push_back("fence type " + std::to_string(request.fence->fence_type));
        } else if (request.route == "delete") {
            request.deletion = readDeleteBody(request.body, request.message);
            std::lock_guard lock(m_mutex);
            m_scene.applyDelete(*request.deletion);
            m_scene.noteMessage(request.message.message_id, "delete");
        } else if (request.route == "set") {
            size_t offset = readSetHeader(request.body, request.message);
            ms::ScenePtr scene = decodeScene(request.body, offset);
            std::lock_guard lock(m_mutex);
            request.set = m_scene.applySet(scene);
            m_scene.noteMessage(request.message.message_id, "set");
        } else {
            status = 404;
        }
    } catch (const std::exception& e) {
        // The error text goes into the record only; the client gets status 400 with an empty body.
        request.decode_error = e.what();
        status = 400;
        body.clear();
    }
    {
        std::lock_guard lock(m_mutex);
        // Stored before the reply, so the decoded parts are on record by the time the client hears
        // back.
        m_requests[record] = request;
        if (!m_keep_bodies)
            m_requests[record].body = std::string();
    }

    // Before the reply, so that whatever the callback prints comes before the client hears back.
    if (completed) {
        std::function<void(const FencePair&)> callback;
        {
            std::lock_guard lock(m_mutex);
            // Called on a copy without the lock, so the callback may use methods that lock, such
            // as describe() or react(). requests() and scene() would wait in it for this very
            // connection until their time runs out.
            callback = m_on_fence_end;
        }
        if (callback)
            callback(*completed);
    }

    // The scene has been updated by now, so a client that gives up during the delay has still had
    // its change applied.
    if (reaction.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reaction.delay_ms));
    // Comes before the reply: a client that has its answer finds the next connect refused.
    if (reaction.stop_listening)
        stopListening();
    if (reaction.close_without_reply) {
        socket.close();
        return;
    }
    // Overrides whatever was worked out above, the 400 of a failed decode included. The scene is
    // not affected.
    if (reaction.status)
        status = *reaction.status;
    if (reaction.body)
        body = *reaction.body;

    std::string reply;
    // Sent byte for byte, without a status line or headers of our own. The recorded status is
    // still the one above.
    if (reaction.raw_reply) {
        reply = *reaction.raw_reply;
    } else {
        reply = "HTTP/1.0 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
        reply += "Content-Type: application/octet-stream\r\n";
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        // The handshake reply alone carries the session id. A value of session_header other than
        // Normal and Custom leaves the header out.
        if (request.route == "protocol_version") {
            if (reaction.session_header == Reaction::SessionHeader::Normal)
                reply += "server_session_id: " + std::to_string(session_id) + "\r\n";
            else if (reaction.session_header == Reaction::SessionHeader::Custom)
                reply += "server_session_id: " + reaction.session_header_value + "\r\n";
        }
        reply += "Connection: close\r\n\r\n";
        reply += body;
    }
    sendAll(socket, reply);
    // Set in both places: the entry shows it at once, and serve later overwrites the entry with
    // `request`.
    request.status = status;
    {
        std::lock_guard lock(m_mutex);
        m_requests[record].status = status;
    }

    // Wait for the client to close; anything it sends now lay beyond its Content-Length.
    socket.shutdownSend();
    // Two seconds for each read, not in all. Running out of time throws, which ends the loop like
    // a close does.
    socket.setReceiveTimeout(Poco::Timespan(2, 0));
    char buffer[4096];
    for (;;) {
        int n = 0;
        try {
            n = socket.receiveBytes(buffer, sizeof buffer);
        } catch (const Poco::Exception&) {
            break;
        }
        if (n <= 0)
            break;
        request.extra_bytes += static_cast<size_t>(n);
    }
    socket.close();
}

void SceneServer::react(const std::string& route, int index, const Reaction& reaction)
{
    std::lock_guard lock(m_mutex);
    // Replaces an earlier reaction for the same route and index.
    m_reactions[{route, index}] = reaction;
}

void SceneServer::clearReactions()
{
    std::lock_guard lock(m_mutex);
    m_reactions.clear();
}

void SceneServer::setRenderState(std::vector<std::string> texts)
{
    std::lock_guard lock(m_mutex);
    // A single state, which every later query gets.
    m_render_states = {std::move(texts)};
    m_render_state_next = 0;
}

void SceneServer::setRenderStateSequence(const std::vector<std::string>& states)
{
    std::lock_guard lock(m_mutex);
    m_render_states.clear();
    for (const auto& state : states)
        m_render_states.push_back({state});
    // The list must never be empty, because nextRenderState subtracts 1 from its size.
    if (m_render_states.empty())
        m_render_states.emplace_back();
    m_render_state_next = 0;
}

std::vector<std::string> SceneServer::nextRenderState()
{
    std::lock_guard lock(m_mutex);
    // Goes through the states once and then repeats the last: A, B gives A, B, B, B. The counter
    // stops at the size of the list.
    size_t index = std::min(m_render_state_next, m_render_states.size() - 1);
    if (m_render_state_next < m_render_states.size())
        ++m_render_state_next;
    return m_render_states[index];
}

void SceneServer::setSessionId(int32_t session_id)
{
    std::lock_guard lock(m_mutex);
    m_session_id = session_id;
}

void SceneServer::setFenceEndCallback(std::function<void(const FencePair&)> callback)
{
    std::lock_guard lock(m_mutex);
    m_on_fence_end = std::move(callback);
}

void SceneServer::waitIdle() const
{
    std::unique_lock lock(m_mutex);
    // Gives up after 10 seconds without an error, and the callers then go on with what is there.
    m_idle.wait_for(lock, std::chrono::seconds(10), [this] { return m_active == 0; });
}

std::vector<Request> SceneServer::requests() const
{
    // Must come before the lock, since waitIdle takes the mutex itself.
    waitIdle();
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t SceneServer::requestCount() const
{
    // Does not wait, so it can be polled while requests are still being handled.
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

SyncedScene SceneServer::scene() const
{
    waitIdle();
    std::lock_guard lock(m_mutex);
    // Returns a copy, which later updates do not change.
    return m_scene;
}

std::string SceneServer::describe() const
{
    // Does not wait for open connections, unlike scene(), so the text may show a fence that is
    // still open.
    std::lock_guard lock(m_mutex);
    return m_scene.describe();
}

} // namespace orva
