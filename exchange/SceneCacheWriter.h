#pragma once
// The exporter that writes scene-cache files: each kick writes its lists as one frame of a
// SceneCacheOutputFile.
#include <string>

#include "exchange/SceneCacheOutputFile.h"
#include "exchange/SceneCacheSettings.h"
#include "exchange/SceneExporter.h"

namespace ms {

class SceneCacheWriter : public SceneExporter {
public:
    SceneCacheWriter() = default;
    // As close().
    ~SceneCacheWriter() override;

    // Finishes a file already open, then opens `path`. False (and no file) when it cannot be
    // written.
    bool open(const std::string& path, const SceneCacheOutputSettings& settings);
    // Writes what is queued and finishes the file. False when a frame or the end of the file could
    // not be written; true when no file is open.
    bool close();

    // True while the file's writer task runs.
    bool isExporting() override;
    // Writes every queued frame; the callbacks of those frames have run when it returns.
    void wait() override;
    // Writes the lists as one frame at `time` (nothing when no file is open). on_prepare runs
    // here; on_success or on_error, then on_complete, run on the writer task once the frame is
    // written or has failed. The lists are cleared at once.
    void kick() override;

    std::string path;
    float time = 0.0f; // frame time of the next kick; never advanced here

private:
    void write();

    SceneCacheOutputFilePtr m_file;
};

} // namespace ms
