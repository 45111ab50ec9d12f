#include "platform/sketchup/Model.h"

#include "platform/sketchup/ModelData.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace su {

using namespace detail;

// ---- Transformations

SUTransformation identity()
{
    SUTransformation t{};
    t.values[0] = t.values[5] = t.values[10] = t.values[15] = 1.0;
    return t;
}

SUTransformation translation(double x, double y, double z)
{
    SUTransformation t = identity();
    t.values[12] = x;
    t.values[13] = y;
    t.values[14] = z;
    return t;
}

SUTransformation rotation(SUVector3D axis, double radians)
{
    double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length == 0)
        throw std::invalid_argument("su::rotation: zero axis");
    double x = axis.x / length, y = axis.y / length, z = axis.z / length;
    double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    SUTransformation t = identity();
    // Column-major: column j holds the image of axis j.
    t.values[0] = c + x * x * k;
    t.values[1] = y * x * k + z * s;
    t.values[2] = z * x * k - y * s;
    t.values[4] = x * y * k - z * s;
    t.values[5] = c + y * y * k;
    t.values[6] = z * y * k + x * s;
    t.values[8] = x * z * k + y * s;
    t.values[9] = y * z * k - x * s;
    t.values[10] = c + z * z * k;
    return t;
}

SUTransformation scaling(double sx, double sy, double sz)
{
    SUTransformation t = identity();
    t.values[0] = sx;
    t.values[5] = sy;
    t.values[10] = sz;
    return t;
}

SUTransformation multiply(const SUTransformation& a, const SUTransformation& b)
{
    // Column-major storage: element (row r, column c) is values[c * 4 + r]; a after b is a * b.
    SUTransformation out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.values[k * 4 + r] * b.values[c * 4 + k];
            out.values[c * 4 + r] = sum;
        }
    return out;
}

std::optional<SUTransformation> inverse(const SUTransformation& t)
{
    // Gauss-Jordan with partial pivoting on [M | I]; the storage order does not matter for
    // inversion, since (M^T)^-1 = (M^-1)^T.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = t.values[r * 4 + c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    double scale = 0;
    for (double v : t.values)
        scale = std::max(scale, std::abs(v));
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        if (!(std::abs(a[pivot][col]) > 1e-14 * scale))
            return std::nullopt;
        std::swap(a[pivot], a[col]);
        double p = a[col][col];
        for (double& v : a[col])
            v /= p;
        for (int r = 0; r < 4; ++r)
            if (r != col && a[r][col] != 0) {
                double f = a[r][col];
                for (int c = 0; c < 8; ++c)
                    a[r][c] -= f * a[col][c];
            }
    }
    SUTransformation out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.values[r * 4 + c] = a[r][c + 4];
    return out;
}

SUPoint3D transformPoint(const SUTransformation& t, SUPoint3D p)
{
    const double* m = t.values;
    double x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    double y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    double z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (w != 1.0 && w != 0.0)
        return {x / w, y / w, z / w};
    return {x, y, z};
}

