/*
 * Checks how the entity manager keeps one record per path: which dirty flags an add raises, how
 * orders are numbered, how deletions are queued and taken back, and how background geometry
 * checksums are awaited. Most tests add small transforms or triangles, let pending work finish,
 * clear the flags as after a send, change something, and read the record again. Tests about
 * waiting use a mesh whose checksum is held at a gate, usually opened by a helper thread while the
 * manager call under test blocks. Such a gate has to be opened, or have its opening scheduled,
 * before a call that waits for the checksum, otherwise the test hangs.
 */
#include "exchange/EntityManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/os/Parallel.h"
#include "platform/os/Task.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Transform.h"

namespace {

using ms::EntityManager;

std::shared_ptr<ms::Transform> makeTransform(const std::string& path, float x = 0.0f)
{
    auto transform = ms::makePooled<ms::Transform>();
    transform->path = path;
    transform->position = {x, 0.0f, 0.0f};
    return transform;
}

// The two numbers steer different checksums: `x` changes only the placement, while `size` changes
// the points and so the geometry. Tests vary one or both to choose which dirty flag should rise.
std::shared_ptr<ms::Mesh> makeTriangle(const std::string& path, float x = 0.0f, float size = 1.0f)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = path;
    mesh->position = {x, 0.0f, 0.0f};
    mesh->points = {{0.0f, 0.0f, 0.0f}, {size, 0.0f, 0.0f}, {0.0f, size, 0.0f}};
    mesh->counts = {3};
    mesh->indices = {0, 1, 2};
    return mesh;
}

// A mesh whose geometry checksum blocks until the test opens the gate (its own, or one that many
// meshes share), so that a pending background checksum can be observed; `finished` counts the
// checksums it returned.
class GatedMesh : public ms::Mesh {
public:
    // This relies on declaration order: `opener` is declared before `m_gate`, so the promise
    // exists when its future is taken here. Moving `m_gate` above it would read an unconstructed
    // promise.
    GatedMesh() : m_gate(opener.get_future().share()) {}
    // With a shared gate the mesh's own `opener` is connected to nothing, so `open()` would not
    // release this mesh; the owner of the shared promise has to do it.
    explicit GatedMesh(std::shared_future<void> gate) : m_gate(std::move(gate)) {}
    // Runs on a background thread once the mesh is added. The order is wait, then fail or compute,
    // then count, so a checksum that throws never shows up in `finished`.
    uint64_t checksumGeom() const override
    {
        m_gate.wait();
        if (fail)
            throw std::runtime_error("checksum failed");
        uint64_t checksum = ms::Mesh::checksumGeom();
        ++finished;
        return checksum;
    }
    // Can be called once per mesh, because a second `set_value` on the same promise throws.
    void open() { opener.set_value(); }

    std::promise<void> opener;
    // A plain bool read by the background task, so it must be set before the mesh is added.
    bool fail = false;
    // Mutable because the const checksum method increments it, and atomic because that happens on
    // another thread than the one reading it.
    mutable std::atomic<int> finished{0};

private:
    std::shared_future<void> m_gate;
};

// A default-constructed `shared_future` is not valid, which selects the mesh with its own gate.
// The shape equals that of `makeTriangle` with size 1, so replacing a triangle of another size
// counts as a geometry change.
std::shared_ptr<GatedMesh> makeGatedTriangle(const std::string& path, std::shared_future<void> gate = {})
{
    auto mesh = gate.valid() ? std::make_shared<GatedMesh>(std::move(gate)) : std::make_shared<GatedMesh>();
    mesh->path = path;
    mesh->points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    mesh->counts = {3};
    mesh->indices = {0, 1, 2};
    return mesh;
}

// Opens the gate from another thread after a delay that a caller which does not wait would lose.
std::thread openLater(const std::shared_ptr<GatedMesh>& mesh)
{
    // The lambda holds its own `shared_ptr`, keeping the mesh alive until the gate is open. The
    // caller must join the returned thread, since destroying a joinable `std::thread` terminates
    // the program.
    return std::thread([mesh] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mesh->open();
    });
}

