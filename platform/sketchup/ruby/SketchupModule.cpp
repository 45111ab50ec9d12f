// The `Sketchup` Ruby module: entry point, module functions, Sketchup::Model,
// Sketchup::Selection, Sketchup::InstancePath and Geom::Transformation.
#include "platform/sketchup/ruby/RubySupport.h"

#include "platform/sketchup/Thumbnail.h"

#include <ruby/encoding.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace sketchup_ruby {

// Every field starts at zero and is filled by the define functions that Init_sketchup calls. Code
// that wraps an object needs its class field set first.
Classes classes{};

namespace {

// Holds an address and owns nothing: collecting the Ruby object frees this struct and leaves the
// model's object alone. Several wrappers may hold the same address, so identity is decided by
// comparing addresses.
struct Handle {
    const void* ptr;
};

// The address of this constant is what marks a Ruby object as a handle. There is no mark function
// because the struct holds no Ruby value, and the default free function is enough because it owns
// nothing else.
const rb_data_type_t handleType = {
    "Sketchup::Handle",
    {nullptr, RUBY_TYPED_DEFAULT_FREE, [](const void*) { return sizeof(Handle); }, nullptr, {}},
    nullptr,
    nullptr,
    RUBY_TYPED_FREE_IMMEDIATELY};

// A separate type from the handle: the 16 numbers are stored in the object itself. The default
// free matches the ruby_xmalloc in transformationAllocate.
const rb_data_type_t transformationType = {
    "Geom::Transformation",
    {nullptr, RUBY_TYPED_DEFAULT_FREE, [](const void*) { return sizeof(SUTransformation); }, nullptr, {}},
    nullptr,
    nullptr,
    RUBY_TYPED_FREE_IMMEDIATELY};

// Models the module opened itself (the start-up model, Sketchup.open_file, Sketchup.file_new):
// the application closes them when it opens the next one. Models that C++ code made active
// belong to that code.
std::unordered_set<void*> ownModels;

void activate(su::Model model)
{
    // The old model is noted first and the new one made active before the old is released, so the
    // active model is never one that has just been closed. With own model A active, opening B sets
    // B active, removes A from the set and releases it.
    su::Model previous = su::Model::active();
    su::Model::setActive(model);
    // erase returns 1 only for a model this module opened, so one made active by other C++ code is
    // left open. The address test keeps a model that is activated twice from being released under
    // itself.
    if (previous.valid() && previous.ref().ptr != model.ref().ptr && ownModels.erase(previous.ref().ptr))
        previous.release();
    ownModels.insert(model.ref().ptr);
}

// At exit the application closes the models it opened.
void closeOwnModels(VALUE)
{
    // Walks a copy of the set and clears the set at the end. valid() skips a model that was
    // already released elsewhere.
    for (void* ptr : std::vector<void*>(ownModels.begin(), ownModels.end())) {
        su::Model model = su::Model::fromRef({ptr});
        if (model.valid())
            model.release();
    }
    ownModels.clear();
}

// Gives access to the numbers inside the Ruby object, for writing too. It throws RubyError, so it
// belongs inside a guard; toTransformation returns a copy and raises in Ruby's way.
SUTransformation* transformationOf(VALUE value)
{
    if (!rb_typeddata_is_kind_of(value, &transformationType))
        throw RubyError{rb_eTypeError, "expected a Geom::Transformation"};
    return static_cast<SUTransformation*>(RTYPEDDATA_DATA(value));
}

SUTransformation inverse(const SUTransformation& t)
{
    // Turns the empty optional of a transformation without an inverse, such as a scaling by 0,
    // into a Ruby argument error.
    std::optional<SUTransformation> r = su::inverse(t);
    if (!r)
        throw RubyError{rb_eArgError, "the transformation is singular"};
    return *r;
}

// ---- Sketchup module functions

VALUE sketchupActiveModel(VALUE)
{
    su::Model active = su::Model::active();
    return active.valid() ? wrapHandle(classes.model, active.ref().ptr) : Qnil;
}

VALUE sketchupVersionNumber(VALUE) { return ULL2NUM(su::versionNumber()); }

VALUE sketchupSetVersionNumber(VALUE, VALUE number)
{
    su::setVersionNumber(NUM2ULL(number));
    return number;
}

// Opens a model file and makes it the active model; false (with a warning naming the fault)
// when the file cannot be read.
VALUE sketchupOpenFile(VALUE, VALUE path)
{
    // Converted before the try block, as a value that is not a string makes Ruby raise, and that
    // jump should not cross C++ frames in the middle of work.
    std::string file = toString(path);
    // The text is copied to a plain buffer so that the warning is issued after the catch block,
    // when the exception object is gone.
    char message[1024] = {};
    bool ok = false;
    try {
        // Loading finishes before activate is called, so a file that cannot be read leaves the
        // active model and the set of own models as they were.
        activate(su::loadModelFile(std::filesystem::u8path(file)));
        ok = true;
    } catch (const std::exception& e) {
        copyText(message, e.what());
    }
    if (!ok)
        rb_warn("Sketchup.open_file: %s", message);
    return ok ? Qtrue : Qfalse;
}

VALUE sketchupFileNew(VALUE)
{
    return guard([&] {
        // The previous model is closed by activate if this module opened it, so Ruby objects that
        // refer to it become stale.
        activate(su::Model::create());
        return wrapHandle(classes.model, su::Model::active().ref().ptr);
    });
}

// ---- Sketchup::Model

VALUE modelEntities(VALUE self)
{
    // Always the root collection, even while a group is open for editing; active_entities follows
    // the editing path.
    return guard([&] { return wrapHandle(classes.entities, modelOf(self).rootEntities().ptr); });
}

VALUE modelActiveEntities(VALUE self)
{
    return guard([&] {
        su::Model model = modelOf(self);
        std::shared_lock lock(modelLock());
        auto* data = static_cast<ModelData*>(model.ref().ptr);
        // An empty path means editing happens at the root. Otherwise the last instance is the
        // innermost one open, and its definition holds the entities.
        const void* entities =
            data->active_path.empty() ? data->root : data->active_path.back()->definition->entities;
        // Unlocked by hand so that wrapHandle can allocate a Ruby object without the lock held.
        lock.unlock();
        return wrapHandle(classes.entities, entities);
    });
}

// The selection and the model's lists have no address of their own here: each wrapper holds the
// model's address and differs only in its Ruby class. That is why modelOf works on them, and why
// handleEqual compares classes as well.
VALUE modelCollection(VALUE self, VALUE klass)
{
    return guard([&] { return wrapHandle(klass, modelOf(self).ref().ptr); });
}

VALUE modelSelection(VALUE self) { return modelCollection(self, classes.selection); }
VALUE modelDefinitions(VALUE self) { return modelCollection(self, classes.definition_list); }
VALUE modelMaterials(VALUE self) { return modelCollection(self, classes.materials); }
VALUE modelLayers(VALUE self) { return modelCollection(self, classes.layers); }

VALUE modelActivePath(VALUE self)
{
    return guard([&] {
        // The block ends the lock before the wrappers are made; the path is copied as address and
        // kind while it may be read.
        std::vector<Known> path;
        {
            su::Model model = modelOf(self);
            std::shared_lock lock(modelLock());
            for (Instance* i : static_cast<ModelData*>(model.ref().ptr)->active_path)
                path.push_back(known(i));
        }
        // The root is reported as nil and not as an empty array, and modelSetActivePath accepts
        // that nil back.
        return path.empty() ? Qnil : wrapKnown(path);
    });
}

VALUE modelSetActivePath(VALUE self, VALUE path)
{
    return guard([&] {
        std::vector<SUComponentInstanceRef> chain;
        // nil and an empty array both give an empty chain, which stands for the root. The order is
        // outermost first, the same as active_path returns.
        if (!NIL_P(path)) {
            if (!RB_TYPE_P(path, T_ARRAY))
                throw RubyError{rb_eTypeError, "the active path is an Array of groups and instances, or nil"};
            for (long i = 0; i < RARRAY_LEN(path); ++i)
                chain.push_back({handleOf(rb_ary_entry(path, i))});
        }
        modelOf(self).setActivePath(chain);
        return path;
    });
}

VALUE modelEditTransform(VALUE self)
{
    return guard([&] { return newTransformation(modelOf(self).editTransform()); });
}

VALUE modelSaveThumbnail(VALUE self, VALUE path)
{
    return guard([&] {
        std::string file = toString(path);
        return su::saveThumbnail(modelOf(self), std::filesystem::u8path(file)) ? Qtrue : Qfalse;
    });
}

// The model's address, which SUModelFromExisting turns back into the model handle.
VALUE modelSkpdoc(int argc, VALUE*, VALUE self)
{
    // One optional argument is accepted and ignored. The check raises directly, so it stays ahead
    // of the guard.
    rb_check_arity(argc, 0, 1);
    return guard([&] { return ULL2NUM(uint64_t(reinterpret_cast<uintptr_t>(modelOf(self).ref().ptr))); });
}

VALUE modelFindById(VALUE self, VALUE id)
{
    // The number is converted before the guard, since a value that is no integer, or one too large
    // for int, makes Ruby raise.
    int32_t value = NUM2INT(id);
    // A null result from the search passes through wrapEntity and comes out as nil.
    return guard([&] { return wrapEntity(modelOf(self).findEntityById(value).ptr); });
}

VALUE modelFindByPersistentId(VALUE self, VALUE id)
{
    int64_t value = NUM2LL(id);
    return guard([&] { return wrapEntity(modelOf(self).findEntityByPersistentId(value).ptr); });
}

// Asks the model directly and does not use modelOf, which would throw for a closed model, the very
// case this must answer with false.
VALUE modelValid(VALUE self) { return su::Model::fromRef({handleOf(self)}).valid() ? Qtrue : Qfalse; }

// ---- Sketchup::Selection

std::vector<Known> selected(VALUE self)
{
    // The model is resolved before the lock is taken, and the result is a copy with kinds
    // included. Callers can therefore wrap or compare the items with no lock held, and the
    // selection may change meanwhile.
    su::Model model = modelOf(self);
    std::vector<Known> items;
    std::shared_lock lock(modelLock());
    for (Entity* e : static_cast<ModelData*>(model.ref().ptr)->selected)
        items.push_back(known(e));
    return items;
}

VALUE selectionCount(VALUE self)
{
    return guard([&] { return SIZET2NUM(selected(self).size()); });
}

VALUE selectionAt(VALUE self, VALUE index)
{
    // Converted first, while no vector exists whose destructor a Ruby error would skip.
    long i = NUM2LONG(index);
    return guard([&] { return wrapKnownAt(selected(self), i); });
}

VALUE selectionToA(VALUE self)
{
    return guard([&] { return wrapKnown(selected(self)); });
}

VALUE selectionEach(VALUE self)
{
    // Without a block this returns an Enumerator, so `selection.each.with_index` works.
    RETURN_ENUMERATOR(self, 0, nullptr);
    // Iterates over an array taken beforehand, so a block that adds to, removes from or clears the
    // selection does not disturb the loop.
    VALUE items = selectionToA(self);
    yieldEach(items);
    return self;
}

VALUE selectionEmpty(VALUE self)
{
    return guard([&] { return selected(self).empty() ? Qtrue : Qfalse; });
}

VALUE selectionInclude(VALUE self, VALUE entity)
{
    // Anything that is not a Sketchup object is simply not included; the test spares the handleOf
    // below from throwing.
    if (!isHandle(entity))
        return Qfalse;
    const void* ptr = handleOf(entity);
    return guard([&] {
        // Compares addresses only, so a wrapper made by another call matches, and a handle to a
        // deleted entity can be asked about without being followed.
        for (const Known& k : selected(self))
            if (k.ptr == ptr)
                return Qtrue;
        return Qfalse;
    });
}

// Adds the entities (given as arguments or arrays) and returns how many the selection holds.
VALUE selectionAdd(int argc, VALUE* argv, VALUE self)
{
    return guard([&] {
        std::vector<SUEntityRef> entities = toEntities(argc, argv);
        su::Model model = modelOf(self);
        model.addToSelection(entities);
        // The size is read back from the model after the change and not worked out from the number
        // of arguments. It counts the whole selection, including what was there before.
        return SIZET2NUM(model.selection().size());
    });
}

VALUE selectionRemove(int argc, VALUE* argv, VALUE self)
{
    return guard([&] {
        std::vector<SUEntityRef> removed = toEntities(argc, argv);
        su::Model model = modelOf(self);
        // Builds the list to keep and sets it as the new selection. With A, B, C selected,
        // removing B and an unselected D keeps A, C in their order and returns 2; D has no effect.
        std::vector<SUEntityRef> kept;
        for (SUEntityRef e : model.selection()) {
            bool drop = false;
            for (SUEntityRef r : removed)
                drop = drop || r.ptr == e.ptr;
            if (!drop)
                kept.push_back(e);
        }
        model.setSelection(kept);
        return SIZET2NUM(kept.size());
    });
}

VALUE selectionClear(VALUE self)
{
    return guard([&] {
        modelOf(self).clearSelection();
        return self;
    });
}

VALUE selectionModel(VALUE self)
{
    return guard([&] { return wrapHandle(classes.model, modelOf(self).ref().ptr); });
}

// ---- Sketchup::InstancePath: a chain of groups and instances, outermost first, optionally
// ending in a leaf entity.

// The entities of the path (none for an object that was allocated without `new`).
VALUE pathEntries(VALUE self)
{
    // An InstancePath holds a Ruby array in an instance variable, not a handle. Only `new` sets
    // it, so an object from `allocate` reads nil and is treated as an empty path.
    VALUE entries = rb_ivar_get(self, rb_intern("@entities"));
    return RB_TYPE_P(entries, T_ARRAY) ? entries : rb_ary_new();
}

VALUE pathInitialize(VALUE self, VALUE path)
{
    // nil gets an argument error and other wrong types a type error, so callers can tell the two
    // apart. An empty array is accepted.
    if (NIL_P(path))
        rb_raise(rb_eArgError, "an instance path needs an Array of entities, not nil");
    if (!RB_TYPE_P(path, T_ARRAY))
        rb_raise(rb_eTypeError, "an instance path needs an Array of entities");
    for (long i = 0; i < RARRAY_LEN(path); ++i)
        if (!rb_obj_is_kind_of(rb_ary_entry(path, i), classes.entity))
            rb_raise(rb_eTypeError, "an instance path holds only entities");
    // The path keeps its own frozen copy, so later changes to the caller's array do not reach it.
    // Freezing fixes the list alone: its entities can still be deleted, which valid? reports.
    VALUE entries = rb_ary_dup(path);
    rb_obj_freeze(entries);
    rb_ivar_set(self, rb_intern("@entities"), entries);
    return self;
}

// The persistent ids joined by "." (empty for an empty path), the text that
// SUModelGetInstancePathByPid parses.
VALUE pathPersistentIdPath(VALUE self)
{
    VALUE entries = pathEntries(self);
    return guard([&] {
        std::vector<SUEntityRef> refs;
        for (long i = 0; i < RARRAY_LEN(entries); ++i)
            refs.push_back({handleOf(rb_ary_entry(entries, i))});
        // Must return before the model is looked up, since that uses the first entry and an empty
        // path has none.
        if (refs.empty())
            return newString("");
        su::Model model = modelOfEntity(rb_ary_entry(entries, 0));
        return newString(model.persistentIdPath(refs));
    });
}

// The copy is not frozen, so callers may change it without touching the path.
VALUE pathToA(VALUE self) { return rb_ary_dup(pathEntries(self)); }
VALUE pathLength(VALUE self) { return LONG2NUM(RARRAY_LEN(pathEntries(self))); }
VALUE pathEmpty(VALUE self) { return RARRAY_LEN(pathEntries(self)) == 0 ? Qtrue : Qfalse; }
VALUE pathLeaf(VALUE self)
{
    VALUE entries = pathEntries(self);
    // The last entry whatever its kind, so a path that ends in a group returns that group; nil for
    // an empty path.
    return RARRAY_LEN(entries) ? rb_ary_entry(entries, RARRAY_LEN(entries) - 1) : Qnil;
}

// Whether the chain nests: each group or instance inside the previous one's definition, the
// first in the model's root, only the last something else.
VALUE pathValid(VALUE self)
{
    VALUE entries = pathEntries(self);
    return guard([&] {
        // The addresses are collected before the lock, as handleOf can throw and the array belongs
        // to Ruby. Under the lock only C++ data is read.
        std::vector<const void*> ptrs;
        for (long i = 0; i < RARRAY_LEN(entries); ++i)
            ptrs.push_back(handleOf(rb_ary_entry(entries, i)));
        std::shared_lock lock(modelLock());
        // The definition the next entry must lie in; null stands for the model's root. For [G, F],
        // with group G at the root and face F inside it, G passes against null, the container
        // becomes G's definition, and F passes against that.
        const Definition* container = nullptr;
        for (size_t i = 0; i < ptrs.size(); ++i) {
            Element* e = liveElement(ptrs[i]);
            // A deleted entry makes the path invalid and raises nothing. The live test must come
            // before the parent is read.
            if (!e || e->parent->owner != container)
                return Qfalse;
            bool instance = e->kind == Kind::Group || e->kind == Kind::Instance;
            // Only a group or component instance can contain the next entry. [F, G] fails here at
            // F, even with both at the root; an image may likewise stand only at the end.
            if (!instance && i + 1 != ptrs.size())
                return Qfalse;
            if (instance)
                container = static_cast<Instance*>(e)->definition;
        }
        // An empty path is not valid, though it can be created.
        return ptrs.empty() ? Qfalse : Qtrue;
    });
}

// ---- Geom::Transformation (values in the C API's layout)

VALUE transformationAllocate(VALUE klass)
{
    // The memory comes uninitialised, so the identity is written before Ruby sees the object. An
    // object made with `allocate` alone is then still a usable transformation.
    auto* t = static_cast<SUTransformation*>(ruby_xmalloc(sizeof(SUTransformation)));
    *t = su::identity();
    return TypedData_Wrap_Struct(klass, &transformationType, t);
}

VALUE transformationInitialize(int argc, VALUE* argv, VALUE self)
{
    rb_check_arity(argc, 0, 1);
    // With an argument the numbers are copied, so Transformation.new(other) does not share storage
    // with `other`. An array of 16 numbers or of 3 works as well, by way of toTransformation.
    SUTransformation value = argc == 0 ? su::identity() : toTransformation(argv[0]);
    return guard([&] {
        *transformationOf(self) = value;
        return self;
    });
}

VALUE transformationToA(VALUE self)
{
    // Copied out first, so the array is built after the guard has finished.
    SUTransformation t{};
    guard([&] {
        t = *transformationOf(self);
        return Qnil;
    });
    VALUE array = rb_ary_new_capa(16);
    for (double v : t.values)
        rb_ary_push(array, DBL2NUM(v));
    return array;
}

VALUE transformationOrigin(VALUE self)
{
    SUTransformation t = toTransformation(self);
    // The translation sits at indexes 12 to 14, so a translation by (1, 2, 3) gives [1, 2, 3].
    return rb_ary_new_from_args(3, DBL2NUM(t.values[12]), DBL2NUM(t.values[13]), DBL2NUM(t.values[14]));
}

VALUE transformationMultiply(VALUE self, VALUE other)
{
    // In a * b the right-hand side acts first. Since toTransformation does the converting, `other`
    // may also be an array: t * [1, 2, 3] moves by that vector and then applies t.
    SUTransformation a = toTransformation(self), b = toTransformation(other);
    return newTransformation(su::multiply(a, b));
}

VALUE transformationInverse(VALUE self)
{
    SUTransformation t = toTransformation(self);
    // The argument is converted outside the guard, while the singular case is thrown as RubyError
    // inside it.
    return guard([&] { return newTransformation(inverse(t)); });
}

VALUE transformationIdentity(VALUE self)
{
    SUTransformation t = toTransformation(self), id = su::identity();
    // An exact comparison of bytes, stricter than ==: a product that comes within rounding of the
    // identity can equal it under == and still answer false here.
    return std::memcmp(&t, &id, sizeof t) == 0 ? Qtrue : Qfalse;
}

VALUE transformationEqual(VALUE self, VALUE other)
{
    // Arrays are not converted for comparison, so a transformation never equals a plain array of
    // the same numbers.
    if (!rb_typeddata_is_kind_of(other, &transformationType))
        return Qfalse;
    SUTransformation a = toTransformation(self), b = toTransformation(other);
    for (int i = 0; i < 16; ++i)
        if (std::abs(a.values[i] - b.values[i]) > 1e-10)
            return Qfalse;
    return Qtrue;
}

VALUE transformationTranslation(VALUE, VALUE vector)
{
    SUPoint3D p = toPoint(vector);
    return newTransformation(su::translation(p.x, p.y, p.z));
}

// rotation(point, axis, angle in radians)
VALUE transformationRotation(VALUE, VALUE point, VALUE axis, VALUE angle)
{
    SUPoint3D p = toPoint(point), a = toPoint(axis);
    double radians = NUM2DBL(angle);
    return guard([&] {
        // Moves the point to the origin, rotates there and moves back, reading the product from
        // right to left. The point itself goes to (0, 0, 0), stays there under the rotation and
        // returns to its place, so it is fixed as a rotation centre must be.
        SUTransformation r = su::rotation({a.x, a.y, a.z}, radians);
        return newTransformation(
            su::multiply(su::translation(p.x, p.y, p.z), su::multiply(r, su::translation(-p.x, -p.y, -p.z))));
    });
}

VALUE transformationScaling(int argc, VALUE* argv, VALUE)
{
    rb_check_arity(argc, 1, 3);
    // The arity check lets 1 to 3 through, so two factors have to be refused here.
    if (argc == 2)
        rb_raise(rb_eArgError, "scaling takes one factor or three");
    double x = NUM2DBL(argv[0]);
    // A single factor is used on all three axes: scaling(2) is the same as scaling(2, 2, 2).
    double y = argc == 3 ? NUM2DBL(argv[1]) : x, z = argc == 3 ? NUM2DBL(argv[2]) : x;
    return newTransformation(su::scaling(x, y, z));
}

} // namespace

