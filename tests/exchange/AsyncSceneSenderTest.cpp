/*
 * Exercises the scene sender end to end against a local scene server that records and decodes what
 * arrives. A test fills the sender's lists, kick starts a send, wait blocks until it is over, and
 * the recorded requests are then compared. A complete send is an opening fence, set and delete
 * messages, and a closing fence, all numbered from one counter that runs on across sends. The
 * callback log shows how a send ended, and is read only once the send is over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exchange/AsyncSceneSender.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/PropertyInfo.h"
#include "scene/Transform.h"
#include "tools/orva-scene-server/SceneServer.h"

namespace {

// The id is left unset because the sender assigns ids by path.
ms::TransformPtr makeTransform(const std::string& path, int32_t order = 0)
{
    auto t = ms::makePooled<ms::Transform>();
    t->path = path;
    t->order = order;
    t->position = {1.0f, 2.0f, 3.0f};
    return t;
}

// A single triangle: indices lists the corners of the faces one after another and counts gives the
// corners per face, so the counts must add up to the number of indices, here 3.
ms::TransformPtr makeMesh(const std::string& path, int32_t order = 0)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = path;
    mesh->order = order;
    mesh->points.push_back({0, 0, 0});
    mesh->points.push_back({1, 0, 0});
    mesh->points.push_back({0, 1, 0});
    mesh->indices.push_back(0);
    mesh->indices.push_back(1);
    mesh->indices.push_back(2);
    mesh->counts.push_back(3);
    return mesh;
}

// Returned as the asset base pointer, so one helper can fill assets, single_assets, materials and
// late_assets.
ms::AssetPtr makeMaterial(int32_t id, const std::string& name)
{
    auto material = ms::makePooled<ms::Material>();
    material->id = id;
    material->name = name;
    return material;
}

ms::PropertyInfoPtr makeProperty(const std::string& name)
{
    auto property = ms::makePooled<ms::PropertyInfo>();
    property->name = name;
    return property;
}

// Records which callbacks ran, in order.
struct CallbackLog {
    // Needed because a send runs while the test's own thread goes on. Tests read calls without the
    // lock, so they must first let the send finish.
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(const char* name)
    {
        std::lock_guard lock(mutex);
        calls.push_back(name);
    }
    // The callbacks keep this log's address, so a send must not outlast it. A test that later
    // assigns one of them replaces the logging version and has to call add itself if it wants the
    // entry.
    void attach(ms::SceneExporter& exporter)
    {
        exporter.on_prepare = [this] { add("prepare"); };
        exporter.on_before_send = [this] { add("before_send"); };
        exporter.on_success = [this] { add("success"); };
        exporter.on_error = [this] { add("error"); };
        exporter.on_complete = [this] { add("complete"); };
    }
};

class AsyncSceneSenderTest : public ::testing::Test {
protected:
    // A fixed session id lets sequence() check that every request carries it.
    AsyncSceneSenderTest() : sender(1234)
    {
        sender.client_settings = {"127.0.0.1", server.port(), 5000, "sender test"};
        sender.model_identifier = "model.skp";
        log.attach(sender);
    }

    // Route and message id of every request so far; checks that each body was exactly its
    // Content-Length and decoded cleanly.
    std::vector<std::pair<std::string, int32_t>> sequence()
    {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.body.size(), size_t(r.content_length)) << r.target;
            EXPECT_EQ(r.extra_bytes, 0u) << r.target;
            EXPECT_EQ(r.decode_error, "") << r.target;
            EXPECT_EQ(r.message.session_id, 1234) << r.target;
            out.emplace_back(r.target, r.message.message_id);
        }
        return out;
    }

    // wait also rethrows what the send threw, so tests that expect an exception call kick and wait
    // themselves.
    void send()
    {
        sender.kick();
        sender.wait();
    }

    // Declared before the sender and therefore destroyed after it: the sender's destructor waits
    // for a running send, which still needs the server.
    orva::SceneServer server;
    ms::AsyncSceneSender sender;
    CallbackLog log;
};

using Sequence = std::vector<std::pair<std::string, int32_t>>;
using Calls = std::vector<std::string>;

TEST_F(AsyncSceneSenderTest, PropertyInfosAlonePostNothingAndRunOnlyPrepare)
{
    // Property infos do not count as something to send. The send stops after on_prepare, before
    // the opening fence, so no message id is used and the list stays as it was.
    sender.property_infos.push_back(makeProperty("DCC_CONFIG"));
    send();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(log.calls, Calls{"prepare"});
    EXPECT_EQ(sender.message_counter, 0);
    EXPECT_EQ(sender.property_infos.size(), 1u);
}

TEST_F(AsyncSceneSenderTest, DeletionsAlonePostFenceDeleteFence)
{
    // The lists are still empty at the kick and filled only here, which shows that the sender
    // decides whether there is anything to send after on_prepare has run.
    sender.on_prepare = [this] {
        log.add("prepare");
        sender.deleted_entities.push_back(ms::Identifier("/0/5", 5));
        sender.deleted_materials.push_back(ms::Identifier("", 7));
    };
    send();
    EXPECT_EQ(sequence(), (Sequence{{"fence", 0}, {"delete", 1}, {"fence", 2}}));
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "success", "complete"}));
    auto requests = server.requests();
    ASSERT_TRUE(requests[0].fence && requests[2].fence);
    // The opening fence has type 1 and carries the client name and model identifier; the closing
    // one has type 2 and leaves both empty.
    EXPECT_EQ(requests[0].fence->fence_type, 1);
    EXPECT_EQ(requests[0].fence->client_name, "sender test");
    EXPECT_EQ(requests[0].fence->model_identifier, "model.skp");
    EXPECT_FALSE(requests[0].fence->fence_flag);
    EXPECT_EQ(requests[2].fence->fence_type, 2);
    EXPECT_EQ(requests[2].fence->client_name, "");
    EXPECT_EQ(requests[2].fence->model_identifier, "");
    ASSERT_TRUE(requests[1].deletion);
    EXPECT_EQ(requests[1].deletion->entities, (std::vector<orva::WireIdentifier>{{"/0/5", 5}}));
    EXPECT_EQ(requests[1].deletion->materials, (std::vector<orva::WireIdentifier>{{"", 7}}));
    EXPECT_TRUE(requests[1].deletion->others.empty());
    // Not strictly less, as both fences may be stamped within the same clock tick.
    EXPECT_LE(requests[0].message.timestamp, requests[2].message.timestamp);
    EXPECT_TRUE(sender.deleted_entities.empty());
    EXPECT_TRUE(sender.deleted_materials.empty());

    auto scene = server.scene();
    ASSERT_EQ(scene.fences.size(), 1u);
    // The server lists under a fence pair just the messages between the two, so ids 0 and 2 are
    // absent.
    EXPECT_EQ(scene.fences[0].message_ids, std::vector<int32_t>{1});
    EXPECT_TRUE(scene.fence_errors.empty());
}

TEST_F(AsyncSceneSenderTest, ListsGoOutInTheFixedOrderOfSetMessages)
{
    sender.assets.push_back(makeMaterial(100, "asset"));
    for (int i = 0; i < 3; ++i)
        sender.single_assets.push_back(makeMaterial(200 + i, "single"));
    sender.property_infos.push_back(makeProperty("DCC_CONFIG"));
    sender.materials.push_back(makeMaterial(1, "red"));
    sender.geometries.push_back(makeMesh("/[Mesh]1"));
    sender.instance_entities.push_back(makeTransform("/inst/a"));
    sender.instance_entities.push_back(makeTransform("/inst/b"));
    sender.late_assets.push_back(makeMaterial(300, "late"));
    sender.deleted_others.push_back(ms::Identifier("other", 1));
    send();

    // The assets share one message, while each single asset and each instance entity gets its own:
    // 1 + 3 + 1 property info + 1 material + 1 geometry + 2 + 1 late = 10 set messages. The
    // deletion follows as 11 and the closing fence as 12.
    EXPECT_EQ(sequence(), (Sequence{{"fence", 0},
                                    {"set", 1},
                                    {"set", 2},
                                    {"set", 3},
                                    {"set", 4},
                                    {"set", 5},
                                    {"set", 6},
                                    {"set", 7},
                                    {"set", 8},
                                    {"set", 9},
                                    {"set", 10},
                                    {"delete", 11},
                                    {"fence", 12}}));
    auto requests = server.requests();
    // Indexed by request position, which equals the message id here because this is the server's
    // first send and ids start at 0.
    auto set = [&](size_t i) -> const orva::SetSummary& { return *requests.at(i).set; };
    for (size_t i = 1; i <= 10; ++i)
        ASSERT_TRUE(requests[i].set) << i;
    EXPECT_EQ(set(1).asset_ids, std::vector<int32_t>{100});
    EXPECT_EQ(set(2).asset_ids, std::vector<int32_t>{200});
    EXPECT_EQ(set(3).asset_ids, std::vector<int32_t>{201});
    EXPECT_EQ(set(4).asset_ids, std::vector<int32_t>{202});
    EXPECT_EQ(set(5).property_names, std::vector<std::string>{"DCC_CONFIG"});
    // Materials without transforms still make the combined message, with no entities.
    EXPECT_EQ(set(6).asset_ids, std::vector<int32_t>{1});
    EXPECT_TRUE(set(6).entity_paths.empty());
    EXPECT_EQ(set(7).entity_paths, std::vector<std::string>{"/[Mesh]1"});
    EXPECT_EQ(set(7).entity_types, std::vector<int32_t>{4});
    EXPECT_EQ(set(8).instance_entity_paths, std::vector<std::string>{"/inst/a"});
    EXPECT_EQ(set(9).instance_entity_paths, std::vector<std::string>{"/inst/b"});
    EXPECT_EQ(set(10).asset_ids, std::vector<int32_t>{300});
    for (size_t i = 1; i <= 10; ++i) {
        EXPECT_EQ(set(i).handedness, 0);
        EXPECT_EQ(set(i).scale_factor, 1.0f);
    }
    EXPECT_TRUE(sender.assets.empty() && sender.single_assets.empty() && sender.materials.empty() &&
                sender.geometries.empty() && sender.late_assets.empty() && sender.deleted_others.empty());
    // Unlike the lists checked above, instance entities and property infos are still in place
    // after the send.
    EXPECT_EQ(sender.instance_entities.size(), 2u);
    EXPECT_EQ(sender.property_infos.size(), 1u);

    auto scene = server.scene();
    // Ids 100, 200, 201, 202, 1 and 300: whichever list an asset came from, the server keeps it in
    // one collection.
    EXPECT_EQ(scene.assets.size(), 6u);
    EXPECT_EQ(scene.entities.count("/[Mesh]1"), 1u);
    EXPECT_EQ(scene.instance_entities.size(), 2u);
    EXPECT_TRUE(scene.fence_errors.empty());
}

TEST_F(AsyncSceneSenderTest, TransformsGoWithMaterialsSortedByOrderWithStableIdsAndSceneSettings)
{
    sender.scene_settings.handedness = 3;
    sender.scene_settings.scale_factor = 39.3700787f;
    sender.materials.push_back(makeMaterial(2, "blue"));
    // Ids are given in this list order, so /0/3 gets 1, /0/1 gets 2 and /0/2 gets 3. Sorting by
    // order then puts /0/1 first, which makes the ids on the wire 2, 3, 1.
    sender.transforms = {makeTransform("/0/3", 3), makeTransform("/0/1", 1), makeTransform("/0/2", 2)};
    send();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_TRUE(requests[1].set);
    const auto& set = *requests[1].set;
    EXPECT_EQ(set.entity_paths, (std::vector<std::string>{"/0/1", "/0/2", "/0/3"}));
    // Ids follow the list order before the sort.
    EXPECT_EQ(set.entity_ids, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(set.asset_ids, std::vector<int32_t>{2});
    EXPECT_EQ(set.handedness, 3);
    EXPECT_EQ(set.scale_factor, 39.3700787f);

    // A later send: known paths keep their ids, a new path gets the next one.
    sender.transforms = {makeTransform("/0/9"), makeTransform("/0/2")};
    send();
    requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    // The first send used ids 0 to 2, and the counter is not reset between sends.
    EXPECT_EQ(requests[3].message.message_id, 3);
    // Both transforms have order 0 and stay in list order: the new path /0/9 gets 4, and /0/2
    // keeps the 3 from the first send.
    EXPECT_EQ(requests[4].set->entity_ids, (std::vector<int32_t>{4, 3}));
}

TEST_F(AsyncSceneSenderTest, AssignIdsKeepsIdsOfPathsForTheExportersLife)
{
    // The path /a appears twice on purpose: the id belongs to the path, so both objects get 1.
    ms::SceneExporter::EntityList list = {makeTransform("/a"), makeTransform("/b"), makeTransform("/a")};
    sender.assignIds(list);
    EXPECT_EQ(list[0]->id, 1);
    EXPECT_EQ(list[1]->id, 2);
    EXPECT_EQ(list[2]->id, 1);
    ms::SceneExporter::EntityList again = {makeTransform("/c"), makeTransform("/a")};
    sender.assignIds(again);
    EXPECT_EQ(again[0]->id, 3);
    EXPECT_EQ(again[1]->id, 1);
    // clear leaves the id table alone. The paths /a, /b and /c stay known, so an entity keeps its
    // id in later sends.
    sender.clear();
    EXPECT_EQ(sender.id_counter, 3);
    EXPECT_EQ(sender.id_table.size(), 3u);
}

TEST_F(AsyncSceneSenderTest, FailedRequestEndsTheSendAndIdsStayConsumed)
{
    orva::Reaction fail;
    fail.status = 500;
    // The index counts requests of that route from zero, so 1 is the second set message, the one
    // with the material.
    server.react("set", 1, fail); // the third request of the send
    sender.assets.push_back(makeMaterial(1, "a"));
    sender.materials.push_back(makeMaterial(2, "m"));
    sender.geometries.push_back(makeMesh("/[Mesh]1"));
    sender.deleted_entities.push_back(ms::Identifier("/0/1", 1));
    send();
    // Nothing follows the refused message: neither the mesh, nor the deletion, nor a closing
    // fence.
    EXPECT_EQ(sequence(), (Sequence{{"fence", 0}, {"set", 1}, {"set", 2}}));
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "error", "complete"}));
    // What was not sent is dropped rather than kept for a retry, so the caller has to queue it
    // again, as this test does below for the deletion.
    EXPECT_TRUE(sender.geometries.empty());
    EXPECT_TRUE(sender.deleted_entities.empty());
    // Without a closing fence the server still regards the first send's pair as open.
    EXPECT_TRUE(server.scene().open_fence.has_value());

    log.calls.clear();
    sender.deleted_entities.push_back(ms::Identifier("/0/1", 1));
    send();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    // The refused message used up id 2, so the next send opens with 3 and no id is used twice.
    EXPECT_EQ(requests[3].message.message_id, 3);
    EXPECT_EQ(requests[4].message.message_id, 4);
    EXPECT_EQ(requests[5].message.message_id, 5);
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "success", "complete"}));
}

TEST_F(AsyncSceneSenderTest, RefusedEndFenceIsAnError)
{
    orva::Reaction fail;
    fail.status = 503;
    // Index 1 is the closing fence. The deletion has been accepted by then, yet the send as a
    // whole counts as failed.
    server.react("fence", 1, fail);
    sender.deleted_entities.push_back(ms::Identifier("/0/1", 1));
    send();
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "error", "complete"}));
}

TEST_F(AsyncSceneSenderTest, UnreachableServerRunsErrorThenComplete)
{
    server.stopListening();
    sender.deleted_entities.push_back(ms::Identifier("/0/1", 1));
    send();
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "error", "complete"}));
    // The opening fence took id 0 before its connection failed, and nothing after it was tried.
    EXPECT_EQ(sender.message_counter, 1);
}

// A transform whose flag set-up throws, to raise an exception inside the send.
class ThrowingTransform : public ms::Transform {
public:
    void setupDataFlags() override { throw std::runtime_error("flag set-up failed"); }
};

TEST_F(AsyncSceneSenderTest, ExceptionInsideTheSendStillRunsCompleteAndIsRaisedByWait)
{
    std::mutex send_lock;
    sender.on_before_send = [&] {
        log.add("before_send");
        // Stands for a caller that holds a lock from on_before_send to on_complete. If an
        // exception skipped on_complete, the lock would stay held. A std::mutex must be released
        // by the thread that locked it, so both callbacks have to run on the same thread.
        send_lock.lock();
    };
    sender.on_complete = [&] {
        log.add("complete");
        send_lock.unlock();
    };
    sender.transforms.push_back(std::make_shared<ThrowingTransform>());
    sender.kick();
    try {
        sender.wait();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "flag set-up failed");
    }
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "error", "complete"}));
    // Succeeds only if on_complete has released the lock, despite the exception.
    EXPECT_TRUE(send_lock.try_lock());
    send_lock.unlock();
    EXPECT_TRUE(sender.transforms.empty());
    // The flags are set up before the opening fence is posted, so a failure there leaves the
    // server untouched.
    EXPECT_EQ(server.requestCount(), 0u);

    // The failure was raised once; the sender goes on.
    log.calls.clear();
    sender.deleted_entities.push_back(ms::Identifier("/0/1", 1));
    send();
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "success", "complete"}));
}

TEST_F(AsyncSceneSenderTest, ExceptionOfACallbackIsRaisedByTheNextKick)
{
    sender.on_success = [] { throw std::runtime_error("success callback failed"); };
    sender.deleted_entities.push_back(ms::Identifier("/0/1", 1));
    sender.kick();
    // The first kick returns normally because the failure happens later, during its send. The
    // second waits for that send and rethrows its exception in the caller.
    EXPECT_THROW(sender.kick(), std::runtime_error);
    // The replaced success callback logs nothing. Its exception does not lead to on_error, but
    // on_complete still runs.
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "complete"}));
}

TEST_F(AsyncSceneSenderTest, KickWaitsForTheRunningSendSoSendsNeverInterleave)
{
    orva::Reaction hold;
    // Holding the opening fence for 200 ms keeps the first send running while isExporting is
    // checked and the second kick arrives.
    hold.delay_ms = 200;
    server.react("fence", 0, hold);
    // Refills the deletion for each send; the first one empties the list, and the second would
    // otherwise have nothing to post.
    sender.on_prepare = [this] { sender.deleted_entities.push_back(ms::Identifier("/0/1", 1)); };
    sender.kick();
    EXPECT_TRUE(sender.isExporting());
    sender.kick();
    sender.wait();
    EXPECT_FALSE(sender.isExporting());
    // Ids 0 to 2 all come before 3 to 5; overlapping sends would mix the two groups.
    EXPECT_EQ(
        sequence(),
        (Sequence{{"fence", 0}, {"delete", 1}, {"fence", 2}, {"fence", 3}, {"delete", 4}, {"fence", 5}}));
    EXPECT_EQ(server.scene().fences.size(), 2u);
    EXPECT_TRUE(server.scene().fence_errors.empty());
}

TEST_F(AsyncSceneSenderTest, DestroyingASenderWaitsForItsSend)
{
    orva::Reaction hold;
    hold.delay_ms = 200;
    // Delays the closing fence, so the local sender goes out of scope in the middle of its send.
    // If its destructor did not wait, the third request could be missing below.
    server.react("fence", 1, hold);
    {
        // Its session id is 7, so this test counts requests directly instead of using sequence(),
        // which expects 1234.
        ms::AsyncSceneSender local(7);
        local.client_settings = sender.client_settings;
        local.deleted_entities.push_back(ms::Identifier("/0/1", 1));
        local.kick();
    }
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.requests().at(2).status, 200);
}

TEST_F(AsyncSceneSenderTest, LargeMeshBodyIsExactlyItsContentLengthAndArrivesWhole)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/[Mesh]big";
    const int n = 300000; // several MiB: the counting pass wraps its scratch area many times
    mesh->points.resize(n);
    mesh->normals.resize(n);
    for (int i = 0; i < n; ++i) {
        // Each x equals its index, so a shifted or cut-off body shows at the last point. 299999 is
        // small enough for a float to hold exactly.
        mesh->points[i] = {float(i), float(i % 7), 0.5f};
        mesh->normals[i] = {0.0f, 0.0f, 1.0f};
        mesh->indices.push_back(i);
    }
    // 100000 triangles of 3 corners use up the 300000 indices.
    for (int i = 0; i < n / 3; ++i)
        mesh->counts.push_back(3);
    sender.geometries.push_back(mesh);
    send();
    EXPECT_EQ(sequence(), (Sequence{{"fence", 0}, {"set", 1}, {"fence", 2}}));
    auto requests = server.requests();
    // Each vertex takes 12 bytes of point, 12 of normal and 4 of index, which is 28 and comes to
    // 8400000 in all. The face counts and the remaining fields push the body above that.
    EXPECT_GT(requests[1].content_length, int64_t(n) * 28);
    auto scene = server.scene();
    // Must stop the test on failure: the lookup below would insert a null pointer for an unknown
    // path and then dereference it.
    ASSERT_EQ(scene.entities.count("/[Mesh]big"), 1u);
    const auto& received = static_cast<const ms::Mesh&>(*scene.entities["/[Mesh]big"]);
    ASSERT_EQ(received.points.size(), size_t(n));
    EXPECT_EQ(received.points[n - 1].x, float(n - 1));
    EXPECT_EQ(received.indices.size(), size_t(n));
    EXPECT_EQ(log.calls, (Calls{"prepare", "before_send", "success", "complete"}));
}

TEST(MakeSessionId, DrawsWithinRangeAndSenderDrawsForMinusOne)
{
    // The draws are random, so only their range can be checked, and repeating them makes a stray
    // value likelier to show.
    for (int i = 0; i < 100; ++i) {
        int32_t id = ms::MakeSessionId();
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 0x70000000);
    }
    // Without an argument the sender draws its own session id, and zero is a valid draw. An id
    // that is passed in, such as the 5 below, is used unchanged.
    ms::AsyncSceneSender drawn;
    EXPECT_GE(drawn.session_id, 0);
    EXPECT_EQ(drawn.message_counter, 0);
    EXPECT_EQ(drawn.client_settings.server, "127.0.0.1");
    EXPECT_EQ(drawn.client_settings.port, 8080);
    EXPECT_EQ(drawn.client_settings.timeout_ms, 30000);
    ms::AsyncSceneSender given(5);
    EXPECT_EQ(given.session_id, 5);
}

} // namespace
