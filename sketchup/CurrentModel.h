#pragma once
// The model the readers work on, and the values an export sets for the time it runs.
//
// The live sync and the export run at the same time (an asynchronous export beside the live
// sync), so the readers never read the export's values themselves: the export hands them an
// ExportScope, and a reader given none (the live sync) sees no export.
#include "platform/sketchup/SUApi.h"

#include <cstdint>
#include <unordered_set>

// The process-wide model handle: set by on_new_scene and by the exports of the active model;
// the default model argument of the queries that scan the model.
extern SUModelRef CurrentModel;

// Set by the export before its readers run and reset after them: the selection-only setting
// (non-zero: only the selected faces of the export's root collection) and that root collection.
extern int ExportSelectionOnly;
extern SUEntitiesRef ExportRootEntities;

// What an export's readers see of it.
struct ExportScope {
    int selection_only = 0;                                    // non-zero: selected root faces only
    SUEntitiesRef root_entities{};                             // the collection selection_only filters
    const std::unordered_set<int32_t>* selected_ids = nullptr; // ids of the saved selection, or none
};

// The scope of the running export: ExportSelectionOnly, ExportRootEntities and SelectedEntityIds
// (Selection.h), which must stay unchanged while the readers use it.
ExportScope CurrentExportScope();
