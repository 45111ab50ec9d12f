#pragma once
// Settings and byte layout of scene-cache files.
//
// A file is, little-endian and without padding: the 24-byte header (SceneCacheHeader); frame
// records, each a 12-byte SceneCacheFrameHeader, one uint64 encoded size per segment and the
// encoded segments (each a whole Scene serialization); the end marker (a frame header of zeros);
// the entity table: uint64 N and N bytes that decode to SceneCacheEntityRecord entries.
#include <cstdint>
#include <string>

#include "exchange/ExportSettings.h"
#include "scene/Scene.h"

namespace ms {

// Version field of the header: the protocol version of the scene exchange.
inline constexpr int32_t kSceneCacheVersion = 126;

// Stored verbatim in the file header.
struct SceneCacheSettings {
    enum FlagBits : uint32_t {
        strip_unchanged = 1u << 0,   // frames after the first are stored stripped against it
        apply_import = 1u << 1,      // the writer imports every frame before splitting it
        make_unique_names = 1u << 2, // the writer makes entity names unique
        strip_normals = 1u << 4,     // meshes stored without normals, regenerated on import
        strip_tangents = 1u << 5,    // meshes stored without tangents, regenerated on import
    };

    int32_t encoding = 1; // 0 plain, 1 zstd; other codes are read and written as plain
    int32_t zstd_compression_level = 3;
    float sample_rate = 30.0f; // frames per time unit; <= 0: frames are found by their times
    uint32_t flags = strip_unchanged | apply_import;

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    void set(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
};
static_assert(sizeof(SceneCacheSettings) == 16);

struct SceneCacheHeader {
    char magic[4] = {'M', 'S', 'S', 'C'};
    int32_t version = kSceneCacheVersion;
    SceneCacheSettings settings;
};
static_assert(sizeof(SceneCacheHeader) == 24);

// A segment count of 0 is the end marker.
struct SceneCacheFrameHeader {
    uint32_t segment_count = 0;
    float time = 0.0f;
    uint32_t reserved = 0;
};
static_assert(sizeof(SceneCacheFrameHeader) == 12);

// One entry of the entity table, for the entity at the same position of every frame.
struct SceneCacheEntityRecord {
    static constexpr uint32_t type_mask = 0xF;
    static constexpr uint32_t unchanged = 0x10;          // unchanged in every frame after the first
    static constexpr uint32_t topology_unchanged = 0x20; // topology unchanged in every later frame

    uint32_t id = 0;
    uint32_t flags = 0; // entity type code in bits 0-3
};
static_assert(sizeof(SceneCacheEntityRecord) == 8);

// The writer's settings.
struct SceneCacheOutputSettings {
    SceneImportSettings import_settings;
    SceneCacheSettings cache_settings;
    int32_t max_queued_records = 4; // frames waiting to be written before write() blocks
    int32_t segments_per_frame = 8; // every frame is split into this many segments (at least 1)
};

// Bit of SceneCacheInputSettings::flags (the reader's settings, declared with the scene model):
// in files written with strip_unchanged, hand out the difference to the scene handed out before
// instead of the scene itself.
inline constexpr uint32_t kDiffWithPrevious = 1u << 1;

// Writer settings for an export: default cache settings with the given sample rate, the record's
// compression level and its make_unique_names, strip_normals and strip_tangents switches (lowest
// bit of each).
SceneCacheOutputSettings makeSceneCacheOutputSettings(float sample_rate, const CacheExportSettings& settings);

// `path` with the extension "sc" when its file name has none; otherwise `path` unchanged.
std::string ensureCacheExtension(const std::string& path);

} // namespace ms
