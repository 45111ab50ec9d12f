// The live sync against the scene server stand-in, over the stand-in model, inside the embedded
// interpreter with the scripts' stand-in.
#include "sync/SuContext.h"

#include "platform/orva/OrvaPlugin.h"
#include "platform/os/NamedMutex.h"
#include "sketchup/EditTransform.h"
#include "tests/sketchup/ReaderTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tools/orva-scene-server/SceneServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sketchup/RubyCall.h"

namespace {

using reader_test::entityOf;
using reader_test::idOf;
using Paths = std::set<std::string>;
using Lines = std::vector<std::string>;

std::string pathOf(std::initializer_list<int32_t> ids)
{
    std::string text = "/0";
    for (int32_t id : ids)
        text += "/" + std::to_string(id);
    return text;
}

std::string instanceOf(std::initializer_list<int32_t> ids) { return pathOf(ids) + "/Instance"; }

// What the server received from one point on: the entity paths of the sets, the deleted paths,
// the property names and the asset ids.
struct Received {
    Paths entities, deleted, properties;
    std::set<int32_t> assets;
    size_t sets = 0;
};

// A model with faces of its own, two instances of a triangle, a group with a triangle inside and
// two materials; a scene server; a context (of the test's own) that made the handshake.
class LiveSync : public reader_test::ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ResetEditTransCache();
        orva::plugin::setMeshtidePort(server.port());
        ruby("OrvaScripts.texture_root = '" + scratch.path().string() + "'");

