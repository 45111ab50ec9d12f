#pragma once
// Small read-only questions about a SketchUp model, asked through the C API: visibility, light
// proxies, display names, definitions and instances and how they nest, textures, selection.
// They keep no state and take no locks, so they may run on any thread at once; none calls Ruby.
//
// SketchUp calls whose result is not checked leave their output at the default set before the
// call (a failed hidden flag reads as shown, a failed count as 0).
//
// SDK levels: without SUEntitiesGetParent and SUImageGetDefinition the parent of a collection
// and the definition of an image come from scans of the `model` argument; without tag folders no
// folder chain is consulted; without the physically based material calls only the colour texture
// counts.
#include "platform/sketchup/SUApi.h"
#include "sketchup/CurrentModel.h"

#include <cstdint>
#include <string>
#include <vector>

// SUEntityGetID; 0 when it fails (a null handle).
int32_t GetEntityId(SUEntityRef entity);

// The 31-bit id of a material used throughout the system: with p its persistent id, p when p is
// at most 2147483647, else the low 32 bits of p - 2147483647; 0 for no material.
int32_t GetMaterialId(SUMaterialRef material);

// The owner of a collection: the model for the root, else the definition (none when neither
// applies). Scans `model`'s definitions where the SDK has no SUEntitiesGetParent.
SUEntitiesParent GetEntitiesParent(SUEntitiesRef entities, SUModelRef model = CurrentModel);

// Whether the element is shown as the user sees it: not hidden, its tag visible (the untagged
// tag "Layer0" only counts for elements directly in the model's root), and every tag folder
// above the tag visible.
bool IsDrawingElementVisible(SUDrawingElementRef element, SUModelRef model = CurrentModel);

// For a tag or a tag folder: every tag folder above it is visible. True for other entities.
bool IsLayerFolderChainVisible(SUEntityRef entity);

// A light proxy: one of the definition's attribute dictionaries has a name beginning with
// "OrvaRenderLight" or "Enscape.Light".
bool IsLightDefinition(SUComponentDefinitionRef definition);

// The number of faces directly in the definition's entities (0 when they cannot be read).
size_t GetDefinitionFaceCount(SUComponentDefinitionRef definition);

// A group's name (its definition's name up to the last "#" when it has none), then for component
// instances (groups included) name + "<" + definition name + ">", a definition's name, or an
// image's file name after the last "\" or "/"; empty for other entities.
std::string GetDisplayName(SUEntityRef entity);

// SUTextureGetFileName in UTF-8 (may be empty).
std::string GetTextureFileName(SUTextureRef texture);

// The material has a colour texture or, in the metal-roughness workflow, an enabled channel with
// a texture. False for a null material.
bool MaterialHasTexture(SUMaterialRef material);

// The material whose entity id is `id`, searched among all materials from the last; null when
// none has it, and always null below API version 7.1.
SUMaterialRef FindMaterialById(SUModelRef model, int32_t id);

// The component, group or image definition whose entity id is `id`, searched from the last image
// definition back to the first component definition; null when none has it.
SUComponentDefinitionRef FindDefinitionById(SUModelRef model, int32_t id);

// Resizes `definitions` to the number of all definitions and fills it: component definitions,
// then group definitions, then image definitions.
void GetAllDefinitions(SUModelRef model, std::vector<SUComponentDefinitionRef>& definitions);

// The instance objects of a definition (groups and images for their definitions).
std::vector<SUComponentInstanceRef> GetDefinitionInstances(SUComponentDefinitionRef definition);

// The instances of the definition that contains the entity; empty in the model's root.
std::vector<SUComponentInstanceRef> GetParentInstances(SUEntityRef entity, SUModelRef model = CurrentModel);

// The definition of an image, component instance or group; null for other entities.
SUComponentDefinitionRef GetDefinitionOf(SUEntityRef entity, SUModelRef model = CurrentModel);

// The entity's own placement: an instance's or group's transform, an image's transform, else
// the identity.
SUTransformation GetLocalTransform(SUEntityRef entity);

// Whether the entity is selected. With a scope whose selected ids are not empty, whether its id
// is among them (the model's current selection is not consulted). Otherwise the model's
// selection is walked; the SketchUp 2020 SDK has no selection calls, and there an empty set
// means that nothing is selected.
bool IsEntitySelected(SUModelRef model, SUEntityRef entity, const ExportScope* scope = nullptr);
