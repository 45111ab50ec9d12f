#pragma once
// The scene operations that the scene-cache writer and reader apply to whole frames.
#include <cstdint>
#include <future>
#include <system_error>
#include <utility>

#include "scene/Scene.h"

namespace ms {

struct SceneImportSettings {
    uint32_t flags = 0;
    int32_t mesh_split_limit = -1;
    int32_t max_bone_influence = 4;
    int32_t zup_correction = 0;
};

namespace scache {

void strip(Scene& scene, const Scene& base);
void merge(Scene& scene, const Scene& base);
void import(Scene& scene, const SceneImportSettings& settings);
void lerp(Scene& dst, const Scene& a, const Scene& b, float t);
void diff(Scene& dst, const Scene& a, const Scene& b);
void concat(Scene& dst, Scene& src, bool take_buffers);
void makeUniqueNames(Scene& scene);

// Runs `fn` on a thread of its own; when no thread can be started it runs when the result is
// waited for, so a flood of tasks degrades instead of failing.
template <class Fn>
std::future<void> startTask(Fn&& fn)
{
    try {
        return std::async(std::launch::async, fn);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::forward<Fn>(fn));
    }
}

} // namespace scache
} // namespace ms