// The test-side view of one record, read through the visitor so that it never creates a record.
struct Flags {
    bool found = false;
    bool dirty_trans = false;
    bool dirty_geom = false;
    bool touched = false;
    int32_t order = 0;
    uint64_t checksum_trans = 0;
    uint64_t checksum_geom = 0;
};

// Returns the default flags, with `found` false, when no record has the path. Looking it up with
// `getRecord` instead would create the record and take back a queued deletion, changing the state
// being checked.
Flags flagsOf(EntityManager& manager, const std::string& wanted)
{
    Flags flags;
    manager.visitRecords([&](const std::string& path, EntityManager::Record& record) {
        if (path != wanted)
            return;
        // Filled by position, so this list must follow the field order of `Flags`.
        flags = {true,         record.dirty_trans,    record.dirty_geom,   record.touched,
                 record.order, record.checksum_trans, record.checksum_geom};
    });
    return flags;
}

// One row of the table below: `first` is added, the flags are optionally cleared, then `second` is
// added under the same path. The entities come from factories so that each is built fresh when its
// row runs. The last two fields are the flags expected afterwards.
struct DirtyCase {
    const char* name;
    std::function<std::shared_ptr<ms::Entity>()> first;
    std::function<std::shared_ptr<ms::Entity>()> second;
    bool always_mark_dirty;
    bool clear_between;
    bool dirty_trans;
    bool dirty_geom;
};

// At most one flag is expected per row: a mesh whose geometry changed raises only `dirty_geom`,
// even if it also moved, while a mesh that only moved raises `dirty_trans`. Rows without a clear
// show that an unchanged second add does not lower a flag that is still waiting to be sent.
TEST(EntityManager, RaisesTheDirtyFlagsOfWhatChanged)
{
    const DirtyCase cases[] = {
        {"transform unchanged", [] { return makeTransform("/0/1"); }, [] { return makeTransform("/0/1"); },
         false, true, false, false},
        {"transform moved", [] { return makeTransform("/0/1"); }, [] { return makeTransform("/0/1", 2.0f); },
         false, true, true, false},
        {"transform unchanged, twice without a send", [] { return makeTransform("/0/1"); },
         [] { return makeTransform("/0/1"); }, false, false, true, false},
        {"transform hidden", [] { return makeTransform("/0/1"); },
         [] {
             auto t = makeTransform("/0/1");
             t->visibility &= ~4u;
             return t;
         },
         false, true, true, false},
        {"transform unchanged, always mark dirty", [] { return makeTransform("/0/1"); },
         [] { return makeTransform("/0/1"); }, true, true, true, false},
        {"mesh unchanged", [] { return makeTriangle("/0/2"); }, [] { return makeTriangle("/0/2"); }, false,
         true, false, false},
        {"mesh moved only", [] { return makeTriangle("/0/2"); }, [] { return makeTriangle("/0/2", 5.0f); },
         false, true, true, false},
        {"mesh changed and moved", [] { return makeTriangle("/0/2"); },
         [] { return makeTriangle("/0/2", 5.0f, 3.0f); }, false, true, false, true},
        {"mesh topology changed", [] { return makeTriangle("/0/2"); },
         [] {
             auto mesh = makeTriangle("/0/2");
             // The fourth point turns the triangle into a quad, so the count and the index list
             // have to grow along with it.
             mesh->points.push_back({1.0f, 1.0f, 0.0f});
             mesh->counts = {4};
             mesh->indices = {0, 1, 3, 2};
             return mesh;
         },
         false, true, false, true},
        {"mesh hidden", [] { return makeTriangle("/0/2"); },
         [] {
             auto mesh = makeTriangle("/0/2");
             // Visibility counts towards the transform side, so hiding a mesh is expected to leave
             // its geometry flag down.
             mesh->visibility &= ~4u;
             return mesh;
         },
         false, true, true, false},
        {"mesh unchanged, always mark dirty", [] { return makeTriangle("/0/2"); },
         [] { return makeTriangle("/0/2"); }, true, true, false, true},
        {"mesh unchanged, twice without a send", [] { return makeTriangle("/0/2"); },
         [] { return makeTriangle("/0/2"); }, false, false, false, true},
        {"mesh becomes a transform", [] { return makeTriangle("/0/2"); },
         [] { return makeTransform("/0/2"); }, false, false, false, false},
    };
    for (const DirtyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntityManager manager;
        auto first = c.first();
        manager.add(first);
        // Lets the first checksum finish, so the second add is compared with a settled record.
        manager.waitAll();
        if (c.clear_between)
            manager.clearDirtyFlags();
        // Switched on only after the first add, so that it affects the second one alone.
        manager.setAlwaysMarkDirty(c.always_mark_dirty);
        auto second = c.second();
        manager.add(second);
        Flags flags = flagsOf(manager, second->path);
        ASSERT_TRUE(flags.found);
        EXPECT_EQ(flags.dirty_trans, c.dirty_trans);
        EXPECT_EQ(flags.dirty_geom, c.dirty_geom);
        EXPECT_TRUE(flags.touched);
        // Adding to an existing path keeps the number given by the first add.
        EXPECT_EQ(flags.order, 1);
    }
}

