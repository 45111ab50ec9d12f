/*
 * Drives the live sync from the main thread and from one polling thread. Hooks mark node states
 * dirty, or convert a changed material or mesh at once, and raise changeCounter; the sending is
 * left to Update, which starts a task when that counter has moved. The ticker polls the renderer
 * and calls Update when a render pause ends. onStartup prepares the mesh manager before the first
 * Update and the ticker, and onShutdown ends the ticker before it waits for the update and the
 * send. Waits on the main thread go through WaitOnMainThread, because the awaited work may itself
 * need that thread.
 */
#include "sync/SuContext.h"

#include "meshutil/Text.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Parallel.h"
#include "sketchup/EditTransform.h"
#include "sketchup/MainThread.h"
#include "sketchup/MaterialConversion.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/RubyCall.h"
#include "sketchup/RubyScripts.h"
#include "sync/ContextChildren.h"
#include "sync/EngineConstants.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <type_traits>

namespace {

// The live sync's hook and callback lines: wide, on the debugger output only.
void logWide(const std::string& text) { os::debugOutput(mu::toWCS(text)); }

// Relies on the conversion giving an invalid ref for other entity types, such as a face.
bool isInstanceOrGroup(SUEntityRef entity) { return SUIsValid(SUComponentInstanceFromEntity(entity)); }

// 0 stands for no material of its own: `material` then stays invalid. MarkMaterialInheritorsDirty
// reads 0 as "inherits".
int32_t ownMaterialEntityId(SUEntityRef entity)
{
    SUMaterialRef material = SU_INVALID;
    SUDrawingElementGetMaterial(SUDrawingElementFromEntity(entity), &material);
    return SUIsValid(material) ? GetEntityId(SUMaterialToEntity(material)) : 0;
}

// Whether one of the definition's faces carries one of the tags.
bool HasFaceOnTags(SUComponentDefinitionRef definition, const std::vector<int64_t>& tag_ids)
{
    SUEntitiesRef entities = SU_INVALID;
    SUComponentDefinitionGetEntities(definition, &entities);
    // Direct faces only; a nested instance's faces belong to another definition, which gets its
    // own call.
    const auto faces = ReadSUArray<SUFaceRef>(
        [&](size_t* n) { return SUEntitiesGetNumFaces(entities, n); },
        [&](size_t len, SUFaceRef* out, size_t* n) { return SUEntitiesGetFaces(entities, len, out, n); });
    for (SUFaceRef face : faces) {
        SULayerRef layer = SU_INVALID;
        SUDrawingElementGetLayer(SUFaceToDrawingElement(face), &layer);
        const int64_t id = GetEntityId(SULayerToEntity(layer));
        if (std::find(tag_ids.begin(), tag_ids.end(), id) != tag_ids.end())
            return true;
    }
    return false;
}

} // namespace

msSuContext& msSuContext::GetInstance()
{
    // Initialising a function-local static is thread-safe. The static is a bare pointer, so no
    // destructor, and hence no onShutdown, runs by itself at process exit.
    static msSuContext* instance = new msSuContext();
    return *instance;
}

msSuContext::msSuContext()
{
    // Only the name matters: it shows that the live sync is loaded, for as long as the process lives.
    os::createNamedMutex(u"Orva Syncwell for SketchUp");
}

msSuContext::~msSuContext() { onShutdown(); }

msSuContext::NodeState& msSuContext::GetNodeState(int32_t id)
{
    std::lock_guard lock(nodeStateMutex);
    // The state is built in place, as its mutex and atomic cannot be moved. A rehash leaves map
    // nodes where they are, so references survive later insertions; the fields still need the
    // state's own lock.
    return nodeStates.try_emplace(id).first->second;
}

std::vector<std::string> msSuContext::GetInstancePaths(SUComponentDefinitionRef definition)
{
    std::vector<std::string> result;
    for (SUComponentInstanceRef instance : GetDefinitionInstances(definition)) {
        // An instance not converted yet gets a fresh state here and adds no paths.
        NodeState& state = GetNodeState(GetEntityId(SUComponentInstanceToEntity(instance)));
        std::lock_guard lock(state.lock);
        result.insert(result.end(), state.paths.begin(), state.paths.end());
    }
    return result;
}

