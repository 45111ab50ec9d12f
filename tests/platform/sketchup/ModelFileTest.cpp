// Model files: the sample models read back through the C API, bad files, written image files.
#include "TestSupport.h"

#include "platform/sketchup/ModelFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sutest;
namespace fs = std::filesystem;

namespace {

const fs::path modelsFolder = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
                              "examples" / "models";

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A scratch folder removed at the end of the test.
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("mf_modelfile_") + info->test_suite_name() + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path = fs::temp_directory_path() / name;
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
};

// Decodes a PNG file (through libpng's reader).
bool decodePng(const fs::path& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba)
{
    try {
        su::PngImage image = su::readPng(path);
        width = image.width;
        height = image.height;
        rgba = std::move(image.rgba);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

template <class Ref>
std::vector<Ref> listOf(SUResult (*count)(SUEntitiesRef, size_t*),
                        SUResult (*get)(SUEntitiesRef, size_t, Ref[], size_t*), SUEntitiesRef entities)
{
    size_t n = 0;
    count(entities, &n);
    std::vector<Ref> items(n);
    get(entities, n, items.data(), &n);
    items.resize(n);
    return items;
}

SUEntityRef byId(SUModelRef model, int32_t id)
{
    return su::Model::fromRef(model).findEntityById(id);
}

std::string minimal(const std::string& body)
{
    return R"({"format": "meshferry-sketchup-model", "version": 1)" + (body.empty() ? "" : ", " + body) + "}";
}

class SampleModel : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SUModelCreateFromFile(&model, (modelsFolder / "sample.json").c_str()), SU_ERROR_NONE);
    }
    void TearDown() override { SUModelRelease(&model); }
    SUModelRef model = SU_INVALID;
};

TEST_F(SampleModel, HoldsTheDeclaredObjectsByKind)
{
    size_t n = 0;
    SUModelGetNumMaterials(model, &n);
    EXPECT_EQ(n, 4u);
    SUModelGetNumComponentDefinitions(model, &n);
    EXPECT_EQ(n, 4u);
    SUModelGetNumGroupDefinitions(model, &n);
    EXPECT_EQ(n, 2u);
    SUModelGetNumImageDefinitions(model, &n);
    EXPECT_EQ(n, 1u);

    SUEntitiesRef root = SU_INVALID;
    ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
    EXPECT_EQ(listOf<SUFaceRef>(SUEntitiesGetNumFaces, SUEntitiesGetFaces, root).size(), 1u);
    EXPECT_EQ(listOf<SUComponentInstanceRef>(SUEntitiesGetNumInstances, SUEntitiesGetInstances, root).size(), 6u);
    EXPECT_EQ(listOf<SUGroupRef>(SUEntitiesGetNumGroups, SUEntitiesGetGroups, root).size(), 1u);
    EXPECT_EQ(listOf<SUImageRef>(SUEntitiesGetNumImages, SUEntitiesGetImages, root).size(), 1u);

    // Explicit ids are kept, and the file's order is the collection's order.
    auto instances = listOf<SUComponentInstanceRef>(SUEntitiesGetNumInstances, SUEntitiesGetInstances, root);
    std::vector<int32_t> ids;
    for (auto i : instances)
        ids.push_back(idOf(SUComponentInstanceToEntity(i)));
    EXPECT_EQ(ids, (std::vector<int32_t>{201, 202, 203, 204, 210, 220}));
    int64_t pid = 0;
    SUEntityGetPersistentID(SUComponentInstanceToEntity(instances[0]), &pid);
    EXPECT_EQ(pid, 9201);
    EXPECT_EQ(readString([&](SUStringRef* s) { return SUComponentInstanceGetName(instances[1], s); }),
              "Chair south");
}

