// Serialization and borrowed reading of one mesh. The serialization runs three ways: into a fresh
// default mu::MemoryStream (growing from 128 KiB), into a fresh stream reserved from a counting pass
// (mu::serializeReserved), and into one stream reused across runs (reset, then serializeReserved:
// how the scene-cache writer serializes frame after frame). The ceiling is memcpy of the same
// bytes into a destination reused across runs (warm); memcpy of the arrays into a freshly
// allocated destination (page faults included) stands beside it, labelled. After the runs the ratios are
// printed:
//   reused, reserved serialize / warm memcpy at 1 Mi vertices (target: at least 0.5),
//   borrowed read time at 1 Mi vertices / at 1 Ki vertices (target: at most 2).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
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

void setBytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

void BM_SerializeMeshFresh(benchmark::State& state)
{
    ms::MeshPtr mesh = buildMesh(state.range(0));
    for (auto _ : state) {
        mu::MemoryStream os;
        mesh->serialize(os);
        os.flush();
        benchmark::DoNotOptimize(os.getBuffer().data());
    }
    setBytes(state, serialized(*mesh).size());
}

void BM_SerializeMeshFreshReserved(benchmark::State& state)
{
    ms::MeshPtr mesh = buildMesh(state.range(0));
    for (auto _ : state) {
        mu::MemoryStream os;
        mu::serializeReserved(os, *mesh);
        benchmark::DoNotOptimize(os.getBuffer().data());
    }
    setBytes(state, serialized(*mesh).size());
}

void BM_SerializeMeshReused(benchmark::State& state)
{
    ms::MeshPtr mesh = buildMesh(state.range(0));
    mu::MemoryStream os;
    for (auto _ : state) {
        os.reset();
        mu::serializeReserved(os, *mesh);
        benchmark::DoNotOptimize(os.getBuffer().data());
    }
    setBytes(state, serialized(*mesh).size());
}

// The arrays the serialization copies, copied one after another.
struct MeshCopy {
    struct Part {
        const void* data;
        size_t size;
    };
    std::vector<Part> parts;
    size_t bytes = 0;

    explicit MeshCopy(const ms::Mesh& mesh) : bytes(serialized(mesh).size())
    {
        parts = {
            {mesh.indices.cdata(), mesh.indices.size() * sizeof(int32_t)},
            {mesh.points.cdata(), mesh.points.size() * sizeof(mu::float3)},
            {mesh.normals.cdata(), mesh.normals.size() * sizeof(mu::float3)},
            {mesh.tangents.cdata(), mesh.tangents.size() * sizeof(mu::float4)},
            {mesh.m_uv[0].cdata(), mesh.m_uv[0].size() * sizeof(mu::float2)},
        };
    }
    void copyTo(char* out) const
    {
        for (const Part& p : parts) {
            std::memcpy(out, p.data, p.size);
            out += p.size;
        }
    }
};

// Into a freshly allocated block of the record's size: page faults included.
void BM_MemcpyMeshFresh(benchmark::State& state)
{
    ms::MeshPtr mesh = buildMesh(state.range(0));
    const MeshCopy copy(*mesh);
    for (auto _ : state) {
        mu::PlainRawVector<char> dst;
        dst.resize(copy.bytes);
        copy.copyTo(dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, copy.bytes);
}

// The serialized record in one memcpy into one block reused across runs: the machine's ceiling
// for these bytes (one large copy is the libc's fastest, streaming past the cache).
void BM_MemcpyMeshWarm(benchmark::State& state)
{
    const mu::PlainRawVector<char> record = serialized(*buildMesh(state.range(0)));
    mu::PlainRawVector<char> dst;
    dst.resize(record.size());
    std::memset(dst.data(), 0, dst.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), record.cdata(), record.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, record.size());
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

// Side by side: each serialization next to both memcpy forms at the same size.
BENCHMARK(BM_MemcpyMeshWarm)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeMeshReused)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeMeshFreshReserved)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeMeshFresh)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyMeshFresh)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMeshBorrowed)->Arg(kKi)->Arg(kMi)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const std::string mi = "/" + std::to_string(kMi), ki = "/" + std::to_string(kKi);
    bench::RatioReporter reporter;
    reporter.throughput("serialize into a reused, reserved stream / warm memcpy at 1 Mi vertices",
                        "BM_SerializeMeshReused" + mi, "BM_MemcpyMeshWarm" + mi, 0.5);
    reporter.throughput("serialize into a fresh reserved stream / warm memcpy at 1 Mi vertices",
                        "BM_SerializeMeshFreshReserved" + mi, "BM_MemcpyMeshWarm" + mi);
    reporter.throughput("serialize into a fresh default stream / warm memcpy at 1 Mi vertices",
                        "BM_SerializeMeshFresh" + mi, "BM_MemcpyMeshWarm" + mi);
    reporter.throughput("serialize into a fresh default stream / memcpy into a fresh block at 1 Mi vertices",
                        "BM_SerializeMeshFresh" + mi, "BM_MemcpyMeshFresh" + mi);
    reporter.timeRatio("borrowed read time 1 Mi / 1 Ki vertices", "BM_ReadMeshBorrowed" + mi,
                       "BM_ReadMeshBorrowed" + ki, 2);
    return bench::runBenchmarks(argc, argv, reporter);
}
