/*
 * Builds instance paths by recursing from an entity up to the model's root and extending the paths
 * on the way back down. Each level adds its entity, corrected transform, material, visibility and
 * selection to every path received from above. The finished records are then turned into path
 * texts and scene nodes, while the model's own faces get a separate mesh at the root path.
 */
#include "sketchup/InstancePath.h"

#include "meshutil/Math.h"
#include "scene/Pool.h"
#include "sketchup/EditTransform.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/SUValues.h"

namespace {

SUEntitiesParent parentOf(SUEntityRef entity, SUModelRef model)
{
    SUEntitiesRef entities = SU_INVALID;
    SUEntityGetParentEntities(entity, &entities);
    return GetEntitiesParent(entities, model);
}

} // namespace

std::vector<InstancePathInfo> CollectInstancePaths(SUModelRef model, SUEntityRef entity, int mode,
                                                   const ExportScope* scope)
{
    // The parent is looked up once for the instances above, the root test and the correction
    // (GetParentInstances and GetParentCorrectionTransform each look it up).
    const SUEntitiesParent parent = parentOf(entity, model);
    std::vector<InstancePathInfo> paths;
    if (SUIsValid(parent.definition)) {
        for (SUComponentInstanceRef instance : GetDefinitionInstances(parent.definition)) {
            // The number of paths multiplies by level: an entity in a definition with 2 instances,
            // both inside a definition placed 3 times in the root, gets 2 x 3 = 6 paths.
            std::vector<InstancePathInfo> above =
                CollectInstancePaths(model, SUComponentInstanceToEntity(instance), mode, scope);
            paths.insert(paths.end(), std::make_move_iterator(above.begin()),
                         std::make_move_iterator(above.end()));
        }
    } else if (SUIsValid(parent.model)) {
        // The seed for the root: an empty chain, no material, identity, visible and not selected.
        // The code below then extends it like any other path.
        paths.push_back({{}, SU_INVALID, IdentityTransformation(), true, false});
    }
    if (paths.empty())
        return paths;

    const SUDrawingElementRef element = SUDrawingElementFromEntity(entity);
    SUMaterialRef material = SU_INVALID;
    SUDrawingElementGetMaterial(element, &material);
    const bool visible = IsDrawingElementVisible(element, model);
    // Depends on the entity alone, not on the path, so it is computed once and shared by all the
    // paths.
    const SUTransformation local =
        GetCorrectionTransForEntity(entity, model, GetDefinitionOf(entity, model), parent.definition);
    const bool selected = mode == 1 && IsEntitySelected(model, entity, scope);
    for (InstancePathInfo& path : paths) {
        path.instances.push_back(entity);
        path.selected = path.selected || selected;
        // Levels are applied from the outermost inwards, so the last valid material wins and a
        // level without one inherits from above.
        if (SUIsValid(material))
            path.material = material;
        path.visible = path.visible && visible;
        // Copied first because path.world is both a factor and the destination of the product.
        const SUTransformation outer = path.world;
        SUTransformationMultiply(&outer, &local, &path.world);
    }
    return paths;
}

SUTransformation GetParentCorrectionTransform(SUModelRef model, SUEntityRef entity)
{
    return GetCorrectionTransForEntity(entity, model, GetDefinitionOf(entity, model),
                                       parentOf(entity, model).definition);
}

std::string MakeInstancePathString(const InstancePathInfo& path)
{
    std::string text = "/0";
    for (SUEntityRef instance : path.instances)
        text += "/" + std::to_string(GetEntityId(instance));
    return text;
}

std::string MakeDefinitionMeshPath(SUComponentDefinitionRef definition)
{
    return "/[Mesh]" + std::to_string(GetEntityId(SUComponentDefinitionToEntity(definition)));
}

ms::TransformPtr MakeNodeFromInstancePath(const InstancePathInfo& path)
{
    ms::TransformPtr node = ms::makePooled<ms::Transform>();
    node->setIdentity();
    ms::setBit(node->visibility, ms::Transform::kVisible, path.visible);
    node->path = MakeInstancePathString(path);
    mu::float4x4 m = mu::toFloat4x4(path.world.values);
    // The last element is a homogeneous divisor. With 2 there, a stored translation of 10 becomes
    // 5 and the element itself becomes 1.
    const float w = m[15];
    for (int i = 0; i < 16; ++i)
        m[i] = m[i] / w;
    // The world matrix already contains every level above, so the node takes it as its local
    // matrix too.
    node->local_matrix = m;
    node->world_matrix = m;
    node->assignMatrix(m);
    return node;
}

ms::MeshPtr MakeModelRootMesh(SUModelRef model, const MaterialCallback& callback, const ExportScope* scope)
{
    SUEntitiesRef entities = SU_INVALID;
    SUModelGetEntities(model, &entities);
    ms::MeshPtr mesh = MakeEntitiesMesh(entities, callback, model, scope);
    // A null result, meaning no faces, is replaced so that the root path still gets a mesh.
    if (!mesh) {
        mesh = ms::makePooled<ms::Mesh>();
        mesh->setIdentity();
    }
    mesh->path = "/0";
    return mesh;
}
