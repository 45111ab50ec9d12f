#pragma once
// Internal objects of the SketchUp stand-in. A handle's ptr is the address of one of these
// objects; the registries below tell live objects from stale or foreign pointers, so a bad handle
// is rejected without being dereferenced.
#include "platform/sketchup/Model.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace su::detail {

enum class Kind : uint8_t {
    Model,
    Entities,
    Selection,
    Face,
    Edge,
    Group,
    Instance,
    Image, // drawing elements
    Definition,
    Material,
    Layer,
    LayerFolder,
    Dictionary, // other entities
    Texture,
    String,
    MeshHelper,
    ImageRep,
    InstancePath,
    EntityList,
    EntityListIterator, // caller-owned
};

struct ModelData;
struct Entities;
struct Definition;
struct Material;
struct Layer;
struct Dictionary;

struct Object {
    Object(Kind k, ModelData* m) : kind(k), model(m) {}
    virtual ~Object() = default;
    Kind kind;
    bool erased = false;
    ModelData* model;
};

struct Entity : Object {
    using Object::Object;
    int32_t id = 0;
    int64_t persistent_id = 0;
    std::vector<Dictionary*> dictionaries;
};

struct Element : Entity {
    using Entity::Entity;
    Entities* parent = nullptr;
    Material* material = nullptr; // a face's front material
    Layer* layer = nullptr;       // null: untagged ("Layer0")
    bool hidden = false;
};

struct Face : Element {
    Face(ModelData* m) : Element(Kind::Face, m) {}
    std::vector<SUPoint3D> outer;
    std::vector<std::vector<SUPoint3D>> holes;
    Material* back = nullptr;
    std::vector<STQ> front_uv, back_uv;
};

struct Edge : Element {
    Edge(ModelData* m) : Element(Kind::Edge, m) {}
    SUPoint3D start{}, end{};
};

