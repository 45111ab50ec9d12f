/*
 * Answers questions about a model through short runs of SketchUp C API calls, mostly judging
 * success by whether a handle became valid instead of by the result code. GetAllDefinitions
 * supplies the list that the definition lookup and the scans for SDKs without the direct calls
 * walk. GetEntitiesParent leads from a collection to its owning definition, and GetParentInstances
 * goes on from there to that definition's placements. The SU_HAS_ switches choose between a direct
 * call and a scan at compile time, so a change in one branch has to keep the same answer in the
 * other.
 */
#include "sketchup/ModelQueries.h"

#include "platform/sketchup/SUApi.h"
#include "sketchup/SUValues.h"

#include <cstring>
#include <string_view>

namespace {

// The text after the last "\" or "/".
std::string fileNameOf(const std::string& path)
{
    // Both separators count, so "maps\wood/oak.png" gives "oak.png". A path without a separator is
    // returned whole, and one that ends in a separator gives an empty text.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Whether `entities` is the model's root collection.
bool isModelRoot(SUEntitiesRef entities, SUModelRef model)
{
#if SU_HAS_ENTITIES_PARENT
    (void)model;
    // Starts empty, so a failed call reads as "not the root".
    SUEntitiesParent parent{};
    SUEntitiesGetParent(entities, &parent);
    return SUIsValid(parent.model);
#else
    // A definition's collection is never the root's, so the scan's answer for the model part
    // is whether the collection is the root.
    SUEntitiesRef root = SU_INVALID;
    SUModelGetEntities(model, &root);
    // The validity test is needed because a null collection would compare equal to a `root` that a
    // failed call left null.
    return SUIsValid(entities) && SUAreEqual(entities, root);
#endif
}

SUEntitiesRef parentEntitiesOf(SUEntityRef entity)
{
    SUEntitiesRef entities = SU_INVALID;
    SUEntityGetParentEntities(entity, &entities);
    return entities;
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    // The length test must come first: it keeps memcmp from reading past the end of a text shorter
    // than the prefix. Bytes are compared, so case matters.
    return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

#if SU_HAS_PBR_MATERIALS
// Takes the getter as a function pointer so that one body serves the metallic, roughness, normal
// and AO textures. The answer comes from the handle, which stays null when the getter fails.
bool hasTexture(SUResult (*get)(SUMaterialRef, SUTextureRef*), SUMaterialRef material)
{
    SUTextureRef texture = SU_INVALID;
    get(material, &texture);
    return SUIsValid(texture);
}

bool enabled(SUResult (*is_enabled)(SUMaterialRef, bool*), SUMaterialRef material)
{
    // A failed query leaves the channel off, so MaterialHasTexture then ignores its texture.
    bool on = false;
    is_enabled(material, &on);
    return on;
}
#endif

} // namespace

int32_t GetEntityId(SUEntityRef entity)
{
    int32_t id = 0;
    SUEntityGetID(entity, &id);
    return id;
}

int32_t GetMaterialId(SUMaterialRef material)
{
    if (SUIsInvalid(material))
        return 0;
    int64_t persistent_id = 0;
    SUEntityGetPersistentID(SUMaterialToEntity(material), &persistent_id);
    // 2147483647 is returned unchanged, while 2147483650 gives 2147483650 - 2147483647 = 3. The
    // subtraction is done in 64 bits, and only then are the low 32 bits kept.
    if (persistent_id <= 2147483647)
        return int32_t(persistent_id);
    return int32_t(uint32_t(uint64_t(persistent_id - 2147483647) & 0xffffffffu));
}

SUEntitiesParent GetEntitiesParent(SUEntitiesRef entities, SUModelRef model)
{
    SUEntitiesParent parent{};
#if SU_HAS_ENTITIES_PARENT
    (void)model;
    SUEntitiesGetParent(entities, &parent);
#else
    // Without this return a null collection would match the first definition whose own collection
    // could not be read, because `own` is null there too.
    if (SUIsInvalid(entities))
        return parent;
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model, definitions);
    // Linear in the number of definitions on every call, which matters to callers that ask per
    // entity. Null entries in the list do no harm: their `own` stays null and cannot equal the
    // valid collection.
    for (SUComponentDefinitionRef definition : definitions) {
        SUEntitiesRef own = SU_INVALID;
        SUComponentDefinitionGetEntities(definition, &own);
        if (SUAreEqual(own, entities)) {
            parent.definition = definition;
            return parent;
        }
    }
    // Reached only when no definition owns the collection. If this test fails as well, `parent` is
    // returned empty.
    if (isModelRoot(entities, model))
        parent.model = model;
#endif
    return parent;
}

bool IsDrawingElementVisible(SUDrawingElementRef element, SUModelRef model)
{
    bool hidden = false;
    SUDrawingElementGetHidden(element, &hidden);
    SULayerRef layer = SU_INVALID;
    SUDrawingElementGetLayer(element, &layer);
    // With no tag to ask about, the hidden flag alone decides.
    if (SUIsInvalid(layer))
        return !hidden;

    const std::u16string name =
        ReadSUString<char16_t>([&](SUStringRef* s) { return SULayerGetName(layer, s); });
    const bool untagged = name == u"Layer0";
    bool tag_visible = true;
    // An untagged element inside a definition keeps `tag_visible` true even when "Layer0" is
    // switched off, whereas the same element directly in the root follows the tag. For other tags
    // the || skips the parent lookup, which can be a full scan of the definitions.
    if (!untagged || isModelRoot(parentEntitiesOf(SUDrawingElementToEntity(element)), model))
        SULayerGetVisibility(layer, &tag_visible);
    // Only the element's own flag, tag and tag folders count here; whether an instance that
    // contains it is hidden is left to the caller.
    return !hidden && tag_visible && IsLayerFolderChainVisible(SULayerToEntity(layer));
}

bool IsLayerFolderChainVisible(SUEntityRef entity)
{
#if SU_HAS_LAYER_FOLDERS
    SULayerFolderRef parent = SU_INVALID;
    // The starting entity's own visibility is not tested, only that of the folders above it. An
    // entity that is neither folder nor tag leaves `parent` null, so the loop is skipped.
    if (SULayerFolderRef folder = SULayerFolderFromEntity(entity); SUIsValid(folder))
        SULayerFolderGetParentLayerFolder(folder, &parent);
    else if (SULayerRef layer = SULayerFromEntity(entity); SUIsValid(layer))
        SULayerGetParentLayerFolder(layer, &parent);
    while (SUIsValid(parent)) {
        bool visible = true;
        SULayerFolderGetVisibility(parent, &visible);
        if (!visible)
            return false;
        // A fresh null handle for each step: when the call fails or the top is reached, `parent`
        // becomes null and the loop ends. Reading into `parent` directly would repeat the same
        // folder for ever after a failure.
        SULayerFolderRef above = SU_INVALID;
        SULayerFolderGetParentLayerFolder(parent, &above);
        parent = above;
    }
#else
    (void)entity;
#endif
    return true;
}

size_t GetDefinitionFaceCount(SUComponentDefinitionRef definition)
{
    SUEntitiesRef entities = SU_INVALID;
    SUComponentDefinitionGetEntities(definition, &entities);
    size_t faces = 0;
    SUEntitiesGetNumFaces(entities, &faces);
    return faces;
}

bool IsLightDefinition(SUComponentDefinitionRef definition)
{
    const SUEntityRef entity = SUComponentDefinitionToEntity(definition);
    const auto dictionaries = ReadSUArray<SUAttributeDictionaryRef>(
        [&](size_t* n) { return SUEntityGetNumAttributeDictionaries(entity, n); },
        [&](size_t len, SUAttributeDictionaryRef* out, size_t* n) {
            return SUEntityGetAttributeDictionaries(entity, len, out, n);
        });
    // A prefix is enough, so a name with a suffix after "OrvaRenderLight" also marks a light. The
    // first match ends the search.
    for (SUAttributeDictionaryRef dictionary : dictionaries) {
        const std::string name =
            ReadUtf8String([&](SUStringRef* s) { return SUAttributeDictionaryGetName(dictionary, s); });
        if (startsWith(name, "OrvaRenderLight") || startsWith(name, "Enscape.Light"))
            return true;
    }
    return false;
}

std::string GetDisplayName(SUEntityRef entity)
{
    std::string text;
    // The tests that follow are separate ifs, not an else chain, so a later one that matches
    // replaces the text set by an earlier one.
    if (SUGroupRef group = SUGroupFromEntity(entity); SUIsValid(group)) {
        text = ReadUtf8String([&](SUStringRef* s) { return SUGroupGetName(group, s); });
        if (text.empty()) {
            SUComponentDefinitionRef definition = SU_INVALID;
            SUGroupGetDefinition(group, &definition);
            text = GetDisplayName(SUComponentDefinitionToEntity(definition));
            // "Group#12" becomes "Group". Without a "#" rfind gives npos, and substr then keeps
            // the whole name.
            text = text.substr(0, text.rfind('#'));
        }
    }
    if (SUComponentInstanceRef instance = SUComponentInstanceFromEntity(entity); SUIsValid(instance)) {
        SUComponentDefinitionRef definition = SU_INVALID;
        SUComponentInstanceGetDefinition(instance, &definition);
        // An instance "Front" of the definition "Door" gives "Front<Door>", and an unnamed one
        // gives "<Door>". The nested call receives a definition, so it takes the definition branch
        // below and goes no deeper.
        text = ReadUtf8String([&](SUStringRef* s) { return SUComponentInstanceGetName(instance, s); }) + "<" +
               GetDisplayName(SUComponentDefinitionToEntity(definition)) + ">";
    }
    if (SUComponentDefinitionRef definition = SUComponentDefinitionFromEntity(entity); SUIsValid(definition))
        text = ReadUtf8String([&](SUStringRef* s) { return SUComponentDefinitionGetName(definition, s); });
    if (SUImageRef image = SUImageFromEntity(entity); SUIsValid(image))
        text = fileNameOf(ReadUtf8String([&](SUStringRef* s) { return SUImageGetFileName(image, s); }));
    return text;
}

std::string GetTextureFileName(SUTextureRef texture)
{
    return ReadUtf8String([&](SUStringRef* s) { return SUTextureGetFileName(texture, s); });
}

bool MaterialHasTexture(SUMaterialRef material)
{
    if (SUIsInvalid(material))
        return false;
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(material, &texture);
    const bool has = SUIsValid(texture);
#if SU_HAS_PBR_MATERIALS
    // Classic is the default, so when the workflow cannot be read only the colour texture counts.
    SUMaterialWorkflow workflow = SUMaterialWorkflow_Classic;
    SUMaterialGetWorkflow(material, &workflow);
    if (workflow != SUMaterialWorkflow_PBRMetallicRoughness)
        return has;
    // The enabled flag is asked before the texture: a texture still attached to a channel that is
    // switched off does not count.
    return has ||
           (enabled(SUMaterialIsMetalnessEnabled, material) &&
            hasTexture(SUMaterialGetMetallicTexture, material)) ||
           (enabled(SUMaterialIsRoughnessEnabled, material) &&
            hasTexture(SUMaterialGetRoughnessTexture, material)) ||
           (enabled(SUMaterialIsNormalEnabled, material) &&
            hasTexture(SUMaterialGetNormalTexture, material)) ||
           (enabled(SUMaterialIsAOEnabled, material) && hasTexture(SUMaterialGetAOTexture, material));
#else
    return has;
#endif
}

SUMaterialRef FindMaterialById(SUModelRef model, int32_t id)
{
    size_t major = 0, minor = 0;
    SUGetAPIVersion(&major, &minor);
    // Version 7.0 stops here, while 7.1 and 8.0 go on.
    if (!(major > 7 || (major == 7 && minor >= 1)))
        return SU_INVALID;
    const auto materials =
        ReadSUArray<SUMaterialRef>([&](size_t* n) { return SUModelGetNumAllMaterials(model, n); },
                                   [&](size_t len, SUMaterialRef* out, size_t* n) {
                                       return SUModelGetAllMaterials(model, len, out, n);
                                   });
    // Compares entity ids, not the values of GetMaterialId, which come from persistent ids; the
    // two must not be mixed. Going backwards makes the last material win if an id occurs twice.
    for (auto it = materials.rbegin(); it != materials.rend(); ++it)
        if (GetEntityId(SUMaterialToEntity(*it)) == id)
            return *it;
    return SU_INVALID;
}

SUComponentDefinitionRef FindDefinitionById(SUModelRef model, int32_t id)
{
    std::vector<SUComponentDefinitionRef> definitions;
    GetAllDefinitions(model, definitions);
    // The validity test skips slots that GetAllDefinitions could not fill. GetEntityId gives 0 for
    // a null handle, so a search for 0 would otherwise stop at such a slot.
    for (auto it = definitions.rbegin(); it != definitions.rend(); ++it)
        if (SUIsValid(*it) && GetEntityId(SUComponentDefinitionToEntity(*it)) == id)
            return *it;
    return SU_INVALID;
}

void GetAllDefinitions(SUModelRef model, std::vector<SUComponentDefinitionRef>& definitions)
{
    size_t components = 0, groups = 0, images = 0;
    SUModelGetNumComponentDefinitions(model, &components);
    SUModelGetNumGroupDefinitions(model, &groups);
    SUModelGetNumImageDefinitions(model, &images);
    // Discards the old contents and sets every slot to null. `written` is not used to shrink the
    // vector, so slots that a failed call leaves unfilled stay null and readers must allow for
    // them.
    definitions.assign(components + groups + images, SUComponentDefinitionRef SU_INVALID);
    size_t written = 0;
    if (components > 0)
        SUModelGetComponentDefinitions(model, components, definitions.data(), &written);
    if (groups > 0)
        SUModelGetGroupDefinitions(model, groups, definitions.data() + components, &written);
    // Each kind starts after the counts before it: with 3 components, 2 groups and 1 image, groups
    // go to slots 3 and 4 and the image to slot 5.
    if (images > 0)
        SUModelGetImageDefinitions(model, images, definitions.data() + components + groups, &written);
}

std::vector<SUComponentInstanceRef> GetDefinitionInstances(SUComponentDefinitionRef definition)
{
    return ReadSUArray<SUComponentInstanceRef>(
        [&](size_t* n) { return SUComponentDefinitionGetNumInstances(definition, n); },
        [&](size_t len, SUComponentInstanceRef* out, size_t* n) {
            return SUComponentDefinitionGetInstances(definition, len, out, n);
        });
}

std::vector<SUComponentInstanceRef> GetParentInstances(SUEntityRef entity, SUModelRef model)
{
    const SUEntitiesParent parent = GetEntitiesParent(parentEntitiesOf(entity), model);
    // The root has no definition and so no placements. A definition placed three times gives three
    // instances here, whichever of them the caller came through.
    if (SUIsInvalid(parent.definition))
        return {};
    return GetDefinitionInstances(parent.definition);
}

SUComponentDefinitionRef GetDefinitionOf(SUEntityRef entity, SUModelRef model)
{
    SUComponentDefinitionRef definition = SU_INVALID;
    if (SUImageRef image = SUImageFromEntity(entity); SUIsValid(image)) {
#if SU_HAS_ENTITIES_PARENT
        (void)model;
        SUImageGetDefinition(image, &definition);
#else
        std::vector<SUComponentDefinitionRef> definitions;
        GetAllDefinitions(model, definitions);
        // An image is also listed among the instances of its definition, so the owner is found by
        // comparing each instance, as an entity, with the image. This reads the instance list of
        // each definition up to the match.
        for (SUComponentDefinitionRef candidate : definitions)
            for (SUComponentInstanceRef instance : GetDefinitionInstances(candidate))
                if (SUAreEqual(SUComponentInstanceToEntity(instance), entity))
                    return candidate;
#endif
        return definition;
    }
    if (SUComponentInstanceRef instance = SUComponentInstanceFromEntity(entity); SUIsValid(instance))
        SUComponentInstanceGetDefinition(instance, &definition);
    return definition;
}

SUTransformation GetLocalTransform(SUEntityRef entity)
{
    SUTransformation transform = IdentityTransformation();
    // Only the placement relative to the containing collection is read; transforms of enclosing
    // instances are not multiplied in. A failed call leaves the identity.
    if (SUComponentInstanceRef instance = SUComponentInstanceFromEntity(entity); SUIsValid(instance))
        SUComponentInstanceGetTransform(instance, &transform);
    else if (SUImageRef image = SUImageFromEntity(entity); SUIsValid(image))
        SUImageGetTransform(image, &transform);
    return transform;
}

bool IsEntitySelected(SUModelRef model, SUEntityRef entity, const ExportScope* scope)
{
    // A null scope, a null set and an empty set all fall through to the code below.
    if (scope && scope->selected_ids && !scope->selected_ids->empty())
        return scope->selected_ids->count(GetEntityId(entity)) > 0;
#if SU_HAS_ACTIVE_PATH
    SUEntityListRef list = SU_INVALID;
    SUEntityListCreate(&list);
    SUSelectionRef selection = SU_INVALID;
    SUModelGetSelection(model, &selection);
    SUSelectionGetEntityList(selection, &list);
    SUEntityListIteratorRef iterator = SU_INVALID;
    SUEntityListIteratorCreate(&iterator);
    SUEntityListBegin(list, &iterator);
    bool found = false;
    bool in_range = false;
    // `found` ends the loop instead of a return, so that the iterator and the list are released
    // below on every way out.
    while (!found && SUEntityListIteratorIsInRange(iterator, &in_range) == SU_ERROR_NONE && in_range) {
        SUEntityRef selected = SU_INVALID;
        SUEntityListIteratorGetEntity(iterator, &selected);
        found = SUIsValid(selected) && SUAreEqual(selected, entity);
        // An iterator that cannot move on would report the same entry for ever.
        if (SUEntityListIteratorNext(iterator) != SU_ERROR_NONE)
            break;
    }
    SUEntityListIteratorRelease(&iterator);
    SUEntityListRelease(&list);
    return found;
#else
    // No selection calls, and the Ruby selection is the active model's, read on the main thread
    // that an export's workers may be waiting for: the saved ids are the only source.
    (void)model;
    return false;
#endif
}
