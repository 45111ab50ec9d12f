#include "tools/orva-scene-server/SyncedScene.h"

#include <sstream>

namespace orva {

SetSummary SyncedScene::applySet(std::string_view, size_t) {
    throw std::runtime_error("scene reader not available");
}

void SyncedScene::applyDelete(const WireDelete& deletion) {
    for (const auto& identifier : deletion.entities) {
        entities.erase(identifier.path);
        instance_entities.erase(identifier.path);
    }
    for (const auto& identifier : deletion.materials) assets.erase(identifier.id);
}

void SyncedScene::beginFence(const WireHeader& header, const WireFence& fence) {
    if (open_fence)
        fence_errors.push_back("begin fence " + std::to_string(header.message_id) + " inside the pair begun by " +
                               std::to_string(open_fence->begin_message_id));
    FencePair pair;
    pair.session_id = header.session_id;
    pair.begin_message_id = header.message_id;
    pair.client_name = fence.client_name;
    pair.model_identifier = fence.model_identifier;
    pair.fence_flag = fence.fence_flag;
    open_fence = pair;
}

std::optional<FencePair> SyncedScene::endFence(const WireHeader& header) {
    if (!open_fence) {
        fence_errors.push_back("end fence " + std::to_string(header.message_id) + " without a begin fence");
        return std::nullopt;
    }
    if (open_fence->session_id != header.session_id)
        fence_errors.push_back("end fence " + std::to_string(header.message_id) + " of another session");
    FencePair pair = *open_fence;
    pair.end_message_id = header.message_id;
    open_fence.reset();
    fences.push_back(pair);
    return pair;
}

void SyncedScene::noteMessage(int32_t message_id, const char* route) {
    if (open_fence)
        open_fence->message_ids.push_back(message_id);
    else
        fence_errors.push_back(std::string(route) + " message " + std::to_string(message_id) + " outside a fence pair");
}

std::string SyncedScene::describe() const {
    std::ostringstream out;
    out << entities.size() << " entities, " << assets.size() << " assets, " << fences.size()
        << " fence pairs\n";
    return out.str();
}

} // namespace orva