// ---- Shared helpers

VALUE wrapHandle(VALUE klass, const void* ptr)
{
    Handle* handle = nullptr;
    // Allocates the Ruby object and its struct together. The address is stored without being
    // checked or followed. Because the allocation can raise, callers should reach this with no
    // lock held.
    VALUE object = TypedData_Make_Struct(klass, Handle, &handleType, handle);
    handle->ptr = ptr;
    return object;
}

// Accepts any Ruby value, numbers and nil included, and answers false for those and for a
// Geom::Transformation, which has another data type.
bool isHandle(VALUE value) { return rb_typeddata_is_kind_of(value, &handleType); }

VALUE handleEqual(VALUE self, VALUE other)
{
    // The class must match as well as the address, because a model and its selection hold the same
    // address: model == model.selection is false.
    return isHandle(other) && rb_obj_class(self) == rb_obj_class(other) && handleOf(self) == handleOf(other)
               ? Qtrue
               : Qfalse;
}

// Returns the stored address without asking whether the object still lives; that is left to the
// live lookups and modelOf. It throws a C++ exception on other values, so a caller with an
// arbitrary argument needs a guard or an isHandle test first.
void* handleOf(VALUE value)
{
    if (!isHandle(value))
        throw RubyError{rb_eTypeError, "expected a Sketchup object"};
    return const_cast<void*>(static_cast<Handle*>(RTYPEDDATA_DATA(value))->ptr);
}

