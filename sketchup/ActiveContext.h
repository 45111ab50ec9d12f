#pragma once
// What an export reads of the user's edit context: the collection being edited and the path to it.
#include "platform/sketchup/SUApi.h"

struct ActiveContext {
    SUEntitiesRef entities{}; // the collection being edited, the root's when none is open
    bool path_empty = true;   // no group or component open for editing
    SUEntityRef leaf{};       // the innermost instance of the active path, or none
};

// The model's edit context. Levels with active-path calls read SUModelGetActiveEntities and
// SUModelGetActivePath. The SketchUp 2020 SDK has neither: the path comes from Ruby (GetActivePath,
// through the main thread) and the entities are its leaf's definition's; a model read from a file
// (`from_file`) is not the one Ruby describes, so it gets the root entities and no path.
ActiveContext ReadActiveContext(SUModelRef model, bool from_file);
