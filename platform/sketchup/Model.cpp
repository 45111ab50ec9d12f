// The builder: model lifetime, building, reading, and process-wide settings.
#include "platform/sketchup/Model.h"

#include "platform/sketchup/ModelSupport.h"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace su {

using namespace detail;

namespace {

// Atomic because the setters and getters below use them without taking the model lock.
std::atomic<size_t> apiMajor{12}, apiMinor{0};
std::atomic<uint64_t> sketchupVersionNumber{2400000000ull};

// Creates an object that the model owns and registers its address, which is what the handles
// carry. Growing `owned` moves only the unique_ptrs, so the raw pointer stays valid until
// release() deletes the model. The caller must hold the lock exclusively.
template <class T, class... Args>
T* make(ModelData* model, Args&&... args)
{
    auto object = std::make_unique<T>(model, std::forward<Args>(args)...);
    T* raw = object.get();
    model->owned.push_back(std::move(object));
    registerObject(raw);
    return raw;
}

// Explicit ids do not move the counter, so it has to step over them: with next_id at 5 and ids 5
// and 6 taken explicitly, this returns 7 and leaves 8.
int32_t freshId(ModelData* model)
{
    while (model->by_id.count(model->next_id))
        ++model->next_id;
    return model->next_id++;
}

int64_t freshPersistentId(ModelData* model)
{
    while (model->by_persistent_id.count(model->next_persistent_id))
        ++model->next_persistent_id;
    return model->next_persistent_id++;
}

// "Layer0" is made with the model, before anyone could name its ids: an explicit id that it
// holds is given to the asker and "Layer0" takes a fresh one.
void yieldLayer0Ids(ModelData* model, const Ids& ids)
{
    Layer* layer0 = model->layer0;
    if (ids.id && *ids.id == layer0->id) {
        // The old entry is removed before the tag is entered under its new id; otherwise the map
        // would hold the tag twice and the asker would still find its id occupied.
        model->by_id.erase(layer0->id);
        layer0->id = freshId(model);
        model->by_id[layer0->id] = layer0;
    }
    if (ids.persistent_id && *ids.persistent_id == layer0->persistent_id) {
        model->by_persistent_id.erase(layer0->persistent_id);
        layer0->persistent_id = freshPersistentId(model);
        model->by_persistent_id[layer0->persistent_id] = layer0;
    }
}

// An id held by "Layer0" counts as free, because assignIds can move the tag to another one. Ids of
// erased entities stay taken, as their tombstones remain in the map.
bool idTaken(const ModelData* model, int32_t id)
{
    auto it = model->by_id.find(id);
    return it != model->by_id.end() && it->second != model->layer0;
}

bool persistentIdTaken(const ModelData* model, int64_t pid)
{
    auto it = model->by_persistent_id.find(pid);
    return it != model->by_persistent_id.end() && it->second != model->layer0;
}

// Gives an entity its two ids, explicit or generated, and enters it in both lookup maps. If
// "Layer0" has id 1, next_id is 2 and the caller asks for 1, the tag moves to 2, the entity gets 1
// and the next generated id is 3.
void assignIds(ModelData* model, Entity* entity, const Ids& ids, const char* op)
{
    // "Layer0" gives way only when neither requested id belongs to another entity, so a request
    // that is about to be rejected does not renumber the tag.
    if (model->layer0 && entity != model->layer0 && !(ids.id && idTaken(model, *ids.id)) &&
        !(ids.persistent_id && persistentIdTaken(model, *ids.persistent_id)))
        yieldLayer0Ids(model, ids);
    if (ids.id) {
        if (model->by_id.count(*ids.id))
            throw std::invalid_argument(std::string(op) + ": entity id " + std::to_string(*ids.id) +
                                        " is taken");
        entity->id = *ids.id;
    } else {
        while (model->by_id.count(model->next_id))
            ++model->next_id;
        entity->id = model->next_id++;
    }
    if (ids.persistent_id) {
        if (model->by_persistent_id.count(*ids.persistent_id))
            throw std::invalid_argument(std::string(op) + ": persistent id " +
                                        std::to_string(*ids.persistent_id) + " is taken");
        entity->persistent_id = *ids.persistent_id;
    } else {
        while (model->by_persistent_id.count(model->next_persistent_id))
            ++model->next_persistent_id;
        entity->persistent_id = model->next_persistent_id++;
    }
    // The maps are written only after both ids are settled, so a throw above leaves neither of
    // them pointing at a half-numbered entity.
    model->by_id[entity->id] = entity;
    model->by_persistent_id[entity->persistent_id] = entity;
}

// Ids are checked before anything is created, so a rejected builder call changes nothing.
void checkIds(ModelData* model, const Ids& ids, const char* op)
{
    // Uses the same test as assignIds, so an id held only by "Layer0" passes here and is yielded
    // later. Two new ids within one call are not compared with each other; addGroup does that for
    // its entity ids.
    if (ids.id && idTaken(model, *ids.id))
        throw std::invalid_argument(std::string(op) + ": entity id " + std::to_string(*ids.id) + " is taken");
    if (ids.persistent_id && persistentIdTaken(model, *ids.persistent_id))
        throw std::invalid_argument(std::string(op) + ": persistent id " +
                                    std::to_string(*ids.persistent_id) + " is taken");
}

Texture* makeTexture(ModelData* model, const TextureSpec& spec, const char* op)
{
    if (spec.width == 0 || spec.height == 0)
        throw std::invalid_argument(std::string(op) + ": a texture needs a pixel size");
    // Empty pixels are accepted with any nonzero size; otherwise a 2 x 2 texture must bring
    // exactly 16 bytes.
    if (!spec.rgba.empty() && spec.rgba.size() != spec.width * spec.height * 4)
        throw std::invalid_argument(std::string(op) + ": texture pixels do not match its size");
    Texture* texture = make<Texture>(model);
    texture->spec = spec;
    return texture;
}

// Builds the definition together with its empty contents and files it in the model's list for its
// type. The callers check the explicit ids first.
Definition* makeDefinition(ModelData* model, const DefinitionSpec& spec, SUComponentType type, const char* op)
{
    Definition* d = make<Definition>(model);
    assignIds(model, d, spec.ids, op);
    d->type = type;
    d->name = spec.name;
    // The counter moves only for unnamed groups: unnamed, "Door", unnamed gives "Group#1", "Door",
    // "Group#2". Images count separately in the same way.
    if (d->name.empty() && type == SUComponentType_Group)
        d->name = "Group#" + std::to_string(++model->group_count);
    if (d->name.empty() && type == SUComponentType_Image)
        d->name = "Image#" + std::to_string(++model->image_count);
    d->behavior.component_always_faces_camera = spec.always_faces_camera;
    d->entities = make<Entities>(model);
    // This back link tells addInstance which definition a collection belongs to, which its
    // containment check depends on.
    d->entities->owner = d;
    touch(d);
    // An explicit GUID is set after touch(), since a content change replaces the GUID and would
    // overwrite it.
    if (!spec.guid.empty())
        d->guid = spec.guid;
    (type == SUComponentType_Normal  ? model->components
     : type == SUComponentType_Group ? model->groups
                                     : model->images)
        .push_back(d);
    return d;
}

// Whether `inner` is `outer` or lies somewhere inside its contents.
bool nests(const Definition* outer, const Definition* inner)
{
    // A collection that belongs to no definition, such as the model's root, can hold anything
    // without forming a cycle.
    if (!inner)
        return false;
    if (outer == inner)
        return true;
    // Groups are followed as well as instances, because a definition can be reached through a
    // group's own definition. The recursion ends because addInstance refuses a placement that
    // would close a loop.
    for (auto* list : {&outer->entities->instances, &outer->entities->groups})
        for (const Instance* i : *list)
            if (nests(i->definition, inner))
                return true;
    return false;
}

// Resolves the material and tag handles and stores the properties that drawing elements share. It
// can throw, so builders validate the same handles before they create anything.
void setElementCommon(ModelData* model, Element* e, SUMaterialRef material, SULayerRef layer, bool hidden,
                      const char* op)
{
    e->material = needIfGiven<Material>(model, material.ptr, Kind::Material, op, "material");
    e->layer = needIfGiven<Layer>(model, layer.ptr, Kind::Layer, op, "tag");
    // "Layer0" is stored as null, so an element given that tag explicitly and one given no tag
    // look the same to every later comparison.
    if (e->layer == model->layer0)
        e->layer = nullptr;
    e->hidden = hidden;
}

// Links an element to its collection in both directions. Groups, instances and images share the
// Instance type, so the kind alone decides which list receives them, and it must match the
// object's real type for the casts to hold.
void place(Entities* where, Element* e)
{
    e->parent = where;
    switch (e->kind) {
    case Kind::Face: where->faces.push_back(static_cast<Face*>(e)); break;
    case Kind::Edge: where->edges.push_back(static_cast<Edge*>(e)); break;
    case Kind::Group: where->groups.push_back(static_cast<Instance*>(e)); break;
    case Kind::Instance: where->instances.push_back(static_cast<Instance*>(e)); break;
    case Kind::Image: where->images.push_back(static_cast<Instance*>(e)); break;
    default: break;
    }
    // The new element changes the contents, so the GUID of the definition that owns the collection
    // changes with every placement.
    touch(where);
}

} // namespace

