// MeshConverter's engine in the production Meshferry.so: the live sync's context itself.
#include "sketchup/RubyCall.h"
#include "sync/RendererSession.h"
#include "sync/SuContext.h"
#include "sync/ruby/MeshConverterEngine.h"

#include <atomic>

namespace {

// Set once the context exists (it is never destroyed).
std::atomic<bool> contextCreated{false};

// Adapts the context to the interface that MeshConverter calls. It owns nothing: the context
// outlives it, and the session operations go to free functions that take the context's sender.
class SuContextEngine final : public MeshConverterEngine {
public:
    // The argument is evaluated before the constructor runs, so by the time the flag is set the
    // context is complete.
    explicit SuContextEngine(msSuContext& context) : m_context(context) { contextCreated = true; }

    bool GetLiveOn() const override { return m_context.IsLiveOn(); }
    void SetLiveOn(bool on) override { m_context.SetLive(on); }
    bool IsPaused() const override { return m_context.IsLivePaused(); }
    bool IsStarted() const override { return m_context.IsStarted(); }
    // Any nonzero state counts as updating, so Ruby's get_sync_state, built on this, gives just 0
    // or 1.
    bool IsUpdating() const override { return m_context.GetSyncState() != 0; }
    SUModelRef GetModel() const override { return m_context.model; }
    void SetModel(SUModelRef model) override { m_context.model = model; }

    std::string onPreStart() override { return m_context.onPreStart(); }
    void onStartup() override { m_context.onStartup(); }
    void onShutdown() override { m_context.onShutdown(); }
    void onNewOperation() override { m_context.onNewOperation(); }

    void onNodeModified(int32_t entity_id) override { m_context.onNodeModified(entity_id); }
    void onMeshModified(int32_t definition_id, bool reset) override
    {
        m_context.onMeshModified(definition_id, reset);
    }
    void onMaterialModified(int32_t material_id) override { m_context.onMaterialModified(material_id); }
    // Runs the deferred tasks alone, since on_path_changed refreshes the cache before this call
    // and counts the change after it.
    void onPathChanged() override { m_context.RunPathChangeTasks(); }
    void IncrementChangeCounter() override { ++m_context.changeCounter; }

    void onTick() override { m_context.onTick(); }

    void Update() override { m_context.Update(); }
    bool IsUpdateTaskFinished() const override { return m_context.IsUpdateTaskFinished(); }

    // The leading :: is needed: without it the name would find this member function, which takes
    // no argument, and hide the free one.
    std::string SendFencePair() override { return ::SendFencePair(m_context.sender); }
    std::string RequestRenderState() override { return ::RequestRenderState(m_context.sender); }
    void SetMetadata(const std::string& text) override { m_context.SetMetadata(text); }
    std::string SendMetadata(const std::string& text) override
    {
        return ::SendMetadata(m_context.sender, text);
    }

private:
    msSuContext& m_context;
};

} // namespace

MeshConverterEngine& MeshConverterEngine::GetInstance()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together; the others wait until it is ready.
    static SuContextEngine engine(msSuContext::GetInstance());
    return engine;
}

void MeshConverterEngine::onLayersChange(VALUE tags)
{
    // Reading the flag rather than calling GetInstance keeps a tag change from creating the
    // context.
    if (contextCreated) {
        msSuContext::GetInstance().onLayersChange(static_cast<uintptr_t>(tags));
        return;
    }
    // No context yet, so none is started and its hooks would change nothing: only the argument's
    // checks and conversions take place.
    if (!RB_TYPE_P(tags, T_ARRAY))
        throw RubyError("TypeError", "Expected an array");
    // The converted numbers are dropped; the loop runs for its errors, such as the TypeError for a
    // String element. The length is read again on each pass because a conversion may call Ruby
    // code that alters the array.
    RunRubyProtected([tags] {
        for (long i = 0; i < RARRAY_LEN(tags); ++i)
            NUM2LL(rb_ary_entry(tags, i));
    });
}
