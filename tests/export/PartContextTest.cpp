/*
 * Exercises a single part after conversion along two routes. BuildPartScene writes the part to a
 * cache file, reads it back as a scene and deletes the file; SendPartSeparately sends it to a
 * scene server running inside the test. The fixture's rootPart supplies a converted part with one
 * triangle instance, and the server tests must set the plugin's port before they send.
 */
#include "tests/export/PartTestSupport.h"

#include "exchange/ExportProgress.h"
#include "export/PartConversion.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/FilesystemError.h"
#include "tools/orva-scene-server/SceneServer.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace part_test;

class PartContextTest : public PartTest {
protected:
    // The port is held by the plugin and not by this fixture, so it is cleared here; this also
    // runs when an ASSERT ends the test early.
    void TearDown() override
    {
        orva::plugin::setMeshtidePort(std::nullopt);
        PartTest::TearDown();
    }

    // The root part holding one instance of a triangle.
    PartContextPtr rootPart()
    {
        model->addInstance(root(), triangleDefinition("Leaf"));
        // Mapping comes before conversion. At depth 0 the instance belongs to the root part "/0".
        mapParts(0);
        // Conversion gets a counter of its own, so the fixture's progress still stands at zero
        // when the test itself starts to count.
        SharedExportProgress unused;
        ConvertEntitiesToParts({0, {}, context, unused}, root());
        return context.FindPart("/0");
    }

    SharedExportProgress progress;
};

// Seconds from the first line that starts with the head: "...Cost time: 0.25" gives 0.25. Without
// such a line the result is -1, which the caller's check for at least 0 turns into a failure.
double costSeconds(const std::vector<std::string>& lines)
{
    const std::string head = "[OrvaConverter Log] MeshManager: Async send complete! Cost time: ";
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
            return std::strtod(line.c_str() + head.size(), nullptr);
    return -1;
}

TEST_F(PartContextTest, TheSceneCacheIsWrittenReadBackAndDeleted)
{
    const PartContextPtr part = rootPart();
    ASSERT_TRUE(part);
    const std::filesystem::path folder = scratch.path() / "scene_cache";
    os::DebugOutputRecorder debug_lines;
    BuildPartScene(*part, folder, progress);
    EXPECT_EQ(progress.current.load(), 1u);
    // The file name is the part's key with underscores for slashes, "/0" giving "_0.sc". The path
    // stays recorded after the file is gone.
    EXPECT_EQ(part->scene_cache_path, folder / "_0.sc");
    EXPECT_FALSE(std::filesystem::exists(part->scene_cache_path));
    ASSERT_TRUE(part->scene);
    bool has_node = false;
    // One entity below "/0/" is enough to show that the instance survived the trip through the
    // file.
    for (const ms::TransformPtr& entity : part->scene->entities)
        has_node = has_node || entity->path.rfind("/0/", 0) == 0;
    EXPECT_TRUE(has_node);
    // The writer has no on_before_send: the cost counts from on_prepare.
    const double seconds = costSeconds(debug_lines.lines());
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 60.0);
    EXPECT_NE(debug_lines.text().find("[OrvaConverter Log] MeshManager: async_send_success!\n"),
              std::string::npos);
}

TEST_F(PartContextTest, ACachePathTakenByAFolderLeavesTheSceneEmpty)
{
    const PartContextPtr part = rootPart();
    ASSERT_TRUE(part);
    const std::filesystem::path folder = scratch.path() / "scene_cache";
    std::filesystem::create_directories(folder / "_0.sc");
    // A file inside keeps the folder from being removed by a plain remove, so the cache path stays
    // taken.
    std::ofstream(folder / "_0.sc" / "kept") << "x";
    os::DebugOutputRecorder debug_lines;
    BuildPartScene(*part, folder, progress);
    // The whole list is compared: this one message and no line about a successful send.
    EXPECT_EQ(debug_lines.lines(), std::vector<std::string>{"Meshtide: Can't write scene cache to " +
                                                            (folder / "_0.sc").string()});
    EXPECT_FALSE(part->scene);
    EXPECT_TRUE(std::filesystem::exists(folder / "_0.sc" / "kept"));
}

