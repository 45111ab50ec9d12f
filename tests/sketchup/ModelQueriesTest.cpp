/*
 * Asks models about visibility, names, lights, definitions, materials, parents, transforms,
 * selection and ids, and compares the answers with what each test built or with the sample file.
 * The SU_HAS_ constants pick the expected value where it depends on the SDK level, so the same
 * tests hold in every build. Some tests make a named SDK call fail to pin down the fallback, and
 * some compare call counts from before and after to show which route was taken. Where a test uses
 * a model other than CurrentModel, it shows that the answer comes from the model passed in.
 */
#include "tests/sketchup/ReaderTestSupport.h"

#include "sketchup/ModelQueries.h"

#include <future>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace reader_test;

// A unit square in the plane z = 0, for tests that need a face but do not care about its shape.
const std::vector<SUPoint3D> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The fixture makes its fresh model CurrentModel, so calls that leave out the model argument read
// that one until a test changes it.
class ModelQueries : public ReaderTest {};

TEST_F(ModelQueries, VisibilityFollowsHiddenFlagsTagsAndFolders)
{
    SULayerFolderRef hidden_folder = model->addLayerFolder("Hidden folder", false);
    // The inner folder and the tag in it are both shown themselves; only the outer folder can hide
    // the face on that tag.
    SULayerFolderRef inner_folder = model->addLayerFolder("Inner", true, hidden_folder);
    SULayerRef shown_tag = model->addLayer("Shown");
    SULayerRef hidden_tag = model->addLayer("Off", false);
    // Differs from the default tag's name only in case. If it passed for the default tag, its face
    // inside the group would read as shown, as the untagged one there does.
    SULayerRef case_tag = model->addLayer("layer0", false);
    SULayerRef deep_tag = model->addLayer("Deep", true, inner_folder);
    // Hiding Layer0 splits the untagged faces: one in the root disappears, one inside a group
    // stays visible.
    model->setLayerVisible(model->layer0(), false);

    SUGroupRef group = model->addGroup(root());
    // Faces added here belong to the group's definition, not to the root, and that is what the
    // untagged cases compare.
    SUEntitiesRef inside = model->entitiesOf(model->definitionOf(entityOf(group)));
    // The two expected values differ only in the last case, where a folder does the hiding.
    struct Case {
        const char* what;
        SUFaceRef face;
        bool visible;
        bool visible_without_folders;
    };
    const Case cases[] = {
        {"untagged in the root, Layer0 hidden", model->addFace(root(), {.outer = kSquare}), false, false},
        {"untagged inside a group, Layer0 hidden", model->addFace(inside, {.outer = kSquare}), true, true},
        {"hidden flag", model->addFace(inside, {.outer = kSquare, .hidden = true}), false, false},
        {"visible tag", model->addFace(root(), {.outer = kSquare, .layer = shown_tag}), true, true},
        {"hidden tag inside a group", model->addFace(inside, {.outer = kSquare, .layer = hidden_tag}), false,
         false},
        {"tag named layer0 is ordinary", model->addFace(inside, {.outer = kSquare, .layer = case_tag}), false,
         false},
        {"tag in a visible folder in a hidden folder",
         model->addFace(root(), {.outer = kSquare, .layer = deep_tag}), false, true},
    };
    for (const Case& c : cases) {
        // Without folder support in the SDK a hidden folder cannot hide anything, so the tag in it
        // reads as shown.
        const bool expected = SU_HAS_LAYER_FOLDERS ? c.visible : c.visible_without_folders;
        EXPECT_EQ(IsDrawingElementVisible(SUFaceToDrawingElement(c.face), model.ref()), expected) << c.what;
    }

    // A failed hidden flag reads as shown; a failed tag read leaves only the hidden flag.
    SUFaceRef plain = model->addFace(root(), {.outer = kSquare, .layer = shown_tag});
    su::failNext("SUDrawingElementGetHidden", SU_ERROR_INVALID_INPUT);
    EXPECT_TRUE(IsDrawingElementVisible(SUFaceToDrawingElement(plain), model.ref()));
    // In the loop this face was hidden by Layer0 alone. When its tag cannot be read, only its own
    // unset flag is left, so the same face now reads as shown.
    su::failNext("SUDrawingElementGetLayer", SU_ERROR_INVALID_INPUT);
    EXPECT_TRUE(IsDrawingElementVisible(SUFaceToDrawingElement(cases[0].face), model.ref()));
}

