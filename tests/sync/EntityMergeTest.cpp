/*
 * Exercises the merging in MyEntityManager: members added to a target path end up in one node
 * named after the target plus "/MergedMesh". Prepare builds those nodes, and the Collect calls
 * then list what a send would carry. Until ClearDirtyFlags runs, which stands for a send that
 * succeeded, another Prepare must yield the same lists again. The mapping from member path to
 * target decides which records are merged, and the last test covers where that mapping comes from.
 */
#include "sync/EntityMerge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "SyncTestUtil.h"
#include "platform/os/DebugOutput.h"
#include "sync/MyEntityManager.h"

namespace {

using ms::MyEntityManager;
using namespace synctest;

// A manager holding the hidden definition mesh "/d/1" (a unit triangle at the origin), which
// instance members reference.
struct MergeFixture : ::testing::Test {
    MergeFixture()
    {
        manager.UpdateRecord(makeTriangle("/d/1", false), false, true);
        // Without this the definition mesh would still be marked as new and could turn up in the
        // lists that the tests compare exactly.
        manager.ClearDirtyFlags();
    }

    // Local and world matrix are set alike, so a member counts as lying directly under the root,
    // whatever its path says.
    std::shared_ptr<ms::Transform> member(const std::string& path, const mu::float4x4& matrix)
    {
        auto node = makeNode(path, true, "/d/1");
        node->local_matrix = matrix;
        node->world_matrix = matrix;
        return node;
    }

    // Returns null when no entity has the path. The pointer owns nothing, so it may be followed
    // only while the list or the manager still holds the entity.
    template <class List>
    static const ms::Transform* find(const List& list, const std::string& path)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e->path == path; });
        return it == list.end() ? nullptr : static_cast<const ms::Transform*>(it->get());
    }

    MyEntityManager manager;
};

// A quarter turn about z, then a move along x. Elements 0 to 2 hold the image of the x axis and 4
// to 6 that of the y axis, so (1, 0, 0) goes to (x, 1, 0).
mu::float4x4 rotationZ90(float x)
{
    mu::float4x4 m = translation(x, 0.0f, 0.0f);
    m[0] = 0.0f;
    m[1] = 1.0f;
    m[4] = -1.0f;
    m[5] = 0.0f;
    return m;
}

TEST_F(MergeFixture, TheThreeBranchesSharedShearedAndOwn)
{
    mu::float4x4 sheared = translation(0.0f, 10.0f, 0.0f);
    sheared[4] = 1.0f; // the y axis leans into x
    // The second argument is the key of the shared mesh. Targets a and b use the same key with
    // matrices free of shear, so they can refer to one mesh; c has the key but is sheared, and e
    // has an empty key, so both get a mesh of their own.
    manager.SetMergedNode("/a", "def|mat", rotationZ90(2.0f));
    manager.SetMergedNode("/b", "def|mat", rotationZ90(4.0f));
    manager.SetMergedNode("/c", "def|mat", sheared);
    manager.SetMergedNode("/e", "", translation(7.0f, 0.0f, 0.0f));
    manager.AddMergedMember("/a", member("/a", rotationZ90(2.0f)));
    manager.AddMergedMember("/b", member("/b", rotationZ90(4.0f)));
    manager.AddMergedMember("/c", member("/c", sheared));
    manager.AddMergedMember("/e", member("/e", translation(7.0f, 0.0f, 0.0f)));
    manager.AddMergedMember("/e", member("/e/1", translation(9.0f, 0.0f, 0.0f)));
    manager.Prepare();
    auto transforms = manager.CollectDirtyTransforms();
    auto meshes = manager.CollectDirtyGeometries();

    EXPECT_EQ(pathsOf(transforms), (std::vector<std::string>{"/a/MergedMesh", "/b/MergedMesh"}));
    for (auto& t : transforms)
        EXPECT_EQ(t->reference, "def|mat");
    EXPECT_EQ(pathsOf(meshes), (std::vector<std::string>{"/c/MergedMesh", "/e/MergedMesh", "def|mat"}));

    const auto* shared = static_cast<const ms::Mesh*>(find(meshes, "def|mat"));
    EXPECT_EQ(shared->visibility & ms::Transform::kVisible, 0u);
    // Three points, not six: the mesh is built from the member of one target, although two targets
    // refer to it.
    ASSERT_EQ(shared->points.size(), 3u);
    // Built in its first target's frame: the member's points back at the definition's own.
    EXPECT_NEAR(shared->points[1].x, 1.0f, 1e-5f);
    EXPECT_NEAR(shared->points[1].y, 0.0f, 1e-5f);

    const auto* baked = static_cast<const ms::Mesh*>(find(meshes, "/c/MergedMesh"));
    EXPECT_NE(baked->visibility & ms::Transform::kVisible, 0u);
    // The shear is in the points, so the node's matrix must be the identity or it would be applied
    // twice.
    EXPECT_TRUE(MyEntityManager::NearEqual(baked->local_matrix, mu::float4x4::identity(), 1e-6f));
    EXPECT_NEAR(baked->points[2].x, 1.0f, 1e-5f); // (0, 1) sheared to (1, 11)
    EXPECT_NEAR(baked->points[2].y, 11.0f, 1e-5f);

    const auto* own = static_cast<const ms::Mesh*>(find(meshes, "/e/MergedMesh"));
    // Two members of three points each are joined in the frame of the target, which keeps its own
    // position of 7.
    EXPECT_EQ(own->points.size(), 6u);
    EXPECT_EQ(own->position.x, 7.0f);
}

