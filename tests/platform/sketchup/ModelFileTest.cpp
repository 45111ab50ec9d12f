/*
 * Loads JSON model files from disk and checks what a good file yields through the C API and how a
 * bad one is refused. The good files go through Loaded, which opens the model, finds entities by
 * persistent id and releases the model at the end of its scope. The bad ones are written into a
 * scratch folder by the BadModelFile fixture and given to su::loadModelFile, whose exception text
 * is compared with the expected wording. One last test sends a bad file through
 * SUModelCreateFromFile, where the same failure shows as a result code and a line of debug output.
 */
#include "TestSupport.h"

#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/ScratchFolder.h"

using namespace sketchup_test;

namespace {

const std::filesystem::path kSample = std::filesystem::path(MF_EXAMPLE_MODELS) / "sample.json";

// Owns one model for the length of a scope. Handles obtained through byPid belong to that model
// and must not be used after the Loaded object is gone.
struct Loaded {
    SUModelRef model = SU_INVALID;
    Loaded(const std::filesystem::path& file)
    {
        // A fatal ASSERT cannot be used in a constructor, so a failed load is only recorded and
        // the object still comes into being with a null handle. A test that needs the model has to
        // check the handle itself.
        EXPECT_EQ(SUModelCreateFromFile(&model, file.c_str()), SU_ERROR_NONE);
    }
    ~Loaded()
    {
        if (SUIsValid(model))
            SUModelRelease(&model);
    }
    SUEntityRef byPid(int64_t pid) { return su::Model::fromRef(model).findEntityByPersistentId(pid); }
};

TEST(ModelFile, SampleModelReadsBackThroughTheApi)
{
    Loaded file(kSample);
    ASSERT_TRUE(SUIsValid(file.model));
    su::Model model = su::Model::fromRef(file.model);

    size_t n = 0;
    SUModelGetNumMaterials(file.model, &n);
    EXPECT_EQ(n, 3u);
    SUModelGetNumComponentDefinitions(file.model, &n);
    EXPECT_EQ(n, 3u);
    SUModelGetNumGroupDefinitions(file.model, &n);
    EXPECT_EQ(n, 2u);
    SUModelGetNumImageDefinitions(file.model, &n);
    EXPECT_EQ(n, 1u);

    // Two tables with two chairs each, and one chair on its own.
    SUComponentDefinitionRef chair = SUComponentDefinitionFromEntity(file.byPid(6001));
    // Used instances count occurrences: 2 tables x 2 chairs + 1 loose chair = 5. Instances count
    // objects: the 2 chairs inside the table definition are stored once, so 2 + 1 = 3.
    SUComponentDefinitionGetNumUsedInstances(chair, &n);
    EXPECT_EQ(n, 5u);
    SUComponentDefinitionGetNumInstances(chair, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(readString([&](SUStringRef* s) {
                  return SUComponentInstanceGetName(SUComponentInstanceFromEntity(file.byPid(7001)), s);
              }),
              "Left");

    // The textured material takes its pixel size from the PNG beside the model.
    SUTextureRef texture = SU_INVALID;
    ASSERT_EQ(SUMaterialGetTexture(SUMaterialFromEntity(file.byPid(5001)), &texture), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    double s = 0, t = 0;
    SUTextureGetDimensions(texture, &w, &h, &s, &t);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 8u);
    // The scale is the reciprocal of the width the picture covers on a face, here 24, and has
    // nothing to do with its 8 pixels.
    EXPECT_DOUBLE_EQ(s, 1.0 / 24);
    // The reported name need not be the file that was read: it is a Windows path, while the pixels
    // came from beside the model.
    EXPECT_EQ(readString([&](SUStringRef* str) { return SUTextureGetFileName(texture, str); }),
              "C:\\textures\\wood.png");
    double opacity = 1;
    SUMaterialGetOpacity(SUMaterialFromEntity(file.byPid(5002)), &opacity);
    EXPECT_DOUBLE_EQ(opacity, 0.3);

    // Tags, folders, the nested group and the image.
    SULayerRef hidden = SULayerFromEntity(file.byPid(5202));
    // Starts as true, so a call that wrote nothing would fail the check below.
    bool visible = true;
    SULayerGetVisibility(hidden, &visible);
    EXPECT_FALSE(visible);
    SULayerFolderRef folder = SU_INVALID;
    ASSERT_EQ(SULayerGetParentLayerFolder(SULayerFromEntity(file.byPid(5201)), &folder), SU_ERROR_NONE);
    // Handles of different types can be compared because the handles to one object share the same
    // pointer.
    EXPECT_TRUE(SUAreEqual(folder, file.byPid(5101)));
    SUEntitiesRef shelf = SU_INVALID;
    SUGroupGetEntities(SUGroupFromEntity(file.byPid(7201)), &shelf);
    SUEntitiesGetNumGroups(shelf, &n);
    EXPECT_EQ(n, 1u);
    SUImageRef image = SUImageFromEntity(file.byPid(7401));
    EXPECT_EQ(readString([&](SUStringRef* str) { return SUImageGetFileName(image, str); }),
              "C:\\pics\\poster.png");
    SUTransformation placement{};
    SUImageGetTransform(image, &placement);
    // The image's definition is measured in pixels, so its transform has to both scale and place
    // it: (4, 2, 0) must land on (1, 90, 60).
    SUPoint3D corner{4, 2, 0}; // the far pixel corner
    SUPoint3DTransform(&placement, &corner);
    EXPECT_NEAR(corner.x, 1, 1e-12);
    EXPECT_NEAR(corner.y, 90, 1e-12);
    EXPECT_NEAR(corner.z, 60, 1e-12);

    // The light definition keeps its dictionary; the selection holds the dining table.
    SUEntityGetNumAttributeDictionaries(file.byPid(6003), &n);
    EXPECT_EQ(n, 1u);
    auto selection = model.selection();
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_TRUE(SUAreEqual(selection[0], file.byPid(7101)));

    // The holed floor triangulates with its hole.
    HelperMesh floor = readHelper(SUFaceFromEntity(file.byPid(7501)));
    // A polygon with one hole splits into as many triangles as it has corners, so 8 corners on
    // both loops together give 8 triangles of 3 indices.
    EXPECT_EQ(floor.indices.size(), 8u * 3);
}

TEST(ModelFile, TexturesAreWrittenAsCopiesOfTheirFiles)
{
    Loaded file(kSample);
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(SUMaterialFromEntity(file.byPid(5001)), &texture);
    test_support::ScratchFolder scratch;
    auto out = scratch.file("wood.png");
    ASSERT_EQ(SUTextureWriteToFile(texture, out.c_str()), SU_ERROR_NONE);
    EXPECT_EQ(std::filesystem::file_size(out),
              std::filesystem::file_size(kSample.parent_path() / "wood.png"));
}

TEST(ModelFile, TextureInASubfolderReportsItsBareFileName)
{
    test_support::ScratchFolder scratch;
    const auto& folder = scratch.path();
    std::filesystem::create_directories(folder / "tex");
    // These bytes are no JPEG picture. The load can still work because the JSON below states the
    // width and height, so nothing has to be read from the picture.
    std::ofstream(folder / "tex" / "oak.jpg", std::ios::binary) << "not decoded";
    std::ofstream(folder / "model.json", std::ios::binary)
        << R"({"format": "meshferry-sketchup-model", "version": 1, "materials": [{"name": "Oak",
              "texture": {"file": "tex/oak.jpg", "width": 4, "height": 4}, "persistentId": 9}]})";
    {
        Loaded file(folder / "model.json");
        SUTextureRef texture = SU_INVALID;
        ASSERT_EQ(SUMaterialGetTexture(SUMaterialFromEntity(file.byPid(9)), &texture), SU_ERROR_NONE);
        EXPECT_EQ(readString([&](SUStringRef* str) { return SUTextureGetFileName(texture, str); }),
                  "oak.jpg");
    }
}

