// Writing and reading a scene-cache file of 10 distinct frames (64 meshes, 1 Mi vertices in all,
// zstd level 3) beside one-shot ZSTD_compress / ZSTD_decompress of the same segment bytes on one
// thread. Targets (import and strip off): write <= 1.3x the compression, read <= 1.3x the
// decompression. The default flags 0x23 are measured too, with the reader's import time apart.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "exchange/SceneCacheInputFile.h"
#include "exchange/SceneCacheOutputFile.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"

namespace {

constexpr int kFrames = 10;
constexpr int kMeshes = 64;
constexpr int kSide = 128; // 128 x 128 = 16 Ki vertices per mesh, 1 Mi per frame

using Clock = std::chrono::steady_clock;
// The benchmarks store their averages here and main reads them after the runs. The keys are plain
// strings that must match those in main exactly; a repeated run of the same benchmark overwrites
// its entry.
std::map<std::string, double> g_seconds; // per iteration, by benchmark

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

ms::MeshPtr makeMesh(int index)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->path = "/root/mesh" + std::to_string(index);
    m->points.resize(kSide * kSide);
    m->normals.resize(kSide * kSide);
    m->m_uv[0].resize(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            size_t i = size_t(y * kSide + x);
            // The index shifts the phase of the wave, and the position below too, so the 64 meshes
            // hold different data and do not compress as copies of one another.
            float h = 0.1f * std::sin(0.3f * float(x) + float(index)) * std::cos(0.2f * float(y));
            m->points[i] = {float(x) * 0.01f + float(index), h, float(y) * 0.01f};
            m->normals[i] = {0.0f, 1.0f, 0.0f};
            m->m_uv[0][i] = {float(x) / kSide, float(y) / kSide};
        }
    // The last row and column start no quad, which leaves 127 x 127 quads, or 32,258 triangles per
    // mesh.
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            // For the first quad a = 0, b = 1, c = 128, d = 129. It becomes the triangles 0, 1,
            // 128 and 1, 129, 128, which share the edge b-c.
            int a = y * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
            for (int v : {a, b, c, b, d, c})
                m->indices.push_back(v);
            m->counts.push_back(3);
            m->counts.push_back(3);
        }
    // Gives the meshes of a scene distinct ids, 2 to 65.
    m->id = 2 + index;
    m->setupDataFlags();
    return m;
}

// Frame k: detached clones of the meshes with their points moved.
std::vector<ms::ScenePtr> makeFrames(const std::vector<ms::MeshPtr>& meshes)
{
    std::vector<ms::ScenePtr> frames;
    for (int k = 0; k < kFrames; ++k) {
        auto s = ms::makePooledScene();
        for (auto& m : meshes) {
            // Detached, because the next lines edit the points. With shared arrays the shifts of
            // all frames would add up in the source meshes.
            auto c = std::static_pointer_cast<ms::Mesh>(m->clone(true));
            for (size_t i = 0; i < c->points.size(); ++i)
                c->points[i].y += 0.01f * float(k) * std::sin(float(i) * 0.001f);
            c->setupDataFlags();
            s->entities.push_back(c);
        }
        frames.push_back(s);
    }
    return frames;
}

// Detached copies of all frames, for writes that alter their input. The originals in Data stay
// intact for the benchmarks that follow.
std::vector<ms::ScenePtr> cloneFrames(const std::vector<ms::ScenePtr>& frames)
{
    std::vector<ms::ScenePtr> r;
    for (auto& f : frames) {
        auto s = ms::makePooledScene();
        for (auto& e : f->entities)
            s->entities.push_back(std::static_pointer_cast<ms::Transform>(e->clone(true)));
        r.push_back(s);
    }
    return r;
}

// As used here, encoding 0 gives a plain file and 1 a zstd file. The level must stay equal to the
// one passed to ZSTD_compress below, or the ratios would compare different work.
ms::SceneCacheOutputSettings settingsOf(int32_t encoding, uint32_t flags)
{
    ms::SceneCacheOutputSettings s;
    s.cache_settings.encoding = encoding;
    s.cache_settings.zstd_compression_level = 3;
    s.cache_settings.flags = flags;
    return s;
}

// Each frame's index serves as its time. The settings decide whether the frames are changed: with
// flags 0 callers pass shared frames, with 0x23 they pass clones.
void writeFile(const std::string& path, const std::vector<ms::ScenePtr>& frames,
               const ms::SceneCacheOutputSettings& s)
{
    ms::SceneCacheOutputFile file(path, s);
    for (size_t k = 0; k < frames.size(); ++k)
        file.write(frames[k], float(k));
    // A failed write throws, so that no figure is taken from an incomplete file.
    if (!file.finish())
        throw std::runtime_error("scene cache write failed");
}