TEST_F(ModelQueries, FolderChainOfTagsAndFolders)
{
    // The chain runs from tag to Middle to Top, and Top is the only hidden link in it.
    SULayerFolderRef top = model->addLayerFolder("Top", false);
    SULayerFolderRef middle = model->addLayerFolder("Middle", true, top);
    SULayerRef tag = model->addLayer("Tag", true, middle);
    SULayerRef loose = model->addLayer("Loose", false);
    // Middle is visible, so a false here proves that the walk goes on past the first folder.
    EXPECT_EQ(IsLayerFolderChainVisible(SULayerToEntity(tag)), !SU_HAS_LAYER_FOLDERS);
#if SU_HAS_LAYER_FOLDERS
    EXPECT_FALSE(IsLayerFolderChainVisible(SULayerFolderToEntity(middle)));
    // Top is hidden, yet the answer is true: the question covers the folders above an entity, and
    // Top has none.
    EXPECT_TRUE(IsLayerFolderChainVisible(SULayerFolderToEntity(top)));
    model->setLayerFolderVisible(top, true);
    EXPECT_TRUE(IsLayerFolderChainVisible(SULayerToEntity(tag)));
#endif
    // The tag's own visibility is not part of the chain.
    EXPECT_TRUE(IsLayerFolderChainVisible(SULayerToEntity(loose)));
    // An entity that is neither a tag nor a folder has no chain, and that counts as visible.
    EXPECT_TRUE(IsLayerFolderChainVisible(entityOf(model->addFace(root(), {.outer = kSquare}))));
}

TEST_F(ModelQueries, LightProxiesByDictionaryNamePrefix)
{
    struct Case {
        std::vector<std::string> dictionaries;
        bool light;
    };
    // The match is a prefix: "OrvaRenderLight.v2" counts, a name one letter short does not, and
    // neither does one with the word further in. One matching dictionary among several is enough.
    const Case cases[] = {
        {{}, false},
        {{"OrvaRenderLight"}, true},
        {{"Enscape.LightSettings"}, true},
        {{"Enscape.Ligh"}, false},
        {{"OrvaRenderLigh"}, false},
        {{"MyOrvaRenderLight"}, false},
        {{"dynamic_attributes", "OrvaRenderLight.v2"}, true},
    };
    for (const Case& c : cases) {
        SUComponentDefinitionRef definition = model->addDefinition({});
        for (const std::string& name : c.dictionaries)
            model->addAttributeDictionary(entityOf(definition), name);
        // The label is the last dictionary name. The check for an empty list is needed because
        // back() on an empty vector is undefined.
        EXPECT_EQ(IsLightDefinition(definition), c.light)
            << (c.dictionaries.empty() ? "" : c.dictionaries.back());
    }
    // A name that cannot be read is skipped.
    SUComponentDefinitionRef definition = model->addDefinition({});
    model->addAttributeDictionary(entityOf(definition), "OrvaRenderLight");
    model->addAttributeDictionary(entityOf(definition), "Enscape.Light");
    // One name fails and the other dictionary still marks the definition as a light, so a failed
    // read does not end the search.
    su::failNext("SUAttributeDictionaryGetName", SU_ERROR_INVALID_INPUT);
    EXPECT_TRUE(IsLightDefinition(definition));
    // Now both names fail to convert, nothing is left to match, and the definition is taken as no
    // light.
    su::failNext("SUStringGetUTF8Length", SU_ERROR_INVALID_INPUT, 2);
    EXPECT_FALSE(IsLightDefinition(definition));
}

