// C API: application, model, entities collections, entities and drawing elements, faces, groups,
// component instances and definitions, images.
#include "platform/sketchup/ApiSupport.h"

#include <charconv>

using namespace su::detail;

namespace {

std::vector<Material*> allMaterials(const ModelData& model, bool listed_only)
{
    std::vector<Material*> result;
    for (Material* m : model.materials)
        if (m->listed)
            result.push_back(m);
    if (!listed_only)
        for (Material* m : model.materials)
            if (!m->listed)
                result.push_back(m);
    return result;
}

// The elements of a path must nest: each instance inside the previous one's definition, the
// first in the root; only the last may be something other than an instance or group.
bool nestsAsPath(const std::vector<Entity*>& elements)
{
    const Definition* container = nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
        Entity* e = elements[i];
        bool last = i + 1 == elements.size();
        if (!isElementKind(e->kind))
            return false;
        auto* element = static_cast<Element*>(e);
        if (element->parent->owner != container)
            return false;
        bool instance = e->kind == Kind::Group || e->kind == Kind::Instance;
        if (!instance && !last)
            return false;
        if (instance)
            container = static_cast<Instance*>(e)->definition;
    }
    return true;
}

} // namespace

namespace su::detail {

InstancePath* pathFor(SUInstancePathRef* out)
{
    {
        std::shared_lock lock(transientLock(Kind::InstancePath, out->ptr));
        if (auto* path = transient<InstancePath>(out->ptr, Kind::InstancePath))
            return path;
    }
    auto* path = new InstancePath();
    registerTransient(path);
    out->ptr = path;
    return path;
}

} // namespace su::detail

extern "C" {

// ---- Application

SUResult SUGetAPIVersion(size_t* major, size_t* minor)
{
    SU_ENTER();
    if (!major || !minor)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    apiVersion(major, minor);
    return SU_ERROR_NONE;
}

SUResult SUApplicationGetActiveModel(SUModelRef* model)
{
    SU_ENTER();
    SU_READ;
    if (!model)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    ModelData* active = activeModel.load();
    if (!active)
        return SU_ERROR_NO_DATA;
    model->ptr = active;
    return SU_ERROR_NONE;
}

// ---- Model

SUModelRef SUModelFromExisting(uintptr_t data)
{
    SU_ENTER_REF(SUModelRef);
    SU_READ;
    return {lookup(SUModelRef{reinterpret_cast<void*>(data)})};
}

SUResult SUModelRelease(SUModelRef* model)
{
    SU_ENTER();
    if (!model)
        return SU_ERROR_NULL_POINTER_INPUT;
    su::Model m = su::Model::fromRef(*model);
    if (!m.valid())
        return SU_ERROR_INVALID_INPUT;
    m.release();
    model->ptr = nullptr;
    return SU_ERROR_NONE;
}

SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities)
{
    return readHandle(__func__, model, [&](ModelData& m) { return setOut(entities, SUEntitiesRef{m.root}); });
}

SUResult SUModelGetNumMaterials(SUModelRef model, size_t* count)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return setOut(count, allMaterials(m, true).size()); });
}

SUResult SUModelGetMaterials(SUModelRef model, size_t len, SUMaterialRef materials[], size_t* count)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return copyOut(allMaterials(m, true), len, materials, count); });
}

SUResult SUModelGetNumAllMaterials(SUModelRef model, size_t* count)
{
    return readHandle(__func__, model, [&](ModelData& m) { return setOut(count, m.materials.size()); });
}

SUResult SUModelGetAllMaterials(SUModelRef model, size_t len, SUMaterialRef materials[], size_t* count)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return copyOut(allMaterials(m, false), len, materials, count); });
}

SUResult SUModelGetNumComponentDefinitions(SUModelRef model, size_t* count)
{
    return readHandle(__func__, model, [&](ModelData& m) { return setOut(count, m.components.size()); });
}

SUResult SUModelGetComponentDefinitions(SUModelRef model, size_t len, SUComponentDefinitionRef definitions[],
                                        size_t* count)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return copyOut(m.components, len, definitions, count); });
}

