/*
 * Writes small scene-cache files with the output file class, opens them with the input file class
 * and checks what is handed out by index and by time. The scenes come from a shared generator:
 * entity 0 is a transform, the rest are meshes whose first point has z = 0.5 * frame + 0.25 * id,
 * so a z value tells which frame was read. The reader remembers its last request and returns
 * nothing when it is repeated, until it is refreshed. By default it also compares a frame with the
 * one handed out before; tests that need the plain frame turn that off. Other tests alter bytes on
 * disk between writing and reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SceneCacheTestUtil.h"
#include "exchange/SceneCacheInputFile.h"
#include "exchange/SceneCacheOutputFile.h"
#include "platform/os/DebugOutput.h"
#include "tests/support/ScratchFolder.h"

namespace {

using scene_cache_test::Bytes;

// Flags of 0 give an ordinary file, while the strip-mode tests pass 0x1 or 0x3. A rate of 0 makes
// the reader find frames by their stored times instead of by time multiplied by rate.
ms::SceneCacheOutputSettings writerSettings(int32_t encoding, uint32_t flags, int segments = 4,
                                            float rate = 30.0f)
{
    ms::SceneCacheOutputSettings s;
    s.cache_settings.encoding = encoding;
    s.cache_settings.flags = flags;
    s.cache_settings.sample_rate = rate;
    s.segments_per_frame = segments;
    return s;
}

// Writes makeFrame(k) at times[k].
void writeFrames(const std::string& path, const ms::SceneCacheOutputSettings& s,
                 const std::vector<float>& times, int meshes = 3)
{
    // The file object is local, so the writer is gone by the time a caller opens the path.
    // finish() is called here so that a failed write shows up in this helper and not as a puzzling
    // read error later.
    ms::SceneCacheOutputFile file(path, s);
    ASSERT_TRUE(file.isValid());
    for (size_t k = 0; k < times.size(); ++k)
        file.write(scene_cache_test::makeFrame(int(k), meshes), times[k]);
    ASSERT_TRUE(file.finish());
}

// The comparison with the previous frame is on in the default settings. With it off, what comes
// back does not depend on which frame was asked for before.
ms::SceneCacheInputSettings noDiff()
{
    ms::SceneCacheInputSettings s;
    s.flags &= ~ms::kDiffWithPrevious;
    return s;
}

// GoogleTest builds a new fixture object for each test, so every test has its own scratch folder.
class SceneCacheReaderTest : public ::testing::Test {
protected:
    test_support::ScratchFolder dir;
};

TEST_F(SceneCacheReaderTest, MultiFrameFileReadsBackEveryFrame)
{
    // The path is reused for each encoding. The reader is local to the loop body and has let go of
    // the file before the next round writes it again.
    for (int32_t encoding : {0, 1, 7}) {
        std::string path = dir.file("frames.sc");
        writeFrames(path, writerSettings(encoding, 0), {0.0f, 1.0f, 2.0f, 3.0f});
        auto in = ms::SceneCacheInputFile::create(path);
        ASSERT_TRUE(in) << encoding;
        EXPECT_EQ(in->header().settings.encoding, encoding);
        ASSERT_EQ(in->getNumFrames(), 4u);
        // One record for each entity, the transform and three meshes, not one per entity and
        // frame.
        EXPECT_EQ(in->entityRecordCount(), 4u);
        for (int k = 0; k < 4; ++k) {
            ms::ScenePtr s = in->getByIndex(size_t(k));
            ASSERT_TRUE(s) << encoding << " " << k;
            scene_cache_test::expectSameEntities(
                *s, *scene_cache_test::expectedOf(*scene_cache_test::makeFrame(k)));
            EXPECT_GT(s->load_stats.encoded_bytes, 0u);
            EXPECT_GT(s->load_stats.decoded_bytes, 0u);
            // The sum covers the three meshes with 16, 20 and 24 vertices; the transform adds
            // none.
            EXPECT_EQ(s->load_stats.vertex_count, uint64_t(16 + 20 + 24));
        }
    }
}

TEST_F(SceneCacheReaderTest, StripModeFileMergesEveryFrameWithTheFirst)
{
    std::string path = dir.file("strip.sc");
    writeFrames(path, writerSettings(1, 0x3), {0.0f, 1.0f, 2.0f});
    // With differences on, the frames after the first would be compared with their predecessor,
    // and the flags checked below could come from that step instead of from the merge.
    auto in = ms::SceneCacheInputFile::create(path, noDiff());
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->isCached(0)); // the base is loaded on open
    ASSERT_EQ(in->entityRecordCount(), 4u);
    EXPECT_EQ(in->entityTable()[0].flags, 0x11u);

    for (int k = 0; k < 3; ++k) {
        ms::ScenePtr s = in->getByIndex(size_t(k));
        ASSERT_TRUE(s) << k;
        auto expected = scene_cache_test::expectedOf(*scene_cache_test::makeFrame(k));
        ASSERT_EQ(s->entities.size(), 4u);
        // The meshes changed in every frame: merged whole again.
        for (size_t i = 1; i < 4; ++i) {
            // The casts are unchecked and rely on the order of the entities: the transform is at 0
            // and the meshes at 1 to 3. The size asserted above keeps the indexing in range.
            const auto& a = static_cast<const ms::Mesh&>(*s->entities[i]);
            const auto& e = static_cast<const ms::Mesh&>(*expected->entities[i]);
            EXPECT_EQ(a.path, e.path);
            EXPECT_EQ(a.checksumGeom(), e.checksumGeom()) << k << " " << a.path;
            EXPECT_EQ(a.indices.size(), e.indices.size());
            // Flags come from the table for frames merged with the base, not for the base itself.
            EXPECT_EQ((a.entity_flags & ms::EntityFlags::constant_topology) != 0, k > 0);
            EXPECT_FALSE(a.entity_flags & ms::EntityFlags::constant);
        }
        // The transform never changed: it is marked constant and carries its data only in frame 0.
        const auto& t = *s->entities[0];
        // Both branches depend on frame 0 being the base. It is handed out with its own transform
        // data, whereas later frames only say that nothing changed.
        EXPECT_EQ((t.entity_flags & ms::EntityFlags::constant) != 0, k > 0);
        if (k == 0) {
            EXPECT_EQ(t.checksumTrans(), expected->entities[0]->checksumTrans());
        } else {
            EXPECT_TRUE(t.isUnchanged());
        }
    }
}

// A merged frame views the base frame's arrays; it stays valid after the reader is gone.
TEST_F(SceneCacheReaderTest, MergedFrameOutlivesTheReader)
{
    std::string path = dir.file("outlive.sc");
    writeFrames(path, writerSettings(1, 0x3), {0.0f, 1.0f});
    ms::ScenePtr s;
    {
        // The reader lives in this inner scope only, so the index arrays compared afterwards are
        // read when it no longer exists.
        auto in = ms::SceneCacheInputFile::create(path, noDiff());
        ASSERT_TRUE(in);
        s = in->getByIndex(1);
    }
    ASSERT_TRUE(s);
    auto expected = scene_cache_test::expectedOf(*scene_cache_test::makeFrame(1));
    for (size_t i = 1; i < 4; ++i) {
        const auto& a = static_cast<const ms::Mesh&>(*s->entities[i]);
        const auto& e = static_cast<const ms::Mesh&>(*expected->entities[i]);
        // Equal sizes must be established before the memcmp, which reads that many four-byte
        // indices from both arrays.
        ASSERT_EQ(a.indices.size(), e.indices.size());
        EXPECT_EQ(std::memcmp(a.indices.cdata(), e.indices.cdata(), a.indices.size() * 4), 0);
    }
}

TEST_F(SceneCacheReaderTest, StripModeHandsOutTheDifferenceToThePreviousFrame)
{
    std::string path = dir.file("diff.sc");
    writeFrames(path, writerSettings(1, 0x3), {0.0f, 1.0f});
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    ms::ScenePtr first = in->getByIndex(0);
    ms::ScenePtr second = in->getByIndex(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->entities.size(), 4u);
    // The first one handed out is the frame itself; the second a new scene that carries frame
    // 1's data with its changes against frame 0 marked.
    EXPECT_NE(second.get(), first.get());
    for (size_t i = 1; i < 4; ++i) {
        const auto& m = static_cast<const ms::Mesh&>(*second->entities[i]);
        EXPECT_FALSE(m.isUnchanged()) << m.path;
        ASSERT_FALSE(m.points.empty());
        // Frame 1 gives z = 0.5 + 0.25 * id, so 1.0 for the mesh with id 2. Data of frame 0 would
        // give 0.5.
        EXPECT_FLOAT_EQ(m.points[0].z, 0.5f + 0.25f * float(m.id));
    }
    // Index 1 was the last one handed out, so asking for it again returns null.
    EXPECT_FALSE(in->getByIndex(1));
}

TEST_F(SceneCacheReaderTest, SameIndexTwiceGivesNothingUntilRefresh)
{
    std::string path = dir.file("twice.sc");
    writeFrames(path, writerSettings(1, 0), {0.0f, 1.0f});
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    // The first request for an index succeeds and the repeat is null, until refresh() makes the
    // reader forget the last request. Index 5 is null for another reason: the file has only two
    // frames.
    EXPECT_TRUE(in->getByIndex(1));
    EXPECT_FALSE(in->getByIndex(1));
    in->refresh();
    EXPECT_TRUE(in->getByIndex(1));
    EXPECT_FALSE(in->getByIndex(5));
}

TEST_F(SceneCacheReaderTest, GetByTimeInterpolatesBetweenNeighbours)
{
    // Geometry is interpolated where its topology is constant, which the entity table of a
    // strip-mode file tells.
    std::string path = dir.file("lerp.sc");
    // A rate of 0 leaves the stored times 0, 1 and 2 to decide which frames are neighbours.
    writeFrames(path, writerSettings(1, 0x1, 2, 0.0f), {0.0f, 1.0f, 2.0f});
    auto in = ms::SceneCacheInputFile::create(path, noDiff());
    ASSERT_TRUE(in);

    // Between frames 1 and 2 (the base frame itself carries no table flags).
    ms::ScenePtr s = in->getByTime(1.25f, true);
    // At 1.25 the neighbours are frames 1 and 2 with a weight of 0.25. For the mesh with id 2 the
    // ends are z = 1.0 and 1.5, so 1.125 is expected.
    ASSERT_TRUE(s);
    ASSERT_EQ(s->entities.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        const auto& m = static_cast<const ms::Mesh&>(*s->entities[i]);
        ASSERT_FALSE(m.points.empty());
        // z moves by 0.5 per frame: a quarter of the way gives 0.125 above frame 1.
        EXPECT_FLOAT_EQ(m.points[0].z, 0.625f + 0.25f * float(m.id)) << m.path;
    }
    // Requests by time are remembered just like those by index.
    EXPECT_FALSE(in->getByTime(1.25f, true)); // the same time again

    // At or outside the ends: the end frames themselves.
    ms::ScenePtr last = in->getByTime(5.0f, true);
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(static_cast<const ms::Mesh&>(*last->entities[1]).points[0].z, 1.0f + 0.5f);
    ms::ScenePtr first = in->getByTime(-1.0f, true);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(static_cast<const ms::Mesh&>(*first->entities[1]).points[0].z, 0.5f);

    // Without interpolation: the frame at or before the time.
    ms::ScenePtr plain = in->getByTime(1.5f, false);
    ASSERT_TRUE(plain);
    // Frame 1 as it was written, z = 1.0 for id 2. Interpolation at 1.5 would give 1.25, so the
    // two modes cannot be mistaken for each other.
    EXPECT_FLOAT_EQ(static_cast<const ms::Mesh&>(*plain->entities[1]).points[0].z, 0.5f + 0.5f);
}

TEST_F(SceneCacheReaderTest, FrameByTimeUsesTheSampleRateOrTheFrameTimes)
{
    std::string rated = dir.file("rated.sc");
    writeFrames(rated, writerSettings(0, 0, 1, 30.0f), {0.0f, 1.0f / 30, 2.0f / 30, 3.0f / 30});
    auto in = ms::SceneCacheInputFile::create(rated);
    ASSERT_TRUE(in);
    // 0.05 * 30 is 1.5, which is cut down to frame 1. Times before the start give frame 0, and 100
    // * 30 = 3000 is held to the last frame, 3.
    EXPECT_EQ(in->getFrameByTime(0.05f), 1);
    EXPECT_EQ(in->getFrameByTime(-0.5f), 0);
    EXPECT_EQ(in->getFrameByTime(100.0f), 3);
    // NaN and 1e30 * 30 have no int32_t value, and C++ leaves such a conversion undefined. The
    // result therefore has to be settled while the number is still a float: 0 for NaN, the last
    // frame for the huge time.
    EXPECT_EQ(in->getFrameByTime(std::nanf("")), 0);
    EXPECT_EQ(in->getFrameByTime(1e30f), 3);

    std::string searched = dir.file("searched.sc");
    // Unevenly spaced times with no rate: 1.0 lies between 0.5 and 2.0 and belongs to frame 1, the
    // last one that is not later.
    writeFrames(searched, writerSettings(0, 0, 1, 0.0f), {0.0f, 0.5f, 2.0f});
    in = ms::SceneCacheInputFile::create(searched);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->getFrameByTime(0.5f), 1);
    EXPECT_EQ(in->getFrameByTime(1.0f), 1);
    EXPECT_EQ(in->getFrameByTime(0.1f), 0);
    EXPECT_EQ(in->getSampleRate(), 0.0f);
}

// Frame times k / 30 stored as floats: many lie just below k / 30, yet time x rate in float is
// exactly k, so each frame's own time finds that frame.
TEST_F(SceneCacheReaderTest, FrameTimeTimesTheSampleRateFindsThatFrame)
{
    std::string path = dir.file("exact.sc");
    std::vector<float> times;
    for (int k = 0; k < 24; ++k)
        times.push_back(float(k) / 30.0f);
    // One mesh per frame is enough, since only the times matter here.
    writeFrames(path, writerSettings(0, 0, 1, 30.0f), times, 1);
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    for (int32_t k = 0; k < 24; ++k)
        EXPECT_EQ(in->getFrameByTime(in->getTime(k)), k) << k;

    // Frame 17 (17 / 30.0f is below 17 / 30) handed out by its time, not frame 16.
    ms::ScenePtr s = in->getByTime(times[17], false);
    ASSERT_TRUE(s);
    // The transform and the single mesh.
    ASSERT_EQ(s->entities.size(), 2u);
    const auto& m = static_cast<const ms::Mesh&>(*s->entities[1]);
    ASSERT_FALSE(m.points.empty());
    // Frame 16 would give a z that is lower by 0.5, so picking the neighbour would be noticed.
    EXPECT_FLOAT_EQ(m.points[0].z, 0.5f * 17 + 0.25f * float(m.id));
}

TEST_F(SceneCacheReaderTest, IndexIsSortedByTimeAndTimesAreClamped)
{
    std::string path = dir.file("order.sc");
    // Written out of order on purpose. Sorted by time, index 0 is the second frame written, index
    // 1 the third and index 2 the first.
    writeFrames(path, writerSettings(1, 0, 1, 0.0f), {2.0f, 0.0f, 1.0f});
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    // Indices outside the range are held to the first and last frame, so -3 gives 0.0 and 9 gives
    // 2.0.
    EXPECT_EQ(in->getTime(-3), 0.0f);
    EXPECT_EQ(in->getTime(1), 1.0f);
    EXPECT_EQ(in->getTime(9), 2.0f);
    EXPECT_EQ(in->getTimeRange().start, 0.0f);
    EXPECT_EQ(in->getTimeRange().end, 2.0f);
    // Frame 0 by time is the one written second (k = 1).
    ms::ScenePtr s = in->getByIndex(0);
    ASSERT_TRUE(s);
    scene_cache_test::expectSameEntities(*s, *scene_cache_test::expectedOf(*scene_cache_test::makeFrame(1)));
}

TEST_F(SceneCacheReaderTest, CurvesHoldOneKeyPerFrame)
{
    std::string path = dir.file("curve.sc");
    writeFrames(path, writerSettings(0, 0, 1, 0.0f), {0.0f, 0.5f, 1.5f});
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    // The argument is the value of the first key and later keys count up from it: 10, 11, 12 at
    // the three frame times.
    ms::AnimationCurvePtr c = in->getFrameTimesCurve(10);
    ASSERT_EQ(c->data_type, ms::AnimationCurve::kInt);
    ASSERT_EQ(c->size(), 3u);
    const float times[] = {0.0f, 0.5f, 1.5f};
    for (uint64_t i = 0; i < 3; ++i) {
        // Matches a key of the integer curve, a float time followed by a four-byte value. The key
        // is copied out with memcpy, so the curve's storage need not be aligned for this struct.
        struct {
            float t;
            int32_t v;
        } key;
        std::memcpy(&key, c->at(i), 8);
        EXPECT_EQ(key.t, times[i]);
        EXPECT_EQ(key.v, int32_t(10 + i));
    }
    const ms::AnimationCurve& tc = *in->getTimeCurve();
    ASSERT_EQ(tc.data_type, ms::AnimationCurve::kFloat);
    ASSERT_EQ(tc.size(), 3u);
    // In the time curve the value repeats the key's own time, so the third key is 1.5 twice.
    float key[2];
    std::memcpy(key, tc.at(2), 8);
    EXPECT_EQ(key[0], 1.5f);
    EXPECT_EQ(key[1], 1.5f);
}

TEST_F(SceneCacheReaderTest, HistoryKeepsTheBaseAndTheLastThreeFrames)
{
    std::string path = dir.file("history.sc");
    writeFrames(path, writerSettings(1, 0x3, 2), {0, 1, 2, 3, 4, 5});
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    // After frames 1 to 4 the last three are 2, 3 and 4. Frame 1 has been dropped, while frame 0
    // stays because later frames are merged with it. Frame 5 was never asked for.
    for (size_t k = 1; k <= 4; ++k)
        ASSERT_TRUE(in->getByIndex(k));
    EXPECT_TRUE(in->isCached(0));
    EXPECT_FALSE(in->isCached(1));
    EXPECT_TRUE(in->isCached(2) && in->isCached(3) && in->isCached(4));
    EXPECT_FALSE(in->isCached(5));

    // A longer preload window loads ahead in the background.
    in->preload_length = 3;
    // Frame 2 is not the last one handed out, so no refresh is needed. Which frames get loaded
    // ahead is not checked, since that depends on timing.
    ASSERT_TRUE(in->getByIndex(2));
    in.reset(); // waits for the preloads
}

TEST_F(SceneCacheReaderTest, BadSegmentKeepsTheSegmentsBeforeIt)
{
    std::string path = dir.file("bad.sc");
    {
        // The writer sits in its own block so that its destructor has finished the file before the
        // bytes are read back.
        ms::SceneCacheOutputFile file(path, writerSettings(0, 0, 8));
        auto s = ms::makePooledScene();
        s->entities.push_back(scene_cache_test::makeTransform("/t", 1, 0.0f));
        // The mesh size argument falls from 100 to 30. As the ids expected below show, the first
        // three segments then hold the transform and the meshes with ids 2, 3 and 4.
        for (int i = 0; i < 8; ++i)
            s->entities.push_back(scene_cache_test::makeMesh("/m" + std::to_string(i), 2 + i, 100 - 10 * i));
        file.write(s, 0.0f);
    }
    Bytes b = scene_cache_test::readFile(path);
    // Skips the 24-byte file header, the 12-byte frame header and eight segment sizes of eight
    // bytes, 100 bytes in all. Adding the sizes of segments 0 to 2 then leads to the start of
    // segment 3. Encoding 0 stores the hash there as it is.
    size_t pos = 24 + 12 + 8 * 8;
    for (int i = 0; i < 3; ++i)
        pos += size_t(scene_cache_test::readAt<uint64_t>(b, 24 + 12 + 8 * size_t(i)));
    b[pos] ^= 0x5A; // segment 3's stored hash
    scene_cache_test::writeFile(path, b);

    // Has to exist before the frame is read, because the message is looked up in what it recorded.
    os::DebugOutputRecorder recorder;
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    ms::ScenePtr s = in->getByIndex(0);
    ASSERT_TRUE(s);
    std::vector<int32_t> ids;
    for (auto& e : s->entities)
        ids.push_back(e->id);
    // The undamaged segments after the bad one are left out too: ids 5 to 9 are all missing, not
    // just the one in segment 3.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_NE(recorder.text().find("Meshtide error: exception: [Meshtide] scene hash doesn't match\n"),
              std::string::npos);
}

TEST_F(SceneCacheReaderTest, StripModeFramesNeedTheirBase)
{
    std::string path = dir.file("nobase.sc");
    writeFrames(path, writerSettings(0, 0x1, 2), {0.0f, 1.0f});
    Bytes b = scene_cache_test::readFile(path);
    // 24 + 12 and two sizes of eight bytes give offset 52, the first byte of segment data. The
    // plain encoding keeps the hash readable there.
    b[24 + 12 + 16] ^= 0x01; // the hash of frame 0's first segment
    scene_cache_test::writeFile(path, b);
    os::DebugOutputRecorder quiet;
    auto in = ms::SceneCacheInputFile::create(path, noDiff());
    ASSERT_TRUE(in);
    // The frame count comes from the headers, which are intact, so the file opens. Frame 1 is null
    // although its own bytes were not touched, since it cannot be merged without frame 0.
    EXPECT_EQ(in->getNumFrames(), 2u);
    EXPECT_FALSE(in->getByIndex(0));
    EXPECT_FALSE(in->getByIndex(1));
}

TEST_F(SceneCacheReaderTest, FactoryRefusesMissingForeignAndEmptyFiles)
{
    EXPECT_FALSE(ms::SceneCacheInputFile::create(dir.file("none.sc")));

    std::string empty = dir.file("empty.sc");
    {
        // Opened and closed without a frame. A file that holds no frames is refused just like a
        // missing one.
        ms::SceneCacheOutputFile file(empty, writerSettings(1, 0x3));
    }
    EXPECT_FALSE(ms::SceneCacheInputFile::create(empty));

    std::string path = dir.file("one.sc");
    writeFrames(path, writerSettings(1, 0), {0.0f});
    Bytes b = scene_cache_test::readFile(path);
    Bytes other_version = b;
    // The version is the four-byte integer at offset 4, right behind the magic.
    scene_cache_test::writeAt<int32_t>(other_version, 4, 125);
    scene_cache_test::writeFile(path, other_version);
    EXPECT_FALSE(ms::SceneCacheInputFile::create(path));

    // The magic is not compared.
    Bytes other_magic = b;
    // Starts again from the untouched bytes, so the magic is the only difference from a file that
    // opens.
    std::memcpy(other_magic.data(), "XXXX", 4);
    scene_cache_test::writeFile(path, other_magic);
    EXPECT_TRUE(ms::SceneCacheInputFile::create(path));
}

} // namespace
