/*
 * Runs the renderer session calls against a scene server inside the test process and checks three
 * things: the text a call returns, the requests the server saw and the lines written to the
 * debugger. The server's port reaches the code through the plugin library, so it has to be set
 * before a handshake. The handshake stores the server's session id in the sender, and later
 * operations probe the server and compare that id before they send anything. Success is an empty
 * string or a render state; failures come back as text, not as exceptions.
 */
#include "sync/RendererSession.h"

#include "platform/orva/OrvaPlugin.h"
#include "scene/Pool.h"
#include "scene/Transform.h"
#include "tests/sketchup/HostTestSupport.h"
#include "tools/orva-scene-server/SceneServer.h"

#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

// Must differ from -1, which a sender holds before its first handshake, or a stored id would prove
// nothing.
constexpr int32_t kServerSession = 77;

// The tail of a connection error: a space, then the loopback address and the port in brackets.
std::string suffix(uint16_t port) { return " [127.0.0.1:" + std::to_string(port) + "]"; }

// Makes the server close the connection instead of answering. The tests pass it to react with the
// number of a query, counted from 0, or with -1 for all of them.
orva::Reaction noReply()
{
    orva::Reaction reaction;
    reaction.close_without_reply = true;
    return reaction;
}

// A scene server, and a sender that made the handshake with it.
struct Connected {
    // The port is published before ConnectToServer, which takes its settings from the plugin
    // library. A failed handshake is reported here but does not stop the test that built the
    // object.
    Connected() : server(options())
    {
        orva::plugin::setMeshtidePort(server.port());
        EXPECT_EQ(ConnectToServer(sender, false), "");
    }

    static orva::SceneServer::Options options()
    {
        orva::SceneServer::Options options;
        options.session_id = kServerSession;
        return options;
    }

    // The request targets so far after the handshake's probe.
    Texts targets() const
    {
        Texts out;
        for (const auto& request : server.requests())
            out.push_back(request.target);
        // Drops the probe sent by the constructor's handshake. This needs at least one recorded
        // request, so it relies on that handshake having reached the server.
        out.erase(out.begin());
        return out;
    }

    // Declared before the sender, so it is listening when the constructor body runs and is
    // destroyed after the sender.
    orva::SceneServer server;
    ms::AsyncSceneSender sender;
};

class RendererSession : public HostTest {
protected:
    void TearDown() override
    {
        // The port setting outlives the test's server, so it is taken back here, or the next test
        // would start with a dead port.
        orva::plugin::setMeshtidePort(std::nullopt);
        HostTest::TearDown();
    }

    // The debugger lines written since the last call.
    Lines takeLines()
    {
        Lines lines = debug.lines();
        debug.clear();
        return lines;
    }
};

TEST_F(RendererSession, HandshakeWithAGivenIdentifierWaitsForNoMainThread)
{
    orva::SceneServer server(Connected::options());
    orva::plugin::setMeshtidePort(server.port());
    ms::AsyncSceneSender sender;
    // With the identifier passed in, the handshake has nothing to read from Ruby. It can therefore
    // finish on a worker while the main thread only waits, and the task count of 0 confirms that
    // nothing was queued.
    auto connected =
        std::async(std::launch::async, [&] { return ConnectToServer(sender, std::string("file-7")); });
    ASSERT_TRUE(ends(connected));
    EXPECT_EQ(connected.get(), "");
    EXPECT_EQ(MainThreadTaskCount(), 0u);
    EXPECT_EQ(sender.model_identifier, "file-7");
    EXPECT_EQ(sender.server_session_id, kServerSession);
}

TEST_F(RendererSession, ClientSettingsTakeThePortOfThePluginLibrary)
{
    orva::plugin::setMeshtidePort(40123);
    // Needs no server: the settings are put together without connecting.
    ms::HttpClientSettings settings = GetClientSettings();
    EXPECT_EQ(settings.server, "127.0.0.1");
    EXPECT_EQ(settings.port, 40123);
    EXPECT_EQ(settings.timeout_ms, 90000);
    EXPECT_EQ(settings.client_name, "OrvaConverter for SketchUp");
}

struct HandshakeCase {
    const char* name;
    const char* identifier; // Ruby value that model_file_identifier returns
    bool from_worker;       // the handshake runs on a worker and reads through the main thread
    const char* expected;
};

