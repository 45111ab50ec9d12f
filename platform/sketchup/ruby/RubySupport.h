#pragma once
// Shared pieces of the `Sketchup` Ruby module: handle objects, classes, error translation and
// locked access to the model.
//
// Rules every method keeps, because a Ruby exception unwinds by longjmp and skips C++ destructors:
// - Ruby arguments are converted before any lock is taken;
// - nothing that can raise a Ruby exception runs while the model lock is held;
// - failures inside are C++ exceptions, turned into Ruby exceptions by `guard` once the method's
//   C++ objects are gone.
// The module reads the model's objects directly (not through the C API), so that failures
// injected into C API functions and their call counts concern only the code under test.
#include "platform/sketchup/ModelData.h"

#include <ruby.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace sketchup_ruby {

using namespace su::detail;

// A Ruby exception to raise once the C++ side has unwound.
struct RubyError {
    VALUE klass;
    std::string message;
};

// Copies a message into a fixed buffer (Ruby's headers redefine snprintf).
template <size_t N>
void copyText(char (&out)[N], const char* text)
{
    size_t n = std::min(std::strlen(text), N - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

template <class F>
VALUE guard(F&& f)
{
    VALUE klass = Qnil;
    char message[1024] = {};
    try {
        return f();
    } catch (const RubyError& e) {
        klass = e.klass;
        copyText(message, e.message.c_str());
    } catch (const std::invalid_argument& e) {
        klass = rb_eArgError;
        copyText(message, e.what());
    } catch (const std::exception& e) {
        klass = rb_eRuntimeError;
        copyText(message, e.what());
    }
    rb_raise(klass, "%s", message);
}

struct Classes {
    VALUE sketchup, geom;
    VALUE model, entity, drawing_element, face, edge, group, component_instance, image;
    VALUE component_definition, behavior, material, layer, layer_folder, attribute_dictionary;
    VALUE entities, selection, definition_list, materials, layers, instance_path, transformation;
};
extern Classes classes;

// ---- Handle objects: a Ruby object that holds one model object's address
VALUE wrapHandle(VALUE klass, const void* ptr);
// The address a handle object holds; throws RubyError (TypeError) for other values.
void* handleOf(VALUE value);
bool isHandle(VALUE value);
// `==` of handle objects: the same class and the same object.
VALUE handleEqual(VALUE self, VALUE other);
// The Ruby class of an entity kind.
VALUE classOf(Kind kind);
// A new Ruby object for an entity (nil for null). Takes the model lock itself: never call it
// while holding the lock.
VALUE wrapEntity(const void* ptr);
struct Known {
    Kind kind;
    const void* ptr;
};
// Ruby objects for entities whose kinds were read under the lock.
VALUE wrapKnown(const std::vector<Known>& items);
// Yields each element of `items` to the block. A break, throw or raise out of the block is caught
// here and passed on with rb_jump_tag: the interpreter's own jump would skip this frame unseen by
// AddressSanitizer, leaving its red zones poisoned under the frames that later reuse the stack.
inline void yieldEach(VALUE items)
{
    for (long i = 0; i < RARRAY_LEN(items); ++i) {
        int state = 0;
        rb_protect(rb_yield, rb_ary_entry(items, i), &state);
        if (state)
            rb_jump_tag(state);
    }
}

inline VALUE wrapKnown(Known item) { return wrapHandle(classOf(item.kind), item.ptr); }
// The item at a Ruby index (negative counts from the end); nil outside the list.
inline VALUE wrapKnownAt(const std::vector<Known>& items, long i)
{
    if (i < 0)
        i += long(items.size());
    return i < 0 || i >= long(items.size()) ? Qnil : wrapKnown(items[size_t(i)]);
}
template <class T>
Known known(const T* object)
{
    return {object->kind, object};
}

// ---- Locked access
// Runs `f` on the live entity a handle object names, holding the model lock shared. Throws
// RubyError (TypeError) for deleted entities and released models.
template <class T = Entity, class F>
auto readEntity(VALUE self, F&& f)
{
    void* ptr = handleOf(self);
    std::shared_lock lock(modelLock());
    Object* o = liveObject(ptr);
    if (!o || !isEntityKind(o->kind))
        throw RubyError{rb_eTypeError, "reference to deleted Entity"};
    return f(*static_cast<T*>(o));
}

// The model that holds an entity, for the builder's mutators.
su::Model modelOfEntity(VALUE self);
// The model a Sketchup::Model (or a collection of one) holds; throws RubyError when released.
su::Model modelOf(VALUE self);

// ---- Values
SUTransformation toTransformation(VALUE value);
VALUE newTransformation(const SUTransformation& t);
SUPoint3D toPoint(VALUE value);
// An array of entity handles, or the handles given as separate arguments, flattened.
std::vector<SUEntityRef> toEntities(int argc, VALUE* argv);
VALUE newString(const std::string& text);
std::string toString(VALUE value);

// ---- Class set-up of each part
void defineEntities();
void defineCollections();
void defineModel();
void defineGeom();

} // namespace sketchup_ruby
