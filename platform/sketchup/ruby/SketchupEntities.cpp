// Entities of the `Sketchup` Ruby module: Sketchup::Entity and its kinds, with the editing calls
// that tests use to play a user.
#include "platform/sketchup/ruby/RubySupport.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace sketchup_ruby {

namespace {

// ---- Argument conversions (before any lock)

SUMaterialRef materialArgument(VALUE self, VALUE value)
{
    // nil becomes a null reference, which the setters pass on to mean no material of its own.
    if (NIL_P(value))
        return {};
    // The handle's address is used as it stands. A material object is not matched by name, so this
    // branch takes no lock.
    if (rb_obj_is_kind_of(value, classes.material))
        return {handleOf(value)};
    if (RB_TYPE_P(value, T_STRING)) {
        std::string name = toString(value);
        // The string conversion and the model lookup both come before the lock. toString can raise
        // a Ruby error, and that jump would leave the function without running the lock's
        // destructor.
        su::Model model = modelOfEntity(self);
        std::shared_lock lock(modelLock());
        // Names are compared exactly, byte for byte, and the first match in the model's own order
        // wins.
        for (Material* m : static_cast<ModelData*>(model.ref().ptr)->materials)
            if (m->name == name)
                return {m};
        // An unknown name is an argument error and not a silent nil, so a misspelt name cannot
        // clear the material by accident.
        throw RubyError{rb_eArgError, "no material named \"" + name + "\""};
    }
    throw RubyError{rb_eTypeError, "expected a Sketchup::Material, a material name or nil"};
}

// Tag counterpart of materialArgument, with the same three accepted forms and the same order:
// convert, find the model, then lock and search. The shared lock ends on return, so the caller can
// go on to a mutator without holding it.
SULayerRef layerArgument(VALUE self, VALUE value)
{
    if (NIL_P(value))
        return {};
    if (rb_obj_is_kind_of(value, classes.layer))
        return {handleOf(value)};
    if (RB_TYPE_P(value, T_STRING)) {
        std::string name = toString(value);
        su::Model model = modelOfEntity(self);
        std::shared_lock lock(modelLock());
        for (Layer* l : static_cast<ModelData*>(model.ref().ptr)->layers)
            if (l->name == name)
                return {l};
        // The user-facing text says tag, while the Ruby class and the C++ types say layer; both
        // mean the same object.
        throw RubyError{rb_eArgError, "no tag named \"" + name + "\""};
    }
    throw RubyError{rb_eTypeError, "expected a Sketchup::Layer, a tag name or nil"};
}

// Runs a mutator of the entity's model on the entity.
template <class F>
VALUE edit(VALUE self, F&& f)
{
    // The model is found through the entity itself, so the caller needs only `self`. No lock is
    // held here when `f` runs, and callers must not hold modelLock either. The result is `self`;
    // setters ignore it and return their own argument.
    return guard([&] {
        su::Model model = modelOfEntity(self);
        f(model, SUEntityRef{handleOf(self)});
        return self;
    });
}

// ---- Sketchup::Entity

VALUE entityId(VALUE self)
{
    // The read callback hands back a plain C++ value, and the Ruby number is made from it
    // afterwards. The readers below keep to this: no callback creates a Ruby object, because an
    // allocation can raise or start a garbage collection.
    return guard([&] { return INT2NUM(readEntity(self, [](Entity& e) { return e.id; })); });
}

VALUE entityPersistentId(VALUE self)
{
    // Persistent ids are converted as 64-bit integers, unlike the entity id above, which goes
    // through int.
    return guard([&] { return LL2NUM(readEntity(self, [](Entity& e) { return e.persistent_id; })); });
}

VALUE entityValid(VALUE self)
{
    // Answers false for an entity that is gone instead of raising, so it is the call to make on a
    // handle of unknown state. The lock covers both the lookup and the read of `kind`. A live
    // object of a kind that is not an entity also counts as invalid.
    std::shared_lock lock(modelLock());
    Object* o = liveObject(handleOf(self));
    return o && isEntityKind(o->kind) ? Qtrue : Qfalse;
}

// Exact opposite of entityValid, so the two can never disagree about one state of the model.
VALUE entityDeleted(VALUE self) { return RTEST(entityValid(self)) ? Qfalse : Qtrue; }

VALUE entityModel(VALUE self)
{
    return guard([&] { return wrapHandle(classes.model, modelOfEntity(self).ref().ptr); });
}

VALUE entityTypename(VALUE self)
{
    // Takes the text after the last colon: in "Sketchup::Face" that colon is at index 9, so the
    // result starts at index 10 and is "Face". With no colon, rfind gives npos, npos + 1 wraps to
    // 0 and the whole name is returned.
    VALUE name = rb_class_name(rb_obj_class(self));
    std::string text = toString(name);
    return newString(text.substr(text.rfind(':') + 1));
}

VALUE entityEqual(VALUE self, VALUE other)
{
    // Two wrappers are equal when they hold the same address, whichever call made them. The
    // isHandle test must come first because handleOf throws on other values. The class test
    // matters too: a definition and its Behavior hold the same address but are not equal. No lock
    // is needed, as nothing is dereferenced.
    return isHandle(other) && rb_obj_is_kind_of(other, classes.entity) && handleOf(self) == handleOf(other)
               ? Qtrue
               : Qfalse;
}

// Built from the address alone, so wrappers that entityEqual calls equal hash alike, as Ruby's
// Hash requires. The shift drops the three low bits, which are zero in an address aligned to 8
// bytes: 0x1008 gives 0x201. It works on a deleted entity as well.
VALUE entityHash(VALUE self) { return ULL2NUM(uint64_t(reinterpret_cast<uintptr_t>(handleOf(self))) >> 3); }

VALUE entityInspect(VALUE self)
{
    std::string name = toString(rb_class_name(rb_obj_class(self)));
    // Checked before the id is read, since the id lives in the entity and a deleted one has none
    // to show. This keeps inspect usable in failure messages about stale handles.
    if (!RTEST(entityValid(self)))
        return newString("#<Deleted Entity (" + name + ")>");
    VALUE id = entityId(self);
    // For example "#<Sketchup::Face entityID=12>"; the class name keeps its module prefix here,
    // unlike in typename.
    return newString("#<" + name + " entityID=" + std::to_string(NUM2INT(id)) + ">");
}

// ---- Sketchup::Drawingelement

VALUE elementHidden(VALUE self)
{
    // Reports the element's own flag only. An element on an invisible tag, or inside a hidden
    // group, still answers false.
    return guard(
        [&] { return readEntity<Element>(self, [](Element& e) { return e.hidden; }) ? Qtrue : Qfalse; });
}

VALUE elementVisible(VALUE self) { return RTEST(elementHidden(self)) ? Qfalse : Qtrue; }

VALUE elementSetHidden(VALUE self, VALUE hidden)
{
    // RTEST follows Ruby truth: only nil and false are false, so 0 hides the element.
    bool value = RTEST(hidden);
    edit(self, [&](su::Model m, SUEntityRef e) { m.setHidden(e, value); });
    return hidden;
}

VALUE elementSetVisible(VALUE self, VALUE visible)
{
    // The model stores only `hidden`, so the value is inverted on the way in: `visible = false`
    // calls setHidden with true.
    bool value = !RTEST(visible);
    edit(self, [&](su::Model m, SUEntityRef e) { m.setHidden(e, value); });
    return visible;
}

VALUE elementLayer(VALUE self)
{
    return guard([&] {
        // An element with no layer of its own reports the model's layer0, so Ruby never sees nil
        // here. known() is taken inside the callback, while the layer can still be read, and
        // wrapKnown then needs no further look at the model.
        Known layer =
            readEntity<Element>(self, [](Element& e) { return known(e.layer ? e.layer : e.model->layer0); });
        return wrapKnown(layer);
    });
}

VALUE elementSetLayer(VALUE self, VALUE layer)
{
    return guard([&] {
        // The argument is resolved in full before the edit starts, so an unknown tag name or a
        // wrong type leaves the element as it was.
        SULayerRef ref = layerArgument(self, layer);
        edit(self, [&](su::Model m, SUEntityRef e) { m.setLayer(e, ref); });
        return layer;
    });
}

VALUE elementMaterial(VALUE self)
{
    return guard([&] {
        const void* m = readEntity<Element>(self, [](Element& e) -> const void* { return e.material; });
        return m ? wrapHandle(classes.material, m) : Qnil;
    });
}

VALUE elementSetMaterial(VALUE self, VALUE material)
{
    return guard([&] {
        // Resolved first for the same reason as in elementSetLayer; a failed name lookup changes
        // nothing.
        SUMaterialRef ref = materialArgument(self, material);
        edit(self, [&](su::Model m, SUEntityRef e) { m.setMaterial(e, ref); });
        return material;
    });
}

VALUE elementErase(VALUE self)
{
    // Returns nil and not `self`, because the handle no longer stands for a usable entity. The
    // Ruby object itself lives on until it is collected; valid?, deleted? and inspect are the
    // calls meant for it.
    edit(self, [](su::Model m, SUEntityRef e) { m.erase(e); });
    return Qnil;
}

// The owner of the element's collection: a definition, or the model at the root.
VALUE elementParent(VALUE self)
{
    return guard([&] {
        // Owner and model are read in one callback so that both describe the same moment. The
        // owner is null for a collection that belongs to the model's root, and pathValid relies on
        // the same convention.
        auto [owner, model] = readEntity<Element>(self, [](Element& e) {
            return std::pair<const void*, const void*>{e.parent->owner, e.model};
        });
        return owner ? wrapHandle(classes.component_definition, owner) : wrapHandle(classes.model, model);
    });
}

// ---- Sketchup::Face

VALUE faceBackMaterial(VALUE self)
{
    return guard([&] {
        // A face keeps its front material in the `material` field shared with other elements and
        // its back one in `back`, so `material` on a face means the front.
        const void* m = readEntity<Face>(self, [](Face& f) -> const void* { return f.back; });
        return m ? wrapHandle(classes.material, m) : Qnil;
    });
}

VALUE faceSetBackMaterial(VALUE self, VALUE material)
{
    return guard([&] {
        SUMaterialRef back = materialArgument(self, material);
        // setFaceMaterials sets both sides at once, so the present front material is read and
        // passed back with the new back one. Passing an empty reference instead would clear the
        // front.
        SUMaterialRef front = readEntity<Face>(self, [](Face& f) { return SUMaterialRef{f.material}; });
        edit(self, [&](su::Model m, SUEntityRef e) { m.setFaceMaterials({e.ptr}, front, back); });
        return material;
    });
}

// ---- Sketchup::ComponentInstance, Sketchup::Group, Sketchup::Image

VALUE instanceDefinition(VALUE self)
{
    return guard([&] {
        // Works for groups and images as well as component instances, since all three are read as
        // Instance.
        const void* d = readEntity<Instance>(self, [](Instance& i) -> const void* { return i.definition; });
        return wrapHandle(classes.component_definition, d);
    });
}

VALUE instanceTransformation(VALUE self)
{
    return guard([&] {
        // The 16 values are copied into a new Ruby object, so changing the instance later does not
        // alter a transformation already handed out.
        return newTransformation(readEntity<Instance>(self, [](Instance& i) { return i.transform; }));
    });
}

VALUE instanceSetTransformation(VALUE self, VALUE transformation)
{
    // Converted outside the guard because toTransformation reports bad input with rb_raise, which
    // jumps straight out without C++ unwinding. Nothing that needs a destructor exists yet at this
    // point.
    SUTransformation t = toTransformation(transformation);
    edit(self, [&](su::Model m, SUEntityRef e) { m.setTransform(e, t); });
    return transformation;
}

// Applies `transformation` after the current one (it moves the instance in its parent's space).
VALUE instanceTransform(VALUE self, VALUE transformation)
{
    SUTransformation t = toTransformation(transformation);
    return guard([&] {
        SUTransformation current = readEntity<Instance>(self, [](Instance& i) { return i.transform; });
        // The new transformation goes on the left. With a current move to (10, 0, 0) and `t` a
        // move by (0, 5, 0), the origin ends at (10, 5, 0). With `t` a scaling by 2 it ends at
        // (20, 0, 0); the other order would leave it at (10, 0, 0).
        edit(self, [&](su::Model m, SUEntityRef e) { m.setTransform(e, su::multiply(t, current)); });
        return self;
    });
}

VALUE instanceName(VALUE self)
{
    // The name is the instance's own, separate from its definition's name.
    return guard([&] { return newString(readEntity<Instance>(self, [](Instance& i) { return i.name; })); });
}

// Serves every class that registers "name=": groups, component instances, definitions, materials,
// layers and layer folders. This is possible because setName takes a plain entity reference, so
// the setter need not know the kind.
VALUE entitySetName(VALUE self, VALUE name)
{
    std::string text = toString(name);
    edit(self, [&](su::Model m, SUEntityRef e) { m.setName(e, text); });
    return name;
}

VALUE groupEntities(VALUE self)
{
    return guard([&] {
        // Goes through the definition, where the contents live. The result therefore has the same
        // address as `group.definition.entities`, and an edit through either shows in both.
        const void* entities =
            readEntity<Instance>(self, [](Instance& i) -> const void* { return i.definition->entities; });
        return wrapHandle(classes.entities, entities);
    });
}

VALUE imagePath(VALUE self)
{
    // Returns the file name stored with the image instance; the disk is not consulted.
    return guard(
        [&] { return newString(readEntity<Instance>(self, [](Instance& i) { return i.file_name; })); });
}

// ---- Sketchup::ComponentDefinition

VALUE definitionName(VALUE self)
{
    return guard(
        [&] { return newString(readEntity<Definition>(self, [](Definition& d) { return d.name; })); });
}

VALUE definitionGuid(VALUE self)
{
    return guard(
        [&] { return newString(readEntity<Definition>(self, [](Definition& d) { return d.guid; })); });
}

VALUE definitionEntities(VALUE self)
{
    return guard([&] {
        const void* e = readEntity<Definition>(self, [](Definition& d) -> const void* { return d.entities; });
        return wrapHandle(classes.entities, e);
    });
}

VALUE definitionInstances(VALUE self)
{
    return guard([&] {
        // The callback lists address and kind together while the definition is readable, then
        // wrapKnown builds the Ruby array from that copy. Later changes to the model do not alter
        // the returned array.
        std::vector<Known> items = readEntity<Definition>(self, [](Definition& d) {
            std::vector<Known> list;
            for (Instance* i : d.instances)
                list.push_back(known(i));
            return list;
        });
        return wrapKnown(items);
    });
}

VALUE definitionCountInstances(VALUE self)
{
    return guard([&] {
        // Counts the direct entries of `instances`, wherever they are placed, and so always equals
        // the length of the list that definitionInstances returns at the same moment.
        return SIZET2NUM(readEntity<Definition>(self, [](Definition& d) { return d.instances.size(); }));
    });
}

VALUE definitionCountUsedInstances(VALUE self)
{
    return guard([&] {
        // Delegates to usedInstances, so this number may differ from the plain size above.
        return SIZET2NUM(readEntity<Definition>(self, [](Definition& d) { return usedInstances(d); }));
    });
}

VALUE definitionIsGroup(VALUE self)
{
    return guard([&] {
        // Group and image are two values of one `type` field, so group? and image? can both be
        // false but never both true.
        return readEntity<Definition>(self, [](Definition& d) { return d.type == SUComponentType_Group; })
                   ? Qtrue
                   : Qfalse;
    });
}

VALUE definitionIsImage(VALUE self)
{
    return guard([&] {
        return readEntity<Definition>(self, [](Definition& d) { return d.type == SUComponentType_Image; })
                   ? Qtrue
                   : Qfalse;
    });
}

// ---- Sketchup::Behavior: a definition's behaviour, held by the definition's handle

VALUE definitionBehavior(VALUE self)
{
    return guard([&] {
        // The value read is thrown away; the call is made for its check that the handle still
        // stands for a definition.
        readEntity<Definition>(self, [](Definition&) { return 0; });
        // The Behavior object holds the definition's address and has no storage of its own, which
        // is why the methods below resolve it with liveDefinition.
        return wrapHandle(classes.behavior, handleOf(self));
    });
}

// The caller must hold modelLock for the call and for as long as it uses the result, since the
// pointer is only known to be live under that lock. Both callers below do so.
Definition* liveDefinition(void* ptr)
{
    Definition* d = live<Definition>(ptr, Kind::Definition);
    if (!d)
        throw RubyError{rb_eTypeError, "reference to deleted Entity"};
    return d;
}

VALUE behaviorFacesCamera(VALUE self)
{
    return guard([&] {
        void* ptr = handleOf(self);
        std::shared_lock lock(modelLock());
        return liveDefinition(ptr)->behavior.component_always_faces_camera ? Qtrue : Qfalse;
    });
}

VALUE behaviorSetFacesCamera(VALUE self, VALUE on)
{
    bool value = RTEST(on);
    return guard([&] {
        void* ptr = handleOf(self);
        SUModelRef model{};
        {
            // The lock lasts just for this block, which copies the model reference out. The
            // mutator below is then called with no lock held, the rule for edits throughout.
            std::shared_lock lock(modelLock());
            model = {liveDefinition(ptr)->model};
        }
        su::Model::fromRef(model).setBehavior({ptr}, value);
        return on;
    });
}

// ---- Sketchup::Material

su::TextureSpec specOf(const Texture* t) { return t->spec; }

su::MaterialChannel channelOf(const Channel& c)
{
    su::MaterialChannel out;
    out.enabled = c.enabled;
    out.value = c.value;
    // Without a texture the field keeps its default state, which tells a plain value from a
    // textured channel.
    if (c.texture)
        out.texture = specOf(c.texture);
    return out;
}

// Copies a material into the complete description that updateMaterial takes. A field left out here
// would go back to the model with its default value whenever a colour or alpha is set, so a new
// Material field needs a line here too. Must run inside a read, as it follows pointers into the
// model.
su::MaterialSpec materialSpec(const Material& m)
{
    su::MaterialSpec spec;
    spec.name = m.name;
    spec.color = m.color;
    spec.opacity = m.opacity;
    if (m.texture)
        spec.texture = specOf(m.texture);
    // The material type is carried as this one flag, the only distinction of type the spec records
    // here.
    spec.colorized = m.type == SUMaterialType_ColorizedTexture;
    spec.listed = m.listed;
    spec.workflow = m.workflow;
    spec.metallic = channelOf(m.metallic);
    spec.roughness = channelOf(m.roughness);
    spec.normal = channelOf(m.normal);
    spec.ao = channelOf(m.ao);
    spec.normal_style = m.normal_style;
    return spec;
}

template <class F>
VALUE changeMaterial(VALUE self, F&& change)
{
    return guard([&] {
        // Read, change, write back: the spec is a full copy, so `change` touches only the copy and
        // everything it leaves alone is written back as read. The lambda runs after the read has
        // finished.
        su::MaterialSpec spec = readEntity<Material>(self, [](Material& m) { return materialSpec(m); });
        change(spec);
        modelOfEntity(self).updateMaterial({handleOf(self)}, spec);
        return self;
    });
}

VALUE materialName(VALUE self)
{
    return guard([&] { return newString(readEntity<Material>(self, [](Material& m) { return m.name; })); });
}

// [red, green, blue, alpha], 0 to 255.
VALUE materialColor(VALUE self)
{
    // The colour is copied to a local inside the guard and the array is built from it afterwards,
    // once the C++ work is done.
    SUColor c{};
    guard([&] {
        c = readEntity<Material>(self, [](Material& m) { return m.color; });
        return Qnil;
    });
    return rb_ary_new_from_args(4, INT2NUM(c.red), INT2NUM(c.green), INT2NUM(c.blue), INT2NUM(c.alpha));
}

VALUE materialSetColor(VALUE self, VALUE color)
{
    // All checks come before changeMaterial and use rb_raise directly, as only plain C values are
    // alive here. A bad component therefore leaves the material untouched.
    if (!RB_TYPE_P(color, T_ARRAY) || (RARRAY_LEN(color) != 3 && RARRAY_LEN(color) != 4))
        rb_raise(rb_eTypeError, "a colour is [red, green, blue] or [red, green, blue, alpha]");
    // Alpha starts at 255, so a three-part colour makes it opaque: [10, 20, 30] is stored as 10,
    // 20, 30, 255 whatever the alpha was before.
    int c[4] = {0, 0, 0, 255};
    for (long i = 0; i < RARRAY_LEN(color); ++i) {
        c[i] = NUM2INT(rb_ary_entry(color, i));
        if (c[i] < 0 || c[i] > 255)
            rb_raise(rb_eArgError, "colour components lie from 0 to 255");
    }
    changeMaterial(self, [&](su::MaterialSpec& spec) {
        // The casts cannot lose anything because each component was checked to lie from 0 to 255.
        spec.color = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    });
    return color;
}

VALUE materialAlpha(VALUE self)
{
    // Alpha here is the separate `opacity` number from 0 to 1, not the fourth colour component;
    // setting one does not change the other in the spec.
    return guard([&] { return DBL2NUM(readEntity<Material>(self, [](Material& m) { return m.opacity; })); });
}

VALUE materialSetAlpha(VALUE self, VALUE alpha)
{
    double value = NUM2DBL(alpha);
    // Both ends are allowed: 0 and 1 pass, while 1.5 raises an argument error and does not get
    // clamped.
    if (value < 0 || value > 1)
        rb_raise(rb_eArgError, "alpha lies from 0 to 1");
    changeMaterial(self, [&](su::MaterialSpec& spec) { spec.opacity = value; });
    return alpha;
}

// The texture's file name, or nil without a colour texture.
VALUE materialTexture(VALUE self)
{
    return guard([&] {
        // The flag travels beside the name so that a texture with an empty file name gives an
        // empty string, while no texture gives nil.
        auto [has, name] = readEntity<Material>(self, [](Material& m) {
            return std::pair<bool, std::string>{m.texture != nullptr,
                                                m.texture ? m.texture->spec.file_name : ""};
        });
        return has ? newString(name) : Qnil;
    });
}

// ---- Sketchup::Layer and Sketchup::LayerFolder

template <class T>
VALUE namedName(VALUE self)
{
    // One body for each type with a `name` field. Each instantiation is an ordinary function, so
    // its address can be registered as a Ruby method.
    return guard([&] { return newString(readEntity<T>(self, [](T& t) { return t.name; })); });
}

template <class T>
VALUE namedVisible(VALUE self)
{
    // Reads the object's own flag. A visible layer in an invisible folder still answers true.
    return guard([&] { return readEntity<T>(self, [](T& t) { return t.visible; }) ? Qtrue : Qfalse; });
}

VALUE layerSetVisible(VALUE self, VALUE visible)
{
    bool value = RTEST(visible);
    // The generic reference is narrowed to a layer reference by its address. That is sound because
    // the method is registered on Sketchup::Layer alone; folders have their own setter below.
    edit(self, [&](su::Model m, SUEntityRef e) { m.setLayerVisible({e.ptr}, value); });
    return visible;
}

VALUE folderSetVisible(VALUE self, VALUE visible)
{
    bool value = RTEST(visible);
    edit(self, [&](su::Model m, SUEntityRef e) { m.setLayerFolderVisible({e.ptr}, value); });
    return visible;
}

VALUE layerFolder(VALUE self)
{
    return guard([&] {
        const void* f = readEntity<Layer>(self, [](Layer& l) -> const void* { return l.folder; });
        // nil marks a layer that lies in no folder.
        return f ? wrapHandle(classes.layer_folder, f) : Qnil;
    });
}

VALUE folderFolder(VALUE self)
{
    return guard([&] {
        // Folders nest through `parent`, where layers use `folder`; nil marks a top-level folder.
        const void* f = readEntity<LayerFolder>(self, [](LayerFolder& l) -> const void* { return l.parent; });
        return f ? wrapHandle(classes.layer_folder, f) : Qnil;
    });
}

VALUE dictionaryName(VALUE self) { return namedName<Dictionary>(self); }

} // namespace