TEST_F(SampleModel, NestsDefinitionsAndCountsUsedInstancesThroughAllNesting)
{
    SUComponentDefinitionRef chair = SUComponentDefinitionFromEntity(byId(model, 100));
    SUComponentDefinitionRef leg = SUComponentDefinitionFromEntity(byId(model, 110));
    size_t n = 0;
    SUComponentDefinitionGetNumInstances(chair, &n);
    EXPECT_EQ(n, 5u); // four at the root, one in House > Window
    SUComponentDefinitionGetNumUsedInstances(leg, &n);
    EXPECT_EQ(n, 4u);

    // House > Window > Window seat: an instance three levels down.
    SUStringRef path = SU_INVALID;
    SUStringCreateFromUTF8(&path, "9300.9310.9313");
    SUInstancePathRef instancePath = SU_INVALID;
    SUInstancePathCreate(&instancePath);
    EXPECT_EQ(SUModelGetInstancePathByPid(model, path, &instancePath), SU_ERROR_NONE);
    size_t depth = 0;
    SUInstancePathGetFullDepth(instancePath, &depth);
    EXPECT_EQ(depth, 3u);
    SUInstancePathRelease(&instancePath);
    SUStringRelease(&path);

    SUGroupRef house = SUGroupFromEntity(byId(model, 300));
    ASSERT_TRUE(SUIsValid(house));
    EXPECT_EQ(readString([&](SUStringRef* s) { return SUGroupGetName(house, s); }), "House");
    SUTransformation t{};
    SUGroupGetTransform(house, &t);
    EXPECT_TRUE(near(t, su::translation(-100, 40, 0)));

    SUComponentDefinitionRef sign = SUComponentDefinitionFromEntity(byId(model, 130));
    SUComponentBehavior behavior{};
    SUComponentDefinitionGetBehavior(sign, &behavior);
    EXPECT_TRUE(behavior.component_always_faces_camera);

    SUEntityRef chairEntity = SUComponentDefinitionToEntity(chair);
    SUEntityGetNumAttributeDictionaries(chairEntity, &n);
    EXPECT_EQ(n, 1u);
}

TEST_F(SampleModel, ComposesTransformsTranslationRotationScale)
{
    // "Chair red": translation x rotation(90 degrees about z) x scale 1.5, applied scale first.
    SUComponentInstanceRef red = SUComponentInstanceFromEntity(byId(model, 203));
    SUTransformation t{};
    ASSERT_EQ(SUComponentInstanceGetTransform(red, &t), SU_ERROR_NONE);
    SUPoint3D p{1, 0, 0};
    SUPoint3DTransform(&t, &p);
    EXPECT_NEAR(p.x, 70, 1e-9);
    EXPECT_NEAR(p.y, 11.5, 1e-9);
    EXPECT_NEAR(p.z, 0, 1e-9);
}

TEST_F(SampleModel, ReadsMaterialsTexturesAndTags)
{
    SUMaterialRef brick = SUMaterialFromEntity(byId(model, 30));
    SUMaterialType type{};
    SUMaterialGetType(brick, &type);
    EXPECT_EQ(type, SUMaterialType_Textured);
    SUTextureRef texture = SU_INVALID;
    ASSERT_EQ(SUMaterialGetTexture(brick, &texture), SU_ERROR_NONE);
    size_t width = 0, height = 0;
    double s = 0, t = 0;
    SUTextureGetDimensions(texture, &width, &height, &s, &t);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    EXPECT_DOUBLE_EQ(s, 1.0 / 48);
    EXPECT_DOUBLE_EQ(t, 1.0 / 24);
    EXPECT_EQ(readString([&](SUStringRef* n) { return SUTextureGetFileName(texture, n); }), "brick.png");

    SUMaterialRef glass = SUMaterialFromEntity(byId(model, 31));
    double opacity = 0;
    SUMaterialGetOpacity(glass, &opacity);
    EXPECT_DOUBLE_EQ(opacity, 0.35);
    SUColor color{};
    SUMaterialGetColor(glass, &color);
    EXPECT_EQ(color.red, 120);
    EXPECT_EQ(color.alpha, 255);

    SUMaterialRef steel = SUMaterialFromEntity(byId(model, 33));
    SUMaterialWorkflow workflow{};
    SUMaterialGetWorkflow(steel, &workflow);
    EXPECT_EQ(workflow, SUMaterialWorkflow_PBRMetallicRoughness);
    bool enabled = false;
    double factor = 0;
    SUMaterialIsMetalnessEnabled(steel, &enabled);
    SUMaterialGetMetallicFactor(steel, &factor);
    EXPECT_TRUE(enabled);
    EXPECT_DOUBLE_EQ(factor, 0.9);

    SULayerRef hidden = SULayerFromEntity(byId(model, 22));
    bool visible = true;
    SULayerGetVisibility(hidden, &visible);
    EXPECT_FALSE(visible);
    SULayerFolderRef interior = SU_INVALID, site = SU_INVALID, none = SU_INVALID;
    ASSERT_EQ(SULayerGetParentLayerFolder(hidden, &interior), SU_ERROR_NONE);
    EXPECT_EQ(idOf(SULayerFolderToEntity(interior)), 11);
    ASSERT_EQ(SULayerFolderGetParentLayerFolder(interior, &site), SU_ERROR_NONE);
    EXPECT_EQ(idOf(SULayerFolderToEntity(site)), 10);
    EXPECT_EQ(SULayerFolderGetParentLayerFolder(site, &none), SU_ERROR_NO_DATA);

    // Elements without a tag report "Layer0".
    SULayerRef layer = SU_INVALID;
    SUDrawingElementGetLayer(SUDrawingElementFromEntity(byId(model, 200)), &layer);
    EXPECT_EQ(readString([&](SUStringRef* n) { return SULayerGetName(layer, n); }), "Layer0");
    SUDrawingElementGetLayer(SUDrawingElementFromEntity(byId(model, 204)), &layer);
    EXPECT_EQ(readString([&](SUStringRef* n) { return SULayerGetName(layer, n); }), "Hidden props");
}