namespace detail {

// Overwrites the properties of a new or existing material from the spec, except its ids. Run
// checkTextures on the spec first: makeTexture throws on bad pixels, and by then some properties
// would already be replaced.
void applyMaterial(ModelData* model, Material* m, const MaterialSpec& spec, const char* op)
{
    auto channel = [&](Channel& c, const MaterialChannel& s) {
        // The previous texture is retired and a new object made rather than refilled, so a handle
        // to the old texture never starts to name different pixels.
        retire(c.texture);
        c.enabled = s.enabled;
        c.value = s.value;
        c.texture = s.texture ? makeTexture(model, *s.texture, op) : nullptr;
    };
    // An empty name in the spec keeps the name the material already has.
    if (!spec.name.empty() || m->name.empty())
        m->name = spec.name;
    m->color = spec.color;
    m->opacity = spec.opacity;
    m->listed = spec.listed;
    retire(m->texture);
    m->texture = spec.texture ? makeTexture(model, *spec.texture, op) : nullptr;
    // The type follows from the spec: without a texture the material is Colored even if
    // `colorized` is set, and that flag only chooses between the two textured types.
    m->type = !spec.texture    ? SUMaterialType_Colored
              : spec.colorized ? SUMaterialType_ColorizedTexture
                               : SUMaterialType_Textured;
    m->workflow = spec.workflow;
    channel(m->metallic, spec.metallic);
    channel(m->roughness, spec.roughness);
    channel(m->normal, spec.normal);
    channel(m->ao, spec.ao);
    m->normal_style = spec.normal_style;
}

void checkTextures(const MaterialSpec& spec, const char* op)
{
    // These are the five texture slots that applyMaterial fills. A slot added there has to be
    // added here as well, or its errors would surface halfway through an update.
    for (const auto* t : {&spec.texture, &spec.metallic.texture, &spec.roughness.texture,
                          &spec.normal.texture, &spec.ao.texture})
        if (*t) {
            if ((*t)->width == 0 || (*t)->height == 0)
                throw std::invalid_argument(std::string(op) + ": a texture needs a pixel size");
            if (!(*t)->rgba.empty() && (*t)->rgba.size() != (*t)->width * (*t)->height * 4)
                throw std::invalid_argument(std::string(op) + ": texture pixels do not match its size");
        }
}

} // namespace detail

