/*
 * Fills in the writer settings of a cache export and gives an output path its extension; both
 * functions work only on their arguments.
 */
#include "exchange/SceneCacheSettings.h"

#include <Poco/Path.h>

namespace ms {

SceneCacheOutputSettings makeSceneCacheOutputSettings(float sample_rate, const CacheExportSettings& settings)
{
    SceneCacheOutputSettings r;
    r.import_settings = SceneImportSettings{0, -1, 4, 0};
    SceneCacheSettings& cache = r.cache_settings;
    cache.sample_rate = sample_rate;
    cache.zstd_compression_level = settings.zstd_compression_level;
    // Only the lowest bit counts: 3 sets the flag, 2 clears it. The default strip_unchanged and
    // apply_import bits are not touched here and stay set.
    cache.set(SceneCacheSettings::make_unique_names, settings.make_unique_names & 1);
    cache.set(SceneCacheSettings::strip_normals, settings.strip_normals & 1);
    cache.set(SceneCacheSettings::strip_tangents, settings.strip_tangents & 1);
    r.max_queued_records = 4;
    r.segments_per_frame = 8;
    return r;
}

std::string ensureCacheExtension(const std::string& path)
{
    Poco::Path p(path);
    if (!p.getExtension().empty())
        return path;
    p.setExtension("sc");
    return p.toString();
}

} // namespace ms
