/*
 * Applies whole-scene operations by walking two entity lists side by side, so entities pair by
 * position and never by a search. strip and merge edit a scene in place against a base, while lerp
 * and diff rebuild dst through pairwise.
 */
#include "exchange/SceneCacheOps.h"

#include <algorithm>
#include <iterator>

namespace ms::scache {

void strip(Scene& scene, const Scene& base)
{
    // Lists of different length leave the scene untouched. With equal lengths, a position whose
    // ids differ is skipped and the others are still processed.
    if (scene.entities.size() != base.entities.size())
        return;
    for (size_t i = 0; i < scene.entities.size(); ++i)
        if (scene.entities[i]->id == base.entities[i]->id)
            scene.entities[i]->strip(*base.entities[i]);
}

void merge(Scene& scene, const Scene& base)
{
    if (scene.entities.size() != base.entities.size())
        return;
    for (size_t i = 0; i < scene.entities.size(); ++i)
        if (scene.entities[i]->id == base.entities[i]->id)
            scene.entities[i]->merge(*base.entities[i]);
}

void import(Scene& scene, const SceneImportSettings&)
{
    for (auto& e : scene.entities)
        e->updateBounds();
    scene.settings = SceneSettings{};
}

namespace {

template <class Op>
void pairwise(Scene& dst, const Scene& a, const Scene& b, Op&& op)
{
    dst.settings = a.settings;
    // dst must not be a or b, because its list is emptied before theirs are read.
    dst.entities.clear();
    for (size_t i = 0; i < a.entities.size(); ++i) {
        auto e = std::static_pointer_cast<Transform>(a.entities[i]->clone(true));
        // Entities past the end of b stay plain clones: with 3 in a and 2 in b, the third never
        // reaches op.
        if (i < b.entities.size())
            op(*e, *a.entities[i], *b.entities[i]);
        dst.entities.push_back(e);
    }
}

} // namespace

void lerp(Scene& dst, const Scene& a, const Scene& b, float t)
{
    pairwise(dst, a, b, [t](Entity& e, const Entity& x, const Entity& y) { e.lerp(x, y, t); });
}

void diff(Scene& dst, const Scene& a, const Scene& b)
{
    pairwise(dst, a, b, [](Entity& e, const Entity& x, const Entity& y) { e.diff(x, y); });
}

void concat(Scene& dst, Scene& src, bool take_buffers)
{
    dst.assets.insert(dst.assets.end(), src.assets.begin(), src.assets.end());
    dst.entities.insert(dst.entities.end(), src.entities.begin(), src.entities.end());
    // Without take_buffers the buffers stay in src.
    if (take_buffers) {
        std::move(src.buffers.begin(), src.buffers.end(), std::back_inserter(dst.buffers));
        src.buffers.clear();
    }
    dst.settings = src.settings;
}

void makeUniqueNames(Scene&) {}

} // namespace ms::scache
