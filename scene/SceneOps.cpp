// Scene operations: diff, lerp, merge and strip entity by entity, import through the converter
// chain with mesh refinement, the unique-name pass, concatenation, search and dump.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>

#include "meshutil/Log.h"
#include "platform/os/Parallel.h"
#include "scene/Animation.h"
#include "scene/AnimationClip.h"
#include "scene/EntityConverter.h"
#include "scene/Mesh.h"
#include "scene/Scene.h"

namespace ms {

namespace {

// Runs fn(i) for i in [0, n) in chunks of ten positions: one chunk on the calling thread, more on
// the task scheduler. Each position writes only its own slot.
template <class Fn>
void forEachEntityChunked(size_t n, Fn&& fn)
{
    constexpr size_t kChunk = 10;
    // Rounds up: 25 positions give 3 chunks, [0, 10), [10, 20) and [20, 25), the last one cut by
    // the min below. With n = 0 there are no chunks and nothing runs.
    const size_t chunks = (n + kChunk - 1) / kChunk;
    auto runChunk = [&](size_t k) {
        const size_t end = std::min(k * kChunk + kChunk, n);
        for (size_t i = k * kChunk; i < end; ++i)
            fn(i);
    };
    if (chunks == 1)
        runChunk(0);
    else if (chunks > 1)
        os::parallelFor(size_t(0), chunks, runChunk);
}

// The null tests come first, so an empty slot counts as unpaired, and callers may dereference both
// entities after a true result.
bool samePair(const TransformPtr& a, const TransformPtr& b) { return a && b && a->id == b->id; }

// The entry for a position whose entities cannot be paired: an entity of its own, so that later
// walks meet no empty slot and nothing views the input.
TransformPtr unpairedCopy(const TransformPtr& a)
{
    // An empty input gives an empty entry, so walks over the result still have to test for null.
    return a ? std::static_pointer_cast<Transform>(a->clone(true)) : TransformPtr();
}

} // namespace

// When this scene is its own a, it is not added to held_scenes: a shared handle to itself would
// keep it alive for good. The search there stops repeated calls from adding a twice.
void Scene::diff(const ScenePtr& a, const ScenePtr& b)
{
    if (!a || !b)
        return;
    load_stats = a->load_stats;
    const size_t n = a->entities.size();
    // On this return only load_stats has changed; settings, entities and held_scenes are as
    // before.
    if (n != b->entities.size())
        return;
    settings = a->settings;
    // Sized before the loop, so the tasks assign to existing slots and the vector never
    // reallocates under them.
    entities.resize(n);
    // The result's entities view a's arrays.
    if (a.get() != this && std::find(held_scenes.begin(), held_scenes.end(), a) == held_scenes.end())
        held_scenes.push_back(a);

    // Tasks only raise this flag, and the report waits until the loop is over. It is therefore
    // printed once, however many positions mismatch.
    std::atomic<bool> mismatch{false};
    const auto& ea = a->entities;
    const auto& eb = b->entities;
    forEachEntityChunked(n, [&](size_t i) {
        if (samePair(ea[i], eb[i])) {
            // The difference goes into a new object because a's entity is an input and may be
            // shared with other scenes.
            TransformPtr c = std::static_pointer_cast<Transform>(ea[i]->clone(false));
            c->diff(*ea[i], *eb[i]);
            entities[i] = c;
        } else {
            entities[i] = unpairedCopy(ea[i]);
            mismatch.store(true, std::memory_order_relaxed);
        }
    });
    if (mismatch.load()) {
        mu::logError("Scene::diff(): should not be here\n");
        a->dump();
        b->dump();
    }
}

void Scene::lerp(const Scene& a, const Scene& b, float t)
{
    settings = a.settings;
    load_stats = a.load_stats;
    const size_t n = a.entities.size();
    // Unlike in diff, settings have already been taken from a when the lengths differ; the
    // entities stay as they were.
    if (n != b.entities.size())
        return;
    entities.resize(n);
    const auto& ea = a.entities;
    const auto& eb = b.entities;
    forEachEntityChunked(n, [&](size_t i) {
        if (!samePair(ea[i], eb[i])) {
            entities[i] = unpairedCopy(ea[i]);
            return;
        }
        // Without constant topology the vertices of a and b need not correspond, so nothing is
        // blended: a's shape stands even at t = 0.9. The slot then holds a's own object, and
        // changing it in place through this scene changes a as well.
        if (ea[i]->isGeometry() && !(ea[i]->entity_flags & EntityFlags::constant_topology)) {
            entities[i] = ea[i];
            return;
        }
        TransformPtr c = std::static_pointer_cast<Transform>(ea[i]->clone(false));
        c->lerp(*ea[i], *eb[i], t);
        entities[i] = c;
    });
}

// Works in place, so another scene that shares these entities sees the restored data too.
// Positions that do not pair keep what they have.
void Scene::merge(const Scene& base)
{
    const size_t n = entities.size();
    if (n != base.entities.size())
        return;
    forEachEntityChunked(n, [&](size_t i) {
        if (samePair(entities[i], base.entities[i]))
            entities[i]->merge(*base.entities[i]);
    });
}

// Entities are matched by position as well as id, so a later merge needs a base with the same
// order to find the same partners.
void Scene::strip(const Scene& base)
{
    const size_t n = entities.size();
    if (n != base.entities.size())
        return;
    forEachEntityChunked(n, [&](size_t i) {
        if (samePair(entities[i], base.entities[i]))
            entities[i]->strip(*base.entities[i]);
    });
}

std::vector<EntityConverterPtr> Scene::buildConverters(const SceneImportSettings& s, const SceneSettings& g)
{
    std::vector<EntityConverterPtr> chain;
    // NaN compares unequal to 1, hence the separate test. A factor of 100 sender units per
    // receiver unit gives a converter of 0.01, which turns a length of 250 into 2.5.
    if (g.scale_factor != 1.0f && !std::isnan(g.scale_factor))
        chain.push_back(ScaleConverter::create(1.0f / g.scale_factor));
    if (g.handedness == 1 || g.handedness == 3)
        chain.push_back(FlipX_HandednessCorrector::create());
    if (g.handedness == 2 || g.handedness == 3) {
        if (s.zup_correction == 0)
            chain.push_back(FlipYZ_ZUpCorrector::create());
        else if (s.zup_correction == 1)
            chain.push_back(RotateX_ZUpCorrector::create());
    }
    return chain;
}

void Scene::import(const SceneImportSettings& s)
{
    const std::vector<EntityConverterPtr> chain = buildConverters(s, settings);

    auto importEntity = [&](const TransformPtr& e) {
        if (!e)
            return;
        if (e->getType() == EntityType::Mesh) {
            auto& mesh = static_cast<Mesh&>(*e);
            // Only the split bit is added; other refine flags that the mesh already carries stay
            // in force.
            mesh.refine_settings.flags |= RefineFlags::split;
            mesh.refine_settings.split_limit = s.split_limit;
            mesh.refine_settings.max_bone_influence = s.max_bone_influence;
            mesh.refine();
        }
        // Refinement is done by now, so the converters work on the refined arrays.
        for (const EntityConverterPtr& converter : chain)
            converter->convert(*e);
        // Last, because scaling and axis changes would make bounds computed earlier stale.
        e->updateBounds();
    };
    // Copies of the lists keep the entities alive while the tasks run.
    std::vector<TransformPtr> list = entities;
    os::parallelForEach(list, importEntity);
    list = instance_entities;
    os::parallelForEach(list, importEntity);

    for (const AssetPtr& asset : assets) {
        if (!asset)
            continue;
        for (char& c : asset->name)
            if (c == '\\' || c == '/')
                c = '_';
        if (asset->getAssetType() != int(AssetType::AnimationClip))
            continue;
        auto& clip = static_cast<AnimationClip&>(*asset);
        os::parallelForEach(clip.animations, [&](const AnimationPtr& animation) {
            if (!animation)
                return;
            // Pruning goes first, so the converters handle only what it leaves. They are the same
            // chain the entities went through, which keeps the animations in step with them.
            pruneAnimation(animation);
            for (const EntityConverterPtr& converter : chain)
                converter->convertAnimation(*animation);
        });
    }

    // With these values buildConverters returns an empty chain, so a second import does not scale
    // or flip the scene again.
    settings.handedness = 0;
    settings.scale_factor = 1.0f;
}

void Scene::makeUniqueNames()
{
    std::map<std::string, TransformPtr> named;
    for (const TransformPtr& e : entities) {
        if (!e || e->getType() == EntityType::Transform)
            continue;
        const std::string name = e->getName();
        std::string key = name;
        // The first entity keeps the plain name, and later ones try 0, 1, 2 and so on until a key
        // is free. Names box, box0, box become box, box0, box1, since box0 is already taken.
        for (unsigned c = 0; named.count(key); ++c) {
            char suffix[16];
            std::snprintf(suffix, sizeof(suffix), "%x", c);
            key = name + suffix;
        }
        named.emplace(key, e);
    }
    // The map still holds handles to the named entities, so clearing the list releases only the
    // ones that were skipped.
    entities.clear();
    for (auto& [key, e] : named) {
        e->path = "/" + key;
        entities.push_back(e);
    }
}

// Searches entities only, not instance_entities.
TransformPtr Scene::findEntity(const std::string& path) const
{
    for (const TransformPtr& e : entities)
        if (e && e->path == path)
            return e;
    return {};
}

void Scene::concat(Scene& other, bool move_buffers)
{
    // Inserting a vector's own range into itself is not allowed, and the clear below would empty
    // the result.
    if (&other == this)
        return;
    // Replaced, not combined: after several calls the settings of the last scene apply.
    settings = other.settings;
    assets.insert(assets.end(), other.assets.begin(), other.assets.end());
    entities.insert(entities.end(), other.entities.begin(), other.entities.end());
    constraints.insert(constraints.end(), other.constraints.begin(), other.constraints.end());
    instance_infos.insert(instance_infos.end(), other.instance_infos.begin(), other.instance_infos.end());
    instance_entities.insert(instance_entities.end(), other.instance_entities.begin(),
                             other.instance_entities.end());
    // The appended objects may borrow from other's buffers, so these are moved here before clear
    // would free them.
    if (move_buffers) {
        for (auto& buffer : other.buffers)
            buffers.push_back(std::move(buffer));
        other.clear();
    }
}

void Scene::dump() const
{
    // List order is kept, so the two dumps printed by diff can be compared row by row to find
    // where the ids part.
    for (const TransformPtr& e : entities)
        if (e)
            mu::logInfo("  id:%d order:%d %s\n", e->id, e->order, e->path.c_str());
    mu::logInfo("\n");
}

} // namespace ms
