/*
 * Runs a whole export: it maps instance paths to parts, converts the model's entities and
 * definitions into them, then either packs the parts into an archive or sends each one separately.
 * One atomic flag admits a single export per process, and a claim object carries that right, also
 * into a background task. The user's selection and active path are put aside before the mapping
 * and put back after the conversion, or when an exception ends the run. Heavy stages loop over
 * parts or definitions in parallel, while Ruby calls are passed to the main thread.
 */
#include "export/ExportPipeline.h"

#include "export/FolderZip.h"
#include "export/GroupInfo.h"
#include "export/PartContext.h"
#include "export/PartConversion.h"
#include "export/PartMapping.h"
#include "export/PluginSession.h"
#include "meshutil/Time.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/os/FilesystemError.h"
#include "platform/os/Parallel.h"
#include "platform/os/TempDirectory.h"
#include "platform/os/Uuid.h"
#include "sketchup/ActiveContext.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/InstancePath.h"
#include "sketchup/MainThread.h"
#include "sketchup/MergeMapping.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/RubyCall.h"
#include "sketchup/RubyScripts.h"
#include "sketchup/SavedSelection.h"
#include "sketchup/Selection.h"

#include <atomic>
#include <exception>
#include <fstream>
#include <future>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_export_running{false};

// The user's active path while an export has closed it; nil outside an export. Registered with
// Ruby's garbage collector when first set.
VALUE SavedActivePath = Qnil;

// The claim on the process's one export; released when it dies.
class ExportClaim {
public:
    // exchange returns the old value, so of two threads arriving together just one reads false and
    // owns the run. The loser's destructor then leaves the flag alone.
    ExportClaim() : m_owned(!g_export_running.exchange(true))
    {
        if (!m_owned)
            LogConverter("Export already running");
    }
    // The source gives up ownership, so its destructor does not clear the flag while the new
    // owner's export is still running.
    ExportClaim(ExportClaim&& other) noexcept : m_owned(std::exchange(other.m_owned, false)) {}
    ExportClaim(const ExportClaim&) = delete;
    ExportClaim& operator=(const ExportClaim&) = delete;
    ExportClaim& operator=(ExportClaim&&) = delete;
    ~ExportClaim() { release(); }

    explicit operator bool() const { return m_owned; }
    void release()
    {
        // Ownership is dropped before the flag is cleared, so a second release, such as the
        // destructor's after an explicit one, cannot clear the flag of an export started in
        // between.
        if (std::exchange(m_owned, false))
            g_export_running.store(false);
    }

private:
    bool m_owned;
};

void setStage(SharedExportProgress& progress, const char* stage, uint64_t total = 0)
{
    progress.setStage(stage);
    progress.total.store(total);
}

// Also resets the counter, which setStage leaves at its last value; a stage that counts items
// would otherwise start from the previous stage's count.
void countStage(SharedExportProgress& progress, const char* stage, uint64_t total)
{
    setStage(progress, stage, total);
    progress.current.store(0);
}

// A parallel loop over `items`. The main thread waits for it the way that runs the blocking tasks
// its workers queue meanwhile.
template <class Items, class Fn>
void forEachInParallel(Items& items, Fn&& fn)
{
    if (!IsMainThread()) {
        os::parallelForEach(items, fn);
        return;
    }
    // The loop moves to another thread because its workers may need the main thread; blocking here
    // in parallelForEach would leave both sides waiting. The captured references stay valid, since
    // the future of std::async does not go away before the loop has ended.
    std::future<void> loop = std::async(std::launch::async, [&] { os::parallelForEach(items, fn); });
    WaitOnMainThreadFor(loop);
    // Rethrows here an exception that escaped the loop, so that the run's handlers see it.
    loop.get();
}

void throwFilesystemError(const char* text, std::error_code code)
{
    // A check can fail without an error code, for example when the folder is simply not there; the
    // exception then carries invalid_argument instead of a code that means success.
    throw os::FilesystemError(text, code ? code : std::make_error_code(std::errc::invalid_argument));
}

