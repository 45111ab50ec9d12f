/*
 * Turns registered scene entities into the lists that one send needs: transforms, meshes and
 * deletions. UpdateRecord and EraseRecord feed the base's change records and a second table of
 * node records keyed by path. The collectors join the two, because a clean entity must go out
 * again when an ancestor's visibility changed or its mesh got a first instance. Prepare has to run
 * before the collectors, since it moves changed members into merged nodes and rebuilds those.
 * Dirty flags and marks stay up until one of the ClearDirtyFlags overloads runs, so what a failed
 * send carried is collected again.
 */
#include "sync/MyEntityManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "meshutil/Math.h"
#include "scene/Pool.h"

namespace ms {

namespace {

// CollectDirtyTransforms sends non-merged, non-geometry nodes under their path plus this suffix.
// EraseRecord and UpdateRecord must use the same form, or a deletion would name a node that was
// not sent.
constexpr const char* kInstanceSuffix = "/Instance";

// "/A/B" gives "/A"; "/A" and a path without a slash both give the empty string, which ends the
// upward walks.
std::string parentPath(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Null for an empty pointer as well as for other entity types, so callers need only one check.
Transform* asTransform(const EntityPtr& entity) { return dynamic_cast<Transform*>(entity.get()); }

bool isVisible(const Transform& t) { return (t.visibility & Transform::kVisible) != 0; }

} // namespace

// The checksum tasks write only into the base's records, so the base's destructor waits for them
// (dropping their failures: a throw here would end the process).
MyEntityManager::~MyEntityManager() = default;

// The record is built in place because its mutex and atomics cannot be moved. References into an
// unordered_map survive a rehash, which is why the result may be used after nodeLock is released.
MyEntityManager::NodeRecord& MyEntityManager::GetNodeRecord(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock);
    return nodes.try_emplace(path).first->second;
}

// Unlike GetNodeRecord this creates nothing, so noting or clearing a send leaves no new record
// behind for a path erased meanwhile.
MyEntityManager::NodeRecord* MyEntityManager::findNode(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock);
    auto it = nodes.find(path);
    return it == nodes.end() ? nullptr : &it->second;
}

void MyEntityManager::UpdateRecord(EntityPtr entity, bool markChildren, bool hideUnused)
{
    auto* transform = asTransform(entity);
    if (!transform)
        return;
    const std::string path = entity->path;
    // Read before the add below, after which the record holds an entity in either case.
    bool had_entity = getRecord(path).entity != nullptr;
    // An erased non-merged node was queued at its "/Instance" form: take that back too.
    takeBackDeleted(path + kInstanceSuffix);
    add(entity);

    // The parent's record is created when missing, so a child may be registered before its parent.
    NodeRecord& parent = GetNodeRecord(parentPath(path));
    {
        std::lock_guard<std::mutex> lock(parent.lock);
        parent.children.insert(path);
    }

    NodeRecord& node = GetNodeRecord(path);
    node.merged = !GetMergeTarget(path).empty();
    bool visible = isVisible(*transform);
    // The visibility sent for a node depends on its ancestors, so a change here makes everything
    // below it stale. The children's own change records stay clean, hence the marks. A first
    // registration marks nothing.
    if (node.visible != visible) {
        node.visible = visible;
        if (had_entity && markChildren)
            MarkSubtreeDirty(path);
    }
    if (!transform->reference.empty()) {
        NodeRecord& ref = GetNodeRecord(transform->reference);
        std::lock_guard<std::mutex> lock(ref.lock);
        // A merged instance is not counted: its geometry is baked into the merged node's mesh, so
        // it gives no reason to send the referenced mesh on its own.
        if (!node.merged) {
            // CollectDirtyGeometries may have held this mesh back as hidden and unused. Its first
            // instance therefore forces a send even if the mesh itself has not changed since.
            if (ref.instances.empty()) {
                ref.newInstance = true;
                raiseMarkOf(ref);
            }
            ref.instances.insert(path);
        }
    }
    node.hideUnused = hideUnused;
}