namespace {

std::atomic<size_t> apiMajor{12}, apiMinor{0};
std::atomic<uint64_t> sketchupVersionNumber{2400000000ull};

ModelData* modelOf(void* data, const char* op)
{
    if (!data || !isRegistered(data) || static_cast<Object*>(data)->kind != Kind::Model)
        throw std::invalid_argument(std::string(op) + ": the model was released or never created");
    return static_cast<ModelData*>(data);
}

template <class T>
T* need(ModelData* model, const void* ptr, Kind kind, const char* op, const char* what)
{
    Object* o = liveObject(ptr);
    if (!o || o->kind != kind || o->model != model)
        throw std::invalid_argument(std::string(op) + ": not a " + what + " of this model");
    return static_cast<T*>(o);
}

template <class T>
T* optional(ModelData* model, const void* ptr, Kind kind, const char* op, const char* what)
{
    return ptr ? need<T>(model, ptr, kind, op, what) : nullptr;
}

Entity* needEntity(ModelData* model, const void* ptr, const char* op)
{
    Entity* e = liveEntity(ptr);
    if (!e || e->model != model)
        throw std::invalid_argument(std::string(op) + ": not an entity of this model");
    return e;
}

Element* needElement(ModelData* model, const void* ptr, const char* op)
{
    Element* e = liveElement(ptr);
    if (!e || e->model != model)
        throw std::invalid_argument(std::string(op) + ": not a drawing element of this model");
    return e;
}

Instance* needInstance(ModelData* model, const void* ptr, bool images, const char* op)
{
    Instance* i = liveInstance(ptr, images);
    if (!i || i->model != model)
        throw std::invalid_argument(std::string(op) + ": not an instance or group of this model");
    return i;
}

template <class T, class... Args>
T* make(ModelData* model, Args&&... args)
{
    auto object = std::make_unique<T>(model, std::forward<Args>(args)...);
    T* raw = object.get();
    model->owned.push_back(std::move(object));
    registerObject(raw);
    return raw;
}

int32_t freshId(ModelData* model)
{
    while (model->byId.count(model->nextId))
        ++model->nextId;
    return model->nextId++;
}

int64_t freshPersistentId(ModelData* model)
{
    while (model->byPersistentId.count(model->nextPersistentId))
        ++model->nextPersistentId;
    return model->nextPersistentId++;
}

// "Layer0" is made with the model, before anyone could name its ids: an explicit id that it
// holds is given to the asker and "Layer0" takes a fresh one.
void yieldLayer0Ids(ModelData* model, const Ids& ids)
{
    Layer* layer0 = model->layer0;
    if (ids.id && *ids.id == layer0->id) {
        model->byId.erase(layer0->id);
        layer0->id = freshId(model);
        model->byId[layer0->id] = layer0;
    }
    if (ids.persistentId && *ids.persistentId == layer0->persistentId) {
        model->byPersistentId.erase(layer0->persistentId);
        layer0->persistentId = freshPersistentId(model);
        model->byPersistentId[layer0->persistentId] = layer0;
    }
}

bool idTaken(const ModelData* model, int32_t id)
{
    auto it = model->byId.find(id);
    return it != model->byId.end() && it->second != model->layer0;
}

bool persistentIdTaken(const ModelData* model, int64_t pid)
{
    auto it = model->byPersistentId.find(pid);
    return it != model->byPersistentId.end() && it->second != model->layer0;
}

void assignIds(ModelData* model, Entity* entity, const Ids& ids, const char* op)
{
    if (model->layer0 && entity != model->layer0 && !(ids.id && idTaken(model, *ids.id)) &&
        !(ids.persistentId && persistentIdTaken(model, *ids.persistentId)))
        yieldLayer0Ids(model, ids);
    if (ids.id) {
        if (model->byId.count(*ids.id))
            throw std::invalid_argument(std::string(op) + ": entity id " + std::to_string(*ids.id) +
                                        " is taken");
        entity->id = *ids.id;
    } else {
        while (model->byId.count(model->nextId))
            ++model->nextId;
        entity->id = model->nextId++;
    }
    if (ids.persistentId) {
        if (model->byPersistentId.count(*ids.persistentId))
            throw std::invalid_argument(std::string(op) + ": persistent id " +
                                        std::to_string(*ids.persistentId) + " is taken");
        entity->persistentId = *ids.persistentId;
    } else {
        while (model->byPersistentId.count(model->nextPersistentId))
            ++model->nextPersistentId;
        entity->persistentId = model->nextPersistentId++;
    }
    model->byId[entity->id] = entity;
    model->byPersistentId[entity->persistentId] = entity;
}

// Ids are checked before anything is created, so a rejected builder call changes nothing.
void checkIds(ModelData* model, const Ids& ids, const char* op)
{
    if (ids.id && idTaken(model, *ids.id))
        throw std::invalid_argument(std::string(op) + ": entity id " + std::to_string(*ids.id) + " is taken");
    if (ids.persistentId && persistentIdTaken(model, *ids.persistentId))
        throw std::invalid_argument(std::string(op) + ": persistent id " + std::to_string(*ids.persistentId) +
                                    " is taken");
}

Texture* makeTexture(ModelData* model, const TextureSpec& spec, const char* op)
{
    if (spec.width == 0 || spec.height == 0)
        throw std::invalid_argument(std::string(op) + ": a texture needs a pixel size");
    if (!spec.rgba.empty() && spec.rgba.size() != spec.width * spec.height * 4)
        throw std::invalid_argument(std::string(op) + ": texture pixels do not match its size");
    Texture* texture = make<Texture>(model);
    texture->spec = spec;
    return texture;
}

void retire(Texture* texture)
{
    if (texture)
        texture->erased = true;
}

void applyMaterial(ModelData* model, Material* m, const MaterialSpec& spec, const char* op)
{
    auto channel = [&](Channel& c, const MaterialChannel& s) {
        retire(c.texture);
        c.enabled = s.enabled;
        c.value = s.value;
        c.texture = s.texture ? makeTexture(model, *s.texture, op) : nullptr;
    };
    if (!spec.name.empty() || m->name.empty())
        m->name = spec.name;
    m->color = spec.color;
    m->opacity = spec.opacity;
    m->listed = spec.listed;
    retire(m->texture);
    m->texture = spec.texture ? makeTexture(model, *spec.texture, op) : nullptr;
    m->type = !spec.texture    ? SUMaterialType_Colored
              : spec.colorized ? SUMaterialType_ColorizedTexture
                               : SUMaterialType_Textured;
    m->workflow = spec.workflow;
    channel(m->metallic, spec.metallic);
    channel(m->roughness, spec.roughness);
    channel(m->normal, spec.normal);
    channel(m->ao, spec.ao);
    m->normalStyle = spec.normalStyle;
}

void checkTextures(const MaterialSpec& spec, const char* op)
{
    for (const auto* t : {&spec.texture, &spec.metallic.texture, &spec.roughness.texture,
                          &spec.normal.texture, &spec.ao.texture})
        if (*t) {
            if ((*t)->width == 0 || (*t)->height == 0)
                throw std::invalid_argument(std::string(op) + ": a texture needs a pixel size");
            if (!(*t)->rgba.empty() && (*t)->rgba.size() != (*t)->width * (*t)->height * 4)
                throw std::invalid_argument(std::string(op) + ": texture pixels do not match its size");
        }
}

Definition* makeDefinition(ModelData* model, const DefinitionSpec& spec, SUComponentType type, const char* op)
{
    Definition* d = make<Definition>(model);
    assignIds(model, d, spec.ids, op);
    d->type = type;
    d->name = spec.name;
    if (d->name.empty() && type == SUComponentType_Group)
        d->name = "Group#" + std::to_string(++model->groupCount);
    if (d->name.empty() && type == SUComponentType_Image)
        d->name = "Image#" + std::to_string(++model->imageCount);
    d->behavior.component_always_faces_camera = spec.alwaysFacesCamera;
    d->entities = make<Entities>(model);
    d->entities->owner = d;
    touch(d);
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
    if (!inner)
        return false;
    if (outer == inner)
        return true;
    for (auto* list : {&outer->entities->instances, &outer->entities->groups})
        for (const Instance* i : *list)
            if (nests(i->definition, inner))
                return true;
    return false;
}

void setElementCommon(ModelData* model, Element* e, SUMaterialRef material, SULayerRef layer, bool hidden,
                      const char* op)
{
    e->material = optional<Material>(model, material.ptr, Kind::Material, op, "material");
    e->layer = optional<Layer>(model, layer.ptr, Kind::Layer, op, "tag");
    if (e->layer == model->layer0)
        e->layer = nullptr;
    e->hidden = hidden;
}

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
    touch(where);
}