SUResult SUModelGetNumGroupDefinitions(SUModelRef model, size_t* count)
{
    return readHandle(__func__, model, [&](ModelData& m) { return setOut(count, m.groups.size()); });
}

SUResult SUModelGetGroupDefinitions(SUModelRef model, size_t len, SUComponentDefinitionRef definitions[],
                                    size_t* count)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return copyOut(m.groups, len, definitions, count); });
}

SUResult SUModelGetNumImageDefinitions(SUModelRef model, size_t* count)
{
    return readHandle(__func__, model, [&](ModelData& m) { return setOut(count, m.images.size()); });
}

SUResult SUModelGetImageDefinitions(SUModelRef model, size_t len, SUComponentDefinitionRef definitions[],
                                    size_t* count)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return copyOut(m.images, len, definitions, count); });
}

SUResult SUModelGetInstancePathByPid(SUModelRef model, SUStringRef pid_path, SUInstancePathRef* instance_path)
{
    return readHandle(__func__, model, [&](ModelData& m) {
        std::string text;
        {
            std::shared_lock lock(transientLock(Kind::String, pid_path.ptr));
            auto* s = transient<String>(pid_path.ptr, Kind::String);
            if (!s)
                return SU_ERROR_INVALID_INPUT;
            text = s->utf8;
        }
        if (!instance_path)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        if (text.empty())
            return SU_ERROR_NO_DATA;
        std::vector<Entity*> elements;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('.', start);
            if (end == std::string::npos)
                end = text.size();
            int64_t pid = 0;
            auto [rest, error] = std::from_chars(text.data() + start, text.data() + end, pid);
            if (error != std::errc() || rest != text.data() + end)
                return SU_ERROR_INVALID_INPUT;
            auto it = m.by_persistent_id.find(pid);
            if (it == m.by_persistent_id.end() || it->second->erased)
                return SU_ERROR_INVALID_INPUT;
            elements.push_back(it->second);
            start = end + 1;
        }
        if (!nestsAsPath(elements))
            return SU_ERROR_INVALID_INPUT;
        pathFor(instance_path)->elements = std::move(elements);
        return SU_ERROR_NONE;
    });
}

SUResult SUModelGetActiveEntities(SUModelRef model, SUEntitiesRef* entities)
{
    return readHandle(__func__, model, [&](ModelData& m) {
        Entities* active = m.active_path.empty() ? m.root : m.active_path.back()->definition->entities;
        return setOut(entities, SUEntitiesRef{active});
    });
}

SUResult SUModelGetActivePath(SUModelRef model, SUInstancePathRef* instance_path)
{
    return readHandle(__func__, model, [&](ModelData& m) {
        if (!instance_path)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        if (m.active_path.empty())
            return SU_ERROR_NO_DATA;
        pathFor(instance_path)->elements.assign(m.active_path.begin(), m.active_path.end());
        return SU_ERROR_NONE;
    });
}

SUResult SUModelGetSelection(SUModelRef model, SUSelectionRef* selection)
{
    return readHandle(__func__, model,
                      [&](ModelData& m) { return setOut(selection, SUSelectionRef{m.selection_object}); });
}

SUResult SUSelectionGetEntityList(SUSelectionRef selection, SUEntityListRef* list)
{
    return readHandle(__func__, selection, [&](Selection& s) {
        if (!list)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        std::shared_lock lock(transientLock(Kind::EntityList, list->ptr));
        auto* l = transient<EntityList>(list->ptr, Kind::EntityList);
        if (!l)
            return SU_ERROR_INVALID_OUTPUT;
        l->entities = s.model->selected;
        return SU_ERROR_NONE;
    });
}

// ---- Entities collections

#define SU_ENTITIES_LIST(NumName, GetName, member, RefType)                                                  \
    SUResult NumName(SUEntitiesRef entities, size_t* count)                                                  \
    {                                                                                                        \
        return readHandle(__func__, entities, [&](Entities& e) { return setOut(count, e.member.size()); });  \
    }                                                                                                        \
    SUResult GetName(SUEntitiesRef entities, size_t len, RefType out[], size_t* count)                       \
    {                                                                                                        \
        return readHandle(__func__, entities,                                                                \
                          [&](Entities& e) { return copyOut(e.member, len, out, count); });                  \
    }

