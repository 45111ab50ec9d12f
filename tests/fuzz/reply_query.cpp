// ms::readQueryReply. Input: a 16-bit status, then the body.
#include "FuzzSupport.h"
#include "exchange/HttpClient.h"

// A reply is written, read back under status 200 and written again. The two writings are compared,
// not the input, so the input need not be in the writer's own form.
MF_FUZZ_TARGET
{
    if (size < 2)
        return 0;
    const int status = (data[0] | data[1] << 8) % 1000;
    const std::string body = fuzz::bytesOf(data + 2, size - 2);
    std::string error;
    std::shared_ptr<ms::ResponseMessage> reply;
    fuzz::noThrowOrFinding([&] { reply = ms::readQueryReply(status, body, error); });
    if (!reply) {
        // Without a reply the error text depends on the status: a 200 must blame the body,
        // anything else the server.
        if (status == 200 ? error.rfind("Malformed query reply: ", 0) != 0 : error != "Server is stopped.")
            fuzz::finding("query error text: " + error);
        return 0;
    }
    if (status != 200)
        fuzz::finding("a reply for status " + std::to_string(status));
    const std::string first = fuzz::written(*reply);
    std::shared_ptr<ms::ResponseMessage> again;
    fuzz::noThrowOrFinding([&] { again = ms::readQueryReply(200, first, error); });
    if (!again || fuzz::written(*again) != first)
        fuzz::finding("query reply round trip");
    return 0;
}
