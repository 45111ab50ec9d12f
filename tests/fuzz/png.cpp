// The SketchUp stand-in's PNG reading from bytes.
#include "FuzzSupport.h"
#include "platform/sketchup/Model.h"

// On success both sides must lie within 1 to su::kMaxPngSide, and the buffer must hold four bytes
// per pixel: 24 for 3x2.
MF_FUZZ_TARGET
{
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool ok = false;
    fuzz::noThrowOrFinding([&] { ok = su::readPngBytes(data, size, width, height, rgba); });
    if (ok && (width == 0 || height == 0 || width > su::kMaxPngSide || height > su::kMaxPngSide ||
               rgba.size() != width * height * 4))
        fuzz::finding("image size");
    return 0;
}
