#pragma once
// Plain records that cross between the Ruby scripts and the scene package export: the options of
// a scene-cache export, the caller's export settings, and the progress of the running export.
#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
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

// A copy of the export's progress: the running stage's text and its counters.
struct ExportProgress {
    std::string stage; // empty when no export runs
    uint64_t current = 0;
    uint64_t total = 0;
};

// The process-wide progress of the export that runs (or ran last). Worker tasks add to `current`
// while the export's thread sets the stage and `total`; any thread may take a snapshot.
class SharedExportProgress {
public:
    std::atomic<uint64_t> current{0};
    std::atomic<uint64_t> total{0};
    // The asynchronous export started last; empty until the first one.
    std::future<bool> task;

    void setStage(std::string stage);
    std::string stage() const;
    // The three fields, the stage copied under the record's lock.
    ExportProgress snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::string m_stage;
};

// The one progress record of the process, created with empty stage and zero counts on first use
// (thread-safe) and never destroyed.
SharedExportProgress& GetExportProgress();
