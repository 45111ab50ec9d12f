// The scene server's request-head parser, on the head as the server cuts it from the connection
// (up to and with the CRLF before the blank line).
#include "FuzzSupport.h"
#include "tools/orva-scene-server/SceneServer.h"

MF_FUZZ_TARGET
{
    std::string head = fuzz::bytesOf(data, size);
    const size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos)
        head.resize(end + 2);
    orva::Request request;
    bool ok = false;
    fuzz::noThrowOrFinding([&] { ok = orva::parseRequestHead(head, request); });
    if (ok && request.content_length < -1)
        fuzz::finding("negative content length");
    return 0;
}
