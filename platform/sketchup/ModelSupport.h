#pragma once
// Checks and helpers shared by the builder's translation units (Model.cpp, ModelEdit.cpp). Callers
// hold modelLock. The checks throw std::invalid_argument with a text that starts with `op`.
#include "platform/sketchup/ModelData.h"

#include <stdexcept>
#include <string>

namespace su::detail {

// The model a su::Model refers to; throws when it was released.
inline ModelData* modelOf(void* data, const char* op)
{
    if (!data || !isRegistered(data) || static_cast<Object*>(data)->kind != Kind::Model)
        throw std::invalid_argument(std::string(op) + ": the model was released or never created");
    return static_cast<ModelData*>(data);
}

// The live object of `kind` in `model`; `what` names the kind in the error text.
template <class T>
T* need(ModelData* model, const void* ptr, Kind kind, const char* op, const char* what)
{
    Object* o = liveObject(ptr);
    if (!o || o->kind != kind || o->model != model)
        throw std::invalid_argument(std::string(op) + ": not a " + what + " of this model");
    return static_cast<T*>(o);
}

// As need, but a null handle gives null.
template <class T>
T* needIfGiven(ModelData* model, const void* ptr, Kind kind, const char* op, const char* what)
{
    return ptr ? need<T>(model, ptr, kind, op, what) : nullptr;
}

inline Entity* needEntity(ModelData* model, const void* ptr, const char* op)
{
    Entity* e = liveEntity(ptr);
    if (!e || e->model != model)
        throw std::invalid_argument(std::string(op) + ": not an entity of this model");
    return e;
}

inline Element* needElement(ModelData* model, const void* ptr, const char* op)
{
    Element* e = liveElement(ptr);
    if (!e || e->model != model)
        throw std::invalid_argument(std::string(op) + ": not a drawing element of this model");
    return e;
}

inline Instance* needInstance(ModelData* model, const void* ptr, bool images, const char* op)
{
    Instance* i = liveInstance(ptr, images);
    if (!i || i->model != model)
        throw std::invalid_argument(std::string(op) + ": not an instance or group of this model");
    return i;
}

// A replaced or erased texture becomes a tombstone.
inline void retire(Texture* texture)
{
    if (texture)
        texture->erased = true;
}

// Gives a material the properties of `spec`, making its textures; an empty name keeps its own.
void applyMaterial(ModelData* model, Material* material, const MaterialSpec& spec, const char* op);
// Rejects textures without a pixel size or with pixels that do not match it.
void checkTextures(const MaterialSpec& spec, const char* op);

} // namespace su::detail
