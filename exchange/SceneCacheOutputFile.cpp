/*
 * Writes scene frames to a stream through background tasks. write() queues a record and starts a
 * task that prepares the scene, splits it into segments and starts an encode task for each. One
 * writer at a time takes records in queue order and waits for their tasks, so file order does not
 * depend on which frame is ready first. m_mutex guards the queue and the writer's state,
 * m_buffers_mutex the buffers reused between frames. finish() drains the queue before it ends the
 * file. Calls to write() and finish() must not overlap, as both use members without a lock.
 */
#include "exchange/SceneCacheOutputFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "exchange/SceneCacheTask.h"
#include "meshutil/Log.h"
#include "meshutil/MemoryStream.h"
#include "scene/Mesh.h"
#include "scene/Serialization.h"

namespace ms {

namespace {

void forEachMesh(Scene& scene, const std::function<void(Mesh&)>& fn)
{
    for (auto& e : scene.entities)
        if (e && e->getType() == EntityType::Mesh)
            fn(static_cast<Mesh&>(*e));
}

} // namespace

SceneCacheOutputFile::SceneCacheOutputFile(const std::string& path, const SceneCacheOutputSettings& settings)
    : m_stream(std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::out | std::ios::trunc)),
      m_settings(settings)
{
    writeHeader();
}

SceneCacheOutputFile::~SceneCacheOutputFile() { finish(); }

void SceneCacheOutputFile::writeHeader()
{
    // With an unopened stream m_encoder stays null, which is how write() later knows to turn
    // frames away.
    if (!m_stream || !*m_stream)
        return;
    // The header records the level the encoder actually uses.
    m_encoder = createBufferEncoder(m_settings.cache_settings.encoding,
                                    m_settings.cache_settings.zstd_compression_level);
    SceneCacheHeader header;
    header.settings = m_settings.cache_settings;
    writeValue(*m_stream, header);
}

bool SceneCacheOutputFile::isValid() const { return m_stream && !m_stream->fail() && !m_stream->bad(); }

void SceneCacheOutputFile::write(ScenePtr scene, float time, FrameCallback on_written)
{
    if (m_finished || !m_encoder) {
        // Finished or never opened: the frame cannot reach the file.
        scene_cache::runGuarded(on_written, false);
        return;
    }
    const bool strip = m_settings.cache_settings.has(SceneCacheSettings::strip_unchanged);
    const int32_t max_queued = m_settings.max_queued_records;
    // Holds the caller while the queue is full or, when stripping, while the base is not ready. An
    // empty queue always passes, which lets the first frame in, ends the wait when the base failed
    // and never became ready, and makes a limit of 0 act like 1. With a limit of 4 the caller
    // waits at 4 queued records and goes on at 3.
    for (;;) {
        int32_t queued = m_queued.load();
        if (queued <= 0 || !((strip && !m_base_ready.load()) || queued >= max_queued))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    auto record = std::make_shared<SceneRecord>();
    record->id = m_next_id++;
    record->time = time;
    record->scene = std::move(scene);
    record->on_written = std::move(on_written);
    if (strip) {
        if (!m_base_assigned) {
            m_base_assigned = true;
            record->is_base = true;
        } else {
            record->base_ready = m_base_task;
        }
    }
    // The record outlives this bare pointer: the queue holds it, and writeRecord() waits for the
    // task before the writer lets the record go.
    SceneRecord* raw = record.get();
    record->task = scene_cache::startTask([this, raw] { prepare(*raw); }).share();
    if (record->is_base)
        m_base_task = record->task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(record));
        m_queued.store(int32_t(m_queue.size()));
    }
    kickWriter();
}

