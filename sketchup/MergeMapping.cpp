/*
 * Decides which component definitions are folded into their ancestors' meshes and returns, for
 * their instance paths, the path that takes over. Both builders count first and return an empty
 * mapping at or below the path limit; otherwise they sort the definitions, take them from the
 * front until a limit stops them, and link each visible path to its parent in a MergeLinkTable.
 * Only then does resolve follow the links to their ends, since a parent may itself be linked
 * later. The live sync fills its shared MergeCountContext on several threads, then sorts and
 * chooses on the calling thread alone.
 */
#include "sketchup/MergeMapping.h"

#include "platform/os/Parallel.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/RubyScripts.h"

#include <algorithm>

namespace {

size_t usedInstances(SUComponentDefinitionRef definition)
{
    size_t used = 0;
    SUComponentDefinitionGetNumUsedInstances(definition, &used);
    return used;
}

int32_t definitionId(SUComponentDefinitionRef definition)
{
    return GetEntityId(SUComponentDefinitionToEntity(definition));
}

// The entry points at its own key inside the table. Nodes of an unordered_map stay in place when
// it grows, so these pointers and the returned reference survive later insertions. A copied table
// would still point into the first one.
MergeLink& entryOf(MergeLinkTable& table, const std::string& path)
{
    auto [it, added] = table.try_emplace(path);
    if (added)
        it->second.path = &it->first;
    return it->second;
}

// Every entry of the table mapped to the last entry of its chain of links.
MergeMapping resolve(const MergeLinkTable& table)
{
    MergeMapping mapping;
    mapping.reserve(table.size());
    for (const auto& [path, link] : table) {
        // Ends because a link always leads to a shorter path. If "/0/5/9" links to "/0/5" and that
        // to "/0", all three map to "/0"; if "/0/5" is not merged, it has no link, and "/0/5/9"
        // stops there. An entry without a link maps to itself.
        const MergeLink* last = &link;
        while (last->next)
            last = last->next;
        mapping.emplace(path, *last->path);
    }
    return mapping;
}

std::vector<SUComponentDefinitionRef> definitionsOf(SUModelRef model)
{
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model, definitions);
    return definitions;
}

} // namespace

void MapPathsToParents(MergeLinkTable& table, const std::vector<InstancePathInfo>& paths)
{
    for (const InstancePathInfo& record : paths) {
        if (!record.visible)
            continue;
        const std::string key = MakeInstancePathString(record);
        // Instance paths begin with "/0", so the parent is always a shorter text.
        const std::string parent = key.substr(0, key.rfind('/'));
        // `own` stays valid although the next call may insert the parent. A parent added here has
        // no link until its own record is handled, in whatever order that happens.
        MergeLink& own = entryOf(table, key);
        own.next = &entryOf(table, parent);
    }
}

MergeMapping BuildGlobalMergeMapping(SUModelRef model)
{
    std::vector<SUComponentDefinitionRef> definitions = definitionsOf(model);
    std::erase_if(definitions, [](SUComponentDefinitionRef d) { return IsLightDefinition(d); });
    std::vector<std::pair<SUComponentDefinitionRef, size_t>> counted;
    counted.reserve(definitions.size());
    uint64_t total = 0;
    for (SUComponentDefinitionRef definition : definitions) {
        counted.emplace_back(definition, usedInstances(definition));
        total += counted.back().second;
    }
    // Exactly 5000 used instances still merge nothing.
    if (total <= kMergePathLimit)
        return {};
    PostPuts("Model with " + std::to_string(total) + " used instance will be merged.(Limit is " +
             std::to_string(kMergePathLimit) + ")");
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    MergeLinkTable table;
    for (const auto& [definition, used] : counted) {
        if (used > 0)
            for (SUComponentInstanceRef instance : GetDefinitionInstances(definition))
                MapPathsToParents(table,
                                  CollectInstancePaths(model, SUComponentInstanceToEntity(instance), 0));
        // With counts 4000, 1500 and 600 the total is 6100; the first definition brings it to
        // 2100, so only that one is merged. The minimum keeps the unsigned total from wrapping
        // below zero.
        total -= std::min<uint64_t>(total, used);
        if (total < kMergePathLimit)
            break;
    }
    return resolve(table);
}