TEST_F(RendererSession, HandshakeStoresTheSessionValues)
{
    // The same identifier is read directly and by way of the main thread, and both must give the
    // same result. A nil from Ruby turns into a fixed default name, not an empty one.
    const HandshakeCase cases[] = {
        {"read on the main thread", "'model-42.skp'", false, "model-42.skp"},
        {"read through the main thread from a worker", "'model-42.skp'", true, "model-42.skp"},
        {"a model without identifier", "nil", false, "Default file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ruby("OrvaScripts.reset");
        ruby(std::string("OrvaConv::SYNC_PROTOCOL.model_file_identifier = ") + c.identifier);
        Connected session; // the handshake on the main thread
        ms::AsyncSceneSender& sender = session.sender;
        // Wipes what the first handshake stored, so the values checked below can only come from
        // the second one.
        sender.scene_settings = {};
        sender.model_identifier.clear();
        const int32_t first_session_id = sender.session_id;

        if (c.from_worker) {
            auto done = std::async(std::launch::async, [&sender] { return ConnectToServer(sender, true); });
            // The worker's read of the identifier is carried out by the main thread, so this
            // thread has to serve it while waiting. Calling get directly would leave both waiting
            // for each other.
            WaitOnMainThreadFor(done);
            EXPECT_EQ(done.get(), "");
        } else {
            EXPECT_EQ(ConnectToServer(sender, false), "");
        }
        // Each handshake draws a new session id, kept between 0 and 0x70000000.
        EXPECT_NE(sender.session_id, first_session_id);
        EXPECT_GE(sender.session_id, 0);
        EXPECT_LE(sender.session_id, 0x70000000);
        EXPECT_EQ(sender.server_session_id, kServerSession);
        EXPECT_EQ(sender.model_identifier, c.expected);
        EXPECT_EQ(sender.client_settings.server, "127.0.0.1");
        EXPECT_EQ(sender.client_settings.port, session.server.port());
        EXPECT_EQ(sender.client_settings.timeout_ms, 90000);
        EXPECT_EQ(sender.client_settings.client_name, "OrvaConverter for SketchUp");
        EXPECT_EQ(sender.scene_settings.handedness, 3);
        EXPECT_EQ(sender.scene_settings.scale_factor, 39.370079f);
        // One probe is all the second handshake sends; the first one's is already cut off by
        // targets.
        EXPECT_EQ(session.targets(), Texts{"/protocol_version"});
        // Two reads, one for each handshake: the identifier is not cached between them.
        EXPECT_EQ(calls(), "[[\"OrvaConv::SYNC_PROTOCOL.model_file_identifier\"], "
                           "[\"OrvaConv::SYNC_PROTOCOL.model_file_identifier\"]]");
        EXPECT_EQ(debug.lines(), Lines{});
    }
}

TEST_F(RendererSession, HandshakeWithoutServerLeavesTheSenderAlone)
{
    uint16_t port = 0;
    {
        // Lives just long enough to be given a port. Once it is gone nothing listens there, and
        // connecting is refused.
        orva::SceneServer gone;
        port = gone.port();
    }
    orva::plugin::setMeshtidePort(port);
    // Starts with session id 5, so a handshake that changed the sender before failing would show.
    ms::AsyncSceneSender sender(5);
    std::string error = ConnectToServer(sender, false);
    EXPECT_EQ(error, "Connection refused" + suffix(port));
    EXPECT_EQ(debug.lines(), Lines{"Server not available. error log: " + error + "\n"});
    EXPECT_EQ(sender.session_id, 5);
    EXPECT_EQ(sender.server_session_id, -1);
    EXPECT_EQ(sender.client_settings.port, 8080);
    // Ruby was not asked: the probe comes before the identifier is read.
    EXPECT_EQ(calls(), "[]");
}

TEST_F(RendererSession, FencePairCarriesTheSessionValues)
{
    ruby("OrvaConv::SYNC_PROTOCOL.model_file_identifier = 'model-42.skp'");
    Connected session;
    EXPECT_EQ(SendFencePair(session.sender), "");
    EXPECT_EQ(session.targets(), (Texts{"/protocol_version", "fence", "fence"}));
    auto requests = session.server.requests();
    // Entries 0 and 1 are the probes of the handshake and of SendFencePair; 2 and 3 are the two
    // fences.
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(requests[i].status, 200);
        EXPECT_EQ(requests[i].message.protocol_version, 126);
        EXPECT_EQ(requests[i].message.session_id, session.sender.session_id);
        EXPECT_EQ(requests[i].message.message_id, 0);
    }
    EXPECT_LE(requests[2].message.timestamp, requests[3].message.timestamp);
    auto fences = session.server.scene().fences;
    // The pair counts as one fence in the scene, described by its opening message.
    ASSERT_EQ(fences.size(), 1u);
    EXPECT_EQ(fences[0].client_name, "OrvaConverter for SketchUp");
    EXPECT_EQ(fences[0].model_identifier, "model-42.skp");
    EXPECT_TRUE(fences[0].fence_flag);
    // The closing fence carries only its type; names and flag stay at their defaults.
    EXPECT_EQ(requests[3].fence->fence_type, ms::FenceEnd);
    EXPECT_EQ(requests[3].fence->client_name, "");
    EXPECT_EQ(requests[3].fence->model_identifier, "");
    EXPECT_FALSE(requests[3].fence->fence_flag);
    EXPECT_EQ(debug.lines(), Lines{});
}

