#pragma once
// The change tracker extended with a tree of entity paths: per path its children, visibility,
// whether it is merged, which instances refer to its mesh and marks that force a resend. From the
// change records and the node records it decides, before each send, which transforms, meshes,
// merged nodes and deletions go to the renderer.
//
// Lock order: see sync/MeshManager.h. nodeLock is recursive: EraseSubtree holds it through its
// recursion. GetNodeRecord releases it before it returns, so callers lock a node record's lock
// without holding nodeLock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exchange/EntityManager.h"
#include "sync/EntityMerge.h"

namespace ms {

class MyEntityManager : public EntityManager, public EntityMerge {
public:
    struct NodeRecord {
        std::mutex lock;                          // guards children and instances
        std::unordered_set<std::string> children; // a path stays here after it is erased
        std::atomic<bool> visible{true};
        std::atomic<bool> dirtyMark{false};
        std::atomic<bool> merged{false};
        std::atomic<bool> newInstance{false};
        std::atomic<bool> hideUnused{true};
        std::unordered_set<std::string> instances; // never pruned
        // When dirtyMark or newInstance was last raised (the manager's markSequence), so that a
        // clear after a send spares a mark raised again while the send was under way.
        std::atomic<uint64_t> markedAt{0};
    };

    // What one send carries: the noted records (dirty, or marked in their node) and deletions,
    // and when each noted record's node was last marked.
    struct NotedSend {
        NotedChanges changes;
        std::vector<uint64_t> markedAt; // one per changes.records entry
    };

    MyEntityManager() : EntityMerge(this) {}
    ~MyEntityManager() override;

    // Registers or refreshes one entity (a Transform or subclass).
    void UpdateRecord(EntityPtr entity, bool markChildren, bool hideUnused);
    // Erases the path and everything registered below it.
    void EraseSubtree(const std::string& path);
    // Erases one path and queues its deletion: path + "/Instance" for a non-merged node, the path
    // itself for a merged node or a path without node record. Not guarded: only while no add runs.
    void EraseRecord(const std::string& path);
    // Get-or-create; the record stays valid until it is erased or cleared.
    NodeRecord& GetNodeRecord(const std::string& path);

    // The sender's steps, in this order; ClearDirtyFlags after a successful send only.
    void Prepare();
    std::vector<TransformPtr> CollectDirtyTransforms();
    // Meshes to send: gathered copies that view the stored points and indices.
    std::vector<EntityPtr> CollectDirtyGeometries();
    // The tracker's deletions and the removed merged nodes, each once, without merged nodes that
    // the last Prepare rebuilt. Appends nothing to the tracker.
    std::vector<Identifier> CollectDeletions() const;
    void ClearDirtyFlags();
    // For a send that may overlap the next update: noted while the send is prepared (after
    // Prepare), then handed to ClearDirtyFlags(noted) after its success, which lowers the flags
    // and node marks only of the noted records still unchanged and forgets only the deletions
    // noted. Merged nodes are cleared as by ClearDirtyFlags(): only Prepare changes them.
    NotedSend NoteDirtyRecords();
    void ClearDirtyFlags(const NotedSend& noted);

    void MarkSubtreeDirty(const std::string& path);
    bool IsVisibleUpward(const std::string& path);
    void clear() override;

    // The member's geometry in world space, or empty.
    MeshPtr GetMemberMesh(const EntityPtr& member);

    // Moves the mesh by M (divided by its last element); mirrors reverse every face's winding.
    static void TransformMesh(Mesh& mesh, const mu::float4x4& m);
    static void TransformMesh(const MeshPtr& mesh, const mu::float4x4& m) { TransformMesh(*mesh, m); }
    // Reorders uv set 0 and the normals by the index list when they hold one entry per index.
    static void GatherAttributesByIndex(Mesh& mesh);
    // A copy of the mesh ready to send (gen_tangents, gathered attributes) that keeps `entity` alive
    // while it lives; other entities as given.
    static EntityPtr PrepareMeshForSend(const EntityPtr& entity);
    static bool NearEqual(const mu::float4x4& a, const mu::float4x4& b, float eps);
    static bool NearEqual(const mu::float4& a, const mu::float4& b, float eps);
    // All 16 elements divided by the last one.
    static mu::float4x4 DivideByLast(const mu::float4x4& m);

private:
    NodeRecord* findNode(const std::string& path);
    void clearMergedSendState();

    void raiseMarkOf(NodeRecord& node) { node.markedAt = ++markSequence; }

    std::recursive_mutex nodeLock; // guards nodes
    std::unordered_map<std::string, NodeRecord> nodes;
    std::atomic<uint64_t> markSequence{0};
};

} // namespace ms
