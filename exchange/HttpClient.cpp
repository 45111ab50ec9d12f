#include "exchange/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include "exchange/SetMessage.h"
#include "meshutil/MemoryStream.h"
#include "meshutil/RawVector.h"

namespace ms {
namespace {

constexpr std::streamsize kCopyBufferSize = 8192;
// Small writes of a request body gather in a buffer of this size; writes of at least
// kDirectSendBytes go to the connection from where they lie.
constexpr int64_t kSendBufferSize = 256 * 1024;
constexpr int64_t kDirectSendBytes = 64 * 1024;

// Sends a request body of a known length straight to the connection, so that nothing copies it
// more than once. The body's last byte waits for finish(), which sends it only when exactly the
// announced bytes were written: a serializer that writes another size than it counted never
// completes a request, and the server sees a body cut short. A failure of the connection fails
// the writing stream and is raised by finish().
class BodyStreamBuf : public std::streambuf {
public:
    BodyStreamBuf(Poco::Net::StreamSocket& socket, int64_t length) : m_socket(socket), m_length(length)
    {
        m_buffer.resize(size_t(std::clamp<int64_t>(length, 1, kSendBufferSize)));
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

    // Sends the rest of a complete body. Throws what the connection threw, or std::logic_error when
    // the body's size differs from the announced length.
    void finish()
    {
        if (!m_failure && (m_overrun || written() != m_length))
            throw std::logic_error("request body differs from its counted length");
        if (!m_failure)
            flushBuffer();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        // The buffer is full; with room for one more byte it does not end the body.
        if (!admits(1) || !flushBuffer())
            return traits_type::eof();
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (n <= 0)
            return 0;
        if (!admits(n))
            return 0;
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, size_t(n));
            pbump(int(n));
            return n;
        }
        if (!flushBuffer())
            return 0;
        std::streamsize kept = n;
        if (n >= kDirectSendBytes) {
            // All but a last byte of the body, which stays behind for finish().
            const int64_t direct = m_sent + n == m_length ? n - 1 : n;
            if (!send(s, direct))
                return 0;
            s += direct;
            kept = n - direct;
        }
        std::memcpy(pptr(), s, size_t(kept)); // the buffer is empty and kept < kDirectSendBytes
        pbump(int(kept));
        return n;
    }

    // Nothing is sent before the body is known to be complete (finish).
    int sync() override { return 0; }

private:
    int64_t written() const { return m_sent + (pptr() - pbase()); }

    // False, marking the overrun, when `n` more bytes would pass the announced length.
    bool admits(int64_t n)
    {
        if (m_failure)
            return false;
        if (written() + n > m_length) {
            m_overrun = true;
            return false;
        }
        return true;
    }

    bool flushBuffer()
    {
        const int64_t n = pptr() - pbase();
        if (n > 0 && !send(pbase(), n))
            return false;
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return true;
    }

    bool send(const char* data, int64_t n)
    {
        try {
            while (n > 0) {
                const int chunk = int(std::min<int64_t>(n, int64_t(1) << 30));
                const int sent = m_socket.sendBytes(data, chunk);
                if (sent <= 0)
                    throw Poco::Net::NetException("request body not sent");
                data += sent;
                n -= sent;
                m_sent += sent;
            }
            return true;
        } catch (...) {
            m_failure = std::current_exception();
            return false;
        }
    }

    Poco::Net::StreamSocket& m_socket;
    const int64_t m_length;
    int64_t m_sent = 0;
    mu::PlainRawVector<char> m_buffer;
    std::exception_ptr m_failure;
    bool m_overrun = false;
};

// Sends the request head through the library's stream, then the body of `length` bytes as
// `message` serializes it, straight to the connection.
void sendRequest(Poco::Net::HTTPClientSession& session, Poco::Net::HTTPRequest& request,
                 const Message& message, int64_t length)
{
    std::ostream& head = session.sendRequest(request);
    head.flush();
    if (const Poco::Exception* failure = session.networkException())
        failure->rethrow();
    BodyStreamBuf body_buf(session.socket(), length);
    std::ostream body(&body_buf);
    message.serialize(body);
    body_buf.finish();
}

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
    sendRequest(session, request, message, counter.size());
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