// The selection, the active path and the export scope of a run; whatever is still changed is put
// back when the run ends by an exception.
class UserState {
public:
    explicit UserState(bool from_file) : m_from_file(from_file) {}
    UserState(const UserState&) = delete;
    UserState& operator=(const UserState&) = delete;

    void saveSelection()
    {
        if (m_from_file)
            return;
        // Set before the call, so a save that throws is still cleaned up by restoreUser, which
        // skips the restoring when nothing was stored.
        m_selection_saved = true;
        RunOnMainThread(SaveSelection);
    }
    void closeActivePath()
    {
        if (m_from_file)
            return;
        m_path_saved = true;
        RunOnMainThread([] {
            // Once per process is enough, as it is the variable's address that is registered.
            // Without it the collector, which does not scan C++ globals, could free the saved path
            // during the export.
            static bool registered = false;
            if (!registered) {
                RunRubyProtected([] { rb_gc_register_address(&SavedActivePath); });
                registered = true;
            }
            VALUE model = SketchupActiveModel();
            SavedActivePath = CallRuby(model, "active_path");
            CallRuby(model, "active_path=", {Qnil});
        });
    }
    // These two are globals and outlast the run, so the selection scope of this export would carry
    // over if they were not reset.
    void resetScope()
    {
        ExportSelectionOnly = 0;
        ExportRootEntities = {};
    }
    void restoreUser()
    {
        // Each flag is cleared as it is tested, so a second call does nothing. An exception during
        // packaging therefore does not reopen a path that was already given back after the
        // conversion. The path goes back before the selection, the reverse of the order in which
        // runExport puts them aside.
        if (std::exchange(m_path_saved, false))
            RunOnMainThread([] {
                CallRuby(SketchupActiveModel(), "active_path=", {SavedActivePath});
                SavedActivePath = Qnil;
            });
        if (std::exchange(m_selection_saved, false))
            RunOnMainThread([] {
                if (!NIL_P(SavedSelection))
                    RestoreSelection();
                SavedSelection = Qnil;
            });
        SelectedEntityIds.clear();
    }
    void restoreAll()
    {
        resetScope();
        restoreUser();
    }

private:
    bool m_from_file;
    bool m_selection_saved = false;
    bool m_path_saved = false;
};

// The UUID gives each run a folder of its own, so leftovers of earlier runs cannot mix with its
// files. Creating "vxa" creates the folders above it as well.
fs::path makeStagingFolder()
{
    const fs::path staging = os::tempDirectory() / "OrvaSyncExport" / fs::path(os::createUuidString());
    std::error_code error;
    fs::create_directories(staging / "vxa", error);
    if (error || !fs::is_directory(staging / "vxa"))
        throwFilesystemError("create_directories(p): invalid argument", error);
    return staging;
}

// Step 11; the live form keeps the texture files, which the renderer loads by path after the send.
void removeStagingFolder(const fs::path& staging, bool keep_textures)
{
    std::error_code error;
    if (keep_textures && fs::exists(staging / "textures")) {
        // The loop stops deleting after the first error, because a later successful call would
        // clear the code. A folder that was never created is not an error for remove_all.
        for (const char* name : {"vxa", "scene_cache"})
            if (!error)
                fs::remove_all(staging / name, error);
    } else {
        fs::remove_all(staging, error);
    }
    if (error)
        throwFilesystemError("remove_all(p): invalid argument", error);
}

// The text with every line feed written as CR LF, as a text-mode stream of the target writes it.
void writeTextFile(const fs::path& path, const std::string& text)
{
    std::string crlf;
    // Leaves room for one line feed in 16 characters; text with shorter lines only costs a
    // reallocation.
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // Binary mode keeps the stream from translating again, which on Windows would turn each line
    // end into CR CR LF. The text must come with bare line feeds for the same reason.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << crlf;
    if (!file)
        LogConverter("Export: cannot write " + path.filename().string());
}

bool hasContent(const fs::path& folder)
{
    std::error_code error;
    return fs::is_directory(folder, error) && !fs::is_empty(folder, error);
}