template <class T>
void removeFrom(std::vector<T*>& list, const void* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void eraseDefinition(ModelData* model, Definition* d);

template <class F>
void forEachLiveElement(ModelData* model, F&& f);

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
        if (changed)
            touch(el->parent);
    });
    for (Texture* t :
         {m->texture, m->metallic.texture, m->roughness.texture, m->normal.texture, m->ao.texture})
        retire(t);
    removeFrom(model->materials, m);
    m->erased = true;
}

void eraseElement(ModelData* model, Element* e)
{
    if (e->erased)
        return;
    Entities* parent = e->parent;
    removeFrom(parent->faces, e);
    removeFrom(parent->edges, e);
    removeFrom(parent->groups, e);
    removeFrom(parent->instances, e);
    removeFrom(parent->images, e);
    e->erased = true;
    removeFrom(model->selected, e);
    auto open = std::find(model->activePath.begin(), model->activePath.end(), e);
    if (open != model->activePath.end()) {
        model->activePath.erase(open, model->activePath.end());
        model->editOverride.reset();
    }
    touch(parent);
    if (isInstanceKind(e->kind)) {
        auto* i = static_cast<Instance*>(e);
        removeFrom(i->definition->instances, i);
        if (e->kind != Kind::Instance)
            eraseDefinition(model, i->definition);
    }
}

