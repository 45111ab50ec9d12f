#pragma once
// The class behind Ruby's Meshferry::MeshConverter: the singleton methods of the Ruby scripts, one
// static function each, in the order the module registers them. The methods that need the
// live-sync context reach it through MeshConverterEngine::GetInstance, which creates it on first
// use; reset_edit_trans_cache, on_commit, on_undo, on_redo and the RENDER_STATE_ texts never do,
// and on_layers_change only through the hooks it calls.
#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"

#include <ruby.h>

#include <cstdint>
#include <string>

class MeshConverter {
public:
    // Creates the context; nothing else.
    static void run_mesh_sync_test();
    static bool is_live_on();
    static bool is_live_paused();
    static void set_live(bool on);
    // The application's active model (null for none) becomes CurrentModel and the context's model.
    static void on_new_scene();
    // The handshake's error text, empty on success.
    static std::string on_pre_start();
    static void on_startup();
    static void on_shutdown();
    static void on_new_operation();
    // While started: the node of the id's low 32 bits is modified; the second id is not used.
    static void on_node_added(int64_t entity_id, int64_t unused);
    static void on_node_modified(int64_t entity_id);
    // While started: a log line and a change; vanished nodes are found by the next update.
    static void on_node_deleted(int64_t entity_id);
    static void on_mesh_modified(int64_t definition_id);
    static void on_material_modified(int64_t material_id);
    // `tags` is passed on unconverted (it must be an Array of tag entity ids).
    static void on_layers_change(VALUE tags);
    // While started: one update, waited for on the main thread, which meanwhile runs the blocking
    // tasks that the update queues (so an edit-transform refresh it asks for takes place).
    static void on_sync();
    // 1 while an update runs, else 0.
    static int get_sync_state();
    // Empties the edit-transform cache; waiters are not woken.
    static void reset_edit_trans_cache();
    // Refreshes the edit-transform cache from the context's model; while started, then the path
    // change's deferred mesh tasks and a change.
    static void on_path_changed();
    static void on_commit();
    static void on_undo();
    static void on_redo();
    static void on_tick();
    // An error text or "SERVER_SESSION_CHANGED"; empty on success.
    static std::string send_head_with_path_info();
    // Copies of the render states of sync/EngineConstants.h, made at load time; Ruby reads them
    // as methods between send_head_with_path_info and request_for_render_state.
    static const std::string RENDER_STATE_OK;
    static const std::string RENDER_STATE_CANCEL;
    static const std::string RENDER_STATE_RENDERING;
    static const std::string RENDER_STATE_NOT_OPEN;
    static const std::string RENDER_STATE_WAIT;
    static const std::string RENDER_STATE_MODEL_INVALID;

    static std::string request_for_render_state();
    static void set_metadata(std::string text);
    // An error text, empty on success.
    static std::string send_metadata(std::string text);

    // The active model becomes CurrentModel and is exported on this thread; false when the
    // export fails or another one runs.
    static bool export_vxa(const SuCacheSettings& settings);
    // The model file is exported; CurrentModel stays.
    static bool export_vxa(std::string skp_file_path_u8, const SuCacheSettings& cache_settings);
    // The active model becomes CurrentModel and is exported on a thread of its own; false while
    // another export runs.
    static bool async_export_vxa(const SuCacheSettings& settings);
    // A copy of the process-wide progress record.
    static ExportProgress get_export_progress();
};
