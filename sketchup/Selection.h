#pragma once
// The selection saved around an export. SaveSelection and RestoreSelection are tasks that the
// export runs on the main thread (through RunOnMainThread); the export empties the saved values
// again when it ends. The saved Ruby array itself is in SavedSelection.h.
#include <cstdint>
#include <unordered_set>

// Entity ids of the selection saved by SaveSelection. Written on the main thread before the
// export's readers start, only read while they run.
extern std::unordered_set<int32_t> SelectedEntityIds;

// Empties SelectedEntityIds, adds the `entityID` of each entity of Sketchup.active_model's
// selection (by index, `at` 0 to `count` - 1) and keeps the selection's `to_a` in SavedSelection.
// Main thread; throws RubyError when a Ruby call raises.
void SaveSelection();

// Adds SavedSelection to Sketchup.active_model's selection. Main thread; throws RubyError when
// a Ruby call raises.
void RestoreSelection();
