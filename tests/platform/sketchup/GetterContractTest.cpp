// Every C getter on one table: what a live handle, left-out outputs, bad handles and injected
// failures give, and that a failed call writes nothing.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <unistd.h>

using namespace sketchup_test;

namespace {

// Which object of the fixture a getter reads.
enum class Of {
    Model,
    Selection,
    Entities,
    Face, // also for entity and drawing element handles
    Group,
    Instance,
    Image,
    Definition,
    Dictionary,
    Material,
    Texture,
    Layer,
    Folder,
    // This kind and the five after it are objects the fixture creates and releases itself. They
    // have no entry in `erased`, so their getters meet a null and a wrong-kind handle but no
    // tombstone.
    ImageRep,
    String,
    MeshHelper,
    Path,
    List,
    Iterator,
};

// What one call did: its code and whether any output changed.
struct Outcome {
    SUResult code;
    // True if any byte of a plain output changed, if a created object no longer looks as it was
    // made, or if a file appeared.
    bool wrote;
};

// One plain output, filled with a byte pattern beforehand.
template <class Out, class Call>
Outcome value(bool null_output, Call call)
{
    // Raw aligned storage instead of an Out variable: the pattern then covers each byte, padding
    // included, and Out needs no default constructor. A getter that answers 0 or false is still
    // noticed, because a size_t starts as 0x5a5a5a5a5a5a5a5a and a bool's byte as 0x5a.
    alignas(Out) unsigned char bytes[sizeof(Out)];
    unsigned char before[sizeof(Out)];
    std::memset(bytes, 0x5a, sizeof bytes);
    std::memcpy(before, bytes, sizeof bytes);
    // With a null output the call cannot reach `bytes`, so `wrote` comes out false and only the
    // code is of interest.
    SUResult code = call(null_output ? nullptr : reinterpret_cast<Out*>(bytes));
    return {code, std::memcmp(bytes, before, sizeof bytes) != 0};
}

// Array and count sit in one object so that value() can fill and compare them together; a change
// to either counts as a write.
template <class Item>
struct Items {
    Item items[4];
    size_t count;
};

// An array of up to four items and its count.
template <class Item, class Call>
Outcome items(bool null_output, Call call)
{
    // For left-out outputs the capacity stays 4 while both pointers are null, so a refusal comes
    // from the pointers and not from a length of zero.
    return value<Items<Item>>(null_output, [&](Items<Item>* out) {
        return out ? call(4, out->items, &out->count) : call(4, static_cast<Item*>(nullptr), nullptr);
    });
}

// SUTextureGetDimensions fills all four fields, SUImageRepGetPixelDimensions only the first two.
// The scales then keep their pattern, which does no harm because one changed byte is enough for
// `wrote`.
struct Dimensions {
    size_t width, height;
    double s_scale, t_scale;
};

// A caller-created output: `create` makes it, `changed` tells whether the call filled it.
template <class Ref, class Create, class Call, class Changed>
Outcome created(bool null_output, Create create, SUResult (*release)(Ref*), Call call, Changed changed)
{
    // The object is created even when the output is left out. `changed` then inspects an object
    // the call was never given, and the release below has something to free in both cases.
    Ref out = SU_INVALID;
    create(&out);
    SUResult code = call(null_output ? nullptr : &out);
    // Must run before the release, because `changed` reads the object through the C API.
    bool wrote = changed(out);
    release(&out);
    return {code, wrote};
}

// A created string holding "untouched".
template <class Call>
Outcome text(bool null_output, Call call)
{
    // The starting text is not empty so that a getter answering with an empty string still counts
    // as a write.
    auto create = [](SUStringRef* s) { return SUStringCreateFromUTF8(s, "untouched"); };
    return created(null_output, create, SUStringRelease, call, [](SUStringRef s) {
        char after[16] = {};
        size_t length = 0;
        SUStringGetUTF8(s, sizeof after, after, &length);
        // Compares length and content together: `length` limits the copy, so zero bytes left in
        // `after` do not take part.
        return std::string(after, length) != "untouched";
    });
}

// A created, empty instance path.
template <class Call>
Outcome path(bool null_output, Call call)
{
    // A depth of zero means unchanged, so an empty path given as a correct answer would look like
    // no write at all. SetUp() therefore opens a group, which lets SUModelGetActivePath return a
    // path with one step.
    return created(null_output, SUInstancePathCreate, SUInstancePathRelease, call, [](SUInstancePathRef p) {
        size_t depth = 0;
        SUInstancePathGetFullDepth(p, &depth);
        return depth != 0;
    });
}

// A created, empty entity list.
template <class Call>
Outcome list(bool null_output, Call call)
{
    // The list is judged by whether an iterator set to its beginning is in range. As with paths,
    // an empty answer would look untouched; SetUp() selects one face so that the selection's list
    // has an entry.
    return created(null_output, SUEntityListCreate, SUEntityListRelease, call, [](SUEntityListRef l) {
        SUEntityListIteratorRef it = SU_INVALID;
        SUEntityListIteratorCreate(&it);
        SUEntityListBegin(l, &it);
        bool in_range = false;
        SUEntityListIteratorIsInRange(it, &in_range);
        SUEntityListIteratorRelease(&it);
        return in_range;
    });
}

// A created iterator that points into no list.
template <class Call>
Outcome iterator(bool null_output, Call call)
{
    return created(null_output, SUEntityListIteratorCreate, SUEntityListIteratorRelease, call,
                   [](SUEntityListIteratorRef it) {
                       bool in_range = false;
                       // The code is what counts here, not `in_range`. Asking an iterator without
                       // a list is an error, and once SUEntityListBegin has tied it to one the
                       // same question is answered with SU_ERROR_NONE, even if the list were
                       // empty.
                       return SUEntityListIteratorIsInRange(it, &in_range) == SU_ERROR_NONE;
                   });
}

// A created, empty image rep (passed by value); left out, a null one.
template <class Call>
Outcome imageRep(bool null_output, Call call)
{
    // The rep goes to the getter by value, so a missing output can only be shown as a ref with a
    // null pointer. That is why the SUImageGetImageRep row expects SU_ERROR_INVALID_OUTPUT where
    // most rows expect the null pointer code.
    return created(
        null_output, SUImageRepCreate, SUImageRepRelease,
        [&](SUImageRepRef* rep) { return call(rep ? *rep : SUImageRepRef{nullptr}); },
        [](SUImageRepRef rep) {
            // An empty rep keeps a width of 0. The fixture's picture is 1 x 1, so a filled rep
            // reports 1.
            size_t width = 0, height = 0;
            SUImageRepGetPixelDimensions(rep, &width, &height);
            return width != 0;
        });
}

// A file path in the temporary folder; left out, a null path.
template <class Call>
Outcome file(bool null_output, Call call)
{
    // The process id keeps test processes that run at the same time from using, and deleting, each
    // other's file.
    auto target =
        std::filesystem::temp_directory_path() / ("mf_su_getter_" + std::to_string(::getpid()) + ".png");
    // A file left by an interrupted run would otherwise be taken for the output of this call.
    std::filesystem::remove(target);
    SUResult code = call(null_output ? nullptr : target.c_str());
    bool wrote = std::filesystem::exists(target);
    std::filesystem::remove(target);
    return {code, wrote};
}

// One row of the table. The tests walk all rows and use `handle` as the key into the fixture's
// `live` and `erased` maps, so a new row needs no test code of its own as long as its kind is in
// `live`.
struct Getter {
    // The exact name of the C function, since call counts, injected failures and the completeness
    // check look it up by this text.
    const char* name;
    Of handle;
    // The code for a live handle with the outputs left out; nullopt: the getter has no output.
    std::optional<SUResult> null_output;
    // A plain function pointer, so the lambdas in the table must not capture anything and cannot
    // reach the fixture. The one getter that needs fixture data has a null pointer here and is
    // called by Getters::read() instead.
    Outcome (*read)(void* ptr, bool null_output);
};

// clang-format off
// Rows for the common shapes: one plain output, an array and its count, a string.
#define READ(...) [](void* p, [[maybe_unused]] bool n) -> Outcome { return __VA_ARGS__; }
// `#f` turns the function's own name into the row's name, so the text used for counting and
// failures cannot differ from the function called. `{p}` wraps the raw pointer in whatever ref
// type the function takes, which lets one signature serve all kinds of handle.
#define VALUE(f, of, Out) \
    {#f, of, SU_ERROR_NULL_POINTER_OUTPUT, READ(value<Out>(n, [&](Out* o) { return f({p}, o); }))}
// `l` is the capacity of four that items() passes, `o` the array and `c` the count.
#define ITEMS(f, of, Item) \
    {#f, of, SU_ERROR_NULL_POINTER_OUTPUT, READ(items<Item>(n, [&](size_t l, Item* o, size_t* c) { return f({p}, l, o, c); }))}
// The string handed to the getter is made and released by text(); the row only forwards its
// address.
#define TEXT(f, of) \
    {#f, of, SU_ERROR_NULL_POINTER_OUTPUT, READ(text(n, [&](SUStringRef* o) { return f({p}, o); }))}
// Each row promises that a live handle gives SU_ERROR_NONE and, if the getter has an output,
// changes it. A row for an optional part, such as a parent folder, therefore needs that part in
// addParts(). SUEntityListIteratorNext stands last because it moves the fixture's only iterator
// past the one selected face, where SUEntityListIteratorGetEntity would no longer find an entity.
const Getter getters[] = {
    VALUE(SUModelGetEntities, Of::Model, SUEntitiesRef),
    VALUE(SUModelGetNumMaterials, Of::Model, size_t),
    ITEMS(SUModelGetMaterials, Of::Model, SUMaterialRef),
    VALUE(SUModelGetNumAllMaterials, Of::Model, size_t),
    ITEMS(SUModelGetAllMaterials, Of::Model, SUMaterialRef),
    VALUE(SUModelGetNumComponentDefinitions, Of::Model, size_t),
    ITEMS(SUModelGetComponentDefinitions, Of::Model, SUComponentDefinitionRef),
    VALUE(SUModelGetNumGroupDefinitions, Of::Model, size_t),
    ITEMS(SUModelGetGroupDefinitions, Of::Model, SUComponentDefinitionRef),
    VALUE(SUModelGetNumImageDefinitions, Of::Model, size_t),
    ITEMS(SUModelGetImageDefinitions, Of::Model, SUComponentDefinitionRef),
    {"SUModelGetInstancePathByPid", Of::Model, SU_ERROR_NULL_POINTER_OUTPUT, nullptr}, // Getters::read
    VALUE(SUModelGetActiveEntities, Of::Model, SUEntitiesRef),
    {"SUModelGetActivePath", Of::Model, SU_ERROR_NULL_POINTER_OUTPUT,
     READ(path(n, [&](auto* o) { return SUModelGetActivePath({p}, o); }))},
    VALUE(SUModelGetSelection, Of::Model, SUSelectionRef),
    {"SUSelectionGetEntityList", Of::Selection, SU_ERROR_NULL_POINTER_OUTPUT,
     READ(list(n, [&](auto* o) { return SUSelectionGetEntityList({p}, o); }))},
    VALUE(SUEntitiesGetNumFaces, Of::Entities, size_t),
    ITEMS(SUEntitiesGetFaces, Of::Entities, SUFaceRef),
    VALUE(SUEntitiesGetNumGroups, Of::Entities, size_t),
    ITEMS(SUEntitiesGetGroups, Of::Entities, SUGroupRef),
    VALUE(SUEntitiesGetNumInstances, Of::Entities, size_t),
    ITEMS(SUEntitiesGetInstances, Of::Entities, SUComponentInstanceRef),
    VALUE(SUEntitiesGetNumImages, Of::Entities, size_t),
    ITEMS(SUEntitiesGetImages, Of::Entities, SUImageRef),
    VALUE(SUEntitiesGetParent, Of::Entities, SUEntitiesParent),
    VALUE(SUEntityGetID, Of::Face, int32_t),
    VALUE(SUEntityGetPersistentID, Of::Face, int64_t),
    VALUE(SUEntityGetParentEntities, Of::Face, SUEntitiesRef),
    VALUE(SUEntityGetNumAttributeDictionaries, Of::Face, size_t),
    ITEMS(SUEntityGetAttributeDictionaries, Of::Face, SUAttributeDictionaryRef),
    TEXT(SUAttributeDictionaryGetName, Of::Dictionary),
    VALUE(SUDrawingElementGetHidden, Of::Face, bool),
    VALUE(SUDrawingElementGetLayer, Of::Face, SULayerRef),
    VALUE(SUDrawingElementGetMaterial, Of::Face, SUMaterialRef),
    VALUE(SUFaceGetFrontMaterial, Of::Face, SUMaterialRef),
    VALUE(SUFaceGetBackMaterial, Of::Face, SUMaterialRef),
    VALUE(SUGroupGetDefinition, Of::Group, SUComponentDefinitionRef),
    VALUE(SUGroupGetEntities, Of::Group, SUEntitiesRef),
    TEXT(SUGroupGetName, Of::Group),
    VALUE(SUGroupGetTransform, Of::Group, SUTransformation),
    VALUE(SUComponentInstanceGetDefinition, Of::Instance, SUComponentDefinitionRef),
    TEXT(SUComponentInstanceGetName, Of::Instance),
    VALUE(SUComponentInstanceGetTransform, Of::Instance, SUTransformation),
    TEXT(SUComponentDefinitionGetName, Of::Definition),
    TEXT(SUComponentDefinitionGetGuid, Of::Definition),
    VALUE(SUComponentDefinitionGetType, Of::Definition, SUComponentType),
    VALUE(SUComponentDefinitionGetBehavior, Of::Definition, SUComponentBehavior),
    VALUE(SUComponentDefinitionGetEntities, Of::Definition, SUEntitiesRef),
    VALUE(SUComponentDefinitionGetNumInstances, Of::Definition, size_t),
    ITEMS(SUComponentDefinitionGetInstances, Of::Definition, SUComponentInstanceRef),
    VALUE(SUComponentDefinitionGetNumUsedInstances, Of::Definition, size_t),
    TEXT(SUImageGetFileName, Of::Image),
    VALUE(SUImageGetTransform, Of::Image, SUTransformation),
    {"SUImageGetImageRep", Of::Image, SU_ERROR_INVALID_OUTPUT,
     READ(imageRep(n, [&](SUImageRepRef o) { return SUImageGetImageRep({p}, o); }))},
    VALUE(SUImageGetDefinition, Of::Image, SUComponentDefinitionRef),
    TEXT(SUMaterialGetName, Of::Material),
    VALUE(SUMaterialGetColor, Of::Material, SUColor),
    VALUE(SUMaterialGetOpacity, Of::Material, double),
    VALUE(SUMaterialGetType, Of::Material, SUMaterialType),
    VALUE(SUMaterialGetTexture, Of::Material, SUTextureRef),
    VALUE(SUMaterialGetWorkflow, Of::Material, SUMaterialWorkflow),
    VALUE(SUMaterialGetNormalStyle, Of::Material, SUMaterialNormalMapStyle),
    VALUE(SUMaterialIsMetalnessEnabled, Of::Material, bool),
    VALUE(SUMaterialGetMetallicTexture, Of::Material, SUTextureRef),
    VALUE(SUMaterialGetMetallicFactor, Of::Material, double),
    VALUE(SUMaterialIsRoughnessEnabled, Of::Material, bool),
    VALUE(SUMaterialGetRoughnessTexture, Of::Material, SUTextureRef),
    VALUE(SUMaterialGetRoughnessFactor, Of::Material, double),
    VALUE(SUMaterialIsNormalEnabled, Of::Material, bool),
    VALUE(SUMaterialGetNormalTexture, Of::Material, SUTextureRef),
    VALUE(SUMaterialGetNormalScale, Of::Material, double),
    VALUE(SUMaterialIsAOEnabled, Of::Material, bool),
    VALUE(SUMaterialGetAOTexture, Of::Material, SUTextureRef),
    VALUE(SUMaterialGetAOStrength, Of::Material, double),
    {"SUTextureGetDimensions", Of::Texture, SU_ERROR_NULL_POINTER_OUTPUT, 
        READ(value<Dimensions>(n, [&](Dimensions* o) {
            // A null `o` has no members to take addresses of, so the left-out case passes four
            // null pointers itself.
            return o ? SUTextureGetDimensions({p}, &o->width, &o->height, &o->s_scale, &o->t_scale)
                     : SUTextureGetDimensions({p}, nullptr, nullptr, nullptr, nullptr);
        }))},
    TEXT(SUTextureGetFileName, Of::Texture),
    VALUE(SUTextureGetUseAlphaChannel, Of::Texture, bool),
    {"SUTextureWriteToFile", Of::Texture, SU_ERROR_NULL_POINTER_INPUT,
     READ(file(n, [&](const char* f) { return SUTextureWriteToFile({p}, f); }))},
    TEXT(SULayerGetName, Of::Layer),
    VALUE(SULayerGetVisibility, Of::Layer, bool),
    VALUE(SULayerGetParentLayerFolder, Of::Layer, SULayerFolderRef),
    VALUE(SULayerFolderGetVisibility, Of::Folder, bool),
    VALUE(SULayerFolderGetParentLayerFolder, Of::Folder, SULayerFolderRef),
    {"SUImageRepGetPixelDimensions", Of::ImageRep, SU_ERROR_NULL_POINTER_OUTPUT, 
        READ(value<Dimensions>(n, [&](Dimensions* o) {
            // Only width and height exist for an image rep, and again both are left out together.
            return o ? SUImageRepGetPixelDimensions({p}, &o->width, &o->height)
                     : SUImageRepGetPixelDimensions({p}, nullptr, nullptr);
        }))},
    {"SUImageRepSaveToFile", Of::ImageRep, SU_ERROR_NULL_POINTER_INPUT,
     READ(file(n, [&](const char* f) { return SUImageRepSaveToFile({p}, f); }))},
    VALUE(SUStringGetUTF8Length, Of::String, size_t),
    VALUE(SUStringGetUTF16Length, Of::String, size_t),
    ITEMS(SUStringGetUTF8, Of::String, char),
    ITEMS(SUStringGetUTF16, Of::String, unichar),
    VALUE(SUMeshHelperGetNumVertices, Of::MeshHelper, size_t),
    VALUE(SUMeshHelperGetNumTriangles, Of::MeshHelper, size_t),
    ITEMS(SUMeshHelperGetVertexIndices, Of::MeshHelper, size_t),
    ITEMS(SUMeshHelperGetVertices, Of::MeshHelper, SUPoint3D),
    ITEMS(SUMeshHelperGetNormals, Of::MeshHelper, SUVector3D),
    ITEMS(SUMeshHelperGetFrontSTQCoords, Of::MeshHelper, SUPoint3D),
    ITEMS(SUMeshHelperGetBackSTQCoords, Of::MeshHelper, SUPoint3D),
    VALUE(SUInstancePathIsEmpty, Of::Path, bool),
    VALUE(SUInstancePathGetFullDepth, Of::Path, size_t),
    {"SUInstancePathGetInstanceAtDepth", Of::Path, SU_ERROR_NULL_POINTER_OUTPUT,
     READ(value<SUComponentInstanceRef>(n, [&](auto* o) { return SUInstancePathGetInstanceAtDepth({p}, 0, o); }))},
    VALUE(SUInstancePathGetLeaf, Of::Path, SUEntityRef),
    {"SUEntityListBegin", Of::List, SU_ERROR_NULL_POINTER_OUTPUT,
     READ(iterator(n, [&](auto* o) { return SUEntityListBegin({p}, o); }))},
    VALUE(SUEntityListIteratorGetEntity, Of::Iterator, SUEntityRef),
    VALUE(SUEntityListIteratorIsInRange, Of::Iterator, bool),
    {"SUEntityListIteratorNext", Of::Iterator, std::nullopt, READ({SUEntityListIteratorNext({p}), false})},
};
// clang-format on
#undef TEXT
#undef ITEMS
#undef VALUE
#undef READ

// The functions of the list that are no getters: versions, creation and release, geometry, and
// the kind conversions (they answer with handles, not codes).
bool isGetter(std::string_view name)
{
    // A function that is added to the API list and is neither named here nor in the table fails
    // TheTableHoldsEveryGetterOnce, so a new function has to be sorted into one of the two. The
    // views point at literals and stay valid for the whole run.
    static const std::set<std::string_view> others = {
        "SUGetAPIVersion",
        "SUApplicationGetActiveModel",
        "SUModelCreateFromFile",
        "SUModelRelease",
        "SUModelFromExisting",
        "SUStringCreate",
        "SUStringCreateFromUTF8",
        "SUStringCreateFromUTF16",
        "SUStringRelease",
        "SUMeshHelperCreate",
        "SUMeshHelperRelease",
        "SUImageRepCreate",
        "SUImageRepRelease",
        "SUInstancePathCreate",
        "SUInstancePathRelease",
        "SUEntityListCreate",
        "SUEntityListRelease",
        "SUEntityListIteratorCreate",
        "SUEntityListIteratorRelease",
        "SUPoint3DTransform",
        "SUTransformationMultiply",
        "SUTransformationGetInverse",
    };
    // Conversions are recognised by a part of their name: SUFaceToEntity contains "ToEntity" and
    // SUGroupToComponentInstance contains "ToComponentInstance". A getter whose name held one of
    // these parts would be taken for a conversion and fail the check of its row.
    for (std::string_view conversion :
         {"FromEntity", "ToEntity", "FromDrawingElement", "ToDrawingElement", "ToComponentInstance"})
        if (name.find(conversion) != std::string_view::npos)
            return false;
    return !others.count(name);
}

// A texture of one opaque pixel. Its four bytes match width x height x 4, and it gives
// SUTextureWriteToFile something to write.
su::TextureSpec pixels(const char* name)
{
    return su::TextureSpec{.file_name = name, .width = 1, .height = 1, .rgba = {10, 20, 30, 255}};
}

// One live object of every kind with every optional part present, a tombstone of every kind
// that can be erased, and the caller-owned objects.
struct Getters : ::testing::Test {
    // Owns the entities behind the handles below. As a member it is destroyed after TearDown(), so
    // the caller-owned objects are released while the model still exists.
    su::ScopedModel model;
    // Raw pointers by kind. `live` needs an entry for each kind used in the table, because the
    // tests read it with at(), which throws on a missing key. `erased` may lack kinds; the tests
    // ask with count() first.
    std::map<Of, void*> live, erased;
    // `pid_text` is the input of SUModelGetInstancePathByPid and stays unchanged during a test;
    // `string` is the live handle for the string getters.
    SUStringRef pid_text = SU_INVALID, string = SU_INVALID;
    SUMeshHelperRef helper = SU_INVALID;
    SUInstancePathRef instance_path = SU_INVALID;
    SUEntityListRef entity_list = SU_INVALID;
    SUEntityListIteratorRef list_iterator = SU_INVALID;
    SUImageRepRef rep = SU_INVALID;

    // The handles of one set made by addParts(), kept together so that SetUp() can put one set
    // into `live` and the other into `erased`.
    struct Parts {
        SUFaceRef face;
        SUGroupRef group;
        SUComponentInstanceRef instance;
        SUImageRef image;
        SUComponentDefinitionRef definition;
        SUAttributeDictionaryRef dictionary;
        SUMaterialRef material;
        SUTextureRef texture;
        SULayerRef layer;
        SULayerFolderRef folder;
    };

    // Builds one complete set of objects. `name` is used for all of them, so the two sets do not
    // clash and the name getters have a text other than "untouched" to return.
    Parts addParts(const std::string& name)
    {
        Parts parts{};
        su::MaterialSpec paint;
        paint.name = name;
        paint.workflow = SUMaterialWorkflow_PBRMetallicRoughness;
        paint.texture = pixels("color.png");
        // All four channels are switched on and get a texture, because the table expects
        // SUMaterialGetMetallicTexture and its three siblings to succeed and to write a handle.
        for (su::MaterialChannel* channel : {&paint.metallic, &paint.roughness, &paint.normal, &paint.ao})
            *channel = {true, pixels("channel.png"), 0.5};
        parts.material = model->addMaterial(paint);
        SUMaterialGetTexture(parts.material, &parts.texture);
        // Two nested folders, with the layer in the inner one: SULayerGetParentLayerFolder and
        // SULayerFolderGetParentLayerFolder then both have a parent to report.
        SULayerFolderRef outer = model->addLayerFolder(name + " outer");
        parts.folder = model->addLayerFolder(name + " inner", true, outer);
        parts.layer = model->addLayer(name, true, parts.folder);
        parts.definition = model->addDefinition({.name = name});
        model->addFace(model->entitiesOf(parts.definition), {.outer = rectangle(0, 0, 1, 1)});
        parts.instance = model->addInstance(model->rootEntities(), parts.definition, {.name = name});
        parts.group = model->addGroup(model->rootEntities(), {.name = name});
        // Front, back and layer are all set, so that the material and layer getters of the face
        // find something to return.
        parts.face = model->addFace(model->rootEntities(), {.outer = rectangle(0, 0, 2, 2),
                                                            .front = parts.material,
                                                            .back = parts.material,
                                                            .layer = parts.layer});
        // The dictionary hangs on the face because the rows that count and list dictionaries read
        // the face handle.
        parts.dictionary = model->addAttributeDictionary(SUFaceToEntity(parts.face), name);
        su::ImageSpec picture;
        picture.file_name = "C:\\pics\\" + name + ".png";
        // One pixel, matching the four bytes in `rgba`; the width of 1 is also what imageRep()
        // recognises as filled.
        picture.width = picture.height = 1;
        picture.rgba = {1, 2, 3, 255};
        parts.image = model->addImage(model->rootEntities(), picture);
        return parts;
    }

    void SetUp() override
    {
        // Two sets of the same shape. Only the second is erased, so a getter that refuses its
        // handles does so because they are dead and not because a part was missing.
        Parts kept = addParts("Kept");
        Parts gone = addParts("Gone");
        // Fetched while the definition is still alive; the handle is kept to see that the contents
        // are refused once their definition is gone.
        SUEntitiesRef gone_contents = model->entitiesOf(gone.definition);
        // The texture and the definition's entities are not in this list. They are expected to die
        // with the material and the definition that own them, and the `erased` map below holds
        // them to that.
        for (SUEntityRef e : {SUFaceToEntity(gone.face), SUGroupToEntity(gone.group),
                              SUComponentInstanceToEntity(gone.instance), SUImageToEntity(gone.image),
                              SUComponentDefinitionToEntity(gone.definition),
                              SUEntityRef{gone.dictionary.ptr}, SUMaterialToEntity(gone.material),
                              SULayerToEntity(gone.layer), SULayerFolderToEntity(gone.folder)})
            model->erase(e);
        SUSelectionRef selection = SU_INVALID;
        SUModelGetSelection(model.ref(), &selection);
        // The selected face gives the selection's entity list, and later the iterator, exactly one
        // entry to stand on.
        model->setSelection({SUFaceToEntity(kept.face)});
        // Opens the kept group, so the active path has a depth of 1 and path() can tell it from an
        // empty one.
        model->setActivePath({SUGroupToComponentInstance(kept.group)});

        live = {{Of::Model, model.ref().ptr},
                {Of::Selection, selection.ptr},
                {Of::Entities, model->rootEntities().ptr},
                {Of::Face, kept.face.ptr},
                {Of::Group, kept.group.ptr},
                {Of::Instance, kept.instance.ptr},
                {Of::Image, kept.image.ptr},
                {Of::Definition, kept.definition.ptr},
                {Of::Dictionary, kept.dictionary.ptr},
                {Of::Material, kept.material.ptr},
                {Of::Texture, kept.texture.ptr},
                {Of::Layer, kept.layer.ptr},
                {Of::Folder, kept.folder.ptr}};
        // The model and the selection have no tombstone here, nor have the caller-owned kinds,
        // which end by release and not by erasing.
        erased = {{Of::Entities, gone_contents.ptr},     {Of::Face, gone.face.ptr},
                  {Of::Group, gone.group.ptr},           {Of::Instance, gone.instance.ptr},
                  {Of::Image, gone.image.ptr},           {Of::Definition, gone.definition.ptr},
                  {Of::Dictionary, gone.dictionary.ptr}, {Of::Material, gone.material.ptr},
                  {Of::Texture, gone.texture.ptr},       {Of::Layer, gone.layer.ptr},
                  {Of::Folder, gone.folder.ptr}};

        // Four characters, as many as the rows for SUStringGetUTF8 and SUStringGetUTF16 have room
        // for.
        SUStringCreateFromUTF8(&string, "text");
        SUStringCreateFromUTF8(&pid_text,
                               model->persistentIdPath({SUComponentInstanceToEntity(kept.instance)}).c_str());
        // The kept face is a rectangle with four vertices but two triangles, so six indices. The
        // index getter gets room for four and must still answer SU_ERROR_NONE.
        SUMeshHelperCreate(&helper, kept.face);
        SUInstancePathCreate(&instance_path);
        // Needs `pid_text` from above. The path is filled with the kept instance so that depth 0
        // and the leaf exist for the path getters.
        SUModelGetInstancePathByPid(model.ref(), pid_text, &instance_path);
        SUEntityListCreate(&entity_list);
        // The list has to be filled before the iterator is set to its beginning, otherwise the
        // iterator would start out of range.
        SUSelectionGetEntityList(selection, &entity_list);
        SUEntityListIteratorCreate(&list_iterator);
        SUEntityListBegin(entity_list, &list_iterator);
        SUImageRepCreate(&rep);
        SUImageGetImageRep(kept.image, rep);
        // Inserted last, because the pointers are read here and exist only after the create calls
        // above.
        live.insert({{Of::String, string.ptr},
                     {Of::MeshHelper, helper.ptr},
                     {Of::Path, instance_path.ptr},
                     {Of::List, entity_list.ptr},
                     {Of::Iterator, list_iterator.ptr},
                     {Of::ImageRep, rep.ptr}});
    }

    void TearDown() override
    {
        SUStringRelease(&string);
        SUStringRelease(&pid_text);
        SUMeshHelperRelease(&helper);
        SUInstancePathRelease(&instance_path);
        // The iterator is released before the list it points into.
        SUEntityListIteratorRelease(&list_iterator);
        SUEntityListRelease(&entity_list);
        SUImageRepRelease(&rep);
    }

    // A live object of another kind than the getter reads.
    void* otherKind(Of handle) const
    {
        // The replacement is itself a live handle, so a refusal can only rest on its kind.
        // Entities getters get the selection, all others get the entities.
        return handle == Of::Entities ? live.at(Of::Selection) : live.at(Of::Entities);
    }

    // SUModelGetInstancePathByPid reads the fixture's text as well.
    Outcome read(const Getter& getter, void* ptr, bool null_output) const
    {
        // Null in a single row, the one for SUModelGetInstancePathByPid.
        if (getter.read)
            return getter.read(ptr, null_output);
        return path(null_output, [&](auto* o) { return SUModelGetInstancePathByPid({ptr}, pid_text, o); });
    }
};

// Compares the table with the API's own list of names in both directions.
TEST_F(Getters, TheTableHoldsEveryGetterOnce)
{
    std::set<std::string_view> listed;
    for (const Getter& g : getters) {
        // insert() reports false in `second` when the name was already there, which catches a row
        // that was copied and not renamed.
        EXPECT_TRUE(listed.insert(g.name).second) << g.name;
        EXPECT_TRUE(isGetter(g.name)) << g.name;
    }
    for (std::string_view name : su::functionNames())
        if (isGetter(name)) {
            EXPECT_TRUE(listed.count(name)) << name;
        }
}

TEST_F(Getters, LiveHandlesReadAndCountOneCall)
{
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        // Read just before the call, because SetUp() and earlier rows have already used some of
        // these functions.
        uint64_t calls = su::callCount(g.name);
        Outcome outcome = read(g, live.at(g.handle), false);
        EXPECT_EQ(outcome.code, SU_ERROR_NONE);
        // The second half lets SUEntityListIteratorNext pass, which has no output that could
        // change.
        EXPECT_TRUE(outcome.wrote || !g.null_output);
        // Holds only because no wrapper checks its output with the function under test. text()
        // reads back through SUStringGetUTF8, for example, but the row for SUStringGetUTF8 goes
        // through items(). A row whose wrapper calls the same function would count two or more.
        EXPECT_EQ(su::callCount(g.name), calls + 1);
    }
}

TEST_F(Getters, LeftOutOutputsGiveTheirCode)
{
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        if (g.null_output) {
            // The handle is live, so the missing output is the only thing to refuse. The two
            // functions that write files expect SU_ERROR_NULL_POINTER_INPUT, since a path is an
            // input to them.
            EXPECT_EQ(read(g, live.at(g.handle), true).code, *g.null_output);
        }
    }
}

TEST_F(Getters, NullErasedAndOtherKindHandlesAreInvalidInputAndWriteNothing)
{
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        // These two apply to all kinds; the tombstone is added only for kinds that can be erased.
        std::vector<void*> bad = {nullptr, otherKind(g.handle)};
        if (erased.count(g.handle))
            bad.push_back(erased.at(g.handle));
        for (void* ptr : bad) {
            Outcome outcome = read(g, ptr, false);
            EXPECT_EQ(outcome.code, SU_ERROR_INVALID_INPUT);
            EXPECT_FALSE(outcome.wrote);
            // A bad handle is reported before a left-out output.
            if (g.null_output) {
                EXPECT_EQ(read(g, ptr, true).code, SU_ERROR_INVALID_INPUT);
            }
        }
    }
}

TEST_F(Getters, InjectedFailuresComeFirstAndWriteNothing)
{
    su::ScopedFailures scope;
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        // A code that neither a bad handle nor a left-out output gives in this table. Seeing it
        // although both are wrong in the next call shows that the injected failure is looked at
        // before the arguments.
        su::failNext(g.name, SU_ERROR_OVERWRITE_VALID);
        Outcome outcome = read(g, nullptr, true);
        EXPECT_EQ(outcome.code, SU_ERROR_OVERWRITE_VALID);
        EXPECT_FALSE(outcome.wrote);
        su::failNext(g.name, SU_ERROR_GENERIC);
        // Now handle and output are both good, so without the injected failure the call would have
        // written; `wrote` must still be false.
        outcome = read(g, live.at(g.handle), false);
        EXPECT_EQ(outcome.code, SU_ERROR_GENERIC);
        EXPECT_FALSE(outcome.wrote);
        // The failure applies to one call and is used up, so the same call now succeeds.
        EXPECT_EQ(read(g, live.at(g.handle), false).code, SU_ERROR_NONE);
    }
}

} // namespace
