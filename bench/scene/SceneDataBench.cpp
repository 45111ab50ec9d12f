// Whole-scene serialization and reading (with the hash check) of a scene of 10,000 transforms and
// 100 meshes of 10 Ki vertices (~37 MB). The serialization runs into a fresh default stream, into a
// fresh stream reserved from a counting pass, and into one stream reused across runs, with and
// without the counting pass; the ceiling is a warm memcpy of the same bytes into a destination
// reused across runs, with memcpy into a fresh destination beside it, labelled. A second family
// finds where the counting pass starts to pay: scenes of n transforms and scenes of n meshes,
// fresh default stream against fresh reserved stream.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bench/support/RatioReporter.h"
#include "meshutil/MemoryStream.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Scene.h"

namespace {

constexpr int kTransforms = 10000;
constexpr int kMeshes = 100;
constexpr int kVertices = 10 * 1024;

ms::ScenePtr buildScene(int transforms = kTransforms, int meshes = kMeshes)
{
    auto scene = ms::makePooledScene();
    for (int i = 0; i < transforms; ++i) {
        auto t = ms::makePooled<ms::Transform>();
        t->path = "/0/node" + std::to_string(i);
        t->setIdentity();
        t->position = {float(i), 0, 0};
        t->visibility = ms::Transform::kVisible;
        t->setupDataFlags();
        scene->entities.push_back(t);
    }
    for (int m = 0; m < meshes; ++m) {
        auto mesh = ms::makePooled<ms::Mesh>();
        mesh->path = "/0/mesh" + std::to_string(m);
        mesh->points.resize(kVertices);
        mesh->normals.resize(kVertices);
        mesh->m_uv[0].resize(kVertices);
        mesh->indices.resize(kVertices);
        mesh->counts.resize(kVertices / 4);
        for (int v = 0; v < kVertices; ++v) {
            mesh->points[v] = {float(v), float(m), 1};
            mesh->normals[v] = {0, 0, 1};
            mesh->m_uv[0][v] = {float(v) / kVertices, 0.5f};
            mesh->indices[v] = v;
        }
        for (int f = 0; f < kVertices / 4; ++f)
            mesh->counts[f] = 4;
        mesh->setupDataFlags();
        scene->entities.push_back(mesh);
    }
    return scene;
}

struct Fixture {
    ms::ScenePtr scene = buildScene();
    mu::PlainRawVector<char> bytes;