bool runExport(SharedExportProgress& progress, SuCacheSettings settings, SUModelRef model, bool from_file)
{
    // Checked before anything is changed, so this exit has no staging folder to remove and no user
    // state to restore.
    if (settings.part_strategy < 0 || settings.part_strategy > 2) {
        LogConverter("Export: part strategy " + std::to_string(settings.part_strategy) + " is not 0, 1 or 2");
        progress.setResult("false");
        return false;
    }
    StageTimer export_timer("Export");
    progress.setResult("");
    setStage(progress, "Started");
    UserState user(from_file);
    try {
        const fs::path staging = makeStagingFolder();
        const fs::path vxa_folder = staging / "vxa";
        const fs::path scene_cache_folder = staging / "scene_cache";
        const fs::path textures_folder = staging / "textures";

        ExportContext context;
        context.model = model;

        setStage(progress, "Preparing");
        // Must come before closeActivePath: after that the path the user had open is gone, and
        // both the leaf and path_empty would describe the model root.
        const ActiveContext active = ReadActiveContext(model, from_file);
        ExportSelectionOnly = settings.range;
        ExportRootEntities = active.entities;
        user.saveSelection();
        user.closeActivePath();
        context.scope = CurrentExportScope();

        setStage(progress, "Build merge mapping");
        StageTimer merge_timer("Export - Build global merge mapping");
        MergeMapping merge_mapping = BuildGlobalMergeMapping(model);
        merge_timer.Stop();

        setStage(progress, "Build part mapping");
        StageTimer mapping_timer("Export - Build part mapping");
        {
            PartPathRegistry registry{context,        {},         textures_folder, merge_mapping,
                                      settings.range, active.leaf};
            const PartPathCallback callback =
                [&registry](const InstancePathInfo& path, const MyInstancePath& chain,
                            SUEntitiesParent parent) { RegisterPartPath(registry, path, chain, parent); };
            context.part_map_builder =
                MakePartMapBuilder(settings.part_strategy, model, settings.range, callback, &context.scope);
            RebuildPartMapping(context);
            // The builder was made with a callback that refers to registry, so it is dropped
            // before registry goes out of scope; a later call would reach a dead object.
            context.part_map_builder = nullptr;
        }
        mapping_timer.Stop();

        setStage(progress, "Pre work");
        StageTimer pre_timer("Export - Pre work");
        std::vector<PartContextPtr> parts = context.Parts();
        forEachInParallel(parts, [](const PartContextPtr& part) { ComputePartPivot(*part); });
        pre_timer.Stop();

        StageTimer convert_timer("Export - Convert to MS Data");
        setStage(progress, "Collect Data");
        // The root mesh is left out only when range is 1 and the user had a path open; range 1
        // with no open path still includes it.
        if (settings.range != 1 || active.path_empty) {
            const auto found = context.part_map.find("/0");
            // When the map has no "/0" entry the empty chain is used, which also stands for the
            // model root. The part may be created here, after the pivot stage.
            const PartContextPtr root =
                GetOrCreatePart(context, found != context.part_map.end() ? found->second : MyInstancePath{});
            if (root) {
                MeshManager& manager = root->mesh_manager;
                // A null material is registered under an empty reference rather than skipped, and
                // each material reported is marked dirty.
                const MaterialCallback register_material = [&manager](SUMaterialRef* material) {
                    const int32_t id = manager.RegisterMaterial(material ? *material : SUMaterialRef{});
                    manager.materialRegistry.markDirty(id);
                };
                if (ms::MeshPtr mesh = MakeModelRootMesh(model, register_material, &context.scope)) {
                    std::lock_guard<std::mutex> lock(manager.entityLock);
                    manager.entityManager.UpdateRecord(mesh, false, true);
                }
            }
        }
        const PartConversionContext conversion{settings.range, active.leaf, context, progress};
        SUEntitiesRef root_entities{};
        SUModelGetEntities(model, &root_entities);
        // The root entities are converted on this thread first; only the definitions are spread
        // over workers, so the counter's total is the number of definitions.
        ConvertEntitiesToParts(conversion, root_entities);
        std::vector<SUComponentDefinitionRef> definitions;
        GetAllDefinitions(model, definitions);
        countStage(progress, "Collect Data", definitions.size());
        forEachInParallel(definitions, [&conversion](SUComponentDefinitionRef definition) {
            ConvertDefinitionToParts(conversion, definition);
        });
        user.resetScope();
        convert_timer.Stop();

        // Done before the scenes are built, so the user gets the selection and path back without
        // waiting for packaging, and the thumbnail in ScenesToPackage is taken with them restored.
        user.restoreUser();

        // Only packaging can change this to false; the sending branch reports true unless
        // something throws.
        bool result = true;
        // Listed again because the conversion may have added parts, such as the root part, since
        // the first listing.
        parts = context.Parts();
        if (settings.export_vxa) {
            StageTimer scenes_timer("Export - Build scenes");
            countStage(progress, "Build cache files", parts.size());
            forEachInParallel(parts, [&](const PartContextPtr& part) {
                BuildPartScene(*part, scene_cache_folder, progress);
            });
            scenes_timer.Stop();
            StageTimer package_timer("Export - Scenes to VXA");
            result = ScenesToPackage(context, from_file, vxa_folder, settings, progress);
            package_timer.Stop();
        } else {
            StageTimer send_timer("Export - Send scenes");
            countStage(progress, "Build cache files", parts.size());
            // Read here: a worker waiting for the main thread while the main thread waits for the
            // loop would never return.
            const std::string identifier = GetModelFileIdentifier(true);
            forEachInParallel(parts, [&](const PartContextPtr& part) {
                // Counted before the send, so the progress shows parts begun, not parts finished.
                progress.current.fetch_add(1);
                SendPartSeparately(*part, identifier);
            });
            send_timer.Stop();
        }

        removeStagingFolder(staging, !settings.export_vxa);
        // Both the table and the local list hold the parts, so both are emptied to let them go
        // before the total time is logged.
        context.ClearParts();
        parts.clear();
        export_timer.Stop();
        setStage(progress, "");
        progress.setResult(result ? "true" : "false");
        return result;
    } catch (const std::exception& error) {
        // Puts back only what is still changed: before the conversion ends that can be the scope,
        // path and selection, after it usually nothing but harmless resets.
        user.restoreAll();
        progress.setResult(std::string("error: ") + error.what());
        // The result text is for whoever watches the progress; the rethrow is for the caller. In a
        // background run the exception is kept in progress.task.
        throw;
    } catch (...) {
        user.restoreAll();
        progress.setResult("error: ");
        throw;
    }
}