void SceneCacheOutputFile::prepare(SceneRecord& record)
{
    Scene& scene = *record.scene;
    const SceneCacheSettings& cs = m_settings.cache_settings;
    // trackEntities() matches entities by position from frame to frame, so the frames need the
    // same id order.
    std::sort(scene.entities.begin(), scene.entities.end(),
              [](const TransformPtr& a, const TransformPtr& b) { return a->id < b->id; });
    if (cs.has(SceneCacheSettings::make_unique_names))
        scene.makeUniqueNames();
    // The generate flags are off while import runs and are set again below, so the stored mesh
    // still asks for the stripped data to be generated.
    if (cs.has(SceneCacheSettings::strip_normals))
        forEachMesh(scene, [](Mesh& m) {
            m.normals.clear();
            m.mesh_data_flags &= ~MeshFlags::has_normals;
            m.refine_settings.flags &= ~RefineFlags::gen_normals;
        });
    if (cs.has(SceneCacheSettings::strip_tangents))
        forEachMesh(scene, [](Mesh& m) {
            m.tangents.clear();
            m.mesh_data_flags &= ~MeshFlags::has_tangents;
            m.refine_settings.flags &= ~RefineFlags::gen_tangents;
        });
    if (cs.has(SceneCacheSettings::apply_import))
        scene.import(m_settings.import_settings);
    if (cs.has(SceneCacheSettings::strip_normals))
        forEachMesh(scene, [](Mesh& m) { m.refine_settings.flags |= RefineFlags::gen_normals; });
    if (cs.has(SceneCacheSettings::strip_tangents))
        forEachMesh(scene, [](Mesh& m) { m.refine_settings.flags |= RefineFlags::gen_tangents; });
    if (cs.has(SceneCacheSettings::strip_unchanged)) {
        if (record.is_base) {
            m_base = record.scene;
            m_base_ready.store(true);
        } else {
            // Throws when the base frame failed: a frame stripped against nothing is not stored.
            record.base_ready.get();
            // The get() above also waited for the base's split(), which moves the assets out of
            // that same scene. m_base_ready is set before the split and would not be enough here.
            scene.strip(*m_base);
        }
    }
    split(record);
    for (auto& segment : record.segments) {
        segment.segment->settings = SceneSettings{};
        // Encode tasks keep pointers into record.segments, so the vector must not be resized once
        // the first task has started.
        SceneSegment* seg = &segment;
        segment.task = scene_cache::startTask([this, seg] {
            // Both buffers come from earlier frames where they can, so their memory is warm.
            mu::MemoryStream stream(takeBuffer());
            stream.reset();
            mu::serializeReserved(stream, *seg->segment);
            if (!stream)
                throw std::runtime_error("Scene cache segment too large");
            seg->encoded = takeBuffer();
            m_encoder->encode(seg->encoded, stream.getBuffer());
            giveBack(std::move(stream.getBuffer()));
        });
    }
}

BufferEncoder::Buffer SceneCacheOutputFile::takeBuffer()
{
    std::lock_guard<std::mutex> lock(m_buffers_mutex);
    BufferEncoder::Buffer buffer;
    if (!m_spare_buffers.empty()) {
        buffer = std::move(m_spare_buffers.back());
        m_spare_buffers.pop_back();
    }
    return buffer;
}

void SceneCacheOutputFile::giveBack(BufferEncoder::Buffer&& buffer)
{
    if (buffer.capacity() == 0)
        return;
    std::lock_guard<std::mutex> lock(m_buffers_mutex);
    m_spare_buffers.push_back(std::move(buffer));
}

void SceneCacheOutputFile::split(SceneRecord& record)
{
    Scene& source = *record.scene;
    // A setting of 0 or below still gives one segment, since assets and non-geometry entities go
    // into segment 0.
    const size_t count = size_t(std::max(m_settings.segments_per_frame, 1));
    record.segments.resize(count);
    for (size_t i = 0; i < count; ++i) {
        record.segments[i].index = int32_t(i);
        record.segments[i].segment = makePooledScene();
    }
    Scene& first = *record.segments[0].segment;
    // Only the assets leave the source scene. Its entity list stays whole because trackEntities()
    // reads it after the frame is written.
    first.assets = std::move(source.assets);
    source.assets.clear();

    std::vector<TransformPtr> geometries;
    for (auto& e : source.entities) {
        if (e->isGeometry())
            geometries.push_back(e);
        else
            first.entities.push_back(e);
    }
    // Giving the largest geometry first to the segment with the fewest vertices evens out the
    // encode work. With two segments and counts of 70, 50, 40 and 30, segment 0 gets 70 and 30 and
    // segment 1 gets 50 and 40, so 100 against 90. Ties go to the lower index.
    std::stable_sort(geometries.begin(), geometries.end(), [](const TransformPtr& a, const TransformPtr& b) {
        return a->vertexCount() > b->vertexCount();
    });
    std::vector<uint64_t> totals(count, 0);
    for (auto& g : geometries) {
        size_t best = 0;
        for (size_t i = 1; i < count; ++i)
            if (totals[i] < totals[best])
                best = i;
        totals[best] += g->vertexCount();
        record.segments[best].segment->entities.push_back(g);
    }
}

void SceneCacheOutputFile::kickWriter()
{
    std::shared_future<void> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty() || m_writer_running)
            return;
        // The running flag is cleared under this lock at the moment the task sees an empty
        // queue, so a record queued after that always gets a new task.
        m_writer_running = true;
        previous = std::move(m_writer);
        m_writer = scene_cache::startTask([this] { writerLoop(); }).share();
    }
    // The replaced task has already cleared the running flag and has no records left to write.
    // Waiting for it after the lock is released keeps m_mutex free meanwhile.
    if (previous.valid())
        previous.wait();
}

void SceneCacheOutputFile::writerLoop()
{
    for (;;) {
        SceneRecordPtr record;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                m_writer_running = false;
                return;
            }
            record = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.store(int32_t(m_queue.size()));
        }
        bool ok = writeRecord(*record);
        scene_cache::runGuarded(record->on_written, ok);
    }
}

