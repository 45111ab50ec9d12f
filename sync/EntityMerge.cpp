/*
 * Collects the members of each merge target and turns the targets that changed into scene nodes to
 * send. The mapping decides which path belongs to which target and has to be in place before paths
 * are classified. Changes of members and matrices are then recorded per target under mergeLock,
 * and RebuildMergeNodes builds a mesh, or a transform that refers to a shared mesh, for each
 * target still marked dirty. It leaves the dirty marks set.
 */
#include "sync/EntityMerge.h"

#include <cstdio>
#include <string>

#include "meshutil/Math.h"
#include "meshutil/Time.h"
#include "platform/os/DebugOutput.h"
#include "scene/Pool.h"
#include "sync/MyEntityManager.h"

namespace ms {

namespace {

std::string formatSeconds(int64_t start_ns)
{
    // Nanoseconds become seconds with six decimals: 1500000000 ns gives "1.500000".
    char text[64];
    std::snprintf(text, sizeof(text), "%f", double(mu::now() - start_ns) / 1e9);
    return text;
}

void assignDividedMatrix(Transform& t) { t.assignMatrix(MyEntityManager::DivideByLast(t.local_matrix)); }

} // namespace

void EntityMerge::RebuildMergeMapping()
{
    // A handed-over mapping is used once: the swap installs it, and the clear drops the old
    // mapping that the swap left here. The next call without a new one falls through to the
    // builder.
    if (!pendingMapping.empty()) {
        mapping.swap(pendingMapping);
        pendingMapping.clear();
    } else if (builder) {
        int64_t t0 = mu::now();
        mapping = builder();
        std::string line =
            "[OrvaConverter Log] RebuildMergeMapping: Cost time: " + formatSeconds(t0) + " s.\n";
        os::debugOutput(std::u16string(line.begin(), line.end()));
    } else {
        mapping.clear();
    }
}

std::string EntityMerge::GetMergeTarget(const std::string& path) const
{
    auto it = mapping.find(path);
    return it == mapping.end() ? std::string() : it->second;
}

int EntityMerge::ClassifyPath(const std::string& path) const
{
    // With the mapping {A: A, B: A}, A gives 2, B gives 1 and an unknown C gives 0.
    auto it = mapping.find(path);
    if (it == mapping.end())
        return 0;
    return it->second == path ? 2 : 1;
}

EntityMerge::MergedNodePtr EntityMerge::GetOrCreateMergedNode(const std::string& target)
{
    // operator[] inserts a null pointer for a new target, which the block below replaces, so
    // callers get a usable node. A new node starts dirty.
    auto& node = mergedNodes[target];
    if (!node) {
        node = std::make_shared<MergedNodeInfo>();
        node->name = target + "/MergedMesh";
    }
    return node;
}

void EntityMerge::SetMergedNode(const std::string& target, const std::string& shared_name,
                                const mu::float4x4& matrix)
{
    std::lock_guard<std::mutex> lock(mergeLock);
    auto node = GetOrCreateMergedNode(target);
    node->sharedName = shared_name;
    node->matrix = matrix;
}

void EntityMerge::AddMergedMember(const std::string& target, EntityPtr member)
{
    // A member that arrives under a path already present replaces the earlier one, and the node is
    // rebuilt in either case.
    std::lock_guard<std::mutex> lock(mergeLock);
    auto node = GetOrCreateMergedNode(target);
    std::string path = member->path;
    node->members[path] = std::move(member);
    node->dirty = true;
}

void EntityMerge::RemoveMergedMember(const std::string& target, const std::string& path)
{
    std::lock_guard<std::mutex> lock(mergeLock);
    auto node = GetOrCreateMergedNode(target);
    // The node stays in mergedNodes even when its last member goes: the empty member list is what
    // makes RebuildMergeNodes queue the removal of its name.
    node->members.erase(path);
    node->dirty = true;
}

void EntityMerge::RebuildMergeNodes()
{
    int64_t t0 = mu::now();
    // Held for the whole rebuild, including the calls of owner->GetMemberMesh. The mutex is not
    // recursive, so nothing called from here may enter SetMergedNode, AddMergedMember or
    // RemoveMergedMember.
    std::lock_guard<std::mutex> lock(mergeLock);
    rebuiltMergedNodes.clear();
    // Nodes stay dirty until a send succeeds, so every entry of an earlier, failed send is built
    // again below: the lists start empty, and each merged entity goes out once.
    sharedMergedMeshes.clear();
    dirtyMergedTransforms.clear();
    dirtyMergedGeometries.clear();
    for (auto& [target, node] : mergedNodes) {
        if (!node->dirty)
            continue;
        if (node->members.empty()) {
            removedMergedNodes.emplace_back(node->name, -1);
            continue;
        }
        rebuiltMergedNodes.insert(node->name);
        if (!node->sharedName.empty()) {
            // The first dirty node with a given shared name builds the mesh from its own members,
            // and later ones reuse it. This relies on equal names meaning equal geometry in the
            // target's frame: two targets named "/[D]5[M]9____" give one hidden mesh and two
            // visible nodes.
            TransformPtr& shared = sharedMergedMeshes[node->sharedName];
            if (!shared) {
                shared = BuildMergedMesh(node->sharedName, *node);
                setBit(shared->visibility, Transform::kVisible, false);
                assignDividedMatrix(*shared);
                dirtyMergedGeometries.push_back(shared);
            }
            TransformPtr instance;
            if (!mu::IsOrthogonal(node->matrix, 1e-6f)) {
                // A sheared target cannot reference the shared mesh: it gets the shear baked in.
                instance = std::static_pointer_cast<Transform>(shared->clone(true));
                setBit(instance->visibility, Transform::kVisible, true);
                if (auto* mesh = dynamic_cast<Mesh*>(instance.get())) {
                    MyEntityManager::TransformMesh(*mesh, node->matrix);
                    // The vertices already contain the node's matrix now; keeping it here as well
                    // would apply it twice.
                    mesh->local_matrix = mu::float4x4::identity();
                }
            } else {
                instance = makePooled<Transform>();
                instance->setIdentity();
                instance->reference = shared->path;
                instance->local_matrix = node->matrix;
            }
            // Set after the branches because a clone still carries the shared mesh's path, and two
            // entities would otherwise go out under one name.
            instance->path = node->name;
            assignDividedMatrix(*instance);
            (instance->isGeometry() ? dirtyMergedGeometries : dirtyMergedTransforms).push_back(instance);
            node->entity = instance;
        } else {
            MeshPtr mesh = BuildMergedMesh(node->name, *node);
            // Baking the matrix undoes the inverse that BuildMergedMesh applied: the vertices are
            // back in world coordinates and the node's matrix becomes the identity.
            if (!mu::IsOrthogonal(mesh->local_matrix, 1e-6f)) {
                mesh = std::static_pointer_cast<Mesh>(mesh->clone(true));
                MyEntityManager::TransformMesh(*mesh, mesh->local_matrix);
                mesh->local_matrix = mu::float4x4::identity();
            }
            assignDividedMatrix(*mesh);
            dirtyMergedGeometries.push_back(mesh);
            node->entity = mesh;
        }
    }
    os::debugOutput("[OrvaConverter Log] RebuildMergeNodes: Cost time: " + formatSeconds(t0) + " s.\n");
    os::debugOutput(
        "[OrvaConverter Log] RebuildMergeNodes: Dirty origin num: (not implemented)0. Dirty merged "
        "geometry num: " +
        std::to_string(dirtyMergedGeometries.size()) +
        ". Dirty merged transform num: " + std::to_string(dirtyMergedTransforms.size()) +
        ". All merged num: " + std::to_string(mergedNodes.size()) + "\n");
}

MeshPtr EntityMerge::BuildMergedMesh(const std::string& name, const MergedNodeInfo& node)
{
    auto mesh = makePooled<Mesh>();
    mesh->setIdentity();
    mesh->path = name;
    for (const auto& [path, member] : node.members) {
        // A member without a mesh or without points adds nothing; if that holds for all members,
        // the result is an empty mesh, not null.
        MeshPtr geometry = owner->GetMemberMesh(member);
        if (geometry && !geometry->points.empty())
            mesh->append(*geometry);
    }
    mesh->local_matrix = node.matrix;
    // Member meshes are taken to be in world coordinates, and node.matrix has to be invertible.
    // For a target moved by 10 along x, a vertex at x = 12 is stored as 2, and local_matrix brings
    // it back to 12.
    MyEntityManager::TransformMesh(*mesh, mu::invert(node.matrix));
    return mesh;
}

} // namespace ms
