// Model files: generated and explicit ids side by side, the editing sample.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/support/ScratchFolder.h"

using namespace sketchup_test;
namespace fs = std::filesystem;

namespace {

// kModels is the folder of the shared example models, so a test that reads from it depends on the
// contents of the sample it opens.
const fs::path kModels = fs::path(MF_EXAMPLE_MODELS);

fs::path scratchFile(const test_support::ScratchFolder& scratch, const std::string& name,
                     const std::string& text)
{
    fs::path path = scratch.file(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller hands the path to the loader. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(ModelFileIds, GeneratedIdsNeverTakeTheExplicitIdsOfLaterObjects)
{
    // The material and the first face get generated ids; the face and the group after them name
    // ids that a generator counting from 1 would already have handed out.
    test_support::ScratchFolder scratch;
    // Handing out ids in file order from 1 would give the material 1 and the first face 2, and the
    // second face's own id 2 would then clash. The load can succeed only if explicit ids are kept
    // back from the generator.
    fs::path file = scratchFile(scratch, "ids.json", R"({"format": "meshferry-sketchup-model", "version": 1,
        "materials": [{"name": "A"}],
        "entities": [{"type": "face", "outer": [[0,0,0],[1,0,0],[0,1,0]]},
                     {"type": "face", "id": 2, "outer": [[0,0,0],[1,0,0],[0,1,0]]},
                     {"type": "group", "id": 3, "persistentId": 1002}]})");
    SUModelRef model = SU_INVALID;
    ASSERT_EQ(SUModelCreateFromFile(&model, file.c_str()), SU_ERROR_NONE);
    su::Model m = su::Model::fromRef(model);
    // Converting an entity of another kind gives a null handle, so each check proves both that the
    // id is found and that it belongs to the right kind.
    EXPECT_TRUE(SUIsValid(SUFaceFromEntity(m.findEntityById(2))));
    EXPECT_TRUE(SUIsValid(SUGroupFromEntity(m.findEntityById(3))));
    EXPECT_TRUE(SUIsValid(SUGroupFromEntity(m.findEntityByPersistentId(1002))));

    // Every entity still has its own ids.
    SUEntitiesRef root = m.rootEntities();
    SUFaceRef faces[2] = {};
    size_t n = 0;
    SUEntitiesGetFaces(root, 2, faces, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_NE(idOf(SUFaceToEntity(faces[0])), idOf(SUFaceToEntity(faces[1])));
    SUModelRelease(&model);
}

TEST(ModelFileIds, AnIdTakenTwiceInTheFileIsStillAnError)
{
    test_support::ScratchFolder scratch;
    fs::path file = scratchFile(scratch, "twice.json", R"({"format": "meshferry-sketchup-model", "version": 1,
        "entities": [{"type": "group", "id": 5}, {"type": "group", "id": 5}]})");
    SUModelRef model = SU_INVALID;
    EXPECT_EQ(SUModelCreateFromFile(&model, file.c_str()), SU_ERROR_SERIALIZATION);
    // The refused load leaves the handle null, so there is nothing to release here.
    EXPECT_TRUE(SUIsInvalid(model));
}

TEST(ModelFileSamples, TheEditingSampleOpensItsActivePathInModelCoordinates)
{
    SUModelRef model = SU_INVALID;
    ASSERT_EQ(SUModelCreateFromFile(&model, (kModels / "editing.json").c_str()), SU_ERROR_NONE);
    su::Model m = su::Model::fromRef(model);
    SUInstancePathRef path = SU_INVALID;
    ASSERT_EQ(SUModelGetActivePath(model, &path), SU_ERROR_NONE);
    size_t depth = 0;
    SUInstancePathGetFullDepth(path, &depth);
    EXPECT_EQ(depth, 2u);
    // The path is an object of its own that the caller releases, apart from the model.
    SUInstancePathRelease(&path);

    SUEntitiesRef active = SU_INVALID, inner = SU_INVALID;
    SUModelGetActiveEntities(model, &active);
    SUGroupGetEntities(SUGroupFromEntity(m.findEntityByPersistentId(5110)), &inner);
    EXPECT_TRUE(SUAreEqual(active, inner));
    // The outer step stands on the left and is applied last: the point (1, 0, 0) turns to (0, 1,
    // 0), moves to (0, 51, 0) and ends at (100, 51, 0).
    SUTransformation world =
        su::multiply(su::translation(100, 0, 0),
                     su::multiply(su::translation(0, 50, 0), su::rotation({0, 0, 1}, M_PI / 2)));
    EXPECT_TRUE(near(m.editTransform(), world));

    std::vector<SUEntityRef> selection = m.selection();
    ASSERT_EQ(selection.size(), 1u);
    int64_t pid = 0;
    SUEntityGetPersistentID(selection[0], &pid);
    EXPECT_EQ(pid, 5120);
    SUModelRelease(&model);
}

} // namespace