// A new mesh gets both checksums recorded but only `dirty_geom` raised; a transform has no
// geometry, so its geometry checksum stays 0. The assigned number is also written back into the
// entity's own `order`.
TEST(EntityManager, NewEntityIsNumberedAndDirtyOfItsKind)
{
    EntityManager manager;
    auto transform = makeTransform("/0/1", 1.0f);
    auto mesh = makeTriangle("/0/2", 2.0f);
    manager.add(transform);
    manager.add(mesh);

    Flags t = flagsOf(manager, "/0/1");
    EXPECT_TRUE(t.dirty_trans);
    EXPECT_FALSE(t.dirty_geom);
    EXPECT_TRUE(t.touched);
    EXPECT_EQ(t.checksum_trans, transform->checksumTrans());
    EXPECT_EQ(t.checksum_geom, 0u);

    Flags m = flagsOf(manager, "/0/2");
    EXPECT_FALSE(m.dirty_trans);
    EXPECT_TRUE(m.dirty_geom);
    EXPECT_EQ(m.checksum_trans, mesh->checksumTrans());
    EXPECT_EQ(m.checksum_geom, mesh->checksumGeom());

    EXPECT_EQ(t.order, 1);
    EXPECT_EQ(m.order, 2);
    EXPECT_EQ(transform->order, 1);
    EXPECT_EQ(mesh->order, 2);
}

// The second add changes size and position together, which raises only the geometry flag. Had the
// record kept the transform checksum for x 0, the third add at x 5 would look like a move and
// raise `dirty_trans`.
TEST(EntityManager, ChangedGeometryRefreshesTheTransformChecksumToo)
{
    EntityManager manager;
    manager.add(makeTriangle("/0/2"));
    manager.waitAll();
    manager.clearDirtyFlags();
    auto moved = makeTriangle("/0/2", 5.0f, 3.0f);
    manager.add(moved);
    manager.waitAll();
    manager.clearDirtyFlags();
    // The same placement again is no move: the checksum taken with the geometry change counts.
    manager.add(makeTriangle("/0/2", 5.0f, 3.0f));
    Flags flags = flagsOf(manager, "/0/2");
    EXPECT_EQ(flags.checksum_trans, moved->checksumTrans());
    EXPECT_FALSE(flags.dirty_trans);
    EXPECT_FALSE(flags.dirty_geom);
}

