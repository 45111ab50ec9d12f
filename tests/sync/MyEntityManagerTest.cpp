/*
 * Drives an entity manager through whole send cycles and compares the paths and data it would hand
 * to a sender. Nodes and meshes go in through UpdateRecord, which leaves them dirty; Prepare then
 * settles what the next send carries, and the Collect methods read it out. Collecting clears
 * nothing, so a send counts as done only once ClearDirtyFlags runs, and a second Prepare and
 * collect shows what is still owed. Several tests clear once after their setup, so that later
 * results come from the edit under test alone.
 */
#include "sync/MyEntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "SyncTestUtil.h"

namespace {

using ms::MyEntityManager;
using namespace synctest;

// Returns the names in the order CollectDeletions yields them, unsorted, so the expected lists fix
// that order too. Deletions go by path alone, hence the id of -1.
std::vector<std::string> deletedNames(const MyEntityManager& manager)
{
    std::vector<std::string> names;
    for (const auto& identifier : manager.CollectDeletions()) {
        EXPECT_EQ(identifier.id, -1);
        names.push_back(identifier.name);
    }
    return names;
}

TEST(MyEntityManager, RegisteringBuildsThePathTreeAndVisibilityLooksUpward)
{
    MyEntityManager manager;
    manager.UpdateRecord(makeNode("/0/5"), true, true);
    manager.UpdateRecord(makeNode("/0/5/7"), true, true);
    EXPECT_TRUE(manager.GetNodeRecord("/0/5").children.count("/0/5/7"));
    // /0 was not registered itself; registering /0/5 links it into its parent's children all the
    // same.
    EXPECT_TRUE(manager.GetNodeRecord("/0").children.count("/0/5"));
    EXPECT_TRUE(manager.IsVisibleUpward("/0/5/7"));

    manager.ClearDirtyFlags();
    // Hiding /0/5 marks its subtree: /0/5/7 travels with only path, reference and flags, hidden.
    manager.UpdateRecord(makeNode("/0/5", false), true, true);
    EXPECT_FALSE(manager.IsVisibleUpward("/0/5/7"));
    manager.Prepare();
    auto transforms = manager.CollectDirtyTransforms();
    ASSERT_EQ(pathsOf(transforms), (std::vector<std::string>{"/0/5/7/Instance", "/0/5/Instance"}));
    for (const auto& t : transforms) {
        EXPECT_EQ(t->visibility & ms::Transform::kVisible, 0u) << t->path;
        // Only /0/5 was updated. The child was merely marked, so its position holds the unset
        // value instead of a real one.
        if (t->path == "/0/5/7/Instance") {
            EXPECT_EQ(t->position.x, ms::Transform::unsetFloat3().x);
        }
    }
    manager.ClearDirtyFlags();
    manager.Prepare();
    EXPECT_TRUE(manager.CollectDirtyTransforms().empty());
}

TEST(MyEntityManager, ErasingQueuesTheFormTheNodeWasSentAt)
{
    MyEntityManager manager;
    // Mapping /0/6 to itself makes it a merge target, which is deleted under its plain path. The
    // unmapped nodes are deleted under the path their transforms carry, with /Instance at the end.
    manager.mapping = {{"/0/6", "/0/6"}};
    manager.UpdateRecord(makeNode("/0/5"), true, true);
    manager.UpdateRecord(makeNode("/0/5/1"), true, true);
    manager.UpdateRecord(makeNode("/0/6"), true, true);
    manager.ClearDirtyFlags();
    manager.EraseSubtree("/0/5");
    manager.EraseRecord("/0/6");
    // A path without a record is queued as given, with no suffix and no error.
    manager.EraseRecord("/never");
    auto names = deletedNames(manager);
    EXPECT_EQ(names, (std::vector<std::string>{"/0/5/1/Instance", "/0/5/Instance", "/0/6", "/never"}));
    EXPECT_EQ(manager.recordCount(), 0u);
}

TEST(MyEntityManager, HiddenAndShownBeforeASendIsNotDeleted)
{
    MyEntityManager manager;
    manager.UpdateRecord(makeNode("/0/5"), true, true);
    manager.ClearDirtyFlags();
    // The erase queues a deletion that registering the same path must withdraw; otherwise the next
    // send would carry both the node and its deletion.
    manager.EraseRecord("/0/5");
    manager.UpdateRecord(makeNode("/0/5"), true, true);
    manager.Prepare();
    EXPECT_TRUE(manager.CollectDeletions().empty());
    EXPECT_EQ(pathsOf(manager.CollectDirtyTransforms()), std::vector<std::string>{"/0/5/Instance"});
}

// One edit that falls between noting and clearing, with what must still be owed after the clear.
// An empty list means nothing may be left, so clearing too little fails as well as clearing too
// much.
struct DuringSend {
    const char* name;
    std::function<void(MyEntityManager&)> edit; // between noting the send and clearing after it
    std::vector<std::string> transforms;        // what the next send carries
    std::vector<std::string> geometries;
    std::vector<std::string> deletions;
};

// The noted send carries /0/5 hidden (dirty), /0/5/7 marked by it, the hidden unused mesh /d/1
// (dirty, not sent) and the deletion of /0/9.
TEST(MyEntityManager, ClearAfterANotedSendKeepsEditsMadeDuringIt)
{
    // Without an edit the noted records are settled in full, so the first case expects three empty
    // lists. In the last case /0/8 had been sent as an instance and is deleted under that path,
    // while the noted deletion of /0/9 does not return.
    const DuringSend cases[] = {
        {"nothing", [](MyEntityManager&) {}, {}, {}, {}},
        {"the group shown again: its child is marked again, unchanged itself",
         [](MyEntityManager& m) { m.UpdateRecord(makeNode("/0/5"), true, true); },
         {"/0/5/7/Instance", "/0/5/Instance"},
         {},
         {}},
        {"the child moved",
         [](MyEntityManager& m) { m.UpdateRecord(makeNode("/0/5/7", true, {}, 3.0f), true, true); },
         {"/0/5/7/Instance"},
         {},
         {}},
        {"a first instance of the hidden mesh",
         [](MyEntityManager& m) { m.UpdateRecord(makeNode("/0/6", true, "/d/1"), true, true); },
         {"/0/6/Instance"},
         {"/d/1"},
         {}},
        {"another node erased", [](MyEntityManager& m) { m.EraseRecord("/0/8"); }, {}, {}, {"/0/8/Instance"}},
    };
    for (const DuringSend& c : cases) {
        SCOPED_TRACE(c.name);
        MyEntityManager manager;
        manager.UpdateRecord(makeNode("/0/5"), true, true);
        manager.UpdateRecord(makeNode("/0/5/7"), true, true);
        manager.UpdateRecord(makeNode("/0/8"), true, true);
        // From here on /0/5, /0/5/7 and /0/8 count as sent; the next three calls make up the send
        // to be noted.
        manager.ClearDirtyFlags();
        manager.UpdateRecord(makeNode("/0/5", false), true, true);
        manager.UpdateRecord(makeTriangle("/d/1", false), false, true);
        manager.EraseRecord("/0/9");
        manager.Prepare();
        // The note is taken after Prepare and before the edit, so that it holds the state being
        // sent and later changes can be told apart from it.
        MyEntityManager::NotedSend noted = manager.NoteDirtyRecords();
        ASSERT_EQ(pathsOf(manager.CollectDirtyTransforms()),
                  (std::vector<std::string>{"/0/5/7/Instance", "/0/5/Instance"}));
        ASSERT_TRUE(manager.CollectDirtyGeometries().empty());
        ASSERT_EQ(deletedNames(manager), std::vector<std::string>{"/0/9"});

        c.edit(manager);
        // Clearing without the note would also drop the flags the edit has just set.
        manager.ClearDirtyFlags(noted);
        manager.Prepare();
        EXPECT_EQ(pathsOf(manager.CollectDirtyTransforms()), c.transforms);
        EXPECT_EQ(pathsOf(manager.CollectDirtyGeometries()), c.geometries);
        EXPECT_EQ(deletedNames(manager), c.deletions);
    }
}

TEST(MyEntityManager, UnusedHiddenMeshesWaitForTheirFirstInstance)
{
    MyEntityManager manager;
    // Both meshes are hidden and have no instance; apart from their paths they differ in the last
    // argument alone. With true, /d/1 is held back; with false, /d/2 travels at once.
    manager.UpdateRecord(makeTriangle("/d/1", false), false, true);
    manager.UpdateRecord(makeTriangle("/d/2", false), false, false);
    manager.Prepare();
    EXPECT_EQ(pathsOf(manager.CollectDirtyGeometries()), std::vector<std::string>{"/d/2"});
    manager.ClearDirtyFlags();

    // The clear above must not settle the held-back mesh: it was not sent, so its first instance
    // has to bring it along.
    manager.UpdateRecord(makeNode("/0/1", true, "/d/1"), true, true);
    manager.Prepare();
    auto meshes = manager.CollectDirtyGeometries();
    ASSERT_EQ(pathsOf(meshes), std::vector<std::string>{"/d/1"});
    auto* mesh = static_cast<ms::Mesh*>(meshes[0].get());
    EXPECT_TRUE(mesh->refine_settings.flags & ms::RefineFlags::gen_tangents);
    manager.ClearDirtyFlags();
    manager.Prepare();
    EXPECT_TRUE(manager.CollectDirtyGeometries().empty());
}

TEST(MyEntityManager, MergedPathsTravelOnlyInsideTheirTarget)
{
    MyEntityManager manager;
    // Both paths merge into /0, so neither travels as a transform of its own; their triangles end
    // up in one mesh below the target.
    manager.mapping = {{"/0", "/0"}, {"/0/1", "/0"}};
    manager.UpdateRecord(makeTriangle("/d/1", false), false, true);
    manager.UpdateRecord(makeNode("/0", true, "/d/1"), true, true);
    auto member = makeNode("/0/1", true, "/d/1");
    member->local_matrix = translation(5.0f, 0.0f, 0.0f);
    manager.UpdateRecord(member, true, true);
    manager.Prepare();
    EXPECT_TRUE(manager.CollectDirtyTransforms().empty());
    // Merged instances do not count as users of the hidden mesh: only the merged mesh travels.
    auto meshes = manager.CollectDirtyGeometries();
    ASSERT_EQ(pathsOf(meshes), std::vector<std::string>{"/0/MergedMesh"});
    auto& merged = static_cast<ms::Mesh&>(*meshes[0]);
    // Two instances of a three-point triangle give six points.
    ASSERT_EQ(merged.points.size(), 6u);
    float max_x = 0.0f;
    for (const auto& p : merged.points)
        max_x = std::max(max_x, p.x);
    // The triangle reaches x = 1 and the member is shifted by 5, so its far point lands at 1 + 5 =
    // 6. A merge that ignored local_matrix would give 1.
    EXPECT_EQ(max_x, 6.0f);
}

TEST(MyEntityManager, AMeshCollectedTwiceKeepsItsUvs)
{
    MyEntityManager manager;
    auto mesh = makeTriangle("/d/1");
    mesh->indices = {2, 0, 1};
    mesh->m_uv[0] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
    manager.UpdateRecord(mesh, false, false);
    for (int send = 0; send < 2; ++send) { // the first send fails: nothing is cleared
        manager.Prepare();
        auto meshes = manager.CollectDirtyGeometries();
        ASSERT_EQ(meshes.size(), 1u);
        auto& sent = static_cast<ms::Mesh&>(*meshes[0]);
        // Each corner takes the value its index names: indices 2, 0, 1 turn 0, 1, 2 into 2, 0, 1.
        // Were the stored mesh reordered in place, the second round would gather again and yield
        // 1, 2, 0.
        EXPECT_EQ(sent.m_uv[0][0].x, 2.0f);
        EXPECT_EQ(sent.m_uv[0][1].x, 0.0f);
        EXPECT_EQ(sent.m_uv[0][2].x, 1.0f);
        EXPECT_EQ(sent.points.cdata(), mesh->points.cdata()) << "points are viewed, not copied";
    }
    EXPECT_EQ(mesh->m_uv[0][0].x, 0.0f);
}

// The sender writes a collected mesh after the entity lock is released; an update that replaces
// the record meanwhile returns the stored mesh to its pool.
TEST(MyEntityManager, ACollectedMeshOutlivesTheRecordItViews)
{
    MyEntityManager manager;
    manager.UpdateRecord(makeTriangle("/d/1", true, 3.0f), false, false);
    manager.Prepare();
    auto meshes = manager.CollectDirtyGeometries();
    ASSERT_EQ(meshes.size(), 1u);
    // Replaces the record while the collected mesh still views the old points, so the view has to
    // keep their storage alive.
    manager.UpdateRecord(makeTriangle("/d/1", true, 5.0f), false, false);
    auto reused = makeTriangle("/d/2", true, 9.0f); // may take the released mesh from the pool
    const auto& sent = static_cast<const ms::Mesh&>(*meshes[0]);
    ASSERT_EQ(sent.points.size(), 3u);
    // x = 3 and 4 belong to the first triangle; 5 or 9 would mean that its storage was released
    // and refilled.
    EXPECT_EQ(sent.points[0].x, 3.0f);
    EXPECT_EQ(sent.points[1].x, 4.0f);
    EXPECT_EQ(sent.indices.size(), 3u);
}

TEST(MyEntityManager, GatherReordersOnlyPerIndexAttributes)
{
    ms::Mesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.counts = {3, 3};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.m_uv[0] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Four values for four points are per point and stay as they are. Had they been gathered,
    // element 3 would follow index 0 and read 0.
    MyEntityManager::GatherAttributesByIndex(mesh);
    EXPECT_EQ(mesh.m_uv[0][3].x, 3.0f);
    // Six values match the six indices, so output i is the value at indices[i]: 0, 1, 2, 0, 2, 3.
    mesh.m_uv[0] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    MyEntityManager::GatherAttributesByIndex(mesh);
    std::vector<float> u;
    for (auto& uv : mesh.m_uv[0])
        u.push_back(uv.x);
    EXPECT_EQ(u, (std::vector<float>{0, 1, 2, 0, 2, 3}));
}

TEST(MyEntityManager, TransformMeshMirrorsWindingAndLeavesNearIdentityAlone)
{
    auto mesh = makeTriangle("/m");
    mesh->indices = {0, 2, 1};
    mu::float4x4 near = mu::float4x4::identity();
    // Both elements are off by 0.00005, which still counts as identity.
    near[0] = 1.00005f;
    near[15] = 1.00005f;
    MyEntityManager::TransformMesh(mesh, near);
    EXPECT_EQ(mesh->points[1].x, 1.0f);

    mu::float4x4 mirror = mu::float4x4::identity();
    mirror[0] = -2.0f;
    mirror[15] = 2.0f; // divided by the last element: a mirror in x
    // The x scale is -2 / 2 = -1, so x = 1 becomes -1. A mirror turns triangles inside out, which
    // swapping the first and last index makes up for: 0, 2, 1 becomes 1, 2, 0.
    MyEntityManager::TransformMesh(mesh, mirror);
    EXPECT_EQ(mesh->points[1].x, -1.0f);
    EXPECT_EQ(std::vector<int32_t>(mesh->indices.begin(), mesh->indices.end()),
              (std::vector<int32_t>{1, 2, 0}));
}

// A mesh whose geometry checksum fails, as a damaged mesh's may.
struct FailingChecksumMesh : ms::Mesh {
    uint64_t checksumGeom() const override { throw std::runtime_error("checksum failed"); }
};

TEST(MyEntityManager, DestructionDropsAFailedChecksum)
{
    // Held by pointer so that reset runs the destructor inside the test. There is nothing to
    // assert: reaching the end is the result.
    auto manager = std::make_unique<MyEntityManager>();
    auto mesh = std::make_shared<FailingChecksumMesh>();
    mesh->path = "/d/1";
    manager->UpdateRecord(mesh, false, true);
    manager.reset(); // a failure thrown out of the destructor ends the process
}

TEST(MyEntityManager, ClearForgetsNodesAndMergedNodes)
{
    MyEntityManager manager;
    manager.mapping = {{"/0", "/0"}};
    manager.UpdateRecord(makeTriangle("/0"), true, true);
    // Prepare runs first so that clear also has the state built for the merge target to drop.
    manager.Prepare();
    manager.clear();
    EXPECT_EQ(manager.recordCount(), 0u);
    EXPECT_TRUE(manager.GetNodeRecord("").children.empty());
}

TEST(MyEntityManager, ParallelUpdatesWhileSubtreesAreMarked)
{
    MyEntityManager manager;
    manager.UpdateRecord(makeNode("/0"), true, true);
    // Marks below /0 while other threads add children to it. The test takes no lock, so the
    // manager has to guard its own records.
    std::thread marker([&] {
        for (int i = 0; i < 200; ++i)
            manager.MarkSubtreeDirty("/0");
    });
    os::parallelFor(0, 500, [&](int i) {
        manager.UpdateRecord(makeNode("/0/" + std::to_string(i), i % 2 == 0, "/d/" + std::to_string(i % 7)),
                             true, true);
    });
    // Joined before Prepare, so no marking runs while the transforms are collected.
    marker.join();
    manager.Prepare();
    // The 500 children, hidden ones included, plus /0 itself.
    EXPECT_EQ(manager.CollectDirtyTransforms().size(), 501u);
    EXPECT_EQ(manager.GetNodeRecord("/0").children.size(), 500u);
}

} // namespace