struct Data {
    Data()
    {
        std::vector<ms::MeshPtr> meshes;
        for (int i = 0; i < kMeshes; ++i)
            meshes.push_back(makeMesh(i));
        frames = makeFrames(meshes);
        dir = std::filesystem::temp_directory_path() / "meshferry-bench-scene-cache";
        std::filesystem::create_directories(dir);

        // The segment bytes the writer encodes: those of a plain file with the same split.
        std::string plain = (dir / "plain.sc").string();
        // Flags 0 keep import and strip off, so the frames can be passed without cloning and are
        // still unchanged for the files written below.
        writeFile(plain, frames, settingsOf(0, 0));
        std::ifstream is(plain, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
        // The walk starts 24 bytes in. Each block has a 12-byte head beginning with a segment
        // count, then one 8-byte size per segment, then the segments; a count of 0 ends the file.
        // With a count of 2 at offset 24, the sizes start at 36 and the first segment at 52.
        size_t pos = 24;
        for (;;) {
            uint32_t count;
            // Copied out with memcpy because the fields need not be aligned in the buffer: the
            // first sizes, at offset 36, are not on an 8-byte boundary.
            std::memcpy(&count, b.data() + pos, 4);
            pos += 12;
            if (count == 0)
                break;
            std::vector<uint64_t> sizes(count);
            std::memcpy(sizes.data(), b.data() + pos, 8 * count);
            pos += 8 * count;
            for (uint64_t n : sizes) {
                segments.emplace_back(b.begin() + long(pos), b.begin() + long(pos + n));
                pos += n;
            }
        }
        for (auto& s : segments) {
            raw_bytes += s.size();
            std::vector<char> c(ZSTD_compressBound(s.size()));
            // The buffer starts at the worst-case size and is then cut to the length zstd returns.
            // ZSTD_decompress needs that exact length, which it later gets from size(). Entry i
            // belongs to segments[i].
            c.resize(ZSTD_compress(c.data(), c.size(), s.data(), s.size(), 3));
            compressed.push_back(std::move(c));
        }
        zstd_file = (dir / "zstd.sc").string();
        writeFile(zstd_file, frames, settingsOf(1, 0));
        default_file = (dir / "default.sc").string();
        // The default flags change the frames in place, so this write gets a temporary copy.
        writeFile(default_file, cloneFrames(frames), settingsOf(1, 0x23));
    }
    // The one instance is static, so this runs at process exit and also removes the file left by
    // the write benchmark.
    ~Data() { std::filesystem::remove_all(dir); }

    std::vector<ms::ScenePtr> frames;
    std::filesystem::path dir;
    std::vector<std::vector<char>> segments;
    std::vector<std::vector<char>> compressed;
    // Uncompressed size of all segments. Every benchmark reports its throughput against this
    // number, which makes the bytes per second comparable.
    uint64_t raw_bytes = 0;
    std::string zstd_file, default_file;
};

Data& data()
{
    // The first benchmark to call this builds everything, ahead of its timed loop.
    static Data d;
    return d;
}

void BM_ZstdCompressOneThread(benchmark::State& state)
{
    Data& d = data();
    std::vector<char> out;
    double total = 0;
    for (auto _ : state) {
        // Timed by hand as well, because main needs plain seconds by name for its ratios.
        auto t0 = Clock::now();
        for (auto& s : d.segments) {
            // The vector keeps its capacity when it shrinks, so once it has held the largest
            // segment it allocates no more.
            out.resize(ZSTD_compressBound(s.size()));
            benchmark::DoNotOptimize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3));
        }
        total += secondsSince(t0);
    }
    g_seconds["compress"] = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * d.raw_bytes));
}

void BM_ZstdDecompressOneThread(benchmark::State& state)
{
    Data& d = data();
    std::vector<char> out;
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (size_t i = 0; i < d.compressed.size(); ++i) {
            // The decompressed size is known from the matching raw segment.
            out.resize(d.segments[i].size());
            benchmark::DoNotOptimize(
                ZSTD_decompress(out.data(), out.size(), d.compressed[i].data(), d.compressed[i].size()));
        }
        total += secondsSince(t0);
    }
    g_seconds["decompress"] = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * d.raw_bytes));
}

