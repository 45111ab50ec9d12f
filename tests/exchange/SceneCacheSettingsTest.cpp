/*
 * Pins the default values of the export and scene-cache settings, the mapping from an export
 * record to output settings, the rule for adding a file extension, and the shared progress record.
 * The first four tests build their own local objects. The last one works on the process-wide
 * record that GetExportProgress returns, so it expects empty strings on entry and clears the
 * record again before it ends.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"
#include "exchange/SceneCacheSettings.h"

namespace {

TEST(SceneCacheSettings, DefaultsAreZstdLevel3At30WithStripAndImport)
{
    ms::SceneCacheSettings s;
    EXPECT_EQ(s.encoding, 1);
    EXPECT_EQ(s.zstd_compression_level, 3);
    EXPECT_EQ(s.sample_rate, 30.0f);
    EXPECT_EQ(s.flags, 0x3u);

    ms::SceneCacheOutputSettings o;
    EXPECT_EQ(o.import_settings.flags, 0u);
    EXPECT_EQ(o.import_settings.split_limit, -1);
    EXPECT_EQ(o.import_settings.max_bone_influence, 4);
    EXPECT_EQ(o.import_settings.zup_correction, 0);
    EXPECT_EQ(o.max_queued_records, 4);
    EXPECT_EQ(o.segments_per_frame, 8);

    ms::SceneCacheInputSettings i;
    EXPECT_EQ(i.flags, 0x3u);
    EXPECT_EQ(i.import_settings.max_bone_influence, 4);
}

TEST(MakeSceneCacheOutputSettings, TakesLevelAndThreeSwitchesFromTheExportRecord)
{
    CacheExportSettings part; // the part context's record: 3, ..., switches 0, 0, 1
    ms::SceneCacheOutputSettings o = ms::makeSceneCacheOutputSettings(1.0f, part);
    // 0x23 is the default 0x3 plus 0x20, which comes from strip_tangents, the one of the three
    // switches that starts at 1.
    EXPECT_EQ(o.cache_settings.flags, 0x23u);
    EXPECT_EQ(o.cache_settings.sample_rate, 1.0f);
    EXPECT_EQ(o.cache_settings.zstd_compression_level, 3);
    EXPECT_EQ(o.cache_settings.encoding, 1);
    EXPECT_EQ(o.max_queued_records, 4);
    EXPECT_EQ(o.segments_per_frame, 8);

    CacheExportSettings other;
    other.zstd_compression_level = 19;
    other.no_thumbnail = 1;
    other.make_unique_names = 3; // only the lowest bit counts
    other.strip_normals = 1;
    other.strip_tangents = 2;
    other.reserved_switch1 = 1;
    other.reserved_switch4 = 1;
    o = ms::makeSceneCacheOutputSettings(24.0f, other);
    // 0x3 | 0x4 | 0x10 = 0x17: make_unique_names = 3 has its lowest bit set and gives 0x4,
    // strip_normals gives 0x10, and strip_tangents = 2 has that bit clear, so 0x20 stays off.
    // no_thumbnail and the reserved switches leave no trace in the flags.
    EXPECT_EQ(o.cache_settings.flags, 0x17u);
    EXPECT_EQ(o.cache_settings.zstd_compression_level, 19);
    EXPECT_EQ(o.cache_settings.sample_rate, 24.0f);
}

TEST(EnsureCacheExtension, AddsScOnlyWhenTheFileNameHasNoExtension)
{
    // An extension that is already there is kept, even a different one such as .abc. The dot in
    // /tmp/dir.d/file belongs to a folder, so that path still gets .sc.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/tmp/scene_cache/_0", "/tmp/scene_cache/_0.sc"},
        {"/tmp/scene_cache/_0.sc", "/tmp/scene_cache/_0.sc"},
        {"/tmp/scene_cache/_0.abc", "/tmp/scene_cache/_0.abc"},
        {"/tmp/dir.d/file", "/tmp/dir.d/file.sc"},
        {"relative", "relative.sc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ms::ensureCacheExtension(c.in), c.out) << c.in;
}

TEST(ExportRecords, StartWithTheirDefaults)
{
    SuCacheSettings s;
    EXPECT_EQ(s.cache_settings.zstd_compression_level, 3);
    EXPECT_EQ(s.cache_settings.no_thumbnail, 0);
    EXPECT_EQ(s.cache_settings.reserved_int3, 100);
    EXPECT_EQ(s.cache_settings.reserved_float, 1.0f);
    EXPECT_EQ(s.cache_settings.strip_tangents, 1);
    EXPECT_TRUE(s.out_file_path.empty());
    EXPECT_TRUE(s.export_vxa);
    EXPECT_EQ(s.part_strategy, 0);
    EXPECT_EQ(s.range, 0);

    ExportProgress p;
    EXPECT_TRUE(p.stage.empty());
    EXPECT_EQ(p.current, 0u);
    EXPECT_EQ(p.total, 0u);
    EXPECT_TRUE(p.result.empty());

    SuCacheSettings copy = s;
    copy.out_file_path = "/tmp/a.vxa";
    EXPECT_TRUE(s.out_file_path.empty());
}

TEST(GetExportProgress, IsOneRecordThatCountsEveryWorkerIncrement)
{
    SharedExportProgress& p = GetExportProgress();
    EXPECT_EQ(&p, &GetExportProgress());
    ExportProgress before = p.snapshot();
    EXPECT_TRUE(before.stage.empty());
    EXPECT_TRUE(before.result.empty());

    p.setStage("Collect Data");
    p.total = 40;
    p.current = 0;
    std::vector<std::thread> workers;
    // Eight workers add 1 five times each, 8 * 5 = 40, the value of total. Their snapshots read
    // the strings while the main thread may be setting the result, so both sides of the record are
    // used concurrently.
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&p] {
            for (int i = 0; i < 5; ++i) {
                p.current.fetch_add(1);
                (void)p.snapshot();
            }
        });
    p.setResult("error: remove(p): invalid argument");
    for (auto& t : workers)
        t.join();
    ExportProgress snap = p.snapshot();
    EXPECT_EQ(snap.stage, "Collect Data");
    EXPECT_EQ(snap.current, 40u);
    EXPECT_EQ(snap.total, 40u);
    EXPECT_EQ(snap.result, "error: remove(p): invalid argument");

    // A copy is detached from the process-wide record.
    snap.stage = "changed";
    snap.result = "true";
    EXPECT_EQ(p.stage(), "Collect Data");
    EXPECT_EQ(p.result(), "error: remove(p): invalid argument");

    // The record outlives the test and the checks at the top need empty strings, so a repeated run
    // in the same process depends on this reset.
    p.setStage("");
    p.setResult("");
    p.total = 0;
    p.current = 0;
}

} // namespace
