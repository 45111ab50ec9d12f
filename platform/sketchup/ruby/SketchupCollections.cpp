// Collections of the `Sketchup` Ruby module: Sketchup::Entities (with the calls that add and
// erase entities) and the model-wide lists DefinitionList, Materials and Layers.
#include "platform/sketchup/ruby/RubySupport.h"

#include <functional>
#include <optional>

namespace sketchup_ruby {

namespace {

// ---- Sketchup::Entities

Entities* liveEntities(const void* ptr)
{
    // The caller must hold the model lock, and keep it for as long as it uses the returned
    // pointer. Throwing under the lock is allowed here because a C++ exception unwinds and
    // releases it before guard raises the Ruby one.
    Entities* e = live<Entities>(ptr, Kind::Entities);
    if (!e)
        throw RubyError{rb_eTypeError, "reference to deleted Entities"};
    return e;
}

// The order built here is what indexes refer to: faces, edges, groups, component instances,
// images. With 2 faces and 3 edges, index 2 is the first edge, and adding a face moves it to 3.
// Only kinds and addresses are copied under the lock; creating Ruby objects can raise, so callers
// do that after this returns.
std::vector<Known> contents(VALUE self)
{
    void* ptr = handleOf(self);
    std::shared_lock lock(modelLock());
    Entities* e = liveEntities(ptr);
    std::vector<Known> items;
    for (Face* f : e->faces)
        items.push_back(known(f));
    for (Edge* f : e->edges)
        items.push_back(known(f));
    for (auto* list : {&e->groups, &e->instances, &e->images})
        for (Instance* i : *list)
            items.push_back(known(i));
    return items;
}

su::Model modelOfEntities(VALUE self)
{
    void* ptr = handleOf(self);
    // ref outlives the inner scope so that the shared lock is already released when the caller
    // goes on to change the model through the result.
    SUModelRef ref{};
    {
        std::shared_lock lock(modelLock());
        ref = {liveEntities(ptr)->model};
    }
    return su::Model::fromRef(ref);
}

VALUE entitiesToA(VALUE self)
{
    return guard([&] { return wrapKnown(contents(self)); });
}

VALUE entitiesCount(VALUE self)
{
    return guard([&] { return SIZET2NUM(contents(self).size()); });
}

VALUE entitiesAt(VALUE self, VALUE index)
{
    // Converted outside guard because NUM2LONG raises a Ruby exception for a non-number, and that
    // jump must not cross the C++ objects inside the lambda.
    long i = NUM2LONG(index);
    return guard([&] { return wrapKnownAt(contents(self), i); });
}

// Walks a snapshot array, so the block may add or erase entities without disturbing the loop: new
// ones are not visited, and erased ones are still yielded as handles. No model lock is held while
// the block runs. Without a block the result is an Enumerator.
VALUE entitiesEach(VALUE self)
{
    RETURN_ENUMERATOR(self, 0, nullptr);
    VALUE items = entitiesToA(self);
    yieldEach(items);
    return self;
}

// add_face(p1, p2, p3, ...) or add_face([p1, p2, p3, ...]): a face with that outer loop.
VALUE entitiesAddFace(int argc, VALUE* argv, VALUE self)
{
    // A single array counts as the list of points only when its first element is an array too.
    // add_face([[0, 0, 0], [1, 0, 0], [0, 1, 0]]) gives three points, whereas add_face([0, 0, 0])
    // is wrapped into a list holding one point.
    VALUE points = argc == 1 && RB_TYPE_P(argv[0], T_ARRAY) && RARRAY_LEN(argv[0]) > 0 &&
                           RB_TYPE_P(rb_ary_entry(argv[0], 0), T_ARRAY)
                       ? argv[0]
                       : rb_ary_new_from_values(argc, argv);
    std::vector<SUPoint3D> outer;
    for (long i = 0; i < RARRAY_LEN(points); ++i)
        outer.push_back(toPoint(rb_ary_entry(points, i)));
    return guard([&] {
        su::FaceSpec spec;
        spec.outer = outer;
        SUFaceRef face = modelOfEntities(self).addFace({handleOf(self)}, spec);
        return wrapHandle(classes.face, face.ptr);
    });
}

VALUE entitiesAddGroup(VALUE self)
{
    return guard([&] {
        SUGroupRef group = modelOfEntities(self).addGroup({handleOf(self)});
        return wrapHandle(classes.group, group.ptr);
    });
}

VALUE entitiesAddInstance(VALUE self, VALUE definition, VALUE transformation)
{
    SUTransformation t = toTransformation(transformation);
    return guard([&] {
        // handleOf yields a bare address whatever the handle's class, so the class is checked here
        // before that address is passed on as a definition.
        if (!rb_obj_is_kind_of(definition, classes.component_definition))
            throw RubyError{rb_eTypeError, "expected a Sketchup::ComponentDefinition"};
        su::InstanceSpec spec;
        spec.transform = t;
        SUComponentInstanceRef instance =
            modelOfEntities(self).addInstance({handleOf(self)}, {handleOf(definition)}, spec);
        return wrapHandle(classes.component_instance, instance.ptr);
    });
}

VALUE entitiesErase(int argc, VALUE* argv, VALUE self)
{
    return guard([&] {
        // All arguments are turned into references before the first erase, so a value that is
        // refused there leaves the model as it was. A failure inside the loop does not bring back
        // what was erased before it.
        std::vector<SUEntityRef> entities = toEntities(argc, argv);
        su::Model model = modelOfEntities(self);
        for (SUEntityRef e : entities)
            model.erase(e);
        return Qnil;
    });
}

// A null owner marks the entities that belong to the model itself, whose parent is then the model;
// otherwise it is the owning definition. Both pointers are read under one lock and wrapped after
// it, since wrapping creates a Ruby object.
VALUE entitiesParent(VALUE self)
{
    return guard([&] {
        void* ptr = handleOf(self);
        const void *owner = nullptr, *model = nullptr;
        {
            std::shared_lock lock(modelLock());
            Entities* e = liveEntities(ptr);
            owner = e->owner;
            model = e->model;
        }
        return owner ? wrapHandle(classes.component_definition, owner) : wrapHandle(classes.model, model);
    });
}

VALUE entitiesModel(VALUE self)
{
    return guard([&] { return wrapHandle(classes.model, modelOfEntities(self).ref().ptr); });
}

// ---- Model-wide lists: definitions, materials, tags

std::vector<Known> listed(VALUE self, const std::function<void(ModelData&, std::vector<Known>&)>& list)
{
    // The model is resolved before the lock is taken. `list` then runs with the lock held, so it
    // may copy kinds and addresses but must not call anything that can raise a Ruby exception.
    su::Model model = modelOf(self);
    std::vector<Known> items;
    std::shared_lock lock(modelLock());
    list(*static_cast<ModelData*>(model.ref().ptr), items);
    return items;
}

// Component definitions come first, then those of groups, then those of images. With 2 components
// and 1 group, index 2 is the group's definition; a third component moves it to 3.
void definitions(ModelData& m, std::vector<Known>& out)
{
    for (auto* list : {&m.components, &m.groups, &m.images})
        for (Definition* d : *list)
            out.push_back(known(d));
}

// Materials not marked as listed are invisible to count, indexes and lookup by name alike. Of
// three materials with the middle one unlisted, count is 2 and index 1 is the third.
void materials(ModelData& m, std::vector<Known>& out)
{
    for (Material* x : m.materials)
        if (x->listed)
            out.push_back(known(x));
}

void layers(ModelData& m, std::vector<Known>& out)
{
    for (Layer* x : m.layers)
        out.push_back(known(x));
}

// Reads the name out of the model object itself, so the caller must hold the model lock.
std::string nameOfKnown(const Known& k)
{
    switch (k.kind) {
    case Kind::Definition: return static_cast<const Definition*>(k.ptr)->name;
    case Kind::Material: return static_cast<const Material*>(k.ptr)->name;
    case Kind::Layer: return static_cast<const Layer*>(k.ptr)->name;
    default: return {};
    }
}

// The list function is a template argument because Ruby takes plain function pointers with no room
// for state: each instantiation gives its own set of static functions.
template <void (*List)(ModelData&, std::vector<Known>&)>
struct ListMethods {
    static VALUE toA(VALUE self)
    {
        return guard([&] { return wrapKnown(listed(self, List)); });
    }
    static VALUE count(VALUE self)
    {
        return guard([&] { return SIZET2NUM(listed(self, List).size()); });
    }
    static VALUE each(VALUE self)
    {
        RETURN_ENUMERATOR(self, 0, nullptr);
        VALUE items = toA(self);
        yieldEach(items);
        return self;
    }
    // By index or by name; nil when there is none.
    static VALUE at(VALUE self, VALUE key)
    {
        bool by_name = RB_TYPE_P(key, T_STRING);
        std::string name = by_name ? toString(key) : std::string();
        // Anything but a String is taken as an index, so a Symbol or nil raises TypeError here.
        long index = by_name ? 0 : NUM2LONG(key);
        return guard([&] {
            su::Model model = modelOf(self);
            std::optional<Known> found;
            {
                // The lock is taken here instead of through `listed` because the names must be
                // compared while the objects are still protected. Only a kind and an address leave
                // this scope, and the Ruby object is made after it.
                std::shared_lock lock(modelLock());
                std::vector<Known> items;
                List(*static_cast<ModelData*>(model.ref().ptr), items);
                if (by_name) {
                    // When names repeat, the first in list order wins; among definitions, a
                    // component's comes before a group's.
                    for (const Known& k : items)
                        if (nameOfKnown(k) == name) {
                            found = k;
                            break;
                        }
                } else {
                    // With 4 items, -1 becomes 3, while -5 becomes -1 and gives nil.
                    long i = index < 0 ? index + long(items.size()) : index;
                    if (i >= 0 && i < long(items.size()))
                        found = items[size_t(i)];
                }
            }
            return found ? wrapKnown(*found) : Qnil;
        });
    }
    static VALUE remove(VALUE self, VALUE item)
    {
        return guard([&] {
            modelOf(self).erase({handleOf(item)});
            return Qtrue;
        });
    }
    static VALUE model(VALUE self)
    {
        return guard([&] { return wrapHandle(classes.model, modelOf(self).ref().ptr); });
    }
    static void define(VALUE klass)
    {
        // Without an allocator, Ruby code cannot create these objects with `new`; they come from
        // wrapHandle. Enumerable builds its methods on `each`, while to_a and count are replaced
        // by versions that read the model directly.
        rb_undef_alloc_func(klass);
        rb_include_module(klass, rb_mEnumerable);
        rb_define_method(klass, "to_a", RUBY_METHOD_FUNC(toA), 0);
        for (const char* name : {"count", "length", "size"})
            rb_define_method(klass, name, RUBY_METHOD_FUNC(count), 0);
        rb_define_method(klass, "each", RUBY_METHOD_FUNC(each), 0);
        rb_define_method(klass, "[]", RUBY_METHOD_FUNC(at), 1);
        rb_define_method(klass, "at", RUBY_METHOD_FUNC(at), 1);
        rb_define_method(klass, "remove", RUBY_METHOD_FUNC(remove), 1);
        rb_define_method(klass, "model", RUBY_METHOD_FUNC(model), 0);
    }
};

VALUE definitionsAdd(VALUE self, VALUE name)
{
    std::string text = toString(name);
    return guard([&] {
        su::DefinitionSpec spec;
        spec.name = text;
        return wrapHandle(classes.component_definition, modelOf(self).addDefinition(spec).ptr);
    });
}

VALUE materialsAdd(VALUE self, VALUE name)
{
    std::string text = toString(name);
    return guard([&] {
        su::MaterialSpec spec;
        spec.name = text;
        return wrapHandle(classes.material, modelOf(self).addMaterial(spec).ptr);
    });
}

// The tag of that name; a new one when there is none.
VALUE layersAdd(VALUE self, VALUE name)
{
    // Called outside the guard below because `at` has a guard of its own: a Ruby exception raised
    // from a nested one would jump over the outer one's C++ frames. Adding "Walls" twice thus
    // returns the same tag.
    VALUE existing = ListMethods<layers>::at(self, name);
    if (!NIL_P(existing))
        return existing;
    std::string text = toString(name);
    return guard([&] { return wrapHandle(classes.layer, modelOf(self).addLayer(text).ptr); });
}

} // namespace

// Needs classes.sketchup to be set beforehand, and fills in the class values that wrapping uses
// for these collections.
void defineCollections()
{
    VALUE s = classes.sketchup;
    VALUE e = classes.entities = rb_define_class_under(s, "Entities", rb_cObject);
    rb_undef_alloc_func(e);
    rb_include_module(e, rb_mEnumerable);
    rb_define_method(e, "to_a", RUBY_METHOD_FUNC(entitiesToA), 0);
    for (const char* name : {"count", "length", "size"})
        rb_define_method(e, name, RUBY_METHOD_FUNC(entitiesCount), 0);
    rb_define_method(e, "[]", RUBY_METHOD_FUNC(entitiesAt), 1);
    rb_define_method(e, "at", RUBY_METHOD_FUNC(entitiesAt), 1);
    rb_define_method(e, "each", RUBY_METHOD_FUNC(entitiesEach), 0);
    // An arity of -1 passes argc, argv and self; the other numbers count the arguments after self
    // and must match the C++ signatures.
    rb_define_method(e, "add_face", RUBY_METHOD_FUNC(entitiesAddFace), -1);
    rb_define_method(e, "add_group", RUBY_METHOD_FUNC(entitiesAddGroup), 0);
    rb_define_method(e, "add_instance", RUBY_METHOD_FUNC(entitiesAddInstance), 2);
    rb_define_method(e, "erase_entities", RUBY_METHOD_FUNC(entitiesErase), -1);
    rb_define_method(e, "parent", RUBY_METHOD_FUNC(entitiesParent), 0);
    rb_define_method(e, "model", RUBY_METHOD_FUNC(entitiesModel), 0);
    rb_define_method(e, "==", RUBY_METHOD_FUNC(handleEqual), 1);

    classes.definition_list = rb_define_class_under(s, "DefinitionList", rb_cObject);
    ListMethods<definitions>::define(classes.definition_list);
    rb_define_method(classes.definition_list, "add", RUBY_METHOD_FUNC(definitionsAdd), 1);
    classes.materials = rb_define_class_under(s, "Materials", rb_cObject);
    ListMethods<materials>::define(classes.materials);
    rb_define_method(classes.materials, "add", RUBY_METHOD_FUNC(materialsAdd), 1);
    classes.layers = rb_define_class_under(s, "Layers", rb_cObject);
    ListMethods<layers>::define(classes.layers);
    rb_define_method(classes.layers, "add", RUBY_METHOD_FUNC(layersAdd), 1);
}

} // namespace sketchup_ruby