// Gives the Ruby class for a kind, with plain Sketchup::Entity for kinds that have none of their
// own. The fields are filled by defineEntities, which must have run first. A kind that gets its
// own Ruby class needs a case here, or its objects will lack the class's methods.
VALUE classOf(Kind kind)
{
    switch (kind) {
    case Kind::Face: return classes.face;
    case Kind::Edge: return classes.edge;
    case Kind::Group: return classes.group;
    case Kind::Instance: return classes.component_instance;
    case Kind::Image: return classes.image;
    case Kind::Definition: return classes.component_definition;
    case Kind::Material: return classes.material;
    case Kind::Layer: return classes.layer;
    case Kind::LayerFolder: return classes.layer_folder;
    case Kind::Dictionary: return classes.attribute_dictionary;
    default: return classes.entity;
    }
}

VALUE wrapEntity(const void* ptr)
{
    if (!ptr)
        return Qnil;
    // The kind is carried out of the locked block in an optional, which stays empty for an object
    // that is dead or not an entity. The wrapper is made after the block, so Ruby allocates with
    // no lock held.
    std::optional<Kind> kind;
    {
        std::shared_lock lock(modelLock());
        if (Object* o = liveObject(ptr); o && isEntityKind(o->kind))
            kind = o->kind;
    }
    return kind ? wrapHandle(classOf(*kind), ptr) : Qnil;
}