// Clearing drops the records but not the counter. Here "/a" and "/b" take 1 and 2, the repeated
// "/a" takes none, and after the clear "/a" comes back as 3 and "/c" follows as 4.
TEST(EntityManager, KeepsNumberingAcrossClear)
{
    EntityManager manager;
    manager.add(makeTransform("/a"));
    manager.add(makeTransform("/b"));
    manager.add(makeTransform("/a", 3.0f));
    EXPECT_EQ(flagsOf(manager, "/a").order, 1);
    EXPECT_EQ(flagsOf(manager, "/b").order, 2);

    manager.clear();
    EXPECT_EQ(manager.recordCount(), 0u);
    auto again = makeTransform("/a");
    manager.add(again);
    EXPECT_EQ(again->order, 3);
    auto mesh = makeTriangle("/c");
    manager.add(mesh);
    EXPECT_EQ(mesh->order, 4);
}

TEST(EntityManager, QueuesUntouchedEntitiesAsDeleted)
{
    EntityManager manager;
    auto kept = makeTransform("/0/1");
    auto touched = makeTransform("/0/2");
    auto gone = makeTriangle("/0/3");
    // The host id has to travel with the deletion, which is checked below as the queued `id`.
    gone->host_id = 7;
    manager.add(kept);
    manager.add(touched);
    manager.add(gone);
    manager.waitAll();
    // Also lowers `touched` on the records, so that only what is added or touched from here on
    // survives `eraseUntouched`.
    manager.clearDirtyFlags();

    manager.add(kept);
    manager.touch("/0/2");
    manager.touch("/0/9"); // no record: creates nothing
    manager.eraseUntouched();

    ASSERT_EQ(manager.getDeleted().size(), 1u);
    EXPECT_EQ(manager.getDeleted()[0].name, "/0/3");
    EXPECT_EQ(manager.getDeleted()[0].id, 7);
    EXPECT_EQ(manager.recordCount(), 2u);
    EXPECT_FALSE(flagsOf(manager, "/0/9").found);
    EXPECT_TRUE(flagsOf(manager, "/0/2").touched);

    // The deletion list belongs to what was sent, so the same call that lowers the flags empties
    // it.
    manager.clearDirtyFlags();
    EXPECT_TRUE(manager.getDeleted().empty());
}

// Makes these two members publicly callable, so tests can queue and erase directly without going
// through `eraseUntouched`.
class QueueingManager : public EntityManager {
public:
    using EntityManager::eraseRecord;
    using EntityManager::queueDeleted;
};

TEST(EntityManager, LookupTakesOnlyTheFirstQueuedDeletionBack)
{
    QueueingManager manager;
    manager.queueDeleted({"/a", 1});
    manager.queueDeleted({"/b", -1});
    manager.queueDeleted({"/a", 2});
    manager.queueDeleted({"/c", 3});
    // Asking for a path means it is in use again, so one queued deletion of it is withdrawn. Only
    // the entry with id 1 goes; the later "/a" with id 2 stays, and the others keep their order.
    manager.getRecord("/a");
    ASSERT_EQ(manager.getDeleted().size(), 3u);
    EXPECT_EQ(manager.getDeleted()[0].name, "/b");
    EXPECT_EQ(manager.getDeleted()[1].name, "/a");
    EXPECT_EQ(manager.getDeleted()[1].id, 2);
    EXPECT_EQ(manager.getDeleted()[2].name, "/c");

    // An add withdraws a queued deletion in the same way as a plain lookup.
    manager.add(makeTransform("/c"));
    ASSERT_EQ(manager.getDeleted().size(), 2u);
    EXPECT_EQ(manager.getDeleted()[1].name, "/a");
}

// Lists paths in the order the manager visits them. The expected lists hold at most one path, so
// the comparison does not depend on that order.
std::vector<std::string> dirtyPaths(EntityManager& manager)
{
    std::vector<std::string> paths;
    manager.visitRecords([&](const std::string& path, EntityManager::Record& record) {
        if (record.dirty_trans || record.dirty_geom)
            paths.push_back(path);
    });
    return paths;
}

std::vector<std::string> namesOf(const std::vector<ms::Identifier>& identifiers)
{
    std::vector<std::string> names;
    for (const auto& identifier : identifiers)
        names.push_back(identifier.name);
    return names;
}