void MyEntityManager::EraseSubtree(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(nodeLock);
    NodeRecord& node = GetNodeRecord(path);
    std::vector<std::string> children;
    {
        // The paths are copied so that the record's lock is free during the recursion. The record
        // itself is destroyed by EraseRecord at the end, so `node` must not be used after that.
        std::lock_guard<std::mutex> record_lock(node.lock);
        children.assign(node.children.begin(), node.children.end());
    }
    for (const auto& child : children)
        EraseSubtree(child);
    EraseRecord(path);
}

void MyEntityManager::EraseRecord(const std::string& path)
{
    eraseRecord(path);
    std::lock_guard<std::recursive_mutex> lock(nodeLock);
    auto it = nodes.find(path);
    if (it == nodes.end()) {
        queueDeleted(Identifier(path, -1));
        return;
    }
    // The flag decides which name is queued and has to be read before the erase invalidates the
    // iterator. A non-merged "/A/B" is queued as "/A/B/Instance", a merged one as "/A/B".
    bool merged = it->second.merged;
    nodes.erase(it);
    queueDeleted(Identifier(merged ? path : path + kInstanceSuffix, -1));
}

void MyEntityManager::Prepare()
{
    // Pending checksum tasks must finish first, because the dirty flags read below depend on them.
    waitAll();
    // Erased members leave their merged nodes before changed ones are added, and the rebuild comes
    // last so that it sees both.
    for (const auto& identifier : getDeleted()) {
        std::string target = GetMergeTarget(identifier.name);
        if (!target.empty())
            RemoveMergedMember(target, identifier.name);
    }
    // The node lookups under one hold of nodeLock (parallel visitors would contend for it); the
    // members are added after, outside it.
    std::vector<std::pair<const std::string*, EntityPtr>> changed;
    {
        std::lock_guard<std::recursive_mutex> lock(nodeLock);
        visitRecords([&](const std::string& path, Record& record) {
            if (!record.entity)
                return;
            NodeRecord& node = GetNodeRecord(path);
            // Holds pointers to the tracker's own path strings instead of copies, so no record may
            // be erased before the loop below is done.
            if (node.merged && (record.dirty_trans || node.dirtyMark))
                changed.emplace_back(&path, record.entity);
        });
    }
    for (const auto& [path, entity] : changed) {
        AddMergedMember(GetMergeTarget(*path), entity);
        // A path of class 2 also has a merged node under its own path, which takes over the
        // entity's world matrix.
        if (ClassifyPath(*path) == 2) {
            auto* transform = asTransform(entity);
            std::lock_guard<std::mutex> lock(mergeLock);
            GetOrCreateMergedNode(*path)->matrix = transform->world_matrix;
        }
    }
    RebuildMergeNodes();
}