// For handles that hold a model's address: Model itself, Selection and the collection classes. It
// throws when that model is closed. Entity handles must go through modelOfEntity instead.
su::Model modelOf(VALUE self)
{
    su::Model model = su::Model::fromRef({handleOf(self)});
    if (!model.valid())
        throw RubyError{rb_eTypeError, "reference to a closed model"};
    return model;
}

su::Model modelOfEntity(VALUE self)
{
    // An entity's handle holds the entity's own address, so the model is read from the entity.
    SUModelRef ref = readEntity(self, [](Entity& e) { return SUModelRef{e.model}; });
    return su::Model::fromRef(ref);
}

// Accepts three forms and returns a copy. Errors are raised with rb_raise, which skips C++
// destructors, so call it before any lock is taken or any object with a destructor is created.
SUTransformation toTransformation(VALUE value)
{
    if (rb_typeddata_is_kind_of(value, &transformationType))
        return *static_cast<SUTransformation*>(RTYPEDDATA_DATA(value));
    if (!RB_TYPE_P(value, T_ARRAY) || (RARRAY_LEN(value) != 16 && RARRAY_LEN(value) != 3))
        rb_raise(rb_eTypeError,
                 "expected a Geom::Transformation, an Array of 16 numbers or a translation [x, y, z]");
    // Three numbers mean a move: [1, 2, 3] gives the same result as Transformation.translation([1,
    // 2, 3]).
    if (RARRAY_LEN(value) == 3) {
        SUPoint3D p = toPoint(value);
        return su::translation(p.x, p.y, p.z);
    }
    SUTransformation t{};
    for (long i = 0; i < 16; ++i)
        t.values[i] = NUM2DBL(rb_ary_entry(value, i));
    return t;
}

