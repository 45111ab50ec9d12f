/*
 * Indexes a scene-cache stream once on opening and decodes frames on demand, handing out whole,
 * interpolated or differential scenes. Requests by time or index end in loadFrame, which joins a
 * running preload, returns a cached scene or decodes the frame's segments in parallel tasks. In
 * strip mode frame 0 is loaded first and kept as the base that later frames are merged with.
 * m_read_mutex serializes use of the stream, while m_state_mutex guards cached scenes, preload
 * futures and the load history. The frame index itself stays fixed after open.
 */
#include "exchange/SceneCacheInputFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include "exchange/SceneCacheTask.h"
#include "meshutil/Log.h"
#include "meshutil/MemoryStream.h"
#include "meshutil/Time.h"

namespace ms {

BaseSceneCacheInput::BaseSceneCacheInput() : time_curve(AnimationCurve::create()) {}
BaseSceneCacheInput::~BaseSceneCacheInput() = default;

namespace {

// Reads exactly n bytes; false when the file has fewer.
bool readExact(std::istream& is, void* dst, uint64_t n)
{
    if (n == 0)
        return true;
    is.read(static_cast<char*>(dst), std::streamsize(n));
    return is.gcount() == std::streamsize(n);
}

} // namespace

SceneCacheInputFile::SceneCacheInputFile() = default;

// Preload tasks capture this object, so they must end before its members go. The futures are
// copied under the lock but waited for outside it, because a finishing task takes the same mutex
// to store its scene.
SceneCacheInputFile::~SceneCacheInputFile()
{
    std::vector<std::shared_future<void>> pending;
    {
        std::lock_guard<std::mutex> lock(m_state_mutex);
        for (auto& f : m_frames)
            if (f.preload.valid())
                pending.push_back(f.preload);
    }
    for (auto& p : pending)
        p.wait();
}

std::shared_ptr<SceneCacheInputFile> SceneCacheInputFile::create(const std::string& path,
                                                                 const SceneCacheInputSettings& settings)
{
    return create(std::make_unique<std::ifstream>(path, std::ios::binary | std::ios::in), settings);
}

std::shared_ptr<SceneCacheInputFile>
SceneCacheInputFile::createFromBytes(std::string bytes, const SceneCacheInputSettings& settings)
{
    return create(std::make_unique<std::istringstream>(std::move(bytes), std::ios::binary | std::ios::in),
                  settings);
}

// The other factories end here. A stream that cannot be read, has another version or yields no
// complete frame gives an empty index, which callers see as a null pointer.
std::shared_ptr<SceneCacheInputFile> SceneCacheInputFile::create(std::unique_ptr<std::istream> stream,
                                                                 const SceneCacheInputSettings& settings)
{
    auto r = std::make_shared<SceneCacheInputFile>();
    r->open(std::move(stream), settings);
    if (r->m_frames.empty())
        return nullptr;
    return r;
}

// Scans the frame headers without decoding the payloads, then sorts the index, builds the time
// curve, reads the optional entity table and loads the base frame. An early return leaves m_frames
// empty, while damage further on keeps the complete frames found so far.
void SceneCacheInputFile::open(std::unique_ptr<std::istream> stream,
                               const SceneCacheInputSettings& input_settings)
{
    settings = input_settings;
    m_frames.reserve(512);
    m_stream = std::move(stream);
    std::istream& is = *m_stream;
    if (!is)
        return;
    is.seekg(0, std::ios::end);
    const std::streamoff end = is.tellg();
    is.seekg(0, std::ios::beg);
    if (end < 0 || !is)
        return;
    const uint64_t file_size = uint64_t(end);

    SceneCacheHeader header;
    header.version = 0;
    if (!readExact(is, &header, sizeof(header)) || header.version != kSceneCacheVersion)
        return;
    m_header = header;
    m_decoder = createBufferEncoder(m_header.settings.encoding, m_header.settings.zstd_compression_level);

    // Every count and size is checked against what the file still holds, so a damaged field
    // ends the scan instead of driving a read or an allocation.
    uint64_t pos = sizeof(SceneCacheHeader);
    bool end_found = false;
    for (;;) {
        if (file_size - pos < sizeof(SceneCacheFrameHeader))
            break;
        SceneCacheFrameHeader fh;
        if (!readExact(is, &fh, sizeof(fh)))
            break;
        pos += sizeof(fh);
        // A header with zero segments ends the frame list. The entity table is looked for only
        // after this marker, since after a broken scan pos does not point at it.
        if (fh.segment_count == 0) {
            end_found = true;
            break;
        }
        // A NaN time would break the ordering that the sort below relies on. Dividing the
        // remaining bytes avoids an overflowing product: with 80 bytes left, at most 10 segment
        // sizes can follow.
        if (std::isnan(fh.time) || fh.segment_count > (file_size - pos) / sizeof(uint64_t))
            break;
        FrameRecord frame;
        frame.time = fh.time;
        frame.segment_sizes.resize(fh.segment_count);
        if (!readExact(is, frame.segment_sizes.data(), uint64_t(fh.segment_count) * sizeof(uint64_t)))
            break;
        pos += uint64_t(fh.segment_count) * sizeof(uint64_t);
        const uint64_t left = file_size - pos;
        uint64_t total = 0;
        bool fits = true;
        for (uint64_t s : frame.segment_sizes) {
            // total never exceeds left, so the subtraction cannot wrap, whereas adding a huge size
            // to total could. With 100 bytes left, sizes 60 and 50 fail at the second, as 50 > 40.
            if (s > left - total) {
                fits = false;
                break;
            }
            total += s;
        }
        if (!fits)
            break;
        frame.pos = pos;
        frame.size = total;
        pos += total;
        is.seekg(std::streamoff(pos), std::ios::beg);
        if (!is)
            break;
        m_frames.push_back(std::move(frame));
    }

    // Lookups by time need ascending order. Frames with equal times keep their order in the file.
    // Rows are positions in this sorted list, so nothing may reorder it once rows are in use.
    std::stable_sort(m_frames.begin(), m_frames.end(),
                     [](const FrameRecord& a, const FrameRecord& b) { return a.time < b.time; });

    if (time_curve->data_type == AnimationCurve::kUnknown)
        time_curve->data_type = AnimationCurve::kFloat;
    time_curve->data.resizeDiscard(m_frames.size() * AnimationCurve::keySize(time_curve->data_type));
    for (size_t i = 0; i < m_frames.size(); ++i) {
        // Time and value are the same number, so the curve maps each frame time to itself.
        float key[2] = {m_frames[i].time, m_frames[i].time};
        std::memcpy(time_curve->at(i), key, sizeof(key));
    }

    if (end_found && file_size - pos >= sizeof(uint64_t)) {
        uint64_t length = 0;
        // The length prefix itself is taken off the remaining bytes: with 108 bytes left, a table
        // of at most 100 encoded bytes is accepted.
        if (readExact(is, &length, sizeof(length)) && length <= file_size - pos - sizeof(uint64_t)) {
            BufferEncoder::Buffer encoded{};
            encoded.resizeDiscard(size_t(length));
            BufferEncoder::Buffer decoded;
            try {
                if (readExact(is, encoded.data(), length)) {
                    m_decoder->decode(decoded, encoded);
                    // Only a whole number of records is taken. When the table is missing, cut
                    // short or undecodable, the frames stay usable and setupFrame merely has no
                    // flags to apply.
                    if (decoded.size() % sizeof(SceneCacheEntityRecord) == 0) {
                        m_entity_table.resize(decoded.size() / sizeof(SceneCacheEntityRecord));
                        if (!decoded.empty())
                            std::memcpy(m_entity_table.data(), decoded.cdata(), decoded.size());
                    }
                }
            } catch (const std::exception& e) {
                mu::logException(e.what());
            }
        }
    }

    // Must come after the sort, which decides what row 0 is, and after the entity table is read.
    // m_base is still empty during this call, so frame 0 is set up without being merged with
    // itself.
    if (stripMode() && !m_frames.empty())
        m_base = loadFrame(0, true);
}

// Returns the cached scene of a row or decodes and caches it. wait_preload must be false inside a
// preload task: the future stored for the row is that task's own, and waiting for it would never
// end.
ScenePtr SceneCacheInputFile::loadFrame(size_t row, bool wait_preload)
{
    if (row >= m_frames.size())
        return nullptr;
    // Later frames of a strip-mode file are deltas against frame 0: without it they mean nothing.
    if (stripMode() && row != 0 && !m_base)
        return nullptr;
    FrameRecord& frame = m_frames[row];
    if (wait_preload) {
        std::shared_future<void> pending;
        {
            std::lock_guard<std::mutex> lock(m_state_mutex);
            // The future is taken out under the lock and waited for after it is released, because
            // the task needs m_state_mutex to publish its scene. If the task failed, no scene is
            // found below and the frame is decoded again here.
            pending = std::move(frame.preload);
            frame.preload = {};
        }
        if (pending.valid())
            pending.wait();
    }
    {
        std::lock_guard<std::mutex> lock(m_state_mutex);
        if (frame.scene)
            return frame.scene;
    }

    // Runs without m_state_mutex, so other rows can be looked up or published during the slow
    // part. Two callers may then decode the same row, which the second check of frame.scene
    // settles.
    ScenePtr scene = decodeFrame(frame);

    std::lock_guard<std::mutex> lock(m_state_mutex);
    if (!scene)
        return nullptr;
    if (frame.scene)
        return frame.scene; // loaded meanwhile by another task: keep one copy
    frame.scene = scene;
    // The base frame never enters the history, so trimming cannot drop it. Other rows enter only
    // when their scene goes from empty to set, so a row is listed once while it is cached.
    if (!(stripMode() && row == 0))
        m_history.push_back(row);
    // With a history limit of 0 this drops the cached pointer at once, yet the caller still gets
    // the frame through the local one.
    trimHistory();
    return scene;
}

// Reads the segments in file order under m_read_mutex and starts a decode task after each read, so
// decoding overlaps the remaining reads. The results are then joined in segment order. Returns
// null when the first segment fails; a later failure yields a scene of the segments before it.
ScenePtr SceneCacheInputFile::decodeFrame(FrameRecord& frame)
{
    mu::ProfileTimer load_timer;
    // Sized once and never resized, because tasks hold pointers to the elements.
    std::vector<FrameSegment> segments(frame.segment_sizes.size());
    {
        std::lock_guard<std::mutex> lock(m_read_mutex);
        std::istream& is = *m_stream;
        // An earlier read may have left eof or fail bits, which would make the seek fail.
        is.clear();
        is.seekg(std::streamoff(frame.pos), std::ios::beg);
        for (size_t i = 0; i < segments.size(); ++i) {
            FrameSegment& seg = segments[i];
            mu::ProfileTimer read_timer;
            const uint64_t size = frame.segment_sizes[i];
            seg.encoded_size = size;
            seg.encoded.resizeDiscard(size_t(size));
            if (!is || !readExact(is, seg.encoded.data(), size)) {
                // The file changed since it was indexed: this and every later segment is lost.
                seg.error = true;
                break;
            }
            seg.read_time = read_timer.elapsed();
            FrameSegment* s = &seg;
            seg.task = scene_cache::startTask([this, s] {
                mu::ProfileTimer decode_timer;
                // Errors are caught inside the task and turned into a flag, so the joining loop
                // sees them as a failed segment.
                try {
                    BufferEncoder::Buffer decoded;
                    m_decoder->decode(decoded, s->encoded);
                    s->decoded_size = decoded.size();
                    ScenePtr scene = makePooledScene();
                    mu::MemoryStream stream(std::move(decoded));
                    scene->deserialize(stream);
                    // The decoded bytes move into the scene and live as long as it does.
                    scene->buffers.push_back(std::move(stream.getBuffer()));
                    uint64_t vertices = 0;
                    for (auto& e : scene->entities)
                        vertices += e->vertexCount();
                    s->vertex_count = vertices;
                    s->segment = std::move(scene);
                } catch (const std::exception& e) {
                    mu::logException(e.what());
                    s->segment.reset();
                    s->error = true;
                }
                s->decode_time = decode_timer.elapsed();
            });
        }
    }

    ScenePtr scene;
    SceneLoadStats stats;
    bool stop = false;
    for (auto& seg : segments) {
        // Every started task is waited for: they write into `segments`.
        if (seg.task.valid())
            seg.task.wait();
        // Once a segment has failed, later ones are waited for but not merged, even if they
        // decoded well.
        if (stop)
            continue;
        if (seg.error || !seg.segment) {
            stop = true;
            continue;
        }
        if (!scene)
            scene = seg.segment;
        else
            scene->concat(*seg.segment, true);
        stats.encoded_bytes += seg.encoded_size;
        stats.decoded_bytes += seg.decoded_size;
        stats.vertex_count += seg.vertex_count;
        // Read and decode times are sums over the segments. As decode tasks can overlap, decode_ms
        // may exceed the elapsed load_ms.
        stats.read_ms += seg.read_time;
        stats.decode_ms += seg.decode_time;
    }
    if (!scene)
        return nullptr;

    // setupFrame pairs entities with the entity table by position, so they must be in id order
    // first.
    std::sort(scene->entities.begin(), scene->entities.end(),
              [](const TransformPtr& a, const TransformPtr& b) { return a->id < b->id; });
    stats.load_ms = load_timer.elapsed();
    scene->load_stats = stats;

    mu::ProfileTimer setup_timer;
    setupFrame(*scene);
    scene->load_stats.import_ms = setup_timer.elapsed();
    return scene;
}

// Completes a decoded scene: restores the constant flags from the entity table, merges the base
// frame in strip mode and then applies the import settings. The import comes last so that it sees
// the merged data.
void SceneCacheInputFile::setupFrame(Scene& scene)
{
    if (stripMode() && m_base) {
        // The table applies only when its length matches the frame's. Within it, an entry whose id
        // differs from the entity at that position is skipped, leaving that entity's flags as
        // decoded.
        if (scene.entities.size() == m_entity_table.size()) {
            for (size_t i = 0; i < scene.entities.size(); ++i) {
                Entity& e = *scene.entities[i];
                const SceneCacheEntityRecord& r = m_entity_table[i];
                if (uint32_t(e.id) != r.id)
                    continue;
                setBit(e.entity_flags, EntityFlags::constant, r.flags & SceneCacheEntityRecord::unchanged);
                setBit(e.entity_flags, EntityFlags::constant_topology,
                       r.flags & SceneCacheEntityRecord::topology_unchanged);
            }
        }
        scene.merge(*m_base);
        // Merged arrays view the base frame's; the scene may outlive this reader.
        scene.held_scenes.push_back(m_base);
    }
    scene.import(settings.import_settings);
}

// Expects m_state_mutex to be held. Drops the rows loaded longest ago until the limit is met; a
// negative limit counts as 0. A cache hit does not move a row back in the queue. Scenes still held
// elsewhere stay alive through their shared pointers.
void SceneCacheInputFile::trimHistory()
{
    while (m_history.size() > size_t(std::max(history_limit, 0))) {
        size_t oldest = m_history.front();
        m_history.pop_front();
        m_frames[oldest].scene.reset();
    }
}

void SceneCacheInputFile::startBackgroundLoad(size_t row)
{
    if (row >= m_frames.size())
        return;
    std::lock_guard<std::mutex> lock(m_state_mutex);
    FrameRecord& frame = m_frames[row];
    if (frame.scene)
        return;
    // A running preload is left alone. One that has finished without a cached scene either failed
    // or was trimmed since, so the row is loaded again.
    if (frame.preload.valid() && frame.preload.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // The future is stored before the lock is released, and the task cannot publish its scene
    // until then. startTask must not run the task inline, as loadFrame would lock the same mutex
    // again on this thread.
    frame.preload = scene_cache::startTask([this, row] { loadFrame(row, false); }).share();
}

// Final step of every successful request: makes the difference from the previously returned frame
// if asked for, remembers the new scene and starts preloads of the rows after preload_row.
ScenePtr SceneCacheInputFile::handOut(ScenePtr scene, size_t preload_row)
{
    ScenePtr previous;
    {
        std::lock_guard<std::mutex> lock(m_state_mutex);
        previous = m_last_scene;
    }
    // The diff runs outside the lock, which preload tasks take when they finish.
    ScenePtr diff;
    if (previous && (settings.flags & kDiffWithPrevious) && stripMode()) {
        diff = makePooledScene();
        diff->diff(scene, previous);
    }
    {
        std::lock_guard<std::mutex> lock(m_state_mutex);
        m_last_diff = diff;
        // The full scene is remembered, not the difference, so that the next request is again
        // compared with a complete frame.
        m_last_scene = scene;
    }
    preload(int32_t(preload_row));
    return diff ? diff : scene;
}

// Returns null for a repeat of the last request, meaning nothing new, as well as for a failed
// load. An interpolated request stores two different indices, so asking for either of its frames
// afterwards is not taken for a repeat.
ScenePtr SceneCacheInputFile::getByIndex(size_t index)
{
    if (m_frames.empty() || (int64_t(index) == m_last_index && int64_t(index) == m_last_index2))
        return nullptr;
    m_last_index = m_last_index2 = int32_t(std::min<size_t>(index, INT32_MAX));
    ScenePtr scene = loadFrame(index, true);
    if (!scene)
        return nullptr;
    return handOut(scene, index);
}

// Clamps to the first or last frame outside the time range and uses a single frame when
// interpolation is off. Otherwise it blends the two neighbours. A null result means an unchanged
// request or a failed load.
ScenePtr SceneCacheInputFile::getByTime(float time, bool interpolate)
{
    if (m_frames.empty() || time == m_last_time)
        return nullptr;
    const size_t last = m_frames.size() - 1;
    TimeRange range = getTimeRange();
    if (time <= range.start)
        return getByIndex(0);
    if (time >= range.end)
        return getByIndex(last);

    size_t row = size_t(getFrameByTime(time));
    if (!interpolate || row >= last)
        return getByIndex(row);

    const size_t next = row + 1;
    const float t1 = m_frames[row].time;
    const float t2 = m_frames[next].time;
    // Starts the second frame in the background while this thread loads the first; the later
    // loadFrame call joins that task.
    startBackgroundLoad(next);
    ScenePtr s1 = loadFrame(row, true);
    ScenePtr s2 = loadFrame(next, true);
    if (!s1 || !s2)
        return nullptr;
    mu::ProfileTimer lerp_timer;
    ScenePtr result = makePooledScene();
    // Example: frames at 1.0 and 1.5 with a time of 1.25 give 0.5. Equal frame times would divide
    // by zero, so they give 0.
    const float t = t2 > t1 ? (time - t1) / (t2 - t1) : 0.0f;
    result->lerp(*s1, *s2, t);
    // Holds the first frame for as long as the result lives, even if the history drops it.
    result->held_scenes.push_back(s1);
    result->load_stats.lerp_ms = lerp_timer.elapsed();
    m_last_index = int32_t(row);
    m_last_index2 = int32_t(next);
    m_last_time = time;
    return handOut(result, next);
}

// Forgets the last request and its scenes, so the same index is answered again and the next result
// is a full scene. Cached frames stay.
void SceneCacheInputFile::refresh()
{
    m_last_index = m_last_index2 = -1;
    m_last_time = -1.0f;
    std::lock_guard<std::mutex> lock(m_state_mutex);
    m_last_scene.reset();
    m_last_diff.reset();
}

void SceneCacheInputFile::preload(int32_t index)
{
    if (preload_length > 0 && index >= 0 && size_t(index) + 1 < m_frames.size()) {
        // The window counts the current row: with index 4, a length of 3 and 10 frames, end is 7
        // and rows 5 and 6 are loaded.
        const size_t end = std::min<size_t>(m_frames.size(), size_t(index) + size_t(preload_length));
        for (size_t i = size_t(index) + 1; i < end; ++i)
            startBackgroundLoad(i);
    }
    std::lock_guard<std::mutex> lock(m_state_mutex);
    trimHistory();
}

bool SceneCacheInputFile::isCached(size_t row)
{
    std::lock_guard<std::mutex> lock(m_state_mutex);
    return row < m_frames.size() && m_frames[row].scene != nullptr;
}

float SceneCacheInputFile::getSampleRate() const { return m_header.settings.sample_rate; }

BaseSceneCacheInput::TimeRange SceneCacheInputFile::getTimeRange() const
{
    if (m_frames.empty())
        return {};
    return {m_frames.front().time, m_frames.back().time};
}

size_t SceneCacheInputFile::getNumFrames() const { return m_frames.size(); }

// Out-of-range indices are clamped: a negative one gives the first frame's time and one past the
// end the last's. Without frames the result is 0.
float SceneCacheInputFile::getTime(int32_t index) const
{
    if (m_frames.empty())
        return 0.0f;
    if (index < 1)
        return m_frames.front().time;
    if (size_t(index) >= m_frames.size())
        return m_frames.back().time;
    return m_frames[size_t(index)].time;
}

// Gives the row at or before a time. With a positive sample rate the row is computed, otherwise it
// is searched for in the sorted times.
int32_t SceneCacheInputFile::getFrameByTime(float time) const
{
    if (m_frames.empty())
        return 0;
    const int32_t last = int32_t(std::min<size_t>(m_frames.size() - 1, INT32_MAX));
    const float rate = getSampleRate();
    if (rate > 0.0f) {
        // The product in float, as the frame times were made: a frame's own time then gives its
        // index. Clamped before the conversion, so a damaged rate or an odd time cannot overflow.
        const float f = std::floor(time * rate);
        // Written as a negated comparison so that NaN also ends here, as do zero and negative
        // times.
        if (!(f > 0.0f))
            return 0;
        return f >= float(last) ? last : int32_t(f);
    }
    auto it = std::lower_bound(m_frames.begin(), m_frames.end(), time,
                               [](const FrameRecord& f, float t) { return f.time < t; });
    int64_t i = it - m_frames.begin();
    if (it != m_frames.end() && it->time == time)
        return int32_t(i);
    // lower_bound finds the first frame not before the time, so the one in effect is a step back.
    // With times 0, 1 and 2.5, a time of 2 finds row 2 and returns 1; a time before the first
    // frame is clamped to 0.
    return int32_t(std::clamp<int64_t>(i - 1, 0, last));
}

// Builds a new curve on each call, so one returned earlier is not altered. Keys pair a frame's
// time with its row plus offset: an offset of 1 numbers the frames 1, 2, 3.
AnimationCurvePtr SceneCacheInputFile::getFrameTimesCurve(int32_t offset)
{
    m_frame_curve = AnimationCurve::create();
    AnimationCurve& curve = *m_frame_curve;
    if (curve.data_type == AnimationCurve::kUnknown)
        curve.data_type = AnimationCurve::kInt;
    curve.data.resizeDiscard(m_frames.size() * AnimationCurve::keySize(curve.data_type));
    for (size_t i = 0; i < m_frames.size(); ++i) {
        struct {
            float time;
            int32_t value;
        } key{m_frames[i].time, int32_t(i) + offset};
        std::memcpy(curve.at(i), &key, sizeof(key));
    }
    return m_frame_curve;
}

} // namespace ms
