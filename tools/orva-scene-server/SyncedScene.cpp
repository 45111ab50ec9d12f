/*
 * Decodes the scene in a set body and merges sets, deletions and fences into one running state
 * that describe() prints. applySet and applyDelete change the keyed maps; beginFence, noteMessage
 * and endFence track a single open pair, which joins the completed ones when it ends. The two
 * halves are independent: applying an update does not check for an open pair, only noteMessage
 * does. Nothing here locks, so callers on several threads must serialize their calls.
 */
#include "tools/orva-scene-server/SyncedScene.h"

#include <cmath>
#include <sstream>

#include "scene/Mesh.h"

namespace orva {

// The scene must fill the body from scene_offset to the last byte. With a 120-byte body and offset
// 20, a read that stops at 96 of the 100 bytes throws "4 bytes left after the scene".
ms::ScenePtr decodeScene(std::string_view body, size_t scene_offset)
{
    // A copying read: the server keeps the entities long after the body is gone.
    std::istringstream in(std::string(body.substr(scene_offset)));
    ms::ScenePtr scene = ms::Scene::create(in);
    // tellg gives -1 once the stream has failed, so the sign is tested before the cast to size_t;
    // the error then counts the whole scene as left.
    std::streamoff end = in.tellg();
    size_t size = body.size() - scene_offset;
    if (end < 0 || size_t(end) != size)
        throw WireError(std::to_string(end < 0 ? size : size - size_t(end)) + " bytes left after the scene");
    return scene;
}

// Merges: entries this message does not mention stay in the maps. When a message repeats a path or
// id, the later one wins in the map, yet the summary lists both.
SetSummary SyncedScene::applySet(const ms::ScenePtr& scene)
{
    SetSummary summary;
    summary.handedness = scene->settings.handedness;
    summary.scale_factor = scene->settings.scale_factor;
    settings = scene->settings;
    for (const auto& asset : scene->assets) {
        summary.asset_types.push_back(asset->getAssetType());
        summary.asset_ids.push_back(asset->id);
        summary.asset_names.push_back(asset->name);
        assets[asset->id] = asset;
    }
    for (const auto& entity : scene->entities) {
        summary.entity_types.push_back(int32_t(entity->getType()));
        summary.entity_paths.push_back(entity->path);
        summary.entity_ids.push_back(entity->id);
        entities[entity->path] = entity;
    }
    for (const auto& entity : scene->instance_entities) {
        summary.instance_entity_paths.push_back(entity->path);
        instance_entities[entity->path] = entity;
    }
    summary.instance_info_count = scene->instance_infos.size();
    // A set without infos leaves the earlier ones in place, while its summary still reports 0.
    if (!scene->instance_infos.empty())
        instance_infos = scene->instance_infos;
    for (const auto& property : scene->property_infos)
        summary.property_names.push_back(property->name);
    if (!scene->property_infos.empty())
        property_infos = scene->property_infos;
    return summary;
}

// Entities match by path alone, materials by id alone. A path is erased from both entity maps, and
// an unknown key changes nothing.
void SyncedScene::applyDelete(const WireDelete& deletion)
{
    for (const auto& identifier : deletion.entities) {
        entities.erase(identifier.path);
        instance_entities.erase(identifier.path);
    }
    for (const auto& identifier : deletion.materials)
        assets.erase(identifier.id);
}

void SyncedScene::beginFence(const WireHeader& header, const WireFence& fence)
{
    // The fault is recorded but the new pair still takes over; the interrupted one is overwritten
    // below and never reaches fences.
    if (open_fence)
        fence_errors.push_back("begin fence " + std::to_string(header.message_id) +
                               " inside the pair begun by " + std::to_string(open_fence->begin_message_id));
    FencePair pair;
    pair.session_id = header.session_id;
    pair.begin_message_id = header.message_id;
    pair.client_name = fence.client_name;
    pair.model_identifier = fence.model_identifier;
    pair.fence_flag = fence.fence_flag;
    open_fence = pair;
}

std::optional<FencePair> SyncedScene::endFence(const WireHeader& header)
{
    if (!open_fence) {
        fence_errors.push_back("end fence " + std::to_string(header.message_id) + " without a begin fence");
        return std::nullopt;
    }
    // Another session is only noted: the pair closes all the same and keeps the session id of its
    // begin.
    if (open_fence->session_id != header.session_id)
        fence_errors.push_back("end fence " + std::to_string(header.message_id) + " of another session");
    // Copied before reset() destroys the open pair.
    FencePair pair = *open_fence;
    pair.end_message_id = header.message_id;
    open_fence.reset();
    fences.push_back(pair);
    return pair;
}

void SyncedScene::noteMessage(int32_t message_id, const char* route)
{
    if (open_fence)
        open_fence->message_ids.push_back(message_id);
    else
        fence_errors.push_back(std::string(route) + " message " + std::to_string(message_id) +
                               " outside a fence pair");
}

namespace {

const char* entityKind(ms::EntityType type)
{
    switch (type) {
    case ms::EntityType::Transform: return "transform";
    case ms::EntityType::Camera: return "camera";
    case ms::EntityType::Light: return "light";
    case ms::EntityType::Mesh: return "mesh";
    case ms::EntityType::Points: return "points";
    case ms::EntityType::Curve: return "curve";
    default: return "entity";
    }
}

const char* assetKind(int type)
{
    switch (type) {
    case 1: return "file";
    case 2: return "animation clip";
    case 3: return "texture";
    case 4: return "material";
    case 5: return "audio";
    default: return "asset";
    }
}

void describeValue(std::ostream& out, float v)
{
    // Infinity of either sign prints as unset.
    if (std::isinf(v))
        out << "unset";
    else
        out << v;
}

} // namespace

// The maps iterate in key order, so the listing does not depend on the order of arrival. Instance
// entities and property infos appear only as totals in the first line.
std::string SyncedScene::describe() const
{
    std::ostringstream out;
    out << "  " << entities.size() << " entities, " << assets.size() << " assets, "
        << instance_entities.size() << " instance entities, " << property_infos.size() << " property infos; "
        << fences.size() << " fence pairs done";
    if (!fence_errors.empty())
        out << ", " << fence_errors.size() << " fence faults";
    out << "\n";
    for (const auto& [path, entity] : entities) {
        out << "  " << entityKind(entity->getType()) << " " << path << " (id " << entity->id << ")";
        if (entity->getType() == ms::EntityType::Mesh) {
            const auto& mesh = static_cast<const ms::Mesh&>(*entity);
            out << ": " << mesh.points.size() << " points, " << mesh.counts.size() << " faces";
        } else {
            out << " at (";
            describeValue(out, entity->position.x);
            out << ", ";
            describeValue(out, entity->position.y);
            out << ", ";
            describeValue(out, entity->position.z);
            out << ")";
            if (!entity->reference.empty())
                out << " -> " << entity->reference;
        }
        out << "\n";
    }
    for (const auto& [id, asset] : assets)
        out << "  " << assetKind(asset->getAssetType()) << " " << id << " \"" << asset->name << "\"\n";
    return out.str();
}

} // namespace orva
