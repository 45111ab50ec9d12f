#pragma once
// The edit-transform correction. While the user edits inside groups or components, SketchUp
// reports the open definitions as if moved into model coordinates. The process-wide
// LocalTransformManager cache keeps, per depth of the active path, the instance id, its
// definition's id and the edit transform recorded when that depth was opened; corrections undo
// the host's move with them.
//
// The cache has one mutex and one condition variable. A correction that finds the cache behind
// the model's active path has it refreshed: on the main thread at once (the lock released
// first), from another thread by a blocking main-thread task (MainThread.h) that it waits for on
// the condition variable, at most 30 seconds; then it logs "Wait UpdateEditTransCache : Timeout
// error!" and returns the uncorrected local transform.
//
// SDK levels: the SketchUp 2020 SDK has no active-path calls; there the refresh reads the active
// path from Ruby, and corrections use the cached definition ids alone.
#include "platform/sketchup/SUApi.h"

#include <cstdint>
#include <vector>

// Refreshes the cache from the model's active path and Ruby's edit transform of the active
// model: the id vectors are replaced, the edit transforms resized to the depth (kept below it,
// identity above), and the innermost depth's entry takes the edit transform; then every waiter is
// woken. Main thread (it calls Ruby); throws RubyError when a Ruby call raises, and the cache is
// then unchanged.
void UpdateEditTransCache(SUModelRef model);

// The entity's local transform (GetLocalTransform; identity for a null entity) corrected for the
// edit context: inverse(A) x local x B, where A and B are the cached edit transforms of the depths
// at which the parent and the own definition lie on the active path (identity for one that is
// not on it); the local transform itself when neither is, or when no context is open. Any thread.
SUTransformation GetCorrectionTransForEntity(SUEntityRef entity, SUModelRef model,
                                             SUComponentDefinitionRef own_definition,
                                             SUComponentDefinitionRef parent_definition);

// Reads Ruby's Sketchup.active_model.edit_transform (its to_a of 16 numbers) into `matrix`; nil
// leaves it unchanged. Main thread; throws RubyError when a Ruby call raises.
void ReadEditTransform(SUTransformation& matrix);

// Empties the cache (reset_edit_trans_cache); waiters are not woken.
void ResetEditTransCache();

// A copy of the cache, for inspection.
struct EditTransCache {
    std::vector<int32_t> instance_ids;
    std::vector<int32_t> definition_ids;
    std::vector<SUTransformation> edit_transforms;
};
EditTransCache GetEditTransCache();

// SUModelGetActivePath where the SDK has it. With the SketchUp 2020 SDK: on the main thread
// (RunOnMainThread, so a worker waits for a drain or a WaitOnMainThread of the main thread) the
// persistent-id path of Ruby's active path, resolved by SUModelGetInstancePathByPid into a new
// instance path that the caller releases; no open context gives SU_ERROR_NO_DATA.
SUResult GetActivePath(SUModelRef model, SUInstancePathRef* instance_path);
