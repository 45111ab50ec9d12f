#pragma once
// Plain records that cross between the Ruby scripts and the scene package export: the options of
// a scene-cache export and the caller's export settings.
#include <cstdint>
#include <string>

// Options of a scene-cache export. Only zstd_compression_level, no_thumbnail, make_unique_names,
// strip_normals and strip_tangents are read; the other fields keep their places and defaults.
struct CacheExportSettings {
    int32_t zstd_compression_level = 3;
    int32_t no_thumbnail = 0; // non-zero: no "icon.png" in a package of the active model
    int32_t reserved_int1 = 1;
    int32_t reserved_int2 = 0;
    int32_t reserved_int3 = 100;
    float reserved_float = 1.0f;
    int32_t reserved_int4 = 1;
    uint8_t reserved_switch1 = 0;
    uint8_t reserved_switch2 = 1;
    uint8_t reserved_switch3 = 1;
    uint8_t make_unique_names = 0;
    uint8_t reserved_switch4 = 0;
    uint8_t strip_normals = 0;
    uint8_t strip_tangents = 1;
};

// The caller's choices for one export.
struct SuCacheSettings {
    CacheExportSettings cache_settings; // of it the export reads only no_thumbnail
    std::string out_file_path;          // UTF-8 path of the package file
    bool export_vxa = true;             // false: send the parts live instead
    int32_t part_strategy = 0;          // 0, 1 or 2
    int32_t range = 0;                  // 1: the selection only; else the whole model
};
