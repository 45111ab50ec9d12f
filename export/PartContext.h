#pragma once
// One part of an export: one subtree of the instance hierarchy with its own conversion cache, its
// geometry frame, and the scene-cache writer and sender that take its scene out. In a package
// export the part writes a scene cache, reads it back as its scene and deletes it; otherwise it is
// sent to the renderer in a session of its own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/AsyncSceneSender.h"
#include "exchange/SceneCacheWriter.h"
#include "exchange/SceneExporter.h"
#include "meshutil/VectorTypes.h"
#include "platform/sketchup/SUApi.h"
#include "scene/Scene.h"
#include "sketchup/CurrentModel.h"
#include "sync/ContextBase.h"
#include "sync/MeshManager.h"

class SharedExportProgress;

// Axis-aligned bounds of a part's geometry in the part's base frame.
struct PartBounds {
    mu::float3 maximum{0, 0, 0};
    mu::float3 minimum{0, 0, 0};
    bool has_bounds = false;
};

// path_key with every byte 0x00-0x1F, the byte 0x7F and each of " * / : < > ? \ | replaced by "_"
// ("/0/12/34" gives "_0_12_34").
std::string MakePartFileName(const std::string& path_key);

// Matrices map row vectors (translation in elements 12-14), in inches. The part converts `model`
// (its own, never CurrentModel) with the export's scope.
class PartContext : public msContextBase {
public:
    PartContext(std::string part_path_key, std::string part_title, SUModelRef part_model = {},
                ExportScope export_scope = {});
    PartContext(const PartContext&) = delete;
    PartContext& operator=(const PartContext&) = delete;

    // A part tracks no instance paths.
    std::vector<std::string> GetInstancePaths(SUComponentDefinitionRef definition) override;
    // The task itself.
    std::function<void()> WrapOperationTask(std::function<void()> task, bool run_here) override;
    const ExportScope* GetExportScope() const override { return &m_scope; }

    // Writes the part's nodes, meshes and materials into scene_cache_path (given the extension
    // "sc" when it has none). False, with one debugger line, when the file cannot be opened.
    // Throws os::FilesystemError "create_directories(p): invalid argument" when its folder cannot
    // be created.
    bool WriteSceneCache();

    std::string title;     // "Default Group" for the root part, else the chain's last instance's name
    std::string path_key;  // instance path text of the chain ("/0" for the root part)
    std::string file_name; // names the part's cache file, package folder and groupinfo.json ids
    MeshManager mesh_manager{this};
    ms::ScenePtr scene; // as read back from the part's scene cache; empty until then
    std::filesystem::path scene_cache_path;
    ms::SceneCacheWriter writer;
    ms::AsyncSceneSender sender{-1};
    int32_t session_id = -1;                                     // of the separate sends; drawn at the first
    mu::float4x4 base_transform = mu::float4x4::identity();      // the chain's transforms multiplied
    mu::float4x4 instance_correction = mu::float4x4::identity(); // applied to the part's instances
    mu::float4x4 pivot_transform = mu::float4x4::identity();     // the part's placement
    PartBounds bounds;
    std::string model_key;   // definition id + "-" + material id; empty for a skewed part
    std::string source_part; // path key of the first part with the same model key, or empty
    bool skewed = false;     // the chain's transform has shear: base transform left at identity

private:
    ExportScope m_scope;
};

// One part of a package export: counts the part in progress.current, writes its scene cache into
// `folder` (named by the file name), reads it back as the part's scene and deletes it. A cache
// that cannot be written leaves the scene empty and is neither read nor deleted; one that cannot
// be read writes one debugger line. Throws os::FilesystemError "remove(p): invalid argument" when
// the file cannot be deleted, and the errors of WriteSceneCache.
void BuildPartScene(PartContext& part, const std::filesystem::path& folder, SharedExportProgress& progress);

// Sends the part to the renderer in a session of its own, named "Separate(<session id>)", with
// the model identifier read by the caller (so no worker waits for the main thread). "" once sent;
// else the handshake's error text, or the render state that was not "OK" (nothing sent).
std::string SendPartSeparately(PartContext& part, const std::string& model_identifier);

// Installs the part's callbacks on `exporter` (the part's lists on prepare, its dirty flags
// cleared on success, log lines, the send's cost time), kicks it and waits until it has finished.
void RunPartExporter(PartContext& part, ms::SceneExporter& exporter);
