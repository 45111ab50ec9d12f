// ms::readProbeReply. Input: a 16-bit status, a length byte, the "server_session_id" header's
// text of that length, then the body.
#include "FuzzSupport.h"
#include "exchange/HttpClient.h"

// The bytes C8 00 04 "4242" "126" give status 200, header "4242" and body "126". A length byte
// larger than the rest is cut to what is there, leaving an empty body. The session id is checked
// even when the probe fails, so it has to be set from the header whatever the verdict.
MF_FUZZ_TARGET
{
    if (size < 3)
        return 0;
    const int status = (data[0] | data[1] << 8) % 1000;
    const size_t header_length = std::min<size_t>(data[2], size - 3);
    const std::string header = fuzz::bytesOf(data + 3, header_length);
    const std::string body = fuzz::bytesOf(data + 3 + header_length, size - 3 - header_length);
    int32_t session_id = 0;
    std::string error;
    bool ok = false;
    fuzz::noThrowOrFinding([&] { ok = ms::readProbeReply(status, header, body, session_id, error); });
    if (session_id != ms::parseLeadingInt32(header, -1))
        fuzz::finding("session id is not the header's leading number");
    if (ok != (status == 200 && ms::parseLeadingInt32(body, 0) == ms::ProtocolVersion))
        fuzz::finding("probe verdict");
    if (!ok && error != "Server is not working." && error != "Version doesn't match server.")
        fuzz::finding("probe error text: " + error);
    return 0;
}
