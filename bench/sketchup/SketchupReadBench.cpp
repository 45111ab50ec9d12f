// Reading a large model through the C API stand-in, on 1 and 8 threads (os::ParallelismLimit):
// the instance paths of every instance, the face mesh of every definition, the conversion of
// every material, and the live sync's merge mapping, on the output of
// `make-model --instances 10000 --definitions 100`. A cheap C call (SUEntityGetID of every
// instance) timed alike shows what the stand-in's shared lock allows. After the runs a table gives
// entities per second and the speed-up from 1 to 8 threads; the face meshes should gain at least
// 4x, or the cheap call's speed-up where that is lower.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/os/Parallel.h"
#include "platform/sketchup/Model.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/FaceMesh.h"
#include "sketchup/InstancePath.h"
#include "sketchup/MainThread.h"
#include "sketchup/MaterialConversion.h"
#include "sketchup/MergeMapping.h"
#include "sketchup/ModelQueries.h"

#ifndef MF_BENCH_MODEL
#error "MF_BENCH_MODEL names the model file that make-model writes"
#endif

namespace {

// Times read operations on one loaded model, each with 1 and with 8 threads, and compares the two
// rates. The model is loaded on first use, together with the lists of definitions, instances and
// materials that the benchmarks work through. Each benchmark records through count() how many
// entities one iteration handles; SpeedupReporter looks that number up when a run is reported and
// turns the run's time into a rate. printSpeedups reads the collected rates, so it has to come
// after the runs. Family names tie these steps together and must match in count(), the reporter
// and the table.
struct BenchModel {
    su::Model model;
    std::vector<SUComponentDefinitionRef> definitions;
    std::vector<SUEntityRef> instances;
    std::vector<SUMaterialRef> materials;
    std::string texture_folder;

