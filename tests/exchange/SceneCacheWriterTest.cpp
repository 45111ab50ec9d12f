/*
 * Writes scene-cache files through SceneCacheOutputFile and SceneCacheWriter and checks the bytes
 * that land on disk. Most tests use plain encoding, let the output file go out of scope so that
 * the end marker and entity table are written, then read the file back with parsePlain, which
 * walks the layout without using a reader class. The later tests cover the exporter side: kick,
 * its callbacks, failing devices, and frames that are queued while others are still being prepared
 * or written. Content is checked after the file is closed or finished, because the table is the
 * last thing in it.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "SceneCacheTestUtil.h"
#include "exchange/SceneCacheOutputFile.h"
#include "exchange/SceneCacheWriter.h"
#include "meshutil/MemoryStream.h"
#include "scene/Material.h"
#include "scene/Serialization.h"
#include "tests/support/ScratchFolder.h"

namespace {

using scene_cache_test::Bytes;

// Encoding 0 stores segments and table as raw bytes, which parsePlain can read directly. The flags
// default to 0 here instead of 0x3, so a test gets stripping or import only when it asks for them,
// and entities otherwise reach the file as they were handed over.
ms::SceneCacheOutputSettings plainSettings(uint32_t flags = 0, int segments = 8)
{
    ms::SceneCacheOutputSettings s;
    s.cache_settings.encoding = 0;
    s.cache_settings.flags = flags;
    s.segments_per_frame = segments;
    return s;
}

// The frames, segment scenes and table of a plain-encoded file, parsed independently.
struct ParsedFile {
    struct Frame {
        float time = 0;
        std::vector<ms::ScenePtr> segments;
        // The raw bytes of each segment, kept beside the parsed scene for tests that compare the
        // serialization exactly.
        std::vector<Bytes> segment_bytes;
    };
    ms::SceneCacheHeader header;
    std::vector<Frame> frames;
    std::vector<ms::SceneCacheEntityRecord> table;
};

// Walks the layout in file order: a 24-byte header, then for each frame a 12-byte header, one
// 8-byte size per segment and the segment payloads. A frame header with no segments ends the list,
// and an 8-byte table length and the table follow it. Works for encoding 0 only, since payloads
// are deserialized as they stand.
ParsedFile parsePlain(const Bytes& b)
{
    ParsedFile f;
    size_t pos = 0;
    f.header = scene_cache_test::readAt<ms::SceneCacheHeader>(b, pos);
    pos += 24;
    for (;;) {
        auto fh = scene_cache_test::readAt<ms::SceneCacheFrameHeader>(b, pos);
        pos += 12;
        // A segment count of 0 is the end marker, so a real frame must have at least one segment
        // even when it holds no entities.
        if (fh.segment_count == 0)
            break;
        EXPECT_EQ(fh.reserved, 0u);
        ParsedFile::Frame frame;
        frame.time = fh.time;
        std::vector<uint64_t> sizes;
        // All sizes of a frame come before its first payload, so they are collected before pos
        // moves into the data.
        for (uint32_t i = 0; i < fh.segment_count; ++i, pos += 8)
            sizes.push_back(scene_cache_test::readAt<uint64_t>(b, pos));
        for (uint64_t size : sizes) {
            mu::PlainRawVector<char> bytes;
            bytes.assign(reinterpret_cast<const char*>(b.data() + pos), size_t(size));
            frame.segment_bytes.emplace_back(b.begin() + long(pos), b.begin() + long(pos + size));
            pos += size;
            mu::MemoryStream ms(std::move(bytes));
            auto scene = ms::Scene::create(ms);
            // The scene takes over the buffer it was read from, so those bytes live as long as the
            // scene does.
            scene->buffers.push_back(std::move(ms.getBuffer()));
            frame.segments.push_back(scene);
        }
        f.frames.push_back(frame);
    }
    uint64_t n = scene_cache_test::readAt<uint64_t>(b, pos);
    pos += 8;
    // Table records are 8 bytes each, so a length of 40 means five entities and a remainder would
    // mean a misread position.
    EXPECT_EQ(n % 8, 0u);
    for (uint64_t i = 0; i < n / 8; ++i)
        f.table.push_back(scene_cache_test::readAt<ms::SceneCacheEntityRecord>(b, pos + i * 8));
    // The table must end exactly at the end of the file, which catches both trailing bytes and a
    // wrong size earlier on.
    EXPECT_EQ(pos + n, b.size());
    return f;
}

class SceneCacheWriterTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this member is not shared between
    // tests.
    test_support::ScratchFolder dir;
};

TEST_F(SceneCacheWriterTest, EmptyPlainFileIsHeaderEndMarkerAndEmptyTable)
{
    std::string path = dir.file("empty.sc");
    {
        // The inner scope matters: nothing calls finish here, so the end marker and the table
        // length are in the file only once the destructor has run. The total is 24 + 12 + 8 = 44
        // bytes, the size that other tests use for a file without frames.
        ms::SceneCacheOutputFile file(path, plainSettings(0x3));
        EXPECT_TRUE(file.isValid());
    }
    // clang-format off
    const Bytes expected = {
        0x4D, 0x53, 0x53, 0x43, // "MSSC"
        0x7E, 0x00, 0x00, 0x00, // version 126
        0x00, 0x00, 0x00, 0x00, // encoding 0
        0x03, 0x00, 0x00, 0x00, // level 3
        0x00, 0x00, 0xF0, 0x41, // sample rate 30.0
        0x03, 0x00, 0x00, 0x00, // flags: strip_unchanged | apply_import
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // end marker
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // table length 0
    };
    // clang-format on
    EXPECT_EQ(scene_cache_test::readFile(path), expected);
}

// The level is clamped to zstd's own range only for encoding 1: 100 becomes ZSTD_maxCLevel() and
// -200000 becomes ZSTD_minCLevel(). Encodings 0 and 7 keep 100 as given, and the unknown code 7 is
// written to the header unchanged.
TEST_F(SceneCacheWriterTest, HeaderRecordsTheClampedZstdLevelAndKeepsOtherCodes)
{
    struct Case {
        int32_t encoding;
        int32_t level;
        int32_t header_level;
    } cases[] = {
        {1, 3, 3}, {1, 100, ZSTD_maxCLevel()}, {1, -200000, ZSTD_minCLevel()}, {7, 100, 100}, {0, 100, 100}};
    for (const Case& c : cases) {
        std::string path = dir.file("h.sc");
        ms::SceneCacheOutputSettings s;
        s.cache_settings.encoding = c.encoding;
        s.cache_settings.zstd_compression_level = c.level;
        s.cache_settings.sample_rate = 1.0f;
        s.cache_settings.flags = 0x23;
        {
            ms::SceneCacheOutputFile file(path, s);
            EXPECT_EQ(file.cacheSettings().zstd_compression_level, c.header_level);
        }
        Bytes b = scene_cache_test::readFile(path);
        ASSERT_GE(b.size(), 44u);
        Bytes header(b.begin(), b.begin() + 24);
        Bytes expected = {0x4D, 0x53, 0x53, 0x43, 0x7E, 0, 0, 0};
        // Builds the two integers byte by byte, lowest byte first, so the expectation states the
        // file's byte order and not that of the host.
        for (int32_t v : {c.encoding, c.header_level})
            for (int k = 0; k < 4; ++k)
                expected.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        // 1.0f is 0x3F800000, stored lowest byte first, and the flags 0x23 follow it.
        for (uint8_t x : {0x00, 0x00, 0x80, 0x3F, 0x23, 0x00, 0x00, 0x00})
            expected.push_back(x);
        EXPECT_EQ(header, expected) << c.encoding << " " << c.level;

        // The table of an empty zstd file is an encoded empty array; a plain one is empty.
        uint64_t n = scene_cache_test::readAt<uint64_t>(b, 36);
        EXPECT_EQ(b.size(), 44u + n);
        if (c.encoding == 1) {
            EXPECT_GT(n, 0u);
            // zstd reports an unknown size or an error as very large values, so 0 here means a
            // valid frame that declares empty content.
            EXPECT_EQ(ZSTD_getFrameContentSize(b.data() + 44, size_t(n)), 0u);
        } else {
            EXPECT_EQ(n, 0u);
        }
    }
}

TEST_F(SceneCacheWriterTest, FrameIsSplitIntoSegmentsByVertexCount)
{
    std::string path = dir.file("split.sc");
    {
        ms::SceneCacheOutputFile file(path, plainSettings(0, 3));
        auto scene = ms::makePooledScene();
        auto material = ms::makePooled<ms::Material>();
        material->name = "red";
        material->id = 7;
        scene->assets.push_back(material);
        scene->entities.push_back(scene_cache_test::makeMesh("/a", 5, 10));
        scene->entities.push_back(scene_cache_test::makeMesh("/b", 4, 40));
        scene->entities.push_back(scene_cache_test::makeTransform("/t", 3, 1.0f));
        scene->entities.push_back(scene_cache_test::makeMesh("/c", 2, 30));
        scene->entities.push_back(scene_cache_test::makeMesh("/d", 6, 20));
        // Unusual scene settings are given on purpose: the segments must come back with handedness
        // 0 and scale factor 1, so these values do not travel into them.
        scene->settings = {3, 39.37f};
        file.write(scene, 0.5f);
    }
    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].time, 0.5f);
    ASSERT_EQ(f.frames[0].segments.size(), 3u);
    auto paths = [](const ms::Scene& s) {
        std::vector<std::string> r;
        for (auto& e : s.entities)
            r.push_back(e->path);
        return r;
    };
    // 40 -> 0; 30 -> 1; 20 -> 2; 10 -> 2 (totals 40, 30, 20).
    const auto& seg = f.frames[0].segments;
    // The transform has no vertices to balance and goes to segment 0 ahead of the geometry, and
    // the material is stored in that segment as well.
    EXPECT_EQ(paths(*seg[0]), (std::vector<std::string>{"/t", "/b"}));
    EXPECT_EQ(paths(*seg[1]), (std::vector<std::string>{"/c"}));
    // Within a segment the geometries keep the order in which they were assigned, largest first,
    // so id 6 comes before id 5 here. The table is sorted by id instead.
    EXPECT_EQ(paths(*seg[2]), (std::vector<std::string>{"/d", "/a"}));
    ASSERT_EQ(seg[0]->assets.size(), 1u);
    EXPECT_EQ(seg[0]->assets[0]->name, "red");
    for (auto& s : seg) {
        EXPECT_EQ(s->settings.handedness, 0);
        EXPECT_EQ(s->settings.scale_factor, 1.0f);
    }
    // Table in id order, each with its type; one frame: every entity counts as unchanged.
    ASSERT_EQ(f.table.size(), 5u);
    const uint32_t ids[] = {2, 3, 4, 5, 6};
    const uint32_t types[] = {4, 1, 4, 4, 4};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.table[i].id, ids[i]);
        // The low bits are the entity type, 4 for a mesh and 1 for a transform. 0x10 and 0x20 mark
        // an entity and its topology as unchanged. With no later frame to contradict them both
        // stay set, even on the transform.
        EXPECT_EQ(f.table[i].flags, types[i] | 0x30u);
    }
}

// Frames of changing sizes pass through buffers that earlier frames left behind: each segment is
// still exactly the plain serialization of its scene.
TEST_F(SceneCacheWriterTest, SegmentsThroughReusedBuffersAreTheirPlainBytes)
{
    std::string path = dir.file("reused.sc");
    // Large and small frames alternate: 10 points after 200000 would expose bytes left over from
    // the bigger frame, and 300000 needs more room than any frame before it.
    const int sizes[] = {200000, 10, 300000, 50, 200000};
    std::vector<ms::ScenePtr> frames;
    {
        ms::SceneCacheOutputFile file(path, plainSettings(0, 1));
        for (int k = 0; k < int(std::size(sizes)); ++k) {
            auto scene = ms::makePooledScene();
            scene->entities.push_back(scene_cache_test::makeMesh("/m", 2, sizes[k], float(k)));
            frames.push_back(scene);
            file.write(scene, float(k));
            file.wait(); // one frame after the other, so that each finds the buffers of the last
        }
    }
    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.frames.size(), std::size(sizes));
    for (size_t k = 0; k < f.frames.size(); ++k) {
        // With flags 0 and a single segment the stored scene is just the frame's entities with
        // default settings, so serializing a new scene that shares those entities must give the
        // same bytes.
        auto expected = ms::makePooledScene();
        expected->entities = frames[k]->entities;
        std::ostringstream plain;
        expected->serialize(plain);
        const std::string bytes = plain.str();
        ASSERT_EQ(f.frames[k].segment_bytes.size(), 1u);
        EXPECT_EQ(f.frames[k].segment_bytes[0], Bytes(bytes.begin(), bytes.end())) << k;
    }
}

// One geometry for eight segments: the first holds it and the other seven are stored empty. The
// second frame has no entities at all and still gets eight segments, which keeps it distinct from
// the end marker.
TEST_F(SceneCacheWriterTest, FrameWithFewGeometriesStillStoresEverySegment)
{
    std::string path = dir.file("few.sc");
    {
        ms::SceneCacheOutputFile file(path, plainSettings(0, 8));
        auto scene = ms::makePooledScene();
        scene->entities.push_back(scene_cache_test::makeMesh("/only", 1, 9));
        file.write(scene, 0.0f);
        file.write(ms::makePooledScene(), 1.0f);
    }
    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.frames.size(), 2u);
    for (auto& frame : f.frames)
        ASSERT_EQ(frame.segments.size(), 8u);
    EXPECT_EQ(f.frames[0].segments[0]->entities.size(), 1u);
    for (int i = 1; i < 8; ++i)
        EXPECT_TRUE(f.frames[0].segments[size_t(i)]->entities.empty());
    for (auto& s : f.frames[1].segments)
        EXPECT_TRUE(s->entities.empty() && s->assets.empty());
}

TEST_F(SceneCacheWriterTest, StripModeStoresTheFirstFrameWholeAndLaterOnesAgainstIt)
{
    std::string path = dir.file("strip.sc");
    {
        // 0x1 turns on stripping without the import, so the differences seen below come from
        // stripping alone.
        ms::SceneCacheOutputFile file(path, plainSettings(0x1, 2));
        for (int k = 0; k < 3; ++k)
            file.write(scene_cache_test::makeFrame(k, 2), float(k));
    }
    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.frames.size(), 3u);
    // Looks through all segments of the frame, because an entity's segment depends on how the
    // vertex counts were balanced. "t" maps to id 1, "m1" to id 2 and other names to id 3.
    auto entityOf = [&](int frame, const std::string& name) -> std::shared_ptr<ms::Transform> {
        for (auto& s : f.frames[size_t(frame)].segments)
            for (auto& e : s->entities)
                if (e->id == (name == "t" ? 1 : name == "m1" ? 2 : 3))
                    return e;
        return nullptr;
    };
    auto m0 = std::static_pointer_cast<ms::Mesh>(entityOf(0, "m1"));
    auto m2 = std::static_pointer_cast<ms::Mesh>(entityOf(2, "m1"));
    ASSERT_TRUE(m0 && m2);
    EXPECT_FALSE(m0->indices.empty());
    EXPECT_FALSE(m0->isUnchanged());
    // Later frames keep the moved points and drop the repeated topology.
    EXPECT_FALSE(m2->points.empty());
    EXPECT_TRUE(m2->indices.empty());
    EXPECT_TRUE(m2->isTopologyUnchanged());
    EXPECT_FALSE(m2->isUnchanged());
    EXPECT_TRUE(entityOf(2, "t")->isUnchanged());

    // Two later frames: the transform was unchanged in both, the meshes' topology too.
    ASSERT_EQ(f.table.size(), 3u);
    EXPECT_EQ(f.table[0].id, 1u);
    // 0x11 is type 1 plus 0x10, unchanged in each later frame. The meshes get 0x24, type 4 plus
    // 0x20, because their points moved and only the topology held.
    EXPECT_EQ(f.table[0].flags, 0x11u);
    EXPECT_EQ(f.table[1].flags, 0x24u);
    EXPECT_EQ(f.table[2].flags, 0x24u);
}

// Normals and tangents are dropped before the import (which must not rebuild them) and marked for
// regeneration after it; names are made unique first.
TEST_F(SceneCacheWriterTest, PreparationStripsNormalsAndTangentsAroundTheImport)
{
    // All cases include 0x2, the import. 0x10 drops normals, 0x20 drops tangents, and 0x36 adds
    // 0x4 for unique names. For example, 0x12 removes the normals and leaves the tangents.
    struct Case {
        uint32_t flags;
        bool normals_kept, tangents_kept;
    } cases[] = {{0x32, false, false}, {0x12, false, true}, {0x22, true, false}, {0x36, false, false}};
    for (const Case& c : cases) {
        std::string path = dir.file("prep.sc");
        {
            ms::SceneCacheOutputFile file(path, plainSettings(c.flags, 1));
            auto scene = ms::makePooledScene();
            auto m = scene_cache_test::makeMesh("/root/part", 1, 8);
            m->normals.resize(8);
            m->tangents.resize(8);
            for (size_t i = 0; i < 8; ++i) {
                m->normals[i] = {0, 0, 1};
                m->tangents[i] = {1, 0, 0, 1};
            }
            // makeMesh already set the data flags, but before the normals and tangents existed, so
            // they have to be computed again.
            m->setupDataFlags();
            scene->entities.push_back(m);
            file.write(scene, 0.0f);
        }
        ParsedFile f = parsePlain(scene_cache_test::readFile(path));
        ASSERT_EQ(f.frames.size(), 1u);
        ASSERT_EQ(f.frames[0].segments[0]->entities.size(), 1u) << c.flags;
        const auto& m = static_cast<const ms::Mesh&>(*f.frames[0].segments[0]->entities[0]);
        // Making names unique also flattens the path: /root/part is stored as /part.
        EXPECT_EQ(m.path, (c.flags & 0x4) ? "/part" : "/root/part") << c.flags;
        // Imported: refinement leaves only keep_vertices, beside the two marks set after it.
        EXPECT_EQ(m.refine_settings.flags & ~(ms::RefineFlags::gen_normals | ms::RefineFlags::gen_tangents),
                  ms::RefineFlags::keep_vertices)
            << c.flags;
        EXPECT_EQ(m.normals.empty(), !c.normals_kept) << c.flags;
        EXPECT_EQ(m.tangents.empty(), !c.tangents_kept) << c.flags;
        // The data flag has to agree with the array: a stripped attribute is empty, has no has_
        // bit and carries the matching gen_ mark instead.
        EXPECT_EQ((m.mesh_data_flags & ms::MeshFlags::has_normals) != 0, c.normals_kept) << c.flags;
        EXPECT_EQ((m.mesh_data_flags & ms::MeshFlags::has_tangents) != 0, c.tangents_kept) << c.flags;
        EXPECT_EQ((m.refine_settings.flags & ms::RefineFlags::gen_normals) != 0, !c.normals_kept) << c.flags;
        EXPECT_EQ((m.refine_settings.flags & ms::RefineFlags::gen_tangents) != 0, !c.tangents_kept)
            << c.flags;
    }
}

TEST_F(SceneCacheWriterTest, EntityWhoseIdChangesAtAPositionIsNotCounted)
{
    std::string path = dir.file("ids.sc");
    {
        ms::SceneCacheOutputFile file(path, plainSettings(0x1, 1));
        file.write(scene_cache_test::makeFrame(0, 1), 0.0f);
        // Same positions, but the mesh has another id: the strip pairs nothing at position 1.
        auto s = scene_cache_test::makeFrame(0, 1);
        // makeFrame adds the meshes before the transform, so index 0 is the mesh with id 2. Once
        // sorted by id it sits at position 1, behind the transform, and still does so with id 9.
        s->entities[0]->id = 9;
        file.write(s, 1.0f);
    }
    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.table.size(), 2u);
    EXPECT_EQ(f.table[0].flags, 0x11u); // transform: unchanged in the one later frame
    // The table keeps the id from the first frame and gains no record for id 9. With no frame
    // counted for the mesh, neither unchanged bit is set and 0x4 is just its type.
    EXPECT_EQ(f.table[1].id, 2u);
    EXPECT_EQ(f.table[1].flags, 0x4u); // the mesh's tracker skipped the frame
}

// The exporter side: ids, the scene's assembly and the callbacks after the frame is written.
TEST_F(SceneCacheWriterTest, KickWritesTheListsAsOneFrameAndReportsAfterWriting)
{
    std::string path = dir.file("kick.sc");
    ms::SceneCacheWriter writer;
    ASSERT_TRUE(writer.open(path, plainSettings(0, 2)));
    // kick may return before the frame is written, so callbacks can run on another thread and the
    // list of calls is locked.
    std::mutex m;
    std::vector<std::string> calls;
    uintmax_t size_at_success = 0;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(what);
    };
    // kick calls on_prepare first and takes the lists afterwards, so entities added here still
    // belong to this frame. The ids are passed as -1 and come back as 1 and 2, so the writer
    // assigns them.
    writer.on_prepare = [&] {
        note("prepare");
        writer.transforms.push_back(scene_cache_test::makeTransform("/root", -1, 1.0f));
        writer.geometries.push_back(scene_cache_test::makeMesh("/root/mesh", -1, 16));
        auto material = ms::makePooled<ms::Material>();
        material->name = "m";
        writer.materials.push_back(material);
    };
    // Set only to show that it stays silent: the expected calls below do not contain it.
    writer.on_before_send = [&] { note("before_send"); };
    writer.on_success = [&] {
        note("success");
        // file_size does not count bytes still held in a stream buffer, so the frame must have
        // been flushed before on_success runs.
        size_at_success = std::filesystem::file_size(path);
    };
    writer.on_error = [&] { note("error"); };
    writer.on_complete = [&] { note("complete"); };
    writer.time = 2.0f;
    writer.kick();
    EXPECT_TRUE(writer.transforms.empty() && writer.geometries.empty() && writer.materials.empty());
    writer.wait();
    EXPECT_FALSE(writer.isExporting());
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare", "success", "complete"}));
    // The frame was in the file when on_success ran.
    EXPECT_GT(size_at_success, 24u + 12u + 16u);
    EXPECT_TRUE(writer.close());

    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].time, 2.0f);
    auto& s0 = *f.frames[0].segments[0];
    ASSERT_EQ(s0.entities.size(), 2u);
    EXPECT_EQ(s0.entities[0]->path, "/root");
    EXPECT_EQ(s0.entities[0]->id, 1);
    EXPECT_EQ(s0.entities[1]->path, "/root/mesh");
    EXPECT_EQ(s0.entities[1]->id, 2);
    EXPECT_EQ(s0.assets.size(), 1u);
}

// These three lists alone do not make a frame. kick leaves them filled, calls no on_complete and
// adds nothing to the file, which closes at the 44 bytes of an empty one.
TEST_F(SceneCacheWriterTest, KickWithoutAssetsTransformsOrGeometriesWritesNothing)
{
    std::string path = dir.file("nothing.sc");
    ms::SceneCacheWriter writer;
    ASSERT_TRUE(writer.open(path, plainSettings()));
    int completes = 0;
    writer.on_complete = [&] { ++completes; };
    auto material = ms::makePooled<ms::Material>();
    writer.single_assets.push_back(material);
    writer.materials.push_back(material);
    writer.late_assets.push_back(material);
    writer.kick();
    writer.wait();
    EXPECT_EQ(writer.single_assets.size(), 1u);
    EXPECT_EQ(writer.materials.size(), 1u);
    EXPECT_EQ(writer.late_assets.size(), 1u);
    EXPECT_EQ(completes, 0);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(scene_cache_test::readFile(path).size(), 44u);
}

TEST_F(SceneCacheWriterTest, OpenFailsForAPathThatCannotBeWritten)
{
    ms::SceneCacheWriter writer;
    EXPECT_FALSE(writer.open(dir.file("missing/dir/x.sc"), plainSettings()));
    EXPECT_FALSE(writer.isExporting());
    writer.kick(); // no file: nothing happens
    // With no file open there is nothing that could have failed, so close still reports true.
    EXPECT_TRUE(writer.close());
}

// A device that accepts the open but fails every write: the frame's failure reaches on_error and
// the result of close.
TEST_F(SceneCacheWriterTest, FailedFrameWriteReachesOnErrorAndClose)
{
    // /dev/full is a Linux device whose writes fail as if the disk were full. Platforms without it
    // skip the test.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ms::SceneCacheWriter writer;
    ASSERT_TRUE(writer.open("/dev/full", plainSettings()));
    std::vector<std::string> calls;
    writer.on_prepare = [&] { writer.geometries.push_back(scene_cache_test::makeMesh("/m", -1, 64)); };
    writer.on_success = [&] { calls.push_back("success"); };
    writer.on_error = [&] { calls.push_back("error"); };
    writer.on_complete = [&] { calls.push_back("complete"); };
    writer.kick();
    writer.wait();
    // on_complete follows a failure as well as a success, so it can be used for cleanup, whereas
    // on_success and on_error exclude each other here.
    EXPECT_EQ(calls, (std::vector<std::string>{"error", "complete"}));
    EXPECT_FALSE(writer.close());
}

TEST_F(SceneCacheWriterTest, FailingStreamAtTheEndMakesFinishFalse)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ms::SceneCacheOutputFile file("/dev/full", plainSettings());
    EXPECT_FALSE(file.finish());
    // A second finish must repeat the failure and not report success because there is nothing left
    // to do.
    EXPECT_FALSE(file.finish());
}

TEST_F(SceneCacheWriterTest, FrameAfterFinishIsReportedUnwritten)
{
    std::string path = dir.file("late.sc");
    ms::SceneCacheOutputFile file(path, plainSettings());
    ASSERT_TRUE(file.finish());
    // Starts at -1 so that a callback that never ran can be told from one that reported false,
    // which stores 0.
    int written = -1;
    file.write(scene_cache_test::makeFrame(0, 1), 0.0f, [&](bool ok) { written = ok; });
    // There is no wait before this check, so after finish the callback has to run before write
    // returns.
    EXPECT_EQ(written, 0);
    EXPECT_EQ(scene_cache_test::readFile(path).size(), 44u);
}

// A frame queued while the writer task is on its way out must still be written without another
// kick, wait or close.
TEST_F(SceneCacheWriterTest, FrameQueuedAsTheWriterEndsIsWrittenWithoutAnotherKick)
{
    std::string path = dir.file("gap.sc");
    ms::SceneCacheOutputFile file(path, plainSettings(0, 1));
    // The gap between the writer's last look at the queue and its end is short, so the test tries
    // to hit it 150 times, queuing each frame just after the previous one was counted as written.
    for (int i = 0; i < 150; ++i) {
        auto s = ms::makePooledScene();
        s->entities.push_back(scene_cache_test::makeTransform("/t", 1, float(i)));
        file.write(s, float(i));
        // Polls the counter and does not call wait, which could itself get a stuck frame written.
        // The deadline turns such a frame into a failure and not an endless loop.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (file.framesWritten() < i + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(file.framesWritten(), i + 1) << "frame " << i << " stayed queued";
    }
    EXPECT_TRUE(file.finish());
}

// Frames queued back to back in strip mode are all stripped against the first, whichever
// preparation finishes first.
TEST_F(SceneCacheWriterTest, StripBaseIsAlwaysTheFirstFrame)
{
    std::string path = dir.file("base.sc");
    {
        ms::SceneCacheOutputSettings s = plainSettings(0x1, 2);
        // Room for more than the six frames, so that the queue limit does not hold back the later
        // writes and their preparations can overlap.
        s.max_queued_records = 16;
        ms::SceneCacheOutputFile file(path, s);
        // A heavy first frame, then light ones that prepare faster.
        file.write(scene_cache_test::makeFrame(0, 2, 20000), 0.0f);
        for (int k = 1; k < 6; ++k)
            file.write(scene_cache_test::makeFrame(k, 2, 20000), float(k));
    }
    ParsedFile f = parsePlain(scene_cache_test::readFile(path));
    ASSERT_EQ(f.frames.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
        for (auto& s : f.frames[k].segments)
            for (auto& e : s->entities) {
                // Transforms have no indices, so only meshes can show it: frame 0 keeps its
                // topology, and later frames lose theirs because it matches the first.
                if (e->getType() == ms::EntityType::Mesh) {
                    EXPECT_EQ(static_cast<ms::Mesh&>(*e).indices.empty(), k > 0) << k;
                }
            }
}

} // namespace