// ---- Model lifetime

Model Model::create()
{
    // Exclusive even though the model is new, because registering objects changes state shared
    // with all other models.
    std::unique_lock lock(modelLock());
    auto* model = new ModelData();
    registerObject(model);
    model->root = make<Entities>(model);
    model->selection_object = make<Selection>(model);
    // layer0 is set before assignIds runs, which then recognises the tag itself and skips the step
    // that makes it yield its ids. The root and the selection get no ids.
    model->layer0 = make<Layer>(model);
    assignIds(model, model->layer0, {}, "Model::create");
    model->layer0->name = "Layer0";
    model->layers.push_back(model->layer0);
    return Model(model);
}

// Looks the handle up among the live objects and then checks its kind, so a handle to a released
// model or to a face gives an invalid Model instead of an exception.
Model Model::fromRef(SUModelRef ref)
{
    std::shared_lock lock(modelLock());
    Object* o = liveObject(ref.ptr);
    return o && o->kind == Kind::Model ? Model(o) : Model();
}

Model Model::active()
{
    std::shared_lock lock(modelLock());
    return Model(activeModel.load());
}

void Model::setActive(Model model)
{
    std::unique_lock lock(modelLock());
    // An invalid Model clears the active one; any other is resolved by modelOf before it is
    // stored.
    activeModel.store(model.m_data ? modelOf(model.m_data, "Model::setActive") : nullptr);
}

