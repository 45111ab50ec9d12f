/*
 * Keeps one mesh per component definition and, for each material used on its instances, the copies
 * that those instances refer to. UpdateDefinitionMesh compares GUIDs and only plans a build; the
 * job runs when UpdateInstanceCache or RunPendingJobs reaches the record, and it also rebuilds the
 * existing copies. Finished copies and materials go to the entity manager and the material
 * registry, both guarded by entityLock. A record's own lock is held across its build, and
 * entityLock is taken inside it for short steps. Definitions open for editing are queued again and
 * refreshed by RunQueuedTasks.
 */
#include "sync/MeshManager.h"

#include "meshutil/Math.h"
#include "platform/os/DebugOutput.h"
#include "scene/Pool.h"
#include "sketchup/EditTransform.h"
#include "sketchup/FaceMesh.h"
#include "sketchup/MaterialConversion.h"
#include "sketchup/MergeMapping.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/RubyScripts.h"
#include "sketchup/SUValues.h"
#include "sync/ContextBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace {

// Appended to the stored GUID of a definition that is open for editing. The stored text then
// differs from the GUID that is read next, so the next update rebuilds the mesh even if the GUID
// stayed the same.
constexpr const char* kTemporaryMark = "[Temporary]";
// SketchUp's inches in metres: the uv scale of a face without texture.
constexpr double kInchScale = 0.0254;

// Names of copies are unique across every manager of the process.
std::atomic<uint64_t> uniqueCounter{0};

std::string readGuid(SUComponentDefinitionRef definition)
{
    return ReadUtf8String(
        [definition](SUStringRef* s) { return SUComponentDefinitionGetGuid(definition, s); });
}

std::string withoutTemporaryMark(const std::string& guid)
{
    const std::string mark = kTemporaryMark;
    // "abc[Temporary]" gives "abc"; a text without the mark at its end comes back unchanged.
    if (guid.size() >= mark.size() && guid.compare(guid.size() - mark.size(), mark.size(), mark) == 0)
        return guid.substr(0, guid.size() - mark.size());
    return guid;
}

bool isOpenForEditing(int32_t id)
{
    // A snapshot taken under the cache's lock: never a half-replaced list.
    const EditTransCache cache = GetEditTransCache();
    return std::find(cache.definition_ids.begin(), cache.definition_ids.end(), id) !=
           cache.definition_ids.end();
}

// The correction of an open definition's geometry.
SUTransformation definitionCorrection(SUComponentDefinitionRef definition, SUModelRef model)
{
#if SU_HAS_ACTIVE_PATH
    return GetCorrectionTransForEntity(SU_INVALID, model, SU_INVALID, definition);
#else
    // This build's correction works from the cached definition ids alone.
    (void)model;
    return GetCorrectionTransForEntity(SU_INVALID, SUModelRef SU_INVALID, SU_INVALID, definition);
#endif
}

// The s and t scales of the material's texture coordinates for a face that was read without
// material.
struct UVScale {
    double s = 1.0, t = 1.0;
};

using TextureGetter = SUResult (*)(SUMaterialRef, SUTextureRef*);
constexpr TextureGetter kTextureGetters[] = {
    SUMaterialGetTexture,
#if SU_HAS_PBR_MATERIALS
    SUMaterialGetMetallicTexture, SUMaterialGetRoughnessTexture,
    SUMaterialGetNormalTexture,   SUMaterialGetAOTexture,
#endif
};

// The first texture of the material gives the scales.
UVScale instanceUVScale(SUMaterialRef material)
{
    UVScale scale;
    // The order of the getters is the priority: the colour texture decides when there is one, and
    // the other maps count only without it.
    for (TextureGetter get : kTextureGetters) {
        SUTextureRef texture = SU_INVALID;
        get(material, &texture);
        if (SUIsValid(texture)) {
            size_t width = 0, height = 0;
            SUTextureGetDimensions(texture, &width, &height, &scale.s, &scale.t);
            break;
        }
    }
    // Converts the scales to the unit of the untextured uv: 0.0508 / 0.0254 = 2. Without a texture
    // both factors stay 1.
    if (MaterialHasTexture(material)) {
        scale.s /= kInchScale;
        scale.t /= kInchScale;
    }
    return scale;
}

