#pragma once
// Instance paths: every chain of instances from the model's root down to an entity, with its
// world matrix, innermost material, visibility and selection; the path texts that name entities
// towards the renderer; and scene nodes made from instance paths. Any thread.
#include "platform/sketchup/SUApi.h"
#include "scene/Mesh.h"
#include "scene/Transform.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/FaceMesh.h"

#include <string>
#include <vector>

// One chain of instances from the model's root to an entity.
struct InstancePathInfo {
    std::vector<SUEntityRef> instances; // instances, groups and images; outermost first, the entity last
    SUMaterialRef material{};           // the innermost material along the chain; null for none
    SUTransformation world{};           // corrected local transforms multiplied, outermost first
    bool visible = true;                // every level is visible
    bool selected = false;              // mode 1: a level is selected
};

// Every instance path of the entity, in the order of its parents' instances: one per path of each
// instance of the definition that contains it, one for an entity in the model's root, none for an
// entity inside a definition without instances. Mode 1 evaluates the selection (with the export's
// scope), mode 0 does not.
std::vector<InstancePathInfo> CollectInstancePaths(SUModelRef model, SUEntityRef entity, int mode,
                                                   const ExportScope* scope = nullptr);

// The entity's local transform corrected for the edit context (GetCorrectionTransForEntity with
// its own definition and the definition that contains it).
SUTransformation GetParentCorrectionTransform(SUModelRef model, SUEntityRef entity);

// "/0" followed by "/" and the entity id of each instance of the chain, outermost first.
std::string MakeInstancePathString(const InstancePathInfo& path);
// "/[Mesh]" followed by the definition's entity id.
std::string MakeDefinitionMeshPath(SUComponentDefinitionRef definition);

// A pooled node at the path: its visibility bit from the record, both matrices the world matrix
// narrowed to floats and divided by its last element, and position, rotation and scale from it.
ms::TransformPtr MakeNodeFromInstancePath(const InstancePathInfo& path);

// The mesh of the model's own faces at the path "/0" (an empty mesh when there are none).
ms::MeshPtr MakeModelRootMesh(SUModelRef model, const MaterialCallback& callback,
                              const ExportScope* scope = nullptr);