    BenchModel()
    {
        model = su::loadModelFile(MF_BENCH_MODEL);
        CurrentModel = model.ref();
        GetAllDefinitions(model.ref(), definitions);
        for (SUComponentDefinitionRef d : definitions)
            for (SUComponentInstanceRef i : GetDefinitionInstances(d))
                instances.push_back(SUComponentInstanceToEntity(i));
        size_t count = 0;
        SUModelGetNumAllMaterials(model.ref(), &count);
        materials.resize(count);
        SUModelGetAllMaterials(model.ref(), count, materials.data(), &count);
        texture_folder = (std::filesystem::temp_directory_path() / "meshferry-bench-textures").string() + "/";
    }
};

BenchModel& benchModel()
{
    static BenchModel m;
    return m;
}

// Entities handled per iteration, by benchmark family.
std::map<std::string, double>& entitiesPerIteration()
{
    static std::map<std::string, double> counts;
    return counts;
}

void count(benchmark::State& state, const char* family, size_t entities)
{
    // Assigned, not added: the library may call a benchmark function several times while it looks
    // for a suitable iteration count, and each call must leave the same number.
    entitiesPerIteration()[family] = double(entities);
    // The counter is multiplied by the iterations and divided by the elapsed time: 10,000 entities
    // over 20 iterations in 4 s show as 50,000 per second.
    state.counters["entities/s"] =
        benchmark::Counter(double(entities), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CollectInstancePaths(benchmark::State& state)
{
    BenchModel& m = benchModel();
    os::ParallelismLimit limit(size_t(state.range(0)));
    // Sized before the loop so that each index writes only its own element and the threads need no
    // lock for the results.
    std::vector<size_t> paths(m.instances.size());
    for (auto _ : state)
        os::parallelFor(size_t(0), m.instances.size(), [&](size_t i) {
            paths[i] = CollectInstancePaths(m.model.ref(), m.instances[i], 0).size();
        });
    count(state, "CollectInstancePaths", m.instances.size());
}

void BM_MakeEntitiesMesh(benchmark::State& state)
{
    BenchModel& m = benchModel();
    os::ParallelismLimit limit(size_t(state.range(0)));
    std::vector<ms::MeshPtr> meshes(m.definitions.size());
    for (auto _ : state) {
        os::parallelFor(size_t(0), m.definitions.size(), [&](size_t i) {
            SUEntitiesRef entities{};
            SUComponentDefinitionGetEntities(m.definitions[i], &entities);
            meshes[i] = MakeEntitiesMesh(entities, {}, m.model.ref());
        });
        // Assigning over the last iteration's meshes would drop them inside the timed part, so
        // they are released here with the clock stopped.
        state.PauseTiming();
        for (ms::MeshPtr& mesh : meshes)
            mesh.reset();
        state.ResumeTiming();
    }
    count(state, "MakeEntitiesMesh", m.definitions.size());
}

void BM_ConvertMaterial(benchmark::State& state)
{
    BenchModel& m = benchModel();
    os::ParallelismLimit limit(size_t(state.range(0)));
    std::vector<std::shared_ptr<ms::Material>> converted(m.materials.size());
    for (auto _ : state)
        os::parallelFor(size_t(0), m.materials.size(),
                        [&](size_t i) { converted[i] = ConvertMaterial(m.materials[i], m.texture_folder); });
    count(state, "ConvertMaterial", m.materials.size());
}

void BM_BuildSyncMergeMapping(benchmark::State& state)
{
    BenchModel& m = benchModel();
    os::ParallelismLimit limit(size_t(state.range(0)));
    for (auto _ : state) {
        MergeMapping mapping = BuildSyncMergeMapping(m.model.ref());
        benchmark::DoNotOptimize(mapping.size());
        // The console reports have no interpreter to go to here; the drain drops them.
        state.PauseTiming();
        DrainMainThreadTasks();
        state.ResumeTiming();
    }
    // One call maps the whole model; its rate is stated per instance so that it can stand beside
    // the other rows.
    count(state, "BuildSyncMergeMapping", m.instances.size());
}

void BM_EntityGetId(benchmark::State& state)
{
    BenchModel& m = benchModel();
    os::ParallelismLimit limit(size_t(state.range(0)));
    std::vector<int32_t> ids(m.instances.size());
    for (auto _ : state)
        os::parallelFor(size_t(0), m.instances.size(),
                        [&](size_t i) { SUEntityGetID(m.instances[i], &ids[i]); });
    count(state, "SUEntityGetID", m.instances.size());
}

// Wall-clock time is used because the main thread's CPU time leaves out work done on other
// threads. The arguments 1 and 8 are the thread counts that printSpeedups looks up.
BENCHMARK(BM_CollectInstancePaths)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeEntitiesMesh)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertMaterial)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BuildSyncMergeMapping)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EntityGetId)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Entities per second of every run, by family and thread count: the best repetition, or the
// median when only aggregates are reported.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<int, double>> rates;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // The reported time is per iteration in the run's own unit, and the multiplier is how
            // many of that unit make a second: 5 ms becomes 5 / 1000 = 0.005 s, so 10,000 entities
            // give 2,000,000 per second.
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.iterations == 0 || !(seconds > 0))
                continue;
            // "BM_<family>/<threads>/real_time"
            const std::string name = run.run_name.function_name.substr(3);
            // std::stoi throws on an empty string, so every benchmark registered here needs an
            // Arg.
            const int threads = std::stoi(run.run_name.args);
            // The only benchmark whose function name differs from the family it passes to count().
            const std::string family = name == "EntityGetId" ? "SUEntityGetID" : name;
            auto it = entitiesPerIteration().find(family);
            if (it == entitiesPerIteration().end())
                continue;
            const double rate = it->second / seconds;
            // A new entry starts at 0, so the first rate is taken and later ones only if higher. A
            // median reported beside its repetitions cannot win, since its rate is at most the
            // best one.
            double& best = rates[family][threads];
            best = rate > best ? rate : best;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSpeedups(const SpeedupReporter& r)
{
    auto get = [&](const std::string& family, int threads) {
        auto f = r.rates.find(family);
        if (f == r.rates.end())
            return 0.0;
        auto t = f->second.find(threads);
        return t == f->second.end() ? 0.0 : t->second;
    };
    std::printf(
        "\nentities per second on 1 and 8 threads; target: face meshes 8/1 >= min(4, SUEntityGetID 8/1)\n\n");
    std::printf("%-22s %14s %14s %9s\n", "operation", "1 thread", "8 threads", "speed-up");
    for (const char* family : {"CollectInstancePaths", "MakeEntitiesMesh", "ConvertMaterial",
                               "BuildSyncMergeMapping", "SUEntityGetID"}) {
        const double one = get(family, 1), eight = get(family, 8);
        if (one == 0)
            continue;
        std::printf("%-22s %14.0f %14.0f %9.2f\n", family, one, eight, eight / one);
    }
    // For a family that did not run, get returns 0 both times and this is 0 / 0, a NaN; the > 0
    // test below then fails and no verdict is printed.
    const double meshes = get("MakeEntitiesMesh", 8) / get("MakeEntitiesMesh", 1);
    const double call = get("SUEntityGetID", 8) / get("SUEntityGetID", 1);
    // The cheap call caps what can be asked: a speed-up of 2.5 there sets the target to 2.5, one
    // of 6 leaves it at 4.
    const double target = call < 4.0 ? call : 4.0;
    if (meshes > 0 && call > 0)
        std::printf("\nface meshes speed-up %.2f, target %.2f: %s\n", meshes, target,
                    meshes >= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSpeedups(reporter);
    std::error_code ignored;
    // With the error_code overload a failed deletion is ignored instead of ending the program with
    // an exception.
    std::filesystem::remove_all(benchModel().texture_folder, ignored);
    benchModel().model.release();
    benchmark::Shutdown();
    return 0;
}