SU_ENTITIES_LIST(SUEntitiesGetNumFaces, SUEntitiesGetFaces, faces, SUFaceRef)
SU_ENTITIES_LIST(SUEntitiesGetNumGroups, SUEntitiesGetGroups, groups, SUGroupRef)
SU_ENTITIES_LIST(SUEntitiesGetNumInstances, SUEntitiesGetInstances, instances, SUComponentInstanceRef)
SU_ENTITIES_LIST(SUEntitiesGetNumImages, SUEntitiesGetImages, images, SUImageRef)
#undef SU_ENTITIES_LIST

SUResult SUEntitiesGetParent(SUEntitiesRef entities, SUEntitiesParent* parent)
{
    return readHandle(__func__, entities, [&](Entities& e) {
        if (!parent)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        parent->model.ptr = e.owner ? nullptr : e.model;
        parent->definition.ptr = e.owner;
        return SU_ERROR_NONE;
    });
}

// ---- Entity

SUResult SUEntityGetID(SUEntityRef entity, int32_t* entity_id)
{
    return readHandle(__func__, entity, [&](Entity& e) { return setOut(entity_id, e.id); });
}

SUResult SUEntityGetPersistentID(SUEntityRef entity, int64_t* persistent_id)
{
    return readHandle(__func__, entity, [&](Entity& e) { return setOut(persistent_id, e.persistent_id); });
}

SUResult SUEntityGetParentEntities(SUEntityRef entity, SUEntitiesRef* entities)
{
    return readHandle(__func__, entity, [&](Entity& e) {
        if (!entities)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        if (!isElementKind(e.kind))
            return SU_ERROR_NO_DATA;
        entities->ptr = static_cast<Element&>(e).parent;
        return SU_ERROR_NONE;
    });
}

SUResult SUEntityGetNumAttributeDictionaries(SUEntityRef entity, size_t* count)
{
    return readHandle(__func__, entity, [&](Entity& e) { return setOut(count, e.dictionaries.size()); });
}

SUResult SUEntityGetAttributeDictionaries(SUEntityRef entity, size_t len,
                                          SUAttributeDictionaryRef dictionaries[], size_t* count)
{
    return readHandle(__func__, entity,
                      [&](Entity& e) { return copyOut(e.dictionaries, len, dictionaries, count); });
}

SUResult SUAttributeDictionaryGetName(SUAttributeDictionaryRef dictionary, SUStringRef* name)
{
    return readHandle(__func__, dictionary, [&](Dictionary& d) { return setString(name, d.name); });
}

// ---- Drawing elements

SUDrawingElementRef SUDrawingElementFromEntity(SUEntityRef entity)
{
    SU_ENTER_REF(SUDrawingElementRef);
    SU_READ;
    return {liveElement(entity.ptr)};
}

SUEntityRef SUDrawingElementToEntity(SUDrawingElementRef element)
{
    SU_ENTER_REF(SUEntityRef);
    SU_READ;
    return {liveElement(element.ptr)};
}

SUResult SUDrawingElementGetHidden(SUDrawingElementRef element, bool* hidden)
{
    return readHandle(__func__, element, [&](Element& e) { return setOut(hidden, e.hidden); });
}

SUResult SUDrawingElementGetLayer(SUDrawingElementRef element, SULayerRef* layer)
{
    return readHandle(__func__, element, [&](Element& e) {
        return setOut(layer, SULayerRef{e.layer ? e.layer : e.model->layer0});
    });
}

SUResult SUDrawingElementGetMaterial(SUDrawingElementRef element, SUMaterialRef* material)
{
    return readHandle(__func__, element, [&](Element& e) { return setPresent(material, e.material); });
}

// ---- Kind conversions: the same address, or null for another kind (towards entity and drawing
// element every live one converts; an image listed as an instance of its definition included)