        red = model->addMaterial({.name = "Red", .color = {255, 0, 0, 255}});
        blue = model->addMaterial({.name = "Blue", .color = {0, 0, 255, 255}});
        model->addFace(root(), {.outer = {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}}});
        box = model->addDefinition({.name = "Box"});
        model->addFace(model->entitiesOf(box), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
        first = model->addInstance(root(), box, {.transform = su::translation(10, 0, 0)});
        second = model->addInstance(root(), box, {.transform = su::translation(20, 0, 0), .material = red});
        group = model->addGroup(root());
        SUComponentDefinitionRef group_definition = model->definitionOf(entityOf(group));
        model->addFace(model->entitiesOf(group_definition), {.outer = {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}}});

        context = std::make_unique<msSuContext>();
        context->model = model.ref();
        context->timing.tickerPeriod = std::chrono::hours(1);
        context->timing.tickerServerWait = 0.2;
        context->timing.sendServerWait = 0.3;
        context->timing.renderStateWait = 0.3;
    }

    void TearDown() override
    {
        if (context)
            context->onShutdown();
        context.reset();
        orva::plugin::setMeshtidePort(std::nullopt);
        ResetEditTransCache();
        ReaderTest::TearDown();
    }

    // Runs the main thread's blocking tasks until `ready` or 30 s passed.
    static bool waitFor(const std::function<bool()>& ready)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        WaitOnMainThread([&] { return ready() || std::chrono::steady_clock::now() > deadline; });
        return ready();
    }

    bool updateDone()
    {
        std::shared_future<void> task = context->updateTask;
        return waitFor([&] {
            return !task.valid() || task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }

    void start()
    {
        ASSERT_EQ(context->onPreStart(), "");
        context->onStartup();
        ASSERT_TRUE(updateDone());
    }

    // Update, then wait for it; what the server received meanwhile.
    Received sync()
    {
        const size_t from = server.requestCount();
        context->Update();
        EXPECT_TRUE(updateDone());
        return receivedSince(from);
    }

    Received receivedSince(size_t from)
    {
        Received r;
        auto requests = server.requests();
        for (size_t i = from; i < requests.size(); ++i) {
            const orva::Request& request = requests[i];
            if (request.set) {
                ++r.sets;
                r.entities.insert(request.set->entity_paths.begin(), request.set->entity_paths.end());
                r.properties.insert(request.set->property_names.begin(), request.set->property_names.end());
                r.assets.insert(request.set->asset_ids.begin(), request.set->asset_ids.end());
            }
            if (request.deletion)
                for (const auto& identifier : request.deletion->entities)
                    r.deleted.insert(identifier.path);
        }
        return r;
    }

    size_t callCount(const std::string& name)
    {
        return size_t(std::stoi(ruby("OrvaScripts.calls.count { |c| c[0] == '" + name + "' }")));
    }

    // The instance paths of every node state the context keeps.
    static Paths instancePathsOf(const Paths& entities)
    {
        Paths out;
        for (const auto& path : entities)
            if (path.size() > 9 && path.compare(path.size() - 9, 9, "/Instance") == 0)
                out.insert(path);
        return out;
    }

    int32_t id(SUComponentInstanceRef instance) { return idOf(instance); }
    int32_t id(SUGroupRef g) { return idOf(g); }

    test_support::ScratchFolder scratch;
    orva::SceneServer server;
    std::unique_ptr<msSuContext> context;
    SUMaterialRef red{}, blue{};
    SUComponentDefinitionRef box{};
    SUComponentInstanceRef first{}, second{};
    SUGroupRef group{};
};

TEST_F(LiveSync, HandshakeAndFirstUpdateMatchTheModel)
{
    EXPECT_EQ(os::namedMutexCreations(u"Orva Syncwell for SketchUp") > 0, true);
    ruby("OrvaConv::SYNC_PROTOCOL.model_file_identifier = 'live.skp'");
    start();
    EXPECT_TRUE(context->IsStarted());
    const Received r = receivedSince(0);
    const auto requests = server.requests();
    for (const auto& request : requests)
        if (request.set) {
            EXPECT_EQ(request.message.session_id, context->sender.session_id);
            EXPECT_EQ(request.set->handedness, 3);
            EXPECT_EQ(request.set->scale_factor, 39.370079f);
        }
    EXPECT_EQ(context->sender.server_session_id, 1);
    ASSERT_FALSE(server.scene().fences.empty());
    EXPECT_EQ(server.scene().fences.back().model_identifier, "live.skp");
    EXPECT_EQ(instancePathsOf(r.entities),
              (Paths{instanceOf({id(first)}), instanceOf({id(second)}), instanceOf({id(group)})}));
    EXPECT_TRUE(r.entities.count("/0"));
    EXPECT_TRUE(r.assets.count(GetMaterialId(red)));
    EXPECT_TRUE(r.assets.count(GetMaterialId(blue)));
    EXPECT_EQ(callCount("OrvaInfoTrans.get_texture_dir"), 1u);
    drainAll();
    EXPECT_EQ(callCount("$orvaConverter_cmdImplement.on_start_done"), 1u);
    EXPECT_TRUE(server.scene().fence_errors.empty());
}

// Each edit, the hooks Ruby's observers call for it, and exactly what the next update carries.
TEST_F(LiveSync, EditsSendExactlyWhatChanged)
{
    start();
    const int32_t second_id = id(second);
    struct Step {
        const char* name;
        std::function<void()> edit;
        std::function<Paths()> sent;
        std::function<Paths()> deleted;
    };
    const Step steps[] = {
        {"move",
         [&] {
             model->setTransform(entityOf(first), su::translation(11, 0, 0));
             context->onNodeModified(id(first));
         },
         [&] { return Paths{instanceOf({id(first)})}; }, [] { return Paths{}; }},
        {"repaint",
         [&] {
             model->setMaterial(entityOf(first), blue);
             context->onNodeModified(id(first));
         },
         [&] { return Paths{instanceOf({id(first)})}; }, [] { return Paths{}; }},
        {"hide a group",
         [&] {
             model->setHidden(entityOf(group), true);
             context->onNodeModified(id(group));
         },
         [] { return Paths{}; }, [&] { return Paths{instanceOf({id(group)})}; }},
        {"show it again",
         [&] {
             model->setHidden(entityOf(group), false);
             context->onNodeModified(id(group));
         },
         [&] { return Paths{instanceOf({id(group)})}; }, [] { return Paths{}; }},
        {"hide and show before a send",
         [&] {
             model->setHidden(entityOf(group), true);
             context->onNodeModified(id(group));
             model->setHidden(entityOf(group), false);
             context->onNodeModified(id(group));
         },
         [] { return Paths{}; }, [] { return Paths{}; }},
        {"erase",
         [&] {
             model->erase(entityOf(second));
             context->onNodeDeleted();
         },
         [] { return Paths{}; }, [&] { return Paths{instanceOf({second_id})}; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        const Received r = sync();
        EXPECT_EQ(instancePathsOf(r.entities), step.sent());
        Paths deleted_instances = instancePathsOf(r.deleted);
        EXPECT_EQ(deleted_instances, step.deleted());
    }
    EXPECT_EQ(server.scene().entities.count(instanceOf({second_id})), 0u);
    EXPECT_EQ(server.scene().entities.count(instanceOf({id(group)})), 1u);
}

TEST_F(LiveSync, OneTaskPerChangeWhoeverStartsIt)
{
    start();
    drainAll();
    // Without a hook call on_sync starts nothing.
    const size_t fences = server.scene().fences.size();
    context->onSync();
    context->onSync();
    EXPECT_EQ(server.scene().fences.size(), fences);

    // One change, many starters at once (the ticker and on_sync): one task.
    model->setTransform(entityOf(first), su::translation(12, 0, 0));
    context->onNodeModified(id(first));
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i)
        starters.emplace_back([this] { context->Update(); });
    for (auto& thread : starters)
        thread.join();
    ASSERT_TRUE(updateDone());
    context->onSync();
    drainAll();
    EXPECT_EQ(callCount("$orvaConverter_cmdImplement.on_start_done"), 2u);
}

TEST_F(LiveSync, MetadataTravelsWithEveryLaterSend)
{
    start();
    context->SetMetadata("{\"units\": \"cm\"}");
    for (double x : {13.0, 14.0}) {
        model->setTransform(entityOf(first), su::translation(x, 0, 0));
        context->onNodeModified(id(first));
        EXPECT_TRUE(sync().properties.count("DCC_CONFIG"));
    }
}

TEST_F(LiveSync, TickerPausesWhileRenderingAndResumesOnce)
{
    context->timing.tickerPeriod = std::chrono::milliseconds(5);
    start();
    // An edit that waits for the renderer to be ready again: only the ticker's resume sends it.
    model->setTransform(entityOf(first), su::translation(15, 0, 0));
    context->onNodeModified(id(first));
    server.setRenderStateSequence({"RENDERING", "RENDERING", "OK"});
    context->SetLive(true);
    ASSERT_TRUE(waitFor([&] { return context->IsLivePaused(); }));
    ASSERT_TRUE(waitFor([&] {
        DrainMainThreadTasks();
        return callCount("$orvaConverter_cmdImplement.on_start_done") == 2;
    }));
    EXPECT_FALSE(context->IsLivePaused());
    EXPECT_EQ(callCount("OrvaMeshtide.show_waiting_live_pause"), 1u);
    EXPECT_EQ(server.scene().entities.at(instanceOf({id(first)}))->position.x, 15.0f);
}

TEST_F(LiveSync, TickerEndsOnAnUnexpectedState)
{
    context->timing.tickerPeriod = std::chrono::milliseconds(5);
    start();
    server.setRenderState({"NO SUCH STATE"});
    context->SetLive(true);
    ASSERT_TRUE(waitFor([&] {
        const Lines lines = debug.lines();
        return std::find(lines.begin(), lines.end(), "ticker_exit") != lines.end();
    }));
    drainAll();
    EXPECT_EQ(ruby("OrvaScripts.calls.select { |c| c[0] == 'OrvaMeshtide.stop_on_exception' }"),
              "[[\"OrvaMeshtide.stop_on_exception\", \"NO SUCH STATE\"]]");
    EXPECT_TRUE(context->IsStarted());
}

TEST_F(LiveSync, ARestartedOrSilentServerStopsTheSyncWithoutHanging)
{
    start();
    drainAll();
    server.setSessionId(2);
    EXPECT_EQ(RequestRenderState(context->sender), "SERVER_SESSION_CHANGED");
    EXPECT_EQ(SendFencePair(context->sender), "SERVER_SESSION_CHANGED");
    model->setTransform(entityOf(first), su::translation(16, 0, 0));
    context->onNodeModified(id(first));
    EXPECT_EQ(sync().sets, 0u);
    drainAll();
    EXPECT_EQ(ruby("OrvaScripts.calls.select { |c| c[0] == 'OrvaMeshtide.stop_on_exception' }"),
              "[[\"OrvaMeshtide.stop_on_exception\", \"MS_SERVER_NOT_AVAILABLE\"]]");

    // A server that stops answering: the update ends, and so does the shutdown.
    orva::Reaction silent;
    silent.close_without_reply = true;
    for (const char* route : {"protocol_version", "query", "set", "delete", "fence"})
        server.react(route, -1, silent);
    context->onNodeModified(id(first));
    EXPECT_EQ(sync().sets, 0u);
    context->onShutdown();
    EXPECT_FALSE(context->IsStarted());
}

// An edit made while the end fence's reply is held back: the send's success must not clear it.
TEST_F(LiveSync, EditsDuringASendStayDirty)
{
    start();
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> armed{true};
    server.setFenceEndCallback([&](const orva::FencePair& pair) {
        if (pair.message_ids.empty() || !armed.exchange(false))
            return;
        held.set_value();
        released.wait_for(std::chrono::seconds(30));
    });
    std::future<void> reached = held.get_future();

    model->setTransform(entityOf(first), su::translation(17, 0, 0));
    context->onNodeModified(id(first));
    context->Update();
    ASSERT_TRUE(
        waitFor([&] { return reached.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    model->updateMaterial(red, {.name = "Red", .color = {128, 0, 0, 255}});
    context->onMaterialModified(idOf(SUMaterialToEntity(red)));
    model->addFace(model->entitiesOf(box), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    model->setGuid(box, "box-after-edit");
    context->onMeshModified(idOf(box), false);
    release.set_value();
    ASSERT_TRUE(updateDone());

    const Received r = sync();
    EXPECT_TRUE(r.assets.count(GetMaterialId(red)));
    const auto& entities = server.scene().entities;
    size_t box_meshes = 0;
    for (const auto& path : r.entities)
        if (path.rfind("/[Mesh]" + std::to_string(idOf(box)), 0) == 0) {
            ++box_meshes;
            const auto* mesh = dynamic_cast<const ms::Mesh*>(entities.at(path).get());
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->points.size(), 6u);
        }
    EXPECT_EQ(box_meshes, 2u);
}

// A throw inside the send's callbacks: the send lock is released and the next send goes out.
TEST_F(LiveSync, AFailedCallbackLeavesLaterSendsWorking)
{
    start();
    const char* failing[] = {"[OrvaConverter Log] MeshManager: async_send_success!\n",
                             "[OrvaConverter Log] Async send complete!"};
    for (const char* line : failing) {
        SCOPED_TRACE(line);
        std::atomic<bool> thrown{false};
        os::DebugOutputCapture previous = os::setDebugOutputCapture([&](std::string_view text) {
            if (text.rfind(line, 0) == 0 && !thrown.exchange(true))
                throw std::runtime_error("injected");
        });
        model->setTransform(entityOf(first), su::translation(18, 0, 0));
        context->onNodeModified(id(first));
        sync();
        os::setDebugOutputCapture(previous);
        EXPECT_TRUE(thrown);

        model->setTransform(entityOf(first), su::translation(19, 0, 0));
        context->onNodeModified(id(first));
        EXPECT_TRUE(instancePathsOf(sync().entities).count(instanceOf({id(first)})));
        EXPECT_EQ(server.scene().entities.at(instanceOf({id(first)}))->position.x, 19.0f);
    }
}

TEST_F(LiveSync, ASecondStartupKeepsTheRunningTicker)
{
    start();
    std::thread* ticker = context->tickerThread.get();
    context->onStartup();
    EXPECT_EQ(context->tickerThread.get(), ticker);
    context->onShutdown();
    EXPECT_EQ(context->tickerThread, nullptr);
    // A second shutdown finds nothing to stop.
    context->onShutdown();
    EXPECT_FALSE(context->IsStarted());
}

// The shutdown waits for an update that waits for the main thread (the edit-transform refresh).
TEST_F(LiveSync, ShutdownServesTheMainThreadWhileItWaits)
{
    start();
    SUComponentDefinitionRef shelf = model->addDefinition({.name = "Shelf"});
    SUComponentInstanceRef inner = model->addInstance(model->entitiesOf(shelf), box);
    SUComponentInstanceRef outer = model->addInstance(root(), shelf);
    context->onNodeModified(id(outer));
    model->setActivePath({outer});
    context->onNodeModified(id(inner));
    debug.clear();
    context->Update();
    context->onShutdown();
    for (const std::string& line : debug.lines())
        EXPECT_EQ(line.find("Timeout"), std::string::npos) << line;
}

// Instance paths are read (by the mesh manager, any thread) while passes rewrite them, and hooks
// add node states while a pass walks them.
TEST_F(LiveSync, PathsAndNodeStatesChangeUnderARunningPass)
{
    start();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            for (const auto& path : context->GetInstancePaths(box))
                EXPECT_EQ(path.rfind("/0/", 0), 0u) << path;
    });
    for (int round = 0; round < 5; ++round) {
        context->onNodeModified(id(first));
        context->Update();
        for (int32_t fresh = 0; fresh < 200; ++fresh)
            context->onNodeModified(1000000 + round * 1000 + fresh);
        ASSERT_TRUE(updateDone());
    }
    stop = true;
    reader.join();
    EXPECT_EQ(context->GetInstancePaths(box),
              (std::vector<std::string>{pathOf({id(first)}), pathOf({id(second)})}));
}

TEST_F(LiveSync, LayerChangesReReadTheDefinitionsOnTheTagsInOrder)
{
    start();
    SULayerRef tag = model->addLayer("Walls");
    SUComponentDefinitionRef a = model->addDefinition({.name = "A"});
    SUComponentDefinitionRef b = model->addDefinition({.name = "B"});
    model->addFace(model->entitiesOf(a), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .layer = tag});
    model->addFace(model->entitiesOf(b), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .layer = tag});
    debug.clear();
    context->onLayersChange(std::vector<int64_t>{idOf(SULayerToEntity(tag))});
    Lines modified;
    for (const std::string& line : debug.lines())
        if (line.rfind("[OrvaConverter Log] msSuContext: onMeshModified", 0) == 0)
            modified.push_back(line);
    EXPECT_EQ(modified,
              (Lines{"[OrvaConverter Log] msSuContext: onMeshModified " + std::to_string(idOf(a)) + "\n",
                     "[OrvaConverter Log] msSuContext: onMeshModified " + std::to_string(idOf(b)) + "\n"}));
    try {
        context->onLayersChange(Qnil);
        ADD_FAILURE() << "no TypeError";
    } catch (const RubyError& e) {
        EXPECT_EQ(e.className(), "TypeError");
        EXPECT_EQ(e.message(), "Expected an array");
    }
}

} // namespace