TEST_F(SampleModel, ReadsFacesWithHolesMaterialsAndExplicitCoordinates)
{
    SUFaceRef top = SUFaceFromEntity(byId(model, 121));
    HelperMesh mesh = readHelper(top);
    EXPECT_EQ(mesh.vertices.size(), 8u);
    EXPECT_EQ(mesh.indices.size(), 8u * 3); // a quad with a quad hole: 4 + 4 + 2 * 1 - 2 triangles
    SUMaterialRef back = SU_INVALID;
    ASSERT_EQ(SUFaceGetBackMaterial(top, &back), SU_ERROR_NONE);
    EXPECT_EQ(idOf(SUMaterialToEntity(back)), 31);

    SUFaceRef sign = SUFaceFromEntity(byId(model, 131));
    mesh = readHelper(sign);
    ASSERT_EQ(mesh.front.size(), 4u);
    EXPECT_DOUBLE_EQ(mesh.front[2].x, 1);
    EXPECT_DOUBLE_EQ(mesh.front[2].y, 1);

    bool hidden = false;
    SUDrawingElementGetHidden(SUDrawingElementFromEntity(byId(model, 303)), &hidden);
    EXPECT_TRUE(hidden);
}

TEST_F(SampleModel, ReadsTheImageWithItsHostFileNameSizeAndPixels)
{
    SUImageRef image = SUImageFromEntity(byId(model, 400));
    ASSERT_TRUE(SUIsValid(image));
    EXPECT_EQ(readString([&](SUStringRef* s) { return SUImageGetFileName(image, s); }),
              "C:\\Users\\designer\\Pictures\\photo.png");
    SUTransformation t{};
    SUImageGetTransform(image, &t);
    SUPoint3D corner{8, 6, 0}; // the far pixel corner: 40 x 30 inches, stood up about x
    SUPoint3DTransform(&t, &corner);
    EXPECT_NEAR(corner.x, 140, 1e-9);
    EXPECT_NEAR(corner.y, 100, 1e-9);
    EXPECT_NEAR(corner.z, 30, 1e-9);
    SUComponentDefinitionRef definition = SU_INVALID;
    SUImageGetDefinition(image, &definition);
    EXPECT_EQ(idOf(SUComponentDefinitionToEntity(definition)), 401);

    SUImageRepRef rep = SU_INVALID;
    SUImageRepCreate(&rep);
    ASSERT_EQ(SUImageGetImageRep(image, rep), SU_ERROR_NONE);
    size_t width = 0, height = 0;
    SUImageRepGetPixelDimensions(rep, &width, &height);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 6u);

    // The saved file decodes to the source image's pixels.
    ScratchFolder scratch;
    fs::path out = scratch.path / "image.png";
    ASSERT_EQ(SUImageRepSaveToFile(rep, out.c_str()), SU_ERROR_NONE);
    std::vector<uint8_t> written, source;
    size_t w = 0, h = 0, sw = 0, sh = 0;
    ASSERT_TRUE(decodePng(out, w, h, written));
    ASSERT_TRUE(decodePng(modelsFolder / "photo.png", sw, sh, source));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(written, source);
    SUImageRepRelease(&rep);
}

