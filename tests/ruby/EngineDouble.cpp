// The test double of the live-sync context behind MeshConverter's methods, built into the test
// build of Meshferry.so: each operation is recorded in the process's EngineDoubleState and
// answers from it. An update runs on a worker that needs one blocking main-thread task, so
// on_sync returns only when its wait runs the main thread's tasks.
#include "tests/ruby/EngineDoubleState.h"

#include "sketchup/CurrentModel.h"
#include "sketchup/EditTransform.h"
#include "sketchup/MainThread.h"
#include "sketchup/RubyCall.h"
#include "sync/ruby/MeshConverterEngine.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace {

EngineDoubleState& state() { return engineDoubleState(); }

// The call is listed before the failure is looked at, so an operation that throws still shows up
// in `calls`.
void record(std::string call)
{
    state().calls.push_back(std::move(call));
    if (!state().failure.empty()) {
        std::string failure = std::move(state().failure);
        // A moved-from string has an unspecified value. Clearing it makes the failure strike once,
        // and the next operation succeeds.
        state().failure.clear();
        throw std::runtime_error(failure);
    }
}

// Adds the quotes without escaping, so a quote inside the text is recorded as it stands.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The plain getters and setters go straight to the shared state: they add nothing to `calls` and
// do not use up a pending failure. The operations go through record and do both.
class EngineDouble final : public MeshConverterEngine {
public:
    bool GetLiveOn() const override { return state().live_on; }
    void SetLiveOn(bool on) override { state().live_on = on; }
    bool IsPaused() const override { return state().paused; }
    bool IsStarted() const override { return state().started; }
    bool IsUpdating() const override { return state().updating; }
    SUModelRef GetModel() const override { return state().model; }
    void SetModel(SUModelRef model) override { state().model = model; }

    // The comma operator runs record first, so a pending failure is thrown before the reply is
    // read.
    std::string onPreStart() override { return record("onPreStart()"), state().reply; }
    void onStartup() override { record("onStartup()"); }
    void onShutdown() override { record("onShutdown()"); }
    void onNewOperation() override { record("onNewOperation()"); }
    void onNodeModified(int32_t id) override { record("onNodeModified(" + std::to_string(id) + ")"); }
    void onMeshModified(int32_t id, bool reset) override
    {
        record("onMeshModified(" + std::to_string(id) + ", " + (reset ? "true" : "false") + ")");
    }
    void onMaterialModified(int32_t id) override { record("onMaterialModified(" + std::to_string(id) + ")"); }
    void onPathChanged() override { record("onPathChanged()"); }
    void IncrementChangeCounter() override { record("IncrementChangeCounter()"); }
    void onTick() override { record("onTick()"); }

    void Update() override
    {
        record("Update()");
        // The worker blocks until the main thread has run its task. Replacing a future made by
        // std::async waits for that worker, so the main thread must let one update finish before
        // it starts the next.
        m_update = std::async(std::launch::async, [] {
            // Pushed directly and not through record, so a failure set meanwhile is kept for the
            // next operation. The push happens on the main thread, not on the worker.
            RunOnMainThread([] { state().calls.push_back("main-thread task of the update"); });
        });
    }
    bool IsUpdateTaskFinished() const override
    {
        // wait_for on a future without a state is undefined, so valid() is tested first; before
        // any Update the answer is true. The zero wait only polls, and as get is not called the
        // answer stays true until the next Update.
        return !m_update.valid() || m_update.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    std::string SendFencePair() override { return record("SendFencePair()"), state().reply; }
    std::string RequestRenderState() override { return record("RequestRenderState()"), state().reply; }
    void SetMetadata(const std::string& text) override { record("SetMetadata(" + quoted(text) + ")"); }
    std::string SendMetadata(const std::string& text) override
    {
        return record("SendMetadata(" + quoted(text) + ")"), state().reply;
    }

private:
    std::future<void> m_update;
};

// The initialiser runs when the library is loaded and hands the shared state two functions that
// look at this library's own data.
const bool installed = [] {
    // CurrentModel is read at each call, not once at load, so later changes are seen.
    state().current_model = [] { return CurrentModel; };
    state().edit_trans_cache = GetEditTransCache;
    return true;
}();

} // namespace

MeshConverterEngine& MeshConverterEngine::GetInstance()
{
    static EngineDouble engine;
    // Set on each call and not only when the engine is built, because a reset clears the flag
    // while the engine lives on.
    state().created = true;
    return engine;
}

void MeshConverterEngine::onLayersChange(VALUE tags)
{
    // Checked before record, so a wrong argument leaves `calls` and a pending failure untouched.
    // The array [1, 2] is recorded as onLayersChange([1, 2]).
    if (!RB_TYPE_P(tags, T_ARRAY))
        throw RubyError("TypeError", "Expected an array");
    record("onLayersChange(" + RubyText(CallRuby(tags, "inspect")) + ")");
}