// Unregisters the objects while they still exist, then deletes the model, which frees them through
// `owned`. Only this Model object is reset; copies of it keep the old pointer.
void Model::release()
{
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, "Model::release");
    for (auto& o : model->owned)
        unregisterObject(o.get());
    unregisterObject(model);
    // The exchange clears the active model only if it is this one. It needs a copy because a
    // failed exchange overwrites `expected` with the current active model.
    ModelData* expected = model;
    activeModel.compare_exchange_strong(expected, nullptr);
    delete model;
    m_data = nullptr;
}

ScopedModel::~ScopedModel()
{
    // The model may already be gone through SUModelRelease or a copy of the Model, and release()
    // would then throw inside a destructor and end the process. fromRef has dropped its shared
    // lock by the time release() asks for the exclusive one.
    if (Model::fromRef(m_model.ref()).valid())
        m_model.release();
}

// ---- Building

SUEntitiesRef Model::rootEntities() const
{
    std::shared_lock lock(modelLock());
    return {modelOf(m_data, "Model::rootEntities")->root};
}

SULayerRef Model::layer0() const
{
    std::shared_lock lock(modelLock());
    return {modelOf(m_data, "Model::layer0")->layer0};
}

SUMaterialRef Model::addMaterial(const MaterialSpec& spec)
{
    const char* op = "Model::addMaterial";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    // Ids and textures are both checked before make(), so a rejected spec leaves no unfinished
    // material in the model.
    checkIds(model, spec.ids, op);
    checkTextures(spec, op);
    Material* m = make<Material>(model);
    assignIds(model, m, spec.ids, op);
    applyMaterial(model, m, spec, op);
    // Unlisted materials go into this list too; only their `listed` flag sets them apart, so code
    // that walks the list has to look at it.
    model->materials.push_back(m);
    return {m};
}

SULayerFolderRef Model::addLayerFolder(const std::string& name, bool visible, SULayerFolderRef parent,
                                       const Ids& ids)
{
    const char* op = "Model::addLayerFolder";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    // The parent is resolved before the folder is created, so a bad handle throws with nothing
    // added.
    LayerFolder* p = needIfGiven<LayerFolder>(model, parent.ptr, Kind::LayerFolder, op, "tag folder");
    checkIds(model, ids, op);
    LayerFolder* f = make<LayerFolder>(model);
    assignIds(model, f, ids, op);
    f->name = name;
    f->visible = visible;
    f->parent = p;
    model->folders.push_back(f);
    return {f};
}

SULayerRef Model::addLayer(const std::string& name, bool visible, SULayerFolderRef folder, const Ids& ids)
{
    const char* op = "Model::addLayer";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    LayerFolder* f = needIfGiven<LayerFolder>(model, folder.ptr, Kind::LayerFolder, op, "tag folder");
    // The name is reserved because create() has already made that tag and elements without a tag
    // stand for it.
    if (name == "Layer0")
        throw std::invalid_argument("Model::addLayer: \"Layer0\" always exists");
    checkIds(model, ids, op);
    Layer* l = make<Layer>(model);
    assignIds(model, l, ids, op);
    l->name = name;
    l->visible = visible;
    l->folder = f;
    model->layers.push_back(l);
    return {l};
}

