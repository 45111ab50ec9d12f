// Unpacking an archive from outside: whatever the bytes, nothing is written outside the
// destination and the result is the destination or the empty path.
#include "FuzzSupport.h"
#include "export/FolderZip.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder of this process's own, removed at exit.
struct Scratch {
    fs::path path = fs::temp_directory_path() / ("fuzz_unzip_" + std::to_string(::getpid()));
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

MF_FUZZ_TARGET
{
    static const Scratch s;
    const fs::path& scratch = s.path;
    const fs::path archive = scratch / "in.zip";
    const fs::path destination = scratch / "out";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    fs::path result;
    fuzz::noThrowOrFinding([&] { result = UnzipArchive(archive, destination); });
    if (!result.empty() && result != destination)
        fuzz::finding("result is neither the destination nor empty");
    for (const auto& entry : fs::directory_iterator(scratch)) {
        if (entry.path() != archive && entry.path() != destination)
            fuzz::finding("written outside the destination: " + entry.path().string());
    }
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (!entry.is_regular_file() && !entry.is_directory())
            fuzz::finding("neither file nor folder: " + entry.path().string());
    }
    return 0;
}