TEST_F(SampleModel, WritesTexturesAsCopiesOfTheirSourceFiles)
{
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(SUMaterialFromEntity(byId(model, 30)), &texture);
    ScratchFolder scratch;
    fs::path out = scratch.path / "brick copy.png";
    ASSERT_EQ(SUTextureWriteToFile(texture, out.c_str()), SU_ERROR_NONE);
    EXPECT_EQ(readFile(out), readFile(modelsFolder / "brick.png"));
}

TEST_F(SampleModel, KeepsTheSelectionInFileOrder)
{
    std::vector<SUEntityRef> selection = su::Model::fromRef(model).selection();
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_EQ(idOf(selection[0]), 201);
    EXPECT_EQ(idOf(selection[1]), 300);
    SUInstancePathRef path = SU_INVALID;
    EXPECT_EQ(SUModelGetActivePath(model, &path), SU_ERROR_NO_DATA);
}

TEST(ModelFile, OpensTheActivePathOfTheEditingSample)
{
    SUModelRef model = SU_INVALID;
    ASSERT_EQ(SUModelCreateFromFile(&model, (modelsFolder / "editing.json").c_str()), SU_ERROR_NONE);
    SUInstancePathRef path = SU_INVALID;
    ASSERT_EQ(SUModelGetActivePath(model, &path), SU_ERROR_NONE);
    size_t depth = 0;
    SUInstancePathGetFullDepth(path, &depth);
    EXPECT_EQ(depth, 2u);
    SUInstancePathRelease(&path);

    SUEntitiesRef active = SU_INVALID, inner = SU_INVALID;
    SUModelGetActiveEntities(model, &active);
    SUGroupGetEntities(SUGroupFromEntity(byId(model, 110)), &inner);
    EXPECT_TRUE(SUAreEqual(active, inner));
    // The default edit transform is the active path's world transform.
    SUTransformation expected = su::multiply(
        su::translation(100, 0, 0),
        su::multiply(su::translation(0, 50, 0), su::rotation({0, 0, 1}, M_PI / 2)));
    EXPECT_TRUE(near(su::Model::fromRef(model).editTransform(), expected));
    SUModelRelease(&model);
}

TEST(ModelFile, GeneratesTexturePixelsThatDecode)
{
    su::Model model = su::loadModelText(
        minimal(R"("materials": [{"name": "Tile", "id": 5,
            "texture": {"width": 3, "height": 2, "color": [10, 20, 30, 40], "use_alpha": true}}])"),
        ".");
    SUTextureRef texture = SU_INVALID;
    ASSERT_EQ(SUMaterialGetTexture(SUMaterialFromEntity(model.findEntityById(5)), &texture), SU_ERROR_NONE);
    bool alpha = false;
    SUTextureGetUseAlphaChannel(texture, &alpha);
    EXPECT_TRUE(alpha);
    ScratchFolder scratch;
    fs::path out = scratch.path / "tile.png";
    ASSERT_EQ(SUTextureWriteToFile(texture, out.c_str()), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(decodePng(out, w, h, rgba));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    for (size_t i = 0; i < rgba.size(); i += 4)
        EXPECT_EQ((std::vector<uint8_t>(rgba.begin() + i, rgba.begin() + i + 4)),
                  (std::vector<uint8_t>{10, 20, 30, 40}));
    model.release();
}

TEST(ModelFile, ReadsTransformsGivenAsSixteenNumbersAndIdsOfTheBuilder)
{
    su::Model model = su::loadModelText(minimal(R"(
        "definitions": [{"name": "D", "entities": [
            {"type": "face", "outer": [[0,0,0],[1,0,0],[0,1,0]]}]}],
        "entities": [{"type": "instance", "definition": "D", "id": 7,
            "transform": [2,0,0,0, 0,2,0,0, 0,0,2,0, 5,6,7,1]}])"),
                                        ".");
    SUTransformation t{};
    SUComponentInstanceGetTransform(SUComponentInstanceFromEntity(model.findEntityById(7)), &t);
    EXPECT_TRUE(near(t, su::multiply(su::translation(5, 6, 7), su::scaling(2, 2, 2))));
    model.release();
}