VALUE newTransformation(const SUTransformation& t)
{
    // Reuses the allocator, whose identity is then overwritten, so objects made here and by `new`
    // have the same storage.
    VALUE object = transformationAllocate(classes.transformation);
    *static_cast<SUTransformation*>(RTYPEDDATA_DATA(object)) = t;
    return object;
}

SUPoint3D toPoint(VALUE value)
{
    // Raises in Ruby's way, so the rule for toTransformation holds here too. It also serves for
    // vectors and axes, whose three numbers have the same form.
    if (!RB_TYPE_P(value, T_ARRAY) || RARRAY_LEN(value) != 3)
        rb_raise(rb_eTypeError, "expected a point [x, y, z]");
    return {NUM2DBL(rb_ary_entry(value, 0)), NUM2DBL(rb_ary_entry(value, 1)),
            NUM2DBL(rb_ary_entry(value, 2))};
}

std::vector<SUEntityRef> toEntities(int argc, VALUE* argv)
{
    std::vector<SUEntityRef> result;
    for (int i = 0; i < argc; ++i) {
        if (RB_TYPE_P(argv[i], T_ARRAY)) {
            // flatten opens nested arrays at any depth, so add([a, [b, c]], d) yields a, b, c, d
            // in that order. Duplicates are kept.
            VALUE flat = rb_funcall(argv[i], rb_intern("flatten"), 0);
            for (long k = 0; k < RARRAY_LEN(flat); ++k)
                result.push_back({handleOf(rb_ary_entry(flat, k))});
        } else {
            result.push_back({handleOf(argv[i])});
        }
    }
    return result;
}

