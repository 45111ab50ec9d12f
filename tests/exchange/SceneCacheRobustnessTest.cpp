// Damaged and cut-short scene-cache files must end in a clean failure: no file, no frame, or the
// frames and segments before the damage, never a crash or garbage taken as data. Run under the
// sanitizers as well.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "SceneCacheTestUtil.h"
#include "exchange/SceneCacheInputFile.h"
#include "exchange/SceneCacheOutputFile.h"
#include "platform/os/DebugOutput.h"
#include "tests/support/ScratchFolder.h"

namespace {

using scene_cache_test::Bytes;

// Offsets into an undamaged file, which the tests use to aim their damage and to work out how many
// frames must survive.
struct Layout {
    std::vector<size_t> frame_headers; // offsets of the frame headers
    size_t end_marker = 0;
    size_t table_length = 0;
};

// Walks the file from the end of its 24-byte header. A frame is a 12-byte header that begins with
// the segment count, then one eight-byte size per segment, then the data. With two segments in
// frame 0 the data starts at 24 + 12 + 16 = 52, and the next header follows after both sizes. The
// walk trusts the counts and sizes it reads, so it may only be given a file as it was written.
Layout layoutOf(const Bytes& b)
{
    Layout l;
    size_t pos = 24;
    for (;;) {
        uint32_t count = scene_cache_test::readAt<uint32_t>(b, pos);
        if (count == 0)
            break;
        l.frame_headers.push_back(pos);
        size_t data = pos + 12 + 8 * size_t(count);
        for (uint32_t i = 0; i < count; ++i)
            data += size_t(scene_cache_test::readAt<uint64_t>(b, pos + 12 + 8 * i));
        pos = data;
    }
    // A count of zero ends the list of frames. That marker is itself a full 12-byte frame header,
    // hence the table length 12 bytes further on.
    l.end_marker = pos;
    l.table_length = pos + 12;
    return l;
}

// The parameter is the encoding, so every test of this fixture runs once for each value listed at
// the end of the file.
class SceneCacheRobustnessTest : public ::testing::TestWithParam<int32_t> {
protected:
    // Two frames of two segments at times 0 and 1.
    Bytes writeSmallFile(uint32_t flags)
    {
        ms::SceneCacheOutputSettings s;
        s.cache_settings.encoding = GetParam();
        s.cache_settings.flags = flags;
        s.segments_per_frame = 2;
        {
            // The block destroys the writer, which completes the file before it is read back.
            ms::SceneCacheOutputFile file(path, s);
            for (int k = 0; k < 2; ++k)
                file.write(scene_cache_test::makeFrame(k, 2, 6), float(k));
        }
        return scene_cache_test::readFile(path);
    }

    // Opens the file and reads every frame by index and by time. With `check`, every frame that
    // comes back must be the frame written at its time.
    void readEverything(bool check, size_t max_frames)
    {
        ms::SceneCacheInputSettings settings;
        settings.flags &= ~ms::kDiffWithPrevious;
        auto in = ms::SceneCacheInputFile::create(path, settings);
        // A file that does not open is an accepted result, as is a null frame in the loop below.
        // What is not accepted is more frames than the caller allows or, with `check`, wrong
        // content.
        if (!in)
            return;
        ASSERT_LE(in->getNumFrames(), max_frames);
        for (size_t i = 0; i < in->getNumFrames(); ++i) {
            // Clears the memory of the last request, so a null frame stems from the damage and not
            // from a repeated index.
            in->refresh();
            ms::ScenePtr s = in->getByIndex(i);
            if (s && check) {
                float t = in->getTime(int32_t(i));
                // The time picks the frame to compare with, so it must be one of the two that were
                // written before it is turned into an int.
                ASSERT_TRUE(t == 0.0f || t == 1.0f);
                scene_cache_test::expectSameEntities(
                    *s, *scene_cache_test::expectedOf(*scene_cache_test::makeFrame(int(t), 2, 6)));
            }
        }
        in->refresh();
        (void)in->getByTime(0.5f, true);
        (void)in->getFrameTimesCurve(0);
    }

