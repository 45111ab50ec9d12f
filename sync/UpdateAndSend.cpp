// The update task of the live sync: materials, the collection pass over the model's containers,
// and the send with its five callbacks.
#include "sync/SuContext.h"

#include "meshutil/Text.h"
#include "meshutil/Time.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/Parallel.h"
#include "platform/os/Task.h"
#include "sketchup/InstancePath.h"
#include "sketchup/RubyScripts.h"
#include "sync/ContextChildren.h"
#include "sync/EngineConstants.h"
#include "sync/InstanceNodes.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <unordered_set>

namespace {

// mu::now() is divided from nanoseconds: 2500000000 gives 2.5.
double secondsNow() { return double(mu::now()) / 1e9; }

std::string formatSeconds(double seconds)
{
    // "%f" writes six decimals, so 1.5 becomes "1.500000"; snprintf cuts a longer text to the
    // buffer.
    char text[64];
    snprintf(text, sizeof(text), "%f", seconds); // ruby.h maps it to its own
    return text;
}

void logWide(const std::string& text) { os::debugOutput(mu::toWCS(text)); }

void writeFailure(const char* text)
{
    // A null or empty text becomes "Unknown exception"; the catch-all handler of update_and_send
    // passes null for that.
    std::cerr << (text && *text ? text : "Unknown exception") << std::endl;
}

} // namespace

// Both checks and the start happen under one lock, so two threads cannot start two tasks. A return
// because a task still runs leaves lastSeenCounter alone: the change stays pending and a later
// call picks it up.
void msSuContext::Update()
{
    std::lock_guard lock(updateMutex);
    if (changeCounter == lastSeenCounter)
        return;
    // A wait of zero seconds just asks whether the last task has finished.
    if (updateTask.valid() && updateTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // Shared because the task's closure must be copyable or outlive this call, while a promise can
    // only be moved.
    auto done = std::make_shared<std::promise<void>>();
    updateTask = done->get_future().share();
    // The handle is dropped: the future above tells when the work has run.
    os::Task([this, done] {
        update_and_send();
        done->set_value();
    });
    lastSeenCounter = changeCounter;
}

void msSuContext::update_and_send()
{
    const double start = secondsNow();
    // While this is set, the ticker skips its polls and GetSyncState returns 1.
    updating = true;
    try {
        RegisterModelMaterials();
        double t = secondsNow();
        CollectNodes();
        Send();
        // The time counts from the start of CollectNodes and includes the wait for the server in
        // Send, but not the transfer, which goes on after kick.
        LogConverter("Data collect complete! Cost time: " + formatSeconds(secondsNow() - t) + " s.");
        // kick returns before the transfer ends; the renderer's state is asked for once the send
        // is over.
        sender.wait();
        t = secondsNow();
        WaitRenderStateNotNull(sender, timing.renderStateWait);
        LogConverter("Orva Render receive complete! Cost time: " + formatSeconds(secondsNow() - t) + " s.");
    } catch (const std::exception& e) {
        writeFailure(e.what());
    } catch (...) {
        writeFailure(nullptr);
    }
    // Reached after a failure too, since both handlers above fall through to here; otherwise the
    // ticker would skip its polls for good.
    updating = false;
    const double seconds = secondsNow() - start;
    LogConverter("Async update_and_send: Cost time : " + formatSeconds(seconds) + " s.");
    PostStartDone(seconds);
}

void msSuContext::RegisterModelMaterials()
{
    // Covers the whole material list of the model, including materials that no entity uses, before
    // the nodes are converted.
    const auto materials = ReadSUArray<SUMaterialRef>(
        [&](size_t* n) { return SUModelGetNumMaterials(model, n); },
        [&](size_t len, SUMaterialRef* out, size_t* n) { return SUModelGetMaterials(model, len, out, n); });
    for (SUMaterialRef material : materials)
        meshManager.RegisterMaterial(material);
}

// Works in three steps: a parallel walk over the containers refreshes the node states, a serial
// sweep removes what the walk did not meet, and a parallel pass converts the dirty states. The
// sweep must follow the whole walk, as a state not yet visited would look like a vanished entity.
void msSuContext::CollectNodes()
{
    bool first_pass = false;
    {
        std::lock_guard lock(nodeStateMutex);
        // Read before GetNodeState(0) below adds the root, after which the map is never empty.
        first_pass = nodeStates.empty();
    }
    // Generations start at 1, so 0 keeps its meaning of "not yet collected", which the root check
    // below tests.
    const int64_t generation = passCounter == std::numeric_limits<int64_t>::max() ? 1 : passCounter + 1;
    passCounter = generation;
    {
        // The root is no entity of a container, so no visibility change makes it new: its first
        // pass converts the model's own faces.
        NodeState& root = GetNodeState(0);
        std::lock_guard lock(root.lock);
        if (root.generation == 0)
            root.dirty = true;
        root.generation = generation;
    }

    // The model's own entities take the first slot; definitions follow. A definition placed fifty
    // times is walked once, because its children have one node state each, whatever the number of
    // placements.
    std::vector<SUEntitiesRef> containers(1);
    SUModelGetEntities(model, &containers[0]);
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model, definitions);
    for (SUComponentDefinitionRef definition : definitions) {
        size_t used = 0;
        SUComponentDefinitionGetNumUsedInstances(definition, &used);
        // Children of an unused or a light definition are not visited, so the sweep below treats
        // states they already have like those of vanished entities.
        if (used == 0 || IsLightDefinition(definition))
            continue;
        SUEntitiesRef entities = SU_INVALID;
        SUComponentDefinitionGetEntities(definition, &entities);
        containers.push_back(entities);
    }
    os::parallelForEach(containers,
                        [&](SUEntitiesRef entities) { CollectContainerNodes(entities, generation); });

    // The hooks may add node states meanwhile: the pass walks what it saw here.
    std::vector<std::pair<int32_t, NodeState*>> snapshot;
    {
        std::lock_guard lock(nodeStateMutex);
        snapshot.reserve(nodeStates.size());
        // Pointers into the map stay valid while hooks insert, because its nodes do not move; the
        // states are cleared in onShutdown, after it has waited for this task.
        for (auto& [id, state] : nodeStates)
            snapshot.emplace_back(id, &state);
        std::lock_guard entity_lock(meshManager.entityLock);
        for (auto& [id, state] : snapshot) {
            std::vector<std::string> paths;
            {
                std::lock_guard state_lock(state->lock);
                // In pass 7 a state seen by the walk carries 7 and is skipped; one still at 6 was
                // not met, so it loses its entity and its paths are erased.
                if (state->generation >= generation)
                    continue;
                paths = state->paths;
                state->entity = SUEntityRef SU_INVALID;
            }
            for (const std::string& path : paths)
                meshManager.entityManager.EraseSubtree(path);
        }
    }
    // Runs without the node-state mutex, since the conversion takes entityLock and the states' own
    // locks itself.
    os::parallelForEach(snapshot, [&](const std::pair<int32_t, NodeState*>& entry) {
        UpdateNodeEntities(entry.first, *entry.second, first_pass);
    });
    meshManager.RunPendingJobs();
}