VALUE newString(const std::string& text)
{
    // The explicit length keeps zero bytes inside the text, and the encoding marks the string as
    // UTF-8; rb_str_new would leave it marked as binary.
    return rb_enc_str_new(text.data(), long(text.size()), rb_utf8_encoding());
}

std::string toString(VALUE value)
{
    // StringValue also accepts objects with to_str and raises a TypeError for the rest. The bytes
    // are copied, so the result does not depend on the Ruby string staying alive.
    VALUE s = StringValue(value);
    return std::string(RSTRING_PTR(s), size_t(RSTRING_LEN(s)));
}

void defineModel()
{
    VALUE m = classes.model = rb_define_class_under(classes.sketchup, "Model", rb_cObject);
    // Without this, Model.new would give an object with no model address in it; Selection gets the
    // same treatment below.
    rb_undef_alloc_func(m);
    rb_define_method(m, "entities", RUBY_METHOD_FUNC(modelEntities), 0);
    rb_define_method(m, "active_entities", RUBY_METHOD_FUNC(modelActiveEntities), 0);
    rb_define_method(m, "selection", RUBY_METHOD_FUNC(modelSelection), 0);
    rb_define_method(m, "definitions", RUBY_METHOD_FUNC(modelDefinitions), 0);
    rb_define_method(m, "materials", RUBY_METHOD_FUNC(modelMaterials), 0);
    rb_define_method(m, "layers", RUBY_METHOD_FUNC(modelLayers), 0);
    rb_define_method(m, "active_path", RUBY_METHOD_FUNC(modelActivePath), 0);
    rb_define_method(m, "active_path=", RUBY_METHOD_FUNC(modelSetActivePath), 1);
    rb_define_method(m, "edit_transform", RUBY_METHOD_FUNC(modelEditTransform), 0);
    rb_define_method(m, "save_thumbnail", RUBY_METHOD_FUNC(modelSaveThumbnail), 1);
    rb_define_method(m, "skpdoc", RUBY_METHOD_FUNC(modelSkpdoc), -1);
    rb_define_method(m, "find_entity_by_id", RUBY_METHOD_FUNC(modelFindById), 1);
    rb_define_method(m, "find_entity_by_persistent_id", RUBY_METHOD_FUNC(modelFindByPersistentId), 1);
    rb_define_method(m, "valid?", RUBY_METHOD_FUNC(modelValid), 0);
    rb_define_method(m, "==", RUBY_METHOD_FUNC(handleEqual), 1);

    VALUE s = classes.selection = rb_define_class_under(classes.sketchup, "Selection", rb_cObject);
    rb_undef_alloc_func(s);
    // Enumerable supplies map, select and the like on top of `each`. The methods defined below on
    // the class itself take precedence over those of the module, so `count` here takes no
    // argument.
    rb_include_module(s, rb_mEnumerable);
    for (const char* name : {"count", "length", "size"})
        rb_define_method(s, name, RUBY_METHOD_FUNC(selectionCount), 0);
    rb_define_method(s, "at", RUBY_METHOD_FUNC(selectionAt), 1);
    rb_define_method(s, "[]", RUBY_METHOD_FUNC(selectionAt), 1);
    rb_define_method(s, "to_a", RUBY_METHOD_FUNC(selectionToA), 0);
    rb_define_method(s, "each", RUBY_METHOD_FUNC(selectionEach), 0);
    rb_define_method(s, "empty?", RUBY_METHOD_FUNC(selectionEmpty), 0);
    rb_define_method(s, "include?", RUBY_METHOD_FUNC(selectionInclude), 1);
    rb_define_method(s, "contains?", RUBY_METHOD_FUNC(selectionInclude), 1);
    rb_define_method(s, "add", RUBY_METHOD_FUNC(selectionAdd), -1);
    rb_define_method(s, "remove", RUBY_METHOD_FUNC(selectionRemove), -1);
    rb_define_method(s, "clear", RUBY_METHOD_FUNC(selectionClear), 0);
    rb_define_method(s, "model", RUBY_METHOD_FUNC(selectionModel), 0);

    // Keeps Object's allocator, unlike the two classes above, because its state is an instance
    // variable and scripts create paths with `new`.
    VALUE p = classes.instance_path = rb_define_class_under(classes.sketchup, "InstancePath", rb_cObject);
    rb_define_method(p, "initialize", RUBY_METHOD_FUNC(pathInitialize), 1);
    rb_define_method(p, "persistent_id_path", RUBY_METHOD_FUNC(pathPersistentIdPath), 0);
    rb_define_method(p, "to_a", RUBY_METHOD_FUNC(pathToA), 0);
    rb_define_method(p, "length", RUBY_METHOD_FUNC(pathLength), 0);
    rb_define_method(p, "size", RUBY_METHOD_FUNC(pathLength), 0);
    rb_define_method(p, "empty?", RUBY_METHOD_FUNC(pathEmpty), 0);
    rb_define_method(p, "leaf", RUBY_METHOD_FUNC(pathLeaf), 0);
    rb_define_method(p, "valid?", RUBY_METHOD_FUNC(pathValid), 0);
}

