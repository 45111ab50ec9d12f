// The model's mutators: transforms, materials, visibility, tags, names, erasing, selection and
// the active path.
#include "platform/sketchup/ModelSupport.h"

#include <algorithm>
#include <mutex>

namespace su {

using namespace detail;

namespace {

// Compares plain addresses, so an Element* can be sought in a list of Face*. That relies on the
// single inheritance of the object types keeping base and derived at one address. The order of the
// rest is kept, and an absent item changes nothing.
template <class T>
void removeFrom(std::vector<T*>& list, const void* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Declared ahead because eraseElement and eraseDefinition call each other.
void eraseDefinition(ModelData* model, Definition* d);

template <class F>
void forEachLiveElement(ModelData* model, F&& f);

// Detaches the material from every live element before marking it erased, so none is left pointing
// at a tombstone. The object stays in `owned`, which keeps its address valid while liveObject
// answers null for it.
void eraseMaterial(ModelData* model, Material* m)
{
    forEachLiveElement(model, [&](Element* el) {
        bool changed = false;
        if (el->material == m) {
            el->material = nullptr;
            changed = true;
        }
        if (el->kind == Kind::Face && static_cast<Face*>(el)->back == m) {
            static_cast<Face*>(el)->back = nullptr;
            changed = true;
        }
        // One touch per element is enough, even when a face used the material on both sides.
        if (changed)
            touch(el->parent);
    });
    for (Texture* t :
         {m->texture, m->metallic.texture, m->roughness.texture, m->normal.texture, m->ao.texture})
        retire(t);
    removeFrom(model->materials, m);
    m->erased = true;
}

// Unlinks an element from everything that refers to it: its collection, the selection, the active
// path and its definition. The early return lets the mutual recursion with eraseDefinition reach
// an element twice without harm.
void eraseElement(ModelData* model, Element* e)
{
    if (e->erased)
        return;
    Entities* parent = e->parent;
    // An element is in the list of its own kind, so the other removals find nothing.
    removeFrom(parent->faces, e);
    removeFrom(parent->edges, e);
    removeFrom(parent->groups, e);
    removeFrom(parent->instances, e);
    removeFrom(parent->images, e);
    e->erased = true;
    removeFrom(model->selected, e);
    auto open = std::find(model->active_path.begin(), model->active_path.end(), e);
    if (open != model->active_path.end()) {
        // Whatever was open inside the erased instance closes with it: erasing B from the path A,
        // B, C leaves A. The override goes too, as it was set for the longer path.
        model->active_path.erase(open, model->active_path.end());
        model->edit_override.reset();
    }
    touch(parent);
    if (isInstanceKind(e->kind)) {
        auto* i = static_cast<Instance*>(e);
        removeFrom(i->definition->instances, i);
        // A group or image takes its definition along, while a component definition stays in the
        // model even when its last instance is gone. The instance is already marked and unlinked
        // here, so eraseDefinition does not process it again.
        if (e->kind != Kind::Instance)
            eraseDefinition(model, i->definition);
    }
}

void eraseDefinition(ModelData* model, Definition* d)
{
    if (d->erased)
        return;
    d->erased = true; // first, so that its instances do not come back here
    // Loops over a copy, because eraseElement removes each instance from d->instances and would
    // invalidate the iterators.
    for (Instance* i : std::vector<Instance*>(d->instances))
        eraseElement(model, i);
    Entities* contents = d->entities;
    // Gathered into one list first for the same reason: eraseElement shrinks the five lists of
    // `contents` as it goes. Nested groups and images erase their own definitions in turn.
    std::vector<Element*> elements;
    elements.insert(elements.end(), contents->faces.begin(), contents->faces.end());
    elements.insert(elements.end(), contents->edges.begin(), contents->edges.end());
    elements.insert(elements.end(), contents->groups.begin(), contents->groups.end());
    elements.insert(elements.end(), contents->instances.begin(), contents->instances.end());
    elements.insert(elements.end(), contents->images.begin(), contents->images.end());
    for (Element* e : elements)
        eraseElement(model, e);
    // From here liveObject also rejects handles to the collection itself.
    contents->erased = true;
    removeFrom(model->components, d);
    removeFrom(model->groups, d);
    removeFrom(model->images, d);
    removeFrom(model->selected, d);
    // Comes after the contents are erased, so the scan in eraseMaterial skips this definition's
    // own faces. Elements elsewhere that use the material still lose it and have their definitions
    // touched.
    if (d->image_material && !d->image_material->erased)
        eraseMaterial(model, d->image_material);
}

// Walks all objects the model owns, tombstones included, so the cost grows with everything ever
// kept there. `f` must not add to `owned`, since growth would invalidate the loop.
template <class F>
void forEachLiveElement(ModelData* model, F&& f)
{
    for (auto& o : model->owned)
        if (!o->erased && isElementKind(o->kind))
            f(static_cast<Element*>(o.get()));
}

} // namespace

// ---- Editing

void Model::setTransform(SUEntityRef instance, const SUTransformation& transform)
{
    const char* op = "Model::setTransform";
    std::unique_lock lock(modelLock());
    Instance* i = needInstance(modelOf(m_data, op), instance.ptr, true, op);
    // Stored relative to the parent collection. reportedTransform applies the edit-context rule on
    // reading, so a value read back can differ while a path is open.
    i->transform = transform;
    // The definition that contains the instance gets the new GUID, not the one the instance
    // places.
    touch(i->parent);
}

void Model::setMaterial(SUEntityRef element, SUMaterialRef material)
{
    const char* op = "Model::setMaterial";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Element* e = needElement(model, element.ptr, op);
    // On a face this sets the front and leaves `back` alone; setFaceMaterials sets both.
    e->material = needIfGiven<Material>(model, material.ptr, Kind::Material, op, "material");
    touch(e->parent);
}

void Model::setFaceMaterials(SUFaceRef face, SUMaterialRef front, SUMaterialRef back)
{
    const char* op = "Model::setFaceMaterials";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Face* f = need<Face>(model, face.ptr, Kind::Face, op, "face");
    // Both handles are resolved before either side is assigned, so an exception from a lookup
    // leaves the face as it was.
    Material* fm = needIfGiven<Material>(model, front.ptr, Kind::Material, op, "material");
    Material* bm = needIfGiven<Material>(model, back.ptr, Kind::Material, op, "material");
    f->material = fm;
    f->back = bm;
    touch(f->parent);
}

void Model::setHidden(SUEntityRef element, bool hidden)
{
    const char* op = "Model::setHidden";
    std::unique_lock lock(modelLock());
    Element* e = needElement(modelOf(m_data, op), element.ptr, op);
    e->hidden = hidden;
    touch(e->parent);
}

void Model::setLayer(SUEntityRef element, SULayerRef layer)
{
    const char* op = "Model::setLayer";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Element* e = needElement(model, element.ptr, op);
    Layer* l = needIfGiven<Layer>(model, layer.ptr, Kind::Layer, op, "tag");
    // "Layer0" is stored as null, which gives untagged elements a single form. Code that compares
    // el->layer with layer0 would miss them.
    e->layer = l == model->layer0 ? nullptr : l;
    touch(e->parent);
}

// Changes the tag alone: no definition is touched, so GUIDs stay the same, whereas setHidden
// renews that of the containing definition.
void Model::setLayerVisible(SULayerRef layer, bool visible)
{
    const char* op = "Model::setLayerVisible";
    std::unique_lock lock(modelLock());
    need<Layer>(modelOf(m_data, op), layer.ptr, Kind::Layer, op, "tag")->visible = visible;
}

void Model::setLayerFolderVisible(SULayerFolderRef folder, bool visible)
{
    const char* op = "Model::setLayerFolderVisible";
    std::unique_lock lock(modelLock());
    need<LayerFolder>(modelOf(m_data, op), folder.ptr, Kind::LayerFolder, op, "tag folder")->visible =
        visible;
}

void Model::setName(SUEntityRef entity, const std::string& name)
{
    const char* op = "Model::setName";
    std::unique_lock lock(modelLock());
    Entity* e = needEntity(modelOf(m_data, op), entity.ptr, op);
    switch (e->kind) {
    case Kind::Group:
    case Kind::Instance: static_cast<Instance*>(e)->name = name; break;
    case Kind::Definition: static_cast<Definition*>(e)->name = name; break;
    case Kind::Material: static_cast<Material*>(e)->name = name; break;
    case Kind::Layer:
        // Guards both directions: the default tag cannot be renamed, and no other tag can take its
        // name.
        if (e == e->model->layer0 || name == "Layer0")
            throw std::invalid_argument("Model::setName: \"Layer0\" keeps its name");
        static_cast<Layer*>(e)->name = name;
        break;
    case Kind::LayerFolder: static_cast<LayerFolder*>(e)->name = name; break;
    // Images land here too, although they are Instance objects with a `name` field.
    default: throw std::invalid_argument("Model::setName: this kind of entity has no name");
    }
}

void Model::updateMaterial(SUMaterialRef material, const MaterialSpec& spec)
{
    const char* op = "Model::updateMaterial";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Material* m = need<Material>(model, material.ptr, Kind::Material, op, "material");
    // Runs before applyMaterial so that an exception from this check leaves the material
    // unchanged.
    checkTextures(spec, op);
    applyMaterial(model, m, spec, op);
}

void Model::setBehavior(SUComponentDefinitionRef definition, bool always_faces_camera)
{
    const char* op = "Model::setBehavior";
    std::unique_lock lock(modelLock());
    need<Definition>(modelOf(m_data, op), definition.ptr, Kind::Definition, op, "definition")
        ->behavior.component_always_faces_camera = always_faces_camera;
}

// The text is stored as given, with no check of its format. It lasts until the next touch of the
// definition, which writes a generated GUID over it.
void Model::setGuid(SUComponentDefinitionRef definition, const std::string& guid)
{
    const char* op = "Model::setGuid";
    if (guid.empty())
        throw std::invalid_argument("Model::setGuid: empty GUID");
    std::unique_lock lock(modelLock());
    need<Definition>(modelOf(m_data, op), definition.ptr, Kind::Definition, op, "definition")->guid = guid;
}

// Each kind first drops the references that others hold to it, then becomes a tombstone. The
// "Layer0" test comes before any change, so a refused call leaves the model intact.
void Model::erase(SUEntityRef entity)
{
    const char* op = "Model::erase";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entity* e = needEntity(model, entity.ptr, op);
    switch (e->kind) {
    case Kind::Definition: eraseDefinition(model, static_cast<Definition*>(e)); break;
    case Kind::Material: eraseMaterial(model, static_cast<Material*>(e)); break;
    case Kind::Layer:
        if (e == model->layer0)
            throw std::invalid_argument("Model::erase: \"Layer0\" cannot be erased");
        forEachLiveElement(model, [&](Element* el) {
            if (el->layer == e) {
                // Null means "Layer0", so the elements of an erased tag become untagged rather
                // than being erased with it.
                el->layer = nullptr;
                touch(el->parent);
            }
        });
        removeFrom(model->layers, e);
        e->erased = true;
        break;
    case Kind::LayerFolder: {
        auto* f = static_cast<LayerFolder*>(e);
        // Tags and subfolders move up one level: with F inside P, the contents of F go to P. If F
        // was at the top its parent is null, and they end up at the top as well.
        for (Layer* l : model->layers)
            if (l->folder == f)
                l->folder = f->parent;
        for (LayerFolder* other : model->folders)
            if (other->parent == f)
                other->parent = f->parent;
        removeFrom(model->folders, e);
        e->erased = true;
        break;
    }
    case Kind::Dictionary: {
        auto* d = static_cast<Dictionary*>(e);
        removeFrom(d->owner->dictionaries, d);
        e->erased = true;
        break;
    }
    // The entity kinds without a case above are the drawing elements, which is what makes the cast
    // valid. A new entity kind that is not an Element needs its own case.
    default: eraseElement(model, static_cast<Element*>(e)); break;
    }
    // Needed for materials, tags, folders and dictionaries; elements and definitions have already
    // left the selection by now.
    removeFrom(model->selected, e);
}

// Accepts entities of any kind, not just drawing elements. The new list is built aside and moved
// in at the end, so an exception on a bad handle keeps the old selection. Repeats are dropped at
// their later places: a, b, a becomes a, b. An empty list clears the selection.
void Model::setSelection(const std::vector<SUEntityRef>& entities)
{
    const char* op = "Model::setSelection";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    std::vector<Entity*> selected;
    for (SUEntityRef ref : entities) {
        Entity* e = needEntity(model, ref.ptr, op);
        if (std::find(selected.begin(), selected.end(), e) == selected.end())
            selected.push_back(e);
    }
    model->selected = std::move(selected);
}

void Model::addToSelection(const std::vector<SUEntityRef>& entities)
{
    const char* op = "Model::addToSelection";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    // Working on a copy makes the call all or nothing. Entities already selected keep their
    // places: a, b plus b, c gives a, b, c.
    std::vector<Entity*> selected = model->selected;
    for (SUEntityRef ref : entities) {
        Entity* e = needEntity(model, ref.ptr, op);
        if (std::find(selected.begin(), selected.end(), e) == selected.end())
            selected.push_back(e);
    }
    model->selected = std::move(selected);
}

void Model::clearSelection()
{
    std::unique_lock lock(modelLock());
    modelOf(m_data, "Model::clearSelection")->selected.clear();
}

// The path runs from the outermost instance to the innermost, the order in which activeWorld
// multiplies. An empty path closes every context.
void Model::setActivePath(const std::vector<SUComponentInstanceRef>& path)
{
    const char* op = "Model::setActivePath";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    std::vector<Instance*> chain;
    // The root collection has a null owner, so starting from null forces the first instance to lie
    // in the root. After that each parent's owner must be the definition just entered.
    const Definition* container = nullptr;
    for (SUComponentInstanceRef ref : path) {
        Instance* i = needInstance(model, ref.ptr, false, op);
        if (i->parent->owner != container)
            throw std::invalid_argument(
                "Model::setActivePath: each instance must lie in the previous one's definition");
        chain.push_back(i);
        container = i->definition;
    }
    model->active_path = std::move(chain);
    // An override belongs to the path it was set for, so it has to be set again after this call,
    // not before.
    model->edit_override.reset();
}

void Model::setEditTransform(std::optional<SUTransformation> transform)
{
    std::unique_lock lock(modelLock());
    // Changes what editTransform returns and nothing else; reportedTransform keeps using the path.
    // An empty optional goes back to the product of the path.
    modelOf(m_data, "Model::setEditTransform")->edit_override = transform;
}

void Model::setEditContextInModelCoordinates(bool on)
{
    std::unique_lock lock(modelLock());
    // When off, contentsTransform gives the identity and reportedTransform the stored transform,
    // even with a path open. editTransform does not look at this flag.
    modelOf(m_data, "Model::setEditContextInModelCoordinates")->edit_context_in_model_coordinates = on;
}

} // namespace su