TEST_F(ModelQueries, SampleTablesOfNamesLightsAndDefinitions)
{
    // Read from the file and released at the end of the test. It is never made CurrentModel, so
    // the calls below pass its ref.
    const SampleModel sample;

    // An instance reads as its own name followed by the definition's in angle brackets. Without a
    // name of its own only the brackets remain, as in "<Chair>", and an entity with nothing to
    // show gives an empty text.
    EXPECT_EQ(GetDisplayName(sample.byPersistentId(7001)), "Left<Chair>");
    EXPECT_EQ(GetDisplayName(sample.byPersistentId(7002)), "<Chair>");
    EXPECT_EQ(GetDisplayName(sample.byPersistentId(6001)), "Chair");
    EXPECT_EQ(GetDisplayName(sample.byPersistentId(7401)), "poster.png");
    EXPECT_EQ(GetDisplayName(sample.byPersistentId(7501)), "");

    std::vector<SUComponentDefinitionRef> all;
    GetAllDefinitions(sample.ref(), all);
    std::vector<std::string> names;
    for (SUComponentDefinitionRef d : all)
        names.push_back(GetDisplayName(entityOf(d)));
    // Components, then groups, then images.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Chair", "Table", "Lamp"}));
    // rfind with position 0 tests only the start of the text, so whatever follows "Group" is left
    // open.
    EXPECT_EQ(names[3].rfind("Group", 0), 0u);
    EXPECT_EQ(names[4].rfind("Group", 0), 0u);
    EXPECT_EQ(names[5].rfind("Image", 0), 0u);

    // Comparing both sides for each definition checks that Lamp is a light and also that the other
    // five are not.
    for (SUComponentDefinitionRef d : all)
        EXPECT_EQ(IsLightDefinition(d), GetDisplayName(entityOf(d)) == "Lamp");
    for (SUComponentDefinitionRef d : all)
        EXPECT_TRUE(SUAreEqual(FindDefinitionById(sample.ref(), idOf(d)), d));
    // This id belongs to an entity of the model that is not a definition, so the lookup must give
    // an invalid ref, not a wrong match.
    EXPECT_TRUE(SUIsInvalid(FindDefinitionById(sample.ref(), idOf(sample.byPersistentId(7501)))));

    // Visibility in the sample: the chair on the hidden tag, the tagged chairs in a visible folder.
    EXPECT_FALSE(
        IsDrawingElementVisible(SUDrawingElementFromEntity(sample.byPersistentId(7301)), sample.ref()));
    EXPECT_TRUE(
        IsDrawingElementVisible(SUDrawingElementFromEntity(sample.byPersistentId(7001)), sample.ref()));
}

TEST_F(ModelQueries, DisplayNamesOfGroupsAndImages)
{
    SUComponentDefinitionRef chair = model->addDefinition({.name = "Chair"});
    // The first spec describes the group instance and the second its definition, which supplies
    // the part in angle brackets.
    SUGroupRef named = model->addGroup(root(), {.name = "Shelf"}, {.name = "Shelves#2"});
    SUGroupRef unnamed = model->addGroup(root(), {}, {.name = "Box#1"});
    SUImageRef image =
        model->addImage(root(), {.file_name = "/home/u/pics/wall.jpg", .width = 2, .height = 2});
    // A group is a component instance too, so the instance form is the one that stands.
    EXPECT_EQ(GetDisplayName(entityOf(named)), "Shelf<Shelves#2>");
    EXPECT_EQ(GetDisplayName(entityOf(unnamed)), "<Box#1>");
    EXPECT_EQ(GetDisplayName(entityOf(model->addInstance(root(), chair, {.name = "Left"}))), "Left<Chair>");
    // Only the last part of the stored path is shown, without the folders.
    EXPECT_EQ(GetDisplayName(entityOf(image)), "wall.jpg");
    EXPECT_EQ(GetDisplayName(SUEntityRef{}), "");
}

