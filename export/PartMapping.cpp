/*
 * Decides which part each instance path belongs to and works out every part's frame, bounds and
 * pivot. BuildPartMap walks the visible and hidden paths alike, cuts each to a chain of its
 * outermost instances and hands both to a callback. RegisterPartPath is shaped for that callback:
 * it finds or creates the chain's part and grows the part's bounds by the path's mesh.
 * ComputePartPivot then derives the placement and the correction matrix from the bounds, so it
 * belongs after the last path has been registered.
 */
#include "export/PartMapping.h"

#include "meshutil/Math.h"
#include "meshutil/Text.h"
#include "meshutil/Time.h"
#include "platform/os/DebugOutput.h"
#include "scene/Mesh.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/SUValues.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

InstancePathInfo chainRecord(const MyInstancePath& chain)
{
    InstancePathInfo record;
    record.instances = chain.instances;
    return record;
}

size_t faceCount(SUEntitiesRef entities)
{
    size_t faces = 0;
    SUEntitiesGetNumFaces(entities, &faces);
    return faces;
}

// The definition's mesh, built by its pending job when there is one; `use` runs under the
// record's lock, so no other thread touches the mesh meanwhile.
template <class Use>
void withDefinitionMesh(MeshManager& manager, SUComponentDefinitionRef definition, Use&& use)
{
    // Called before the record is fetched, so that a job it starts is already pending when the
    // lock is taken.
    manager.UpdateDefinitionMesh(definition);
    MeshManager::DefinitionRecord& record =
        manager.GetRecord(GetEntityId(SUComponentDefinitionToEntity(definition)));
    std::lock_guard<std::mutex> lock(record.lock);
    // get blocks until the mesh is built, and valid guards against a record that has no job.
    if (record.pendingJob.valid())
        record.pendingJob.get();
    use(record.mesh);
}

void growBounds(PartBounds& bounds, const ms::MeshPtr& mesh, const mu::float4x4& rel)
{
    const ms::TransformedBounds box = ms::TransformedMeshBounds(mesh, rel);
    if (!box.valid)
        return;
    // The first box replaces the zero defaults instead of being merged with them; otherwise a part
    // spanning x 5 to 8 would be recorded as 0 to 8.
    if (!bounds.has_bounds) {
        bounds.maximum = box.max;
        bounds.minimum = box.min;
        bounds.has_bounds = true;
        return;
    }
    for (size_t i = 0; i < 3; ++i) {
        bounds.maximum[i] = std::max(bounds.maximum[i], box.max[i]);
        bounds.minimum[i] = std::min(bounds.minimum[i], box.min[i]);
    }
}

mu::float4x4 translation(float x, float y, float z)
{
    mu::float4x4 m = mu::float4x4::identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

} // namespace

// depth is the number of leading instances that name a part. With depth 1 the path A, B, C gets
// the chain A; with depth 0 all paths get the empty chain and land in the root part.
PartMap BuildPartMap(SUModelRef model, int depth, int selection_only, const PartPathCallback& callback,
                     const ExportScope* scope)
{
    PartMap map;
    InstancePathInfo root;
    root.world = IdentityTransformation();
    const MyInstancePath root_chain;
    map.try_emplace("/0", root_chain);
    // The root is reported first and without a parent definition, which tells RegisterPartPath to
    // use the model's own entities. A model without instances thus still gets its root part.
    callback(root, root_chain, SUEntitiesParent{model, SU_INVALID});

    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model, definitions);
    for (SUComponentDefinitionRef definition : definitions) {
        size_t used = 0;
        SUComponentDefinitionGetNumUsedInstances(definition, &used);
        if (IsLightDefinition(definition) || used == 0)
            continue;
        for (SUComponentInstanceRef instance : GetDefinitionInstances(definition)) {
            const SUEntityRef entity = SUComponentInstanceToEntity(instance);
            for (const InstancePathInfo& path : CollectInstancePaths(model, entity, selection_only, scope)) {
                MyInstancePath chain;
                // A path shorter than depth keeps its whole length as its chain.
                const size_t length = std::min(path.instances.size(), size_t(depth));
                chain.instances.assign(path.instances.begin(), path.instances.begin() + length);
                // try_emplace keeps the chain stored first if the key exists already, and the
                // callback is given the stored chain because the local one may have been moved
                // from.
                const auto entry = map.try_emplace(MakeInstancePathString(path), std::move(chain)).first;
                callback(path, entry->second, SUEntitiesParent{SU_INVALID, definition});
            }
        }
    }
    return map;
}