void CountDefinitionForMerge(MergeCountContext& context, SUComponentDefinitionRef definition)
{
    if (IsLightDefinition(definition))
        return;
    DefinitionMergeStats* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(context.mutex);
        // The lock covers only the lookup, which may insert. The record is then filled without it:
        // its address stays fixed while other workers insert, and no other worker writes to it as
        // long as each definition is passed once.
        record = &context.stats[definitionId(definition)];
    }
    record->paths.reserve(usedInstances(definition));
    for (SUComponentInstanceRef instance : GetDefinitionInstances(definition)) {
        const SUEntityRef entity = SUComponentInstanceToEntity(instance);
        SUEntitiesRef entities = SU_INVALID;
        SUEntityGetParentEntities(entity, &entities);
        // Counts instances per containing definition, so that the face estimate can tell how many
        // copies one parent would take in.
        ++record->parent_counts[definitionId(GetEntitiesParent(entities, context.model).definition)];
        std::vector<InstancePathInfo> paths = CollectInstancePaths(context.model, entity, 0);
        record->paths.insert(record->paths.end(), std::make_move_iterator(paths.begin()),
                             std::make_move_iterator(paths.end()));
    }
    SUComponentType type = SUComponentType_Normal;
    SUComponentDefinitionGetType(definition, &type);
    // Normal components and groups without faces of their own stay out of the totals, though their
    // paths are recorded. Other types, such as images, take part with a face count of 0.
    if (type == SUComponentType_Normal || type == SUComponentType_Group) {
        const size_t faces = GetDefinitionFaceCount(definition);
        record->faces = faces;
        record->mergeable = faces > 0;
    } else {
        record->mergeable = true;
    }
    if (record->mergeable) {
        context.paths += record->paths.size();
        context.faces += record->faces;
    }
}

// Needs the finished counting pass, since the face counts come from its records; a definition
// without a record counts as 0 faces. Two equal definitions give false both ways, as a sort
// requires.
bool CompareDefinitionsForMerge(const MergeCountContext& context, SUComponentDefinitionRef a,
                                SUComponentDefinitionRef b)
{
    const size_t used_a = usedInstances(a), used_b = usedInstances(b);
    if (used_a != used_b)
        return used_a > used_b;
    auto faces = [&context](SUComponentDefinitionRef d) -> uint64_t {
        auto it = context.stats.find(definitionId(d));
        return it == context.stats.end() ? 0 : it->second.faces;
    };
    return faces(a) > faces(b);
}

MergeMapping BuildSyncMergeMapping(SUModelRef model)
{
    std::vector<SUComponentDefinitionRef> definitions = definitionsOf(model);
    MergeCountContext context;
    context.model = model;
    context.stats.reserve(definitions.size());
    // The totals and records are read only after this call, when the workers are done.
    os::parallelForEach(definitions,
                        [&context](SUComponentDefinitionRef d) { CountDefinitionForMerge(context, d); });

    const uint64_t path_total = context.paths.load();
    if (path_total <= kMergePathLimit)
        return {};
    PostPuts("Model with " + std::to_string(path_total) +
             " paths will be merged except those with to many faces.(Limit paths num is " +
             std::to_string(kMergePathLimit) + ")");
    // Sorted before the loop below adds children's faces to the records, so the order rests on own
    // faces only. Being stable, it leaves ties in the model's order.
    std::stable_sort(definitions.begin(), definitions.end(),
                     [&context](SUComponentDefinitionRef a, SUComponentDefinitionRef b) {
                         return CompareDefinitionsForMerge(context, a, b);
                     });

    uint64_t remaining = path_total;
    const size_t n = definitions.size();
    // The number of definitions to merge from the front of the list; `n` means no limit was
    // reached, and the loop runs only while that holds.
    size_t chosen = n;
    for (size_t i = 0; i < n && chosen == n; ++i) {
        auto it = context.stats.find(definitionId(definitions[i]));
        if (it == context.stats.end())
            continue; // a light proxy
        const DefinitionMergeStats& record = it->second;
        if (record.mergeable) {
            // Tested before subtracting, so the definition that brings the rest below 5000 is
            // still merged and the next mergeable one stops the loop.
            if (remaining < kMergePathLimit) {
                PostPuts("Reach paths limit(" + std::to_string(kMergePathLimit) + "). " +
                         std::to_string(n - i) + " definitions won't be merged");
                chosen = i;
                break;
            }
            remaining -= std::min<uint64_t>(remaining, record.paths.size());
        }
        uint64_t extra = 0;
        for (const auto& [parent_id, count] : record.parent_counts) {
            // The parent grows by its merged children, so if its own turn comes later it carries
            // their faces along. The root has no record and is passed over.
            if (auto parent = context.stats.find(parent_id); parent != context.stats.end())
                parent->second.faces += count * record.faces;
            // One copy is already in the total, so only the others are added: 3 instances of 100
            // faces in one parent add 300 to the parent's record and 200 to the total.
            extra += (count - 1) * record.faces;
        }
        // Unlike the path limit, this one leaves out the definition that passes it.
        if ((context.faces += extra) > kMergeFaceLimit) {
            PostPuts("Reach faces limit(" + std::to_string(kMergeFaceLimit) + "). " + std::to_string(n - i) +
                     " definitions won't be merged");
            chosen = i;
        }
    }

    MergeLinkTable table;
    // Covers every recorded definition before `chosen`, also those that are not mergeable, so
    // chains through faceless groups stay linked up to the ancestor that remains.
    for (size_t i = 0; i < chosen; ++i)
        if (auto it = context.stats.find(definitionId(definitions[i])); it != context.stats.end())
            MapPathsToParents(table, it->second.paths);
    return resolve(table);
}
