#pragma once
// Helpers shared by the C API translation units.
#include "platform/sketchup/ModelData.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <type_traits>

// Readers share the model lock for the whole call.
#define SU_READ std::shared_lock su_read_lock(::su::detail::modelLock())

namespace su::detail {

// Writes `value` into a caller-created string.
inline SUResult setString(SUStringRef* out, const std::string& value)
{
    if (!out)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    std::shared_lock lock(transientLock(Kind::String, out->ptr));
    auto* s = transient<String>(out->ptr, Kind::String);
    if (!s)
        return SU_ERROR_INVALID_OUTPUT;
    s->utf8 = value;
    return SU_ERROR_NONE;
}

template <class Ref, class T>
SUResult copyOut(const std::vector<T*>& items, size_t len, Ref out[], size_t* count)
{
    if (!out || !count)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    size_t n = std::min(len, items.size());
    for (size_t i = 0; i < n; ++i)
        out[i] = Ref{items[i]};
    *count = n;
    return SU_ERROR_NONE;
}

template <class T>
SUResult setOut(T* out, const T& value)
{
    if (!out)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    *out = value;
    return SU_ERROR_NONE;
}

// Sets a handle output to an object that may be missing: SU_ERROR_NO_DATA when it is.
template <class Ref, class T>
SUResult setPresent(Ref* out, T* object)
{
    if (!out)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    if (!object)
        return SU_ERROR_NO_DATA;
    out->ptr = object;
    return SU_ERROR_NONE;
}

// A caller's instance path to fill, or a new one when it holds none.
InstancePath* pathFor(SUInstancePathRef* out);

// ---- Getters
// The object a handle names, or null for a null, stale or foreign handle or one of another
// kind. Model objects are looked up under modelLock, caller-owned ones under transientLock.
inline ModelData* lookup(SUModelRef ref) { return live<ModelData>(ref.ptr, Kind::Model); }
inline Selection* lookup(SUSelectionRef ref) { return live<Selection>(ref.ptr, Kind::Selection); }
inline Entities* lookup(SUEntitiesRef ref) { return live<Entities>(ref.ptr, Kind::Entities); }
inline Entity* lookup(SUEntityRef ref) { return liveEntity(ref.ptr); }
inline Element* lookup(SUDrawingElementRef ref) { return liveElement(ref.ptr); }
inline Face* lookup(SUFaceRef ref) { return live<Face>(ref.ptr, Kind::Face); }
inline Instance* lookup(SUGroupRef ref) { return live<Instance>(ref.ptr, Kind::Group); }
// Groups and images are component instances too.
inline Instance* lookup(SUComponentInstanceRef ref) { return liveInstance(ref.ptr, true); }
inline Instance* lookup(SUImageRef ref) { return live<Instance>(ref.ptr, Kind::Image); }
inline Definition* lookup(SUComponentDefinitionRef ref)
{
    return live<Definition>(ref.ptr, Kind::Definition);
}
inline Dictionary* lookup(SUAttributeDictionaryRef ref)
{
    return live<Dictionary>(ref.ptr, Kind::Dictionary);
}
inline Material* lookup(SUMaterialRef ref) { return live<Material>(ref.ptr, Kind::Material); }
inline Texture* lookup(SUTextureRef ref) { return live<Texture>(ref.ptr, Kind::Texture); }
inline Layer* lookup(SULayerRef ref) { return live<Layer>(ref.ptr, Kind::Layer); }
inline LayerFolder* lookup(SULayerFolderRef ref) { return live<LayerFolder>(ref.ptr, Kind::LayerFolder); }
inline String* lookup(SUStringRef ref) { return transient<String>(ref.ptr, Kind::String); }
inline MeshHelper* lookup(SUMeshHelperRef ref) { return transient<MeshHelper>(ref.ptr, Kind::MeshHelper); }
inline ImageRep* lookup(SUImageRepRef ref) { return transient<ImageRep>(ref.ptr, Kind::ImageRep); }
inline InstancePath* lookup(SUInstancePathRef ref)
{
    return transient<InstancePath>(ref.ptr, Kind::InstancePath);
}
inline EntityList* lookup(SUEntityListRef ref) { return transient<EntityList>(ref.ptr, Kind::EntityList); }
// An iterator counts only while it points into a live list.
inline EntityListIterator* lookup(SUEntityListIteratorRef ref)
{
    auto* it = transient<EntityListIterator>(ref.ptr, Kind::EntityListIterator);
    return it && it->list && isTransient(Kind::EntityList, it->list) ? it : nullptr;
}

// Caller-owned objects are guarded by transientLock; instance paths name model objects, so
// their readers hold modelLock as well.
template <class T>
constexpr bool isCallerOwned =
    std::is_same_v<T, String> || std::is_same_v<T, MeshHelper> || std::is_same_v<T, ImageRep> ||
    std::is_same_v<T, InstancePath> || std::is_same_v<T, EntityList> || std::is_same_v<T, EntityListIterator>;
template <class T>
constexpr bool readsModel = !isCallerOwned<T> || std::is_same_v<T, InstancePath>;
// The kind of a caller-owned type, which chooses its transientLock.
template <class T>
constexpr Kind callerOwnedKind = std::is_same_v<T, String>         ? Kind::String
                                 : std::is_same_v<T, MeshHelper>   ? Kind::MeshHelper
                                 : std::is_same_v<T, ImageRep>     ? Kind::ImageRep
                                 : std::is_same_v<T, InstancePath> ? Kind::InstancePath
                                 : std::is_same_v<T, EntityList>   ? Kind::EntityList
                                                                   : Kind::EntityListIterator;

// The call slot of the C function `op` (its __func__), looked up on the first call only. Each
// getter passes a lambda of its own type as `Caller`, so one instantiation serves one function;
// should another name arrive, it is looked up every time rather than counted under the first.
template <class Caller>
FunctionSlot& slotOf(const char* op)
{
    static const char* const first = op;
    static FunctionSlot& slot = functionSlot(first);
    return op == first ? slot : functionSlot(op);
}

// The body of a getter: counts the call of `op` (the getter's __func__) and returns an injected
// failure; then, holding the readers' locks, rejects a handle that names no live object with
// SU_ERROR_INVALID_INPUT, and otherwise returns `output(object)`, which checks and sets the
// outputs. Nothing is written before `output` runs.
template <class Ref, class Output>
SUResult readHandle(const char* op, Ref handle, Output&& output)
{
    if (SUResult injected = slotOf<std::decay_t<Output>>(op).enter(); injected != SU_ERROR_NONE)
        return injected;
    using LiveObject = std::remove_pointer_t<decltype(lookup(handle))>;
    std::shared_lock<ReadMostlyMutex> model_lock;
    std::shared_lock<std::shared_mutex> transient_lock;
    if constexpr (readsModel<LiveObject>)
        model_lock = std::shared_lock(modelLock());
    if constexpr (isCallerOwned<LiveObject>)
        transient_lock = std::shared_lock(transientLock(callerOwnedKind<LiveObject>, handle.ptr));
    LiveObject* object = lookup(handle);
    if (!object)
        return SU_ERROR_INVALID_INPUT;
    return output(*object);
}

} // namespace su::detail
