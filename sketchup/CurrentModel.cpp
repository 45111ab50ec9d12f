/*
 * Holds the process-wide values and bundles the export's into a scope: two copies and a pointer to
 * the live id set.
 */
#include "sketchup/CurrentModel.h"

#include "sketchup/Selection.h"

SUModelRef CurrentModel{};
int ExportSelectionOnly = 0;
SUEntitiesRef ExportRootEntities{};

ExportScope CurrentExportScope() { return {ExportSelectionOnly, ExportRootEntities, &SelectedEntityIds}; }
