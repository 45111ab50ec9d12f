// ExportModelFile (strategy 1, no Ruby) of 100 top-level groups of 1,000 quads, alternating with
// ZipFolder of the export's own output (unzipped beforehand, untimed): the ratio of the medians,
// and the median time of every stage the export logs.
#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"
#include "export/ExportPipeline.h"
#include "export/FolderZip.h"
#include "meshutil/Time.h"
#include "platform/os/DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef MF_BENCH_MODEL
#error "MF_BENCH_MODEL names the benchmark's model file"
#endif

namespace fs = std::filesystem;

namespace {

// Takes the values by copy, so sorting leaves the caller's order alone. An even count averages the
// two middle values: {10, 1, 4, 2} gives (2 + 4) / 2 = 3. The vector must not be empty; both
// callers pass at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Elapsed time since start, with mu::now() counting in nanoseconds.
double seconds(int64_t start) { return double(mu::now() - start) / 1e9; }

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max raises that to one round, so the medians
    // have a value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = fs::temp_directory_path() / "meshferry-bench-export";
    fs::remove_all(folder);
    fs::create_directories(folder);
    SuCacheSettings settings;
    settings.out_file_path = (folder / "export.vxa").string();
    settings.part_strategy = 1;

    std::vector<double> exports, zips;
    std::map<std::string, std::vector<double>> stages;
    const std::string cost = ": Cost time : ";
    for (int round = 0; round < rounds; ++round) {
        // Each round starts without the archive of the round before.
        fs::remove(settings.out_file_path);
        os::DebugOutputRecorder lines;
        int64_t start = mu::now();
        if (!ExportModelFile(GetExportProgress(), MF_BENCH_MODEL, settings)) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        exports.push_back(seconds(start));
        for (const std::string& line : lines.lines()) {
            // A line "[OrvaConverter Log] Write: Cost time : 0.25" files 0.25 under the stage
            // "Write". strtod stops at the first character that is not part of the number, so a
            // unit after it does no harm.
            const size_t at = line.find(cost);
            const std::string head = "[OrvaConverter Log] ";
            if (at != std::string::npos && line.rfind(head, 0) == 0)
                stages[line.substr(head.size(), at - head.size())].push_back(
                    std::strtod(line.c_str() + at + cost.size(), nullptr));
        }
        const fs::path unzipped = folder / "unzipped";
        // Files left from the previous round would otherwise be zipped again.
        fs::remove_all(unzipped);
        UnzipArchive(settings.out_file_path, unzipped);
        // The clock restarts here to keep the extraction out of the zip time.
        start = mu::now();
        if (!ZipFolder(unzipped, folder / "zip.vxa")) {
            std::fprintf(stderr, "the zip failed\n");
            return 1;
        }
        zips.push_back(seconds(start));
    }
    fs::remove_all(folder);

    const double export_median = median(exports);
    const double zip_median = median(zips);
    std::printf("rounds: %d\n", rounds);
    std::printf("export (median): %.3f s\n", export_median);
    std::printf("zip level 9 of its output (median): %.3f s\n", zip_median);
    std::printf("export / zip: %.2f (target: at most 3) %s\n", export_median / zip_median,
                export_median / zip_median <= 3 ? "met" : "MISSED");
    std::printf("stages (median):\n");
    // A stage logged several times in a round has one value per line, so its median runs over log
    // lines, not rounds.
    for (const auto& [name, times] : stages)
        std::printf("  %-40s %.3f s\n", name.c_str(), median(times));
    return 0;
}