std::function<void()> msSuContext::WrapOperationTask(std::function<void()> task, bool run_here)
{
    // The returned function keeps its own copy of the task but a bare `this`, so the context must
    // outlive it.
    return [this, task = std::move(task), run_here] {
        if (run_here)
            PromiseTaskInOneOperation(task);
        else
            RunOnMainThread(task);
    };
}

void msSuContext::PromiseTaskInOneOperation(const std::function<void()>& task)
{
    // With operationId 5 at the start and a new operation during the task, `after` is 6: the task
    // runs again with `before` 6, and the loop ends once a run leaves the id at 6.
    uint64_t before = operationId;
    task();
    for (uint64_t after = operationId; after != before; after = operationId) {
        logWide("[OrvaConverter Log] PromiseTaskInOneOperation: Redo task! Before operation id:" +
                std::to_string(before) + "; After operation id:" + std::to_string(after) + ".\n");
        before = after;
        task();
    }
}

std::string msSuContext::GetTextureDirectory() { return GetTextureDir(); }

std::string msSuContext::onPreStart() { return ConnectToServer(sender, false); }

void msSuContext::onStartup()
{
    // A second start would replace the running ticker's thread object.
    if (started)
        return;
    // Set before Update, whose worker converts materials while the main thread goes on.
    meshManager.textureDirectory = GetTextureDirectory();
    meshManager.onStart();
    // On a fresh context changeCounter and lastSeenCounter are both 0, and Update would return
    // without starting the first task.
    ++changeCounter;
    Update();
    // Cleared before the thread exists: tickerStop is true while no ticker runs, and a ticker that
    // read it so would leave its loop at once.
    tickerStop = false;
    tickerExited = false;
    try {
        tickerThread = std::make_unique<std::thread>([this] { ticker(); });
    } catch (...) {
        tickerExited = true;
        throw;
    }
    started = true;
}

void msSuContext::StopTicker()
{
    {
        // Setting the flag under the mutex keeps it from falling between the ticker's check and
        // its sleep, where the notification would be lost and the ticker would sleep out its
        // period.
        std::lock_guard lock(tickerMutex);
        tickerStop = true;
    }
    tickerWake.notify_all();
    if (!tickerThread)
        return;
    // The ticker may wait for an update that waits for the main thread.
    WaitOnMainThread([this] { return tickerExited.load(); });
    tickerThread->join();
    tickerThread.reset();
}

void msSuContext::onShutdown()
{
    logWide("[OrvaConverter Log] msSuContext: onShutdown\n");
    StopTicker();
    std::shared_future<void> task;
    {
        // The future is copied under the lock and waited for without it, so other callers of
        // Update are not held up.
        std::lock_guard lock(updateMutex);
        task = updateTask;
    }
    if (task.valid())
        WaitOnMainThreadFor(task);
    WaitOnMainThread([this] { return !sender.isExporting(); });
    // An error of the last send is written out here, so the remaining steps still run.
    try {
        sender.wait();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception" << std::endl;
    }
    {
        std::lock_guard lock(sendLock);
        sender.clear();
    }
    WaitOnMainThread([this] { return !updating.load(); });
    meshManager.onShutdown();
    std::lock_guard lock(nodeStateMutex);
    // References from GetNodeState end here. The empty map also makes the next start's collection
    // a first pass again.
    nodeStates.clear();
    started = false;
}

void msSuContext::ticker()
{
    while (!tickerStop) {
        {
            std::unique_lock lock(tickerMutex);
            // Sleeps one period, or less when StopTicker sets the flag and notifies.
            tickerWake.wait_for(lock, timing.tickerPeriod, [this] { return tickerStop.load(); });
        }
        if (tickerStop)
            break;
        // With live sync off the server is not asked, and a pause is forgotten without a catch-up
        // update.
        if (!liveOn) {
            paused = false;
            continue;
        }
        if (updating)
            continue;
        const std::string state = WaitForServer(sender, timing.tickerServerWait);
        if (state == STATE_RENDERING) {
            // exchange reports the pause once: for the states OK, RENDERING, RENDERING, OK there
            // is one post at the first RENDERING and one Update at the last OK.
            if (!paused.exchange(true))
                PostShowWaitingLivePause();
        } else if (state == STATE_OK) {
            if (paused.exchange(false) && started) {
                Update();
                std::shared_future<void> task;
                {
                    std::lock_guard lock(updateMutex);
                    task = updateTask;
                }
                // No further poll until the catch-up update has finished.
                if (task.valid())
                    task.wait();
            }
        } else if (state != "STATUS_NULL") {
            // STATUS_NULL is passed over until the next tick; other states, such as an unreachable
            // server, end the thread. `started` stays set, so a new ticker needs onShutdown before
            // onStartup.
            PostStopOnException(state);
            break;
        }
    }
    paused = false;
    os::debugOutput("ticker_exit");
    // Last step of the thread: StopTicker waits for this flag before it joins.
    tickerExited = true;
}