void defineGeom()
{
    classes.geom = rb_define_module("Geom");
    VALUE t = classes.transformation = rb_define_class_under(classes.geom, "Transformation", rb_cObject);
    // The methods expect the 16 numbers inside the object, so allocation must go through this
    // function and not Object's default.
    rb_define_alloc_func(t, transformationAllocate);
    rb_define_method(t, "initialize", RUBY_METHOD_FUNC(transformationInitialize), -1);
    rb_define_method(t, "to_a", RUBY_METHOD_FUNC(transformationToA), 0);
    rb_define_method(t, "origin", RUBY_METHOD_FUNC(transformationOrigin), 0);
    rb_define_method(t, "*", RUBY_METHOD_FUNC(transformationMultiply), 1);
    rb_define_method(t, "inverse", RUBY_METHOD_FUNC(transformationInverse), 0);
    rb_define_method(t, "identity?", RUBY_METHOD_FUNC(transformationIdentity), 0);
    rb_define_method(t, "==", RUBY_METHOD_FUNC(transformationEqual), 1);
    // Factories on the class itself, called as Geom::Transformation.translation(vector).
    rb_define_singleton_method(t, "translation", RUBY_METHOD_FUNC(transformationTranslation), 1);
    rb_define_singleton_method(t, "rotation", RUBY_METHOD_FUNC(transformationRotation), 3);
    rb_define_singleton_method(t, "scaling", RUBY_METHOD_FUNC(transformationScaling), -1);
}

} // namespace sketchup_ruby