// The strategy, 0 to 2, is used directly as the depth. selection_only and callback are captured by
// reference, so they must outlive the returned function, and selection_only is read when it runs.
// Other strategies give an empty function, on which RebuildPartMapping clears the map;
// ConvertInstanceToParts then files all paths in the root part.
std::function<PartMap()> MakePartMapBuilder(int part_strategy, SUModelRef model, const int& selection_only,
                                            const PartPathCallback& callback, const ExportScope* scope)
{
    if (part_strategy < 0 || part_strategy > 2)
        return {};
    return [part_strategy, model, &selection_only, &callback, scope] {
        return BuildPartMap(model, part_strategy, selection_only, callback, scope);
    };
}

void RebuildPartMapping(ExportContext& context)
{
    if (!context.part_map_builder) {
        context.part_map.clear();
        return;
    }
    const int64_t start = mu::now();
    // Built into a local map first, so the old map stays in place if the builder throws.
    PartMap map = context.part_map_builder();
    context.part_map.clear();
    context.part_map.swap(map);
    char seconds[64];
    std::snprintf(seconds, sizeof(seconds), "%f", double(mu::now() - start) / 1e9);
    os::debugOutput(
        mu::toWCS(std::string("[OrvaConverter Log] RebuildPartMapping: Cost time: ") + seconds + " s.\n"));
}

void RegisterPartPath(PartPathRegistry& registry, const InstancePathInfo& path, const MyInstancePath& chain,
                      SUEntitiesParent parent)
{
    const SUModelRef model = registry.context.model;
    // Comes before the visibility and selection tests, so a part exists even when none of its
    // paths adds to its bounds.
    const PartContextPtr part = GetOrCreatePart(registry.context, chain);
    // insert reports true the first time a part is seen, so its mesh manager is set up once per
    // registry and before its first use below.
    if (registry.initialised.insert(part.get()).second) {
        part->mesh_manager.textureDirectory = registry.textures_folder.string() + "/";
        part->mesh_manager.entityManager.pendingMapping = registry.merge_mapping;
        part->mesh_manager.onStart();
    }
    if (!path.visible)
        return;
    // With selection only, an unselected path still counts when it is the root or an instance of
    // the edited definition, matching the filter in ConvertInstanceToParts.
    if (registry.selection_only == 1 && !path.selected && !path.instances.empty() &&
        GetDefinitionOf(path.instances.back(), model).ptr != GetDefinitionOf(registry.active_leaf, model).ptr)
        return;

    SUEntitiesRef entities = SU_INVALID;
    if (SUIsValid(parent.definition))
        SUComponentDefinitionGetEntities(parent.definition, &entities);
    else
        SUModelGetEntities(model, &entities);
    if (faceCount(entities) == 0)
        return;

    // World first, then the inverse base, which takes mesh points into the part's base frame. With
    // plain shifts of 30 for the path and 10 for the base along x, rel shifts by 20.
    const mu::float4x4 rel =
        mu::multiply(mu::toFloat4x4(path.world.values), mu::invert(part->base_transform));
    if (SUIsValid(parent.definition))
        withDefinitionMesh(part->mesh_manager, parent.definition,
                           [&](const ms::MeshPtr& mesh) { growBounds(part->bounds, mesh, rel); });
    else
        growBounds(part->bounds, MakeModelRootMesh(model, {}, part->GetExportScope()), rel);
}