#define SU_CONVERSIONS(Type, RefType, test)                                                                  \
    RefType Type##FromEntity(SUEntityRef entity)                                                             \
    {                                                                                                        \
        SU_ENTER_REF(RefType);                                                                               \
        SU_READ;                                                                                             \
        Object* o = liveObject(entity.ptr);                                                                  \
        return {o && (test) ? o : nullptr};                                                                  \
    }                                                                                                        \
    SUEntityRef Type##ToEntity(RefType ref)                                                                  \
    {                                                                                                        \
        SU_ENTER_REF(SUEntityRef);                                                                           \
        SU_READ;                                                                                             \
        return {liveEntity(ref.ptr)};                                                                        \
    }
#define SU_ELEMENT_CONVERSIONS(Type, RefType, test)                                                          \
    SU_CONVERSIONS(Type, RefType, test)                                                                      \
    RefType Type##FromDrawingElement(SUDrawingElementRef element)                                            \
    {                                                                                                        \
        SU_ENTER_REF(RefType);                                                                               \
        SU_READ;                                                                                             \
        Object* o = liveObject(element.ptr);                                                                 \
        return {o && (test) ? o : nullptr};                                                                  \
    }                                                                                                        \
    SUDrawingElementRef Type##ToDrawingElement(RefType ref)                                                  \
    {                                                                                                        \
        SU_ENTER_REF(SUDrawingElementRef);                                                                   \
        SU_READ;                                                                                             \
        return {liveElement(ref.ptr)};                                                                       \
    }

SU_ELEMENT_CONVERSIONS(SUFace, SUFaceRef, o->kind == Kind::Face)
SU_ELEMENT_CONVERSIONS(SUGroup, SUGroupRef, o->kind == Kind::Group)
SU_ELEMENT_CONVERSIONS(SUComponentInstance, SUComponentInstanceRef,
                       o->kind == Kind::Instance || o->kind == Kind::Group)
SU_ELEMENT_CONVERSIONS(SUImage, SUImageRef, o->kind == Kind::Image)
SU_CONVERSIONS(SUComponentDefinition, SUComponentDefinitionRef, o->kind == Kind::Definition)
SU_CONVERSIONS(SUMaterial, SUMaterialRef, o->kind == Kind::Material)
SU_CONVERSIONS(SULayer, SULayerRef, o->kind == Kind::Layer)
SU_CONVERSIONS(SULayerFolder, SULayerFolderRef, o->kind == Kind::LayerFolder)
#undef SU_ELEMENT_CONVERSIONS
#undef SU_CONVERSIONS

SUComponentInstanceRef SUGroupToComponentInstance(SUGroupRef group)
{
    SU_ENTER_REF(SUComponentInstanceRef);
    SU_READ;
    return {live<Instance>(group.ptr, Kind::Group)};
}

// ---- Faces

SUResult SUFaceGetFrontMaterial(SUFaceRef face, SUMaterialRef* material)
{
    return readHandle(__func__, face, [&](Face& f) { return setPresent(material, f.material); });
}

SUResult SUFaceGetBackMaterial(SUFaceRef face, SUMaterialRef* material)
{
    return readHandle(__func__, face, [&](Face& f) { return setPresent(material, f.back); });
}

// ---- Groups

SUResult SUGroupGetDefinition(SUGroupRef group, SUComponentDefinitionRef* definition)
{
    return readHandle(__func__, group, [&](Instance& g) {
        return setOut(definition, SUComponentDefinitionRef{g.definition});
    });
}

SUResult SUGroupGetEntities(SUGroupRef group, SUEntitiesRef* entities)
{
    return readHandle(__func__, group,
                      [&](Instance& g) { return setOut(entities, SUEntitiesRef{g.definition->entities}); });
}

SUResult SUGroupGetName(SUGroupRef group, SUStringRef* name)
{
    return readHandle(__func__, group, [&](Instance& g) { return setString(name, g.name); });
}

SUResult SUGroupGetTransform(SUGroupRef group, SUTransformation* transform)
{
    return readHandle(__func__, group, [&](Instance& g) { return setOut(transform, reportedTransform(g)); });
}

