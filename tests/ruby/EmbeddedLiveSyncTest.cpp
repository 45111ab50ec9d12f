// The production Meshferry.so beside the `Sketchup` module in an embedded interpreter: which
// methods create the live sync's context (its named object tells; each test is a process of its
// own, and the context lives as long as the process), and the lines of both extensions reaching
// one recorder.
#include "platform/os/DebugOutput.h"
#include "platform/os/NamedMutex.h"
#include "platform/sketchup/SUApi.h"
#include "platform/sketchup/ruby/EmbeddedRuby.h"
#include "tools/orva-scene-server/SceneServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

size_t contextsCreated() { return os::namedMutexCreations(u"Orva Syncwell for SketchUp"); }

class EmbeddedLiveSync : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(su::embedded::running());
        setenv("MESHFERRY_ORVA_PORT", std::to_string(server.port()).c_str(), 1);
        su::embedded::eval("$LOAD_PATH.unshift('" MF_RUBY_EXTENSION_DIR "'); require 'orva_scripts'; "
                           "require 'Meshferry'; M = Meshferry::MeshConverter");
    }

    orva::SceneServer server;
};

TEST_F(EmbeddedLiveSync, ContextFreeMethodsAndRefusedArgumentsCreateNoContext)
{
    for (const char* call :
         {"M.reset_edit_trans_cache", "M.on_commit", "M.on_undo", "M.on_redo", "M.RENDER_STATE_OK",
          "M.RENDER_STATE_CANCEL", "M.RENDER_STATE_RENDERING", "M.RENDER_STATE_NOT_OPEN",
          "M.RENDER_STATE_WAIT", "M.RENDER_STATE_MODEL_INVALID", "M.on_layers_change([])",
          "M.on_layers_change([1, 2])", "M.new", "(M.set_live(nil) rescue nil)",
          "(M.on_node_added(1) rescue nil)", "(M.set_metadata(nil) rescue nil)"}) {
        su::embedded::eval(call);
        EXPECT_EQ(contextsCreated(), 0u) << call;
    }
    EXPECT_EQ(su::embedded::eval("(M.on_layers_change(['x']); nil) rescue $!.class"), "TypeError");
    // Before the context exists and after: the engine's own refusal.
    for (size_t created : {0u, 1u}) {
        EXPECT_EQ(su::embedded::eval("begin; M.on_layers_change(5); rescue TypeError => e; e.message; end"),
                  "\"Expected an array\"");
        EXPECT_EQ(contextsCreated(), created);
        su::embedded::eval("M.run_mesh_sync_test");
    }
}

TEST_F(EmbeddedLiveSync, SessionMethodsAnswerWithTheServersTexts)
{
    EXPECT_EQ(su::embedded::eval("M.on_pre_start"), "\"\"");
    EXPECT_EQ(su::embedded::eval("M.send_head_with_path_info"), "\"\"");
    EXPECT_EQ(su::embedded::eval("M.request_for_render_state"), "\"OK\"");
    EXPECT_EQ(su::embedded::eval("M.send_metadata('{}')"), "\"\"");
    server.setSessionId(2);
    EXPECT_EQ(su::embedded::eval("M.send_head_with_path_info"), "\"SERVER_SESSION_CHANGED\"");
}

class CreatingMethod : public EmbeddedLiveSync, public testing::WithParamInterface<const char*> {};

TEST_P(CreatingMethod, CreatesTheContextOnce)
{
    su::embedded::eval(GetParam());
    su::embedded::eval(GetParam());
    EXPECT_EQ(contextsCreated(), 1u);
    su::embedded::eval("M.on_shutdown");
}

INSTANTIATE_TEST_SUITE_P(
    MeshConverter, CreatingMethod,
    testing::Values("M.run_mesh_sync_test", "M.is_live_on", "M.is_live_paused", "M.set_live(true)",
                    "M.on_new_scene", "M.on_pre_start", "M.on_startup", "M.on_shutdown", "M.on_new_operation",
                    "M.on_node_added(1, 2)", "M.on_node_modified(1)", "M.on_node_deleted(1)",
                    "M.on_mesh_modified(1)", "M.on_material_modified(1)", "M.on_sync", "M.get_sync_state",
                    "M.on_path_changed", "M.on_tick", "M.send_head_with_path_info",
                    "M.request_for_render_state", "M.set_metadata('m')", "M.send_metadata('m')"));

TEST_F(EmbeddedLiveSync, LinesOfBothExtensionsAndTheApiLibraryReachOneRecorder)
{
    os::DebugOutputRecorder recorder;
    SUModelRef model{};
    EXPECT_NE(SUModelCreateFromFile(&model, "/no/such/model.json"), SU_ERROR_NONE);
    su::embedded::eval("M.on_new_operation");
    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 2u) << recorder.text();
    EXPECT_EQ(lines[0].rfind("SUModelCreateFromFile: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[OrvaConverter Log] onNewOperation: id: 2.\n");
}

} // namespace