// Makes only normal definitions, the kind that addInstance accepts; those of groups and images are
// made along with their single placement.
SUComponentDefinitionRef Model::addDefinition(const DefinitionSpec& spec)
{
    const char* op = "Model::addDefinition";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    checkIds(model, spec.ids, op);
    return {makeDefinition(model, spec, SUComponentType_Normal, op)};
}

SUEntitiesRef Model::entitiesOf(SUComponentDefinitionRef definition) const
{
    const char* op = "Model::entitiesOf";
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    return {need<Definition>(model, definition.ptr, Kind::Definition, op, "definition")->entities};
}

// Validates the loops, coordinates and handles first, and only then creates the face, fills it and
// places it.
SUFaceRef Model::addFace(SUEntitiesRef where, const FaceSpec& spec)
{
    const char* op = "Model::addFace";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    if (spec.outer.size() < 3)
        throw std::invalid_argument("Model::addFace: a face needs at least three vertices");
    // One coordinate list covers all loops, so the hole vertices are counted in: an outer loop of
    // 4 with one hole of 3 needs 7 entries per side, or none at all.
    size_t vertices = spec.outer.size();
    for (const auto& hole : spec.holes)
        vertices += hole.size();
    if ((!spec.front_uv.empty() && spec.front_uv.size() != vertices) ||
        (!spec.back_uv.empty() && spec.back_uv.size() != vertices))
        throw std::invalid_argument("Model::addFace: texture coordinates do not match the vertices");
    Material* back = needIfGiven<Material>(model, spec.back.ptr, Kind::Material, op, "material");
    // These two results are dropped on purpose: setElementCommon resolves the handles again, but a
    // bad one has to throw before the face exists.
    needIfGiven<Material>(model, spec.front.ptr, Kind::Material, op, "material");
    needIfGiven<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    Face* f = make<Face>(model);
    assignIds(model, f, spec.ids, op);
    setElementCommon(model, f, spec.front, spec.layer, spec.hidden, op);
    f->outer = spec.outer;
    f->holes = spec.holes;
    f->back = back;
    f->front_uv = spec.front_uv;
    f->back_uv = spec.back_uv;
    place(entities, f);
    return {f};
}

// Takes no material, tag or hidden flag, so setElementCommon is not called and the edge keeps its
// defaults.
SUEntityRef Model::addEdge(SUEntitiesRef where, SUPoint3D start, SUPoint3D end, const Ids& ids)
{
    const char* op = "Model::addEdge";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    checkIds(model, ids, op);
    Edge* e = make<Edge>(model);
    assignIds(model, e, ids, op);
    e->start = start;
    e->end = end;
    place(entities, e);
    return {e};
}

SUComponentInstanceRef Model::addInstance(SUEntitiesRef where, SUComponentDefinitionRef definition,
                                          const InstanceSpec& spec)
{
    const char* op = "Model::addInstance";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    Definition* d = need<Definition>(model, definition.ptr, Kind::Definition, op, "definition");
    if (d->type != SUComponentType_Normal)
        throw std::invalid_argument("Model::addInstance: groups and images have their own builders");
    // If A contains an instance of B, placing A inside B is refused: the search from A reaches B,
    // the owner of the target collection. Without this, code that descends through definitions
    // would never end.
    if (nests(d, entities->owner))
        throw std::invalid_argument("Model::addInstance: a definition cannot contain itself");
    needIfGiven<Material>(model, spec.material.ptr, Kind::Material, op, "material");
    needIfGiven<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    Instance* i = make<Instance>(model, Kind::Instance);
    assignIds(model, i, spec.ids, op);
    setElementCommon(model, i, spec.material, spec.layer, spec.hidden, op);
    i->definition = d;
    i->transform = spec.transform;
    i->name = spec.name;
    // The instance is recorded twice: here with its definition, wherever it is placed, and by
    // place() in the collection that holds it.
    d->instances.push_back(i);
    place(entities, i);
    return {i};
}