bool SceneCacheOutputFile::writeRecord(SceneRecord& record)
{
    bool prepared = true;
    try {
        record.task.get();
    } catch (const std::exception& e) {
        mu::logException(e.what());
        prepared = false;
    }
    // Every encode task is waited for, whatever happened, before the record goes.
    bool encoded = prepared;
    for (auto& segment : record.segments) {
        // A prepare() that threw may have started encode tasks for some segments only, so those
        // without one are skipped.
        if (!segment.task.valid())
            continue;
        try {
            segment.task.get();
        } catch (const std::exception& e) {
            mu::logException(e.what());
            encoded = false;
        }
    }
    // Failure is permanent: after one lost frame the later ones are refused too, though their
    // tasks are still waited for and their callbacks get false.
    if (!encoded || m_failed.load() || !isValid()) {
        m_failed.store(true);
        return false;
    }

    std::ostream& os = *m_stream;
    // A frame is its header, one 64-bit size per segment, then the encoded bytes in the same
    // order. Segments of 300 and 200 bytes give those two sizes followed by 500 bytes of data.
    SceneCacheFrameHeader header;
    header.segment_count = uint32_t(record.segments.size());
    header.time = record.time;
    writeValue(os, header);
    for (auto& segment : record.segments)
        writeValue(os, uint64_t(segment.encoded.size()));
    for (auto& segment : record.segments) {
        os.write(segment.encoded.cdata(), std::streamsize(segment.encoded.size()));
        giveBack(std::move(segment.encoded));
    }
    os.flush();
    if (!os) {
        m_failed.store(true);
        return false;
    }
    trackEntities(*record.scene);
    m_frames_written.fetch_add(1);
    return true;
}

void SceneCacheOutputFile::trackEntities(const Scene& scene)
{
    m_trackers.resize(scene.entities.size());
    for (size_t i = 0; i < scene.entities.size(); ++i) {
        const Entity& e = *scene.entities[i];
        EntityTracker& t = m_trackers[i];
        // Type 0 marks an unused tracker, which the entity at that position claims. A later frame
        // with another id there adds nothing to the counts.
        if (t.type == 0) {
            t.type = int32_t(e.getType());
            t.id = e.id;
        } else if (e.id != t.id) {
            continue;
        }
        if (e.isUnchanged())
            ++t.unchanged_count;
        if (e.isTopologyUnchanged())
            ++t.topology_unchanged_count;
    }
}

bool SceneCacheOutputFile::isWriting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer_running;
}

void SceneCacheOutputFile::wait()
{
    kickWriter();
    // The future is copied under the lock but waited for outside it, because the writer needs
    // m_mutex to take records and to stop.
    std::shared_future<void> writer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        writer = m_writer;
    }
    if (writer.valid())
        writer.wait();
}

bool SceneCacheOutputFile::writeEnd()
{
    std::ostream& os = *m_stream;
    writeValue(os, SceneCacheFrameHeader{});

    // The target is one less than the frames written. With 5 frames, an entity counted unchanged 4
    // times gets the flag and one counted 3 times does not; with a single frame the target is 0.
    const int32_t later_frames = m_frames_written.load() - 1;
    BufferEncoder::Buffer table(m_trackers.size() * sizeof(SceneCacheEntityRecord));
    for (size_t i = 0; i < m_trackers.size(); ++i) {
        const EntityTracker& t = m_trackers[i];
        SceneCacheEntityRecord r;
        r.id = uint32_t(t.id);
        r.flags = uint32_t(t.type) & SceneCacheEntityRecord::type_mask;
        if (t.unchanged_count == later_frames)
            r.flags |= SceneCacheEntityRecord::unchanged;
        if (t.topology_unchanged_count == later_frames)
            r.flags |= SceneCacheEntityRecord::topology_unchanged;
        std::memcpy(table.data() + i * sizeof(r), &r, sizeof(r));
    }
    BufferEncoder::Buffer encoded;
    try {
        m_encoder->encode(encoded, table);
    } catch (const std::exception& e) {
        mu::logException(e.what());
        return false;
    }
    writeValue(os, uint64_t(encoded.size()));
    os.write(encoded.cdata(), std::streamsize(encoded.size()));
    os.flush();
    return bool(os);
}

bool SceneCacheOutputFile::finish()
{
    // A second call, such as the destructor's after an explicit finish(), returns the stored
    // result instead of ending the file twice.
    if (m_finished)
        return m_finish_result;
    m_finished = true;
    wait();
    bool ok = false;
    if (isValid()) {
        // After a failed frame the end marker and table are still written if the stream is good,
        // but the result is false.
        ok = writeEnd();
        m_stream->close();
        ok = ok && !m_stream->fail() && !m_failed.load();
    }
    m_finish_result = ok;
    // Released only now, because prepare and encode tasks use the base and the encoder until
    // wait() returns, and writeEnd() needs the trackers and the encoder.
    m_base.reset();
    m_trackers.clear();
    m_encoder.reset();
    std::lock_guard<std::mutex> lock(m_buffers_mutex);
    m_spare_buffers.clear();
    return ok;
}

} // namespace ms