// The active model, which becomes CurrentModel.
SUModelRef takeActiveModel()
{
    SUModelRef model{};
    SUApplicationGetActiveModel(&model);
    CurrentModel = model;
    return model;
}

} // namespace

StageTimer::StageTimer(std::string name) : m_name(std::move(name)), m_start(mu::now()) {}

// Only the first call logs; later ones return at once.
void StageTimer::Stop()
{
    if (std::exchange(m_stopped, true))
        return;
    // As "%f" prints it; ruby.h's snprintf needs the interpreter, which a run from a file lacks.
    std::ostringstream seconds;
    // The clock counts nanoseconds, so a difference of 1500000000 is logged as 1.500000.
    seconds << std::fixed << std::setprecision(6) << double(mu::now() - m_start) / 1e9;
    LogConverter(m_name + ": Cost time : " + seconds.str() + " s.");
}

// With a nonzero part strategy every part is saved on its own and a group description is added;
// with strategy 0 only the first part is packaged. True needs both a written archive and some
// package content.
bool ScenesToPackage(const ExportContext& context, bool from_file, const fs::path& vxa_folder,
                     const SuCacheSettings& settings, SharedExportProgress& progress)
{
    setStage(progress, "Build vxa file");
    // The thumbnail goes through Ruby and the active model, neither of which belongs to a run from
    // a file.
    if (!from_file && settings.cache_settings.no_thumbnail == 0) {
        const std::string icon = (vxa_folder / "icon.png").string();
        RunOnMainThread(
            [&icon] { CallRuby(SketchupActiveModel(), "save_thumbnail", {NewUtf8String(icon)}); });
    }
    const std::vector<PartContextPtr> parts = context.Parts();
    const fs::path archive = fs::path(settings.out_file_path);
    bool saved = false;
    if (settings.part_strategy != 0) {
        countStage(progress, "Build vxa file", parts.size());
        forEachInParallel(parts,
                          [&](const PartContextPtr& part) { SavePartPackage(*part, vxa_folder, progress); });
        // One part with content is enough. Of three parts with one empty, the empty one is logged
        // and the result can still be true; with all three empty the archive is still attempted,
        // but the result is false.
        for (const PartContextPtr& part : parts) {
            if (hasContent(vxa_folder / part->file_name))
                saved = true;
            else
                LogConverter("Export: no package content for part " + part->file_name);
        }
        writeTextFile(vxa_folder / "groupinfo.json", WriteGroupInfo(context));
        return ZipFolder(vxa_folder, archive) && saved;
    }
    // Strategy 0 handles a single package, so there are no items to count.
    progress.total.store(0);
    if (parts.empty()) {
        LogConverter("Export: no part to package");
        return false;
    }
    const PartContextPtr& first = parts.front();
    PluginSession session = nullptr;
    FillPluginSession(session, first->scene);
    saved = !SavePluginPackage(session, vxa_folder).empty();
    if (!saved)
        LogConverter("Export: no package content for part " + first->file_name);
    const bool zipped = ZipFolder(vxa_folder, archive);
    // The session starts as null and is destroyed only if it was filled in, after the archive has
    // been made.
    if (session)
        DestroySession(session);
    return zipped && saved;
}