std::vector<TransformPtr> MyEntityManager::CollectDirtyTransforms()
{
    waitAll();
    // The dirty records, found under one hold of nodeLock; their copies are made in parallel.
    struct Dirty {
        const std::string* path;
        const Transform* stored;
        bool dirtyTrans;
    };
    std::vector<Dirty> dirty;
    {
        std::lock_guard<std::recursive_mutex> lock(nodeLock);
        visitRecords([&](const std::string& path, Record& record) {
            auto* stored = asTransform(record.entity);
            if (!stored)
                return;
            NodeRecord& node = GetNodeRecord(path);
            // Merged nodes are not sent individually; the merged transforms appended at the end
            // stand for them.
            if (node.merged || !(record.dirty_trans || node.dirtyMark))
                return;
            // Writes the effective visibility into the stored entity, so the copies made below
            // carry it: a visible child of a hidden parent is sent hidden. The node record keeps
            // the node's own flag, which UpdateRecord compares against.
            setBit(stored->visibility, Transform::kVisible, IsVisibleUpward(path));
            dirty.push_back({&path, stored, record.dirty_trans});
        });
    }
    std::vector<TransformPtr> result(dirty.size());
    // Each task writes only its own slot of `result`, so no lock is needed and the order of
    // `dirty` is kept.
    os::parallelFor(size_t(0), dirty.size(), [&](size_t i) {
        const Transform& stored = *dirty[i].stored;
        auto t = makePooled<Transform>();
        // Geometry keeps its own path. Only the Transform part is copied here; points and indices
        // travel through CollectDirtyGeometries.
        if (stored.isGeometry()) {
            *t = stored;
        } else {
            // A node that is merely marked has an unchanged matrix, so only its path, reference
            // and visibility are filled in.
            if (dirty[i].dirtyTrans) {
                *t = stored;
                t->assignMatrix(DivideByLast(t->local_matrix));
            } else {
                t->path = stored.path;
                t->reference = stored.reference;
                t->visibility = stored.visibility;
            }
            t->path = *dirty[i].path + kInstanceSuffix;
        }
        result[i] = std::move(t);
    });
    result.insert(result.end(), dirtyMergedTransforms.begin(), dirtyMergedTransforms.end());
    return result;
}

std::vector<EntityPtr> MyEntityManager::CollectDirtyGeometries()
{
    std::vector<EntityPtr> result;
    waitAll();
    result.reserve(recordCount() + dirtyMergedGeometries.size());
    std::mutex result_mutex;
    visitRecordsParallel([&](const std::string& path, Record& record) {
        auto* mesh = dynamic_cast<Mesh*>(record.entity.get());
        if (!mesh)
            return;
        NodeRecord& node = GetNodeRecord(path);
        // newInstance lets a clean mesh through, for one that was held back until something
        // referred to it.
        if (!(record.dirty_geom || node.newInstance))
            return;
        bool instanced = false;
        {
            std::lock_guard<std::mutex> lock(node.lock);
            instanced = !node.instances.empty();
        }
        // A hidden mesh is still needed when an instance shows it; without instances it is left
        // out, unless the node was registered with hideUnused off.
        if (node.hideUnused && !isVisible(*mesh) && !instanced)
            return;
        EntityPtr prepared = PrepareMeshForSend(record.entity);
        // Taken only after the copy is prepared, so that the costly part runs in parallel. The
        // order of the meshes in the result therefore varies.
        std::lock_guard<std::mutex> lock(result_mutex);
        result.push_back(std::move(prepared));
    });
    std::vector<EntityPtr> merged(dirtyMergedGeometries.size());
    os::parallelFor(size_t(0), merged.size(),
                    [&](size_t i) { merged[i] = PrepareMeshForSend(dirtyMergedGeometries[i]); });
    result.insert(result.end(), merged.begin(), merged.end());
    return result;
}

std::vector<Identifier> MyEntityManager::CollectDeletions() const
{
    std::vector<Identifier> result;
    std::unordered_set<std::string> seen;
    auto take = [&](const Identifier& identifier) {
        if (seen.insert(identifier.name).second)
            result.push_back(identifier);
    };
    for (const auto& identifier : getDeleted())
        take(identifier);
    // A node removed and then rebuilt in the same round is sent again, and a deletion for it would
    // take away what was just sent.
    for (const auto& identifier : removedMergedNodes)
        if (!rebuiltMergedNodes.count(identifier.name))
            take(identifier);
    return result;
}

void MyEntityManager::ClearDirtyFlags()
{
    clearDirtyFlags();
    {
        std::lock_guard<std::recursive_mutex> lock(nodeLock);
        for (auto& [path, node] : nodes) {
            node.dirtyMark = false;
            node.newInstance = false;
        }
    }
    clearMergedSendState();
}

