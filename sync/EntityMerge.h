#pragma once
// Merged nodes: for every merge target of the merge mapping, one mesh built from the geometry of
// all paths mapped to it (the target included), in the target's frame. Targets that show the same
// definition with the same material share one hidden merged mesh and travel as transforms of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "meshutil/VectorTypes.h"
#include "scene/Identifier.h"
#include "scene/Mesh.h"
#include "scene/Transform.h"

// Path text -> merge target path; a target maps to itself (the same alias as the readers').
using MergeMapping = std::unordered_map<std::string, std::string>;

namespace ms {

class MyEntityManager;

class EntityMerge {
public:
    struct MergedNodeInfo {
        std::string name; // target path + "/MergedMesh"
        std::string sharedName;
        mu::float4x4 matrix = mu::float4x4::identity(); // the target's world matrix
        TransformPtr entity;                            // last built for this node
        bool dirty = true;
        std::unordered_map<std::string, EntityPtr> members; // by member path
    };
    using MergedNodePtr = std::shared_ptr<MergedNodeInfo>;

    explicit EntityMerge(MyEntityManager* owner_manager) : owner(owner_manager) {}
    EntityMerge(const EntityMerge&) = delete;
    EntityMerge& operator=(const EntityMerge&) = delete;

    // At start: takes a handed-over pendingMapping, else runs the builder, else empties mapping.
    void RebuildMergeMapping();
    // Reads mapping without a lock: it changes only in RebuildMergeMapping, before any reader.
    std::string GetMergeTarget(const std::string& path) const;
    // 0: not mapped; 1: mapped to another path; 2: a merge target (mapped to itself).
    int ClassifyPath(const std::string& path) const;
    // The caller holds mergeLock.
    MergedNodePtr GetOrCreateMergedNode(const std::string& target);
    void SetMergedNode(const std::string& target, const std::string& shared_name, const mu::float4x4& matrix);
    void AddMergedMember(const std::string& target, EntityPtr member);
    void RemoveMergedMember(const std::string& target, const std::string& path);
    // Rebuilds every dirty merged node into the three per-send lists.
    void RebuildMergeNodes();
    MeshPtr BuildMergedMesh(const std::string& name, const MergedNodeInfo& node);

    MyEntityManager* owner;
    MergeMapping mapping;
    MergeMapping pendingMapping;
    std::function<MergeMapping()> builder;

protected:
    // Lock order: see sync/MeshManager.h. Guards everything below.
    std::mutex mergeLock;
    std::unordered_map<std::string, MergedNodePtr> mergedNodes;
    std::unordered_map<std::string, TransformPtr> sharedMergedMeshes;
    std::vector<TransformPtr> dirtyMergedTransforms;
    std::vector<TransformPtr> dirtyMergedGeometries;
    std::vector<Identifier> removedMergedNodes;
    // Names of the merged nodes that the last RebuildMergeNodes built with members: a removal of
    // them queued by an earlier, failed send is stale.
    std::unordered_set<std::string> rebuiltMergedNodes;
};

} // namespace ms