TEST_F(ModelQueries, MaterialTexturesByLevel)
{
    const su::TextureSpec texture{.file_name = "t.png", .width = 4, .height = 4};
    // The two flags differ only for the enabled AO texture, which builds without the physically
    // based calls cannot see.
    struct Case {
        const char* what;
        su::MaterialSpec spec;
        bool has;       // reference build
        bool has_older; // builds without the physically based calls
    };
    su::MaterialSpec ao_only{.name = "AO only", .workflow = SUMaterialWorkflow_PBRMetallicRoughness};
    ao_only.ao = {.enabled = true, .texture = texture};
    // Each copy changes one thing, the enabled flag here and the workflow below. They must be
    // taken after the AO texture is set, or they would have none to ignore.
    su::MaterialSpec ao_disabled = ao_only;
    ao_disabled.name = "AO disabled";
    ao_disabled.ao.enabled = false;
    su::MaterialSpec classic_ao = ao_only;
    classic_ao.name = "Classic with AO";
    classic_ao.workflow = SUMaterialWorkflow_Classic;
    const Case cases[] = {
        {"colour", {.name = "Red", .color = {255, 0, 0, 255}}, false, false},
        {"colour texture", {.name = "Wood", .texture = texture}, true, true},
        {"enabled AO texture", ao_only, true, false},
        {"disabled AO texture", ao_disabled, false, false},
        {"AO texture in the classic workflow", classic_ao, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaterialHasTexture(model->addMaterial(c.spec)), SU_HAS_PBR_MATERIALS ? c.has : c.has_older)
            << c.what;
    // An invalid material has no texture; it is not an error.
    EXPECT_FALSE(MaterialHasTexture(SUMaterialRef{}));
}

TEST_F(ModelQueries, MaterialByIdNeedsApi71)
{
    SUMaterialRef red = model->addMaterial({.name = "Red"});
    SUImageRef image =
        model->addImage(root(), {.file_name = "p.png", .width = 1, .height = 1, .rgba = {1, 2, 3, 4}});
    // The API version outlives the test, so the destructor puts it back even if the test is left
    // early. Otherwise later tests would run at 6.5.
    struct Restore {
        ~Restore() { su::setApiVersion(12, 0); }
    } restore;
    EXPECT_TRUE(SUAreEqual(FindMaterialById(model.ref(), idOf(red)), red));
    // The image's own material is only among all materials.
    SUComponentDefinitionRef image_definition = model->definitionOf(entityOf(image));
    SUEntitiesRef picture = model->entitiesOf(image_definition);
    // The image's definition holds a face that carries the picture; its front material is reached
    // through that face. The buffer has room for one face, as the call asks for one.
    std::vector<SUFaceRef> faces(1);
    size_t count = 0;
    SUEntitiesGetFaces(picture, 1, faces.data(), &count);
    SUMaterialRef picture_material{};
    SUFaceGetFrontMaterial(faces[0], &picture_material);
    EXPECT_TRUE(SUAreEqual(FindMaterialById(model.ref(), idOf(picture_material)), picture_material));
    // The image's id is valid but names no material, so nothing is found.
    EXPECT_TRUE(SUIsInvalid(FindMaterialById(model.ref(), idOf(image))));

    su::setApiVersion(7, 0);
    EXPECT_TRUE(SUIsInvalid(FindMaterialById(model.ref(), idOf(red))));
    su::setApiVersion(7, 1);
    EXPECT_TRUE(SUAreEqual(FindMaterialById(model.ref(), idOf(red)), red));
    // The major number is compared first: 6.5 is below 7.1 although its minor number is larger.
    su::setApiVersion(6, 5);
    EXPECT_TRUE(SUIsInvalid(FindMaterialById(model.ref(), idOf(red))));
}

// Parents come from SUEntitiesGetParent where the SDK has it, else from a scan of the model's
// definitions; either way from the model the caller names.
TEST_F(ModelQueries, ParentsAndDefinitionsByCallOrByScan)
{
    // The face lies in Table, and Table is placed twice, so the face has two parent instances.
    SUComponentDefinitionRef table = model->addDefinition({.name = "Table"});
    SUFaceRef top = model->addFace(model->entitiesOf(table), {.outer = kSquare});
    SUComponentInstanceRef a = model->addInstance(root(), table);
    SUComponentInstanceRef b = model->addInstance(root(), table);
    SUImageRef image = model->addImage(root(), {.file_name = "p.png", .width = 1, .height = 1});
    SUGroupRef group = model->addGroup(root());

    // These counters keep running, so the checks below compare with the values from before the
    // call.
    const uint64_t calls = su::callCount("SUEntitiesGetParent");
    const uint64_t scans = su::callCount("SUComponentDefinitionGetEntities");
    const std::vector<SUComponentInstanceRef> parents = GetParentInstances(entityOf(top), model.ref());
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_TRUE(SUAreEqual(parents[0], a));
    EXPECT_TRUE(SUAreEqual(parents[1], b));
    // The instance lies in the root. Its parent is the model, which no instance places, so the
    // list is empty.
    EXPECT_TRUE(GetParentInstances(entityOf(a), model.ref()).empty());
    // Where the SDK can name the parent, no definition may be scanned; the older route must show
    // at least one scan.
    if (SU_HAS_ENTITIES_PARENT) {
        EXPECT_GT(su::callCount("SUEntitiesGetParent"), calls);
        EXPECT_EQ(su::callCount("SUComponentDefinitionGetEntities"), scans);
    } else {
        EXPECT_GT(su::callCount("SUComponentDefinitionGetEntities"), scans);
    }
    // The result names either a definition or a model: a definition's entities give the first, the
    // root's the second.
    EXPECT_TRUE(SUAreEqual(GetEntitiesParent(model->entitiesOf(table), model.ref()).definition, table));
    EXPECT_TRUE(SUAreEqual(GetEntitiesParent(root(), model.ref()).model, model.ref()));

    EXPECT_TRUE(SUAreEqual(GetDefinitionOf(entityOf(a), model.ref()), table));
    EXPECT_TRUE(
        SUAreEqual(GetDefinitionOf(entityOf(group), model.ref()), model->definitionOf(entityOf(group))));
    EXPECT_TRUE(
        SUAreEqual(GetDefinitionOf(entityOf(image), model.ref()), model->definitionOf(entityOf(image))));
    // A face is no placement of a definition, so it has none to return.
    EXPECT_TRUE(SUIsInvalid(GetDefinitionOf(entityOf(top), model.ref())));

    // The default model is CurrentModel: a scan of another model finds no parent.
    su::ScopedModel other;
    // The fixture's TearDown puts CurrentModel back.
    CurrentModel = other.ref();
    // Asking the SDK needs no model, so both parents are still found. A scan goes through the
    // other, empty model and finds none.
    EXPECT_EQ(GetParentInstances(entityOf(top)).size(), SU_HAS_ENTITIES_PARENT ? 2u : 0u);
    EXPECT_EQ(SUIsValid(GetDefinitionOf(entityOf(image))), bool(SU_HAS_ENTITIES_PARENT));
    EXPECT_EQ(GetParentInstances(entityOf(top), model.ref()).size(), 2u);
}

// An untagged face in the root of a model that is not CurrentModel (a from-file export) follows
// Layer0 of its own model.
TEST_F(ModelQueries, VisibilityOfAnotherModelsRootFace)
{
    su::ScopedModel file_model;
    SUFaceRef face = file_model->addFace(file_model->rootEntities(), {.outer = kSquare});
    // CurrentModel is still the fixture's model, whose Layer0 this test leaves alone. Reading that
    // one by mistake would show the face.
    file_model->setLayerVisible(file_model->layer0(), false);
    EXPECT_FALSE(IsDrawingElementVisible(SUFaceToDrawingElement(face), file_model.ref()));
}

TEST_F(ModelQueries, LocalTransformsOfInstancesImagesAndOthers)
{
    // A turn of half a radian plus a move, so a transform that lost either part would not match.
    const SUTransformation placed = su::multiply(su::translation(1, 2, 3), su::rotation({0, 0, 1}, 0.5));
    SUComponentDefinitionRef d = model->addDefinition({});
    SUComponentInstanceRef instance = model->addInstance(root(), d, {.transform = placed});
    SUGroupRef group = model->addGroup(root(), {.transform = su::translation(4, 0, 0)});
    SUImageRef image = model->addImage(
        root(), {.file_name = "p.png", .width = 1, .height = 1, .transform = su::scaling(2, 2, 1)});
    EXPECT_TRUE(nearTransform(GetLocalTransform(entityOf(instance)), placed));
    EXPECT_TRUE(nearTransform(GetLocalTransform(entityOf(group)), su::translation(4, 0, 0)));
    EXPECT_TRUE(nearTransform(GetLocalTransform(entityOf(image)), su::scaling(2, 2, 1)));
    EXPECT_TRUE(nearTransform(GetLocalTransform(entityOf(model->addFace(root(), {.outer = kSquare}))),
                              su::identity()));
    // An entity without a placement, or an invalid one, gives the identity, so callers can
    // multiply by it without a check.
    EXPECT_TRUE(nearTransform(GetLocalTransform(SUEntityRef{}), su::identity()));
}

TEST_F(ModelQueries, SelectionBySavedIdsOrByTheModelsSelection)
{
    SUGroupRef a = model->addGroup(root());
    SUGroupRef b = model->addGroup(root());
    model->setSelection({entityOf(a)});
    // The saved ids and the model's selection name different groups, so each answer shows which of
    // the two was used. A filled set replaces the selection, it does not add to it.
    const std::unordered_set<int32_t> saved = {idOf(b)};
    const ExportScope scope{0, {}, &saved};
    EXPECT_FALSE(IsEntitySelected(model.ref(), entityOf(a), &scope));
    EXPECT_TRUE(IsEntitySelected(model.ref(), entityOf(b), &scope));

    // An empty set, or no scope: the model's selection where the SDK can walk it.
    const std::unordered_set<int32_t> none;
    const ExportScope empty{0, {}, &none};
    // Counts from before the next three queries, each of which must release one list and one
    // iterator.
    const uint64_t lists = su::callCount("SUEntityListRelease");
    const uint64_t iterators = su::callCount("SUEntityListIteratorRelease");
    EXPECT_EQ(IsEntitySelected(model.ref(), entityOf(a), &empty), bool(SU_HAS_ACTIVE_PATH));
    EXPECT_EQ(IsEntitySelected(model.ref(), entityOf(a)), bool(SU_HAS_ACTIVE_PATH));
    EXPECT_FALSE(IsEntitySelected(model.ref(), entityOf(b)));
    if (SU_HAS_ACTIVE_PATH) {
        EXPECT_EQ(su::callCount("SUEntityListRelease"), lists + 3);
        EXPECT_EQ(su::callCount("SUEntityListIteratorRelease"), iterators + 3);
        // An iterator that cannot move ends the walk.
        model->setSelection({entityOf(a), entityOf(b)});
        // With a iterator stuck on its first entry, b is never reached. The walk has to stop
        // there, as repeating the step would never end.
        su::failAlways("SUEntityListIteratorNext", SU_ERROR_INVALID_INPUT);
        EXPECT_FALSE(IsEntitySelected(model.ref(), entityOf(b)));
        // The failure stays in force until it is cleared; the next query needs a working iterator.
        su::clearFailures();
        EXPECT_TRUE(IsEntitySelected(model.ref(), entityOf(b)));
        model->setSelection({entityOf(a)});
    }

    // From a worker, with the main thread busy elsewhere: no main-thread task, no wait.
    auto worker = std::async(std::launch::async, [&] { return IsEntitySelected(model.ref(), entityOf(a)); });
    ASSERT_TRUE(ends(worker));
    EXPECT_EQ(worker.get(), bool(SU_HAS_ACTIVE_PATH));
    EXPECT_EQ(MainThreadTaskCount(), 0u);
}

TEST_F(ModelQueries, EntityAndMaterialIds)
{
    struct Case {
        int64_t persistent_id;
        int32_t id;
    };
    // Ids up to 2147483647 stay as they are. Above that, 2147483647 is subtracted and the low 32
    // bits are kept: 2147483648 gives 1, and the last value leaves 4294967303, which gives 7. Two
    // entities can therefore share an id.
    const Case cases[] = {
        {5001, 5001}, {2147483647, 2147483647}, {2147483648, 1}, {2147483647 + 4294967296LL + 7, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(GetMaterialId(model->addMaterial(
                      {.name = std::to_string(c.persistent_id), .ids = {.persistent_id = c.persistent_id}})),
                  c.id)
            << c.persistent_id;
    // 0 stands for no entity, for materials as for others.
    EXPECT_EQ(GetMaterialId(SUMaterialRef{}), 0);
    EXPECT_EQ(GetEntityId(SUEntityRef{}), 0);
}

} // namespace
