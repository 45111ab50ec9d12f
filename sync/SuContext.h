#pragma once
// The live sync's engine: one process-wide context that follows the model's changes through the
// hooks that Ruby's observers call, keeps a state per SketchUp entity, polls the renderer's state
// on a ticker thread, and runs one update task at a time that converts what changed and sends it.
//
// Threads: the hooks, onPreStart, onStartup, onShutdown and onTick run on the main thread; the
// ticker on its own thread; the update task on a scheduler thread, its collection pass in
// parallel loops; the sender callbacks on the sender's thread.
//
// Locks, in the conversion's order (sync/MeshManager.h): updateMutex is taken alone (nothing else
// while it is held but the start of a task); nodeStateMutex guards the map's structure and comes
// before entityLock; a node state's own `lock` is a leaf: nothing is taken while it is held. The
// send lock is held on the sender's thread from async_send_before to async_send_complete;
// SetMetadata takes it too.
#include "exchange/AsyncSceneSender.h"
#include "exchange/MaterialRegistry.h"
#include "platform/sketchup/SUApi.h"
#include "sync/ContextBase.h"
#include "sync/MeshManager.h"
#include "sync/MyEntityManager.h"
#include "sync/RendererSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class msSuContext : public msContextBase {
public:
    // What the live sync knows of one SketchUp entity (key 0: the model root).
    struct NodeState {
        SUEntityRef entity{}; // null for the root and once the entity vanished
        int32_t materialId = 0;
        std::atomic<bool> dirty{false}; // to be converted again at the next update
        std::vector<std::string> paths; // produced at the last conversion
        int64_t generation = 0;         // collection pass that last saw the entity
        int32_t visible = 0;
        SUTransformation localTransform{};
        // Guards every field above but `dirty`: hooks and the collection pass write them at once.
        std::mutex lock;
    };

    // Periods and limits; tests shorten them.
    struct Timing {
        std::chrono::milliseconds tickerPeriod{2000};
        double tickerServerWait = 1.0; // seconds, WaitForServer of the ticker
        double sendServerWait = 10.0;  // WaitForServer before a send
        double renderStateWait = RENDER_STATE_WAIT_SECONDS;
    };

    // The process-wide context, created by the first call from any thread and never destroyed.
    static msSuContext& GetInstance();

    // Creates the named mutex "Orva Syncwell for SketchUp". Tests make contexts of their own.
    msSuContext();
    // Runs onShutdown.
    ~msSuContext() override;
    msSuContext(const msSuContext&) = delete;
    msSuContext& operator=(const msSuContext&) = delete;

    // The paths of every instance of the definition as last converted, in instance order.
    std::vector<std::string> GetInstancePaths(SUComponentDefinitionRef definition) override;
    // run_here: PromiseTaskInOneOperation(task); else the task through RunOnMainThread.
    std::function<void()> WrapOperationTask(std::function<void()> task, bool run_here) override;

    // The handshake on the sender (identifier read here, on the main thread); its error or empty.
    std::string onPreStart();
    // Texture folder, mesh manager start, the first full update and the ticker. Nothing while
    // started. Throws std::system_error when the ticker cannot be started (started stays clear).
    void onStartup();
    // Stops the ticker, waits for the update and the send (running the main thread's blocking
    // tasks meanwhile), shuts the mesh manager down and forgets every node state.
    void onShutdown();

    // Hooks (main thread). All but onLayersChange, onPathChanged's edit-transform refresh,
    // onNewOperation and onTick do nothing unless started.
    void onNodeModified(int32_t id);
    void onNodeDeleted();
    void onMeshModified(int32_t id, bool reset);
    void onMaterialModified(int32_t id);
    // `layers` (a Ruby VALUE) must be an Array of tag entity ids: else RubyError ("TypeError",
    // "Expected an array"); an element that is no Integer gives the RubyError of its conversion.
    void onLayersChange(uintptr_t layers);
    // Re-reads every definition of CurrentModel that has a face on one of the tags.
    void onLayersChange(const std::vector<int64_t>& tag_ids);
    void onPathChanged();
    // The part of onPathChanged while started that follows the refresh: the mesh manager's
    // deferred tasks (no change counted).
    void RunPathChangeTasks();
    void onNewOperation();
    void onTick();

    // Starts one update task when the change counter moved and none runs. Returns at once.
    void Update();
    // Whether no update task was started or the last one has finished.
    bool IsUpdateTaskFinished();
    // on_sync: when started, Update, then waits for the update task (main thread's waiting).
    void onSync();
    // The metadata property for every later send, stored under the send lock.
    void SetMetadata(std::string_view text);

    // OrvaInfoTrans.get_texture_dir(Sketchup.active_model), unchanged. Main thread.
    std::string GetTextureDirectory();
    // Runs the task, and again while the operation id changed under it.
    void PromiseTaskInOneOperation(const std::function<void()>& task);
    // Get-or-create under the node-state mutex; the reference stays valid until onShutdown.
    NodeState& GetNodeState(int32_t id);

    // What the Ruby methods read and write.
    void SetLive(bool on) { liveOn = on; }
    bool IsLiveOn() const { return liveOn; }
    bool IsLivePaused() const { return paused; }
    int GetSyncState() const { return updating ? 1 : 0; }
    bool IsStarted() const { return started; }

    // The members, in their order.
    ms::AsyncSceneSender sender{-1};
    MeshManager meshManager{this};
    std::mutex nodeStateMutex;
    std::unordered_map<int32_t, NodeState> nodeStates;
    std::atomic<bool> liveOn{false};
    std::atomic<bool> paused{false};
    std::shared_future<void> updateTask; // under updateMutex
    std::atomic<uint64_t> changeCounter{0};
    std::atomic<bool> updating{false};
    std::atomic<uint64_t> operationId{1};
    std::atomic<bool> started{false};
    std::atomic<bool> tickerStop{true};
    std::unique_ptr<std::thread> tickerThread;

    Timing timing;

private:
    void ticker();
    void update_and_send();
    void RegisterModelMaterials();
    void CollectNodes();
    void CollectContainerNodes(SUEntitiesRef entities, int64_t generation);
    void UpdateNodeState(SUEntityRef entity, int64_t generation);
    void UpdateNodeEntities(int32_t id, NodeState& state, bool first_pass);
    void Send();
    void MarkVisibleSubtreeDirty(SUEntityRef entity);
    void MarkMaterialInheritorsDirty(SUComponentInstanceRef instance);
    void StopTicker();

    void async_send_on_prepare();
    void async_send_before();
    void async_send_success();
    void async_send_on_error();
    void async_send_complete();

    // Check and start of an update, one at a time (the ticker and on_sync both start them).
    std::mutex updateMutex;
    uint64_t lastSeenCounter = 0; // under updateMutex
    int64_t passCounter = 0;      // the update task's
    std::mutex sendLock;
    double sendStartTime = 0;
    // What the prepared send carries, for the clear after its success (sender's thread).
    std::vector<ms::DirtyAsset> sentMaterials;
    ms::MyEntityManager::NotedSend sentEntities;
    // Wakes the ticker's sleep when it is told to stop.
    std::mutex tickerMutex;
    std::condition_variable tickerWake;
    std::atomic<bool> tickerExited{true};
};
