/*
 * Takes one part's scene out, either through a temporary scene-cache file that is read back into
 * memory or straight to the renderer in a session of its own. Both routes end in RunPartExporter,
 * which hangs callbacks on the exporter it is given and blocks until the run has finished, so the
 * caller may close the writer or ask for the render state right after it. The callbacks work on
 * the part's mesh manager under its entity lock: prepare collects what is dirty, and success
 * clears the dirty flags.
 */
#include "export/PartContext.h"

#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"
#include "exchange/SceneCacheInputFile.h"
#include "exchange/SceneCacheSettings.h"
#include "meshutil/Text.h"
#include "meshutil/Time.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/FilesystemError.h"
#include "sync/RendererSession.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

std::string MakePartFileName(const std::string& path_key)
{
    std::string name = path_key;
    for (char& c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the "< 0x20" test;
        // the cast keeps the bytes of UTF-8 letters as they are.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            c = '_';
    }
    return name;
}

// file_name is built from the member path_key, not from the moved-from parameter; this relies on
// path_key being declared before file_name in the class.
PartContext::PartContext(std::string part_path_key, std::string part_title, SUModelRef part_model,
                         ExportScope export_scope)
    : title(std::move(part_title)), path_key(std::move(part_path_key)), file_name(MakePartFileName(path_key)),
      m_scope(export_scope)
{
    model = part_model;
}

std::vector<std::string> PartContext::GetInstancePaths(SUComponentDefinitionRef) { return {}; }

std::function<void()> PartContext::WrapOperationTask(std::function<void()> task, bool) { return task; }

bool PartContext::WriteSceneCache()
{
    // The completed path is stored back in the member, so BuildPartScene later reads and deletes
    // the very file written here.
    scene_cache_path = std::filesystem::path(ms::ensureCacheExtension(scene_cache_path.string()));
    std::error_code error;
    const std::filesystem::path parent = scene_cache_path.parent_path();
    // A bare file name has an empty parent path, for which there is no folder to create.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
        // create_directories returns false for a folder that already exists, so its result is
        // ignored and the folder itself is tested. When that test fails without an error code,
        // invalid_argument stands in.
        if (error || !std::filesystem::is_directory(parent, error))
            throw os::FilesystemError("create_directories(p): invalid argument",
                                      error ? error : std::make_error_code(std::errc::invalid_argument));
    }
    writer.scene_settings.handedness = 3;
    writer.scene_settings.scale_factor = 39.370079f;
    const ms::SceneCacheOutputSettings settings =
        ms::makeSceneCacheOutputSettings(1.0f, CacheExportSettings{});
    if (!writer.open(scene_cache_path.string(), settings)) {
        os::debugOutput("Meshtide: Can't write scene cache to " + scene_cache_path.string());
        return false;
    }
    // Returns after the exporter has finished, so close comes after the last write.
    RunPartExporter(*this, writer);
    writer.close();
    return true;
}

void BuildPartScene(PartContext& part, const std::filesystem::path& folder, SharedExportProgress& progress)
{
    // Counted before anything can fail, so a part whose cache cannot be written still advances the
    // progress.
    ++progress.current;
    part.scene_cache_path = folder / part.file_name;
    if (!part.WriteSceneCache())
        return;
    const std::string path = part.scene_cache_path.string();
    if (auto input = ms::SceneCacheInputFile::create(path)) {
        // Frame 0 is asked for only when the cache has frames; a cache without any leaves the
        // part's scene as it was.
        if (input->getNumFrames() != 0)
            part.scene = input->getByIndex(0);
    } else {
        os::debugOutput("Meshtide: Can't load scene cache from " + path);
    }
    std::error_code error;
    // Runs after a failed load too. The input's handle has gone out of scope with the if statement
    // above, and a file that is already missing sets no error.
    std::filesystem::remove(part.scene_cache_path, error);
    if (error)
        throw os::FilesystemError("remove(p): invalid argument", error);
}