// The matrix with its linear part replaced by the identity: only the translation is kept.
mu::float4x4 translationOf(const mu::float4x4& m)
{
    mu::float4x4 t = mu::float4x4::identity();
    t[12] = m[12];
    t[13] = m[13];
    t[14] = m[14];
    t[15] = m[15];
    return t;
}

// The first three components of the first three rows are pairwise orthogonal and none is
// (nearly) zero.
bool isOrthogonalPlacement(const SUTransformation& w)
{
    const double* v = w.values;
    auto dot = [v](int a, int b) { return v[a] * v[b] + v[a + 1] * v[b + 1] + v[a + 2] * v[b + 2]; };
    // Written as a negated "all below" so that a NaN, for which each comparison is false, counts
    // as not orthogonal. Only the angles matter here: an axis-aligned scale of 2, 1 and 3 passes.
    if (!(std::fabs(dot(0, 4)) < 1e-10 && std::fabs(dot(8, 0)) < 1e-10 && std::fabs(dot(8, 4)) < 1e-10))
        return false;
    for (int row : {0, 4, 8}) {
        const float x = float(v[row]), y = float(v[row + 1]), z = float(v[row + 2]);
        if (std::sqrt(x * x + y * y + z * z) < 0.001f)
            return false;
    }
    return true;
}

// An owning copy: a copy never depends on the lifetime of the mesh it was made from, which a
// rebuild replaces.
ms::MeshPtr copyOf(const ms::MeshPtr& mesh)
{
    // A null mesh gives a new empty one, so callers can set path and matrix without a test.
    if (!mesh)
        return ms::makePooled<ms::Mesh>();
    return std::static_pointer_cast<ms::Mesh>(mesh->clone(true));
}

} // namespace

MeshManager::MeshManager(msContextBase* owner_context) : owner(owner_context)
{
    // The hidden triangle that RegisterMaterial copies for each new material; it is not registered
    // itself.
    placeholderMesh = ms::makePooled<ms::Mesh>();
    placeholderMesh->setIdentity();
    ms::setBit(placeholderMesh->visibility, ms::Transform::kVisible, false);
    placeholderMesh->points = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    placeholderMesh->counts = {3};
    placeholderMesh->indices = {0, 1, 2};
}

MeshManager::~MeshManager() { onShutdown(); }

void MeshManager::onStart()
{
    os::debugOutput(u"[OrvaConverter Log] MeshManager: onStart\n");
    // The builder reads owner->model when it runs, so the owner needs its model before onStart. It
    // is set ahead of RebuildMergeMapping, which calls it unless a mapping was handed over.
    entityManager.builder = [this] { return BuildSyncMergeMapping(owner->model); };
    entityManager.RebuildMergeMapping();
}

void MeshManager::onShutdown()
{
    os::debugOutput(u"[OrvaConverter Log] MeshManager: onShutdown\n");
    // No other thread may still use a record here: clearing the map destroys the records together
    // with their locks. Planned jobs that have not run are dropped, because destroying a deferred
    // future does not run it.
    std::lock_guard<std::mutex> records(recordMutex);
    definitionRecords.clear();
    {
        std::lock_guard<std::mutex> entity_lock(entityLock);
        entityManager.clear();
        materialRegistry.clear();
    }
    std::lock_guard<std::mutex> queue(taskMutex);
    tasks.clear();
}

MeshManager::DefinitionRecord& MeshManager::GetRecord(int32_t id)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    // The reference outlives recordMutex, which guards only the map. The record's content is
    // guarded by its own lock, which the caller takes next.
    return definitionRecords.try_emplace(id).first->second;
}

