#pragma once
// The renderer's plug-in session of a package export: one part's scene goes into a session as
// materials and nodes with their triangles, and the session is saved as the part's package folder.
#include "scene/Mesh.h"
#include "scene/Scene.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

class PartContext;
class SharedExportProgress;

// A plug-in session handle (CreateSession); null is no session.
using PluginSession = void*;
// Entity path -> the node name under which its mesh was sent, for the duplicates of later
// references.
using PluginNodeNames = std::unordered_map<std::string, std::u16string>;
// Four rows of four; a point p maps to p x M, the translation in the fourth row.
using PluginMatrix = std::array<float, 16>;

// The plug-in's template number of a material "type" text; 0 for any name outside the table.
int32_t TemplateIndex(const std::string& name);

// The node matrix of a transform: its scale, rotation and translation carried over to the
// renderer's axes (X, Y, Z) = (-z, -x, y) and its unit (lengths x 100).
PluginMatrix PluginNodeMatrix(const ms::Transform& transform);

// Replaces the session in `slot` (destroying the one there) by a new one filled from `scene`:
// material version 1, the scene imported (split limit -1, bone influence 4, axis exchange), its
// materials and its visible nodes. Nothing happens without a scene; the slot stays empty when the
// plug-in makes no session.
void FillPluginSession(PluginSession& slot, const ms::ScenePtr& scene);

// Sends an ms::Material asset with its integer, single float and text parameters ("type" as its
// template number); other assets and parameters are skipped.
void AddPluginMaterial(PluginSession session, const ms::Asset& asset);

// Sends a visible entity (Transform::visibility has Transform::kVisible) as a node: a mesh of more
// than 2 indices with its triangles; a transform referencing a mesh as a duplicate of the node
// already sent for that mesh, or else as a node with the mesh's triangles (which later references
// then duplicate). Everything else adds nothing.
void AddPluginNode(PluginSession session, PluginNodeNames& names, const ms::Scene& scene,
                   const ms::Transform& entity);

// Sends the triangles of `mesh` into the open node: its triangle submeshes in order, or else its
// faces of 3 and 4 corners (coordinates as they are, mode 4) in one call per run of a material.
void AddPluginTriangles(PluginSession session, const ms::Mesh& mesh);

// Sends one triangle submesh (topology 2) in the renderer's axes and unit with each triangle's
// corners reversed (mode 0); other submeshes send nothing.
void AddSubmeshTriangles(PluginSession session, const ms::Mesh& mesh, const ms::SubmeshData& submesh);

// Saves the session into `folder` (created with its parents): the plug-in writes the raw package
// folder/<folder's name>.vxa under the process-wide save lock, which is unzipped into the folder
// and deleted. Returns the folder, or an empty path when there is no session, the save fails or
// the package cannot be unzipped. Throws os::FilesystemError "create_directories(p): invalid
// argument" when the folder cannot be created and "remove(p): invalid argument" when the raw file
// cannot be deleted.
std::filesystem::path SavePluginPackage(PluginSession session, const std::filesystem::path& folder);

// One part's package: a session filled from the part's scene (none without a scene) is saved into
// vxa_folder/file_name, the progress record's `current` counts the part, and the session is
// destroyed. The filesystem errors of SavePluginPackage pass on.
void SavePartPackage(const ms::ScenePtr& scene, const std::string& file_name,
                     const std::filesystem::path& vxa_folder, SharedExportProgress& progress);
// The same for a part: its scene into vxa_folder/<its file name>.
void SavePartPackage(const PartContext& part, const std::filesystem::path& vxa_folder,
                     SharedExportProgress& progress);
