#pragma once
// The conversion cache between the SketchUp model and the scene that is sent or written. One per
// owner (the live sync's context, each export part). Per component definition it keeps the
// definition's mesh, built by a deferred job on the first thread that needs it and rebuilt when
// the definition's GUID changes, and per definition and material the copies that instances show,
// with the shear of a non-orthogonal instance baked in. It registers every material once, with a
// hidden one-triangle mesh that carries it, and holds the entity manager with its merged nodes.
//
// Lock order of the whole conversion (a lock may be taken while holding those before it, never
// the other way round):
//   recordMutex -> a definition record's lock -> the edit-transform cache's lock and the owner's
//   node-state mutex (GetInstancePaths) -> entityLock -> the material registry's mutex, and
//   nodeLock -> a node record's lock -> mergeLock -> the change tracker's mutex.
// taskMutex is taken last and nothing is taken while it is held. recordMutex guards only the
// table of records; a record's pendingJob is run or cleared only under the record's lock. The
// tracker's visitors assume that no add runs, so every UpdateRecord and every write of a change
// record made here happens under entityLock (RegisterMaterial takes it itself).
//
// SDK levels: without the physically based material calls ApplyInstanceMaterial looks at the
// colour texture only; without SUImageGetDefinition an image's definition comes from a scan of
// the owner's model; the SketchUp 2020 build asks for the edit-transform correction without the
// model.
#include "exchange/MaterialRegistry.h"
#include "platform/sketchup/SUApi.h"
#include "scene/Mesh.h"
#include "scene/Transform.h"
#include "sketchup/InstancePath.h"
#include "sync/MyEntityManager.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class msContextBase;

// Copies reach this many per definition and material before the one warning about them.
constexpr size_t kMeshCacheWarningCount = 500;

class MeshManager {
public:
    struct DefinitionRecord {
        std::mutex lock;  // held while the record is compared and updated
        std::string guid; // at the last update; + "[Temporary]" while open for editing
        // The mesh was built for `guid`. Apart from the GUID, so that a definition whose GUID
        // cannot be read is still built once.
        bool built = false;
        ms::MeshPtr mesh; // definition space; empty before the first job and without visible faces
        // By material entity id (0: none): the copies instances with that material refer to.
        std::unordered_map<int32_t, std::vector<ms::MeshPtr>> meshCaches;
        std::future<void> pendingJob; // deferred; run or cleared under `lock`
    };

    explicit MeshManager(msContextBase* owner);
    // Runs onShutdown.
    ~MeshManager();
    MeshManager(const MeshManager&) = delete;
    MeshManager& operator=(const MeshManager&) = delete;

    // Installs the merge-mapping builder (the owner's model) and fills the mapping; a pending
    // mapping handed over before is taken instead.
    void onStart();
    // Drops every record (pending jobs unrun), clears the entity manager and the registry, and
    // drops the queued tasks. The manager can be started again.
    void onShutdown();

    // Brings the definition's record up to date: when its GUID changed (or it was never built),
    // marks the merged instance paths dirty and queues a new build job. A definition open for
    // editing is marked temporary and queued for a re-run at the next path change.
    void UpdateDefinitionMesh(SUComponentDefinitionRef definition);
    // The record of a definition entity id, created empty; valid until onShutdown.
    DefinitionRecord& GetRecord(int32_t id);
    // Empties the record's GUID and built flag, so that the next update builds it again.
    void ResetDefinitionGuid(int32_t id);
    // Runs every record's pending job (each under its record's lock).
    void RunPendingJobs();

    // The copy that the instance path's last entity shows (see UpdateInstanceCache).
    ms::MeshPtr GetInstanceMesh(const InstancePathInfo& info, const ms::TransformPtr& node);
    // The copy of the definition's mesh for the path's material whose baked matrix differs from
    // the path's world matrix by a rotation, scale and translation only, made when none does;
    // node's local matrix becomes the transform from that copy to the world. Empty when the
    // definition has no mesh.
    ms::MeshPtr UpdateInstanceCache(int32_t id, const InstancePathInfo& info, const ms::TransformPtr& node);

    // The material's id (0 for null); the first time, the converted material goes into the
    // registry and its hidden "/[tiny]" mesh into the entity manager.
    int32_t RegisterMaterial(SUMaterialRef material);
    // Gives the faces without material the material and rescales their uvs for its texture.
    void ApplyInstanceMaterial(const ms::MeshPtr& mesh, SUMaterialRef material);
    // Bakes the upper-left 3x3 of `linear` into the mesh, which takes it as its local matrix.
    static void BakeLinearPart(const ms::MeshPtr& mesh, const mu::float4x4& linear);

    // Runs the tasks queued now, front first, each outside the queue's lock; tasks they queue
    // wait for the next call. Main thread (on a change of the active path).
    void RunQueuedTasks();
    size_t QueuedTaskCount();

    msContextBase* owner;

private:
    void BuildDefinitionMesh(SUComponentDefinitionRef definition, int32_t id, DefinitionRecord& rec);
    static void RunPendingJob(DefinitionRecord& rec);

    std::unordered_map<int32_t, DefinitionRecord> definitionRecords;
    std::mutex recordMutex; // guards definitionRecords
    ms::MeshPtr placeholderMesh;

public:
    // Serializes RegisterMaterial; the owner holds it around its entity updates and sends.
    std::mutex entityLock;
    ms::MyEntityManager entityManager;
    ms::MaterialRegistry materialRegistry;
    // Where converted materials write their textures, with its trailing separator; set by the
    // owner before start.
    std::string textureDirectory;

private:
    std::deque<std::function<void()>> tasks;
    std::mutex taskMutex; // guards tasks
};

// The decimal digits of `value`, "-" first when negative.
std::u16string ToWString(int32_t value);
