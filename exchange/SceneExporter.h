#pragma once
// What goes out next to the renderer or into a scene cache: lists of entities and assets, the
// identifiers of removed things, the scene settings, five callbacks and the stable ids of entity
// paths. A caller fills the lists (usually from on_prepare) and calls kick; the subclass ships the
// lists and clears them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/Identifier.h"
#include "scene/Scene.h"

namespace ms {

class SceneExporter {
public:
    using AssetList = decltype(Scene::assets);
    using EntityList = decltype(Scene::entities);
    using InstanceInfoList = decltype(Scene::instance_infos);
    using PropertyInfoList = decltype(Scene::property_infos);
    using Callback = std::function<void()>;

    SceneExporter() = default;
    virtual ~SceneExporter() = default;
    SceneExporter(const SceneExporter&) = delete;
    SceneExporter& operator=(const SceneExporter&) = delete;

    // Empties the lists that one send ships; keeps property_infos, instance_entities, the
    // callbacks, the settings and the id table.
    virtual void clear();
    // True while a send runs.
    virtual bool isExporting() = 0;
    // Waits for a running send to end; a failure that escaped it is raised here.
    virtual void wait() = 0;
    // Waits for the previous send, then starts shipping the lists.
    virtual void kick() = 0;

    // Gives every entity of `list` the id of its path, handing out a new one (counting from 1) for
    // a path seen for the first time. Ids are never reused.
    void assignIds(EntityList& list);

    SceneSettings scene_settings;
    AssetList assets;
    AssetList single_assets; // one message each
    AssetList materials;     // sent with the transforms
    EntityList transforms;
    EntityList geometries;
    AssetList late_assets; // after all entities
    InstanceInfoList instance_infos;
    PropertyInfoList property_infos; // kept across sends
    EntityList instance_entities;    // one message each; kept across sends
    std::vector<Identifier> deleted_entities;
    std::vector<Identifier> deleted_materials;
    std::vector<Identifier> deleted_others;

    Callback on_prepare;     // first in every send
    Callback on_before_send; // when there is something to send
    Callback on_success;     // the end fence was accepted
    Callback on_error;       // a request failed
    Callback on_complete;    // last in every send that had something to send

    int32_t id_counter = 0;
    std::map<std::string, int32_t> id_table;

protected:
    // True when nothing of one send's lists (property_infos aside) holds anything.
    bool nothingToSend() const;
};

} // namespace ms
