#pragma once
// Reading scene-cache files: the file is indexed on open and frames are read and decoded on
// demand, their segments in parallel; recently used frames stay cached and later ones can be
// preloaded on background tasks.
#include <cstdint>
#include <deque>
#include <future>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/BufferEncoder.h"
#include "exchange/SceneCacheSettings.h"
#include "scene/AnimationCurve.h"
#include "scene/Scene.h"

namespace ms {

class BaseSceneCacheInput {
public:
    struct TimeRange {
        float start = 0.0f;
        float end = 0.0f;
    };

    BaseSceneCacheInput();
    virtual ~BaseSceneCacheInput();
    BaseSceneCacheInput(const BaseSceneCacheInput&) = delete;
    BaseSceneCacheInput& operator=(const BaseSceneCacheInput&) = delete;

    virtual float getSampleRate() const = 0;
    // First and last frame time; {0, 0} without frames.
    virtual TimeRange getTimeRange() const = 0;
    virtual size_t getNumFrames() const = 0;
    // Time of frame `index`, clamped to the first and last frame; 0 without frames.
    virtual float getTime(int32_t index) const = 0;
    // The frame at `time`: by the sample rate when it is above 0, else by the frame times.
    virtual int32_t getFrameByTime(float time) const = 0;
    // Frame `index`, or empty when it cannot be read or was the one handed out just before.
    virtual ScenePtr getByIndex(size_t index) = 0;
    // The frame at `time`, optionally interpolated between its neighbours; empty for the same
    // time as the call before.
    virtual ScenePtr getByTime(float time, bool interpolate) = 0;
    // Forgets the scene, indices and time handed out last.
    virtual void refresh() = 0;
    // Starts background loads of the frames after `index` within the preload window, then trims
    // the cache.
    virtual void preload(int32_t index) = 0;
    // An int curve with one key per frame: (frame time, index + offset).
    virtual AnimationCurvePtr getFrameTimesCurve(int32_t offset) = 0;

    const AnimationCurvePtr& getTimeCurve() const { return time_curve; }

    SceneCacheInputSettings settings;
    AnimationCurvePtr time_curve; // one float key per frame: (frame time, frame time)
    int32_t history_limit = 3;    // loaded frames kept cached
    int32_t preload_length = 1;   // frames after a handed-out one that are loaded ahead
};

class SceneCacheInputFile : public BaseSceneCacheInput {
public:
    struct FrameSegment {
        BufferEncoder::Buffer encoded;
        std::future<void> task;
        ScenePtr segment;
        bool error = false;
        float read_time = 0;
        float decode_time = 0;
        uint64_t encoded_size = 0;
        uint64_t decoded_size = 0;
        uint64_t vertex_count = 0;
    };

    struct FrameRecord {
        uint64_t pos = 0;  // file position of the segment data
        uint64_t size = 0; // total size of the segment data
        float time = 0.0f;
        ScenePtr scene;                   // cached; guarded by the reader's state lock
        std::shared_future<void> preload; // guarded by the reader's state lock
        std::vector<uint64_t> segment_sizes;
    };

    // Opens and indexes `path`. Empty when the file cannot be read, its version is not 126, or it
    // holds no readable frame. A file damaged or cut short keeps the frames that lie whole before
    // the damage; its entity table is then ignored.
    static std::shared_ptr<SceneCacheInputFile> create(const std::string& path,
                                                       const SceneCacheInputSettings& settings = {});
    // The same reader over the bytes of a whole file held in memory.
    static std::shared_ptr<SceneCacheInputFile> createFromBytes(std::string bytes,
                                                                const SceneCacheInputSettings& settings = {});

    SceneCacheInputFile();
    // Waits for every pending preload.
    ~SceneCacheInputFile() override;

    float getSampleRate() const override;
    TimeRange getTimeRange() const override;
    size_t getNumFrames() const override;
    float getTime(int32_t index) const override;
    int32_t getFrameByTime(float time) const override;
    ScenePtr getByIndex(size_t index) override;
    ScenePtr getByTime(float time, bool interpolate) override;
    void refresh() override;
    void preload(int32_t index) override;
    AnimationCurvePtr getFrameTimesCurve(int32_t offset) override;

    const SceneCacheHeader& header() const { return m_header; }
    size_t entityRecordCount() const { return m_entity_table.size(); }
    const std::vector<SceneCacheEntityRecord>& entityTable() const { return m_entity_table; }
    // Whether frame `row` is decoded and cached right now.
    bool isCached(size_t row);

private:
    static std::shared_ptr<SceneCacheInputFile> create(std::unique_ptr<std::istream> stream,
                                                       const SceneCacheInputSettings& settings);
    void open(std::unique_ptr<std::istream> stream, const SceneCacheInputSettings& settings);
    ScenePtr loadFrame(size_t row, bool wait_preload);
    ScenePtr decodeFrame(FrameRecord& frame);
    void setupFrame(Scene& scene);
    void startBackgroundLoad(size_t row);
    void trimHistory(); // state lock held
    ScenePtr handOut(ScenePtr scene, size_t preload_row);
    bool stripMode() const { return m_header.settings.has(SceneCacheSettings::strip_unchanged); }

    std::unique_ptr<std::istream> m_stream;
    SceneCacheHeader m_header;
    BufferEncoderPtr m_decoder;
    std::mutex m_read_mutex;  // the stream: one frame's bytes are read at a time
    std::mutex m_state_mutex; // cached scenes, preloads, history, last scenes

    std::vector<FrameRecord> m_frames;
    std::vector<SceneCacheEntityRecord> m_entity_table;
    AnimationCurvePtr m_frame_curve;

    float m_last_time = -1.0f;
    int32_t m_last_index = -1;
    int32_t m_last_index2 = -1;
    ScenePtr m_base;
    ScenePtr m_last_scene;
    ScenePtr m_last_diff;
    std::deque<size_t> m_history;
};
using SceneCacheInputFilePtr = std::shared_ptr<SceneCacheInputFile>;

} // namespace ms
