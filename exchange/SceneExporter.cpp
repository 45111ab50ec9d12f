/*
 * Holds what the exporters share: emptying the lists of one send, testing whether there is
 * anything to ship, and numbering entities by path.
 */
#include "exchange/SceneExporter.h"

namespace ms {

void SceneExporter::clear()
{
    assets.clear();
    single_assets.clear();
    materials.clear();
    transforms.clear();
    geometries.clear();
    late_assets.clear();
    instance_infos.clear();
    deleted_entities.clear();
    deleted_materials.clear();
    deleted_others.clear();
}

void SceneExporter::assignIds(EntityList& list)
{
    for (auto& entity : list) {
        int32_t& id = id_table[entity->path];
        // Looking up a new path enters 0, which is never handed out, so 0 marks a first sighting.
        // The reference stores the new id in the table.
        if (id == 0)
            id = ++id_counter;
        entity->id = id;
    }
}

bool SceneExporter::nothingToSend() const
{
    return assets.empty() && single_assets.empty() && materials.empty() && transforms.empty() &&
           geometries.empty() && late_assets.empty() && instance_infos.empty() && instance_entities.empty() &&
           deleted_entities.empty() && deleted_materials.empty() && deleted_others.empty();
}

} // namespace ms