void BM_Write(benchmark::State& state)
{
    Data& d = data();
    const bool defaults = state.range(0) != 0;
    std::string path = (d.dir / "write.sc").string();
    double total = 0;
    for (auto _ : state) {
        // The writer strips and imports its frames in place: the default flags get fresh copies.
        state.PauseTiming();
        // Without the default flags this copies only the pointers, and every iteration writes the
        // same shared scenes.
        std::vector<ms::ScenePtr> frames = defaults ? cloneFrames(d.frames) : d.frames;
        state.ResumeTiming();
        auto t0 = Clock::now();
        // The timed call covers opening the file, writing all frames and finishing, not just
        // handing the frames over.
        writeFile(path, frames, settingsOf(1, defaults ? 0x23 : 0));
        total += secondsSince(t0);
        state.PauseTiming();
        // Drops the clones while the clock is stopped; for shared frames only the pointers go.
        frames.clear();
        state.ResumeTiming();
    }
    g_seconds[defaults ? "write 0x23" : "write"] = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * d.raw_bytes));
}

// Arguments: the default flags (else import and strip off); whether the writes of the default
// flags ran before (they release 10 frames of meshes into the entity pools).
void BM_Read(benchmark::State& state)
{
    Data& d = data();
    // The second argument changes only the label. That the writes really ran before follows from
    // the order of the registrations below.
    const bool defaults = state.range(0) != 0;
    const std::string name =
        std::string(defaults ? "read 0x23" : "read") + (state.range(1) ? " after writes" : "");
    double total = 0, import_ms = 0, load_ms = 0, read_ms = 0, decode_ms = 0;
    // Each pass opens the file anew and fetches all frames in order. With count false the frames'
    // load statistics are left out of the sums.
    auto readAll = [&](bool count) {
        ms::SceneCacheInputSettings settings;
        // Turns off the diff against the previous frame, so that its cost is not part of the read
        // times.
        settings.flags &= ~ms::kDiffWithPrevious;
        auto in = ms::SceneCacheInputFile::create(defaults ? d.default_file : d.zstd_file, settings);
        for (size_t k = 0; k < size_t(kFrames); ++k) {
            // A missing frame stops the run, since skipping it would make the read look faster
            // than it is.
            ms::ScenePtr s = in->getByIndex(k);
            if (!s)
                throw std::runtime_error("frame missing");
            if (!count)
                continue;
            import_ms += s->load_stats.import_ms;
            load_ms += s->load_stats.load_ms;
            read_ms += s->load_stats.read_ms;
            decode_ms += s->load_stats.decode_ms;
        }
    };
    // One read first, untimed, so that the first figure does not pay for the process's first
    // touch of its memory.
    readAll(false);
    for (auto _ : state) {
        auto t0 = Clock::now();
        readAll(true);
        total += secondsSince(t0);
    }
    const double n = double(state.iterations());
    g_seconds[name] = total / n;
    // The statistics are in milliseconds and the map holds seconds: 250 ms summed over 5
    // iterations become 0.05 s.
    g_seconds[name + " import"] = import_ms / 1000.0 / n;
    // These counters are totals for one pass over all 10 frames, not values per frame.
    state.counters["import_ms"] = import_ms / n;
    state.counters["load_ms"] = load_ms / n;
    state.counters["read_ms"] = read_ms / n;
    state.counters["decode_ms"] = decode_ms / n;
    state.SetBytesProcessed(int64_t(state.iterations() * d.raw_bytes));
}

BENCHMARK(BM_ZstdCompressOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZstdDecompressOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// The reads run alone, then again after the writes of the default flags, which fill the entity
// pools: what the pools keep must not slow the reads down.
BENCHMARK(BM_Read)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Benchmarks run in the order they are registered, so this line must stay between the two read
// registrations. The default flags come last, directly before the second reads.
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Read)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Prints a line only if both benchmarks ran, so a command-line filter drops ratios instead of
    // dividing by a missing value. 1.3 s against 1.0 s prints as 1.30x.
    auto ratio = [](const char* a, const char* b) {
        if (g_seconds.count(a) && g_seconds.count(b))
            std::printf("%-28s %.3f s / %.3f s = %.2fx\n", (std::string(a) + " / " + b).c_str(), g_seconds[a],
                        g_seconds[b], g_seconds[a] / g_seconds[b]);
    };
    ratio("write", "compress");
    ratio("read", "decompress");
    // The import share is set against the same base as the whole read, so it can be subtracted
    // from the line above.
    ratio("read import", "decompress");
    ratio("write 0x23", "compress");
    ratio("read 0x23", "decompress");
    ratio("read 0x23 import", "decompress");
    // Target: a read after the writes within 1.2x of the same read alone.
    ratio("read after writes", "read");
    ratio("read 0x23 after writes", "read 0x23");
    return 0;
}
