#pragma once
// The scene nodes of one component instance, group or image: one node per visible instance path,
// each referring to the copy of its definition's mesh that the mesh manager keeps for it. A node
// whose path is a merge target registers the merged node that stands in for its merged instances.
// Runs on worker threads; the mesh manager and the merged nodes take their own locks.
#include "platform/sketchup/SUApi.h"
#include "scene/Transform.h"

#include <vector>

class MeshManager;

// Empty for any entity that is not a component instance, a group or an image. A definition that
// always faces the camera gives its nodes the user property "always_face_camera" (the integer 1
// under the float type code, as receivers expect it).
std::vector<ms::TransformPtr> MakeInstanceNodes(SUEntityRef entity, SUModelRef model,
                                                MeshManager& meshManager);