TEST_F(PartContextTest, ACacheFolderThatCannotBeMadeRaises)
{
    PartContext part("/0", "Default Group", model.ref());
    // A regular file stands where the parent folder should be. Unlike a cache file that can't be
    // written, which is only logged, this raises.
    std::ofstream(scratch.path() / "file") << "x";
    try {
        BuildPartScene(part, scratch.path() / "file" / "scene_cache", progress);
        FAIL() << "no error";
    } catch (const os::FilesystemError& error) {
        EXPECT_STREQ(error.what(), "create_directories(p): invalid argument");
    }
}

orva::SceneServer::Options serverOptions()
{
    orva::SceneServer::Options options;
    options.session_id = 5;
    return options;
}

std::vector<std::string> beginFenceNames(const orva::SceneServer& server)
{
    std::vector<std::string> names;
    // The fence is optional, so it is tested before its type is read.
    for (const orva::Request& request : server.requests())
        if (request.fence && request.fence->fence_type == 1)
            names.push_back(request.fence->model_identifier);
    return names;
}

size_t setCount(const orva::SceneServer& server)
{
    size_t sets = 0;
    for (const orva::Request& request : server.requests())
        sets += request.route == "set";
    return sets;
}

TEST_F(PartContextTest, SeparateSendsKeepOneSessionName)
{
    orva::SceneServer server(serverOptions());
    orva::plugin::setMeshtidePort(server.port());
    const PartContextPtr part = rootPart();
    ASSERT_TRUE(part);
    EXPECT_EQ(SendPartSeparately(*part, "model-1"), "");
    // -1 means that no session has been assigned yet. The first send assigns one and the second
    // must keep it, or the server would see two names for the same part.
    const int32_t id = part->session_id;
    ASSERT_NE(id, -1);
    EXPECT_GT(setCount(server), 0u);
    EXPECT_EQ(SendPartSeparately(*part, "model-1"), "");
    EXPECT_EQ(part->session_id, id);
    const std::string name = "Separate(" + std::to_string(id) + ")";
    // Holds the names from both sends, so a changed name in either one fails the loop.
    const std::vector<std::string> names = beginFenceNames(server);
    ASSERT_FALSE(names.empty());
    for (const std::string& fence_name : names)
        EXPECT_EQ(fence_name, name);
    // Nothing waited for the main thread.
    EXPECT_EQ(MainThreadTaskCount(), 0u);
}

TEST_F(PartContextTest, ARenderStateOtherThanOkSendsNothing)
{
    orva::SceneServer server(serverOptions());
    orva::plugin::setMeshtidePort(server.port());
    server.setRenderState({"RENDERING"});
    const PartContextPtr part = rootPart();
    ASSERT_TRUE(part);
    // The state's text is returned as it is; an empty string is kept for success.
    EXPECT_EQ(SendPartSeparately(*part, "model-1"), "RENDERING");
    EXPECT_EQ(setCount(server), 0u);
}

TEST_F(PartContextTest, AFailedHandshakeReturnsItsText)
{
    uint16_t port = 0;
    {
        // The server lives only for this block. Its port was in use a moment ago and now has no
        // listener, so the connection fails.
        orva::SceneServer server(serverOptions());
        port = server.port();
    }
    orva::plugin::setMeshtidePort(port);
    PartContext part("/0", "Default Group", model.ref());
    // The wording depends on the failure, so the test asks only for some text and an unassigned
    // session.
    const std::string text = SendPartSeparately(part, "model-1");
    EXPECT_NE(text, "");
    EXPECT_EQ(part.session_id, -1);
}

} // namespace