// `during_send` stands for the scene changing while a send is in progress; the two lists are what
// must still be pending for the next send.
struct SendOverlapCase {
    const char* name;
    std::function<void(QueueingManager&)> during_send; // between noting and clearing
    std::vector<std::string> dirty;                    // after the clear
    std::vector<std::string> deleted;
};

// A send is noted with /a (at x 1) and /m (at x 1, size 2) dirty and /x queued as deleted; what
// changes while it is under way must survive the clear after its success.
TEST(EntityManager, ClearAfterANotedSendSparesWhatChangedDuringIt)
{
    const SendOverlapCase cases[] = {
        {"nothing changed", [](QueueingManager&) {}, {}, {}},
        {"transform moved", [](QueueingManager& m) { m.add(makeTransform("/a", 2.0f)); }, {"/a"}, {}},
        {"transform moved and back",
         [](QueueingManager& m) {
             // Ends at the x that was noted, so nothing is left to send. The clear therefore has
             // to go by the state the record ends in, not by whether it was touched in between.
             m.add(makeTransform("/a", 2.0f));
             m.add(makeTransform("/a", 1.0f));
         },
         {},
         {}},
        {"mesh reshaped", [](QueueingManager& m) { m.add(makeTriangle("/m", 1.0f, 3.0f)); }, {"/m"}, {}},
        {"mesh moved", [](QueueingManager& m) { m.add(makeTriangle("/m", 5.0f, 2.0f)); }, {"/m"}, {}},
        {"mesh added again unchanged",
         [](QueueingManager& m) { m.add(makeTriangle("/m", 1.0f, 2.0f)); },
         {},
         {}},
        {"new record", [](QueueingManager& m) { m.add(makeTransform("/n")); }, {"/n"}, {}},
        {"another deletion queued",
         [](QueueingManager& m) {
             m.queueDeleted({"/y", -1});
         },
         {},
         {"/y"}},
        {"the sent deletion queued again",
         [](QueueingManager& m) {
             // Now "/x" is queued twice, and only the noted entry may go; removing by name alone
             // would lose the newer one.
             m.queueDeleted({"/x", -1});
         },
         {},
         {"/x"}},
        {"the sent deletion taken back",
         [](QueueingManager& m) {
             // The lookup removes the noted "/x", so "/y" moves into its place. A clear that
             // simply dropped as many entries as were noted would lose "/y".
             m.getRecord("/x");
             m.queueDeleted({"/y", -1});
         },
         {},
         {"/y"}},
    };
    for (const SendOverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        QueueingManager manager;
        manager.add(makeTransform("/a"));
        manager.add(makeTriangle("/m"));
        manager.add(makeTransform("/clean"));
        manager.queueDeleted({"/x", -1});
        // This first round gets everything sent once, so that the second round starts from clean
        // records and "/clean" has nothing left to report.
        ms::NotedChanges noted = manager.noteDirtyRecords();
        ASSERT_EQ(noted.records.size(), 3u);
        manager.clearDirtyFlags(noted);
        EXPECT_TRUE(dirtyPaths(manager).empty());

        manager.add(makeTransform("/a", 1.0f));
        manager.add(makeTriangle("/m", 1.0f, 2.0f));
        manager.queueDeleted({"/x", -1});
        noted = manager.noteDirtyRecords();
        ASSERT_EQ(noted.records.size(), 2u) << "/clean is not noted";
        // Has to run between noting and clearing, as that is the overlap being tested.
        c.during_send(manager);
        manager.clearDirtyFlags(noted);
        EXPECT_EQ(dirtyPaths(manager), c.dirty);
        EXPECT_EQ(namesOf(manager.getDeleted()), c.deleted);
    }
}

// The checksum is still held at the gate when the erase starts, so the erase must block until the
// helper thread opens it. It returns true for a record it removed and false once the path is gone.
// Unlike `eraseUntouched`, it leaves no deletion behind.
TEST(EntityManager, EraseRecordWaitsAndQueuesNothing)
{
    QueueingManager manager;
    auto mesh = makeGatedTriangle("/g");
    manager.add(mesh);
    std::thread opener = openLater(mesh);
    EXPECT_TRUE(manager.eraseRecord("/g")); // must not free the record under its running task
    opener.join();
    EXPECT_FALSE(manager.eraseRecord("/g"));
    EXPECT_EQ(manager.recordCount(), 0u);
    EXPECT_TRUE(manager.getDeleted().empty());
}