MyEntityManager::NotedSend MyEntityManager::NoteDirtyRecords()
{
    NotedSend noted;
    // A clean record is sent too when its node is marked (CollectDirtyTransforms, -Geometries).
    noted.changes = noteRecords([this](const std::string& path, const Record& record) {
        NodeRecord* node = record.entity ? findNode(path) : nullptr;
        return node && (node->dirtyMark || node->newInstance);
    });
    noted.markedAt.reserve(noted.changes.records.size());
    for (const NotedRecord& record : noted.changes.records) {
        // One entry per noted record, in the same order, because ClearDirtyFlags looks it up by
        // index. The 0 for a missing node is only a filler.
        NodeRecord* node = findNode(record.path);
        noted.markedAt.push_back(node ? node->markedAt.load() : 0);
    }
    return noted;
}

void MyEntityManager::ClearDirtyFlags(const NotedSend& noted)
{
    clearNoted(noted.changes, [&](size_t i, Record&) {
        NodeRecord* node = findNode(noted.changes.records[i].path);
        // Sequence numbers only grow, so an equal number means no mark since the send was noted.
        // If 7 was noted and an update raised the mark again as 8, both flags stay up for the next
        // send.
        if (!node || node->markedAt != noted.markedAt[i])
            return;
        node->dirtyMark = false;
        node->newInstance = false;
    });
    clearMergedSendState();
}

// Only the flags and the lists of the last round go; the merged nodes themselves stay for later
// updates.
void MyEntityManager::clearMergedSendState()
{
    std::lock_guard<std::mutex> lock(mergeLock);
    for (auto& [target, node] : mergedNodes)
        node->dirty = false;
    sharedMergedMeshes.clear();
    dirtyMergedTransforms.clear();
    dirtyMergedGeometries.clear();
    removedMergedNodes.clear();
    rebuiltMergedNodes.clear();
}

void MyEntityManager::MarkSubtreeDirty(const std::string& path)
{
    NodeRecord& node = GetNodeRecord(path);
    node.dirtyMark = true;
    raiseMarkOf(node);
    std::vector<std::string> children;
    {
        // Copied so that no record lock is held while descending. The set may still name erased
        // children; a mark on those has no effect, since the collectors skip paths without an
        // entity.
        std::lock_guard<std::mutex> lock(node.lock);
        children.assign(node.children.begin(), node.children.end());
    }
    for (const auto& child : children)
        MarkSubtreeDirty(child);
}

// One hidden ancestor is enough: with "/A" hidden, "/A/B/C" is hidden whatever its own flag says.
// Ancestors without a record are created and count as visible.
bool MyEntityManager::IsVisibleUpward(const std::string& path)
{
    for (std::string p = path; !p.empty(); p = parentPath(p))
        if (!GetNodeRecord(p).visible)
            return false;
    return true;
}

void MyEntityManager::clear()
{
    EntityManager::clear();
    std::lock_guard<std::recursive_mutex> lock(nodeLock);
    nodes.clear();
    std::lock_guard<std::mutex> merge_lock(mergeLock);
    mergedNodes.clear();
}

// Geometry is cloned and moved by its own matrix; an instance clones the mesh it refers to and
// moves it by the instance's matrix. The stored mesh stays as it is. Null when the member is no
// transform, refers to nothing, or its reference has no entity.
MeshPtr MyEntityManager::GetMemberMesh(const EntityPtr& member)
{
    auto* transform = asTransform(member);
    if (!transform)
        return nullptr;
    if (member->isGeometry()) {
        auto copy = std::dynamic_pointer_cast<Mesh>(member->clone(false));
        if (copy)
            TransformMesh(*copy, copy->local_matrix);
        return copy;
    }
    if (transform->reference.empty())
        return nullptr;
    Record& record = getRecord(transform->reference);
    // The referenced record may still have a task running, which must end before its entity is
    // read.
    waitRecord(record);
    if (!record.entity)
        return nullptr;
    auto copy = std::dynamic_pointer_cast<Mesh>(record.entity->clone(false));
    if (copy)
        TransformMesh(*copy, transform->local_matrix);
    return copy;
}