std::string SendPartSeparately(PartContext& part, const std::string& model_identifier)
{
    // An empty string means success. The handshake comes first, so a failed one leaves session_id
    // undrawn.
    if (std::string failure = ConnectToServer(part.sender, model_identifier); !failure.empty())
        return failure;
    // -1 marks an id not drawn yet. Later sends of the same part keep the first id and thus the
    // same name: id 57 gives "Separate(57)" each time.
    if (part.session_id == -1)
        part.session_id = ms::MakeSessionId();
    part.sender.model_identifier = "Separate(" + std::to_string(part.session_id) + ")";
    std::string state = WaitRenderStateAfterSend(part.sender);
    if (state != "OK")
        return state;
    RunPartExporter(part, part.sender);
    // Waits for the renderer after the send; the part counts as sent whatever the state is.
    WaitRenderStateNotNull(part.sender);
    return {};
}

namespace {

double seconds(int64_t nanoseconds) { return double(nanoseconds) / 1e9; }

} // namespace

// Callbacks are replaced on each call. They hold the exporter and the mesh manager by reference,
// so both must outlive them.
void RunPartExporter(PartContext& part, ms::SceneExporter& exporter)
{
    // The send's start, noted by on_prepare (the scene-cache writer has no on_before_send) and
    // again by on_before_send; shared by this exporter's callbacks only.
    auto start = std::make_shared<std::atomic<int64_t>>(0);
    MeshManager& manager = part.mesh_manager;

    exporter.on_prepare = [&exporter, &manager, start] {
        start->store(mu::now());
        try {
            // The same lock guards the record updates in ConvertInstanceToParts, so the lists are
            // drawn from one consistent state.
            std::lock_guard lock(manager.entityLock);
            ms::MyEntityManager& entities = manager.entityManager;
            exporter.materials = manager.materialRegistry.getDirtyAssets();
            entities.Prepare();
            std::vector<ms::TransformPtr> transforms = entities.CollectDirtyTransforms();
            std::vector<ms::EntityPtr> geometries = entities.CollectDirtyGeometries();
            exporter.transforms.assign(transforms.begin(), transforms.end());
            exporter.geometries.clear();
            // Entities that are not transforms are left out of the exporter's list, while the log
            // line below counts all that were collected.
            for (const ms::EntityPtr& geometry : geometries)
                if (auto transform = std::dynamic_pointer_cast<ms::Transform>(geometry))
                    exporter.geometries.push_back(std::move(transform));
            exporter.deleted_materials = manager.materialRegistry.getDeleted();
            exporter.deleted_entities = entities.CollectDeletions();
            os::debugOutput(mu::toWCS("[OrvaConverter Log] MeshManager: Send " +
                                      std::to_string(transforms.size()) + " transforms and " +
                                      std::to_string(geometries.size()) + " geometries.\n"));
            os::debugOutput(u"[OrvaConverter Log] MeshManager: async_send_on_prepare!\n");
        } catch (...) {
            os::debugOutput(u"[OrvaConverter Log] MeshManager: [exception] in: async_send_on_prepare!\n");
        }
    };
    // Restarts the clock, so for exporters that call this the logged time leaves out the
    // preparation.
    exporter.on_before_send = [start] { start->store(mu::now()); };
    // Flags are cleared here and not in on_prepare, so after a failed send the same entities and
    // materials are still dirty for the next one.
    exporter.on_success = [&manager] {
        os::debugOutput(u"[OrvaConverter Log] MeshManager: async_send_success!\n");
        std::lock_guard lock(manager.entityLock);
        manager.materialRegistry.clearDirtyFlags();
        manager.entityManager.ClearDirtyFlags();
    };
    exporter.on_error = [] { os::debugOutput(u"[OrvaConverter Log] MeshManager: async_send_on_error!\n"); };
    exporter.on_complete = [start] {
        char text[64];
        std::snprintf(text, sizeof(text), "%f", seconds(mu::now() - start->load()));
        os::debugOutput(
            mu::toWCS(std::string("[OrvaConverter Log] MeshManager: Async send complete! Cost time: ") +
                      text + " s.\n"));
    };
    exporter.kick();
    exporter.wait();
}
