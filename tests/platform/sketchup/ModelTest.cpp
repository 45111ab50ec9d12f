/*
 * Builds models in memory through su::ScopedModel and reads them back through the C API, checking
 * that both views agree on counts, ids, handles, strings, paths and the active edit context. Edits
 * go in through the C++ methods, which throw std::invalid_argument when they refuse, while the C
 * calls answer with a result code and write through pointers. Several tests share the nested scene
 * of the Furniture fixture. Entity handles belong to the model and are refused once erased,
 * whereas strings, lists, paths and image representations are created and released by the tests.
 * The API version and the active model lie outside any single model, so a change to them can reach
 * later tests.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

using namespace sketchup_test;

namespace {

std::string guidOf(SUComponentDefinitionRef d)
{
    return readString([&](SUStringRef* s) { return SUComponentDefinitionGetGuid(d, s); });
}

// A face with one corner at the origin. Its third vertex is the far corner (size, size, 0), which
// the active path test relies on when it reads vertices[2].
su::FaceSpec square(double size = 1)
{
    su::FaceSpec spec;
    spec.outer = rectangle(0, 0, size, size);
    return spec;
}

// A chair definition placed twice inside a table definition that is placed three times, and a
// group at the root.
struct Furniture : ::testing::Test {
    su::ScopedModel model;
    SUComponentDefinitionRef chair{}, table{};
    // The index fixes the place: chairs[i] stands at x = 2i inside the table definition and
    // tables[i] at y = 10i in the root, so chairs[1] is at x = 2 and tables[1] at y = 10.
    std::vector<SUComponentInstanceRef> chairs, tables;
    SUGroupRef group{};

    // The definitions come first because an instance needs one to point to. The chairs go into the
    // contents of the table definition, not into a table instance, which is why two chair objects
    // show up under all three tables.
    void SetUp() override
    {
        chair = model->addDefinition({.name = "Chair"});
        table = model->addDefinition({.name = "Table"});
        model->addFace(model->entitiesOf(chair), square());
        model->addFace(model->entitiesOf(table), square(4));
        for (int i = 0; i < 2; ++i)
            chairs.push_back(model->addInstance(model->entitiesOf(table), chair,
                                                {.transform = su::translation(i * 2.0, 0, 0)}));
        for (int i = 0; i < 3; ++i)
            tables.push_back(model->addInstance(model->rootEntities(), table,
                                                {.transform = su::translation(0, i * 10.0, 0)}));
        // A group brings its own definition, so its face is added to that definition's entities
        // and not to the group handle.
        group = model->addGroup(model->rootEntities(), {.name = "Box"});
        model->addFace(model->entitiesOf(definitionOf(group)), square(2));
    }

    static SUComponentDefinitionRef definitionOf(SUGroupRef g)
    {
        SUComponentDefinitionRef d = SU_INVALID;
        SUGroupGetDefinition(g, &d);
        return d;
    }
};

TEST_F(Furniture, UsedInstancesCountEveryOccurrenceThroughNesting)
{
    size_t used = 0, objects = 0;
    ASSERT_EQ(SUComponentDefinitionGetNumUsedInstances(chair, &used), SU_ERROR_NONE);
    ASSERT_EQ(SUComponentDefinitionGetNumInstances(chair, &objects), SU_ERROR_NONE);
    // Each of the 3 tables shows the 2 chairs of its definition, 3 x 2 = 6 occurrences, though
    // only 2 chair objects exist.
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(objects, 2u);
    SUComponentDefinitionGetNumUsedInstances(table, &used);
    EXPECT_EQ(used, 3u);
}

TEST_F(Furniture, IdsAndPersistentIdsAreUniqueAcrossKinds)
{
    std::set<int32_t> ids;
    std::set<int64_t> pids;
    // Definitions, a group, a layer and instances go into one list because ids are unique over the
    // whole model, not per kind. A counter for each kind would repeat a number here.
    std::vector<SUEntityRef> entities = {SUComponentDefinitionToEntity(chair),
                                         SUComponentDefinitionToEntity(table), SUGroupToEntity(group),
                                         SULayerToEntity(model->layer0())};
    for (auto i : chairs)
        entities.push_back(SUComponentInstanceToEntity(i));
    for (auto i : tables)
        entities.push_back(SUComponentInstanceToEntity(i));
    for (SUEntityRef e : entities) {
        int32_t id = 0;
        int64_t pid = 0;
        ASSERT_EQ(SUEntityGetID(e, &id), SU_ERROR_NONE);
        ASSERT_EQ(SUEntityGetPersistentID(e, &pid), SU_ERROR_NONE);
        // insert reports false in second when the value was there already, so a repeated id fails
        // and is printed.
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_TRUE(pids.insert(pid).second) << pid;
        EXPECT_TRUE(SUAreEqual(model->findEntityById(id), e));
        EXPECT_TRUE(SUAreEqual(model->findEntityByPersistentId(pid), e));
    }
}

TEST(ModelIds, ExplicitIdsAreKeptAndDuplicatesRejected)
{
    su::ScopedModel model;
    su::MaterialSpec spec;
    spec.name = "Red";
    // The persistent id is 2^31, one more than a signed 32-bit integer can hold, so it survives
    // only if it stays 64 bits wide all the way.
    spec.ids = {77, 2147483648ll};
    SUMaterialRef red = model->addMaterial(spec);
    int32_t id = 0;
    int64_t pid = 0;
    SUEntityGetID(SUMaterialToEntity(red), &id);
    SUEntityGetPersistentID(SUMaterialToEntity(red), &pid);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(pid, 2147483648ll);

    su::FaceSpec face = square();
    // The id is held by a material, so the refusal has to come from a check over all kinds and not
    // just over faces.
    face.ids.id = 77;
    EXPECT_THROW(model->addFace(model->rootEntities(), face), std::invalid_argument);
    // Starts at 1 so that the expected 0 must really have been written by the call.
    size_t faces = 1;
    SUEntitiesGetNumFaces(model->rootEntities(), &faces);
    EXPECT_EQ(faces, 0u); // a rejected call adds nothing
    // The entity id is left unset here, so only the persistent id can cause the refusal.
    face.ids = {{}, 2147483648ll};
    EXPECT_THROW(model->addFace(model->rootEntities(), face), std::invalid_argument);
    // Generated ids step over explicit ones.
    face.ids = {};
    // A hundred faces are enough for a counter that starts low to run past 77, which is where it
    // has to skip.
    for (int i = 0; i < 100; ++i)
        EXPECT_NE(idOf(SUFaceToEntity(model->addFace(model->rootEntities(), face))), 77);
}

// The model gives layer0 its ids itself, before a caller can choose any. An explicit request for
// those numbers therefore wins and layer0 moves to new ones, so that data which names its own ids
// can be rebuilt unchanged.
TEST(ModelIds, ExplicitIdsHeldByLayer0AreGivenUpByIt)
{
    su::ScopedModel model;
    SULayerRef layer0 = model->layer0();
    int32_t id = idOf(SULayerToEntity(layer0));
    int64_t pid = 0;
    SUEntityGetPersistentID(SULayerToEntity(layer0), &pid);

    su::FaceSpec face = square();
    // Asks for both of layer0's numbers at once, so the entity id and the persistent id each have
    // to change hands.
    face.ids = {id, pid};
    SUFaceRef f = model->addFace(model->rootEntities(), face);
    EXPECT_TRUE(SUAreEqual(model->findEntityById(id), f));
    EXPECT_TRUE(SUAreEqual(model->findEntityByPersistentId(pid), f));
    int32_t moved = idOf(SULayerToEntity(layer0));
    int64_t moved_pid = 0;
    SUEntityGetPersistentID(SULayerToEntity(layer0), &moved_pid);
    EXPECT_NE(moved, id);
    EXPECT_NE(moved_pid, pid);
    // The lookup tables must follow the move: the old numbers now lead to the face and the new
    // ones to layer0.
    EXPECT_TRUE(SUAreEqual(model->findEntityById(moved), layer0));
    EXPECT_TRUE(SUAreEqual(model->findEntityByPersistentId(moved_pid), layer0));
    // Other entities keep their ids.
    face.ids = {id, {}};
    // The id now belongs to the face, which got it by explicit request, so the usual refusal of
    // duplicates applies.
    EXPECT_THROW(model->addFace(model->rootEntities(), face), std::invalid_argument);
}

// Contents means what lies directly in a definition, including the placement, visibility and
// material of its instances. A change there gives that definition a new guid, but not the
// definitions its instances point to.
TEST_F(Furniture, GuidChangesOnlyWhenTheDefinitionsOwnContentsChange)
{
    std::string chair_guid = guidOf(chair), table_guid = guidOf(table);
    // The text form of a guid has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(chair_guid.size(), 36u);
    EXPECT_EQ(guidOf(chair), chair_guid); // reading is stable

    // The table instance lies in the root, so its transform is part of no definition's contents.
    model->setTransform(SUComponentInstanceToEntity(tables[0]), su::translation(50, 0, 0));
    EXPECT_EQ(guidOf(table), table_guid) << "moving a root instance changes no definition";

    // The edits run in this order on one model and build on each other. Erasing chairs[0] has to
    // come last, since the move needs that chair alive.
    std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"move",
         [&] { model->setTransform(SUComponentInstanceToEntity(chairs[0]), su::translation(9, 9, 9)); }},
        {"add", [&] { model->addFace(model->entitiesOf(table), square(3)); }},
        {"hide", [&] { model->setHidden(SUComponentInstanceToEntity(chairs[1]), true); }},
        {"repaint",
         [&] {
             su::MaterialSpec m;
             m.name = "Oak";
             model->setMaterial(SUComponentInstanceToEntity(chairs[1]), model->addMaterial(m));
         }},
        {"erase", [&] { model->erase(SUComponentInstanceToEntity(chairs[0])); }},
    };
    for (auto& [name, edit] : edits) {
        // Read anew in each round, because the edit before has already changed the guid.
        std::string before = guidOf(table);
        edit();
        EXPECT_NE(guidOf(table), before) << name;
        // Moving, hiding, painting or erasing a chair instance changes the table that holds it,
        // while the chair definition keeps the guid it had at the start.
        EXPECT_EQ(guidOf(chair), chair_guid) << name << " inside the table leaves the chair alone";
    }
}

TEST(ModelTags, UntaggedElementsReportLayer0)
{
    su::ScopedModel model;
    SUFaceRef face = model->addFace(model->rootEntities(), square());
    SULayerRef layer = SU_INVALID;
    ASSERT_EQ(SUDrawingElementGetLayer(SUFaceToDrawingElement(face), &layer), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(layer, model->layer0()));
    EXPECT_EQ(readString([&](SUStringRef* s) { return SULayerGetName(layer, s); }), "Layer0");
    // Untagged elements fall back to layer0, so it can be neither erased nor doubled by a second
    // layer of that name.
    EXPECT_THROW(model->erase(SULayerToEntity(layer)), std::invalid_argument);
    EXPECT_THROW(model->addLayer("Layer0"), std::invalid_argument);

    SULayerRef walls = model->addLayer("Walls", false);
    model->setLayer(SUFaceToEntity(face), walls);
    SUDrawingElementGetLayer(SUFaceToDrawingElement(face), &layer);
    EXPECT_TRUE(SUAreEqual(layer, walls));
    // Erasing a layer does not erase what lies on it: the face goes back to layer0.
    model->erase(SULayerToEntity(walls));
    SUDrawingElementGetLayer(SUFaceToDrawingElement(face), &layer);
    EXPECT_TRUE(SUAreEqual(layer, model->layer0()));
}

TEST(ModelTags, FoldersChainToTheTop)
{
    su::ScopedModel model;
    SULayerFolderRef outer = model->addLayerFolder("Outer", false);
    SULayerFolderRef inner = model->addLayerFolder("Inner", true, outer);
    SULayerRef tag = model->addLayer("Tag", true, inner);
    SULayerFolderRef folder = SU_INVALID;
    ASSERT_EQ(SULayerGetParentLayerFolder(tag, &folder), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(folder, inner));
    // The same variable is input and output. The input handle is passed by value, so overwriting
    // it is harmless, and repeating the call climbs one folder at a time.
    ASSERT_EQ(SULayerFolderGetParentLayerFolder(folder, &folder), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(folder, outer));
    bool visible = true;
    SULayerFolderGetVisibility(folder, &visible);
    EXPECT_FALSE(visible);
    // The outermost folder has no parent. The result is SU_ERROR_NO_DATA and not a null handle
    // with success, so a climbing loop must stop on the result code.
    EXPECT_EQ(SULayerFolderGetParentLayerFolder(folder, &folder), SU_ERROR_NO_DATA);
    EXPECT_TRUE(SUAreEqual(folder, outer)) << "no parent leaves the output alone";
    EXPECT_EQ(SULayerGetParentLayerFolder(model->layer0(), &folder), SU_ERROR_NO_DATA);
    EXPECT_TRUE(SUAreEqual(SULayerFolderFromEntity(SULayerFolderToEntity(inner)), inner));
    // A layer is not a folder, so the conversion gives a null handle even though this tag lies in
    // one.
    EXPECT_TRUE(SUIsInvalid(SULayerFolderFromEntity(SULayerToEntity(tag))));
}

TEST_F(Furniture, ConversionsKeepOneHandlePerObject)
{
    SUEntityRef group_entity = SUGroupToEntity(group);
    // A group is a component instance; its definition, transform and name calls work.
    SUComponentInstanceRef as_instance = SUComponentInstanceFromEntity(group_entity);
    ASSERT_TRUE(SUIsValid(as_instance));
    // The converted handle is the same object, not a wrapper around it, so identity checks work
    // whichever type a caller holds.
    EXPECT_TRUE(SUAreEqual(as_instance, group));
    SUComponentDefinitionRef d = SU_INVALID;
    ASSERT_EQ(SUComponentInstanceGetDefinition(as_instance, &d), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(d, definitionOf(group)));
    EXPECT_EQ(readString([&](SUStringRef* s) { return SUComponentInstanceGetName(as_instance, s); }), "Box");
    // Starts as the ordinary type, so the group type below must come from the call.
    SUComponentType type = SUComponentType_Normal;
    SUComponentDefinitionGetType(d, &type);
    EXPECT_EQ(type, SUComponentType_Group);

    // Wrong kinds give null handles.
    SUEntityRef instance_entity = SUComponentInstanceToEntity(tables[0]);
    EXPECT_TRUE(SUIsInvalid(SUGroupFromEntity(instance_entity)));
    EXPECT_TRUE(SUIsInvalid(SUFaceFromEntity(instance_entity)));
    EXPECT_TRUE(SUIsInvalid(SUImageFromEntity(instance_entity)));
    EXPECT_TRUE(SUIsInvalid(SUComponentDefinitionFromEntity(instance_entity)));
    // A definition is an entity but is not drawn itself, so it has no drawing element form. Only
    // its instances do.
    EXPECT_TRUE(SUIsInvalid(SUDrawingElementFromEntity(SUComponentDefinitionToEntity(chair))));
    EXPECT_TRUE(SUAreEqual(SUComponentInstanceFromEntity(instance_entity), tables[0]));

    // Collections tell instances from groups.
    size_t instances = 0, groups = 0;
    // Although a group converts to an instance, the collection calls keep the two apart: the root
    // counts 3 instances and 1 group, not 4 instances.
    SUEntitiesGetNumInstances(model->rootEntities(), &instances);
    SUEntitiesGetNumGroups(model->rootEntities(), &groups);
    EXPECT_EQ(instances, 3u);
    EXPECT_EQ(groups, 1u);

    SUEntitiesParent parent{};
    SUEntitiesRef contents = SU_INVALID;
    // The chair lies in the table definition's contents, so that definition is the parent, and not
    // one of the three table instances.
    SUEntityGetParentEntities(SUComponentInstanceToEntity(chairs[0]), &contents);
    ASSERT_EQ(SUEntitiesGetParent(contents, &parent), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(parent.definition, table));
    EXPECT_TRUE(SUIsInvalid(parent.model));
    // parent still holds the table from the call before. The null definition checked below shows
    // that the call clears the member it does not use.
    SUEntitiesGetParent(model->rootEntities(), &parent);
    EXPECT_TRUE(SUAreEqual(parent.model, model.ref()));
    EXPECT_TRUE(SUIsInvalid(parent.definition));
}

TEST(ModelImages, AnImageIsAnInstanceOfItsDefinition)
{
    su::ScopedModel model;
    su::ImageSpec spec;
    spec.file_name = "C:\\pics\\wall.jpg";
    spec.width = 2;
    spec.height = 1;
    // Two pixels of four bytes each, red then blue, both opaque; the size has to match width x
    // height x 4 = 8.
    spec.rgba = {255, 0, 0, 255, 0, 0, 255, 255};
    spec.transform = su::scaling(5, 5, 1);
    SUImageRef image = model->addImage(model->rootEntities(), spec);

    SUComponentDefinitionRef d = SU_INVALID;
    ASSERT_EQ(SUImageGetDefinition(image, &d), SU_ERROR_NONE);
    SUComponentInstanceRef listed = SU_INVALID;
    size_t count = 0;
    // An image appears in its definition's instance list like a component, so code that walks
    // instances meets images too and can recover them with SUImageFromEntity.
    ASSERT_EQ(SUComponentDefinitionGetInstances(d, 1, &listed, &count), SU_ERROR_NONE);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(SUAreEqual(listed, image));
    EXPECT_TRUE(SUAreEqual(SUImageFromEntity(SUComponentInstanceToEntity(listed)), image));
    EXPECT_EQ(readString([&](SUStringRef* s) { return SUImageGetFileName(image, s); }), "C:\\pics\\wall.jpg");
    size_t images = 0;
    SUModelGetNumImageDefinitions(model.ref(), &images);
    EXPECT_EQ(images, 1u);

    SUImageRepRef rep = SU_INVALID;
    // The caller creates the representation, the image call only fills it, and the caller releases
    // it, also after a failed fill as with the blank image below.
    SUImageRepCreate(&rep);
    ASSERT_EQ(SUImageGetImageRep(image, rep), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    SUImageRepGetPixelDimensions(rep, &w, &h);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    SUImageRepRelease(&rep);

    // An image without pixels can still be added. The lack shows only when the pixels are asked
    // for, as SU_ERROR_NO_DATA.
    su::ImageSpec empty;
    empty.file_name = "none.png";
    SUImageRef blank = model->addImage(model->rootEntities(), empty);
    SUImageRepCreate(&rep);
    EXPECT_EQ(SUImageGetImageRep(blank, rep), SU_ERROR_NO_DATA);
    SUImageRepRelease(&rep);
}

TEST(ModelImages, TheDefinitionHoldsThePictureAsATexturedFaceInPixelUnits)
{
    su::ScopedModel model;
    su::ImageSpec spec;
    spec.file_name = "C:\\pics\\wall.png";
    spec.width = 4;
    spec.height = 2;
    // 4 x 2 pixels of 4 bytes make 32 bytes, all with the same value.
    spec.rgba.assign(4 * 2 * 4, 200);
    spec.transform = su::scaling(3, 3, 1);
    // A guid given in the spec is taken as it stands instead of a generated one.
    spec.definition.guid = "kept-guid";
    SUImageRef image = model->addImage(model->rootEntities(), spec);
    SUComponentDefinitionRef d = model->definitionOf(SUImageToEntity(image));
    EXPECT_EQ(readString([&](SUStringRef* s) { return SUComponentDefinitionGetGuid(d, s); }), "kept-guid");

    SUEntitiesRef contents = SU_INVALID;
    SUComponentDefinitionGetEntities(d, &contents);
    SUFaceRef face = SU_INVALID;
    size_t count = 0;
    ASSERT_EQ(SUEntitiesGetFaces(contents, 1, &face, &count), SU_ERROR_NONE);
    ASSERT_EQ(count, 1u);

    // The picture's material: textured, kept by the model only, its texture the image's pixels.
    SUMaterialRef material = SU_INVALID;
    ASSERT_EQ(SUFaceGetFrontMaterial(face, &material), SU_ERROR_NONE);
    // listed starts at 9, so the 0 below must have been written. The picture's material is left
    // out of the ordinary count and shows only in the count of all materials.
    size_t listed = 9, all = 0;
    SUModelGetNumMaterials(model.ref(), &listed);
    SUModelGetNumAllMaterials(model.ref(), &all);
    EXPECT_EQ(listed, 0u);
    EXPECT_EQ(all, 1u);
    SUTextureRef texture = SU_INVALID;
    ASSERT_EQ(SUMaterialGetTexture(material, &texture), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    double s = 0, t = 0;
    SUTextureGetDimensions(texture, &w, &h, &s, &t);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    // The scales are reciprocals of the size in pixels, 1/4 and 1/2, because the face is as large
    // as the picture counted in pixels.
    EXPECT_DOUBLE_EQ(s, 0.25);
    EXPECT_DOUBLE_EQ(t, 0.5);
    // The texture gives the bare name, while SUImageGetFileName returned the full path in the test
    // above.
    EXPECT_EQ(readString([&](SUStringRef* n) { return SUTextureGetFileName(texture, n); }), "wall.png");

    // Pixel units: the image's own transform places the face; the texture spans it once.
    HelperMesh mesh = readHelper(face);
    // The loop below reads four entries of each array, so a smaller mesh must end the test here.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.indices.size(), 6u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(mesh.vertices[i].x == 0 || mesh.vertices[i].x == 4);
        EXPECT_TRUE(mesh.vertices[i].y == 0 || mesh.vertices[i].y == 2);
        // Dividing by the picture's size maps the face onto 0 to 1: the corner (4, 2) gets the
        // texture coordinates (1, 1) and the corner at the origin gets (0, 0).
        EXPECT_NEAR(mesh.front[i].x, mesh.vertices[i].x / 4, 1e-12);
        EXPECT_NEAR(mesh.front[i].y, mesh.vertices[i].y / 2, 1e-12);
        EXPECT_NEAR(mesh.normals[i].z, 1, 1e-12);
    }

    // The material goes with the image.
    model->erase(SUImageToEntity(image));
    SUModelGetNumAllMaterials(model.ref(), &all);
    EXPECT_EQ(all, 0u);
    EXPECT_EQ(SUMaterialGetTexture(material, &texture), SU_ERROR_INVALID_INPUT);
}

TEST(ModelStrings, LengthThenCopyInUtf8AndUtf16)
{
    SUStringRef s = SU_INVALID;
    ASSERT_EQ(SUStringCreateFromUTF8(&s, "Stuhl \xe6\xa4\x85 \xf0\x9f\xaa\x91"), SU_ERROR_NONE);
    size_t length = 0, copied = 0;
    SUStringGetUTF16Length(s, &length);
    // The count is in UTF-16 units without the final NUL, so the last character, which lies
    // outside the basic plane, counts as two.
    EXPECT_EQ(length, 10u); // 6 + 1 + 1 + a surrogate pair
    // One place more than the length for the NUL. Filling with x makes a missing NUL show up as
    // extra text in the comparison below.
    std::vector<unichar> wide(length + 1, u'x');
    ASSERT_EQ(SUStringGetUTF16(s, length + 1, wide.data(), &copied), SU_ERROR_NONE);
    EXPECT_EQ(copied, length);
    EXPECT_EQ(std::u16string(wide.data()), u"Stuhl \u6905 \U0001FA91");
    SUStringGetUTF8Length(s, &length);
    // In UTF-8 the same text takes 6 + 3 + 1 + 4 = 14 bytes.
    EXPECT_EQ(length, 14u);

    // A short buffer gets what fits and a NUL.
    char small[4] = {'x', 'x', 'x', 'x'};
    // The size passed includes the NUL, so 4 leaves room for three bytes of text, and copied
    // reports 3 without the NUL.
    SUStringGetUTF8(s, 4, small, &copied);
    EXPECT_EQ(copied, 3u);
    EXPECT_STREQ(small, "Stu");
    SUStringRelease(&s);
    // Releasing sets the caller's handle to null, which the next call then refuses instead of
    // reading freed memory.
    EXPECT_TRUE(SUIsInvalid(s));
    EXPECT_EQ(SUStringGetUTF8Length(s, &length), SU_ERROR_INVALID_INPUT);

    SUStringRef w = SU_INVALID;
    SUStringCreateFromUTF16(&w, u"\u00e9t\u00e9");
    SUStringGetUTF8Length(w, &length);
    // Each accented letter takes two bytes and the t one: 2 + 1 + 2 = 5.
    EXPECT_EQ(length, 5u);
    SUStringRelease(&w);
}

TEST(ModelTombstones, ErasedObjectsAreRejectedUntilTheModelGoes)
{
    su::ScopedModel model;
    su::MaterialSpec spec;
    spec.name = "Paint";
    SUMaterialRef paint = model->addMaterial(spec);
    SUGroupRef group = model->addGroup(model->rootEntities());
    SUComponentDefinitionRef d = SU_INVALID;
    SUGroupGetDefinition(group, &d);
    su::FaceSpec face = square();
    face.front = paint;
    // Two faces use the same paint: the one inside the group must go with the group, and the one
    // in the root must outlive both the group and the paint.
    SUFaceRef inside = model->addFace(model->entitiesOf(d), face);
    SUFaceRef outside = model->addFace(model->rootEntities(), face);
    model->setSelection({SUGroupToEntity(group)});

    // Erasing the group also takes its definition, the face inside it and its entry in the
    // selection. The checks below follow these one by one.
    model->erase(SUGroupToEntity(group));
    int32_t id = -1;
    EXPECT_EQ(SUEntityGetID(SUGroupToEntity(group), &id), SU_ERROR_INVALID_INPUT);
    // A refused call leaves the output as it was, still -1.
    EXPECT_EQ(id, -1);
    size_t count = 9;
    EXPECT_EQ(SUComponentDefinitionGetNumInstances(d, &count), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUEntityGetID(SUFaceToEntity(inside), &id), SU_ERROR_INVALID_INPUT);
    EXPECT_TRUE(model->selection().empty());
    SUModelGetNumGroupDefinitions(model.ref(), &count);
    EXPECT_EQ(count, 0u);

    model->erase(SUMaterialToEntity(paint));
    SUMaterialRef m = SU_INVALID;
    // The face survives the loss of its material and reads as unpainted. This is missing data, not
    // invalid input, because the face handle itself is good.
    EXPECT_EQ(SUFaceGetFrontMaterial(outside, &m), SU_ERROR_NO_DATA);
    // The erased handle decides the result even though the output pointer is null as well.
    EXPECT_EQ(SUMaterialGetName(paint, nullptr), SU_ERROR_INVALID_INPUT);
    EXPECT_THROW(model->setHidden(SUGroupToEntity(group), true), std::invalid_argument);

    // Copied out first, so that the old pointer value can still be tested after the model has been
    // released.
    SUModelRef ref = model.ref();
    model->release();
    EXPECT_EQ(SUEntityGetID(SUFaceToEntity(outside), &id), SU_ERROR_INVALID_INPUT);
    // The pointer is looked up among the living models, so the address of a released one gives a
    // null handle.
    EXPECT_TRUE(SUIsInvalid(SUModelFromExisting(reinterpret_cast<uintptr_t>(ref.ptr))));
}

TEST_F(Furniture, SelectionWalksThroughAnEntityList)
{
    SUEntityRef a = SUComponentInstanceToEntity(tables[2]), b = SUGroupToEntity(group);
    // The repeated entry is dropped and the first occurrence sets the order, which leaves
    // tables[2] and then the group.
    model->setSelection({a, b, a});
    SUSelectionRef selection = SU_INVALID;
    ASSERT_EQ(SUModelGetSelection(model.ref(), &selection), SU_ERROR_NONE);
    SUEntityListRef list = SU_INVALID;
    // The list and the iterator are created by the caller, filled by the calls that follow, and
    // released by the caller at the end.
    SUEntityListCreate(&list);
    ASSERT_EQ(SUSelectionGetEntityList(selection, &list), SU_ERROR_NONE);
    SUEntityListIteratorRef it = SU_INVALID;
    SUEntityListIteratorCreate(&it);
    ASSERT_EQ(SUEntityListBegin(list, &it), SU_ERROR_NONE);
    std::vector<SUEntityRef> seen;
    bool in_range = false;
    // The range check comes before each read, since an iterator past the end has no entity. With
    // an empty selection the body would not run at all.
    while (SUEntityListIteratorIsInRange(it, &in_range) == SU_ERROR_NONE && in_range) {
        SUEntityRef e = SU_INVALID;
        ASSERT_EQ(SUEntityListIteratorGetEntity(it, &e), SU_ERROR_NONE);
        seen.push_back(e);
        SUEntityListIteratorNext(it);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(SUAreEqual(seen[0], a));
    EXPECT_TRUE(SUAreEqual(seen[1], b));
    SUEntityRef past = SU_INVALID;
    // Past the end the read reports SU_ERROR_OUT_OF_RANGE, so a loop can also stop on the result
    // code.
    EXPECT_EQ(SUEntityListIteratorGetEntity(it, &past), SU_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(SUEntityListIteratorRelease(&it), SU_ERROR_NONE);
    EXPECT_EQ(SUEntityListRelease(&list), SU_ERROR_NONE);
    // The first release set the handle to null, so a second one is refused and frees nothing
    // twice.
    EXPECT_EQ(SUEntityListRelease(&list), SU_ERROR_INVALID_INPUT);
}

TEST_F(Furniture, PersistentIdPathsResolveIntoInstancePaths)
{
    SUEntityRef t = SUComponentInstanceToEntity(tables[1]), c = SUComponentInstanceToEntity(chairs[1]);
    SUEntitiesRef table_contents = model->entitiesOf(table);
    SUFaceRef face = SU_INVALID;
    size_t count = 0;
    SUEntitiesGetFaces(table_contents, 1, &face, &count);

    // depth is the number of steps the path must hold after the call; a refused text has to leave
    // the path empty.
    struct Case {
        std::string text;
        SUResult result;
        size_t depth;
    };
    // persistentIdPath only writes the ids down and does not check that they nest, so it can
    // produce the two wrong paths here. The path {c} names a real chair, but one that lies in the
    // table definition and not in the root.
    std::vector<Case> cases = {
        {model->persistentIdPath({t, c}), SU_ERROR_NONE, 2},
        {model->persistentIdPath({t, SUFaceToEntity(face)}), SU_ERROR_NONE, 2},
        {model->persistentIdPath({c}), SU_ERROR_INVALID_INPUT, 0},    // not in the root
        {model->persistentIdPath({c, t}), SU_ERROR_INVALID_INPUT, 0}, // does not nest
        {"", SU_ERROR_NO_DATA, 0},
        {"12.x", SU_ERROR_INVALID_INPUT, 0},
        {"999999", SU_ERROR_INVALID_INPUT, 0},
    };
    for (const Case& k : cases) {
        SUStringRef text = SU_INVALID;
        SUStringCreateFromUTF8(&text, k.text.c_str());
        SUInstancePathRef path = SU_INVALID;
        SUInstancePathCreate(&path);
        // An empty text is reported as missing data, while a step that is no number, names no
        // entity or does not nest is invalid input.
        EXPECT_EQ(SUModelGetInstancePathByPid(model.ref(), text, &path), k.result) << k.text;
        size_t depth = 0;
        SUInstancePathGetFullDepth(path, &depth);
        EXPECT_EQ(depth, k.depth) << k.text;
        SUInstancePathRelease(&path);
        SUStringRelease(&text);
    }

    SUStringRef text = SU_INVALID;
    SUStringCreateFromUTF8(&text, model->persistentIdPath({t, SUFaceToEntity(face)}).c_str());
    SUInstancePathRef path = SU_INVALID;
    SUInstancePathCreate(&path);
    SUModelGetInstancePathByPid(model.ref(), text, &path);
    SUComponentInstanceRef first = SU_INVALID, second = SU_INVALID;
    EXPECT_EQ(SUInstancePathGetInstanceAtDepth(path, 0, &first), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(first, tables[1]));
    // Depth 1 exists but holds the face, which is no instance, hence SU_ERROR_NO_DATA. Depth 2
    // lies beyond the two steps and is out of range. The face is reached as the leaf instead.
    EXPECT_EQ(SUInstancePathGetInstanceAtDepth(path, 1, &second), SU_ERROR_NO_DATA);
    EXPECT_EQ(SUInstancePathGetInstanceAtDepth(path, 2, &second), SU_ERROR_OUT_OF_RANGE);
    SUEntityRef leaf = SU_INVALID;
    SUInstancePathGetLeaf(path, &leaf);
    EXPECT_TRUE(SUAreEqual(leaf, face));
    SUInstancePathRelease(&path);
    SUStringRelease(&text);
}

TEST_F(Furniture, ActivePathOpensContextsAndReportsModelCoordinates)
{
    SUInstancePathRef path = SU_INVALID;
    // With no context open there is no path object to release, and the active entities are those
    // of the root.
    EXPECT_EQ(SUModelGetActivePath(model.ref(), &path), SU_ERROR_NO_DATA);
    EXPECT_TRUE(SUIsInvalid(path));
    SUEntitiesRef active = SU_INVALID;
    SUModelGetActiveEntities(model.ref(), &active);
    EXPECT_TRUE(SUAreEqual(active, model->rootEntities()));

    // Rotated by half a radian before it is moved. Two plain translations would give the same
    // product in either order and hide a swapped multiplication.
    SUTransformation table_place = su::multiply(su::translation(0, 10, 0), su::rotation({0, 0, 1}, 0.5));
    model->setTransform(SUComponentInstanceToEntity(tables[1]), table_place);
    SUTransformation chair_place = su::translation(2, 0, 0);
    // A path has to start in the root. This chair lies in the table definition, so it needs a
    // table in front of it.
    EXPECT_THROW(model->setActivePath({chairs[1]}), std::invalid_argument);
    model->setActivePath({tables[1], chairs[1]});

    ASSERT_EQ(SUModelGetActivePath(model.ref(), &path), SU_ERROR_NONE);
    size_t depth = 0;
    SUInstancePathGetFullDepth(path, &depth);
    EXPECT_EQ(depth, 2u);
    SUEntityRef leaf = SU_INVALID;
    SUInstancePathGetLeaf(path, &leaf);
    EXPECT_TRUE(SUAreEqual(leaf, chairs[1]));
    SUInstancePathRelease(&path);
    SUModelGetActiveEntities(model.ref(), &active);
    // Opening the chair activates its definition's contents, which every other placement of the
    // chair shares.
    EXPECT_TRUE(SUAreEqual(active, model->entitiesOf(chair)));

    SUTransformation world = su::multiply(table_place, chair_place);
    // The edit transform is the product along the path, with the outer instance on the left.
    EXPECT_TRUE(near(model->editTransform(), world));

    // The open instances read as identity; every instance reads as if its definition had been
    // moved into model coordinates.
    auto reported = [](SUComponentInstanceRef i) {
        SUTransformation t{};
        SUComponentInstanceGetTransform(i, &t);
        return t;
    };
    auto inverse_of = [](const SUTransformation& t) {
        SUTransformation out{};
        SUTransformationGetInverse(&t, &out);
        return out;
    };
    // The reported value is parent edit x local x inverse(own edit). For the open table this is
    // identity x table_place x inverse(table_place), and for the open chair e0 x chair_place x
    // inverse(e1), which cancels because e1 = e0 x chair_place.
    EXPECT_TRUE(near(reported(tables[1]), su::identity()));
    EXPECT_TRUE(near(reported(chairs[1]), su::identity()));

    // The edit-transform correction: inverse(edit transform at the parent definition's depth) x
    // reported x edit transform at the own definition's depth gives every true local transform.
    SUTransformation e0 = table_place, e1 = world;
    struct Case {
        const char* name;
        SUComponentInstanceRef instance;
        SUTransformation parent_edit, own_edit, expected;
    };
    // What counts is the definition, not whether the instance itself is open. tables[0] is closed
    // but shares the open table's definition, so its own edit transform is e0; likewise chairs[0]
    // takes e1 from the open chair.
    std::vector<Case> cases = {
        {"open table", tables[1], su::identity(), e0, table_place},
        {"other table", tables[0], su::identity(), e0, su::translation(0, 0, 0)},
        {"open chair", chairs[1], e0, e1, chair_place},
        {"sibling chair", chairs[0], e0, e1, su::translation(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SUTransformation r = reported(c.instance), step{}, corrected{};
        SUTransformation parent_inverse = inverse_of(c.parent_edit);
        // Matrix products do not commute, so the parent's inverse must go on the left and the own
        // edit transform on the right.
        SUTransformationMultiply(&parent_inverse, &r, &step);
        SUTransformationMultiply(&step, &c.own_edit, &corrected);
        EXPECT_TRUE(near(corrected, c.expected, 1e-9)) << c.name;
    }

    // The open chair's faces come back in model coordinates: inverse(edit transform) gives
    // them back, and raw reported chains still land where the user sees them.
    SUFaceRef face = SU_INVALID;
    size_t count = 0;
    SUEntitiesGetFaces(model->entitiesOf(chair), 1, &face, &count);
    HelperMesh m = readHelper(face);
    // Vertex 2 is the unit square's far corner. It is read as e1 x (1, 1, 0), so inverse(e1) has
    // to bring it back to (1, 1, 0).
    SUPoint3D corner = su::transformPoint(inverse_of(e1), m.vertices[2]);
    EXPECT_NEAR(corner.x, 1, 1e-9);
    EXPECT_NEAR(corner.y, 1, 1e-9);
    EXPECT_NEAR(m.front[2].x, 1, 1e-12) << "texture coordinates stay on the face";
    // Seen through the sibling chair the chain is identity x e0 x inverse(e1), applied to e1 x (1,
    // 1, 0). The e1 parts cancel and leave e0 x (1, 1, 0), which is the true place, because
    // chairs[0] sits at the table's origin.
    SUPoint3D seen =
        su::transformPoint(su::multiply(reported(tables[1]), reported(chairs[0])), m.vertices[2]);
    SUPoint3D truth = su::transformPoint(table_place, {1, 1, 0});
    EXPECT_NEAR(seen.x, truth.x, 1e-9);
    EXPECT_NEAR(seen.y, truth.y, 1e-9);
    SUTransformation reported_table;
    // With the setting off, the open table reports its stored transform again. It is switched back
    // on so that the rest of the test runs as before.
    model->setEditContextInModelCoordinates(false);
    SUComponentInstanceGetTransform(tables[1], &reported_table);
    EXPECT_TRUE(near(reported_table, table_place));
    model->setEditContextInModelCoordinates(true);

    model->setEditTransform(su::translation(1, 1, 1));
    EXPECT_TRUE(near(model->editTransform(), su::translation(1, 1, 1)));
    // Setting a path works the edit transform out again, so the value set by hand two steps above
    // does not last.
    model->setActivePath({tables[1]});
    EXPECT_TRUE(near(model->editTransform(), table_place));
    // The table is on the active path, so erasing it closes the whole context instead of leaving a
    // path with a dead instance in it.
    model->erase(SUComponentInstanceToEntity(tables[1]));
    EXPECT_TRUE(model->activePath().empty());
}

TEST(ModelActive, ApplicationModelFollowsSetActiveAndRelease)
{
    SUModelRef ref = SU_INVALID;
    {
        su::ScopedModel model;
        // Being active is separate from being alive: a model has to be made active explicitly, and
        // it stops being so when the scope ends and it is released.
        su::Model::setActive(*model);
        ASSERT_EQ(SUApplicationGetActiveModel(&ref), SU_ERROR_NONE);
        EXPECT_TRUE(SUAreEqual(ref, model.ref()));
        EXPECT_TRUE(SUAreEqual(SUModelFromExisting(reinterpret_cast<uintptr_t>(ref.ptr)), ref));
    }
    SUModelRef none = SU_INVALID;
    EXPECT_EQ(SUApplicationGetActiveModel(&none), SU_ERROR_NO_DATA);
    EXPECT_FALSE(su::Model::active().valid());
}

TEST(ModelVersion, ApiVersionIsSettable)
{
    su::setApiVersion(7, 0);
    size_t major = 0, minor = 9;
    SUGetAPIVersion(&major, &minor);
    EXPECT_EQ(major, 7u);
    EXPECT_EQ(minor, 0u);
    // The version is not tied to a model, so 7.0 would stay in force for tests that run later in
    // the same process.
    su::setApiVersion(12, 0);
}

TEST(ModelMaterials, PhysicallyBasedChannelsAndAllMaterials)
{
    su::ScopedModel model;
    su::MaterialSpec spec;
    spec.name = "Steel";
    spec.workflow = SUMaterialWorkflow_PBRMetallicRoughness;
    // The values are the enabled flag, the texture and the strength. No other channel gets a
    // texture, which lets the calls below tell ambient occlusion from the base and metallic ones.
    spec.ao = {true, su::TextureSpec{.file_name = "ao.png", .width = 8, .height = 8}, 0.5};
    spec.normal_style = SUMaterialNormalMapStyle_DirectX;
    SUMaterialRef steel = model->addMaterial(spec);
    su::MaterialSpec hidden;
    hidden.name = "ImageMaterial";
    hidden.listed = false;
    model->addMaterial(hidden);

    SUTextureRef texture = SU_INVALID;
    // The two refused calls come first, so the handle that is kept for the last check is the
    // ambient occlusion texture.
    EXPECT_EQ(SUMaterialGetTexture(steel, &texture), SU_ERROR_NO_DATA);
    EXPECT_EQ(SUMaterialGetMetallicTexture(steel, &texture), SU_ERROR_NO_DATA);
    EXPECT_EQ(SUMaterialGetAOTexture(steel, &texture), SU_ERROR_NONE);
    bool enabled = false;
    SUMaterialIsAOEnabled(steel, &enabled);
    EXPECT_TRUE(enabled);
    double strength = 0;
    SUMaterialGetAOStrength(steel, &strength);
    EXPECT_EQ(strength, 0.5);
    SUMaterialType type = SUMaterialType_Textured;
    SUMaterialGetType(steel, &type);
    // Only a base texture would make the material textured; a texture in another channel leaves it
    // a coloured one.
    EXPECT_EQ(type, SUMaterialType_Colored);

    size_t listed = 0, all = 0;
    SUModelGetNumMaterials(model.ref(), &listed);
    SUModelGetNumAllMaterials(model.ref(), &all);
    EXPECT_EQ(listed, 1u);
    EXPECT_EQ(all, 2u);

    // Updating replaces the textures: old texture handles become tombstones.
    su::MaterialSpec plain;
    model->updateMaterial(steel, plain);
    size_t w = 0, h = 0;
    double s = 0, t = 0;
    EXPECT_EQ(SUTextureGetDimensions(texture, &w, &h, &s, &t), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(readString([&](SUStringRef* n) { return SUMaterialGetName(steel, n); }), "Steel");
}

} // namespace
