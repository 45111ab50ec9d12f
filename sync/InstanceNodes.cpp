/*
 * Turns one placed entity into scene nodes by asking the mesh manager first to bring the
 * definition's mesh up to date and then, for each visible path, for a copy that suits the path's
 * material and placement. The copy is linked by its path, not by pointer. Paths that are merge
 * targets also hand their world matrix to the merged nodes.
 */
#include "sync/InstanceNodes.h"

#include "scene/Variant.h"
#include "sketchup/InstancePath.h"
#include "sketchup/ModelQueries.h"
#include "sync/MeshManager.h"

#include <string>

std::vector<ms::TransformPtr> MakeInstanceNodes(SUEntityRef entity, SUModelRef model,
                                                MeshManager& meshManager)
{
    std::vector<ms::TransformPtr> nodes;
    const SUComponentDefinitionRef definition = GetDefinitionOf(entity, model);
    const int32_t definition_id = GetEntityId(SUComponentDefinitionToEntity(definition));
    const bool is_image = SUIsValid(SUImageFromEntity(entity));
    if (!is_image && SUIsInvalid(SUComponentInstanceFromEntity(entity)))
        return nodes;
    const bool visible = IsDrawingElementVisible(SUDrawingElementFromEntity(entity), model);

    const bool has_faces = is_image || GetDefinitionFaceCount(definition) > 0;
    // Has to come before UpdateInstanceCache below: this call only plans the build, and the cache
    // lookup runs the planned job before it uses the mesh.
    meshManager.UpdateDefinitionMesh(definition);
    SUComponentBehavior behavior{};
    SUComponentDefinitionGetBehavior(definition, &behavior);

    const ms::MyEntityManager& merge = meshManager.entityManager;
    for (const InstancePathInfo& record : CollectInstancePaths(model, entity, 0)) {
        if (!record.visible)
            continue;
        ms::TransformPtr node = MakeNodeFromInstancePath(record);
        if (behavior.component_always_faces_camera) {
            ms::Variant property;
            property.name = "always_face_camera";
            property.setType2Int(1);
            node->addUserProperty(std::move(property));
        }
        ms::setBit(node->visibility, ms::Transform::kVisible, visible);
        // The lookup also replaces node->local_matrix, since part of the placement may be baked
        // into the copy. On null the node keeps its own matrix and gets no reference.
        if (has_faces)
            if (ms::MeshPtr mesh = meshManager.UpdateInstanceCache(definition_id, record, node))
                node->reference = mesh->path;
        node->assignMatrix(node->local_matrix);
        nodes.push_back(node);

        if (merge.ClassifyPath(node->path) == 2) {
            int64_t material_pid = 0;
            if (SUIsValid(record.material))
                SUEntityGetPersistentID(SUMaterialToEntity(record.material), &material_pid);
            // Definition 12 without a material gives "/[D]12[M]0____". Targets with equal names
            // share one merged mesh.
            const std::string name =
                "/[D]" + std::to_string(definition_id) + "[M]" + std::to_string(material_pid) + "____";
            meshManager.entityManager.SetMergedNode(node->path, name, node->world_matrix);
        }
    }
    return nodes;
}