TEST(ModelFile, GeneratedIdsNeverTakeTheExplicitIdsOfLaterObjects)
{
    // Layer0 holds id 1; the face without ids is read before the group that names 2 and 1002.
    su::Model model = su::loadModelText(minimal(R"("entities": [)" R"({"type": "face", "outer": [[0,0,0],[1,0,0],[0,1,0]]},
        {"type": "group", "id": 2, "persistent_id": 1002}])"),
                                        ".");
    SUEntityRef group = model.findEntityById(2);
    ASSERT_TRUE(SUIsValid(SUGroupFromEntity(group)));
    int64_t pid = 0;
    SUEntityGetPersistentID(group, &pid);
    EXPECT_EQ(pid, 1002);
    SUEntitiesRef root = model.rootEntities();
    SUFaceRef face = SU_INVALID;
    size_t n = 0;
    SUEntitiesGetFaces(root, 1, &face, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_NE(idOf(SUFaceToEntity(face)), 2);
    model.release();
}

struct BadFile {
    const char* what;
    std::string text;
    std::string error; // the whole text after "Can't read model file <text>: "
};

void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.what; }

class BadModelFile : public testing::TestWithParam<BadFile> {};

TEST_P(BadModelFile, GivesAClearErrorAndNoModel)
{
    const BadFile& bad = GetParam();
    ScratchFolder scratch;
    std::ofstream(scratch.path / "not-a-png.png") << "GIF89a";
    fs::path file = scratch.write("bad.json", bad.text);
    std::string error = bad.error;
    if (size_t at = error.find("{folder}"); at != std::string::npos)
        error.replace(at, 8, scratch.path.string());

    try {
        su::loadModelFile(file);
        ADD_FAILURE() << "no error for " << bad.what;
    } catch (const su::ModelFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Can't read model file " + file.string() + ": " + error)
            << bad.what;
    }
    SUModelRef model{reinterpret_cast<void*>(0x1)};
    EXPECT_EQ(SUModelCreateFromFile(&model, file.c_str()), SU_ERROR_SERIALIZATION);
    EXPECT_EQ(model.ptr, reinterpret_cast<void*>(0x1)) << "the output keeps the caller's value";
}

