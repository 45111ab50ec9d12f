// The scene-cache reader over bytes in memory: the index, every frame by index, and frames by
// time with and without interpolation. The reader reports failures as empty results; nothing
// may throw.
#include "FuzzSupport.h"
#include "exchange/SceneCacheInputFile.h"
#include "platform/os/DebugOutput.h"

MF_FUZZ_TARGET
{
    os::DebugOutputRecorder quiet;
    fuzz::noThrowOrFinding([&] {
        auto in = ms::SceneCacheInputFile::createFromBytes(fuzz::bytesOf(data, size));
        if (!in)
            return;
        const size_t frames = std::min<size_t>(in->getNumFrames(), 64);
        for (size_t i = 0; i < frames; ++i) {
            in->refresh();
            in->getByIndex(i);
        }
        const auto range = in->getTimeRange();
        for (float t : {range.start, (range.start + range.end) / 2, range.end, range.end + 1}) {
            in->refresh();
            in->getByTime(t, true);
            in->refresh();
            in->getByTime(t, false);
        }
        in->getFrameTimesCurve(1);
    });
    return 0;
}