void eraseDefinition(ModelData* model, Definition* d)
{
    if (d->erased)
        return;
    d->erased = true; // first, so that its instances do not come back here
    for (Instance* i : std::vector<Instance*>(d->instances))
        eraseElement(model, i);
    Entities* contents = d->entities;
    std::vector<Element*> elements;
    elements.insert(elements.end(), contents->faces.begin(), contents->faces.end());
    elements.insert(elements.end(), contents->edges.begin(), contents->edges.end());
    elements.insert(elements.end(), contents->groups.begin(), contents->groups.end());
    elements.insert(elements.end(), contents->instances.begin(), contents->instances.end());
    elements.insert(elements.end(), contents->images.begin(), contents->images.end());
    for (Element* e : elements)
        eraseElement(model, e);
    contents->erased = true;
    removeFrom(model->components, d);
    removeFrom(model->groups, d);
    removeFrom(model->images, d);
    removeFrom(model->selected, d);
    if (d->imageMaterial && !d->imageMaterial->erased)
        eraseMaterial(model, d->imageMaterial);
}

template <class F>
void forEachLiveElement(ModelData* model, F&& f)
{
    for (auto& o : model->owned)
        if (!o->erased && isElementKind(o->kind))
            f(static_cast<Element*>(o.get()));
}

} // namespace

// ---- Model lifetime

Model Model::create()
{
    std::unique_lock lock(modelLock());
    auto* model = new ModelData();
    registerObject(model);
    model->root = make<Entities>(model);
    model->selectionObject = make<Selection>(model);
    model->layer0 = make<Layer>(model);
    assignIds(model, model->layer0, {}, "Model::create");
    model->layer0->name = "Layer0";
    model->layers.push_back(model->layer0);
    return Model(model);
}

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
    activeModel.store(model.data_ ? modelOf(model.data_, "Model::setActive") : nullptr);
}

void Model::release()
{
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, "Model::release");
    for (auto& o : model->owned)
        unregisterObject(o.get());
    unregisterObject(model);
    ModelData* expected = model;
    activeModel.compare_exchange_strong(expected, nullptr);
    delete model;
    data_ = nullptr;
}

ScopedModel::~ScopedModel()
{
    if (Model::fromRef(model_.ref()).valid())
        model_.release();
}

// ---- Building

SUEntitiesRef Model::rootEntities() const
{
    std::shared_lock lock(modelLock());
    return {modelOf(data_, "Model::rootEntities")->root};
}

SULayerRef Model::layer0() const
{
    std::shared_lock lock(modelLock());
    return {modelOf(data_, "Model::layer0")->layer0};
}

