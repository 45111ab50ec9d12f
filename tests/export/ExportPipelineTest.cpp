/*
 * Runs whole exports of a small test model and checks what they leave behind: the archive's
 * entries, the progress record, the user's selection and active path, and the globals that hold
 * the export's scope. Direct calls run on the test's own thread, while runAsync starts the export
 * on another and serves the main-thread queue, which the export waits on for its Ruby steps. The
 * callback given to runAsync is the way into a running export: tests use it to sample progress,
 * block a folder, try a second export or start a live sync. Live exports and syncs send to an
 * orva::SceneServer whose port is handed to the plugin. A separate test covers StageTimer.
 */
#include "tests/export/PartTestSupport.h"
// Before ruby.h (SavedSelection.h), whose macros the server's library does not take.
#include "tools/orva-scene-server/SceneServer.h"

#include "exchange/ExportProgress.h"
#include "export/ExportPipeline.h"
#include "export/FolderZip.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/orva/OrvaPluginCalls.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/FilesystemError.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/InstancePath.h"
#include "sketchup/SavedSelection.h"
#include "sketchup/Selection.h"
#include "sync/SuContext.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace part_test;
namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as stored, which the groupinfo check relies on. A file that cannot be
// opened gives an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gives each test a TMPDIR of its own inside the scratch folder, so the staging folders of an
// export can be inspected and do not mix with those of other processes.
class ExportPipelineTest : public PartTest {
protected:
    void SetUp() override
    {
        PartTest::SetUp();
        orva::plugin::reset();
        // Copied into a string because the pointer from getenv may become invalid at the next
        // setenv. If the variable is absent the optional stays empty, and TearDown then removes
        // TMPDIR instead of setting it to an empty value.
        if (const char* saved = std::getenv("TMPDIR"))
            m_saved_tmpdir = saved;
        // The folder has to exist before TMPDIR names it, since
        // std::filesystem::temp_directory_path reports an error for a path that is not a
        // directory.
        fs::create_directories(temp());
        setenv("TMPDIR", temp().c_str(), 1);
        progress.current = 0;
        progress.total = 0;
    }
    void TearDown() override
    {
        if (m_saved_tmpdir)
            setenv("TMPDIR", m_saved_tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        orva::plugin::reset();
        PartTest::TearDown();
    }

    fs::path temp() const { return scratch.path() / "tmp"; }
    fs::path archive() const { return scratch.path() / "out.vxa"; }

    // A quad in the root, an instance A of a triangle, an instance B of a definition holding an
    // instance L of the triangle.
    void buildModel()
    {
        model->addFace(root(), {.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
        const SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
        const SUComponentDefinitionRef box = model->addDefinition({.name = "Box"});
        a = model->addInstance(root(), leaf, {.name = "A", .transform = su::translation(5, 0, 0)});
        b = model->addInstance(root(), box, {.name = "B", .transform = su::translation(0, 5, 0)});
        l = model->addInstance(model->entitiesOf(box), leaf, {.name = "L"});
    }

    SuCacheSettings settingsFor(int strategy) const
    {
        // Leaves export_vxa at its default, with which the export writes the archive; the live
        // test switches it off.
        SuCacheSettings settings;
        settings.out_file_path = archive().string();
        settings.part_strategy = strategy;
        return settings;
    }

    // The archive's entries: files, and folders with a trailing "/".
    std::set<std::string> entries(const fs::path& path)
    {
        // Each call unpacks into a new numbered folder, so entries of an earlier archive cannot
        // slip into the set.
        const fs::path folder = scratch.path() / ("unzipped" + std::to_string(++m_unzips));
        EXPECT_FALSE(UnzipArchive(path, folder).empty());
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            names.insert(fs::relative(entry.path(), folder).generic_string() +
                         (entry.is_directory() ? "/" : ""));
        return names;
    }
    std::string entryText(const std::string& name)
    {
        // Reads from the folder of the latest entries() call, which therefore has to come first.
        return readFile(scratch.path() / ("unzipped" + std::to_string(m_unzips)) / name);
    }

    // Holds only once an export has created the staging root: fs::is_empty throws if the folder
    // does not exist.
    bool stagingEmpty() const { return fs::is_empty(temp() / "OrvaSyncExport"); }

    // Runs the active model's export on a thread of its own and drains the main-thread queue
    // until it ends (at most 60 s), calling `at_drain` with the progress before each drain.
    template <class AtDrain>
    std::future<bool> runAsync(const SuCacheSettings& settings, AtDrain&& at_drain)
    {
        EXPECT_TRUE(StartActiveModelExport(progress, settings));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The short wait alternates with draining. Blocking on the future alone would leave the
        // export waiting for this thread while this thread waits for the export.
        while (progress.task.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the export did not end";
                break;
            }
            // The callback runs before the queued step does, so an export waiting for that step
            // stands still meanwhile.
            if (MainThreadTaskCount() > 0) {
                at_drain(progress.snapshot());
                DrainMainThreadTasks();
            }
        }
        drainAll();
        // Moves the future out of `progress`, so the caller owns the result and can call get()
        // once. An exception thrown by the export comes out of that get().
        return std::move(progress.task);
    }

    SharedExportProgress progress;
    SUComponentInstanceRef a{}, b{}, l{};

private:
    std::optional<std::string> m_saved_tmpdir;
    int m_unzips = 0;
};

// The archive folder of the part reached through these instance ids; an empty list means the root,
// and a nested instance needs the ids of its parents first.
std::string folderOf(std::initializer_list<int32_t> ids) { return MakePartFileName(pathOf(ids)) + "/"; }

TEST_F(ExportPipelineTest, PackagesHoldThePartsOfEachStrategy)
{
    buildModel();
    const std::set<std::string> plugin_package = {"scene.json", "triangles.bin"};
    // The expected entries of a package with part folders: two files at the top, then for each
    // part its folder and the two plugin files in it. Three parts make 2 + 3 * 3 = 11 names, four
    // make 14.
    const auto part_folders = [&](std::initializer_list<std::string> folders) {
        std::set<std::string> names = {"groupinfo.json", "icon.png"};
        for (const std::string& folder : folders) {
            names.insert(folder);
            for (const std::string& file : plugin_package)
                names.insert(folder + file);
        }
        return names;
    };
    struct Case {
        int strategy;
        std::set<std::string> names;
    };
    const std::string root_folder = folderOf({});
    const std::string a_folder = folderOf({idOf(a)});
    const std::string b_folder = folderOf({idOf(b)});
    const std::string l_folder = folderOf({idOf(b), idOf(l)});
    // Strategy 0 puts one set of plugin files at the top. Strategy 1 makes parts of the root and
    // its direct instances, so L is not listed apart from B. Strategy 2 gives L a folder too.
    const Case cases[] = {
        {0, {"icon.png", "scene.json", "triangles.bin"}},
        {1, part_folders({root_folder, a_folder, b_folder})},
        {2, part_folders({root_folder, a_folder, b_folder, l_folder})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        // Without this, a run that wrote nothing could pass on the archive of the case before.
        fs::remove(archive());
        EXPECT_TRUE(ExportModel(progress, settingsFor(c.strategy), model.ref(), false));
        EXPECT_EQ(progress.result(), "true");
        EXPECT_EQ(entries(archive()), c.names);
        if (c.strategy != 0) {
            const std::string groupinfo = entryText("groupinfo.json");
            EXPECT_NE(groupinfo.find("\r\n"), std::string::npos);
            // Equal counts, together with the "\r\n" found above, are the sign that lines end in
            // CRLF throughout.
            EXPECT_EQ(std::count(groupinfo.begin(), groupinfo.end(), '\n'),
                      std::count(groupinfo.begin(), groupinfo.end(), '\r'));
        }
        EXPECT_TRUE(stagingEmpty());
    }
}

TEST_F(ExportPipelineTest, NoThumbnailWhenSwitchedOffOrFromAFile)
{
    buildModel();
    SuCacheSettings settings = settingsFor(0);
    settings.cache_settings.no_thumbnail = 1;
    EXPECT_TRUE(ExportModel(progress, settings, model.ref(), false));
    EXPECT_EQ(entries(archive()), (std::set<std::string>{"scene.json", "triangles.bin"}));

    fs::remove(archive());
    // Uses fresh settings with the thumbnail left on, so the missing icon is due to the file as
    // source.
    EXPECT_TRUE(ExportModelFile(progress, reader_test::kSample.string(), settingsFor(0)));
    EXPECT_EQ(entries(archive()).count("icon.png"), 0u);
}

// Run from a worker thread while nothing drains the main-thread queue: a Ruby step would wait
// for a drain (bounded here) instead of ending the run.
TEST_F(ExportPipelineTest, AnExportFromAFileTouchesNoRubyAndKeepsCurrentModel)
{
    const SUModelRef current = CurrentModel;
    model->setSelection({});
    std::future<bool> run = std::async(std::launch::async, [&] {
        return ExportModelFile(progress, reader_test::kSample.string(), settingsFor(1));
    });
    // Nothing is drained during this wait, so `ended` tells whether the run managed without the
    // main thread.
    const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Lets a run that does wait for the main thread finish after all; otherwise get() below would
    // block for good and hide the failure.
    if (!ended)
        while (run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            DrainMainThreadTasks();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(run.get());
    EXPECT_EQ(CurrentModel.ptr, current.ptr);
    EXPECT_TRUE(fs::exists(archive()));

    // A missing input file ends in false and must leave CurrentModel alone as well.
    EXPECT_FALSE(ExportModelFile(progress, (scratch.path() / "missing.json").string(), settingsFor(1)));
    EXPECT_EQ(CurrentModel.ptr, current.ptr);
}

TEST_F(ExportPipelineTest, ProgressNamesTheStagesAndKeepsCurrentAtTheEnd)
{
    buildModel();
    std::vector<ExportProgress> seen;
    // Progress is sampled just before drains, so a stage without a main-thread step may go unseen.
    // The loop below therefore checks the order of the stages it saw, and only those with Ruby
    // steps are required to appear.
    std::future<bool> run = runAsync(settingsFor(1), [&](const ExportProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(run.valid());
    EXPECT_TRUE(run.get());
    const std::vector<std::string> order = {
        "Started",  "Preparing",    "Build merge mapping", "Build part mapping",
        "Pre work", "Collect Data", "Build cache files",   "Build vxa file"};
    size_t at = 0;
    std::set<std::string> stages;
    for (const ExportProgress& p : seen) {
        if (p.stage.empty())
            continue;
        const auto found = std::find(order.begin(), order.end(), p.stage);
        ASSERT_NE(found, order.end()) << p.stage;
        // `at` is the position of the last stage seen. Equal positions pass because one stage can
        // be sampled several times; a smaller one would mean the export went back.
        EXPECT_GE(size_t(found - order.begin()), at) << p.stage;
        at = size_t(found - order.begin());
        stages.insert(p.stage);
        EXPECT_EQ(p.result, "");
    }
    // The last look in "Collect Data" is at the restore, after the loop over the two definitions.
    const auto last_collect = std::find_if(seen.rbegin(), seen.rend(),
                                           [](const ExportProgress& p) { return p.stage == "Collect Data"; });
    ASSERT_NE(last_collect, seen.rend());
    EXPECT_EQ(last_collect->total, 2u);
    EXPECT_EQ(last_collect->current, 2u);
    // The Ruby steps: the selection and the active path, their restore, the thumbnail.
    EXPECT_TRUE(stages.count("Preparing"));
    EXPECT_TRUE(stages.count("Collect Data"));
    EXPECT_TRUE(stages.count("Build vxa file"));
    const ExportProgress end = progress.snapshot();
    // The end of a run clears the stage and the total but leaves `current` at its last value.
    EXPECT_EQ(end.stage, "");
    EXPECT_EQ(end.total, 0u);
    EXPECT_EQ(end.current, 3u); // the three parts of "Build vxa file"
    EXPECT_EQ(end.result, "true");
}

TEST_F(ExportPipelineTest, TheUserStateComesBackAfterTheExport)
{
    buildModel();
    model->setSelection({entityOf(a)});
    model->setActivePath({b});
    EXPECT_TRUE(ExportModel(progress, settingsFor(1), model.ref(), false));
    EXPECT_EQ(model->activePath().size(), 1u);
    EXPECT_EQ(model->selection().size(), 1u);
    // Besides the model's own state, the globals must be empty again: the saved ids, the saved
    // Ruby selection, the selection-only flag and the root collection.
    EXPECT_TRUE(SelectedEntityIds.empty());
    EXPECT_TRUE(NIL_P(SavedSelection));
    EXPECT_EQ(ExportSelectionOnly, 0);
    EXPECT_FALSE(SUIsValid(ExportRootEntities));
}

// A file where the textures folder goes makes the conversion of a textured face throw.
TEST_F(ExportPipelineTest, AnExceptionPutsTheUserStateBackAndPassesOn)
{
    const SUMaterialRef wood =
        model->addMaterial({.name = "Wood", .texture = su::TextureSpec{.file_name = "w.png"}});
    model->addFace(root(), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .front = wood});
    const SUComponentDefinitionRef leaf = triangleDefinition("Leaf");
    a = model->addInstance(root(), leaf, {.name = "A"});
    b = model->addInstance(root(), leaf, {.name = "B"});
    model->setSelection({entityOf(a)});
    model->setActivePath({b});
    bool blocked = false;
    std::future<bool> run = runAsync(settingsFor(1), [&](const ExportProgress&) {
        // The first drains may come before the staging folder exists, so this tries again at later
        // ones until a file has been placed.
        if (blocked || !fs::exists(temp() / "OrvaSyncExport"))
            return;
        // The test does not know the name of the run's staging folder, so it puts the file into
        // whichever one it finds.
        for (const fs::directory_entry& staging : fs::directory_iterator(temp() / "OrvaSyncExport")) {
            std::ofstream(staging.path() / "textures") << "x";
            blocked = true;
        }
    });
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(run.valid());
    // The exception was thrown on the export's thread; the future carries it over and get() throws
    // it here.
    EXPECT_THROW(run.get(), os::FilesystemError);
    EXPECT_EQ(progress.result(), "error: create_directories(p): invalid argument");
    // After an exception the stage keeps the name of the step that failed, unlike a normal end,
    // which clears it.
    EXPECT_EQ(progress.stage(), "Collect Data");
    EXPECT_EQ(model->activePath().size(), 1u);
    EXPECT_EQ(model->selection().size(), 1u);
    EXPECT_TRUE(SelectedEntityIds.empty());
    EXPECT_EQ(ExportSelectionOnly, 0);
    EXPECT_FALSE(SUIsValid(ExportRootEntities));
    // A failed run leaves its staging folder in place, where a successful one removes it.
    EXPECT_FALSE(stagingEmpty());
    // If the running mark stayed set, later exports would be turned away as "already running".
    EXPECT_FALSE(IsExportRunning());
}

TEST_F(ExportPipelineTest, AStrategyOutside0To2GivesFalseBeforeAnyStage)
{
    buildModel();
    os::DebugOutputRecorder debug_lines;
    // The nearest values on either side of the valid range. The log adds up over both turns, but
    // the number in the message tells them apart.
    for (int strategy : {-1, 3}) {
        EXPECT_FALSE(ExportModel(progress, settingsFor(strategy), model.ref(), false));
        EXPECT_EQ(progress.stage(), "");
        EXPECT_EQ(progress.result(), "false");
        EXPECT_NE(debug_lines.text().find("[OrvaConverter Log] Export: part strategy " +
                                          std::to_string(strategy) + " is not 0, 1 or 2\n"),
                  std::string::npos);
    }
    // The refusal comes before the export creates its staging root, so neither folder nor archive
    // exists.
    EXPECT_FALSE(fs::exists(temp() / "OrvaSyncExport"));
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(ExportPipelineTest, APackageWithoutPartContentIsAFailure)
{
    buildModel();
    // With saves failing, the package has no content for the root part, which both strategies
    // contain as _0, and the export has to end in false rather than deliver an empty package.
    orva::plugin::failSaves(true);
    os::DebugOutputRecorder debug_lines;
    for (int strategy : {0, 1}) {
        SCOPED_TRACE(strategy);
        EXPECT_FALSE(ExportModel(progress, settingsFor(strategy), model.ref(), false));
        EXPECT_EQ(progress.result(), "false");
        EXPECT_NE(debug_lines.text().find("[OrvaConverter Log] Export: no package content for part _0\n"),
                  std::string::npos);
    }
}

TEST_F(ExportPipelineTest, ASecondExportWhileOneRunsGivesFalseAtOnce)
{
    buildModel();
    os::DebugOutputRecorder debug_lines;
    std::vector<bool> second;
    std::future<bool> run = runAsync(settingsFor(0), [&](const ExportProgress&) {
        // Later drains call this again; the attempts are made once, while the first export is held
        // up waiting for this thread.
        if (!second.empty())
            return;
        const SUModelRef current = CurrentModel;
        // With CurrentModel cleared, the check after the three calls shows that a refused export,
        // even one from a file, does not set a model. The old value goes back afterwards because
        // the first export is still under way.
        CurrentModel = {};
        second.push_back(ExportActiveModel(progress, settingsFor(0)));
        second.push_back(StartActiveModelExport(progress, settingsFor(0)));
        second.push_back(ExportModelFile(progress, reader_test::kSample.string(), settingsFor(0)));
        EXPECT_FALSE(SUIsValid(CurrentModel));
        CurrentModel = current;
    });
    ASSERT_TRUE(run.valid());
    EXPECT_TRUE(run.get());
    EXPECT_EQ(second, (std::vector<bool>{false, false, false}));
    const std::string text = debug_lines.text();
    const std::string line = "[OrvaConverter Log] Export already running\n";
    size_t lines = 0;
    // Searching on from one past the last hit counts every occurrence; three refused calls must
    // give three lines.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_FALSE(IsExportRunning());
}

// The live form: each part in a session of its own; true whatever the renderer answers.
TEST_F(ExportPipelineTest, TheLiveFormSendsEveryPartInASessionOfItsOwn)
{
    buildModel();
    SuCacheSettings settings = settingsFor(1);
    settings.export_vxa = false;
    for (const char* state : {"OK", "RENDERING"}) {
        SCOPED_TRACE(state);
        orva::SceneServer::Options options;
        orva::SceneServer server(options);
        server.setRenderState({state});
        // Tells the plugin where to send. The port is cleared at the end of the turn, when this
        // server goes away.
        orva::plugin::setMeshtidePort(server.port());
        EXPECT_TRUE(ExportModel(progress, settings, model.ref(), false));
        EXPECT_EQ(progress.result(), "true");
        std::set<std::string> sessions;
        size_t sets = 0;
        for (const orva::Request& request : server.requests()) {
            // The set keeps distinct identifiers, so repeated fences of one session count once.
            // Three sessions match the root, A and B of strategy 1.
            if (request.fence && request.fence->fence_type == 1)
                sessions.insert(request.fence->model_identifier);
            sets += request.route == "set";
        }
        if (std::string(state) == "OK") {
            EXPECT_EQ(sessions.size(), 3u);
            EXPECT_GT(sets, 0u);
        } else {
            // While the renderer answers "RENDERING" no geometry is sent, yet the parts still
            // count as processed and the result stays "true".
            EXPECT_EQ(sets, 0u);
        }
        EXPECT_EQ(progress.current.load(), 3u);
        orva::plugin::setMeshtidePort(std::nullopt);
    }
    EXPECT_FALSE(fs::exists(archive()));
}

// The faces and points of each mesh a scene server holds (the root's, the definitions' and the
// merged small ones), by path without the per-send "[unique]" suffix.
using MeshCounts = std::map<std::string, std::pair<size_t, size_t>>;

MeshCounts meshCountsOf(const orva::SceneServer& server)
{
    MeshCounts counts;
    for (const auto& [path, entity] : server.scene().entities)
        if (const auto* mesh = dynamic_cast<const ms::Mesh*>(entity.get())) {
            // Without the suffix find returns npos and substr keeps the whole path. Meshes that
            // share a path after the cut are added up, starting from the zero pair that operator[]
            // creates.
            auto& [faces, points] = counts[path.substr(0, path.find("[unique]"))];
            faces += mesh->counts.size();
            points += mesh->points.size();
        }
    return counts;
}

// A live sync of the test's model to `server`, started on the main thread; its first update is
// waited for without running the main thread's queue (nothing of the export it may run beside).
std::unique_ptr<msSuContext> startLiveSync(SUModelRef model, const orva::SceneServer& server)
{
    auto sync = std::make_unique<msSuContext>();
    sync->model = model;
    // An hour between ticks keeps periodic updates out of the test, so the meshes come from the
    // first update.
    sync->timing.tickerPeriod = std::chrono::hours(1);
    sync->timing.sendServerWait = 5;
    sync->timing.renderStateWait = 5;
    sync->onPathChanged(); // the edit transforms of the open path, read here
    orva::plugin::setMeshtidePort(server.port());
    EXPECT_EQ(sync->onPreStart(), "");
    sync->onStartup();
    // A copy of the shared future, so the wait holds on to this update even if the member is given
    // another one.
    const std::shared_future<void> update = sync->updateTask;
    EXPECT_TRUE(update.valid() && update.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    return sync;
}

// A live sync started while a selection-only export has its scope set (it waits on the main thread
// for its active path step) sends every face, as one without an export: with the root and with a
// group as the export's root collection, each with a selected and an unselected face.
TEST_F(ExportPipelineTest, ALiveSyncDuringASelectionOnlyExportKeepsUnselectedFaces)
{
    ruby("OrvaScripts.texture_root = '" + scratch.path().string() + "'");
    const SUFaceRef root_picked = model->addFace(root(), {.outer = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    model->addFace(root(), {.outer = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}});
    const SUGroupRef group = model->addGroup(root());
    const SUEntitiesRef group_entities = model->entitiesOf(model->definitionOf(entityOf(group)));
    const SUFaceRef group_picked =
        model->addFace(group_entities, {.outer = {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}}});
    model->addFace(group_entities, {.outer = {{2, 0, 3}, {3, 0, 3}, {3, 1, 3}, {2, 1, 3}}});
    a = model->addInstance(root(), triangleDefinition("Leaf"), {.transform = su::translation(5, 0, 0)});
    const std::string group_mesh = MakeDefinitionMeshPath(model->definitionOf(entityOf(group)));

    // The active path decides the root collection of the export: with no path it is the model's
    // root, with the group opened it is the group's own entities.
    struct Case {
        const char* name;
        std::vector<SUComponentInstanceRef> active_path;
        SUFaceRef picked;
        SUEntitiesRef export_root;
    };
    const Case cases[] = {
        {"root", {}, root_picked, root()},
        {"group", {SUGroupToComponentInstance(group)}, group_picked, group_entities},
    };
    SuCacheSettings settings = settingsFor(1);
    // Range 1 limits the export to the selection; the callback below checks that the flag is set.
    settings.range = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setActivePath(c.active_path);
        model->setSelection({SUFaceToEntity(c.picked)});

        // A sync with no export beside it gives the counts to compare with. It is shut down before
        // they are read, so nothing is still being sent.
        orva::SceneServer alone_server;
        std::unique_ptr<msSuContext> alone = startLiveSync(model.ref(), alone_server);
        alone->onShutdown();
        const MeshCounts expected = meshCountsOf(alone_server);
        ASSERT_EQ(expected.count("/0"), 1u);
        ASSERT_EQ(expected.count(group_mesh), 1u);
        // The selected triangle and the unselected quad: three triangles, seven points.
        EXPECT_EQ(expected.at("/0"), std::make_pair(size_t(3), size_t(7)));
        EXPECT_EQ(expected.at(group_mesh), std::make_pair(size_t(3), size_t(7)));

        fs::remove(archive());
        // Declared before `beside`, so the sync is destroyed first and the server outlives its
        // client.
        orva::SceneServer beside_server;
        std::unique_ptr<msSuContext> beside;
        std::future<bool> run = runAsync(settings, [&](const ExportProgress&) {
            // Only the main thread writes the ids before the export's restore, which follows this.
            if (beside || SelectedEntityIds.empty())
                return;
            // The export has saved the selection and waits here: its scope stays set meanwhile.
            EXPECT_EQ(ExportSelectionOnly, 1);
            EXPECT_TRUE(SUAreEqual(ExportRootEntities, c.export_root));
            // Returns after the sync's first update has finished, and the queue is not drained
            // until then, so the whole update runs with the export's scope in force.
            beside = startLiveSync(model.ref(), beside_server);
        });
        ASSERT_TRUE(beside);
        ASSERT_TRUE(run.valid());
        EXPECT_TRUE(run.get());
        beside->onShutdown();
        // Comparing the whole map catches a dropped unselected face in the root, in the group or
        // in the instance's definition.
        EXPECT_EQ(meshCountsOf(beside_server), expected);
        orva::plugin::setMeshtidePort(std::nullopt);
    }
}

} // namespace

namespace {

// Wall time, not the CPU time of the process: a timer that only waits still counts.
TEST(StageTimer, LogsTheWallTimeOnceWhenStopped)
{
    os::DebugOutputRecorder debug_lines;
    StageTimer timer("Export - Wait");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    timer.Stop();
    // The second call must not log again; the search from position 1 below would find a repeated
    // line.
    timer.Stop();
    const std::string text = debug_lines.text();
    const std::string head = "[OrvaConverter Log] Export - Wait: Cost time : ";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    // strtod reads the number right behind the prefix and stops at " s.". sleep_for waits at least
    // 50 ms, so 0.05 is a lower bound, and a CPU-time clock would stay well under it.
    EXPECT_GE(std::strtod(text.c_str() + head.size(), nullptr), 0.05);
    EXPECT_EQ(text.find(head, 1), std::string::npos);
    EXPECT_NE(text.find(" s.\n"), std::string::npos);
    // Destroyed without a Stop. Locals go in reverse order, so the recorder is still there when
    // this timer ends.
    StageTimer dropped("Export - Dropped");
}

} // namespace