void MeshManager::ResetDefinitionGuid(int32_t id)
{
    DefinitionRecord& rec = GetRecord(id);
    std::lock_guard<std::mutex> lock(rec.lock);
    // Clearing `built` as well matters: otherwise a GUID that cannot be read would count as
    // unchanged and the reset would have no effect. The old mesh stays until the new job replaces
    // it.
    rec.guid.clear();
    rec.built = false;
}

void MeshManager::RunPendingJob(DefinitionRecord& rec)
{
    if (!rec.pendingJob.valid())
        return;
    // The caller holds rec.lock. Moving the future out first leaves the record without a job even
    // if the build throws; get() then runs the deferred job on this thread and passes on its
    // exception.
    std::future<void> job = std::move(rec.pendingJob);
    job.get();
}

void MeshManager::RunPendingJobs()
{
    // Records stay in place until onShutdown, so the jobs run without holding recordMutex: a job
    // may wait for the main thread, which may be looking up a record meanwhile.
    std::vector<DefinitionRecord*> records;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        for (auto& [id, rec] : definitionRecords)
            records.push_back(&rec);
    }
    for (DefinitionRecord* rec : records) {
        std::lock_guard<std::mutex> lock(rec->lock);
        RunPendingJob(*rec);
    }
}

void MeshManager::UpdateDefinitionMesh(SUComponentDefinitionRef definition)
{
    const int32_t id = GetEntityId(SUComponentDefinitionToEntity(definition));
    std::string text = readGuid(definition);
    DefinitionRecord& rec = GetRecord(id);
    std::lock_guard<std::mutex> lock(rec.lock);
    // A GUID that cannot be read counts as unchanged once the mesh was built.
    if (text.empty() && rec.built)
        text = withoutTemporaryMark(rec.guid);
    if (rec.built && rec.guid == text)
        return;
    // The queued task calls this method again. It finds the marked GUID, rebuilds, and queues one
    // more task for as long as the definition stays open.
    if (isOpenForEditing(id)) {
        rec.guid = text + kTemporaryMark;
        std::lock_guard<std::mutex> queue(taskMutex);
        tasks.push_back([this, definition] { UpdateDefinitionMesh(definition); });
    } else {
        rec.guid = text;
    }
    // Means that a build is planned, not that rec.mesh is current: a reader has to call
    // RunPendingJob under the same lock first.
    rec.built = true;

    // Merged instances hold geometry derived from this definition, so the records of mapped paths
    // are marked for another pass. The paths are fetched before entityLock is taken, which keeps
    // the owner's code out of that lock.
    const std::vector<std::string> paths = owner->GetInstancePaths(definition);
    {
        std::lock_guard<std::mutex> entity_lock(entityLock);
        for (const std::string& path : paths)
            if (entityManager.ClassifyPath(path) != 0)
                entityManager.getRecord(path).dirty_trans = true;
    }
    // A job still waiting from an earlier update is discarded unrun, as this one reads the
    // definition's state at the time it runs. Capturing &rec relies on records keeping their
    // address until onShutdown.
    rec.pendingJob = std::async(std::launch::deferred,
                                [this, definition, id, &rec] { BuildDefinitionMesh(definition, id, rec); });
}

