// Mesh refinement and the scene operations around it:
// - Mesh::refine of one 1 Mi-triangle mesh on one thread (normals, tangents, re-indexing under a
//   split limit, submeshes by material), beside the normal and tangent kernels alone;
// - Scene::import of 64 meshes of 16 Ki triangles, Scene::strip and Scene::diff of two scenes of
//   10,000 meshes of 1 Ki vertices, each on 1 and 8 threads (speed-up = time 1 / time 8).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshutil/RawVector.h"
#include "meshutil/kernels/NormalKernels.h"
#include "platform/os/Parallel.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Scene.h"

namespace {

// A wavy grid of columns x rows quads as triangles (two faces of 3 corners per quad), per-vertex uv
// and four materials.
ms::MeshPtr gridMesh(int columns, int rows, const std::string& path)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->path = path;
    // Neighbouring quads share their vertices, so a grid has one more vertex than quads each way:
    // 1024 x 512 quads give 1025 x 513 = 525,825 vertices, far above the split limit of 65,000
    // used below.
    const int vx = columns + 1, vy = rows + 1;
    m->points.resize(size_t(vx) * vy);
    m->m_uv[0].resize(size_t(vx) * vy);
    for (int y = 0; y < vy; ++y) {
        for (int x = 0; x < vx; ++x) {
            m->points[size_t(y) * vx + x] = {float(x), float(y), std::sin(x * 0.1f) * std::cos(y * 0.1f)};
            m->m_uv[0][size_t(y) * vx + x] = {float(x) / columns, float(y) / rows};
        }
    }
    const size_t triangles = size_t(columns) * rows * 2;
    m->indices.resize(triangles * 3);
    m->counts.resize(triangles);
    m->material_ids.resize(triangles);
    // The pointer runs through the indices without a bounds check, so the loops must write exactly
    // 6 per quad, which is the triangles * 3 reserved above.
    int32_t* idx = m->indices.data();
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // The corners run around the quad, and both triangles share the diagonal a-c. With 31
            // columns (vx = 32) the first quad has a = 0, b = 1, c = 33, d = 32 and gives the
            // triangles 0, 1, 33 and 0, 33, 32.
            int a = y * vx + x, b = a + 1, c = a + vx + 1, d = a + vx;
            const int q[6] = {a, b, c, a, c, d};
            for (int k = 0; k < 6; ++k)
                *idx++ = q[k];
        }
    }
    for (size_t f = 0; f < triangles; ++f) {
        m->counts[f] = 3;
        // Materials come in runs of 1024 faces and start again at 0 with face 4096. A small grid
        // may not reach all four: 31 x 31 quads have 1922 triangles and use only materials 0 and
        // 1.
        m->material_ids[f] = int32_t((f / 1024) % 4);
    }
    return m;
}

constexpr int kBigColumns = 1024, kBigRows = 512; // 1 Mi triangles

