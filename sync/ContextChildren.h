/*
 * Two stateless steps for walking a model's entity tree: the first lists the entities of one
 * collection, and the second leads from an instance or group to the collection that lies below it.
 * A caller that alternates them descends level by level. The results are references to entities
 * that the model owns, so they are usable only while those entities exist.
 */
#pragma once
// The child nodes of a collection as the live sync visits them: component instances whose
// definition is no light proxy, then groups, then (when asked) images.
#include "platform/sketchup/SUApi.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/SUValues.h"

#include <vector>

inline std::vector<SUEntityRef> ChildNodesOf(SUEntitiesRef entities, bool with_images)
{
    std::vector<SUEntityRef> children;
    // One callable reports the number of entries and the other fills a buffer of `len` entries and
    // reports how many it wrote; groups and images below are read the same way.
    const auto instances =
        ReadSUArray<SUComponentInstanceRef>([&](size_t* n) { return SUEntitiesGetNumInstances(entities, n); },
                                            [&](size_t len, SUComponentInstanceRef* out, size_t* n) {
                                                return SUEntitiesGetInstances(entities, len, out, n);
                                            });
    for (SUComponentInstanceRef instance : instances) {
        SUComponentDefinitionRef definition = SU_INVALID;
        SUComponentInstanceGetDefinition(instance, &definition);
        // A light definition drops its instance from the list, so a walk built on this list does
        // not reach the definition's content either.
        if (!IsLightDefinition(definition))
            children.push_back(SUComponentInstanceToEntity(instance));
    }
    const auto groups = ReadSUArray<SUGroupRef>(
        [&](size_t* n) { return SUEntitiesGetNumGroups(entities, n); },
        [&](size_t len, SUGroupRef* out, size_t* n) { return SUEntitiesGetGroups(entities, len, out, n); });
    for (SUGroupRef group : groups)
        children.push_back(SUGroupToEntity(group));
    if (with_images) {
        const auto images =
            ReadSUArray<SUImageRef>([&](size_t* n) { return SUEntitiesGetNumImages(entities, n); },
                                    [&](size_t len, SUImageRef* out, size_t* n) {
                                        return SUEntitiesGetImages(entities, len, out, n);
                                    });
        for (SUImageRef image : images)
            children.push_back(SUImageToEntity(image));
    }
    return children;
}

// The collection of an instance's or group's definition; null for other entities.
inline SUEntitiesRef DefinitionEntitiesOf(SUEntityRef entity, SUModelRef model)
{
    // Stays invalid for an entity that is no instance, so callers have to test the result before
    // listing it.
    SUEntitiesRef entities = SU_INVALID;
    if (SUIsInvalid(SUComponentInstanceFromEntity(entity)))
        return entities;
    SUComponentDefinitionGetEntities(GetDefinitionOf(entity, model), &entities);
    return entities;
}