VALUE wrapKnown(const std::vector<Known>& items)
{
    VALUE array = rb_ary_new_capa(long(items.size()));
    // Uses the kind stored beside each address, so the model is neither locked nor read. An entity
    // erased since the list was taken still gets a wrapper, whose valid? then answers false.
    for (const Known& k : items)
        rb_ary_push(array, wrapHandle(classOf(k.kind), k.ptr));
    return array;
}

void defineEntities()
{
    VALUE s = classes.sketchup;
    VALUE e = classes.entity = rb_define_class_under(s, "Entity", rb_cObject);
    // Stops `new` and `allocate` for Entity and its subclasses. Object's own allocator would make
    // an object without the address that each method expects; wrapHandle is the way these objects
    // come about.
    rb_undef_alloc_func(e);
    rb_define_method(e, "entityID", RUBY_METHOD_FUNC(entityId), 0);
    rb_define_method(e, "persistent_id", RUBY_METHOD_FUNC(entityPersistentId), 0);
    rb_define_method(e, "valid?", RUBY_METHOD_FUNC(entityValid), 0);
    rb_define_method(e, "deleted?", RUBY_METHOD_FUNC(entityDeleted), 0);
    rb_define_method(e, "model", RUBY_METHOD_FUNC(entityModel), 0);
    rb_define_method(e, "typename", RUBY_METHOD_FUNC(entityTypename), 0);
    rb_define_method(e, "==", RUBY_METHOD_FUNC(entityEqual), 1);
    // eql? and hash are registered together because Ruby's Hash, uniq and array difference use the
    // pair; either one alone would treat two wrappers of one entity as different.
    rb_define_method(e, "eql?", RUBY_METHOD_FUNC(entityEqual), 1);
    rb_define_method(e, "hash", RUBY_METHOD_FUNC(entityHash), 0);
    rb_define_method(e, "inspect", RUBY_METHOD_FUNC(entityInspect), 0);

    // The base must exist before its subclasses are defined, so Entity comes first, then
    // Drawingelement, then the faces, edges and instances that inherit from it.
    VALUE d = classes.drawing_element = rb_define_class_under(s, "Drawingelement", e);
    rb_define_method(d, "hidden?", RUBY_METHOD_FUNC(elementHidden), 0);
    rb_define_method(d, "hidden=", RUBY_METHOD_FUNC(elementSetHidden), 1);
    rb_define_method(d, "visible?", RUBY_METHOD_FUNC(elementVisible), 0);
    rb_define_method(d, "visible=", RUBY_METHOD_FUNC(elementSetVisible), 1);
    rb_define_method(d, "layer", RUBY_METHOD_FUNC(elementLayer), 0);
    rb_define_method(d, "layer=", RUBY_METHOD_FUNC(elementSetLayer), 1);
    rb_define_method(d, "material", RUBY_METHOD_FUNC(elementMaterial), 0);
    rb_define_method(d, "material=", RUBY_METHOD_FUNC(elementSetMaterial), 1);
    rb_define_method(d, "erase!", RUBY_METHOD_FUNC(elementErase), 0);
    rb_define_method(d, "parent", RUBY_METHOD_FUNC(elementParent), 0);

    VALUE f = classes.face = rb_define_class_under(s, "Face", d);
    rb_define_method(f, "back_material", RUBY_METHOD_FUNC(faceBackMaterial), 0);
    rb_define_method(f, "back_material=", RUBY_METHOD_FUNC(faceSetBackMaterial), 1);
    classes.edge = rb_define_class_under(s, "Edge", d);

    // The three placed kinds share the same definition and transformation methods, so they are set
    // up in one loop over the addresses of their class fields. Comparing those addresses picks the
    // name.
    for (VALUE* klass : {&classes.component_instance, &classes.group, &classes.image}) {
        const char* name = klass == &classes.component_instance ? "ComponentInstance"
                           : klass == &classes.group            ? "Group"
                                                                : "Image";
        VALUE k = *klass = rb_define_class_under(s, name, d);
        rb_define_method(k, "definition", RUBY_METHOD_FUNC(instanceDefinition), 0);
        rb_define_method(k, "transformation", RUBY_METHOD_FUNC(instanceTransformation), 0);
        rb_define_method(k, "transformation=", RUBY_METHOD_FUNC(instanceSetTransformation), 1);
        rb_define_method(k, "transform!", RUBY_METHOD_FUNC(instanceTransform), 1);
        // Images are left out of the name methods.
        if (klass != &classes.image) {
            rb_define_method(k, "name", RUBY_METHOD_FUNC(instanceName), 0);
            rb_define_method(k, "name=", RUBY_METHOD_FUNC(entitySetName), 1);
        }
    }
    rb_define_method(classes.group, "entities", RUBY_METHOD_FUNC(groupEntities), 0);
    rb_define_method(classes.image, "path", RUBY_METHOD_FUNC(imagePath), 0);

    VALUE c = classes.component_definition = rb_define_class_under(s, "ComponentDefinition", e);
    rb_define_method(c, "name", RUBY_METHOD_FUNC(definitionName), 0);
    rb_define_method(c, "name=", RUBY_METHOD_FUNC(entitySetName), 1);
    rb_define_method(c, "guid", RUBY_METHOD_FUNC(definitionGuid), 0);
    rb_define_method(c, "entities", RUBY_METHOD_FUNC(definitionEntities), 0);
    rb_define_method(c, "instances", RUBY_METHOD_FUNC(definitionInstances), 0);
    rb_define_method(c, "count_instances", RUBY_METHOD_FUNC(definitionCountInstances), 0);
    rb_define_method(c, "count_used_instances", RUBY_METHOD_FUNC(definitionCountUsedInstances), 0);
    rb_define_method(c, "group?", RUBY_METHOD_FUNC(definitionIsGroup), 0);
    rb_define_method(c, "image?", RUBY_METHOD_FUNC(definitionIsImage), 0);
    rb_define_method(c, "behavior", RUBY_METHOD_FUNC(definitionBehavior), 0);
    // Derives from Object, not Entity, so it needs its own ban on allocation. It has no == here
    // either, so two calls of `behavior` give objects that compare as different.
    VALUE b = classes.behavior = rb_define_class_under(s, "Behavior", rb_cObject);
    rb_undef_alloc_func(b);
    rb_define_method(b, "always_face_camera?", RUBY_METHOD_FUNC(behaviorFacesCamera), 0);
    rb_define_method(b, "always_face_camera=", RUBY_METHOD_FUNC(behaviorSetFacesCamera), 1);

    // Materials, layers, folders and dictionaries descend directly from Entity, so they have ids
    // and valid? but none of the drawing methods such as hidden?.
    VALUE m = classes.material = rb_define_class_under(s, "Material", e);
    rb_define_method(m, "name", RUBY_METHOD_FUNC(materialName), 0);
    rb_define_method(m, "name=", RUBY_METHOD_FUNC(entitySetName), 1);
    rb_define_method(m, "color", RUBY_METHOD_FUNC(materialColor), 0);
    rb_define_method(m, "color=", RUBY_METHOD_FUNC(materialSetColor), 1);
    rb_define_method(m, "alpha", RUBY_METHOD_FUNC(materialAlpha), 0);
    rb_define_method(m, "alpha=", RUBY_METHOD_FUNC(materialSetAlpha), 1);
    rb_define_method(m, "texture", RUBY_METHOD_FUNC(materialTexture), 0);

    VALUE l = classes.layer = rb_define_class_under(s, "Layer", e);
    rb_define_method(l, "name", RUBY_METHOD_FUNC(namedName<Layer>), 0);
    rb_define_method(l, "name=", RUBY_METHOD_FUNC(entitySetName), 1);
    rb_define_method(l, "visible?", RUBY_METHOD_FUNC(namedVisible<Layer>), 0);
    rb_define_method(l, "visible=", RUBY_METHOD_FUNC(layerSetVisible), 1);
    rb_define_method(l, "folder", RUBY_METHOD_FUNC(layerFolder), 0);

    VALUE lf = classes.layer_folder = rb_define_class_under(s, "LayerFolder", e);
    rb_define_method(lf, "name", RUBY_METHOD_FUNC(namedName<LayerFolder>), 0);
    rb_define_method(lf, "name=", RUBY_METHOD_FUNC(entitySetName), 1);
    rb_define_method(lf, "visible?", RUBY_METHOD_FUNC(namedVisible<LayerFolder>), 0);
    rb_define_method(lf, "visible=", RUBY_METHOD_FUNC(folderSetVisible), 1);
    rb_define_method(lf, "folder", RUBY_METHOD_FUNC(folderFolder), 0);

    VALUE a = classes.attribute_dictionary = rb_define_class_under(s, "AttributeDictionary", e);
    rb_define_method(a, "name", RUBY_METHOD_FUNC(dictionaryName), 0);
}

} // namespace sketchup_ruby