void msSuContext::onNodeModified(int32_t id)
{
    if (!started)
        return;
    logWide("[OrvaConverter Log] msSuContext: onNodeModified\n");
    logWide("Main thread task: onNodeModified\n");
    NodeState& state = GetNodeState(id);
    state.dirty = true;
    SUEntityRef entity;
    SUTransformation stored;
    int32_t stored_visible = 0, stored_material = 0;
    {
        // Copied out because the marking below goes through GetNodeState, and nothing may be taken
        // while this lock is held.
        std::lock_guard lock(state.lock);
        entity = state.entity;
        stored = state.localTransform;
        stored_visible = state.visible;
        stored_material = state.materialId;
    }
    if (SUIsValid(entity) && isInstanceOrGroup(entity)) {
        const SUTransformation local = GetLocalTransform(entity);
        const int32_t visible = IsDrawingElementVisible(SUDrawingElementFromEntity(entity), model) ? 1 : 0;
        // The stored values are those of the last collection pass and are not refreshed here. The
        // comparison is bitwise, so -0.0 against 0.0 counts as a change and costs just an extra
        // conversion.
        if (std::memcmp(local.values, stored.values, sizeof(local.values)) != 0 || visible != stored_visible)
            MarkVisibleSubtreeDirty(entity);
        // Children without a material of their own take this one, so they are converted again too.
        if (ownMaterialEntityId(entity) != stored_material)
            MarkMaterialInheritorsDirty(SUComponentInstanceFromEntity(entity));
    }
    ++changeCounter;
}

void msSuContext::onNodeDeleted()
{
    if (!started)
        return;
    logWide("[OrvaConverter Log] msSuContext: onNodeDeleted\n");
    // No id is needed: the next collection pass finds the vanished entity by its old generation.
    ++changeCounter;
}

void msSuContext::onMaterialModified(int32_t id)
{
    if (!started)
        return;
    logWide("[OrvaConverter Log] msSuContext: onMaterialModified " + std::to_string(id) + "\n");
    logWide("Main thread task: onMaterialModified\n");
    SUMaterialRef material = FindMaterialById(model, id);
    if (SUIsValid(material)) {
        // Under entityLock: RegisterMaterial writes the same texture files on a worker.
        std::lock_guard lock(meshManager.entityLock);
        if (auto converted = ConvertMaterial(material, meshManager.textureDirectory)) {
            // Read before the move empties `converted`.
            const int32_t asset_id = converted->id;
            meshManager.materialRegistry.add(std::move(converted));
            meshManager.materialRegistry.markDirty(asset_id);
        }
    }
    ++changeCounter;
}

void msSuContext::onMeshModified(int32_t id, bool reset)
{
    if (!started)
        return;
    logWide("[OrvaConverter Log] msSuContext: onMeshModified " + std::to_string(id) + "\n");
    logWide("Main thread task: onMeshModified\n");
    SUComponentDefinitionRef definition = FindDefinitionById(model, id);
    if (SUIsValid(definition)) {
        if (reset)
            meshManager.ResetDefinitionGuid(id);
        meshManager.UpdateDefinitionMesh(definition);
        bool has_mesh = false;
        {
            // The record's lock ends with this block, before onNodeModified takes the node-state
            // locks.
            MeshManager::DefinitionRecord& record = meshManager.GetRecord(id);
            std::lock_guard lock(record.lock);
            has_mesh = record.mesh != nullptr;
        }
        // The definition has faces but no stored mesh, so its instances are treated as modified.
        // Each of those calls counts a change: three instances raise changeCounter by 4 in all.
        if (!has_mesh && GetDefinitionFaceCount(definition) > 0)
            for (SUComponentInstanceRef instance : GetDefinitionInstances(definition))
                onNodeModified(GetEntityId(SUComponentInstanceToEntity(instance)));
    }
    ++changeCounter;
}

