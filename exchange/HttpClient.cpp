#include "exchange/HttpClient.h"

#include <cctype>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "exchange/SetMessage.h"
#include "meshutil/MemoryStream.h"

namespace ms {
namespace {

constexpr std::streamsize kCopyBufferSize = 8192;

void openSession(Poco::Net::HTTPClientSession& session, int32_t timeout_ms)
{
    Poco::Timespan timeout(Poco::Timespan::TimeDiff(timeout_ms) * 1000);
    session.setTimeout(timeout, timeout, timeout);
}

// Reads the rest of a reply body. The body stream swallows a failure of the connection and only
// ends early, so the failure that the session stored is raised here.
void readBody(Poco::Net::HTTPClientSession& session, std::istream& in, std::string& body)
{
    Poco::StreamCopier::copyToString64(in, body, kCopyBufferSize);
    if (const Poco::Exception* failure = session.networkException())
        failure->rethrow();
}

// The reply's status code. HTTPResponse::getStatus() loads the code as the library's enum, which
// is undefined for a code outside it (such as 543); the library's own writer prints it as a number.
int replyStatus(const Poco::Net::HTTPResponse& response)
{
    std::ostringstream head;
    response.write(head);
    const std::string text = head.str();
    const size_t space = text.find(' ');
    return space == std::string::npos ? 0 : parseLeadingInt32(text.substr(space + 1), 0);
}

// Posts `message` to `target` and returns the reply's status. The reply body goes to `body`; the
// body of a reply with another status than 200 only when `read_any_status` is set. Throws what the
// HTTP library throws.
int post(const HttpClientSettings& settings, const char* target, const Message& message, int32_t timeout_ms,
         std::string& body, bool read_any_status)
{
    Poco::Net::HTTPClientSession session(settings.server, settings.port);
    openSession(session, timeout_ms);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, target,
                                   Poco::Net::HTTPMessage::HTTP_1_0);
    request.setContentType("application/octet-stream");
    request.setExpectContinue(true);
    // Counting first keeps the body out of memory; both passes must write the same bytes.
    mu::CounterStream counter;
    message.serialize(counter);
    counter.flush();
    request.setContentLength64(counter.size());
    std::ostream& out = session.sendRequest(request);
    message.serialize(out);
    out.flush();
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    int status = replyStatus(response);
    if (read_any_status || status == Poco::Net::HTTPResponse::HTTP_OK)
        readBody(session, in, body);
    return status;
}

// Posts `message` and tells whether the server answered 200; every failure counts as a refusal.
bool postAccepted(const HttpClientSettings& settings, const char* target, const Message& message)
{
    try {
        std::string body;
        return post(settings, target, message, settings.timeout_ms, body, true) ==
               Poco::Net::HTTPResponse::HTTP_OK;
    } catch (const std::exception&) {
        return false;
    }
}

// The error text of the exception being handled.
std::string failureText()
{
    try {
        throw;
    } catch (const Poco::TimeoutException&) {
        return "Could not reach server (timeout).";
    } catch (const Poco::Exception& e) {
        return e.name();
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

int32_t parseLeadingInt32(const std::string& text, int32_t fallback)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return fallback;
    int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            return fallback;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return fallback;
    return int32_t(value);
}

bool readProbeReply(int status, const std::string& session_header, const std::string& body,
                    int32_t& server_session_id, std::string& error)
{
    server_session_id = parseLeadingInt32(session_header, -1);
    if (status != Poco::Net::HTTPResponse::HTTP_OK) {
        error = "Server is not working.";
        return false;
    }
    if (parseLeadingInt32(body, 0) != ProtocolVersion) {
        error = "Version doesn't match server.";
        return false;
    }
    return true;
}

std::shared_ptr<ResponseMessage> readQueryReply(int status, std::string body, std::string& error)
{
    if (status != Poco::Net::HTTPResponse::HTTP_OK) {
        error = "Server is stopped.";
        return nullptr;
    }
    // The reply is read from its complete bytes, so every count is bounded by the body.
    std::istringstream in(std::move(body));
    auto reply = std::make_shared<ResponseMessage>();
    try {
        reply->deserialize(in);
    } catch (const std::exception& e) {
        error = std::string("Malformed query reply: ") + e.what();
        return nullptr;
    }
    return reply;
}

HttpClient::HttpClient(const HttpClientSettings& client_settings) : settings(client_settings) {}

bool HttpClient::probeServer(int32_t timeout_ms)
{
    error_message.clear();
    try {
        Poco::Net::HTTPClientSession session(settings.server, settings.port);
        openSession(session, timeout_ms);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/protocol_version",
                                       Poco::Net::HTTPMessage::HTTP_1_0);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        const std::string header =
            response.get(std::string(SERVER_SESSION_ID_HEADER), std::string(DEFAULT_SESSION_ID_TEXT));
        // Stored before the body is read, so that a failure while reading it keeps the id too.
        server_session_id = parseLeadingInt32(header, -1);
        std::string body;
        readBody(session, in, body);
        if (readProbeReply(replyStatus(response), header, body, server_session_id, error_message))
            return true;
    } catch (const std::exception&) {
        error_message = failureText();
    }
    error_message += " [" + settings.server + ":" + std::to_string(int(settings.port)) + "]";
    return false;
}

std::shared_ptr<ResponseMessage> HttpClient::query(const QueryMessage& message)
{
    return query(message, settings.timeout_ms);
}

std::shared_ptr<ResponseMessage> HttpClient::query(const QueryMessage& message, int32_t timeout_ms)
{
    try {
        std::string body;
        // A failed query is judged by its status alone.
        int status = post(settings, "query", message, timeout_ms, body, false);
        return readQueryReply(status, std::move(body), error_message);
    } catch (const std::exception&) {
        error_message = failureText();
    }
    return nullptr;
}

bool HttpClient::send(const SetMessage& message) { return postAccepted(settings, "set", message); }

bool HttpClient::send(const DeleteMessage& message) { return postAccepted(settings, "delete", message); }

bool HttpClient::send(const FenceMessage& message) { return postAccepted(settings, "fence", message); }

} // namespace ms
