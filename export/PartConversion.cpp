/*
 * Turns instances, groups and images into scene nodes and files each node with the part its
 * instance path belongs to. Control runs from a definition to its entities and then to the paths
 * of each entity; a path is looked up in the part map, corrected by its part's matrix and recorded
 * in that part's entity manager. The part map and the instance corrections must therefore be ready
 * before the conversion starts.
 */
#include "export/PartConversion.h"

#include "exchange/ExportProgress.h"
#include "export/PartContext.h"
#include "export/PartMapping.h"
#include "meshutil/Math.h"
#include "sketchup/InstancePath.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/SUValues.h"
#include "sync/ContextChildren.h"

#include <mutex>
#include <string>

void ConvertDefinitionToParts(const PartConversionContext& context, SUComponentDefinitionRef definition)
{
    // Counted ahead of the early return, so skipped definitions advance the progress as well.
    ++context.progress.current;
    size_t used = 0;
    SUComponentDefinitionGetNumUsedInstances(definition, &used);
    if (IsLightDefinition(definition) || used == 0)
        return;
    SUEntitiesRef entities = SU_INVALID;
    SUComponentDefinitionGetEntities(definition, &entities);
    ConvertEntitiesToParts(context, entities);
}

void ConvertEntitiesToParts(const PartConversionContext& context, SUEntitiesRef entities)
{
    for (SUEntityRef child : ChildNodesOf(entities, true))
        ConvertInstanceToParts(context, child);
}

void ConvertInstanceToParts(const PartConversionContext& context, SUEntityRef entity)
{
    const SUModelRef model = context.parts.model;
    const SUComponentDefinitionRef definition = GetDefinitionOf(entity, model);
    const int32_t definition_id = GetEntityId(SUComponentDefinitionToEntity(definition));
    const bool visible = IsDrawingElementVisible(SUDrawingElementFromEntity(entity), model);
    const bool is_image = SUIsValid(SUImageFromEntity(entity));
    if (!is_image && SUIsInvalid(SUComponentInstanceFromEntity(entity)))
        return;

    // A group that holds just nested instances has no faces of its own: its node is still written,
    // but without a mesh reference.
    const bool has_geometry = is_image || GetDefinitionFaceCount(definition) > 0;
    int mode = context.selection_only;
    // Instances of the definition being edited are converted whether selected or not, so the
    // selection filter is dropped for this entity.
    if (mode == 1 && GetDefinitionOf(context.active_leaf, model).ptr == definition.ptr)
        mode = 0;

    // The path is taken by value because its world matrix is overwritten below.
    for (InstancePathInfo path : CollectInstancePaths(model, entity, mode, &context.parts.scope)) {
        if (!path.visible || (mode == 1 && !path.selected))
            continue;
        const auto entry = context.parts.part_map.find(MakeInstancePathString(path));
        const PartContextPtr part = GetOrCreatePart(
            context.parts, entry == context.parts.part_map.end() ? MyInstancePath{} : entry->second);

        SUTransformation correction{};
        for (int i = 0; i < 16; ++i)
            correction.values[i] = part->instance_correction[i];
        SUTransformation corrected = path.world;
        // The correction is the left factor, as a parent is in GetOrCreatePart, so it acts after
        // the path's world transform. It has to be applied before the node is made from the path.
        SUTransformationMultiply(&correction, &path.world, &corrected);
        path.world = corrected;

        ms::TransformPtr node = MakeNodeFromInstancePath(path);
        ms::setBit(node->visibility, ms::Transform::kVisible, visible);

        MeshManager& manager = part->mesh_manager;
        if (has_geometry) {
            manager.UpdateDefinitionMesh(definition);
            if (ms::MeshPtr mesh = manager.GetInstanceMesh(path, node))
                node->reference = mesh->path;
        }
        node->assignMatrix(node->local_matrix);

        // One lock covers classifying, merging and recording, so no other worker changes the
        // manager between these steps.
        std::lock_guard<std::mutex> lock(manager.entityLock);
        if (manager.entityManager.ClassifyPath(node->path) == 2) {
            int64_t material_pid = 0;
            if (SUIsValid(path.material))
                SUEntityGetPersistentID(SUMaterialToEntity(path.material), &material_pid);
            // Nodes with the same definition and material get the same merge name; definition 12
            // without a material gives "/[D]12[M]0____".
            const std::string name =
                "/[D]" + std::to_string(definition_id) + "[M]" + std::to_string(material_pid) + "____";
            manager.entityManager.SetMergedNode(node->path, name, node->world_matrix);
        }
        manager.entityManager.UpdateRecord(node, true, true);
    }
}
