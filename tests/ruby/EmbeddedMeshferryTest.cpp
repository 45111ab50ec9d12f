// Meshferry.so (over the engine double), the `Sketchup` module and the C API library in one
// embedded interpreter with the test: their debugger output reaches one recorder.
#include "platform/os/DebugOutput.h"
#include "platform/sketchup/SUApi.h"
#include "platform/sketchup/ruby/EmbeddedRuby.h"
#include "tests/ruby/EngineDoubleState.h"

#include <gtest/gtest.h>

namespace {

class EmbeddedMeshferry : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(su::embedded::running());
        su::embedded::eval("$LOAD_PATH.unshift('" MF_MESHFERRY_DOUBLE_DIR "'); require 'Meshferry'");
        engineDoubleState().started = true;
    }
    void TearDown() override { engineDoubleState().started = false; }
};

TEST_F(EmbeddedMeshferry, LinesOfTheExtensionTheApiLibraryAndTheTestReachOneRecorder)
{
    os::DebugOutputRecorder recorder;
    SUModelRef model{};
    EXPECT_NE(SUModelCreateFromFile(&model, "/no/such/model.json"), SU_ERROR_NONE);
    su::embedded::eval("Meshferry::MeshConverter.on_node_deleted(7)");
    os::debugOutput("from the test\n");

    std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 3u) << recorder.text();
    EXPECT_EQ(lines[0].rfind("SUModelCreateFromFile: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[OrvaConverter Log] msSuContext: onNodeDeleted\n");
    EXPECT_EQ(lines[2], "from the test\n");
}

} // namespace