// What the server answers the render-state query with, and what the query makes of it.
struct RenderStateCase {
    const char* name;
    std::function<void(orva::SceneServer&)> answer;
    const char* state;
    // A text other than OK is logged; a ready renderer and a missing text stay silent.
    bool logged; // "Request render state: <state>\n"
};

TEST_F(RendererSession, RenderStateIsTheFirstTextOfTheReply)
{
    // Only the first text counts and it is compared as it stands, so "OK " with a trailing space
    // is not OK. An empty reply, a closed connection and status 500 all become STATUS_NULL.
    const RenderStateCase cases[] = {
        {"ready",
         [](orva::SceneServer& s) {
             s.setRenderState({"OK", "extra"});
         },
         "OK", false},
        {"rendering", [](orva::SceneServer& s) { s.setRenderState({"RENDERING"}); }, "RENDERING", true},
        {"an unexpected text", [](orva::SceneServer& s) { s.setRenderState({"OK "}); }, "OK ", true},
        {"no text", [](orva::SceneServer& s) { s.setRenderState({}); }, "STATUS_NULL", false},
        {"no reply", [](orva::SceneServer& s) { s.react("query", -1, noReply()); }, "STATUS_NULL", false},
        {"a failed query",
         [](orva::SceneServer& s) {
             orva::Reaction failed;
             failed.status = 500;
             s.react("query", -1, failed);
         },
         "STATUS_NULL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected session;
        c.answer(session.server);
        debug.clear();
        EXPECT_EQ(RequestRenderState(session.sender), c.state);
        EXPECT_EQ(takeLines(),
                  c.logged ? Lines{"Request render state: " + std::string(c.state) + "\n"} : Lines{});
        // A probe goes out before the query even though the handshake has just succeeded.
        EXPECT_EQ(session.targets(), (Texts{"/protocol_version", "query"}));
        auto requests = session.server.requests();
        EXPECT_EQ(requests.back().query_type, ms::QueryRenderState);
        EXPECT_EQ(requests.back().message.session_id, session.sender.session_id);
    }
}

// Each session operation on a renderer that restarted (another server session id) or went away.
struct FailingOperation {
    const char* name;
    std::function<std::string(ms::AsyncSceneSender&)> run;
    // The result once the server's id has changed. It also tells the wait from the other
    // operations below, because the wait turns errors into MS_SERVER_NOT_AVAILABLE and logs them
    // itself.
    const char* after_restart;
};

TEST_F(RendererSession, OperationsReportARestartedOrMissingServer)
{
    const FailingOperation operations[] = {
        {"fence pair", [](ms::AsyncSceneSender& s) { return SendFencePair(s); }, "SERVER_SESSION_CHANGED"},
        {"render state", [](ms::AsyncSceneSender& s) { return RequestRenderState(s); },
         "SERVER_SESSION_CHANGED"},
        {"metadata", [](ms::AsyncSceneSender& s) { return SendMetadata(s, "{}"); }, "SERVER_SESSION_CHANGED"},
        {"wait for the server", [](ms::AsyncSceneSender& s) { return WaitForServer(s, 0.05); },
         "MS_SERVER_NOT_AVAILABLE"},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        Connected session;
        // The sender still holds 77 while the server now answers 78, as a restarted renderer
        // would.
        session.server.setSessionId(kServerSession + 1);
        debug.clear();
        EXPECT_EQ(operation.run(session.sender), operation.after_restart);
        // The mismatch is found by the probe, so no fence, query or property may reach the new
        // session.
        for (const auto& target : session.targets())
            EXPECT_EQ(target, "/protocol_version");
        Lines lines = takeLines();
        if (std::string(operation.after_restart) == "MS_SERVER_NOT_AVAILABLE")
            EXPECT_EQ(lines, Lines{"SERVER_SESSION_CHANGED.\n"});
        else
            EXPECT_EQ(lines, Lines{});

        // A new handshake makes the operation work again.
        ASSERT_EQ(ConnectToServer(session.sender, false), "");
        std::string again = operation.run(session.sender);
        // Fence pair and metadata return an empty string; the two that ask for the render state
        // return OK.
        EXPECT_TRUE(again == "" || again == "OK") << again;

        session.server.stopListening();
        debug.clear();
        std::string refused = "Connection refused" + suffix(session.server.port());
        std::string result = operation.run(session.sender);
        lines = takeLines();
        // Guards the front and back calls below, which need at least one line.
        ASSERT_FALSE(lines.empty());
        // This line has no newline at its end, unlike the one a failed handshake writes.
        EXPECT_EQ(lines.front(), "Server not available. error log: " + refused);
        if (std::string(operation.after_restart) == "MS_SERVER_NOT_AVAILABLE") {
            EXPECT_EQ(result, "MS_SERVER_NOT_AVAILABLE");
            // The wait adds a line of its own after the probe's: the error with a full stop and a
            // newline.
            EXPECT_EQ(lines.back(), refused + ".\n");
        } else {
            EXPECT_EQ(result, refused);
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

TEST_F(RendererSession, WaitForServerAsksUntilTheStateHasAText)
{
    Connected session;
    session.server.react("query", 0, noReply());
    session.server.react("query", 1, noReply());
    // Unanswered queries use up nothing from the sequence, so the third query gets its first text.
    session.server.setRenderStateSequence({"RENDERING"});
    EXPECT_EQ(WaitForServer(session.sender, 10.0), "RENDERING");
    // The fence pair is sent once, before the first query. Each of the three attempts then costs a
    // probe and a query.
    EXPECT_EQ(session.targets(), (Texts{"/protocol_version", "fence", "fence", "/protocol_version", "query",
                                        "/protocol_version", "query", "/protocol_version", "query"}));
}

TEST_F(RendererSession, WaitForServerWithoutAnyTextEndsAtItsLimit)
{
    Connected session;
    session.server.setRenderState({});
    // When the limit runs out the last state is returned, here the one that stands for no text.
    EXPECT_EQ(WaitForServer(session.sender, 0.1), "STATUS_NULL");
    // With limit 0: one fence pair and one query.
    Connected once;
    once.server.setRenderState({});
    EXPECT_EQ(WaitForServer(once.sender, 0.0), "STATUS_NULL");
    EXPECT_EQ(once.targets(), (Texts{"/protocol_version", "fence", "fence", "/protocol_version", "query"}));
}

// The render states the server answers one per query, with queries left unanswered, and what a
// wait after a send makes of them.
struct WaitCase {
    const char* name;
    Texts states;
    std::vector<int> unanswered; // query numbers closed without a reply
    double limit;
    const char* result; // of WaitRenderStateAfterSend; "" for WaitRenderStateNotNull
    Lines lines;
};

// Written by both waits for each state they receive, the final one included.
std::string after(const std::string& state)
{
    return "[OrvaConverter Log] State after send: " + state + "\n";
}
// Written by the query itself, so a busy state leaves this line and then the one from after.
std::string logged(const std::string& state) { return "Request render state: " + state + "\n"; }

TEST_F(RendererSession, WaitsAfterASendAskUntilTheStateSettles)
{
    // The wait after a send goes on for WAIT and STATUS_NULL and ends on other texts. The not-null
    // wait goes on for STATUS_NULL alone. In the first case each WAIT leaves two lines and the
    // final OK one, since the query does not log OK: 2 + 2 + 1 = 5.
    const WaitCase cases[] = {
        {"after send: busy, then ready",
         {"WAIT", "WAIT", "OK"},
         {},
         10.0,
         "OK",
         {logged("WAIT"), after("WAIT"), logged("WAIT"), after("WAIT"), after("OK")}},
        {"after send: no text, then rendering",
         {"RENDERING"},
         {0},
         10.0,
         "RENDERING",
         {after("STATUS_NULL"), logged("RENDERING"), after("RENDERING")}},
        {"after send: an unexpected text ends the wait",
         {"MODEL_INVALID", "OK"},
         {},
         10.0,
         "MODEL_INVALID",
         {logged("MODEL_INVALID"), after("MODEL_INVALID")}},
        {"not null: no text twice, then ready",
         {"OK"},
         {0, 1},
         10.0,
         "",
         {after("STATUS_NULL"), after("STATUS_NULL"), after("OK")}},
        {"not null: busy is a text", {"WAIT", "OK"}, {}, 10.0, "", {logged("WAIT"), after("WAIT")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected session;
        session.server.setRenderStateSequence(c.states);
        for (int query : c.unanswered)
            session.server.react("query", query, noReply());
        debug.clear();
        // An empty result selects the wait that returns nothing, which leaves the log as its only
        // evidence.
        if (*c.result) {
            EXPECT_EQ(WaitRenderStateAfterSend(session.sender, c.limit), c.result);
        } else {
            WaitRenderStateNotNull(session.sender, c.limit);
        }
        EXPECT_EQ(takeLines(), c.lines);
    }
}

TEST_F(RendererSession, WaitsGiveUpWhenTheStateNeverSettles)
{
    Connected busy;
    busy.server.setRenderState({"WAIT"});
    // Giving up is no error of its own: the caller gets the last state and has to recognise WAIT
    // in it.
    EXPECT_EQ(WaitRenderStateAfterSend(busy.sender, 0.2), "WAIT");
    Lines lines = takeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), after("WAIT"));

    Connected silent;
    silent.server.react("query", -1, noReply());
    WaitRenderStateNotNull(silent.sender, 0.2);
    lines = takeLines();
    // How often the wait asks depends on timing, so the lines are reduced to a set. Equality still
    // demands at least one line and no other kind.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), std::set<std::string>{after("STATUS_NULL")});
    WaitRenderStateAfterSend(silent.sender, 0.2);
    lines = takeLines();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), std::set<std::string>{after("STATUS_NULL")});
}

TEST_F(RendererSession, AServerThatStopsAnsweringEndsTheWaits)
{
    Connected session;
    orva::Reaction late;
    late.delay_ms = 1500; // beyond the probe's 1000 ms
    // Set after the handshake, which needs a prompt answer to succeed.
    session.server.react("protocol_version", -1, late);
    std::string timeout = "Could not reach server (timeout)." + suffix(session.server.port());
    debug.clear();
    WaitRenderStateNotNull(session.sender);
    // A failed probe gives an error text, not STATUS_NULL, so the wait takes it for a settled
    // state and ends after one attempt.
    EXPECT_EQ(takeLines(), (Lines{"Server not available. error log: " + timeout, after(timeout)}));
}

TEST_F(RendererSession, MetadataGoesOutAfterAFencePair)
{
    // The empty text is a case of its own: it still has to arrive, as a property with no bytes.
    const char* texts[] = {"{\"units\": \"mm\"}", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Connected session;
        EXPECT_EQ(SendMetadata(session.sender, text), "");
        // The fence pair opens the exchange, and the property goes out behind a probe of its own.
        EXPECT_EQ(session.targets(),
                  (Texts{"/protocol_version", "fence", "fence", "/protocol_version", "set"}));
        auto requests = session.server.requests();
        EXPECT_EQ(requests.back().status, 200);
        EXPECT_EQ(requests.back().message.session_id, session.sender.session_id);
        auto properties = session.server.scene().property_infos;
        ASSERT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties[0]->name, "DCC_CONFIG");
        EXPECT_EQ(properties[0]->type, ms::PropertyInfo::kBytes);
        EXPECT_EQ(std::string(properties[0]->data.begin(), properties[0]->data.end()), text);
    }
}

TEST_F(RendererSession, StoredMetadataTravelsWithLaterSends)
{
    Connected session;
    ms::AsyncSceneSender& sender = session.sender;
    auto other = MakePropertyInfo();
    other->name = "OTHER";
    sender.property_infos.push_back(other);
    // The second call replaces the entry of the first, found by its name, and leaves OTHER in its
    // place. Appending would give three entries.
    StoreMetadata(sender, "first");
    StoreMetadata(sender, "second");
    ASSERT_EQ(sender.property_infos.size(), 2u);
    EXPECT_EQ(sender.property_infos[0]->name, "OTHER");
    EXPECT_EQ(sender.property_infos[1]->name, "DCC_CONFIG");

    // Two sends, because the stored properties must stay in the sender after the first. The node's
    // x differs so that each send has a change to carry.
    for (float x : {1.0f, 2.0f}) {
        auto node = ms::makePooled<ms::Transform>();
        node->path = "/0/1";
        node->position = {x, 0.0f, 0.0f};
        sender.transforms.push_back(node);
        sender.kick();
        // kick only starts the send; the server's scene may be read once wait has returned.
        sender.wait();
        auto properties = session.server.scene().property_infos;
        ASSERT_EQ(properties.size(), 2u);
        EXPECT_EQ(properties[1]->name, "DCC_CONFIG");
        EXPECT_EQ(std::string(properties[1]->data.begin(), properties[1]->data.end()), "second");
    }
    EXPECT_EQ(sender.property_infos.size(), 2u);
}

} // namespace