void msSuContext::CollectContainerNodes(SUEntitiesRef entities, int64_t generation)
{
    for (SUEntityRef child : ChildNodesOf(entities, true))
        UpdateNodeState(child, generation);
}

// Stores what the entity looks like now and acts on a change of visibility. A new state starts
// with visible 0, so a new visible entity takes the same way as one that was just shown.
void msSuContext::UpdateNodeState(SUEntityRef entity, int64_t generation)
{
    NodeState& state = GetNodeState(GetEntityId(entity));
    const int32_t visible = IsDrawingElementVisible(SUDrawingElementFromEntity(entity), model) ? 1 : 0;
    const SUTransformation local = GetLocalTransform(entity);
    int32_t was_visible = 0;
    std::vector<std::string> hidden_paths;
    {
        std::lock_guard lock(state.lock);
        was_visible = state.visible;
        state.entity = entity;
        state.generation = generation;
        state.visible = visible;
        state.localTransform = local;
        // The paths are copied out because erasing needs entityLock, which may not be taken while
        // the state's lock is held.
        if (was_visible && !visible)
            hidden_paths = state.paths;
    }
    if (was_visible && !visible) {
        std::lock_guard lock(meshManager.entityLock);
        for (const std::string& path : hidden_paths)
            meshManager.entityManager.EraseSubtree(path);
    } else if (!was_visible && visible) {
        state.dirty = true;
        // Hiding erased the whole subtree, so the visible descendants need their records again as
        // well, although they did not change themselves.
        MarkVisibleSubtreeDirty(entity);
    }
}

void msSuContext::UpdateNodeEntities(int32_t id, NodeState& state, bool first_pass)
{
    // The flag is lowered before the conversion: a hook that raises it meanwhile is not
    // overwritten, and the node is converted again at the next update.
    if (!state.dirty.exchange(false))
        return;
    if (id == 0) {
        // The callback registers the material it is handed and marks the resulting id dirty, so
        // the material goes out with the mesh.
        ms::MeshPtr mesh = MakeModelRootMesh(model, [this](SUMaterialRef* material) {
            meshManager.materialRegistry.markDirty(meshManager.RegisterMaterial(*material));
        });
        if (!mesh)
            return;
        {
            std::lock_guard lock(meshManager.entityLock);
            meshManager.entityManager.UpdateRecord(mesh, false, true);
        }
        std::lock_guard lock(state.lock);
        state.paths = {mesh->path};
        return;
    }

    SUEntityRef entity;
    std::vector<std::string> old_paths;
    {
        // Works on copies, since making the nodes is done without the state's lock and the hooks
        // can go on using the state.
        std::lock_guard lock(state.lock);
        entity = state.entity;
        old_paths = state.paths;
    }
    // The sweep in CollectNodes cleared the entity and erased its records, so nothing is left to
    // convert.
    if (SUIsInvalid(entity))
        return;
    // An entity can give several nodes, and their paths replace the stored list below.
    std::vector<ms::TransformPtr> nodes = MakeInstanceNodes(entity, model, meshManager);
    std::vector<std::string> paths;
    paths.reserve(nodes.size());
    {
        std::lock_guard lock(meshManager.entityLock);
        for (const ms::TransformPtr& node : nodes) {
            meshManager.entityManager.UpdateRecord(node, !first_pass, true);
            paths.push_back(node->path);
        }
        // Paths that the conversion no longer produces are removed: with old paths a and b and new
        // paths a and c, b is erased and a stays. Updating and erasing share one hold of
        // entityLock, so a send being prepared cannot see the half-changed set.
        const std::unordered_set<std::string> kept(paths.begin(), paths.end());
        for (const std::string& path : old_paths)
            if (!kept.count(path))
                meshManager.entityManager.EraseSubtree(path);
    }
    SUMaterialRef material = SU_INVALID;
    SUDrawingElementGetMaterial(SUDrawingElementFromEntity(entity), &material);
    std::lock_guard lock(state.lock);
    state.paths = std::move(paths);
    // onNodeModified compares the entity's current material with this id; 0 means it has none of
    // its own.
    state.materialId = SUIsValid(material) ? GetEntityId(SUMaterialToEntity(material)) : 0;
}