const std::string face = R"({"type": "face", "outer": [[0,0,0],[1,0,0],[0,1,0]]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadModelFile,
    testing::Values(
        BadFile{"malformed JSON", R"({"format": "meshferry-sketchup-model", "version": 1,)",
                "malformed JSON: unexpected end of text"},
        BadFile{"malformed JSON inside", R"({"format": "meshferry-sketchup-model", "version": 1, "tags": [}])",
                "malformed JSON: unexpected byte '}' in value"},
        BadFile{"not an object", "[1, 2]", "the document is not a JSON object"},
        BadFile{"missing format", R"({"version": 1})", "model: missing \"format\""},
        BadFile{"foreign format", R"({"format": "other", "version": 1})",
                "model: \"format\" is \"other\", expected \"meshferry-sketchup-model\""},
        BadFile{"newer version", R"({"format": "meshferry-sketchup-model", "version": 2})",
                "model: version 2 is not supported (expected 1)"},
        BadFile{"face without outer loop", minimal(R"("entities": [{"type": "face"}])"),
                "model.entities[0]: missing \"outer\""},
        BadFile{"face with two points", minimal(R"("entities": [{"type": "face", "outer": [[0,0,0],[1,0,0]]}])"),
                "model.entities[0].outer: a loop needs at least three points"},
        BadFile{"point of two numbers", minimal(R"("entities": [{"type": "face", "outer": [[0,0],[1,0,0],[0,1,0]]}])"),
                "model.entities[0].outer[0]: expected a point [x, y, z]"},
        BadFile{"entity without type", minimal(R"("entities": [{"outer": []}])"),
                "model.entities[0]: missing \"type\""},
        BadFile{"unknown entity type", minimal(R"("entities": [{"type": "cloud"}])"),
                "model.entities[0].type: unknown entity type \"cloud\" (face, edge, instance, group or image)"},
        BadFile{"unknown definition",
                minimal(R"("entities": [{"type": "instance", "definition": "Ghost"}])"),
                "model.entities[0].definition: unknown definition \"Ghost\""},
        BadFile{"unknown definition deep in a group",
                minimal(R"("entities": [{"type": "group", "entities": [)" + face +
                        R"(, {"type": "instance", "definition": "Ghost"}]}])"),
                "model.entities[0].entities[1].definition: unknown definition \"Ghost\""},
        BadFile{"unknown material",
                minimal(R"("entities": [{"type": "face", "front": "Gold", "outer": [[0,0,0],[1,0,0],[0,1,0]]}])"),
                "model.entities[0].front: unknown material \"Gold\""},
        BadFile{"unknown tag", minimal(R"("tags": [{"name": "A", "folder": "Nowhere"}])"),
                "model.tags[0].folder: unknown tag folder \"Nowhere\""},
        BadFile{"missing texture file",
                minimal(R"("materials": [{"name": "M", "texture": {"file": "missing.png"}}])"),
                "model.materials[0].texture.file: image file \"missing.png\" not found (looked for "
                "{folder}/missing.png)"},
        BadFile{"texture file that is no PNG",
                minimal(R"("materials": [{"name": "M", "texture": {"file": "not-a-png.png"}}])"),
                "model.materials[0].texture.file: image file {folder}/not-a-png.png is not a PNG image"},
        BadFile{"misspelt field", minimal(R"("entities": [{"type": "face", "hiden": true, "outer": [[0,0,0],[1,0,0],[0,1,0]]}])"),
                "model.entities[0]: unknown field \"hiden\""},
        BadFile{"duplicate entity id",
                minimal(R"("entities": [{"type": "face", "id": 4, "outer": [[0,0,0],[1,0,0],[0,1,0]]},
                                         {"type": "face", "id": 4, "outer": [[0,0,0],[1,0,0],[0,1,0]]}])"),
                "model.entities[1]: entity id 4 is taken"},
        BadFile{"duplicate material name", minimal(R"("materials": [{"name": "M"}, {"name": "M"}])"),
                "model.materials[1]: a material named \"M\" exists already"},
        BadFile{"definition inside itself",
                minimal(R"("definitions": [{"name": "A", "entities": [{"type": "instance", "definition": "A"}]}])"),
                "model.definitions[0].entities[0]: a definition cannot contain itself"},
        BadFile{"colour out of range", minimal(R"("materials": [{"name": "M", "color": [0, 300, 0]}])"),
                "model.materials[0].color[1]: 300 is out of range (0 to 255)"},
        BadFile{"opacity out of range", minimal(R"("materials": [{"name": "M", "opacity": 2}])"),
                "model.materials[0].opacity: expected a value from 0 to 1"},
        BadFile{"transform of 15 numbers",
                minimal(R"("definitions": [{"name": "D"}], "entities": [{"type": "instance", "definition": "D",
                    "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0]}])"),
                "model.entities[0].transform: expected 16 numbers"},
        BadFile{"string where a number belongs", minimal(R"("materials": [{"name": "M", "opacity": "half"}])"),
                "model.materials[0].opacity: expected a number"},
        BadFile{"selection of an unknown id", minimal(R"("selection": [42])"),
                "model.selection[0]: no entity has the id 42"},
        BadFile{"active path that does not nest",
                minimal(R"("entities": [{"type": "group", "id": 2, "entities": [{"type": "group", "id": 3}]},
                                         {"type": "group", "id": 4}], "active_path": [2, 4])"),
                "model.active_path: each instance must lie in the previous one's definition"},
        BadFile{"declared Layer0", minimal(R"("tags": [{"name": "Layer0"}])"),
                "model.tags[0]: \"Layer0\" always exists and cannot be declared"}));

TEST(ModelFile, MissingFileGivesAClearError)
{
    fs::path missing = fs::temp_directory_path() / "mf_modelfile_no_such_model.json";
    try {
        su::loadModelFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const su::ModelFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Can't read model file " + missing.string() + ": the file cannot be opened");
    }
    SUModelRef model = SU_INVALID;
    EXPECT_EQ(SUModelCreateFromFile(&model, missing.c_str()), SU_ERROR_SERIALIZATION);
    EXPECT_EQ(SUModelCreateFromFile(&model, nullptr), SU_ERROR_NULL_POINTER_INPUT);
    EXPECT_EQ(SUModelCreateFromFile(nullptr, missing.c_str()), SU_ERROR_NULL_POINTER_OUTPUT);
}

TEST(ModelFile, EveryTruncationOfTheSampleEndsInACleanError)
{
    std::string text = readFile(modelsFolder / "sample.json");
    ASSERT_FALSE(text.empty());
    // The closing brace is the last thing before the line feed.
    size_t end = text.find_last_of('}');
    for (size_t length = 0; length < end; ++length) {
        try {
            su::Model model = su::loadModelText(text.substr(0, length), modelsFolder);
            model.release();
            ADD_FAILURE() << "a truncation to " << length << " bytes was read";
        } catch (const su::ModelFileError&) {
        }
    }
}

} // namespace