// Runs inside RunPendingJob with rec.lock held. entityLock must be free on entry and while
// materials are applied, because RegisterMaterial takes it and the mutex is not recursive.
void MeshManager::BuildDefinitionMesh(SUComponentDefinitionRef definition, int32_t id, DefinitionRecord& rec)
{
    const SUModelRef model = owner->model;
    SUEntitiesRef entities = SU_INVALID;
    SUComponentDefinitionGetEntities(definition, &entities);
    ms::MeshPtr mesh = MakeEntitiesMesh(
        entities, [this](SUMaterialRef* material) { RegisterMaterial(*material); }, model,
        owner->GetExportScope());
    if (mesh) {
        mesh->path = MakeDefinitionMeshPath(definition);
        mesh->visibility &= ~0x7u;
        mesh->id = id;
        const SUTransformation correction = definitionCorrection(definition, model);
        ms::MyEntityManager::TransformMesh(mesh, mu::toFloat4x4(correction.values));
    }
    // May be null when the definition yields no mesh; the existing copies then become empty meshes
    // under their old paths.
    rec.mesh = mesh;

    // Every copy is rebuilt under its old path with its old material and baked matrix.
    for (auto& [key, copies] : rec.meshCaches) {
        const SUMaterialRef material = FindMaterialById(model, key);
        for (ms::MeshPtr& copy : copies) {
            ms::MeshPtr rebuilt = copyOf(rec.mesh);
            rebuilt->path = copy->path;
            ApplyInstanceMaterial(rebuilt, material);
            // A copy's local_matrix holds the linear part baked into it. The identity means that
            // nothing was baked; otherwise the same part is baked again, so that the matrices of
            // nodes already referring to this path stay right.
            const mu::float4x4 identity = mu::float4x4::identity();
            if (std::memcmp(&copy->local_matrix, &identity, sizeof(identity)) != 0)
                BakeLinearPart(rebuilt, copy->local_matrix);
            {
                std::lock_guard<std::mutex> entity_lock(entityLock);
                entityManager.UpdateRecord(rebuilt, false, true);
            }
            copy = rebuilt;
        }
    }
}

ms::MeshPtr MeshManager::GetInstanceMesh(const InstancePathInfo& info, const ms::TransformPtr& node)
{
    if (info.instances.empty())
        return nullptr;
    const SUComponentDefinitionRef definition = GetDefinitionOf(info.instances.back(), owner->model);
    return UpdateInstanceCache(GetEntityId(SUComponentDefinitionToEntity(definition)), info, node);
}

ms::MeshPtr MeshManager::UpdateInstanceCache(int32_t id, const InstancePathInfo& info,
                                             const ms::TransformPtr& node)
{
    DefinitionRecord& rec = GetRecord(id);
    std::lock_guard<std::mutex> lock(rec.lock);
    // After this rec.mesh is current, and null means that the definition has no mesh to copy.
    RunPendingJob(rec);
    if (!rec.mesh)
        return nullptr;

    // The search is by material first and placement second: a copy can serve several instances if
    // what remains of their placement is free of shear.
    const mu::float4x4 world = ms::MyEntityManager::DivideByLast(mu::toFloat4x4(info.world.values));
    const int32_t key = GetEntityId(SUMaterialToEntity(info.material));
    std::vector<ms::MeshPtr>& copies = rec.meshCaches[key];
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        if (!*it)
            continue;
        // What the node still has to apply after the part baked into the copy. Two placements with
        // the same shear at different positions leave only a translation, so the second reuses the
        // first one's copy.
        const mu::float4x4 rest = mu::multiply(mu::invert((*it)->local_matrix), world);
        if (mu::IsOrthogonal(rest, 1e-6f)) {
            node->local_matrix = rest;
            return *it;
        }
    }

    ms::MeshPtr copy = copyOf(rec.mesh);
    // The suffix tells copies of one definition apart: a counter that reaches 7 gives
    // "[unique]7____" after the definition's path.
    copy->path += "[unique]" + std::to_string(++uniqueCounter) + "____";
    ApplyInstanceMaterial(copy, info.material);
    mu::float4x4 local = world;
    // A sheared placement is split: its linear part goes into the vertices and the node keeps only
    // the translation. An orthogonal one stays whole in the node, which leaves the copy reusable
    // for other orthogonal placements.
    if (!isOrthogonalPlacement(info.world)) {
        BakeLinearPart(copy, world);
        local = translationOf(world);
    }
    copies.push_back(copy);
    // Compared with == because the list grows by one at a time, so the message appears once per
    // record and material instead of with each further copy.
    if (copies.size() == kMeshCacheWarningCount)
        LogConverter("Record with id:" + std::to_string(id) +
                     " has too many mesh caches:" + std::to_string(kMeshCacheWarningCount));
    {
        std::lock_guard<std::mutex> entity_lock(entityLock);
        entityManager.UpdateRecord(copy, false, true);
    }
    node->local_matrix = local;
    return copy;
}