SUGroupRef Model::addGroup(SUEntitiesRef where, const InstanceSpec& spec, const DefinitionSpec& definition)
{
    const char* op = "Model::addGroup";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    needIfGiven<Material>(model, spec.material.ptr, Kind::Material, op, "material");
    needIfGiven<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    checkIds(model, definition.ids, op);
    // checkIds only knows ids already in the model, so it cannot see that the two requested ones
    // are equal. The first test is needed because two absent ids also compare equal.
    if (spec.ids.id && spec.ids.id == definition.ids.id)
        throw std::invalid_argument("Model::addGroup: the group and its definition share an id");
    Definition* d = makeDefinition(model, definition, SUComponentType_Group, op);
    Instance* g = make<Instance>(model, Kind::Group);
    assignIds(model, g, spec.ids, op);
    setElementCommon(model, g, spec.material, spec.layer, spec.hidden, op);
    g->definition = d;
    g->transform = spec.transform;
    g->name = spec.name;
    // The definition was made for this group alone, so the group is its first entry.
    d->instances.push_back(g);
    place(entities, g);
    return {g};
}

SUImageRef Model::addImage(SUEntitiesRef where, const ImageSpec& spec)
{
    const char* op = "Model::addImage";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    // A picture without pixels is allowed; the size then still gives the image its dimensions.
    if (!spec.rgba.empty() && spec.rgba.size() != spec.width * spec.height * 4)
        throw std::invalid_argument("Model::addImage: pixels do not match the image size");
    needIfGiven<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    checkIds(model, spec.definition.ids, op);
    Definition* d = makeDefinition(model, spec.definition, SUComponentType_Image, op);
    Instance* i = make<Instance>(model, Kind::Image);
    assignIds(model, i, spec.ids, op);
    // The empty material is deliberate: ImageSpec has none, and the picture is painted on the face
    // inside the definition.
    setElementCommon(model, i, {}, spec.layer, spec.hidden, op);
    i->definition = d;
    i->transform = spec.transform;
    i->file_name = spec.file_name;
    i->width = spec.width;
    i->height = spec.height;
    i->rgba = spec.rgba;
    d->instances.push_back(i);
    place(entities, i);
    // With either side zero, the definition stays empty and has no picture material.
    if (spec.width > 0 && spec.height > 0) {
        // The host keeps the picture as a face of the definition, in pixel units (the image's
        // transform places it), painted with a material of its own that the model does not list.
        Material* m = make<Material>(model);
        assignIds(model, m, {}, op);
        m->name = d->name;
        m->listed = false;
        m->type = SUMaterialType_Textured;
        TextureSpec picture;
        // Keeps only the part after the last slash or backslash: "C:\\pics\\wall.jpg" becomes
        // "wall.jpg". With no separator, find_last_of returns npos, and adding 1 wraps to 0, which
        // keeps the whole name.
        picture.file_name = spec.file_name.substr(spec.file_name.find_last_of("\\/") + 1);
        picture.width = spec.width;
        picture.height = spec.height;
        // The tile is as large as the face, so the picture covers it exactly once: 640 x 480
        // pixels give a 640 by 480 tile.
        picture.width_inches = double(spec.width);
        picture.height_inches = double(spec.height);
        picture.rgba = spec.rgba;
        m->texture = makeTexture(model, picture, op);
        model->materials.push_back(m);
        d->image_material = m;
        Face* f = make<Face>(model);
        assignIds(model, f, {}, op);
        double w = double(spec.width), h = double(spec.height);
        // Counter-clockwise seen from +z, which makes that side the front, the one that gets the
        // picture.
        f->outer = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
        f->material = m;
        place(d->entities, f);
        // Placing the face counted as a content change and replaced the GUID that makeDefinition
        // had set, so the requested one is put back.
        if (!spec.definition.guid.empty())
            d->guid = spec.definition.guid;
    }
    return {i};
}

