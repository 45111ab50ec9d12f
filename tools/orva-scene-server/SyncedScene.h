#pragma once
// What the stand-in server holds after the requests it accepted: entities by path, assets by id,
// deletions applied, and the fence pairs that framed the updates.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/Scene.h"
#include "tools/orva-scene-server/WireReader.h"

namespace orva {

struct FencePair {
    int32_t session_id = 0;
    int32_t begin_message_id = 0;
    int32_t end_message_id = -1; // -1 while the pair is open
    std::string client_name;
    std::string model_identifier;
    bool fence_flag = false;
    std::vector<int32_t> message_ids; // set and delete messages inside the pair
};

// What one set message carried, in the order of the scene's lists.
struct SetSummary {
    int32_t handedness = 0;
    float scale_factor = 1.0f;
    std::vector<int32_t> asset_types;
    std::vector<int32_t> asset_ids;
    std::vector<std::string> asset_names;
    std::vector<int32_t> entity_types;
    std::vector<std::string> entity_paths;
    std::vector<int32_t> entity_ids;
    std::vector<std::string> instance_entity_paths;
    size_t instance_info_count = 0;
    std::vector<std::string> property_names;
};

// Reads the scene of a set body with the project's scene reader; throws the reader's
// std::runtime_error, or WireError when bytes are left after the scene.
ms::ScenePtr decodeScene(std::string_view body, size_t scene_offset);

class SyncedScene {
public:
    // Keeps what a decoded set message carried: entities replace those of the same path, assets
    // those of the same id.
    SetSummary applySet(const ms::ScenePtr& scene);
    void applyDelete(const WireDelete& deletion);
    // Fence bookkeeping; a fault (an end without a begin, a begin inside an open pair, messages
    // outside any pair) is recorded in fence_errors.
    void beginFence(const WireHeader& header, const WireFence& fence);
    // Returns the completed pair, or nullopt when no pair was open.
    std::optional<FencePair> endFence(const WireHeader& header);
    void noteMessage(int32_t message_id, const char* route);

    // Entities by path (the last version received), assets by id.
    std::map<std::string, ms::TransformPtr> entities;
    std::map<int32_t, ms::AssetPtr> assets;
    std::map<std::string, ms::TransformPtr> instance_entities;
    std::vector<ms::PropertyInfoPtr> property_infos; // of the last set that carried any
    std::vector<ms::InstanceInfoPtr> instance_infos; // of the last set that carried any
    ms::SceneSettings settings;                      // of the last set

    std::vector<FencePair> fences; // completed pairs
    std::optional<FencePair> open_fence;
    std::vector<std::string> fence_errors;

    std::string describe() const;
};

} // namespace orva