SUMaterialRef Model::addMaterial(const MaterialSpec& spec)
{
    const char* op = "Model::addMaterial";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    checkIds(model, spec.ids, op);
    checkTextures(spec, op);
    Material* m = make<Material>(model);
    assignIds(model, m, spec.ids, op);
    applyMaterial(model, m, spec, op);
    model->materials.push_back(m);
    return {m};
}

SULayerFolderRef Model::addLayerFolder(const std::string& name, bool visible, SULayerFolderRef parent,
                                       const Ids& ids)
{
    const char* op = "Model::addLayerFolder";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    LayerFolder* p = optional<LayerFolder>(model, parent.ptr, Kind::LayerFolder, op, "tag folder");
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
    ModelData* model = modelOf(data_, op);
    LayerFolder* f = optional<LayerFolder>(model, folder.ptr, Kind::LayerFolder, op, "tag folder");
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

SUComponentDefinitionRef Model::addDefinition(const DefinitionSpec& spec)
{
    const char* op = "Model::addDefinition";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    checkIds(model, spec.ids, op);
    return {makeDefinition(model, spec, SUComponentType_Normal, op)};
}

SUEntitiesRef Model::entitiesOf(SUComponentDefinitionRef definition) const
{
    const char* op = "Model::entitiesOf";
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    return {need<Definition>(model, definition.ptr, Kind::Definition, op, "definition")->entities};
}

SUFaceRef Model::addFace(SUEntitiesRef where, const FaceSpec& spec)
{
    const char* op = "Model::addFace";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    if (spec.outer.size() < 3)
        throw std::invalid_argument("Model::addFace: a face needs at least three vertices");
    size_t vertices = spec.outer.size();
    for (const auto& hole : spec.holes)
        vertices += hole.size();
    if ((!spec.frontUV.empty() && spec.frontUV.size() != vertices) ||
        (!spec.backUV.empty() && spec.backUV.size() != vertices))
        throw std::invalid_argument("Model::addFace: texture coordinates do not match the vertices");
    Material* back = optional<Material>(model, spec.back.ptr, Kind::Material, op, "material");
    optional<Material>(model, spec.front.ptr, Kind::Material, op, "material");
    optional<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    Face* f = make<Face>(model);
    assignIds(model, f, spec.ids, op);
    setElementCommon(model, f, spec.front, spec.layer, spec.hidden, op);
    f->outer = spec.outer;
    f->holes = spec.holes;
    f->back = back;
    f->frontUV = spec.frontUV;
    f->backUV = spec.backUV;
    place(entities, f);
    return {f};
}

SUEntityRef Model::addEdge(SUEntitiesRef where, SUPoint3D start, SUPoint3D end, const Ids& ids)
{
    const char* op = "Model::addEdge";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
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
    ModelData* model = modelOf(data_, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    Definition* d = need<Definition>(model, definition.ptr, Kind::Definition, op, "definition");
    if (d->type != SUComponentType_Normal)
        throw std::invalid_argument("Model::addInstance: groups and images have their own builders");
    if (nests(d, entities->owner))
        throw std::invalid_argument("Model::addInstance: a definition cannot contain itself");
    optional<Material>(model, spec.material.ptr, Kind::Material, op, "material");
    optional<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    Instance* i = make<Instance>(model, Kind::Instance);
    assignIds(model, i, spec.ids, op);
    setElementCommon(model, i, spec.material, spec.layer, spec.hidden, op);
    i->definition = d;
    i->transform = spec.transform;
    i->name = spec.name;
    d->instances.push_back(i);
    place(entities, i);
    return {i};
}

SUGroupRef Model::addGroup(SUEntitiesRef where, const InstanceSpec& spec, const DefinitionSpec& definition)
{
    const char* op = "Model::addGroup";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    optional<Material>(model, spec.material.ptr, Kind::Material, op, "material");
    optional<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    checkIds(model, definition.ids, op);
    if (spec.ids.id && spec.ids.id == definition.ids.id)
        throw std::invalid_argument("Model::addGroup: the group and its definition share an id");
    Definition* d = makeDefinition(model, definition, SUComponentType_Group, op);
    Instance* g = make<Instance>(model, Kind::Group);
    assignIds(model, g, spec.ids, op);
    setElementCommon(model, g, spec.material, spec.layer, spec.hidden, op);
    g->definition = d;
    g->transform = spec.transform;
    g->name = spec.name;
    d->instances.push_back(g);
    place(entities, g);
    return {g};
}

SUImageRef Model::addImage(SUEntitiesRef where, const ImageSpec& spec)
{
    const char* op = "Model::addImage";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Entities* entities = need<Entities>(model, where.ptr, Kind::Entities, op, "collection");
    if (!spec.rgba.empty() && spec.rgba.size() != spec.width * spec.height * 4)
        throw std::invalid_argument("Model::addImage: pixels do not match the image size");
    optional<Layer>(model, spec.layer.ptr, Kind::Layer, op, "tag");
    checkIds(model, spec.ids, op);
    checkIds(model, spec.definition.ids, op);
    Definition* d = makeDefinition(model, spec.definition, SUComponentType_Image, op);
    Instance* i = make<Instance>(model, Kind::Image);
    assignIds(model, i, spec.ids, op);
    setElementCommon(model, i, {}, spec.layer, spec.hidden, op);
    i->definition = d;
    i->transform = spec.transform;
    i->fileName = spec.fileName;
    i->width = spec.width;
    i->height = spec.height;
    i->rgba = spec.rgba;
    d->instances.push_back(i);
    place(entities, i);
    if (spec.width > 0 && spec.height > 0) {
        // The host keeps the picture as a face of the definition, in pixel units (the image's
        // transform places it), painted with a material of its own that the model does not list.
        Material* m = make<Material>(model);
        assignIds(model, m, {}, op);
        m->name = d->name;
        m->listed = false;
        m->type = SUMaterialType_Textured;
        TextureSpec picture;
        picture.fileName = spec.fileName.substr(spec.fileName.find_last_of("\\/") + 1);
        picture.width = spec.width;
        picture.height = spec.height;
        picture.widthInches = double(spec.width);
        picture.heightInches = double(spec.height);
        picture.rgba = spec.rgba;
        m->texture = makeTexture(model, picture, op);
        model->materials.push_back(m);
        d->imageMaterial = m;
        Face* f = make<Face>(model);
        assignIds(model, f, {}, op);
        double w = double(spec.width), h = double(spec.height);
        f->outer = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
        f->material = m;
        place(d->entities, f);
        if (!spec.definition.guid.empty())
            d->guid = spec.definition.guid;
    }
    return {i};
}

SUAttributeDictionaryRef Model::addAttributeDictionary(SUEntityRef entity, const std::string& name,
                                                       const Ids& ids)
{
    const char* op = "Model::addAttributeDictionary";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Entity* owner = needEntity(model, entity.ptr, op);
    checkIds(model, ids, op);
    Dictionary* d = make<Dictionary>(model);
    assignIds(model, d, ids, op);
    d->name = name;
    d->owner = owner;
    owner->dictionaries.push_back(d);
    return {d};
}

// ---- Editing

void Model::setTransform(SUEntityRef instance, const SUTransformation& transform)
{
    const char* op = "Model::setTransform";
    std::unique_lock lock(modelLock());
    Instance* i = needInstance(modelOf(data_, op), instance.ptr, true, op);
    i->transform = transform;
    touch(i->parent);
}

void Model::setMaterial(SUEntityRef element, SUMaterialRef material)
{
    const char* op = "Model::setMaterial";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Element* e = needElement(model, element.ptr, op);
    e->material = optional<Material>(model, material.ptr, Kind::Material, op, "material");
    touch(e->parent);
}

void Model::setFaceMaterials(SUFaceRef face, SUMaterialRef front, SUMaterialRef back)
{
    const char* op = "Model::setFaceMaterials";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Face* f = need<Face>(model, face.ptr, Kind::Face, op, "face");
    Material* fm = optional<Material>(model, front.ptr, Kind::Material, op, "material");
    Material* bm = optional<Material>(model, back.ptr, Kind::Material, op, "material");
    f->material = fm;
    f->back = bm;
    touch(f->parent);
}

void Model::setHidden(SUEntityRef element, bool hidden)
{
    const char* op = "Model::setHidden";
    std::unique_lock lock(modelLock());
    Element* e = needElement(modelOf(data_, op), element.ptr, op);
    e->hidden = hidden;
    touch(e->parent);
}

void Model::setLayer(SUEntityRef element, SULayerRef layer)
{
    const char* op = "Model::setLayer";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Element* e = needElement(model, element.ptr, op);
    Layer* l = optional<Layer>(model, layer.ptr, Kind::Layer, op, "tag");
    e->layer = l == model->layer0 ? nullptr : l;
    touch(e->parent);
}

void Model::setLayerVisible(SULayerRef layer, bool visible)
{
    const char* op = "Model::setLayerVisible";
    std::unique_lock lock(modelLock());
    need<Layer>(modelOf(data_, op), layer.ptr, Kind::Layer, op, "tag")->visible = visible;
}

void Model::setLayerFolderVisible(SULayerFolderRef folder, bool visible)
{
    const char* op = "Model::setLayerFolderVisible";
    std::unique_lock lock(modelLock());
    need<LayerFolder>(modelOf(data_, op), folder.ptr, Kind::LayerFolder, op, "tag folder")->visible = visible;
}

void Model::setName(SUEntityRef entity, const std::string& name)
{
    const char* op = "Model::setName";
    std::unique_lock lock(modelLock());
    Entity* e = needEntity(modelOf(data_, op), entity.ptr, op);
    switch (e->kind) {
    case Kind::Group:
    case Kind::Instance: static_cast<Instance*>(e)->name = name; break;
    case Kind::Definition: static_cast<Definition*>(e)->name = name; break;
    case Kind::Material: static_cast<Material*>(e)->name = name; break;
    case Kind::Layer:
        if (e == e->model->layer0 || name == "Layer0")
            throw std::invalid_argument("Model::setName: \"Layer0\" keeps its name");
        static_cast<Layer*>(e)->name = name;
        break;
    case Kind::LayerFolder: static_cast<LayerFolder*>(e)->name = name; break;
    default: throw std::invalid_argument("Model::setName: this kind of entity has no name");
    }
}

void Model::updateMaterial(SUMaterialRef material, const MaterialSpec& spec)
{
    const char* op = "Model::updateMaterial";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Material* m = need<Material>(model, material.ptr, Kind::Material, op, "material");
    checkTextures(spec, op);
    applyMaterial(model, m, spec, op);
}

void Model::setBehavior(SUComponentDefinitionRef definition, bool alwaysFacesCamera)
{
    const char* op = "Model::setBehavior";
    std::unique_lock lock(modelLock());
    need<Definition>(modelOf(data_, op), definition.ptr, Kind::Definition, op, "definition")
        ->behavior.component_always_faces_camera = alwaysFacesCamera;
}

void Model::setGuid(SUComponentDefinitionRef definition, const std::string& guid)
{
    const char* op = "Model::setGuid";
    if (guid.empty())
        throw std::invalid_argument("Model::setGuid: empty GUID");
    std::unique_lock lock(modelLock());
    need<Definition>(modelOf(data_, op), definition.ptr, Kind::Definition, op, "definition")->guid = guid;
}

void Model::erase(SUEntityRef entity)
{
    const char* op = "Model::erase";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    Entity* e = needEntity(model, entity.ptr, op);
    switch (e->kind) {
    case Kind::Definition: eraseDefinition(model, static_cast<Definition*>(e)); break;
    case Kind::Material: eraseMaterial(model, static_cast<Material*>(e)); break;
    case Kind::Layer:
        if (e == model->layer0)
            throw std::invalid_argument("Model::erase: \"Layer0\" cannot be erased");
        forEachLiveElement(model, [&](Element* el) {
            if (el->layer == e) {
                el->layer = nullptr;
                touch(el->parent);
            }
        });
        removeFrom(model->layers, e);
        e->erased = true;
        break;
    case Kind::LayerFolder: {
        auto* f = static_cast<LayerFolder*>(e);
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
    default: eraseElement(model, static_cast<Element*>(e)); break;
    }
    removeFrom(model->selected, e);
}

void Model::setSelection(const std::vector<SUEntityRef>& entities)
{
    const char* op = "Model::setSelection";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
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
    ModelData* model = modelOf(data_, op);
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
    modelOf(data_, "Model::clearSelection")->selected.clear();
}

void Model::setActivePath(const std::vector<SUComponentInstanceRef>& path)
{
    const char* op = "Model::setActivePath";
    std::unique_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    std::vector<Instance*> chain;
    const Definition* container = nullptr;
    for (SUComponentInstanceRef ref : path) {
        Instance* i = needInstance(model, ref.ptr, false, op);
        if (i->parent->owner != container)
            throw std::invalid_argument(
                "Model::setActivePath: each instance must lie in the previous one's definition");
        chain.push_back(i);
        container = i->definition;
    }
    model->activePath = std::move(chain);
    model->editOverride.reset();
}

void Model::setEditTransform(std::optional<SUTransformation> transform)
{
    std::unique_lock lock(modelLock());
    modelOf(data_, "Model::setEditTransform")->editOverride = transform;
}

void Model::setEditContextInModelCoordinates(bool on)
{
    std::unique_lock lock(modelLock());
    modelOf(data_, "Model::setEditContextInModelCoordinates")->editContextInModelCoordinates = on;
}

// ---- Reading

SUComponentDefinitionRef Model::definitionOf(SUEntityRef instance) const
{
    const char* op = "Model::definitionOf";
    std::shared_lock lock(modelLock());
    return {needInstance(modelOf(data_, op), instance.ptr, true, op)->definition};
}

std::vector<SUEntityRef> Model::selection() const
{
    std::shared_lock lock(modelLock());
    std::vector<SUEntityRef> result;
    for (Entity* e : modelOf(data_, "Model::selection")->selected)
        result.push_back({e});
    return result;
}

std::vector<SUComponentInstanceRef> Model::activePath() const
{
    std::shared_lock lock(modelLock());
    std::vector<SUComponentInstanceRef> result;
    for (Instance* i : modelOf(data_, "Model::activePath")->activePath)
        result.push_back({i});
    return result;
}

SUTransformation Model::editTransform() const
{
    std::shared_lock lock(modelLock());
    return detail::editTransform(*modelOf(data_, "Model::editTransform"));
}

SUEntityRef Model::findEntityById(int32_t id) const
{
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(data_, "Model::findEntityById");
    auto it = model->byId.find(id);
    return {it == model->byId.end() ? nullptr : it->second};
}

SUEntityRef Model::findEntityByPersistentId(int64_t persistentId) const
{
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(data_, "Model::findEntityByPersistentId");
    auto it = model->byPersistentId.find(persistentId);
    return {it == model->byPersistentId.end() ? nullptr : it->second};
}

std::string Model::persistentIdPath(const std::vector<SUEntityRef>& path) const
{
    const char* op = "Model::persistentIdPath";
    std::shared_lock lock(modelLock());
    ModelData* model = modelOf(data_, op);
    std::string text;
    for (SUEntityRef ref : path) {
        if (!text.empty())
            text += '.';
        text += std::to_string(needEntity(model, ref.ptr, op)->persistentId);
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
    return detail::writePng(path, width, height, rgba);
}

bool readPng(const std::string& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba)
{
    return detail::readPng(path, width, height, rgba);
}

namespace detail {
void apiVersion(size_t* major, size_t* minor)
{
    *major = apiMajor;
    *minor = apiMinor;
}
} // namespace detail

} // namespace su
