#pragma once
// The part mapping of an export: which part every instance path belongs to (the chain cut at a
// depth chosen by the part strategy), the parts made on demand with their base transform, model
// key and source part, their bounds and their pivot.
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>

#include "export/ExportContext.h"
#include "export/PartContext.h"
#include "platform/sketchup/SUApi.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/InstancePath.h"
#include "sketchup/MergeMapping.h"

// Called for every path the part mapping meets: the path, the chain of its part, and the
// collection holding the path's geometry (the model for the root, else the definition).
using PartPathCallback =
    std::function<void(const InstancePathInfo& path, const MyInstancePath& chain, SUEntitiesParent parent)>;

// The part map of `model`: "/0" -> the empty chain (for the root record, given to the callback
// first), then for every instance path of every used definition that is not a light, in
// GetAllDefinitions' order, its text -> its chain's first `depth` instances (the whole chain when
// shorter); an existing key keeps its value. `selection_only` is the instance paths' mode.
PartMap BuildPartMap(SUModelRef model, int depth, int selection_only, const PartPathCallback& callback,
                     const ExportScope* scope = nullptr);

// The builder that the export stores for a part strategy: BuildPartMap with depth 0, 1 or 2; empty
// for any other strategy. The selection-only setting and the callback are read when it runs.
std::function<PartMap()> MakePartMapBuilder(int part_strategy, SUModelRef model, const int& selection_only,
                                            const PartPathCallback& callback,
                                            const ExportScope* scope = nullptr);

// Runs the stored builder and swaps its map in ("[OrvaConverter Log] RebuildPartMapping: Cost time:
// <s> s." on the debugger output); without a builder only empties the part map.
void RebuildPartMapping(ExportContext& context);

// What RegisterPartPath is bound to for one part-mapping run. Export thread only.
struct PartPathRegistry {
    ExportContext& context;
    std::unordered_set<const PartContext*> initialised; // parts whose mesh manager was started
    std::filesystem::path textures_folder;              // given to each part with a trailing "/"
    const MergeMapping& merge_mapping;                  // each part's pending mapping (a copy)
    int selection_only = 0;
    SUEntityRef active_leaf{}; // the instance being edited, or none
};

// The path callback of the export: creates the path's part (its mesh manager started once with
// the textures folder and the merge mapping) and grows the part's bounds by the path's mesh in
// the part's base frame. Hidden paths, unselected paths outside the edited definition (selection
// only) and collections without faces add nothing to the bounds.
void RegisterPartPath(PartPathRegistry& registry, const InstancePathInfo& path, const MyInstancePath& chain,
                      SUEntitiesParent parent);

// The part of `chain`, created when the parts table has none: "Default Group" for the empty chain
// (key "/0"), else the chain's last entity's display name; base transform the chain's transforms
// multiplied (identity, and skewed, when sheared); model key "<definition id>-<material id>" and
// the source part among the parts before it. Any thread.
PartContextPtr GetOrCreatePart(ExportContext& context, const MyInstancePath& chain);

// The first part in table order without a source part whose model key is `model_key`; none else.
PartContextPtr FindPartByModelKey(const ExportContext& context, const std::string& model_key);

// The part's pivot transform (the bottom centre of its bounds in the base frame, placed by the
// base transform) and the instance correction that moves its instances into that frame.
void ComputePartPivot(PartContext& part);