// The claim is held until the run returns or throws. A refused call returns false without touching
// progress, which may belong to the export already running.
bool ExportModel(SharedExportProgress& progress, SuCacheSettings settings, SUModelRef model, bool from_file)
{
    ExportClaim claim;
    if (!claim)
        return false;
    return runExport(progress, std::move(settings), model, from_file);
}

bool ExportModelFile(SharedExportProgress& progress, const std::string& model_path,
                     const SuCacheSettings& settings)
{
    SUModelRef model{};
    if (SUModelCreateFromFile(&model, model_path.c_str()) != SU_ERROR_NONE) {
        SUModelRelease(&model);
        return false;
    }
    // Releases the model on every way out, including an exception from ExportModel, but only after
    // the export has finished using it.
    struct Release {
        SUModelRef& model;
        ~Release() { SUModelRelease(&model); }
    } release{model};
    return ExportModel(progress, settings, model, true);
}

bool ExportActiveModel(SharedExportProgress& progress, const SuCacheSettings& settings)
{
    ExportClaim claim;
    // takeActiveModel runs only when the claim is owned, so a refused call does not change
    // CurrentModel during another export.
    return claim && runExport(progress, settings, takeActiveModel(), false);
}

// The task refers to progress, which must outlive it, but has its own copy of the settings. If no
// thread can be started, the claim dies with the task's function object and later exports are not
// blocked.
bool StartActiveModelExport(SharedExportProgress& progress, const SuCacheSettings& settings)
{
    ExportClaim claim;
    if (!claim)
        return false;
    const SUModelRef model = takeActiveModel();
    // No export runs, so the previous task has ended its work: dropping its future waits at most
    // for its thread to finish.
    progress.task =
        std::async(std::launch::async, [&progress, settings, model, owned = std::move(claim)]() mutable {
            // Frees the claim as soon as the run ends or throws. The function object may live as
            // long as progress.task, and without this IsExportRunning could stay true until that
            // future is dropped.
            struct Release {
                ExportClaim& claim;
                ~Release() { claim.release(); }
            } release{owned};
            return runExport(progress, settings, model, false);
        });
    return true;
}

// The answer can be outdated at once; whether a new export may start is decided by its own claim,
// not by asking here first.
bool IsExportRunning() { return g_export_running.load(); }
