#include "exchange/AsyncSceneSender.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>

#include "exchange/SetMessage.h"
#include "meshutil/Time.h"

namespace ms {

int32_t MakeSessionId()
{
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int32_t> distribution(0, 0x70000000);
    return distribution(generator);
}

AsyncSceneSender::AsyncSceneSender(int32_t initial_session_id)
    : session_id(initial_session_id == -1 ? MakeSessionId() : initial_session_id)
{}

AsyncSceneSender::~AsyncSceneSender()
{
    if (send_task.valid())
        send_task.wait();
}

bool AsyncSceneSender::isExporting()
{
    return send_task.valid() && send_task.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
}

void AsyncSceneSender::wait()
{
    if (send_task.valid()) {
        // get() forgets the task and raises what escaped it.
        std::future<void> task = std::move(send_task);
        task.get();
    }
}

void AsyncSceneSender::kick()
{
    wait();
    send_task = std::async(std::launch::async, [this] { send(); });
}

void AsyncSceneSender::send()
{
    if (on_prepare)
        on_prepare();
    if (nothingToSend())
        return;
    if (on_before_send)
        on_before_send();

    // From here on on_complete runs whatever happens: owners take a lock in on_before_send and
    // release it in on_complete.
    std::exception_ptr failure;
    bool accepted = false;
    try {
        accepted = postMessages();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (accepted) {
            if (on_success)
                on_success();
        } else if (on_error) {
            on_error();
        }
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        if (on_complete)
            on_complete();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    clear();
    if (failure)
        std::rethrow_exception(failure);
}

bool AsyncSceneSender::postMessages()
{
    for (auto* list : {&transforms, &geometries, &instance_entities})
        for (auto& entity : *list)
            entity->setupDataFlags();
    assignIds(transforms);
    assignIds(geometries);
    assignIds(instance_entities);
    auto by_order = [](const auto& a, const auto& b) { return a->order < b->order; };
    std::sort(transforms.begin(), transforms.end(), by_order);
    std::sort(geometries.begin(), geometries.end(), by_order);
    std::sort(instance_entities.begin(), instance_entities.end(), by_order);

    HttpClient client(client_settings);

    {
        FenceMessage fence;
        fence.fence_type = FenceBegin;
        fence.session_id = session_id;
        fence.message_id = message_counter++;
        fence.timestamp = uint64_t(mu::now());
        fence.client_name = client_settings.client_name;
        fence.model_identifier = model_identifier;
        fence.fence_flag = fence_flag;
        if (!client.send(fence))
            return false;
    }

    auto post_scene = [&](auto&& fill) {
        SetMessage message;
        message.session_id = session_id;
        message.message_id = message_counter++;
        message.timestamp = uint64_t(mu::now());
        message.scene->settings = scene_settings;
        fill(*message.scene);
        return client.send(message);
    };

    if (!assets.empty() && !post_scene([&](Scene& scene) { scene.assets = assets; }))
        return false;
    for (auto& asset : single_assets)
        if (!post_scene([&](Scene& scene) { scene.assets = {asset}; }))
            return false;
    if (!property_infos.empty() && !post_scene([&](Scene& scene) { scene.property_infos = property_infos; }))
        return false;
    if ((!materials.empty() || !transforms.empty()) && !post_scene([&](Scene& scene) {
            scene.assets = materials;
            scene.entities = transforms;
        }))
        return false;
    if (!geometries.empty() && !post_scene([&](Scene& scene) { scene.entities = geometries; }))
        return false;
    for (auto& entity : instance_entities)
        if (!post_scene([&](Scene& scene) { scene.instance_entities = {entity}; }))
            return false;
    if (!instance_infos.empty() && !post_scene([&](Scene& scene) { scene.instance_infos = instance_infos; }))
        return false;
    if (!late_assets.empty() && !post_scene([&](Scene& scene) { scene.assets = late_assets; }))
        return false;

    if (!deleted_entities.empty() || !deleted_materials.empty() || !deleted_others.empty()) {
        DeleteMessage deletion;
        deletion.session_id = session_id;
        deletion.message_id = message_counter++;
        deletion.timestamp = uint64_t(mu::now());
        deletion.entities = deleted_entities;
        deletion.materials = deleted_materials;
        deletion.others = deleted_others;
        if (!client.send(deletion))
            return false;
    }

    FenceMessage fence;
    fence.fence_type = FenceEnd;
    fence.session_id = session_id;
    fence.message_id = message_counter++;
    fence.timestamp = uint64_t(mu::now());
    return client.send(fence);
}

} // namespace ms