// Googletest builds a new fixture for each test, so each has its own scratch folder. Within a test
// every write goes to the same model.json and replaces the text before it.
class BadModelFile : public ::testing::Test {
protected:
    test_support::ScratchFolder scratch;

    std::filesystem::path write(const std::string& text)
    {
        auto path = scratch.file("model.json");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns the loader's message, or an empty string when the file loads. Only
    // std::runtime_error is caught, so another type escapes and fails the test. Model::addFace
    // throws std::invalid_argument when called directly, which means the loader has to turn it
    // into a runtime_error for its text to arrive here.
    std::string errorOf(const std::string& text)
    {
        try {
            su::loadModelFile(write(text)).release();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
};

// Stops inside an open object and after a comma, so what is appended must begin with a field and
// close the brace.
const std::string kHead = R"({"format": "meshferry-sketchup-model", "version": 1, )";

TEST_F(BadModelFile, GivesClearErrors)
{
    struct Case {
        std::string body, expected;
    };
    // The expected texts are fragments that pin the place as well as the reason. In
    // [[0,0,0],[1,0,0],[1,1]] the third point has two numbers, so the text must name
    // entities[0].outer[2]; with just two complete points the shape is fine and the refusal comes
    // from Model::addFace instead.
    std::vector<Case> cases = {
        {R"({"format": "meshferry-sketchup-model", "version": 1, "entities": [)", "malformed JSON"},
        {R"({"version": 1})", "missing \"format\""},
        {R"({"format": "other", "version": 1})", "\"format\" must be"},
        {R"({"format": "meshferry-sketchup-model", "version": 2})", "unsupported \"version\""},
        {kHead + R"("entities": [{"type": "instance", "definition": "Sofa"}]})",
         "entities[0]: unknown definition \"Sofa\""},
        {kHead + R"("entities": [{"type": "face"}]})", "entities[0]: missing \"outer\""},
        {kHead + R"("entities": [{"type": "face", "outer": [[0,0,0],[1,0,0]]}]})",
         "entities[0]: Model::addFace: a face needs at least three vertices"},
        {kHead + R"("entities": [{"type": "face", "outer": [[0,0,0],[1,0,0],[1,1]]}]})",
         "entities[0].outer[2]: must hold 3 numbers"},
        {kHead + R"("entities": [{"type": "face", "outer": [[0,0,0],[1,0,0],[1,1,0]], "colour": 1}]})",
         "unknown field \"colour\""},
        {kHead + R"("materials": [{"name": "Wood", "texture": {"file": "missing.jpg"}}]})",
         "materials[0].texture: image file"},
        {kHead + R"("materials": [{"name": "Wood", "texture": {"file": "../wood.png"}}]})",
         "must lie beside the model file"},
        {kHead + R"("entities": [{"type": "image", "file": "/etc/hostname"}]})",
         "must lie beside the model file"},
        {kHead + R"("materials": [{"name": "A"}, {"name": "A"}]})", "a second material named \"A\""},
        {kHead + R"("materials": [{"name": "A", "color": [300, 0, 0]}]})", "from 0 to 255"},
        {kHead + R"("tags": [{"name": "T", "folder": "Nowhere"}]})", "unknown tag folder \"Nowhere\""},
        {kHead + R"("definitions": [{"name": "A", "entities": [{"type": "instance", "definition": "A"}]}]})",
         "cannot contain itself"},
        {kHead + R"("entities": [{"type": "group", "id": 5}, {"type": "group", "id": 5}]})",
         "entities[1]: Model::addGroup: entity id 5 is taken"},
        {kHead + R"("selection": [42]})", "selection[0]: no entity has the persistent id 42"},
        {kHead + R"("entities": [{"type": "spline"}]})", "unknown entity type \"spline\""},
        {kHead + R"("entities": [{"type": "image", "fileName": "x.jpg"}]})",
         "\"width\" and \"height\" are needed"},
    };
    for (const Case& c : cases) {
        std::string error = errorOf(c.body);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.body << "\n gave: " << error;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The second write stores the same text again and serves to get the path.
        EXPECT_EQ(error.rfind(write(c.body).string(), 0), 0u) << "the text names the file";
    }
}

TEST_F(BadModelFile, EveryTruncationFailsCleanly)
{
    // The parts refer to each other by name and id: the face uses material M, the instance uses
    // definition D and the selection uses persistent id 9.
    std::string valid = kHead + R"("materials": [{"name": "M", "color": [1, 2, 3]}],
        "definitions": [{"name": "D", "entities": [{"type": "face", "outer": [[0,0,0],[1,0,0],[1,1,0]], "front": "M"}]}],
        "entities": [{"type": "instance", "definition": "D", "position": [1, 2, 3], "persistentId": 9},
                     {"type": "group", "entities": [{"type": "edge", "start": [0,0,0], "end": [1,1,1]}]}],
        "selection": [9]})";
    // The whole text must load first; otherwise the failures below would say nothing about
    // truncation.
    EXPECT_EQ(errorOf(valid), "");
    // Runs from the empty file to one character short of the end. The last character is the
    // closing brace of the outer object, so no shorter piece is complete JSON.
    for (size_t length = 0; length < valid.size(); ++length) {
        std::string error = errorOf(valid.substr(0, length));
        EXPECT_FALSE(error.empty()) << length;
    }
}

TEST_F(BadModelFile, CApiReturnsAnErrorAndLogsTheReason)
{
    // Has to exist before the load, as it can only collect output written during its lifetime.
    os::DebugOutputRecorder recorder;
    SUModelRef model = SU_INVALID;
    auto path = write(kHead + R"("entities": [{"type": "instance", "definition": "Sofa"}]})");
    EXPECT_EQ(SUModelCreateFromFile(&model, path.c_str()), SU_ERROR_SERIALIZATION);
    EXPECT_TRUE(SUIsInvalid(model));
    EXPECT_NE(recorder.text().find("SUModelCreateFromFile: "), std::string::npos);
    EXPECT_NE(recorder.text().find("unknown definition \"Sofa\""), std::string::npos);
    // A file that does not exist gives the same code as a malformed one, so callers can tell the
    // two apart only by the logged text.
    EXPECT_EQ(SUModelCreateFromFile(&model, scratch.file("absent.json").c_str()), SU_ERROR_SERIALIZATION);
}

} // namespace