    Fixture()
    {
        mu::MemoryStream os;
        scene->serialize(os);
        os.flush();
        bytes = std::move(os.getBuffer());
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void setBytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

// Serializes `scene` once per run: into a fresh default stream or into one stream reused (reset)
// across runs, plainly or reserved from a counting pass.
void serializeRuns(benchmark::State& state, ms::Scene& scene, bool reused, bool reserved)
{
    mu::MemoryStream kept;
    for (auto _ : state) {
        std::optional<mu::MemoryStream> fresh;
        mu::MemoryStream& os = reused ? kept : fresh.emplace();
        if (reused)
            os.reset();
        if (reserved) {
            mu::serializeReserved(os, scene);
        } else {
            scene.serialize(os);
            os.flush();
        }
        benchmark::DoNotOptimize(os.getBuffer().data());
    }
}

// The whole scene: fresh or reused stream, plain or reserved (see the registrations).
void BM_SceneSerialize(benchmark::State& state, bool reused, bool reserved)
{
    serializeRuns(state, *fixture().scene, reused, reserved);
    setBytes(state, fixture().bytes.size());
}

// The encoding into a counting stream alone: the counting pass.
void BM_SceneSerializeCount(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        mu::CounterStream os;
        f.scene->serialize(os);
        os.flush();
        benchmark::DoNotOptimize(os.size());
    }
    setBytes(state, f.bytes.size());
}

void BM_SceneCreate(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        mu::PlainRawVector<char> copy(f.bytes);
        mu::MemoryStream is(std::move(copy));
        state.ResumeTiming();
        ms::ScenePtr scene = ms::Scene::create(is);
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    setBytes(state, f.bytes.size());
}

// Into a freshly allocated destination: page faults included.
void BM_MemcpyFresh(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        std::unique_ptr<char[]> dst(new char[f.bytes.size()]);
        std::memcpy(dst.get(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    setBytes(state, f.bytes.size());
}

// Into one destination reused across runs: the machine's ceiling for these bytes.
void BM_MemcpyWarm(benchmark::State& state)
{
    auto& f = fixture();
    mu::PlainRawVector<char> dst;
    dst.resize(f.bytes.size());
    std::memset(dst.data(), 0, dst.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, f.bytes.size());
}

// Scenes of only transforms or only meshes of 10 Ki vertices (~378 KB each): where reserving from
// a counting pass starts to pay on a fresh stream.
ms::Scene& partScene(int transforms, int meshes)
{
    static std::map<std::pair<int, int>, ms::ScenePtr> scenes;
    ms::ScenePtr& scene = scenes[{transforms, meshes}];
    if (!scene)
        scene = buildScene(transforms, meshes);
    return *scene;
}

size_t serializedSize(ms::Scene& scene)
{
    mu::CounterStream counter;
    scene.serialize(counter);
    counter.flush();
    return size_t(counter.size());
}

void BM_TransformScene(benchmark::State& state, bool reserved)
{
    ms::Scene& scene = partScene(int(state.range(0)), 0);
    serializeRuns(state, scene, false, reserved);
    setBytes(state, serializedSize(scene));
}

void BM_MeshScene(benchmark::State& state, bool reserved)
{
    ms::Scene& scene = partScene(0, int(state.range(0)));
    serializeRuns(state, scene, false, reserved);
    setBytes(state, serializedSize(scene));
}

} // namespace

BENCHMARK(BM_MemcpyWarm)->Unit(benchmark::kMillisecond);
// The scene-cache writer's way: one stream, reset and reserved for every frame.
BENCHMARK_CAPTURE(BM_SceneSerialize, Reused, true, true)->Unit(benchmark::kMillisecond);
// Without the counting pass: what that pass costs once the storage is large enough.
BENCHMARK_CAPTURE(BM_SceneSerialize, ReusedPlain, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SceneSerialize, FreshReserved, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SceneSerialize, Fresh, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneSerializeCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneCreate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformScene, Fresh, false)
    ->RangeMultiplier(4)
    ->Range(256, 16384)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TransformScene, FreshReserved, true)
    ->RangeMultiplier(4)
    ->Range(256, 16384)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeshScene, Fresh, false)
    ->RangeMultiplier(2)
    ->Range(1, 64)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MeshScene, FreshReserved, true)
    ->RangeMultiplier(2)
    ->Range(1, 64)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    bench::RatioReporter reporter;
    reporter.throughput("scene serialize into a reused, reserved stream / warm memcpy",
                        "BM_SceneSerialize/Reused", "BM_MemcpyWarm", 0.5);
    reporter.throughput("scene serialize into a reused stream without counting / warm memcpy",
                        "BM_SceneSerialize/ReusedPlain", "BM_MemcpyWarm");
    reporter.throughput("scene serialize into a fresh reserved stream / warm memcpy",
                        "BM_SceneSerialize/FreshReserved", "BM_MemcpyWarm");
    reporter.throughput("scene serialize into a fresh default stream / warm memcpy",
                        "BM_SceneSerialize/Fresh", "BM_MemcpyWarm");
    reporter.throughput("scene serialize into a fresh default stream / memcpy into a fresh block",
                        "BM_SceneSerialize/Fresh", "BM_MemcpyFresh");
    for (int n = 256; n <= 16384; n *= 4) {
        const std::string arg = "/" + std::to_string(n);
        reporter.timeRatio("fresh reserved / fresh default stream time, " + std::to_string(n) + " transforms",
                           "BM_TransformScene/FreshReserved" + arg, "BM_TransformScene/Fresh" + arg);
    }
    for (int n = 1; n <= 64; n *= 2) {
        const std::string arg = "/" + std::to_string(n);
        reporter.timeRatio("fresh reserved / fresh default stream time, " + std::to_string(n) +
                               " meshes of 10 Ki vertices",
                           "BM_MeshScene/FreshReserved" + arg, "BM_MeshScene/Fresh" + arg);
    }
    return bench::runBenchmarks(argc, argv, reporter);
}
