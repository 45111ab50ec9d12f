// Whole-scene serialization and reading (with the hash check) of a scene of 10,000 transforms and
// 100 meshes of 10 Ki vertices, beside memcpy of the same bytes into a fresh buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "meshutil/MemoryStream.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Scene.h"

namespace {

// Measures how fast one large pooled scene turns into bytes and back. The first call of fixture()
// builds the scene and serializes it once; the benchmarks share that scene and its byte image and
// must leave both unchanged. They compute bytes processed from the size of that one image, so
// their rates can be compared directly. Each calls fixture() before its timed loop, which keeps
// the setup out of the figures.
constexpr int kTransforms = 10000;
constexpr int kMeshes = 100;
constexpr int kVertices = 10 * 1024;

ms::ScenePtr buildScene()
{
    auto scene = ms::makePooledScene();
    for (int i = 0; i < kTransforms; ++i) {
        auto t = ms::makePooled<ms::Transform>();
        t->path = "/0/node" + std::to_string(i);
        t->setIdentity();
        t->position = {float(i), 0, 0};
        t->visibility = ms::Transform::kVisible;
        t->setupDataFlags();
        scene->entities.push_back(t);
    }
    for (int m = 0; m < kMeshes; ++m) {
        auto mesh = ms::makePooled<ms::Mesh>();
        mesh->path = "/0/mesh" + std::to_string(m);
        mesh->points.resize(kVertices);
        mesh->normals.resize(kVertices);
        mesh->m_uv[0].resize(kVertices);
        mesh->indices.resize(kVertices);
        // Each face is a quad: 10240 / 4 = 2560 faces of 4 indices use up exactly the 10240
        // entries of indices, so kVertices has to stay a multiple of 4.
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
    // The initializer runs before the constructor body, so the scene is complete when it is
    // serialized there.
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

void BM_SceneSerialize(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        mu::MemoryStream os;
        f.scene->serialize(os);
        os.flush();
        benchmark::DoNotOptimize(os.getBuffer().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

// The same serialization into a counting stream: the encoding alone, without the memory stream's
// growth and page faults.
void BM_SceneSerializeCount(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        mu::CounterStream os;
        f.scene->serialize(os);
        os.flush();
        benchmark::DoNotOptimize(os.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

void BM_SceneCreate(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // The buffer is moved into the stream, so each iteration needs its own copy and f.bytes
        // stays intact for the next one; the copying is done with the clock stopped.
        state.PauseTiming();
        mu::PlainRawVector<char> copy(f.bytes);
        mu::MemoryStream is(std::move(copy));
        state.ResumeTiming();
        ms::ScenePtr scene = ms::Scene::create(is);
        benchmark::DoNotOptimize(scene.get());
        // Dropping the scene of 10,100 entities would otherwise count as reading time.
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // new char[n] leaves the chars uninitialized, so no zeroing pass is added to the copy; the
        // allocation itself is timed, as is the construction of the output streams in the
        // serializing benchmarks.
        std::unique_ptr<char[]> dst(new char[f.bytes.size()]);
        std::memcpy(dst.get(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}

} // namespace

BENCHMARK(BM_SceneSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneSerializeCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
