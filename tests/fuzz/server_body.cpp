// The scene server's body readers (WireReader.h) and its scene decoding. The first byte picks the
// route: fence, query, delete, set.
#include "FuzzSupport.h"
#include "tools/orva-scene-server/SyncedScene.h"
#include "tools/orva-scene-server/WireReader.h"

MF_FUZZ_TARGET
{
    if (size < 1)
        return 0;
    const std::string body = fuzz::bytesOf(data + 1, size - 1);
    orva::WireHeader header;
    // WireError for the body's form, the scene reader's runtime errors for a set's scene.
    fuzz::cleanOrFinding([&] {
        switch (data[0] % 4) {
        case 0: orva::readFenceBody(body, header); break;
        case 1: orva::readQueryBody(body, header); break;
        case 2: orva::readDeleteBody(body, header); break;
        default: {
            const size_t offset = orva::readSetHeader(body, header);
            if (offset > body.size())
                fuzz::finding("scene offset beyond the body");
            if (!orva::decodeScene(body, offset))
                fuzz::finding("empty scene without an error");
        }
        }
    });
    return 0;
}
