#pragma once
// Writing scene-cache files: SceneCacheOutputFile turns a stream of scenes into a file, preparing
// and encoding frames on background tasks while earlier frames are written.
#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/BufferEncoder.h"
#include "exchange/SceneCacheSettings.h"
#include "scene/Scene.h"

namespace ms {

class SceneCacheOutputFile {
public:
    // Runs on the writer task once the frame is in the file (true) or could not be (false).
    using FrameCallback = std::function<void(bool written)>;

    struct SceneSegment {
        int32_t index = 0;
        ScenePtr segment;
        BufferEncoder::Buffer encoded;
        std::future<void> task;
    };

    struct SceneRecord {
        int32_t id = 0;
        float time = 0.0f;
        ScenePtr scene;
        std::vector<SceneSegment> segments;
        std::shared_future<void> task; // preparation
        bool is_base = false;          // strip mode: this frame is the base of every later one
        std::shared_future<void> base_ready;
        FrameCallback on_written;
    };
    using SceneRecordPtr = std::shared_ptr<SceneRecord>;

    // Opens `path` for writing (truncating) and writes the header. An unopenable path gives an
    // invalid file that writes nothing.
    SceneCacheOutputFile(const std::string& path, const SceneCacheOutputSettings& settings);
    // Finishes the file (see finish).
    ~SceneCacheOutputFile();
    SceneCacheOutputFile(const SceneCacheOutputFile&) = delete;
    SceneCacheOutputFile& operator=(const SceneCacheOutputFile&) = delete;

    // The stream exists and has failed neither to open nor to write.
    bool isValid() const;
    // Queues one frame at `time`; blocks while too many frames wait (100 ms steps). The scene's
    // entities are sorted, possibly renamed, stripped and imported in place. `on_written` runs on
    // the writer task after the frame was written or has failed; on an invalid or finished file
    // it runs at once with false.
    void write(ScenePtr scene, float time, FrameCallback on_written = {});
    // True while the writer task runs; queued frames alone do not count.
    bool isWriting();
    // Writes every queued frame before returning.
    void wait();
    // Writes every queued frame, then the end marker and the entity table, and closes the file.
    // True when the file was opened and every frame and the end reached it. Later calls return
    // the same result without writing.
    bool finish();

    const SceneCacheOutputSettings& settings() const { return m_settings; }
    // The header's settings: the compression level is the one the encoder uses (clamped).
    const SceneCacheSettings& cacheSettings() const { return m_settings.cache_settings; }
    int32_t framesWritten() const { return m_frames_written.load(); }

private:
    struct EntityTracker {
        int32_t type = 0; // 0 = not yet set
        int32_t id = 0;
        int32_t unchanged_count = 0;
        int32_t topology_unchanged_count = 0;
    };

    void writeHeader();
    void kickWriter();
    void writerLoop();
    void prepare(SceneRecord& record);
    void split(SceneRecord& record);
    // A byte buffer left by an earlier frame (empty when there is none), and its return.
    BufferEncoder::Buffer takeBuffer();
    void giveBack(BufferEncoder::Buffer&& buffer);
    bool writeRecord(SceneRecord& record);
    void trackEntities(const Scene& scene);
    bool writeEnd();

    std::unique_ptr<std::ofstream> m_stream;
    SceneCacheOutputSettings m_settings;

    // Guards the queue, the queued count's updates and the writer-task state.
    std::mutex m_mutex;
    std::deque<SceneRecordPtr> m_queue;
    std::shared_future<void> m_writer;
    bool m_writer_running = false;

    // Written by the first preparation in strip mode; later preparations read it only after
    // waiting for that one.
    ScenePtr m_base;
    std::atomic<bool> m_base_ready{false};
    std::shared_future<void> m_base_task;
    bool m_base_assigned = false;

    int32_t m_next_id = 0;
    std::atomic<int32_t> m_frames_written{0};
    std::atomic<int32_t> m_queued{0};
    std::atomic<bool> m_failed{false};
    bool m_finished = false;
    bool m_finish_result = false;

    std::vector<EntityTracker> m_trackers; // writer task only
    BufferEncoderPtr m_encoder;

    // Serialization and encoding buffers of frames already written, for the frames to come.
    std::mutex m_buffers_mutex;
    std::vector<BufferEncoder::Buffer> m_spare_buffers;
};
using SceneCacheOutputFilePtr = std::shared_ptr<SceneCacheOutputFile>;

} // namespace ms