void MeshManager::ApplyInstanceMaterial(const ms::MeshPtr& mesh, SUMaterialRef material)
{
    if (SUIsInvalid(material))
        return;
    // Both calls take entityLock, so this method must be entered without it. `none` is the id that
    // faces without a material of their own carry; only those faces take the instance's material.
    const int32_t none = RegisterMaterial(SU_INVALID);
    const int32_t own = RegisterMaterial(material);

    // A set, because neighbouring faces share vertices and each uv may be scaled only once: with s
    // = 2, a u of 0.5 has to become 1, not 2.
    std::unordered_set<int32_t> vertices;
    const auto& counts = std::as_const(mesh->counts);
    const auto& indices = std::as_const(mesh->indices);
    size_t start = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        const size_t count = size_t(std::max(counts[f], 0));
        if (f < mesh->material_ids.size() && std::as_const(mesh->material_ids)[f] == none) {
            mesh->material_ids[f] = own;
            for (size_t k = start; k < start + count && k < indices.size(); ++k)
                vertices.insert(indices[k]);
        }
        // Advances for skipped faces too, as `indices` holds the corners of all faces in a row:
        // with counts {3, 4} the second face starts at index 3.
        start += count;
    }

    const UVScale scale = instanceUVScale(material);
    const float s = float(scale.s), t = float(scale.t);
    auto& uv = mesh->m_uv[0];
    for (int32_t k : vertices) {
        if (k < 0 || size_t(k) >= uv.size())
            continue;
        uv[size_t(k)].x *= s;
        uv[size_t(k)].y *= t;
    }
}

void MeshManager::BakeLinearPart(const ms::MeshPtr& mesh, const mu::float4x4& linear)
{
    // Only the upper 3x3 part is taken; the translation belongs to the node.
    mu::float4x4 b = mu::float4x4::identity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            b[row * 4 + column] = linear[row * 4 + column];
    ms::MyEntityManager::TransformMesh(mesh, b);
    // Here local_matrix records what was baked, not a placement still to be applied.
    // UpdateInstanceCache inverts it to find the rest, and BuildDefinitionMesh reads it to repeat
    // the baking.
    mesh->local_matrix = b;
}

int32_t MeshManager::RegisterMaterial(SUMaterialRef material)
{
    const int32_t id = GetMaterialId(material);
    // Covers the lookup and the insertion together, so two threads that meet the same new material
    // convert and add it once.
    std::lock_guard<std::mutex> lock(entityLock);
    if (!materialRegistry.find(id)) {
        materialRegistry.add(ConvertMaterial(material, textureDirectory));
        // Each new material also gets a hidden triangle whose single face uses it, under a path
        // made from its id: material 12 gives "/[tiny]12".
        ms::MeshPtr tiny = copyOf(placeholderMesh);
        tiny->path = "/[tiny]" + std::to_string(id);
        tiny->material_ids.resize(tiny->counts.size());
        for (int32_t& face : tiny->material_ids)
            face = id;
        tiny->setupDataFlags();
        entityManager.UpdateRecord(tiny, false, false);
    }
    return id;
}

void MeshManager::RunQueuedTasks()
{
    // The count is taken once at the start. A definition still open queues its task again while it
    // runs, and looping until the queue is empty would then never end.
    for (size_t n = QueuedTaskCount(); n > 0; --n) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            // Another thread may have taken tasks since the count was read.
            if (tasks.empty())
                return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        // Called after taskMutex is released, because UpdateDefinitionMesh may lock it to queue
        // the next task.
        task();
    }
}

size_t MeshManager::QueuedTaskCount()
{
    std::lock_guard<std::mutex> lock(taskMutex);
    return tasks.size();
}

std::u16string ToWString(int32_t value)
{
    const std::string digits = std::to_string(value);
    // Widening character by character is enough, since the text holds only ASCII digits and
    // perhaps a minus sign: -12 gives u"-12".
    return std::u16string(digits.begin(), digits.end());
}
