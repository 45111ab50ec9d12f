// The live sync on two generated models, against the scene server stand-in in this process:
//  - 4000 instances of 100 definitions of 250 faces: the initial sync (onStartup until the update
//    task has ended) against serializing and posting the scene that it produced with the sender
//    alone (the ceiling), and the update after one moved instance against the initial sync;
//  - 10,000 instances with skewed counts per definition (merged instances): the initial sync and
//    the update after one moved merged member.
// Counters: the peak thread count during the initial sync, and the largest set and delete bodies
// of the moved instance's update.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/RatioReporter.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/sketchup/Model.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/MainThread.h"
#include "sketchup/ModelQueries.h"
#include "sync/SuContext.h"
#include "tools/orva-scene-server/SceneServer.h"

#include <ruby.h>

namespace {

// The process's thread count (Linux).
int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // "Threads:" is 8 characters long, and stoi skips the blanks before the number. Without the
    // status file the loop doesn't run and the count is 0.
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 0;
}

// Samples the thread count while it lives.
class PeakThreads {
public:
    PeakThreads()
        : m_thread([this] {
              while (!m_stop) {
                  // Only the sampling thread writes m_peak, so a separate load and store lose
                  // nothing. A peak that comes and goes between two samples, 2 ms apart, is not
                  // seen.
                  m_peak = std::max(m_peak.load(), threadCount());
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {}
    ~PeakThreads() { stop(); }
    // May be called again, as the destructor does: the thread is joined only once. Joining before
    // the read makes sure the last sample is in the peak.
    int stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return m_peak - 1; // the sampler itself
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_peak{0};
    // Declared last, so that m_stop and m_peak are initialized before the thread that uses them
    // starts.
    std::thread m_thread;
};

void waitForUpdate(msSuContext& context)
{
    // A copy of the future, so the wait stays with this task even if the context gets another one
    // meanwhile. An invalid future means that no update was started and counts as finished; the
    // zero timeout makes the test a poll that doesn't block.
    std::shared_future<void> task = context.updateTask;
    WaitOnMainThread(
        [&] { return !task.valid() || task.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    DrainMainThreadTasks();
}

// A model made active (Ruby's Sketchup.active_model, CurrentModel) and a server.
struct Setup {
    // Loads the file, then makes the model known to both the Ruby side and the C++ side and
    // directs the plugin to this server's port. A context must be started after this.
    explicit Setup(const char* file) : model(su::loadModelFile(file)), server(options())
    {
        su::Model::setActive(model);
        CurrentModel = model.ref();
        orva::plugin::setMeshtidePort(server.port());
    }
    ~Setup()
    {
        // Cleared before the model is released, so that CurrentModel never refers to a model that
        // is gone.
        CurrentModel = SUModelRef{};
        model.release();
    }
    static orva::SceneServer::Options options()
    {
        orva::SceneServer::Options o;
        // The benchmarks look only at the route and length of the requests and at the resulting
        // scene.
        o.keep_bodies = false;
        return o;
    }
    su::Model model;
    orva::SceneServer server;
};

// Returns a context whose initial sync has ended; the caller has to call onShutdown. With timed
// false the time and thread count are dropped, for benchmarks that need the sync only as
// preparation.
std::unique_ptr<msSuContext> startContext(Setup& setup, benchmark::State& state, bool timed)
{
    auto context = std::make_unique<msSuContext>();
    context->model = setup.model.ref();
    if (!context->onPreStart().empty())
        state.SkipWithError("no handshake");
    // Starts after the handshake and before the clock, so it covers the sync alone.
    PeakThreads peak;
    const auto t0 = std::chrono::steady_clock::now();
    context->onStartup();
    waitForUpdate(*context);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The time is already taken, so joining the sampler isn't part of it.
    const int threads = peak.stop();
    if (timed) {
        state.SetIterationTime(seconds);
        state.counters["peak_threads"] = threads;
    }
    return context;
}

void BM_InitialSync(benchmark::State& state, const char* file)
{
    Setup setup(file);
    for (auto _ : state) {
        // A new context per iteration, so that each one syncs the whole model from nothing. The
        // shutdown comes after the time was recorded.
        auto context = startContext(setup, state, true);
        context->onShutdown();
    }
}

// The scene of one initial sync, posted again by a sender of its own to a fresh server.
void BM_SenderAlone(benchmark::State& state)
{
    Setup setup(MF_BENCH_MODEL);
    {
        auto context = startContext(setup, state, false);
        context->onShutdown();
    }
    // Taken after the context was shut down, so the scene is complete and no longer changes.
    const orva::SyncedScene scene = setup.server.scene();
    orva::SceneServer peer(Setup::options());
    // Setup had set the port to its own server; from here on new connections go to the peer.
    orva::plugin::setMeshtidePort(peer.port());
    for (auto _ : state) {
        ms::AsyncSceneSender sender;
        ConnectToServer(sender, false);
        // The connection is already made. The time covers sorting the entities into the sender's
        // lists, starting the send and waiting for its end.
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [id, asset] : scene.assets)
            sender.materials.push_back(asset);
        for (const auto& [path, entity] : scene.entities)
            (entity->isGeometry() ? sender.geometries : sender.transforms).push_back(entity);
        sender.kick();
        sender.wait();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

// One moved instance: the first instance of the model's root, or the first merged member.
void BM_MovedInstance(benchmark::State& state, const char* file, bool merged_member)
{
    Setup setup(file);
    auto context = startContext(setup, state, false);
    SUEntityRef moved = SU_INVALID;
    if (merged_member) {
        // An entry whose target differs from its path is an entity merged into another one. The
        // last part of the path is the entity id: "/12/345" gives 345. A path without a slash is
        // read whole, since npos + 1 is 0.
        for (const auto& [path, target] : context->meshManager.entityManager.mapping)
            if (path != target) {
                const int32_t id = std::stoi(path.substr(path.rfind('/') + 1));
                moved = setup.model.findEntityById(id);
                break;
            }
    } else {
        SUEntitiesRef root = setup.model.rootEntities();
        SUComponentInstanceRef instance = SU_INVALID;
        size_t count = 0;
        SUEntitiesGetInstances(root, 1, &instance, &count);
        moved = SUComponentInstanceToEntity(instance);
    }
    // Reached with an invalid reference when the model has no merged member or its root no
    // instance.
    if (SUIsInvalid(moved)) {
        state.SkipWithError("nothing to move");
        return;
    }
    double x = 0;
    int64_t set_bytes = 0, delete_bytes = 0;
    for (auto _ : state) {
        // Marks where this iteration's requests begin, so that those of the initial sync are not
        // counted.
        const size_t from = setup.server.requestCount();
        SUTransformation t = GetLocalTransform(moved);
        // Element 12 is the x translation. It is set to 1, 2, 3 and so on, so each iteration
        // really changes the transform.
        t.values[12] = (x += 1.0);
        setup.model.setTransform(moved, t);
        // The model is already changed; the time covers the notification, the update and the wait
        // for its task.
        const auto t0 = std::chrono::steady_clock::now();
        context->onNodeModified(GetEntityId(moved));
        context->Update();
        waitForUpdate(*context);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const auto requests = setup.server.requests();
        // Keeps the largest single body per route over all iterations, not a sum.
        for (size_t i = from; i < requests.size(); ++i) {
            if (requests[i].route == "set")
                set_bytes = std::max(set_bytes, requests[i].content_length);
            if (requests[i].route == "delete")
                delete_bytes = std::max(delete_bytes, requests[i].content_length);
        }
    }
    state.counters["set_body_bytes"] = double(set_bytes);
    state.counters["delete_body_bytes"] = double(delete_bytes);
    context->onShutdown();
}

// Manual time reports only what SetIterationTime was given, without the set-up and shutdown. The
// iteration count becomes part of the benchmark's name, so changing it means changing the names in
// main as well.
BENCHMARK_CAPTURE(BM_InitialSync, model4000, MF_BENCH_MODEL)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SenderAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovedInstance, model4000, MF_BENCH_MODEL, false)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InitialSync, skew10000, MF_BENCH_SKEW_MODEL)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovedInstance, skew10000, MF_BENCH_SKEW_MODEL, true)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark flags out of argv before Ruby sees it.
    benchmark::Initialize(&argc, argv);
    ruby_sysinit(&argc, &argv);
    // Stands in main because the stack frame it marks has to outlive all use of Ruby.
    RUBY_INIT_STACK;
    ruby_init();
    // ruby_options takes char**, so the arguments are writable arrays and not literals. The count
    // passed below must match the list.
    char name[] = "bench_live_sync", no_gems[] = "--disable-gems", eval[] = "-e", empty[] = "";
    char* options[] = {name, no_gems, eval, empty};
    ruby_options(4, options);
    int failed = 0;
    // The protected call turns a Ruby exception into a nonzero failed instead of letting it unwind
    // through main. The directory goes to the front of the load path before the requires that
    // search it.
    rb_eval_string_protect("$LOAD_PATH.unshift('" MF_RUBY_EXTENSION_DIR "'); require 'sketchup'; "
                           "require 'orva_scripts'",
                           &failed);
    if (failed) {
        std::fprintf(stderr, "can't load the Sketchup module and the scripts from %s\n",
                     MF_RUBY_EXTENSION_DIR);
        return 1;
    }
    bench::RatioReporter reporter;
    // The names are the full ones the library builds, with iteration count and manual_time; a name
    // that differs would match no run.
    reporter.timeRatio("initial sync / sender alone", "BM_InitialSync/model4000/iterations:3/manual_time",
                       "BM_SenderAlone/iterations:3/manual_time", 2.0);
    reporter.timeRatio("moved instance / initial sync", "BM_MovedInstance/model4000/iterations:5/manual_time",
                       "BM_InitialSync/model4000/iterations:3/manual_time", 0.05);
    reporter.timeRatio("skew: moved merged member / initial sync",
                       "BM_MovedInstance/skew10000/iterations:5/manual_time",
                       "BM_InitialSync/skew10000/iterations:3/manual_time");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Comes after the last benchmark, since the contexts and models work with the Ruby side.
    ruby_cleanup(0);
    return 0;
}