// A dictionary is an entity with ids of its own, and it hangs on its owner instead of being placed
// in a collection. Adding one does not call touch(), so the GUID of the surrounding definition
// stays.
SUAttributeDictionaryRef Model::addAttributeDictionary(SUEntityRef entity, const std::string& name,
                                                       const Ids& ids)
{
    const char* op = "Model::addAttributeDictionary";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    Entity* owner = needEntity(model, entity.ptr, op);
    checkIds(model, ids, op);
    Dictionary* d = make<Dictionary>(model);
    assignIds(model, d, ids, op);
    d->name = name;
    d->owner = owner;
    owner->dictionaries.push_back(d);
    return {d};
}

// ---- Reading

SUComponentDefinitionRef Model::definitionOf(SUEntityRef instance) const
{
    const char* op = "Model::definitionOf";
    std::shared_lock lock(modelLock());
    return {needInstance(modelOf(m_data, op), instance.ptr, true, op)->definition};
}

std::vector<SUEntityRef> Model::selection() const
{
    // The handles are copied under the lock, so the result is a snapshot that later selection
    // changes do not alter.
    std::shared_lock lock(modelLock());
    std::vector<SUEntityRef> result;
    for (Entity* e : modelOf(m_data, "Model::selection")->selected)
        result.push_back({e});
    return result;
}

std::vector<SUComponentInstanceRef> Model::activePath() const
{
    std::shared_lock lock(modelLock());
    std::vector<SUComponentInstanceRef> result;
    for (Instance* i : modelOf(m_data, "Model::activePath")->active_path)
        result.push_back({i});
    return result;
}

SUTransformation Model::editTransform() const
{
    std::shared_lock lock(modelLock());
    // The qualifier is needed because the plain name would find this member function, which takes
    // no arguments.
    return detail::editTransform(*modelOf(m_data, "Model::editTransform"));
}

// An unknown id gives a null handle, not an exception. Do not keep the id of "Layer0" for later
// lookups, since the tag can be renumbered when an entity asks for it.
SUEntityRef Model::findEntityById(int32_t id) const
{
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(m_data, "Model::findEntityById");
    auto it = model->by_id.find(id);
    return {it == model->by_id.end() ? nullptr : it->second};
}

SUEntityRef Model::findEntityByPersistentId(int64_t persistent_id) const
{
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(m_data, "Model::findEntityByPersistentId");
    auto it = model->by_persistent_id.find(persistent_id);
    return {it == model->by_persistent_id.end() ? nullptr : it->second};
}

std::string Model::persistentIdPath(const std::vector<SUEntityRef>& path) const
{
    const char* op = "Model::persistentIdPath";
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(m_data, op);
    std::string text;
    for (SUEntityRef ref : path) {
        // The separator goes before each id but the first: persistent ids 12 and 40 give "12.40",
        // and an empty path gives an empty string.
        if (!text.empty())
            text += '.';
        text += std::to_string(needEntity(model, ref.ptr, op)->persistent_id);
    }
    return text;
}

// ---- Process-wide settings

void setApiVersion(size_t major, size_t minor)
{
    apiMajor = major;
    apiMinor = minor;
}

void setVersionNumber(uint64_t number) { sketchupVersionNumber = number; }
uint64_t versionNumber() { return sketchupVersionNumber; }

bool writePng(const std::string& path, size_t width, size_t height, const std::vector<uint8_t>& rgba)
{
    // The qualifier is required here and in the two readers below: the using-directive makes the
    // functions of `detail` visible under the same names and parameters, so a plain call would be
    // ambiguous.
    return detail::writePng(path, width, height, rgba);
}

bool readPng(const std::string& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba)
{
    return detail::readPng(path, width, height, rgba);
}

bool readPngBytes(const void* bytes, size_t size, size_t& width, size_t& height, std::vector<uint8_t>& rgba)
{
    return detail::readPngBytes(bytes, size, width, height, rgba);
}

namespace detail {
// Both pointers are written unconditionally, so the caller must pass two valid ones.
void apiVersion(size_t* major, size_t* minor)
{
    *major = apiMajor;
    *minor = apiMinor;
}
} // namespace detail

} // namespace su
