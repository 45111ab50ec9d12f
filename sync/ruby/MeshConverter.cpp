/*
 * Ruby-facing calls are forwarded here to the process-wide live-sync engine, with entity ids cut
 * to 32 bits on the way. Change hooks hand over ids or move the change counter; the work itself is
 * done by an update, which on_sync starts and then waits for. Since engine() creates the context
 * on first use, even a plain query such as is_live_on can bring it into being.
 */
#include "sync/ruby/MeshConverter.h"

#include "platform/os/DebugOutput.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/EditTransform.h"
#include "sketchup/MainThread.h"
#include "sync/EngineConstants.h"
#include "sync/ruby/MeshConverterEngine.h"

// These strings are built during static initialisation, so static initialisers in other source
// files must not rely on them.
const std::string MeshConverter::RENDER_STATE_OK{STATE_OK};
const std::string MeshConverter::RENDER_STATE_CANCEL{STATE_USER_CANCEL};
const std::string MeshConverter::RENDER_STATE_RENDERING{STATE_RENDERING};
const std::string MeshConverter::RENDER_STATE_NOT_OPEN{STATE_NOT_OPEN};
const std::string MeshConverter::RENDER_STATE_WAIT{STATE_WAIT};
const std::string MeshConverter::RENDER_STATE_MODEL_INVALID{STATE_MODEL_INVALID};

namespace {

MeshConverterEngine& engine() { return MeshConverterEngine::GetInstance(); }

// SketchUp's entity ids are 32 bits; Ruby hands them over as 64-bit integers.
int32_t low32(int64_t id) { return static_cast<int32_t>(static_cast<uint32_t>(id)); }

} // namespace

void MeshConverter::run_mesh_sync_test() { engine(); }

bool MeshConverter::is_live_on() { return engine().GetLiveOn(); }

bool MeshConverter::is_live_paused() { return engine().IsPaused(); }

void MeshConverter::set_live(bool on) { engine().SetLiveOn(on); }

void MeshConverter::on_new_scene()
{
    // Starts as null, so if the call sets nothing, both CurrentModel and the engine get null
    // rather than an indeterminate reference.
    SUModelRef model{};
    SUApplicationGetActiveModel(&model);
    CurrentModel = model;
    engine().SetModel(model);
}

std::string MeshConverter::on_pre_start() { return engine().onPreStart(); }

void MeshConverter::on_startup() { engine().onStartup(); }

void MeshConverter::on_shutdown() { engine().onShutdown(); }

void MeshConverter::on_new_operation() { engine().onNewOperation(); }

void MeshConverter::on_node_added(int64_t entity_id, int64_t)
{
    MeshConverterEngine& context = engine();
    if (context.IsStarted())
        context.onNodeModified(low32(entity_id));
}

// An id of 0x100000005 reaches the hook as 5. No started check is needed here because the hook
// itself acts only while started.
void MeshConverter::on_node_modified(int64_t entity_id) { engine().onNodeModified(low32(entity_id)); }

void MeshConverter::on_node_deleted(int64_t)
{
    MeshConverterEngine& context = engine();
    if (!context.IsStarted())
        return;
    os::debugOutput(u"[OrvaConverter Log] msSuContext: onNodeDeleted\n");
    // The id is dropped, so this count is the deletion's only trace: Update starts a task only
    // when the counter has moved.
    context.IncrementChangeCounter();
}

void MeshConverter::on_mesh_modified(int64_t definition_id)
{
    engine().onMeshModified(low32(definition_id), false);
}

void MeshConverter::on_material_modified(int64_t material_id)
{
    engine().onMaterialModified(low32(material_id));
}

// Called on the class rather than through engine(), which would create the context merely to check
// an argument.
void MeshConverter::on_layers_change(VALUE tags) { MeshConverterEngine::onLayersChange(tags); }

void MeshConverter::on_sync()
{
    MeshConverterEngine& context = engine();
    if (!context.IsStarted())
        return;
    context.Update();
    // A plain blocking wait could hang: the update may queue work that only this thread can run.
    // If Update started nothing and no earlier task runs, the condition holds at once.
    WaitOnMainThread([&context] { return context.IsUpdateTaskFinished(); });
}

int MeshConverter::get_sync_state() { return engine().IsUpdating() ? 1 : 0; }

void MeshConverter::reset_edit_trans_cache() { ResetEditTransCache(); }

void MeshConverter::on_path_changed()
{
    MeshConverterEngine& context = engine();
    // Refreshed even when sync has not started, and before onPathChanged, whose tasks expect the
    // new cache. The counter moves last, once those tasks have been handed over.
    UpdateEditTransCache(context.GetModel());
    if (context.IsStarted()) {
        context.onPathChanged();
        context.IncrementChangeCounter();
    }
}

void MeshConverter::on_commit() {}

// Undo and redo go through on_commit, so work added there would run for all three.
void MeshConverter::on_undo() { on_commit(); }

void MeshConverter::on_redo() { on_commit(); }

void MeshConverter::on_tick() { engine().onTick(); }

std::string MeshConverter::send_head_with_path_info() { return engine().SendFencePair(); }

std::string MeshConverter::request_for_render_state() { return engine().RequestRenderState(); }

void MeshConverter::set_metadata(std::string text) { engine().SetMetadata(text); }

std::string MeshConverter::send_metadata(std::string text) { return engine().SendMetadata(text); }