// A lookup alone creates a record with no entity, no number and `touched` down. When it is erased
// there is no entity to supply a host id, so the deletion carries the path and an id of -1.
TEST(EntityManager, ErasingARecordWithoutEntityQueuesItsPath)
{
    EntityManager manager;
    EntityManager::Record& empty = manager.getRecord("/0/5");
    EXPECT_FALSE(empty.entity);
    EXPECT_EQ(empty.order, 0);
    manager.eraseUntouched();
    ASSERT_EQ(manager.getDeleted().size(), 1u);
    EXPECT_EQ(manager.getDeleted()[0].name, "/0/5");
    EXPECT_EQ(manager.getDeleted()[0].id, -1);
    EXPECT_EQ(manager.recordCount(), 0u);
}

// A caller may hold a record reference while other threads insert, so the storage must not move
// its records. The lookup of "/m" takes no number; the 2000 transforms use 1 to 2000, which leaves
// 2001 for "/m".
TEST(EntityManager, RecordReferencesSurviveConcurrentInsertions)
{
    EntityManager manager;
    EntityManager::Record& early = manager.getRecord("/m");
    os::parallelFor(0, 2000, [&](int i) { manager.add(makeTransform("/p" + std::to_string(i))); });
    early.touched = true;
    manager.add(makeTransform("/m", 4.0f));
    EXPECT_EQ(&manager.getRecord("/m"), &early);
    EXPECT_EQ(early.order, 2001);
}

TEST(EntityManager, ConcurrentAddsGetDistinctNumbers)
{
    EntityManager manager;
    constexpr int count = 400;
    // Each index has its own path, so the threads compete for the numbering and the record
    // storage, not for a single record.
    os::parallelFor(0, count, [&](int i) {
        std::string path = "/0/" + std::to_string(i);
        if (i % 2)
            manager.add(makeTriangle(path, float(i), 1.0f + float(i)));
        else
            manager.add(makeTransform(path, float(i)));
    });
    std::set<int32_t> orders;
    int dirty = 0;
    manager.visitRecordsParallel([](const std::string&, EntityManager::Record& record) {
        record.touched = false; // each visit changes only its own record
    });
    manager.visitRecords([&](const std::string&, EntityManager::Record& record) {
        orders.insert(record.order);
        EXPECT_FALSE(record.touched);
        EXPECT_FALSE(record.checksum_task.valid());
        dirty += record.dirty_trans || record.dirty_geom;
    });
    // 400 distinct numbers with lowest 1 and highest 400 mean that none was skipped or given out
    // twice.
    EXPECT_EQ(orders.size(), size_t(count));
    EXPECT_EQ(*orders.begin(), 1);
    EXPECT_EQ(*orders.rbegin(), count);
    EXPECT_EQ(dirty, count);
}

TEST(EntityManager, VisitorSeesFinishedChecksums)
{
    EntityManager manager;
    auto mesh = makeGatedTriangle("/g");
    manager.add(mesh);
    std::thread opener = openLater(mesh);
    Flags flags = flagsOf(manager, "/g");
    opener.join();
    // The qualified call runs the base version directly, so it neither waits at the gate nor adds
    // to `finished`.
    EXPECT_EQ(flags.checksum_geom, mesh->ms::Mesh::checksumGeom());
    EXPECT_NE(flags.checksum_geom, 0u);
}

