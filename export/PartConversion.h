#pragma once
// The conversion of the model's component instances, groups and images into the parts of an
// export: one node per visible instance path, filed into the part its path belongs to, with the
// part's mesh copy and merge target. Runs on worker threads: the parts table, each part's mesh
// manager, merge keeper and entity manager take their own locks; the part map is only read.
#include "export/ExportContext.h"
#include "platform/sketchup/SUApi.h"

class SharedExportProgress;

// Shared read-only by the workers of one run.
struct PartConversionContext {
    int selection_only = 0;    // 1: only selected paths, except instances of the edited definition
    SUEntityRef active_leaf{}; // the instance being edited, or none
    ExportContext& parts;      // the exported model, its scope, the part map and the parts table
    SharedExportProgress& progress;
};

// Counts the definition in progress.current, then converts its entities unless it is a light or
// has no used instance.
void ConvertDefinitionToParts(const PartConversionContext& context, SUComponentDefinitionRef definition);

// The collection's component instances (not of lights), then its groups, then its images.
void ConvertEntitiesToParts(const PartConversionContext& context, SUEntitiesRef entities);

// The nodes of one component instance, group or image (nothing for other entities): one per
// visible path (selected, with selection only), moved by its part's instance correction, with its
// visibility bit from the entity itself; paths the part map lacks go to the root part.
void ConvertInstanceToParts(const PartConversionContext& context, SUEntityRef entity);