// Ruby finds this function by name when it loads the extension, hence the C linkage and the
// default visibility.
extern "C" __attribute__((visibility("default"))) void Init_sketchup()
{
    using namespace sketchup_ruby;
    // Comes first because the Sketchup classes are defined under this module. The define functions
    // fill `classes`, and they all run before the start-up model is activated.
    classes.sketchup = rb_define_module("Sketchup");
    defineGeom();
    defineModel();
    defineEntities();
    defineCollections();
    VALUE s = classes.sketchup;
    rb_define_module_function(s, "active_model", RUBY_METHOD_FUNC(sketchupActiveModel), 0);
    rb_define_module_function(s, "version_number", RUBY_METHOD_FUNC(sketchupVersionNumber), 0);
    rb_define_module_function(s, "version_number=", RUBY_METHOD_FUNC(sketchupSetVersionNumber), 1);
    rb_define_module_function(s, "open_file", RUBY_METHOD_FUNC(sketchupOpenFile), 1);
    rb_define_module_function(s, "file_new", RUBY_METHOD_FUNC(sketchupFileNew), 0);
    // Runs when the interpreter exits and closes the models still listed in ownModels, the
    // start-up model among them if nothing replaced it.
    rb_set_end_proc(closeOwnModels, Qnil);
    // The application always shows a model: an empty one until a file is opened, unless the
    // process made one active already.
    if (!su::Model::active().valid())
        guard([] {
            activate(su::Model::create());
            return Qnil;
        });
}