// ---- Component instances (groups, and images listed among their definition's instances)

SUResult SUComponentInstanceGetDefinition(SUComponentInstanceRef instance,
                                          SUComponentDefinitionRef* definition)
{
    return readHandle(__func__, instance, [&](Instance& i) {
        return setOut(definition, SUComponentDefinitionRef{i.definition});
    });
}

SUResult SUComponentInstanceGetName(SUComponentInstanceRef instance, SUStringRef* name)
{
    return readHandle(__func__, instance, [&](Instance& i) { return setString(name, i.name); });
}

SUResult SUComponentInstanceGetTransform(SUComponentInstanceRef instance, SUTransformation* transform)
{
    return readHandle(__func__, instance,
                      [&](Instance& i) { return setOut(transform, reportedTransform(i)); });
}

// ---- Component definitions

SUResult SUComponentDefinitionGetName(SUComponentDefinitionRef definition, SUStringRef* name)
{
    return readHandle(__func__, definition, [&](Definition& d) { return setString(name, d.name); });
}

SUResult SUComponentDefinitionGetGuid(SUComponentDefinitionRef definition, SUStringRef* guid)
{
    return readHandle(__func__, definition, [&](Definition& d) { return setString(guid, d.guid); });
}

SUResult SUComponentDefinitionGetType(SUComponentDefinitionRef definition, SUComponentType* type)
{
    return readHandle(__func__, definition, [&](Definition& d) { return setOut(type, d.type); });
}

SUResult SUComponentDefinitionGetBehavior(SUComponentDefinitionRef definition, SUComponentBehavior* behavior)
{
    return readHandle(__func__, definition, [&](Definition& d) { return setOut(behavior, d.behavior); });
}

SUResult SUComponentDefinitionGetEntities(SUComponentDefinitionRef definition, SUEntitiesRef* entities)
{
    return readHandle(__func__, definition,
                      [&](Definition& d) { return setOut(entities, SUEntitiesRef{d.entities}); });
}

SUResult SUComponentDefinitionGetNumInstances(SUComponentDefinitionRef definition, size_t* count)
{
    return readHandle(__func__, definition, [&](Definition& d) { return setOut(count, d.instances.size()); });
}

SUResult SUComponentDefinitionGetInstances(SUComponentDefinitionRef definition, size_t len,
                                           SUComponentInstanceRef instances[], size_t* count)
{
    return readHandle(__func__, definition,
                      [&](Definition& d) { return copyOut(d.instances, len, instances, count); });
}

SUResult SUComponentDefinitionGetNumUsedInstances(SUComponentDefinitionRef definition, size_t* count)
{
    return readHandle(__func__, definition, [&](Definition& d) { return setOut(count, usedInstances(d)); });
}

// ---- Images

SUResult SUImageGetFileName(SUImageRef image, SUStringRef* file_name)
{
    return readHandle(__func__, image, [&](Instance& i) { return setString(file_name, i.file_name); });
}

SUResult SUImageGetTransform(SUImageRef image, SUTransformation* transform)
{
    return readHandle(__func__, image, [&](Instance& i) { return setOut(transform, reportedTransform(i)); });
}

SUResult SUImageGetImageRep(SUImageRef image, SUImageRepRef image_rep)
{
    return readHandle(__func__, image, [&](Instance& i) {
        std::shared_lock lock(transientLock(Kind::ImageRep, image_rep.ptr));
        auto* rep = transient<ImageRep>(image_rep.ptr, Kind::ImageRep);
        if (!rep)
            return SU_ERROR_INVALID_OUTPUT;
        if (i.rgba.empty())
            return SU_ERROR_NO_DATA;
        rep->width = i.width;
        rep->height = i.height;
        rep->rgba = i.rgba;
        return SU_ERROR_NONE;
    });
}

SUResult SUImageGetDefinition(SUImageRef image, SUComponentDefinitionRef* definition)
{
    return readHandle(__func__, image, [&](Instance& i) {
        return setOut(definition, SUComponentDefinitionRef{i.definition});
    });
}

} // extern "C"