// The header declares the parameter as uintptr_t; the definition below matches that declaration
// only while VALUE is the same type.
static_assert(std::is_same_v<VALUE, uintptr_t>);

void msSuContext::onLayersChange(VALUE layers)
{
    if (!RB_TYPE_P(layers, T_ARRAY))
        throw RubyError("TypeError", "Expected an array");
    std::vector<int64_t> tag_ids(size_t(RARRAY_LEN(layers)));
    // A Ruby error in the conversion would jump past C++ destructors; the protected call turns it
    // into a RubyError. The vector is sized beforehand, so the block just fills it.
    RunRubyProtected([&] {
        for (size_t i = 0; i < tag_ids.size(); ++i)
            tag_ids[i] = NUM2LL(rb_ary_entry(layers, long(i)));
    });
    onLayersChange(tag_ids);
}

void msSuContext::onLayersChange(const std::vector<int64_t>& tag_ids)
{
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(CurrentModel, definitions);
    // The faces are read in parallel; the hooks run here, on the main thread, in definition order.
    std::vector<char> affected(definitions.size(), 0);
    // One char per definition gives each worker its own byte to write; the packed bits of a
    // vector<bool> would be shared.
    os::parallelFor(size_t(0), definitions.size(),
                    [&](size_t i) { affected[i] = HasFaceOnTags(definitions[i], tag_ids) ? 1 : 0; });
    for (size_t i = 0; i < definitions.size(); ++i)
        if (affected[i])
            onMeshModified(GetEntityId(SUComponentDefinitionToEntity(definitions[i])), true);
}

void msSuContext::onPathChanged()
{
    // Runs before the started check, so the edit transform is also kept current while the sync is
    // off.
    UpdateEditTransCache(model);
    if (!started)
        return;
    RunPathChangeTasks();
    ++changeCounter;
}

void msSuContext::RunPathChangeTasks()
{
    logWide("Main thread task: onPathChanged\n");
    meshManager.RunQueuedTasks();
}

void msSuContext::onNewOperation()
{
    // A task inside PromiseTaskInOneOperation sees this step as a reason to run again.
    const uint64_t id = ++operationId;
    logWide("[OrvaConverter Log] onNewOperation: id: " + std::to_string(id) + ".\n");
}

void msSuContext::onTick() { DrainMainThreadTasks(); }

void msSuContext::onSync()
{
    if (!started)
        return;
    Update();
    std::shared_future<void> task;
    {
        std::lock_guard lock(updateMutex);
        task = updateTask;
    }
    // The task may be one that was already running when Update was called, or an earlier one that
    // has finished, in which case the wait ends at once.
    if (task.valid())
        WaitOnMainThreadFor(task);
}

bool msSuContext::IsUpdateTaskFinished()
{
    std::lock_guard lock(updateMutex);
    return !updateTask.valid() || updateTask.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void msSuContext::SetMetadata(std::string_view text)
{
    // Blocks while a send is between async_send_before and async_send_complete.
    std::lock_guard lock(sendLock);
    StoreMetadata(sender, text);
}

void msSuContext::MarkVisibleSubtreeDirty(SUEntityRef entity)
{
    if (!isInstanceOrGroup(entity))
        return;
    for (SUEntityRef child : ChildNodesOf(DefinitionEntitiesOf(entity, model), true)) {
        // A hidden child ends its branch; when it is shown again, UpdateNodeState marks what lies
        // below it.
        if (!IsDrawingElementVisible(SUDrawingElementFromEntity(child), model))
            continue;
        GetNodeState(GetEntityId(child)).dirty = true;
        MarkVisibleSubtreeDirty(child);
    }
}

void msSuContext::MarkMaterialInheritorsDirty(SUComponentInstanceRef instance)
{
    const SUEntityRef entity = SUComponentInstanceToEntity(instance);
    for (SUEntityRef child : ChildNodesOf(DefinitionEntitiesOf(entity, model), false)) {
        // A child with its own material looks the same after the change, and so do the nodes that
        // inherit from it, so the walk stops there.
        if (ownMaterialEntityId(child) != 0)
            continue;
        GetNodeState(GetEntityId(child)).dirty = true;
        MarkMaterialInheritorsDirty(SUComponentInstanceFromEntity(child));
    }
}