// The key comes from the chain alone, so all paths that share a chain share one part.
PartContextPtr GetOrCreatePart(ExportContext& context, const MyInstancePath& chain)
{
    const std::string key = MakeInstancePathString(chainRecord(chain));
    return context.FindOrAddPart(key, [&] {
        const std::string title =
            chain.instances.empty() ? "Default Group" : GetDisplayName(chain.instances.back());
        auto part = std::make_shared<PartContext>(key, title, context.model, context.scope);

        SUTransformation base = IdentityTransformation();
        for (SUEntityRef entity : chain.instances) {
            const SUTransformation local = GetLocalTransform(entity);
            SUTransformation product = base;
            // Outermost instance first, with the parent as the left factor.
            SUTransformationMultiply(&base, &local, &product);
            base = product;
        }
        mu::double4x4 wide;
        std::copy(std::begin(base.values), std::end(base.values), wide.m);
        // Tested in double precision before narrowing to float. A skewed part leaves early, with
        // an identity base transform, no model key and no source part.
        if (!mu::isOrthogonal(wide, 1e-6)) {
            part->skewed = true;
            return part;
        }
        part->base_transform = mu::toFloat4x4(wide);

        int32_t definition_id = 0;
        int32_t material_id = 0;
        if (!chain.instances.empty()) {
            const SUComponentInstanceRef instance = SUComponentInstanceFromEntity(chain.instances.back());
            if (SUIsValid(instance)) {
                SUComponentDefinitionRef definition = SU_INVALID;
                SUComponentInstanceGetDefinition(instance, &definition);
                definition_id = GetEntityId(SUComponentDefinitionToEntity(definition));
            }
            // Searched from the innermost instance outwards, and the first material found wins: in
            // the chain A, B with only A painted, A's material is used.
            for (auto it = chain.instances.rbegin(); it != chain.instances.rend(); ++it) {
                SUMaterialRef material = SU_INVALID;
                SUDrawingElementGetMaterial(SUDrawingElementFromEntity(*it), &material);
                if (SUIsValid(material)) {
                    material_id = GetEntityId(SUMaterialToEntity(material));
                    break;
                }
            }
        }
        // Missing ids stay 0: the root part gets "0-0", and definition 12 with material 7 gets
        // "12-7".
        const std::string model_key = std::to_string(definition_id) + "-" + std::to_string(material_id);
        if (const PartContextPtr source = FindPartByModelKey(context, model_key))
            part->source_part = source->path_key;
        part->model_key = model_key;
        return part;
    });
}

PartContextPtr FindPartByModelKey(const ExportContext& context, const std::string& model_key)
{
    // Parts that already have a source are passed over, so repeated parts all point at the first
    // one and never at each other.
    for (const PartContextPtr& part : context.Parts())
        if (!part->skewed && part->source_part.empty() && part->model_key == model_key)
            return part;
    return {};
}

// The pivot is the centre of the bounds' bottom face in the base frame: x 0 to 10, y 0 to 4 and z
// from 2 give (5, 2, 2). Without bounds it is the base frame's origin.
void ComputePartPivot(PartContext& part)
{
    mu::float4x4 pivot = mu::float4x4::identity();
    if (part.bounds.has_bounds) {
        const PartBounds& b = part.bounds;
        pivot =
            translation((b.minimum.x + b.maximum.x) * 0.5f, (b.minimum.y + b.maximum.y) * 0.5f, b.minimum.z);
    }
    const mu::float4x4 placed = mu::multiply(pivot, part.base_transform);
    mu::float4x4 linear = part.base_transform;
    // Clearing the translation leaves just the base's rotation and scale.
    linear[12] = linear[13] = linear[14] = 0.0f;
    const mu::float4x4 t = translation(placed[12], placed[13], placed[14]);
    // Undoes the base's rotation and scale about the placed pivot, which itself stays fixed. With
    // a scale of 2 and the pivot at x = 10, a point at 18 goes back to 14. A base that only shifts
    // gives the identity.
    part.instance_correction = mu::invert(mu::multiply(mu::multiply(mu::invert(t), linear), t));
    part.pivot_transform = placed;
}