TEST_F(MergeFixture, EmptiedNodesAreRemovedOnceAndRestoredNodesAreNotDeleted)
{
    // A target is mapped to itself as well, so the geometry of "/t" goes into the merged mesh
    // along with that of "/t/1".
    manager.mapping = {{"/t", "/t"}, {"/t/1", "/t"}};
    manager.UpdateRecord(member("/t", translation(1.0f, 0.0f, 0.0f)), true, true);
    manager.UpdateRecord(member("/t/1", translation(2.0f, 0.0f, 0.0f)), true, true);
    manager.Prepare();
    manager.ClearDirtyFlags();

    manager.EraseSubtree("/t");
    manager.RemoveMergedMember("/never", "/never/1"); // an unknown target: an empty dirty node
    for (int attempt = 0; attempt < 2; ++attempt) {   // the first send fails
        manager.Prepare();
        auto deletions = manager.CollectDeletions();
        std::vector<std::string> names;
        for (auto& identifier : deletions)
            names.push_back(identifier.name);
        std::sort(names.begin(), names.end());
        // Each name is listed once per attempt, and the second attempt repeats the first because
        // no flags were cleared. The members' own records are deleted along with the merged node
        // they emptied.
        EXPECT_EQ(names, (std::vector<std::string>{"/never/MergedMesh", "/t", "/t/1", "/t/MergedMesh"}));
    }

    // Members come back before a send succeeds: the merged node is set again, not deleted.
    manager.UpdateRecord(member("/t", translation(1.0f, 0.0f, 0.0f)), true, true);
    manager.UpdateRecord(member("/t/1", translation(2.0f, 0.0f, 0.0f)), true, true);
    manager.Prepare();
    for (auto& identifier : manager.CollectDeletions())
        EXPECT_NE(identifier.name, "/t/MergedMesh");
    EXPECT_TRUE(find(manager.CollectDirtyGeometries(), "/t/MergedMesh"));
}

TEST_F(MergeFixture, AfterAFailedSendEachMergedEntityGoesOutOnce)
{
    manager.SetMergedNode("/a", "def|mat", rotationZ90(2.0f));
    manager.SetMergedNode("/e", "", translation(7.0f, 0.0f, 0.0f));
    manager.AddMergedMember("/a", member("/a", rotationZ90(2.0f)));
    manager.AddMergedMember("/e", member("/e", translation(7.0f, 0.0f, 0.0f)));
    for (int attempt = 0; attempt < 3; ++attempt) { // nothing is cleared between the attempts
        SCOPED_TRACE(attempt);
        manager.Prepare();
        EXPECT_EQ(pathsOf(manager.CollectDirtyTransforms()), (std::vector<std::string>{"/a/MergedMesh"}));
        EXPECT_EQ(pathsOf(manager.CollectDirtyGeometries()),
                  (std::vector<std::string>{"/e/MergedMesh", "def|mat"}));
    }
    // A member added before the next attempt is in the shared mesh it sends.
    manager.AddMergedMember("/a", member("/a/1", rotationZ90(3.0f)));
    manager.Prepare();
    auto meshes = manager.CollectDirtyGeometries();
    const auto* shared = static_cast<const ms::Mesh*>(find(meshes, "def|mat"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->points.size(), 6u);
}

TEST_F(MergeFixture, MembersWithoutGeometryAddNothing)
{
    // The first member refers to a mesh that was not recorded and the second is given no
    // reference. The target still gets its merged mesh, with no points.
    manager.AddMergedMember("/t", makeNode("/t", true, "/d/missing"));
    manager.AddMergedMember("/t", makeNode("/t/1"));
    manager.Prepare();
    auto meshes = manager.CollectDirtyGeometries();
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_TRUE(static_cast<ms::Mesh&>(*meshes[0]).points.empty());
}

TEST(EntityMerge, MappingComesFromTheHandOverOrTheBuilder)
{
    MyEntityManager manager;
    int built = 0;
    manager.builder = [&built] {
        ++built;
        return MergeMapping{{"/0/1", "/0"}, {"/0", "/0"}};
    };
    os::DebugOutputRecorder recorder;
    // A mapping handed over beforehand takes precedence: it is used up by one rebuild, the builder
    // is not called and nothing is logged.
    manager.pendingMapping = {{"/9", "/9"}};
    manager.RebuildMergeMapping();
    EXPECT_EQ(built, 0);
    EXPECT_EQ(manager.ClassifyPath("/9"), 2);
    EXPECT_TRUE(manager.pendingMapping.empty());
    EXPECT_TRUE(recorder.text().empty());

    manager.RebuildMergeMapping();
    EXPECT_EQ(built, 1);
    // ClassifyPath gives 2 for a path that is its own target, 1 for a member merged into another
    // path and 0 for a path outside the mapping. The old "/9" gives 0, so a rebuild replaces the
    // mapping as a whole.
    EXPECT_EQ(manager.ClassifyPath("/0"), 2);
    EXPECT_EQ(manager.ClassifyPath("/0/1"), 1);
    EXPECT_EQ(manager.ClassifyPath("/9"), 0);
    EXPECT_EQ(manager.GetMergeTarget("/0/1"), "/0");
    // Only the start of the text is compared, since the measured time after it varies.
    EXPECT_EQ(recorder.text().rfind("[OrvaConverter Log] RebuildMergeMapping: Cost time: ", 0), 0u);

    // With neither a builder nor a mapping handed over, a rebuild leaves no merging at all.
    manager.builder = nullptr;
    manager.RebuildMergeMapping();
    EXPECT_TRUE(manager.mapping.empty());
}

} // namespace
