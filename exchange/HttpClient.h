#pragma once
// Client of the renderer's scene server. Every operation opens its own HTTP/1.0 connection, sends
// one request, reads the whole reply and closes. No operation throws: failures are results and an
// error text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/Message.h"

namespace ms {

// The session id taken when a reply lacks the header that carries the scene server's one.
inline constexpr std::string_view DEFAULT_SESSION_ID_TEXT = "-1";
inline constexpr std::string_view SERVER_SESSION_ID_HEADER = "server_session_id";

class SetMessage;

struct HttpClientSettings {
    std::string server; // host name or address
    uint16_t port = 0;
    int32_t timeout_ms = 0;  // limit for connecting, sending and receiving
    std::string client_name; // put into every begin fence by the sender
};

class HttpClient {
public:
    explicit HttpClient(const HttpClientSettings& client_settings);

    // GET "/protocol_version". True when the server answers 200 with a body whose leading number
    // is 126. Stores the reply's "server_session_id" header in server_session_id for every status
    // (-1 when absent or not a decimal int32). On failure the error text ends in " [server:port]".
    bool probeServer(int32_t timeout_ms);
    // POST "query". The reply on status 200, empty on any failure (with an error text: "Server is
    // stopped." for another status, the library's failure name, or the reason a reply could not be
    // read).
    std::shared_ptr<ResponseMessage> query(const QueryMessage& message, int32_t timeout_ms);
    std::shared_ptr<ResponseMessage> query(const QueryMessage& message);
    // POST "set", "delete" or "fence". True exactly when the server answered 200. Leaves the error
    // text alone.
    bool send(const SetMessage& message);
    bool send(const DeleteMessage& message);
    bool send(const FenceMessage& message);

    const std::string& getErrorMessage() const { return error_message; }

    HttpClientSettings settings;
    int32_t server_session_id = -1;
    std::string error_message;
};

// Judges the reply to the probe: stores the leading int32 of `session_header` (the
// "server_session_id" header's text, "-1" when absent) in server_session_id, -1 when it has none,
// and tells whether the reply is status 200 with a body whose leading number is 126. Otherwise
// `error` is "Server is not working." (another status) or "Version doesn't match server.".
bool readProbeReply(int status, const std::string& session_header, const std::string& body,
                    int32_t& server_session_id, std::string& error);
// The query's reply from its status and body: the ResponseMessage read from the body on status
// 200; empty with `error` set to "Server is stopped." for another status, or to
// "Malformed query reply: <reason>" when the body does not read as a reply. Never throws on bad
// input (only std::bad_alloc can pass).
std::shared_ptr<ResponseMessage> readQueryReply(int status, std::string body, std::string& error);

// The leading decimal integer of `text` (white space, an optional sign, then digits), or
// `fallback` when the text does not start with one or it lies outside the int32 range.
int32_t parseLeadingInt32(const std::string& text, int32_t fallback);

} // namespace ms