    // Must stay ahead of `path`: members are initialized in the order of their declaration, and
    // `path` is made from the folder.
    test_support::ScratchFolder dir;
    std::string path = dir.file("small.sc");
    os::DebugOutputRecorder quiet;
};

TEST_P(SceneCacheRobustnessTest, EveryTruncationFailsCleanlyAndKeepsOnlyWholeFrames)
{
    const Bytes full = writeSmallFile(0);
    const Layout l = layoutOf(full);
    ASSERT_EQ(l.frame_headers.size(), 2u);
    for (size_t length = 0; length < full.size(); ++length) {
        // Writes only the first `length` bytes. Frame 0 becomes whole exactly where the second
        // frame header starts, and frame 1 where the end marker starts. A cut inside the marker or
        // the table thus still leaves both frames.
        scene_cache_test::writeFile(path, full, length);
        // A frame counts only when all its segment data lies inside the file.
        size_t whole = length >= l.end_marker ? 2 : length >= l.frame_headers[1] ? 1 : 0;
        SCOPED_TRACE(length);
        readEverything(true, whole);
        // A failed ASSERT inside the helper only leaves the helper, so the loop has to ask for it
        // and stop here.
        if (HasFatalFailure())
            return;
        // The first frame header ends at 24 + 12 = 36. With fewer bytes there is no frame to
        // index, and the file must not open.
        if (length < l.frame_headers[0] + 12) {
            EXPECT_FALSE(ms::SceneCacheInputFile::create(path));
        }
    }
}

TEST_P(SceneCacheRobustnessTest, EveryTruncationOfAStripModeFileFailsCleanly)
{
    const Bytes full = writeSmallFile(0x3);
    for (size_t length = 0; length < full.size(); ++length) {
        scene_cache_test::writeFile(path, full, length);
        SCOPED_TRACE(length);
        // Content is not compared, because merged frames carry an unchanged transform without its
        // data and so differ from the scenes that were written.
        readEverything(false, 2);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(SceneCacheRobustnessTest, RandomByteFlipsInSegmentsAndTableFailCleanly)
{
    for (uint32_t flags : {0u, 0x3u}) {
        const Bytes full = writeSmallFile(flags);
        // The fixed seed makes a failing round repeatable with the same standard library. The
        // distributions may map the same random numbers differently in another one.
        std::mt19937 rng(1234 + flags);
        // Begins behind the file header, so frame headers, segment sizes, data, end marker and
        // table can all be hit.
        std::uniform_int_distribution<size_t> where(24, full.size() - 1);
        std::uniform_int_distribution<int> bit(0, 7);
        for (int round = 0; round < 150; ++round) {
            Bytes damaged = full;
            // One, two or three flips in turn. Two flips may hit the same bit and cancel out,
            // which does no harm as content is not compared.
            const int flips = 1 + round % 3;
            for (int f = 0; f < flips; ++f)
                damaged[where(rng)] ^= uint8_t(1u << bit(rng));
            scene_cache_test::writeFile(path, damaged);
            SCOPED_TRACE(round);
            readEverything(false, 2);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_P(SceneCacheRobustnessTest, HugeLengthFieldsNeverDriveAReadOrAnAllocation)
{
    const Bytes full = writeSmallFile(0);
    const Layout l = layoutOf(full);

    // Each case overwrites one length field and leaves the rest alone. In a frame header the sizes
    // start 12 bytes in, so + 12 is the first size and + 20 the second. The value ~uint64_t(0)
    // added to a 64-bit offset wraps round to one less than the offset, so comparing such a sum
    // with the file size would not catch it. The last case is a modest number, but the table
    // starts well inside the file, so a table of that length cannot fit.
    struct Case {
        const char* name;
        size_t offset;
        uint64_t value;
        bool as_u32;
        size_t frames; // frames the damaged file still opens with
        bool table;    // whether the entity table survives
    } cases[] = {
        {"segment count of frame 0", l.frame_headers[0], 0xFFFFFFFFu, true, 0, false},
        {"segment count of frame 1", l.frame_headers[1], 0x7FFFFFFFu, true, 1, false},
        {"segment size of frame 0", l.frame_headers[0] + 12, uint64_t(1) << 63, false, 0, false},
        {"last segment size of frame 1", l.frame_headers[1] + 20, ~uint64_t(0), false, 1, false},
        {"table length", l.table_length, uint64_t(1) << 62, false, 2, false},
        {"table length past the end", l.table_length, full.size(), false, 2, false},
    };
    for (const Case& c : cases) {
        Bytes damaged = full;
        if (c.as_u32)
            scene_cache_test::writeAt<uint32_t>(damaged, c.offset, uint32_t(c.value));
        else
            scene_cache_test::writeAt<uint64_t>(damaged, c.offset, c.value);
        scene_cache_test::writeFile(path, damaged);
        auto in = ms::SceneCacheInputFile::create(path);
        if (c.frames == 0) {
            EXPECT_FALSE(in) << c.name;
            continue;
        }
        ASSERT_TRUE(in) << c.name;
        // Damage to frame 1 costs that frame and the table but not frame 0, and damage to the
        // table length costs no frame at all.
        EXPECT_EQ(in->getNumFrames(), c.frames) << c.name;
        EXPECT_EQ(in->entityRecordCount() > 0, c.table) << c.name;
        for (size_t i = 0; i < in->getNumFrames(); ++i)
            EXPECT_TRUE(in->getByIndex(i)) << c.name << " frame " << i;
    }
}

// A zstd segment whose frame header claims an enormous content size is a segment error.
TEST(SceneCacheRobustness, ZstdSegmentClaimingAHugeSizeIsASegmentError)
{
    // A plain test cannot share a suite name with the parameterized fixture in GoogleTest, hence
    // the slightly different name.
    test_support::ScratchFolder dir;
    std::string path = dir.file("zhuge.sc");
    ms::SceneCacheOutputSettings s;
    s.cache_settings.flags = 0;
    s.segments_per_frame = 2;
    {
        ms::SceneCacheOutputFile file(path, s);
        file.write(scene_cache_test::makeFrame(0, 2, 6), 0.0f);
    }
    Bytes b = scene_cache_test::readFile(path);
    // One frame of two segments has its sizes at offsets 36 and 44 and its data from 52. Segment 1
    // starts where the stored size of segment 0 ends.
    const size_t seg0 = 24 + 12 + 16;
    const size_t seg1 = seg0 + size_t(scene_cache_test::readAt<uint64_t>(b, 36));
    const size_t seg1_size = size_t(scene_cache_test::readAt<uint64_t>(b, 44));
    // Replace segment 1 by a frame header claiming 2^40 bytes and an empty last block; the zeros
    // after it read as the end marker and an empty table.
    const uint8_t claim[] = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0, 0, 1, 0, 0, 0x01, 0, 0};
    // The old segment must have room for the claim and for 20 zero bytes after it: 12 for the end
    // marker and 8 for a table length of zero.
    ASSERT_GE(seg1_size, sizeof(claim) + 20);
    std::fill(b.begin() + long(seg1), b.end(), uint8_t(0));
    std::copy(std::begin(claim), std::end(claim), b.begin() + long(seg1));
    // The stored size has to shrink to the claim's 16 bytes, or the reader would look for the next
    // frame header in the wrong place.
    scene_cache_test::writeAt<uint64_t>(b, 44, sizeof(claim));
    scene_cache_test::writeFile(path, b);

    os::DebugOutputRecorder recorder;
    auto in = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(in);
    ms::ScenePtr frame = in->getByIndex(0);
    ASSERT_TRUE(frame);
    // Segment 0 holds the transform and the larger mesh; segment 1 is gone.
    ASSERT_EQ(frame->entities.size(), 2u);
    EXPECT_EQ(frame->entities[0]->id, 1);
    EXPECT_EQ(frame->entities[1]->id, 3);
    EXPECT_NE(
        recorder.text().find("Meshtide error: exception: Buffer decode failed: decoded size too large\n"),
        std::string::npos);
}

// 248 bytes: a zstd file of one frame whose 8 segments each declare 0x7FFFFFFF decoded bytes.
// Each segment fails cleanly, without allocating what it declares.
TEST(SceneCacheRobustness, SegmentsDeclaringHugeSizesFailWithoutTheirAllocation)
{
    Bytes b(24, 0);
    const char magic[4] = {'M', 'S', 'S', 'C'};
    std::memcpy(b.data(), magic, 4);
    scene_cache_test::writeAt<int32_t>(b, 4, ms::kSceneCacheVersion);
    scene_cache_test::writeAt<int32_t>(b, 8, 1); // settings: zstd encoding
    // Appends the bytes of a value as they lie in memory, so the argument's type sets the width:
    // the sizes are passed as uint64_t to take eight bytes. An array is taken by reference and is
    // appended whole.
    auto append = [&b](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof(v));
    };
    append(ms::SceneCacheFrameHeader{8, 0.0f, 0});
    for (int i = 0; i < 8; ++i)
        append(uint64_t(16));
    const uint8_t claim[16] = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0x01, 0, 0};
    for (int i = 0; i < 8; ++i)
        append(claim);
    append(ms::SceneCacheFrameHeader{});
    append(uint64_t(0));
    // 24 for the file header, 12 for the frame header, 8 * 8 sizes, 8 * 16 data, 12 for the end
    // marker and 8 for the table length make 248. Another sum would mean that a struct has a
    // different size than the layout assumes.
    ASSERT_EQ(b.size(), 248u);

    os::DebugOutputRecorder recorder;
    auto in = ms::SceneCacheInputFile::createFromBytes(std::string(b.begin(), b.end()));
    // Opening only follows the headers and sizes, which are consistent here. The segments are
    // decoded when the frame is asked for, and as not even the first one succeeds, the frame is
    // null and not partly filled.
    ASSERT_TRUE(in);
    EXPECT_EQ(in->getNumFrames(), 1u);
    EXPECT_FALSE(in->getByIndex(0));
    EXPECT_NE(recorder.text().find("Meshtide error: exception: Buffer decode failed: damaged data\n"),
              std::string::npos);
}

// The reader over bytes in memory is the file reader.
TEST(SceneCacheRobustness, BytesInMemoryReadAsTheFile)
{
    test_support::ScratchFolder dir;
    std::string path = dir.file("mem.sc");
    ms::SceneCacheOutputSettings out;
    out.cache_settings.flags = 0;
    {
        ms::SceneCacheOutputFile file(path, out);
        for (int k = 0; k < 2; ++k)
            file.write(scene_cache_test::makeFrame(k, 2, 6), float(k));
    }
    Bytes b = scene_cache_test::readFile(path);
    ms::SceneCacheInputSettings settings;
    settings.flags &= ~ms::kDiffWithPrevious;
    // Differences are turned off so that frame 1 can be compared directly with the scene that was
    // written.
    auto in = ms::SceneCacheInputFile::createFromBytes(std::string(b.begin(), b.end()), settings);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->getNumFrames(), 2u);
    ms::ScenePtr s = in->getByIndex(1);
    ASSERT_TRUE(s);
    scene_cache_test::expectSameEntities(
        *s, *scene_cache_test::expectedOf(*scene_cache_test::makeFrame(1, 2, 6)));
    // 30 bytes end in the middle of the first frame header, which takes up bytes 24 to 35, so
    // there is no frame to open.
    EXPECT_FALSE(ms::SceneCacheInputFile::createFromBytes(std::string(b.begin(), b.begin() + 30)));
}

// Runs the fixture's tests with encodings 0 and 1. The function supplies the last part of each
// test name, which must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, SceneCacheRobustnessTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                             return i.param ? "Zstd" : "Plain";
                         });

} // namespace
