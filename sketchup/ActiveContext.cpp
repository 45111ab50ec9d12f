/*
 * Fills an ActiveContext by one of two routes chosen at compile time: the SDK's own active-path
 * calls, or a path obtained through Ruby whose leaf's definition supplies the entities. When the
 * path lookup fails, the context keeps its defaults, an empty path and no leaf.
 */
#include "sketchup/ActiveContext.h"

#include "sketchup/EditTransform.h"
#include "sketchup/ModelQueries.h"

namespace {

void readPath(ActiveContext& active, SUResult found, SUInstancePathRef& path)
{
    if (found != SU_ERROR_NONE)
        return;
    SUInstancePathIsEmpty(path, &active.path_empty);
    SUInstancePathGetLeaf(path, &active.leaf);
    // Releasing here covers both routes, so a caller of readPath must not use the path afterwards.
    SUInstancePathRelease(&path);
}

} // namespace

ActiveContext ReadActiveContext(SUModelRef model, [[maybe_unused]] bool from_file)
{
    ActiveContext active;
    SUInstancePathRef path = SU_INVALID;
#if SU_HAS_ACTIVE_PATH
    SUModelGetActiveEntities(model, &active.entities);
    readPath(active, SUModelGetActivePath(model, &path), path);
#else
    if (!from_file)
        readPath(active, GetActivePath(model, &path), path);
    SUComponentDefinitionRef definition{};
    if (!active.path_empty && SUIsValid(active.leaf))
        definition = GetDefinitionOf(active.leaf, model);
    if (SUIsValid(definition))
        SUComponentDefinitionGetEntities(definition, &active.entities);
    else
        SUModelGetEntities(model, &active.entities);
#endif
    return active;
}
