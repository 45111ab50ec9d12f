// Throughput of every array kernel and converter, per body this processor has, beside a plain
// scalar loop (PlainLoops.cpp, built without vectorization) and memcpy. Bytes are counted as read
// plus written; a memcpy of N bytes moves 2N. After the runs a table gives the ratios, from the
// best of the repetitions (--benchmark_repetitions) of each benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/kernels/PlainLoops.h"
#include "meshutil/kernels/ISALevel.h"
#include "meshutil/kernels/KernelBodies.h"

namespace {

using mu::float3;
using mu::float4;
using mu::float4x4;

// The values index kTargetNames, so both must keep the same order. kPlain has no case of its own
// in the dispatch macros and takes their default branch.
enum Target { kSse4, kAvx, kAvx512, kPlain, kTargetCount };
const char* const kTargetNames[] = {"SSE4", "AVX", "AVX512", "Plain"};
// printRatios tests the in-cache target on the first size and the memcpy target on the third, so
// the order and number of entries matter.
const int kSizes[] = {1 << 10, 1 << 16, 1 << 24};

// Four 64-byte aligned arrays big enough for 16 Mi float4, filled once with floats in [-1, 1):
// a and b are sources, c a copy of a (equal arrays for nearEqual), d the destination or the data
// of the in-place kernels.
struct Arrays {
    // 2^24 elements of 16 bytes make 256 MiB per array, 1 GiB for the four.
    static constexpr size_t kBytes = (size_t(1) << 24) * sizeof(float4);
    float *a, *b, *c, *d;

