/*
 * Turns a scene into its stream form and back. serialize derives the section bits from the lists
 * that hold something, then writes the hash, the flags and those sections; deserialize follows the
 * same bits in the same order and compares the hash once the sections are in. A section is a count
 * followed by its records, written by writeList and read by readSection, which turns a broken
 * stream into an exception. Adding a section means touching both walks, the flag bits and clear.
 */
#include "scene/Scene.h"

#include "meshutil/Log.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <algorithm>
#include <stdexcept>

namespace ms {

namespace {

[[noreturn]] void throwStreamFailed() { throw std::runtime_error(mu::taggedError("scene stream failed")); }

template <class List>
void writeList(std::ostream& os, const List& list)
{
    writeValue(os, static_cast<uint32_t>(list.size()));
    for (const auto& e : list)
        e->serialize(os);
}

// Reads one section: a count and that many records, each produced by `make`. A factory that gave
// up because the data ran out reports a stream failure, not a bad type code. A failure never
// leaves an empty entry in the list.
// Smallest records of the sections: an asset header (type, empty name, id), an entity header plus
// the transform word, a constraint without paths, an instance info without paths or matrices, a
// property info with empty texts and payload.
constexpr uint64_t kMinAsset = 12;
constexpr uint64_t kMinEntity = 20;
constexpr uint64_t kMinConstraint = 12;
constexpr uint64_t kMinInstanceInfo = 12;
// The numeric fields take 4 + 4 + 8 + 8 = 24 bytes; the four empty texts and the empty payload add
// 4 each, which makes 44.
constexpr uint64_t kMinPropertyInfo = 44;

template <class List, class Make>
void readSection(std::istream& is, List& list, uint64_t min_record_bytes, Make&& make)
{
    uint32_t n = 0;
    readValue(is, n);
    if (!is)
        throwStreamFailed();
    try {
        readList(is, list, n, min_record_bytes, [&](typename List::value_type& slot) {
            try {
                slot = make();
            } catch (const std::runtime_error&) {
                // Only std::runtime_error is translated here. Others, such as std::bad_alloc, go
                // straight to the outer handler, which tidies the list and rethrows them
                // unchanged.
                if (!is)
                    throwStreamFailed();
                throw;
            }
        });
    } catch (...) {
        // The slot whose make threw was never assigned and is still null. writeList and hash
        // dereference their elements without a test, so it has to go; the complete records stay in
        // order.
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        throw;
    }
    // A record can come back normally from a stream that failed inside it: PropertyInfo::read, for
    // one, does not look at the stream state.
    if (!is)
        throwStreamFailed();
}

} // namespace

Scene::Scene() = default;
Scene::~Scene() = default;

ScenePtr makePooledScene() { return makePooled<Scene>(); }

// Being a sum, the result does not depend on the order of the elements. Settings, constraints and
// property infos are not part of it, so a change to those alone leaves it as it was.
uint64_t Scene::hash() const
{
    uint64_t r = 0;
    for (const auto& a : assets)
        r += a->hash();
    for (const auto& e : entities)
        r += e->hash();
    for (const auto& i : instance_infos)
        r += i->hash();
    for (const auto& e : instance_entities)
        r += e->hash();
    return r;
}

void Scene::writeEntities(std::ostream& os, const std::vector<TransformPtr>& list) { writeList(os, list); }

void Scene::readEntities(std::istream& is, std::vector<TransformPtr>& list)
{
    readSection(is, list, kMinEntity, [&is] { return Transform::read(is); });
}

void Scene::serialize(std::ostream& os)
{
    // Stale section bits are dropped and the upper bits kept: 0x82 on a scene that now holds only
    // entities becomes 0x80 | 0x01 | 0x04 = 0x85.
    uint32_t flags = (data_flags & ~uint32_t(kSectionBits)) | kHasSettings;
    if (!assets.empty())
        flags |= kHasAssets;
    if (!entities.empty())
        flags |= kHasEntities;
    if (!constraints.empty())
        flags |= kHasConstraints;
    if (!instance_infos.empty())
        flags |= kHasInstanceInfos;
    if (!property_infos.empty())
        flags |= kHasPropertyInfos;
    if (!instance_entities.empty())
        flags |= kHasInstanceEntities;
    data_flags = flags;

    writeValue(os, hash());
    writeValue(os, data_flags);
    if (data_flags & kHasSettings) {
        writeValue(os, settings.handedness);
        writeValue(os, settings.scale_factor);
    }
    if (data_flags & kHasAssets)
        writeList(os, assets);
    if (data_flags & kHasEntities)
        writeEntities(os, entities);
    if (data_flags & kHasConstraints)
        writeList(os, constraints);
    if (data_flags & kHasInstanceInfos)
        writeList(os, instance_infos);
    // Instance entities come before property infos on the wire.
    if (data_flags & kHasInstanceEntities)
        writeEntities(os, instance_entities);
    if (data_flags & kHasPropertyInfos)
        writeList(os, property_infos);
}

// Expects a new or cleared scene: a section whose bit is off leaves its list untouched, and the
// final hash counts whatever the lists hold.
void Scene::deserialize(std::istream& is, bool check_hash)
{
    uint64_t stored_hash = 0;
    readValue(is, stored_hash);
    readValue(is, data_flags);
    // The flags choose what is read next, so they must not be used after a failed read.
    if (!is)
        throwStreamFailed();
    if (data_flags & kHasSettings) {
        readValue(is, settings.handedness);
        readValue(is, settings.scale_factor);
        if (!is)
            throwStreamFailed();
    }
    if (data_flags & kHasAssets)
        readSection(is, assets, kMinAsset, [&is] { return Asset::create(is); });
    if (data_flags & kHasEntities)
        readEntities(is, entities);
    if (data_flags & kHasConstraints)
        readSection(is, constraints, kMinConstraint, [&is] { return Constraint::create(is); });
    if (data_flags & kHasInstanceInfos)
        readSection(is, instance_infos, kMinInstanceInfo, [&is] { return InstanceInfo::create(is); });
    // Bit 6 is handled before bit 5, as in serialize; in bit order the property reader would start
    // on entity records.
    if (data_flags & kHasInstanceEntities)
        readEntities(is, instance_entities);
    if (data_flags & kHasPropertyInfos)
        readSection(is, property_infos, kMinPropertyInfo, [&is] { return PropertyInfo::deserialize(is); });
    if (check_hash && hash() != stored_hash)
        throw std::runtime_error(mu::taggedError("scene hash doesn't match"));
}

ScenePtr Scene::create(std::istream& is, bool check_hash)
{
    ScenePtr r = makePooledScene();
    r->deserialize(is, check_hash);
    return r;
}

void Scene::clear()
{
    data_flags = 0;
    settings = SceneSettings{};
    assets.clear();
    entities.clear();
    constraints.clear();
    instance_infos.clear();
    instance_entities.clear();
    property_infos.clear();
    // Emptied after the object lists, because arrays of those objects may point into these buffers
    // or into the held scenes.
    buffers.clear();
    held_scenes.clear();
    load_stats = SceneLoadStats{};
}

} // namespace ms