// Component instances, groups and images.
struct Instance : Element {
    Instance(ModelData* m, Kind k) : Element(k, m) {}
    Definition* definition = nullptr;
    SUTransformation transform{};
    std::string name;
    // Images only.
    std::string file_name;
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

struct Definition : Entity {
    Definition(ModelData* m) : Entity(Kind::Definition, m) {}
    std::string name;
    std::string guid;
    SUComponentType type = SUComponentType_Normal;
    SUComponentBehavior behavior{};
    Entities* entities = nullptr;
    std::vector<Instance*> instances;   // live instance objects
    Material* image_material = nullptr; // image definitions: the material of their picture face
};

struct Entities : Object {
    Entities(ModelData* m) : Object(Kind::Entities, m) {}
    Definition* owner = nullptr; // null: the model's root
    std::vector<Face*> faces;
    std::vector<Edge*> edges;
    std::vector<Instance*> groups, instances, images;
};

struct Texture : Object {
    Texture(ModelData* m) : Object(Kind::Texture, m) {}
    TextureSpec spec;
    double sScale() const { return 1.0 / (spec.width_inches > 0 ? spec.width_inches : double(spec.width)); }
    double tScale() const
    {
        return 1.0 / (spec.height_inches > 0 ? spec.height_inches : double(spec.height));
    }
};

struct Channel {
    bool enabled = false;
    Texture* texture = nullptr;
    double value = 0.0;
};

struct Material : Entity {
    Material(ModelData* m) : Entity(Kind::Material, m) {}
    std::string name;
    SUColor color{};
    double opacity = 1.0;
    SUMaterialType type = SUMaterialType_Colored;
    bool listed = true;
    Texture* texture = nullptr;
    SUMaterialWorkflow workflow = SUMaterialWorkflow_Classic;
    Channel metallic, roughness, normal, ao;
    SUMaterialNormalMapStyle normal_style = SUMaterialNormalMapStyle_OpenGL;
};

struct LayerFolder : Entity {
    LayerFolder(ModelData* m) : Entity(Kind::LayerFolder, m) {}
    std::string name;
    bool visible = true;
    LayerFolder* parent = nullptr;
};

struct Layer : Entity {
    Layer(ModelData* m) : Entity(Kind::Layer, m) {}
    std::string name;
    bool visible = true;
    LayerFolder* folder = nullptr;
};

struct Dictionary : Entity {
    Dictionary(ModelData* m) : Entity(Kind::Dictionary, m) {}
    std::string name;
    Entity* owner = nullptr;
};

struct Selection : Object {
    Selection(ModelData* m) : Object(Kind::Selection, m) {}
};

struct ModelData : Object {
    ModelData() : Object(Kind::Model, this) {}
    std::vector<std::unique_ptr<Object>> owned;
    Entities* root = nullptr;
    Selection* selection_object = nullptr;
    Layer* layer0 = nullptr;
    std::vector<Definition*> components, groups, images; // live definitions by type
    std::vector<Material*> materials;
    std::vector<Layer*> layers; // "Layer0" first
    std::vector<LayerFolder*> folders;
    std::vector<Entity*> selected;
    std::vector<Instance*> active_path;
    std::optional<SUTransformation> edit_override;
    bool edit_context_in_model_coordinates = true;
    std::unordered_map<int32_t, Entity*> by_id;
    std::unordered_map<int64_t, Entity*> by_persistent_id;
    int32_t next_id = 1;
    int64_t next_persistent_id = 1001;
    uint64_t revision = 0;
    int group_count = 0, image_count = 0;
};

// Caller-owned objects, outside any model.
struct String : Object {
    String() : Object(Kind::String, nullptr) {}
    std::string utf8;
};

struct MeshHelper : Object {
    MeshHelper() : Object(Kind::MeshHelper, nullptr) {}
    std::vector<SUPoint3D> vertices;
    std::vector<SUVector3D> normals;
    std::vector<SUPoint3D> front_stq, back_stq;
    std::vector<size_t> indices;
};

struct ImageRep : Object {
    ImageRep() : Object(Kind::ImageRep, nullptr) {}
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

struct InstancePath : Object {
    InstancePath() : Object(Kind::InstancePath, nullptr) {}
    std::vector<Entity*> elements;
};

struct EntityList : Object {
    EntityList() : Object(Kind::EntityList, nullptr) {}
    std::vector<Entity*> entities;
};

struct EntityListIterator : Object {
    EntityListIterator() : Object(Kind::EntityListIterator, nullptr) {}
    EntityList* list = nullptr;
    size_t position = 0;
};

// ---- Locks and registries
// A readers-writer lock that readers take by the million and writers seldom: a reader shares the
// slot of its thread, a writer owns every slot (in order), so readers touch no common memory.
class ReadMostlyMutex {
public:
    void lock()
    {
        for (Slot& slot : m_slots)
            slot.mutex.lock();
    }
    void unlock()
    {
        for (Slot& slot : m_slots)
            slot.mutex.unlock();
    }
    void lock_shared() { threadSlot().mutex.lock_shared(); }
    void unlock_shared() { threadSlot().mutex.unlock_shared(); }

private:
    struct alignas(64) Slot {
        std::shared_mutex mutex;
    };
    static constexpr size_t kSlots = 16;
    Slot& threadSlot();
    Slot m_slots[kSlots];
};

// Guards every model and the registry of model objects: C API readers share it, edits own it.
ReadMostlyMutex& modelLock();
// Live model objects of every model, tombstones included. Callers hold modelLock.
void registerObject(Object* object);
void unregisterObject(Object* object);
bool isRegistered(const void* ptr);
// Guard the registry of caller-owned objects and their contents; taken after modelLock. Strings
// and mesh helpers, made and released by the thousand on many threads, are registered by address
// in shards, each with its own lock; the other kinds share one registry and lock.
inline bool isShardedKind(Kind k) { return k == Kind::String || k == Kind::MeshHelper; }
std::shared_mutex& transientLock(Kind kind, const void* ptr);
void registerTransient(Object* object);
// Takes `ptr` out of the registry when it is a live object of `kind`, in one step under the
// registry's lock, so that of two releases of one handle only one gets it. True when taken.
bool takeTransient(Kind kind, const void* ptr);
bool isTransient(Kind kind, const void* ptr); // the caller holds transientLock(kind, ptr)

// The live object of one of the kinds, or null. Callers hold modelLock.
Object* liveObject(const void* ptr);
inline bool isElementKind(Kind k) { return k >= Kind::Face && k <= Kind::Image; }
inline bool isEntityKind(Kind k) { return k >= Kind::Face && k <= Kind::Dictionary; }
inline bool isInstanceKind(Kind k) { return k == Kind::Group || k == Kind::Instance || k == Kind::Image; }

template <class T>
T* live(const void* ptr, Kind kind)
{
    Object* o = liveObject(ptr);
    return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
inline Entity* liveEntity(const void* ptr)
{
    Object* o = liveObject(ptr);
    return o && isEntityKind(o->kind) ? static_cast<Entity*>(o) : nullptr;
}
inline Element* liveElement(const void* ptr)
{
    Object* o = liveObject(ptr);
    return o && isElementKind(o->kind) ? static_cast<Element*>(o) : nullptr;
}
// Groups, component instances and (where `images`) images.
inline Instance* liveInstance(const void* ptr, bool images)
{
    Object* o = liveObject(ptr);
    if (!o || !isInstanceKind(o->kind) || (o->kind == Kind::Image && !images))
        return nullptr;
    return static_cast<Instance*>(o);
}
// The caller holds transientLock(kind, ptr).
template <class T>
T* transient(const void* ptr, Kind kind)
{
    if (!ptr || !isTransient(kind, ptr))
        return nullptr;
    auto* o = static_cast<Object*>(const_cast<void*>(ptr));
    return o->kind == kind ? static_cast<T*>(o) : nullptr;
}

// ---- Model rules (callers hold modelLock)
// Depth of the definition on the active path, or -1.
int activeDepth(const ModelData& model, const Definition* definition);
// World transform of the active path down to and including depth `depth`.
SUTransformation activeWorld(const ModelData& model, int depth);
// The transform an instance, group or image reports (the host's edit-context quirk applied).
SUTransformation reportedTransform(const Instance& instance);
// What multiplies the positions of a collection's contents (identity outside open contexts).
SUTransformation contentsTransform(const Entities& entities);
size_t usedInstances(const Definition& definition);
// A new GUID for a definition whose contents changed.
void touch(Definition* definition);
inline void touch(Entities* entities)
{
    if (entities)
        touch(entities->owner);
}
SUTransformation editTransform(const ModelData& model);

// ---- Triangulation
struct Triangulation {
    SUVector3D normal{};         // unit normal of the front
    std::vector<size_t> indices; // counter-clockwise seen from the front
};
// Ear clipping of a planar polygon with holes; vertices are numbered outer loop first, then each
// hole. A degenerate polygon gives no triangles.
Triangulation triangulate(const std::vector<SUPoint3D>& outer,
                          const std::vector<std::vector<SUPoint3D>>& holes);

// ---- Images
// Writes RGBA pixels as a PNG file; false when the file cannot be written.
bool writePng(const std::string& path, size_t width, size_t height, const std::vector<uint8_t>& rgba);
// Reads a PNG file as RGBA pixels; false when it cannot be read or exceeds the pixel limits.
bool readPng(const std::string& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba);
// The same from the bytes of a PNG file in memory.
bool readPngBytes(const void* bytes, size_t size, size_t& width, size_t& height, std::vector<uint8_t>& rgba);

// ---- Calls and failure injection
struct FunctionSlot {
    std::atomic<uint64_t> calls{0};
    std::atomic<int> mode{0}; // 0 none, 1 counted, 2 always
    std::atomic<int> remaining{0};
    std::atomic<int> code{0};
    SUResult enter();
};
FunctionSlot& functionSlot(std::string_view name);

// Process-wide state.
extern std::atomic<ModelData*> activeModel;
void apiVersion(size_t* major, size_t* minor);

} // namespace su::detail

// Counts the call and returns an injected failure, before anything is read or written.
#define SU_ENTER()                                                                                           \
    static ::su::detail::FunctionSlot& su_slot = ::su::detail::functionSlot(__func__);                       \
    if (SUResult su_injected = su_slot.enter(); su_injected != SU_ERROR_NONE)                                \
    return su_injected
// The same for conversions, which answer an injected failure with a null handle.
#define SU_ENTER_REF(RefType)                                                                                \
    static ::su::detail::FunctionSlot& su_slot = ::su::detail::functionSlot(__func__);                       \
    if (su_slot.enter() != SU_ERROR_NONE)                                                                    \
        return RefType { nullptr }