void msSuContext::Send()
{
    const std::string state = WaitForServer(sender, timing.sendServerWait);
    // A running render counts as a refusal here too, whereas the ticker treats it as a pause.
    // Nothing is sent and no dirty flag is lowered, so the converted records stay marked.
    if (state != STATE_OK) {
        PostStopOnException(state);
        return;
    }
    // An earlier send may still call the callbacks that are replaced next.
    sender.wait();
    sender.on_prepare = [this] { async_send_on_prepare(); };
    sender.on_before_send = [this] { async_send_before(); };
    sender.on_success = [this] { async_send_success(); };
    sender.on_error = [this] { async_send_on_error(); };
    sender.on_complete = [this] { async_send_complete(); };
    sender.kick();
}

void msSuContext::async_send_on_prepare()
{
    // Held for the whole preparation, so the lists, the noted records and the deletions describe
    // the same state of the registries.
    std::lock_guard lock(meshManager.entityLock);
    try {
        ms::MaterialRegistry& registry = meshManager.materialRegistry;
        ms::MyEntityManager& entities = meshManager.entityManager;
        // The clear after the send lowers only what this send carried, unchanged since.
        sentMaterials = registry.getDirtyAssetsWithChecksums();
        sender.materials.clear();
        for (const ms::DirtyAsset& dirty : sentMaterials)
            sender.materials.push_back(dirty.asset);
        entities.Prepare();
        sender.transforms = entities.CollectDirtyTransforms();
        sender.geometries.clear();
        // The sender's list holds transforms, so each geometry pointer is cast without a runtime
        // check; the collected entities must therefore derive from ms::Transform.
        for (ms::EntityPtr& geometry : entities.CollectDirtyGeometries())
            sender.geometries.push_back(std::static_pointer_cast<ms::Transform>(std::move(geometry)));
        // Noted under the same lock as the lists above, so it matches them; async_send_success
        // hands it back to lower the flags.
        sentEntities = entities.NoteDirtyRecords();
        sender.deleted_materials = registry.getDeleted();
        sender.deleted_entities = entities.CollectDeletions();
        LogConverter("Send " + std::to_string(sender.transforms.size()) + " transforms and " +
                     std::to_string(sender.geometries.size()) + " geometries. Delete " +
                     std::to_string(sender.deleted_entities.size()) + " entities.\n");
    } catch (...) {
        logWide("[OrvaConverter Log] [exception] in: async_send_on_prepare!\n");
    }
    logWide("[OrvaConverter Log] async_send_on_prepare!\n");
}

void msSuContext::async_send_before()
{
    sendStartTime = secondsNow();
    // Taken last: the sender skips async_send_complete when this callback throws.
    sendLock.lock();
}

void msSuContext::async_send_success()
{
    logWide("[OrvaConverter Log] MeshManager: async_send_success!\n");
    // Taken anew: the lock was free during the transfer, and records may have changed since they
    // were noted.
    std::lock_guard lock(meshManager.entityLock);
    meshManager.materialRegistry.clearDirtyFlags(sentMaterials);
    meshManager.entityManager.ClearDirtyFlags(sentEntities);
}

void msSuContext::async_send_on_error()
{
    // No dirty flag is lowered, so the records of the failed send are still marked when the next
    // one is prepared.
    logWide("[OrvaConverter Log] MeshManager: async_send_on_error!\n");
}

void msSuContext::async_send_complete()
{
    // Adopts the lock that async_send_before left held and frees it on return. A std::mutex must
    // be unlocked by the thread that locked it, so both callbacks have to run on the same thread.
    std::lock_guard release(sendLock, std::adopt_lock);
    LogConverter("Async send complete! Cost time: " + formatSeconds(secondsNow() - sendStartTime) + " s.");
}