// The gated triangle has size 1 and replaces one of size 2, so its checksum will differ and its
// task will want to raise `dirty_geom`. The clear has to wait for that task first; otherwise the
// flag would rise again after being lowered.
TEST(EntityManager, ClearDirtyFlagsLeavesNoTaskToRaiseThemAgain)
{
    EntityManager manager;
    manager.add(makeTriangle("/g", 0.0f, 2.0f));
    manager.waitAll();
    auto changed = makeGatedTriangle("/g");
    manager.add(changed);
    std::thread opener = openLater(changed);
    manager.clearDirtyFlags();
    opener.join();
    EntityManager::Record& record = manager.getRecord("/g");
    EXPECT_FALSE(record.checksum_task.valid());
    EXPECT_FALSE(record.dirty_geom);
    EXPECT_EQ(record.checksum_geom, changed->ms::Mesh::checksumGeom());
}

TEST(EntityManager, WaitRecordRaisesAStoredFailureOnce)
{
    EntityManager manager;
    auto mesh = makeGatedTriangle("/g");
    mesh->fail = true;
    // Opened before the add, so the task fails without needing a helper thread.
    mesh->open();
    manager.add(mesh);
    EntityManager::Record& record = manager.getRecord("/g");
    EXPECT_THROW(manager.waitRecord(record), std::runtime_error);
    // The failure is handed over together with the task, so a later `waitAll` finds nothing left
    // to raise.
    EXPECT_FALSE(record.checksum_task.valid());
    EXPECT_NO_THROW(manager.waitAll());
}

// Each `waitAll` raises one failure and leaves the remaining tasks in place. The first call
// reports "/a" and "/b" stays pending, the second reports "/b", and the third has nothing left.
TEST(EntityManager, WaitAllAfterAFailureStillWaitsForTheRemainingRecords)
{
    EntityManager manager;
    for (const char* path : {"/a", "/b"}) {
        auto mesh = makeGatedTriangle(path);
        mesh->fail = true;
        mesh->open();
        manager.add(mesh);
    }
    EXPECT_THROW(manager.waitAll(), std::runtime_error);
    EXPECT_TRUE(manager.getRecord("/b").checksum_task.valid());
    EXPECT_THROW(manager.waitAll(), std::runtime_error);
    EXPECT_FALSE(manager.getRecord("/b").checksum_task.valid());
    EXPECT_NO_THROW(manager.waitAll());
}

// Deleting through the interface pointer must still reach the manager's own destructor, which has
// to block until the held checksum has run.
TEST(EntityManager, DestructionThroughTheInterfaceWaitsForPendingChecksums)
{
    std::unique_ptr<ms::ITransformManager> owner = std::make_unique<EntityManager>();
    auto mesh = makeGatedTriangle("/g");
    static_cast<EntityManager&>(*owner).add(mesh);
    std::thread opener = openLater(mesh);
    owner.reset(); // the pending task writes into its record, which must outlive it
    EXPECT_EQ(mesh->finished, 1) << "the manager was gone before its checksum task ended";
    opener.join();
}

// Linux only: /proc/self/task holds one entry per thread of the process.
size_t threadsOfThisProcess()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Every checksum waits for one gate, so all of them are pending at once: they must queue for the
// scheduler's threads instead of getting a thread each.
TEST(EntityManager, PendingChecksumsShareTheSchedulersThreads)
{
    constexpr int kMeshes = 10000;
    std::promise<void> opener;
    std::shared_future<void> gate = opener.get_future().share();
    std::vector<std::shared_ptr<GatedMesh>> meshes;
    EntityManager manager;
    for (int i = 0; i < kMeshes; ++i) {
        meshes.push_back(makeGatedTriangle("/0/" + std::to_string(i), gate));
        manager.add(meshes.back());
    }
    // Counted while the gate is still closed, when a design with one thread per checksum would
    // show about 10000 of them.
    const size_t threads = threadsOfThisProcess();
    // Must come before `waitAll`, which would otherwise wait forever for the held checksums.
    opener.set_value();
    manager.waitAll();
    EXPECT_LE(threads, os::taskConcurrency() + 4);
    int finished = 0;
    for (const auto& mesh : meshes)
        finished += mesh->finished;
    // Limiting the threads must not drop work: each queued checksum still has to run to its end.
    EXPECT_EQ(finished, kMeshes);
}

} // namespace
