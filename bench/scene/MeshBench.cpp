// Serialization and borrowed reading of one mesh through a default mu::MemoryStream (as the
// scene-cache writer uses it), beside memcpy of the same bytes into a freshly allocated buffer.
// After the runs the ratios against the baselines are printed:
//   serialize throughput / memcpy throughput at 1 Mi vertices (target: at least 0.5),
//   borrowed read time at 1 Mi vertices / at 1 Ki vertices (target: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "meshutil/MemoryStream.h"
#include "meshutil/RawVector.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"

namespace {

constexpr int64_t kKi = 1024;
constexpr int64_t kMi = 1024 * 1024;

// A mesh of n vertices with points, normals, tangents, uv0 and one index per vertex.
ms::MeshPtr buildMesh(int64_t n)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/0/mesh";
    mesh->points.resize(size_t(n));
    mesh->normals.resize(size_t(n));
    mesh->tangents.resize(size_t(n));
    mesh->m_uv[0].resize(size_t(n));
    mesh->indices.resize(size_t(n));
    for (int64_t v = 0; v < n; ++v) {
        const float f = float(v);
        mesh->points[size_t(v)] = {f, f * 0.5f, 1};
        mesh->normals[size_t(v)] = {0, 0, 1};
        mesh->tangents[size_t(v)] = {1, 0, 0, 1};
        mesh->m_uv[0][size_t(v)] = {f / float(n), 0.5f};
        mesh->indices[size_t(v)] = int32_t(v);
    }
    mesh->setupDataFlags();
    return mesh;
}

mu::PlainRawVector<char> serialized(const ms::Mesh& mesh)
{
    mu::MemoryStream os;
    mesh.serialize(os);
    os.flush();
    return std::move(os.getBuffer());
}

void BM_SerializeMesh(benchmark::State& state)
{
    ms::MeshPtr mesh = buildMesh(state.range(0));
    const size_t bytes = serialized(*mesh).size();
    for (auto _ : state) {
        mu::MemoryStream os;
        mesh->serialize(os);
        os.flush();
        benchmark::DoNotOptimize(os.getBuffer().data());
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

// The same bytes copied array by array into a fresh block of the record's size.
void BM_MemcpyMesh(benchmark::State& state)
{
    ms::MeshPtr mesh = buildMesh(state.range(0));
    const size_t bytes = serialized(*mesh).size();
    struct Part {
        const void* data;
        size_t size;
    };
    const Part parts[] = {
        {mesh->indices.cdata(), mesh->indices.size() * sizeof(int32_t)},
        {mesh->points.cdata(), mesh->points.size() * sizeof(mu::float3)},
        {mesh->normals.cdata(), mesh->normals.size() * sizeof(mu::float3)},
        {mesh->tangents.cdata(), mesh->tangents.size() * sizeof(mu::float4)},
        {mesh->m_uv[0].cdata(), mesh->m_uv[0].size() * sizeof(mu::float2)},
    };
    for (auto _ : state) {
        mu::PlainRawVector<char> dst;
        dst.resize(bytes);
        char* out = dst.data();
        for (const Part& p : parts) {
            std::memcpy(out, p.data, p.size);
            out += p.size;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

// Entity::create from a memory stream: every array becomes a view of the stream's buffer.
void BM_ReadMeshBorrowed(benchmark::State& state)
{
    mu::PlainRawVector<char> bytes = serialized(*buildMesh(state.range(0)));
    for (auto _ : state) {
        mu::MemoryStream is(std::move(bytes));
        ms::EntityPtr e = ms::Entity::create(is);
        benchmark::DoNotOptimize(e.get());
        e.reset();
        bytes = std::move(is.getBuffer());
    }
}

BENCHMARK(BM_SerializeMesh)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyMesh)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMeshBorrowed)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);

// Console output plus the ratios of the runs against their baselines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark; otherwise its single run.
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Iteration && !m_medians.count(name))
                m_times[name] = run.GetAdjustedRealTime();
            const std::string suffix = "_median";
            if (run.run_type == Run::RT_Aggregate && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                name.resize(name.size() - suffix.size());
                m_times[name] = run.GetAdjustedRealTime();
                m_medians[name] = true;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::string mi = "/" + std::to_string(kMi);
        const std::string ki = "/" + std::to_string(kKi);
        if (has("BM_SerializeMesh" + mi) && has("BM_MemcpyMesh" + mi))
            std::printf("serialize / memcpy throughput at 1 Mi vertices: %.2f (target >= 0.5)\n",
                        m_times["BM_MemcpyMesh" + mi] / m_times["BM_SerializeMesh" + mi]);
        if (has("BM_ReadMeshBorrowed" + mi) && has("BM_ReadMeshBorrowed" + ki))
            std::printf("borrowed read time 1 Mi / 1 Ki vertices: %.2f (target <= 2)\n",
                        m_times["BM_ReadMeshBorrowed" + mi] / m_times["BM_ReadMeshBorrowed" + ki]);
    }

private:
    bool has(const std::string& name) const { return m_times.count(name) != 0; }
    std::map<std::string, double> m_times;
    std::map<std::string, bool> m_medians;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
