#pragma once
// The merge mapping: above fixed limits, the instance paths of the most used definitions are
// mapped to the path of their nearest ancestor that is not merged itself, whose mesh then takes
// theirs. A merged path maps to its target, a target to itself; other paths are not keys. Two
// builders: the export's (BuildGlobalMergeMapping) and the live sync's (BuildSyncMergeMapping).
// Light proxies are never counted or mapped. Their reports go to the Ruby console (PostPuts).
#include "platform/sketchup/SUApi.h"
#include "sketchup/InstancePath.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using MergeMapping = std::unordered_map<std::string, std::string>;

// The paths of more used instances than this are merged.
constexpr uint64_t kMergePathLimit = 5000;
// The live sync stops merging before the merged meshes would gain more faces than this.
constexpr uint64_t kMergeFaceLimit = 10000000;

// One entry of the link table: the entry it links to, or none.
struct MergeLink {
    const std::string* path = nullptr; // this entry's own key
    MergeLink* next = nullptr;
};
using MergeLinkTable = std::unordered_map<std::string, MergeLink>;

// What the live sync's counting pass records of one definition.
struct DefinitionMergeStats {
    uint64_t faces = 0;                                  // own faces, then with merged children's
    std::vector<InstancePathInfo> paths;                 // every instance path of every instance
    std::unordered_map<int32_t, uint32_t> parent_counts; // parent definition id (0: root) -> instances in it
    bool mergeable = false;                              // takes part in the totals
};

// Shared by the workers of the counting pass.
struct MergeCountContext {
    SUModelRef model{};
    std::mutex mutex;                                        // guards lookups in `stats`
    std::unordered_map<int32_t, DefinitionMergeStats> stats; // by definition entity id
    std::atomic<uint64_t> paths{0};                          // of mergeable definitions
    std::atomic<uint64_t> faces{0};
};

// Export: when more than 5000 instances are used, the definitions by used-instance count, largest
// first, until the remaining count falls below 5000 (the definition that brings it there
// included); their visible paths mapped.
MergeMapping BuildGlobalMergeMapping(SUModelRef model);

// Live sync: when more than 5000 paths of mergeable definitions (with faces, or images) exist,
// the definitions sorted by CompareDefinitionsForMerge until the remaining paths fall below 5000
// or the merged meshes would pass 10,000,000 faces; their visible paths mapped.
MergeMapping BuildSyncMergeMapping(SUModelRef model);

// The counting pass's body for one definition: its record's paths, parent counts, faces and
// mergeable flag, and its share of the totals. Light proxies are skipped.
void CountDefinitionForMerge(MergeCountContext& context, SUComponentDefinitionRef definition);

// Whether `a` goes before `b`: more used instances first, then more faces (from the records).
bool CompareDefinitionsForMerge(const MergeCountContext& context, SUComponentDefinitionRef a,
                                SUComponentDefinitionRef b);

// Links the path of every visible record to its parent path (the text before its last "/").
void MapPathsToParents(MergeLinkTable& table, const std::vector<InstancePathInfo>& paths);