    Arrays()
    {
        a = alloc();
        b = alloc();
        c = alloc();
        d = alloc();
        // A linear congruential generator with a fixed seed, so that every run measures the same
        // data. The unsigned product wraps modulo 2^32, and the signed reading of the 32 bits
        // times 2^-31 scales it to the unit range.
        uint32_t s = 1;
        for (size_t i = 0; i < kBytes / 4; ++i) {
            s = s * 1664525u + 1013904223u;
            a[i] = float(int32_t(s)) * 0x1p-31f;
            s = s * 1664525u + 1013904223u;
            b[i] = float(int32_t(s)) * 0x1p-31f;
            d[i] = a[i] * 0.5f;
        }
        std::memcpy(c, a, kBytes);
    }
    // aligned_alloc wants a size that is a multiple of the alignment, which 2^28 bytes is for 64.
    static float* alloc() { return static_cast<float*>(std::aligned_alloc(64, kBytes)); }
};

Arrays& arrays()
{
    // Built on the first call, which main makes before it registers anything; otherwise the fill
    // would fall into the first benchmark's time.
    static Arrays instance;
    return instance;
}

// Views the same storage as another element type without converting a value. The integer sources
// of the converters are therefore the raw bits of the floats in b.
template <class T>
T* as(float* p)
{
    return reinterpret_cast<T*>(p);
}

// One row of the benchmark list. The name is both the key of the results and what
// readOnlyOrInPlace and hasInCacheTarget compare with, so renaming a kernel means changing those
// lists too.
struct Kernel {
    const char* name;
    // For one of the n elements given to run. lerp, for example, reads two float3 and writes one,
    // 3 * 12 = 36 bytes, while the in-place normalize reads and writes the same 12 bytes and
    // counts 24.
    double bytes_per_element; // read plus written
    // Runs the kernel of `target` once over n elements.
    std::function<void(Target, int)> run;
};

// Picks the body by pasting the name: MU_BODY(kAvx, scale, ...) calls mu::avx::scaleKernel, and
// kPlain calls plain::scale. The switch is passed once per run, not per element. The do/while
// makes the macro a single statement that takes a semicolon.
#define MU_BODY(target, name, ...)                                                                           \
    do {                                                                                                     \
        switch (target) {                                                                                    \
        case kSse4: mu::sse4::name##Kernel(__VA_ARGS__); break;                                              \
        case kAvx: mu::avx::name##Kernel(__VA_ARGS__); break;                                                \
        case kAvx512: mu::avx512::name##Kernel(__VA_ARGS__); break;                                          \
        default: plain::name(__VA_ARGS__); break;                                                            \
        }                                                                                                    \
    } while (0)

// Same, for the kernels whose result must stay observable.
#define MU_BODY_RESULT(target, name, ...)                                                                    \
    do {                                                                                                     \
        switch (target) {                                                                                    \
        case kSse4: benchmark::DoNotOptimize(mu::sse4::name##Kernel(__VA_ARGS__)); break;                    \
        case kAvx: benchmark::DoNotOptimize(mu::avx::name##Kernel(__VA_ARGS__)); break;                      \
        case kAvx512: benchmark::DoNotOptimize(mu::avx512::name##Kernel(__VA_ARGS__)); break;                \
        default: benchmark::DoNotOptimize(plain::name(__VA_ARGS__)); break;                                  \
        }                                                                                                    \
    } while (0)

// Makes a list row from a converter, with the function's own name as the row's name. Here n counts
// scalars, not vectors: floatToSnorm24 reads 4 bytes and writes 3, so it is entered with 7 bytes
// per element. The destination is the array d for all converters.
#define MU_CONVERTER(name, dst_type, dst_bytes, src_type, src_bytes, src_array)                              \
    Kernel                                                                                                   \
    {                                                                                                        \
#name, double((dst_bytes) + (src_bytes)), [](Target t, int n) {                             \
            Arrays& m = arrays();                                                                  \
            MU_BODY(t, name, as<dst_type>(m.d), as<const src_type>(m.src_array), n);               \
        }                \
    }

// The last row of four holds the translation (5, -3, 2), which plain::mulPoints adds and
// plain::mulVectors leaves out.
const float4x4 kMatrix = {{0.8f, 0.1f, -0.2f, 0, 0.3f, 0.9f, 0.1f, 0, -0.1f, 0.2f, 1.1f, 0, 5, -3, 2, 1}};

const std::vector<Kernel>& kernels()
{
    // Static, because the registered benchmarks keep pointers to its rows. Kernels that take a
    // count of floats get 3 * n, so that n means float3 elements there as well. nearEqual compares
    // a with its copy c and so never ends early, and scale multiplies by 1 so that repeated runs
    // in place don't drive the data towards zero or infinity.
    static const std::vector<Kernel> list = {
        {"sumInt32", 4,
         [](Target t, int n) { MU_BODY_RESULT(t, sumInt32, as<const uint32_t>(arrays().a), n); }},
        {"nearEqual", 24,
         [](Target t, int n) { MU_BODY_RESULT(t, nearEqual, arrays().a, arrays().c, 3 * n, 1e-4f); }},
        {"minMax", 12,
         [](Target t, int n) {
             // The results leave through references, so they are handed to DoNotOptimize
             // afterwards; without that the compiler could drop the work.
             float3 mn{}, mx{};
             MU_BODY(t, minMaxFloat3, as<const float3>(arrays().a), n, mn, mx);
             benchmark::DoNotOptimize(mn);
             benchmark::DoNotOptimize(mx);
         }},
        {"normalize", 24, [](Target t, int n) { MU_BODY(t, normalize, as<float3>(arrays().d), n); }},
        {"invertX", 24, [](Target t, int n) { MU_BODY(t, invertXFloat3, as<float3>(arrays().d), n); }},
        {"scale", 24, [](Target t, int n) { MU_BODY(t, scale, arrays().d, 1.0f, 3 * n); }},
        {"mulPoints", 24,
         [](Target t, int n) {
             MU_BODY(t, mulPoints, kMatrix, as<const float3>(arrays().a), as<float3>(arrays().d), n);
         }},
        {"mulVectors", 24,
         [](Target t, int n) {
             MU_BODY(t, mulVectors, kMatrix, as<const float3>(arrays().a), as<float3>(arrays().d), n);
         }},
        {"lerp", 36,
         [](Target t, int n) { MU_BODY(t, lerp, arrays().d, arrays().a, arrays().b, 3 * n, 0.25f); }},
        {"lerpNormals", 36,
         [](Target t, int n) {
             MU_BODY(t, lerpNormals, as<float3>(arrays().d), as<const float3>(arrays().a),
                     as<const float3>(arrays().b), n, 0.25f);
         }},
        {"lerpTangents", 48,
         [](Target t, int n) {
             MU_BODY(t, lerpTangents, as<float4>(arrays().d), as<const float4>(arrays().a),
                     as<const float4>(arrays().b), n, 0.25f);
         }},
        MU_CONVERTER(floatToHalf, uint16_t, 2, float, 4, a),
        MU_CONVERTER(halfToFloat, float, 4, uint16_t, 2, b),
        MU_CONVERTER(floatToSnorm8, int8_t, 1, float, 4, a),
        MU_CONVERTER(snorm8ToFloat, float, 4, int8_t, 1, b),
        MU_CONVERTER(floatToUnorm8, uint8_t, 1, float, 4, a),
        MU_CONVERTER(unorm8ToFloat, float, 4, uint8_t, 1, b),
        MU_CONVERTER(floatToUnorm8n, uint8_t, 1, float, 4, a),
        MU_CONVERTER(unorm8nToFloat, float, 4, uint8_t, 1, b),
        MU_CONVERTER(floatToSnorm16, int16_t, 2, float, 4, a),
        MU_CONVERTER(snorm16ToFloat, float, 4, int16_t, 2, b),
        MU_CONVERTER(floatToUnorm16, uint16_t, 2, float, 4, a),
        MU_CONVERTER(unorm16ToFloat, float, 4, uint16_t, 2, b),
        MU_CONVERTER(floatToSnorm24, uint8_t, 3, float, 4, a),
        MU_CONVERTER(snorm24ToFloat, float, 4, uint8_t, 3, b),
        MU_CONVERTER(floatToSnorm32, int32_t, 4, float, 4, a),
        MU_CONVERTER(snorm32ToFloat, float, 4, int32_t, 4, b),
    };
    return list;
}

// Bytes moved per iteration of every registered benchmark, by name.
std::map<std::string, double>& bytesPerIteration()
{
    // Filled by registerAll and read by RatioReporter::ReportRuns, which finds a run here by its
    // benchmark name.
    static std::map<std::string, double> map;
    return map;
}

// The one place that forms the key, for example "mulPoints/AVX/1024". Registration, the byte table
// and printRatios all go through it, so a change of format keeps them in step.
std::string benchName(const std::string& kernel, const std::string& target, int n)
{
    return kernel + "/" + target + "/" + std::to_string(n);
}

void registerAll()
{
    // The AVX bodies need level 2 and the AVX512 bodies level 5. SSE4 and the plain loops are
    // registered at any level.
    int level = mu::cachedISALevel();
    for (int n : kSizes) {
        // memcpy of n float3: the bandwidth ceiling at that working-set size.
        std::string name = benchName("memcpy", "libc", n);
        // 12 bytes read and 12 written per float3: 24,576 bytes for n = 1024.
        double bytes = 2.0 * 12 * n;
        bytesPerIteration()[name] = bytes;
        // Captures by value, since the benchmark runs long after this loop's variables are gone.
        benchmark::RegisterBenchmark(name.c_str(), [n, bytes](benchmark::State& state) {
            Arrays& m = arrays();
            for (auto _ : state) {
                std::memcpy(m.d, m.a, size_t(12) * n);
                // Makes the compiler treat memory as read and changed, so that the copy is neither
                // dropped nor moved out of the loop.
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(int64_t(bytes * double(state.iterations())));
        });
        for (const Kernel& k : kernels()) {
            for (int t = 0; t < kTargetCount; ++t) {
                // A body the processor can't execute is not registered at all; printRatios later
                // reads its missing result as 0.
                if ((t == kAvx && level < 2) || (t == kAvx512 && level < 5))
                    continue;
                std::string bench = benchName(k.name, kTargetNames[t], n);
                double moved = k.bytes_per_element * n;
                bytesPerIteration()[bench] = moved;
                // Points into the static list, so it stays valid until the benchmarks run.
                const Kernel* kernel = &k;
                benchmark::RegisterBenchmark(bench.c_str(), [kernel, t, n, moved](benchmark::State& state) {
                    for (auto _ : state) {
                        kernel->run(Target(t), n);
                        benchmark::ClobberMemory();
                    }
                    state.SetBytesProcessed(int64_t(moved * double(state.iterations())));
                });
            }
        }
    }
}

// Collects bytes per second of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytes_per_second;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregate rows such as mean or median are left out, as are runs without iterations
            // or time, which would make the division below meaningless.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.real_accumulated_time <= 0)
                continue;
            // run_name.str() leaves out the repetition suffix; with repetitions the best run counts,
            // which keeps other load on the machine out of the ratios.
            std::string name = run.run_name.str();
            auto it = bytesPerIteration().find(name);
            if (it == bytesPerIteration().end())
                continue;
            // Total bytes over total seconds. A run of 1,000,000 iterations of 24,576 bytes in 2 s
            // gives about 12.3e9 bytes per second.
            double bps = it->second * double(run.iterations) / run.real_accumulated_time;
            // The first access inserts 0, which the first run then replaces.
            double& best = bytes_per_second[name];
            best = bps > best ? bps : best;
        }
        // The base class still prints its usual console lines; this override only listens in.
        ConsoleReporter::ReportRuns(runs);
    }
};

// Chooses the memcpy floor in printRatios: 0.8 for the kernels named here, 0.6 for others. A new
// kernel without a separate destination has to be added to this list to be held to the higher
// floor.
bool readOnlyOrInPlace(const std::string& k)
{
    for (const char* n : {"sumInt32", "nearEqual", "minMax", "normalize", "invertX", "scale"})
        if (k == n)
            return true;
    return false;
}

// The kernels held to at least twice the plain loop's speed at 1 Ki elements. Other kernels have
// an empty target column at that size.
bool hasInCacheTarget(const std::string& k)
{
    for (const char* n : {"mulPoints", "mulVectors", "normalize", "minMax", "nearEqual"})
        if (k == n)
            return true;
    return false;
}

void printRatios(const RatioReporter& r)
{
    // Gives 0 for a benchmark that has no usable run, whether the processor lacks the body or a
    // filter left it out.
    auto get = [&](const std::string& name) {
        auto it = r.bytes_per_second.find(name);
        return it == r.bytes_per_second.end() ? 0.0 : it->second;
    };
    std::printf(
        "\nGB/s (read + written) and ratios; targets: 1 Ki AVX/plain >= 2 for mulPoints, mulVectors,\n"
        "normalize, minMax, nearEqual; 16 Mi AVX/memcpy >= 0.8 read-only and in-place, >= 0.6 with a\n"
        "separate destination.\n\n");
    std::printf("%-15s %9s %7s %7s %7s %7s %7s %8s %9s %9s %10s %s\n", "kernel", "elements", "SSE4", "AVX",
                "AVX512", "plain", "memcpy", "AVX/SSE4", "AVX/plain", "AVX/memcpy", "512/memcpy", "target");
    for (int n : kSizes) {
        double memcpy_bps = get(benchName("memcpy", "libc", n));
        for (const Kernel& k : kernels()) {
            double sse4 = get(benchName(k.name, "SSE4", n)), avx = get(benchName(k.name, "AVX", n));
            double avx512 = get(benchName(k.name, "AVX512", n)), plain = get(benchName(k.name, "Plain", n));
            // Leaves out rows that a benchmark filter excluded, and keeps the AVX/SSE4 ratio from
            // dividing by zero.
            if (sse4 == 0)
                continue;
            std::string target;
            if (n == kSizes[0] && hasInCacheTarget(k.name))
                target = avx / plain >= 2.0 ? "AVX/plain >= 2: met" : "AVX/plain >= 2: MISSED";
            // Applies to 16 Mi elements only, so the rows of the middle size carry no target. An
            // example of the text is "AVX/memcpy >= 0.8: met" for scale at a ratio of 0.85.
            if (n == kSizes[2]) {
                double floor = readOnlyOrInPlace(k.name) ? 0.8 : 0.6;
                char text[64];
                std::snprintf(text, sizeof text, "AVX/memcpy >= %.1f: %s", floor,
                              avx / memcpy_bps >= floor ? "met" : "MISSED");
                target = text;
            }
            // Speeds are divided by 1e9, so GB here is the decimal unit; the ratios use the
            // unscaled values.
            std::printf("%-15s %9d %7.2f %7.2f %7.2f %7.2f %7.2f %8.2f %9.2f %9.2f %10.2f %s\n", k.name, n,
                        sse4 / 1e9, avx / 1e9, avx512 / 1e9, plain / 1e9, memcpy_bps / 1e9, avx / sse4,
                        avx / plain, avx / memcpy_bps, avx512 / memcpy_bps, target.c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    arrays(); // allocate and fill before any timing
    // Registration has to come before RunSpecifiedBenchmarks, which runs what is registered by
    // then.
    registerAll();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistake, and the process
    // ends before it spends time on measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only now has the reporter seen every run, and with it the best of the repetitions.
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