void BM_MeshRefine1MiTriangles(benchmark::State& state)
{
    // Stays in scope until the function returns, so the limit covers every iteration.
    os::ParallelismLimit limit(1);
    auto source = gridMesh(kBigColumns, kBigRows, "/big");
    for (auto _ : state) {
        state.PauseTiming();
        // Refining rewrites the mesh in place, so each iteration needs a detached copy of the
        // unrefined source. The copy is made while the clock is stopped.
        auto m = std::static_pointer_cast<ms::Mesh>(source->clone(true));
        m->refine_settings.flags =
            ms::RefineFlags::gen_normals | ms::RefineFlags::gen_tangents | ms::RefineFlags::split;
        m->refine_settings.split_limit = 65000;
        state.ResumeTiming();
        m->refine();
        benchmark::DoNotOptimize(m->indices.cdata());
        state.PauseTiming();
        // Releases the refined mesh while the clock is stopped. Left to the end of the scope, its
        // destruction would fall after ResumeTiming and be counted.
        m.reset();
        state.ResumeTiming();
    }
    // The value is the work of one iteration. The library multiplies it by the iteration count and
    // divides by the elapsed time, so 1,048,576 triangles in 10 ms show as about 105 M/s.
    state.counters["triangles/s"] =
        benchmark::Counter(double(kBigColumns) * kBigRows * 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MeshRefine1MiTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NormalKernel1MiTriangles(benchmark::State& state)
{
    auto m = gridMesh(kBigColumns, kBigRows, "/big");
    // Allocated once outside the loop, so the figure holds the kernel's work and no allocation.
    // Each run overwrites the same output.
    mu::RawVector<mu::float3> normals(m->points.size());
    const int triangles = int(m->indices.size() / 3);
    for (auto _ : state) {
        mu::generateNormalsTriangles(normals.data(), m->points.cdata(), m->indices.cdata(), triangles,
                                     int(m->points.size()));
        benchmark::DoNotOptimize(normals.cdata());
    }
    state.counters["triangles/s"] =
        benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NormalKernel1MiTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TangentKernel1MiTriangles(benchmark::State& state)
{
    auto m = gridMesh(kBigColumns, kBigRows, "/big");
    mu::RawVector<mu::float3> normals(m->points.size());
    mu::RawVector<mu::float4> tangents(m->points.size());
    const int triangles = int(m->indices.size() / 3);
    // The tangent kernel takes normals as input. They are computed once before the loop, so their
    // cost stays out of the tangent figure.
    mu::generateNormalsTriangles(normals.data(), m->points.cdata(), m->indices.cdata(), triangles,
                                 int(m->points.size()));
    for (auto _ : state) {
        mu::generateTangentsTriangles(tangents.data(), m->points.cdata(), m->m_uv[0].cdata(), normals.cdata(),
                                      m->indices.cdata(), triangles, int(m->points.size()));
        benchmark::DoNotOptimize(tangents.cdata());
    }
    state.counters["triangles/s"] =
        benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TangentKernel1MiTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 meshes of 128 x 64 quads (16 Ki triangles), as a sender with Z up and inches would send them.
void BM_SceneImport64Meshes(benchmark::State& state)
{
    // The benchmark argument is the thread limit; the registration below runs 1 and 8.
    os::ParallelismLimit limit(size_t(state.range(0)));
    std::vector<ms::MeshPtr> sources;
    for (int i = 0; i < 64; ++i)
        sources.push_back(gridMesh(128, 64, "/mesh" + std::to_string(i)));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = ms::makePooledScene();
        // The second value is the number of inches in a metre. The settings are given to a new
        // scene each time because import works on the scene in place.
        scene->settings = {3, 39.3700787f};
        for (const auto& s : sources) {
            auto m = std::static_pointer_cast<ms::Mesh>(s->clone(true));
            m->refine_settings.flags = ms::RefineFlags::gen_normals | ms::RefineFlags::gen_tangents;
            scene->entities.push_back(m);
        }
        state.ResumeTiming();
        scene->import(ms::SceneImportSettings{});
        state.PauseTiming();
        // The sources stay alive outside the loop; only this iteration's clones go, and they go
        // untimed.
        scene.reset();
        state.ResumeTiming();
    }
    // 64 x 16,384 triangles make 1,048,576, the same amount of work as the single big mesh, so the
    // two rates can be compared directly.
    state.counters["triangles/s"] =
        benchmark::Counter(64.0 * 128 * 64 * 2, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is what matters here: the CPU time of the calling thread would leave out work done on
// other threads and distort the speed-up.
BENCHMARK(BM_SceneImport64Meshes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two snapshots of 10,000 meshes of 1 Ki vertices; every third mesh moved in the second.
struct TwoScenes {
    ms::ScenePtr base = ms::makePooledScene();
    ms::ScenePtr frame = ms::makePooledScene();

    TwoScenes()
    {
        for (int i = 0; i < 10000; ++i) {
            auto a = gridMesh(31, 31, "/m" + std::to_string(i)); // 32 x 32 = 1 Ki vertices
            a->id = i;
            a->setupDataFlags();
            // The clone must be detached: if it shared its points with the first mesh, the shift
            // below would move both and the scenes would not differ.
            auto b = std::static_pointer_cast<ms::Mesh>(a->clone(true));
            // Selects i = 0, 3, ..., 9999, which is 3334 of the 10,000 meshes. Only z of the
            // points changes; the other arrays keep equal contents.
            if (i % 3 == 0)
                for (size_t v = 0; v < b->points.size(); ++v)
                    b->points[v].z += 1;
            base->entities.push_back(a);
            frame->entities.push_back(b);
        }
    }
};

TwoScenes& twoScenes()
{
    // Built on the first call and shared by the strip and diff benchmarks, which therefore must
    // leave both scenes unchanged. The call stands before the timed loop, so building is never
    // measured.
    static TwoScenes scenes;
    return scenes;
}

void BM_SceneStrip10000Meshes(benchmark::State& state)
{
    TwoScenes& s = twoScenes();
    os::ParallelismLimit limit(size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Views of the frame's meshes, so that every iteration strips the same data.
        auto frame = ms::makePooledScene();
        for (const auto& e : s.frame->entities)
            frame->entities.push_back(std::static_pointer_cast<ms::Transform>(e->clone(false)));
        state.ResumeTiming();
        frame->strip(*s.base);
        state.PauseTiming();
        frame.reset();
        state.ResumeTiming();
    }
    state.counters["meshes/s"] = benchmark::Counter(10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SceneStrip10000Meshes)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SceneDiff10000Meshes(benchmark::State& state)
{
    TwoScenes& s = twoScenes();
    os::ParallelismLimit limit(size_t(state.range(0)));
    for (auto _ : state) {
        auto result = ms::makePooledScene();
        // Both inputs serve every iteration without being copied, so this relies on diff writing
        // its outcome to the result scene alone.
        result->diff(s.frame, s.base);
        benchmark::DoNotOptimize(result->entities.data());
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
    }
    state.counters["meshes/s"] = benchmark::Counter(10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SceneDiff10000Meshes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
