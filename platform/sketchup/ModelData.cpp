/*
 * Holds the registries that tell known object addresses from others, the locks around them, and
 * the rules that turn the active path into transforms. Model objects sit in one set under
 * modelLock, caller-owned ones in sets under transientLock. Lookups go by address first and read
 * the object only after a hit. activeDepth and activeWorld feed the transform functions, while
 * touch renews a definition's GUID and FunctionSlot::enter decides whether an API call fails by
 * injection.
 */
#include "platform/sketchup/ModelData.h"

#include <cstdio>
#include <functional>
#include <mutex>

namespace su::detail {

std::atomic<ModelData*> activeModel{nullptr};

namespace {

std::unordered_set<const void*>& objects()
{
    static std::unordered_set<const void*> set;
    return set;
}

std::unordered_set<const void*>& transients()
{
    static std::unordered_set<const void*> set;
    return set;
}

std::shared_mutex& sharedTransientLock()
{
    static std::shared_mutex lock;
    return lock;
}

struct alignas(64) TransientShard {
    std::shared_mutex lock;
    std::unordered_set<const void*> set;
};

constexpr size_t kTransientShards = 64;

// The top 6 bits of the 64-bit product (64 - 58) give an index from 0 to 63, so the shift and
// kTransientShards must change together.
TransientShard& shardOf(const void* ptr)
{
    static TransientShard shards[kTransientShards];
    const uint64_t mixed = (uint64_t(reinterpret_cast<uintptr_t>(ptr)) >> 4) * 0x9E3779B97F4A7C15ull;
    return shards[mixed >> 58];
}

} // namespace

// A thread keeps the index it draws on first use, so a shared lock must be released on the thread
// that took it. With 16 slots the 17th thread shares slot 0 with the first, which still lets both
// read at once.
ReadMostlyMutex::Slot& ReadMostlyMutex::threadSlot()
{
    static std::atomic<size_t> next{0};
    thread_local const size_t index = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return m_slots[index];
}

ReadMostlyMutex& modelLock()
{
    static ReadMostlyMutex lock;
    return lock;
}

void registerObject(Object* object) { objects().insert(object); }
void unregisterObject(Object* object) { objects().erase(object); }
bool isRegistered(const void* ptr) { return objects().count(ptr) != 0; }

std::shared_mutex& transientLock(Kind kind, const void* ptr)
{
    return isShardedKind(kind) ? shardOf(ptr).lock : sharedTransientLock();
}

void registerTransient(Object* object)
{
    std::unique_lock lock(transientLock(object->kind, object));
    (isShardedKind(object->kind) ? shardOf(object).set : transients()).insert(object);
}

// The address must be found before `kind` is read, since an unknown pointer may not point at an
// object. A kind mismatch leaves the entry registered. The object itself is not destroyed here.
bool takeTransient(Kind kind, const void* ptr)
{
    if (!ptr)
        return false;
    std::unique_lock lock(transientLock(kind, ptr));
    auto& set = isShardedKind(kind) ? shardOf(ptr).set : transients();
    auto it = set.find(ptr);
    if (it == set.end() || static_cast<const Object*>(ptr)->kind != kind)
        return false;
    set.erase(it);
    return true;
}

bool isTransient(Kind kind, const void* ptr)
{
    return (isShardedKind(kind) ? shardOf(ptr).set : transients()).count(ptr) != 0;
}

Object* liveObject(const void* ptr)
{
    if (!ptr || !isRegistered(ptr))
        return nullptr;
    auto* o = static_cast<Object*>(const_cast<void*>(ptr));
    return o->erased ? nullptr : o;
}

int activeDepth(const ModelData& model, const Definition* definition)
{
    if (!definition)
        return -1;
    for (size_t i = 0; i < model.active_path.size(); ++i)
        if (model.active_path[i]->definition == definition)
            return int(i);
    return -1;
}

// Multiplies from the outermost instance inwards: for a path A, B, depth 1 gives A * B. Depth -1
// gives the identity, and a depth past the end stops at the last instance.
SUTransformation activeWorld(const ModelData& model, int depth)
{
    SUTransformation world = identity();
    for (int i = 0; i <= depth && i < int(model.active_path.size()); ++i)
        world = multiply(world, model.active_path[i]->transform);
    return world;
}

SUTransformation contentsTransform(const Entities& entities)
{
    const ModelData& model = *entities.model;
    if (!model.edit_context_in_model_coordinates)
        return identity();
    int depth = activeDepth(model, entities.owner);
    return depth < 0 ? identity() : activeWorld(model, depth);
}

SUTransformation reportedTransform(const Instance& instance)
{
    const ModelData& model = *instance.model;
    if (!model.edit_context_in_model_coordinates || model.active_path.empty())
        return instance.transform;
    // For an open path A, B, the instance B would give (A * B) * inverse(A * B). Returning the
    // identity directly avoids rounding and a failed inverse.
    for (const Instance* open : model.active_path)
        if (open == &instance)
            return identity(); // exactly what the rule below gives
    SUTransformation placed = multiply(contentsTransform(*instance.parent), instance.transform);
    int depth = activeDepth(model, instance.definition);
    if (depth < 0)
        return placed;
    // Another instance C beside B, sharing its definition, reports (A * C) * inverse(A * B).
    // Without an inverse the placed transform is returned as it is.
    std::optional<SUTransformation> undo = inverse(activeWorld(model, depth));
    return undo ? multiply(placed, *undo) : placed;
}

SUTransformation editTransform(const ModelData& model)
{
    if (model.edit_override)
        return *model.edit_override;
    return activeWorld(model, int(model.active_path.size()) - 1);
}

// Counts placements reachable from the root, not instance objects: a definition placed twice in
// one that the root holds three times gives 3 + 3 = 6. The memo lasts for one call and saves
// recounting shared owners.
size_t usedInstances(const Definition& definition)
{
    std::unordered_map<const Definition*, size_t> memo;
    std::function<size_t(const Definition&)> count = [&](const Definition& d) -> size_t {
        if (auto it = memo.find(&d); it != memo.end())
            return it->second;
        memo[&d] = 0; // a definition cannot contain itself; guards a broken model
        size_t total = 0;
        for (const Instance* instance : d.instances) {
            const Definition* owner = instance->parent->owner;
            total += owner ? count(*owner) : 1;
        }
        memo[&d] = total;
        return total;
    };
    return count(definition);
}

void touch(Definition* definition)
{
    if (!definition)
        return;
    // Persistent id 1001 at revision 1 gives 000003e9-0000-4000-8000-000000000001. The root has no
    // definition, so edits there leave the revision alone.
    uint64_t revision = ++definition->model->revision;
    char text[64];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012llx",
                  unsigned(uint64_t(definition->persistent_id) & 0xffffffffu),
                  unsigned((uint64_t(definition->persistent_id) >> 32) & 0xffffu),
                  unsigned((revision >> 48) & 0xfffu), unsigned((revision >> 36) & 0xfffu),
                  static_cast<unsigned long long>(revision & 0xffffffffffffull));
    definition->guid = text;
}

SUResult FunctionSlot::enter()
{
    calls.fetch_add(1, std::memory_order_relaxed);
    int m = mode.load(std::memory_order_acquire);
    if (m == 0)
        return SU_ERROR_NONE;
    if (m == 2)
        return SUResult(code.load());
    int left = remaining.load();
    // A failed exchange reloads `left`, so concurrent calls never push the count below zero. With
    // `remaining` at 2, two calls get the code and the third succeeds.
    while (left > 0 && !remaining.compare_exchange_weak(left, left - 1)) {}
    return left > 0 ? SUResult(code.load()) : SU_ERROR_NONE;
}

} // namespace su::detail