// Brings a matrix that keeps a uniform scale in its last element to the usual form: with m[15] =
// 2, a translation of 10 becomes 5 and the last element 1. The last element must not be 0.
mu::float4x4 MyEntityManager::DivideByLast(const mu::float4x4& m)
{
    mu::float4x4 r = m;
    float last = m[15];
    for (int i = 0; i < 16; ++i)
        r[i] = m[i] / last;
    return r;
}

void MyEntityManager::TransformMesh(Mesh& mesh, const mu::float4x4& m)
{
    if (NearEqual(m, mu::float4x4::identity(), 1e-4f))
        return;
    mu::float4x4 divided = DivideByLast(m);
    mesh.applyMatrix(divided);
    // A mirroring matrix has a negative determinant and turns faces inside out. Reversing each
    // face's indices, 0 1 2 to 2 1 0, turns them back.
    if (mu::DeterminantSign(divided) >= 0)
        return;
    auto& indices = mesh.indices;
    size_t start = 0;
    for (int32_t count : mesh.counts) {
        // Stops at the first count that is not positive or runs past the index list, so the
        // reversal stays inside the array.
        if (count <= 0 || start + size_t(count) > indices.size())
            break;
        std::reverse(indices.data() + start, indices.data() + start + count);
        start += size_t(count);
    }
}

void MyEntityManager::GatherAttributesByIndex(Mesh& mesh)
{
    const auto& indices = std::as_const(mesh.indices);
    const size_t n = indices.size();
    auto gather = [&indices, n](auto& attribute) {
        // Any other size, such as one entry per point, leaves the attribute untouched.
        if (attribute.size() != n)
            return;
        const auto& old = std::as_const(attribute);
        // A new array is needed because entries are read after their slot would have been
        // overwritten: indices 2 0 1 turn a b c into c a b.
        std::remove_reference_t<decltype(attribute)> gathered;
        gathered.resize(n);
        for (size_t i = 0; i < n; ++i) {
            int32_t index = indices[i];
            // An index outside the list keeps the entry in place.
            gathered[i] = (index >= 0 && size_t(index) < n) ? old[size_t(index)] : old[i];
        }
        attribute = std::move(gathered);
    };
    gather(mesh.m_uv[0]);
    gather(mesh.normals);
}

EntityPtr MyEntityManager::PrepareMeshForSend(const EntityPtr& entity)
{
    auto* mesh = dynamic_cast<Mesh*>(entity.get());
    if (!mesh)
        return entity;
    // The copy views the stored arrays and owns only what the gather writes, so a mesh sent again
    // after a failed send is gathered from its original order. The viewed arrays belong to the
    // source, which an update may replace while the copy is sent: the copy's handle keeps it.
    struct ViewOfSource {
        MeshPtr copy;
        EntityPtr source;
    };
    auto copy = std::static_pointer_cast<Mesh>(mesh->clone(false));
    // Set on the copy only; the stored mesh keeps its flags.
    copy->refine_settings.flags |= RefineFlags::gen_tangents;
    GatherAttributesByIndex(*copy);
    // Fetched before `copy` is moved from in the next statement. The returned pointer addresses
    // the mesh but owns the whole ViewOfSource, so releasing it frees both the copy and the hold
    // on the source.
    Mesh* view = copy.get();
    return EntityPtr(std::make_shared<ViewOfSource>(ViewOfSource{std::move(copy), entity}), view);
}

bool MyEntityManager::NearEqual(const mu::float4x4& a, const mu::float4x4& b, float eps)
{
    return mu::NearEqual(a, b, eps);
}

bool MyEntityManager::NearEqual(const mu::float4& a, const mu::float4& b, float eps)
{
    return mu::NearEqual(a, b, eps);
}

} // namespace ms
