#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/ScratchFolder.h"

using namespace sketchup_test;

namespace {

TEST(FailureInjection, FailsOnceThenWorksAndKeepsTheOutput)
{
    su::ScopedFailures scope;
    su::ScopedModel model;
    SUFaceRef face = model->addFace(model->rootEntities(), {.outer = rectangle(0, 0, 1, 1)});
    su::failNext("SUEntityGetID", SU_ERROR_GENERIC);
    // An arbitrary start value, which shows that the failing call leaves its output alone and the
    // next one writes it.
    int32_t id = -5;
    EXPECT_EQ(SUEntityGetID(SUFaceToEntity(face), &id), SU_ERROR_GENERIC);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(SUEntityGetID(SUFaceToEntity(face), &id), SU_ERROR_NONE);
    EXPECT_NE(id, -5);
}

TEST(FailureInjection, AlwaysFailsUntilCleared)
{
    su::ScopedModel model;
    {
        // The inner block ends the scope before the last call, and with it the lasting failure;
        // the model lives on outside.
        su::ScopedFailures scope;
        su::failAlways("SUModelGetEntities", SU_ERROR_NO_DATA);
        SUEntitiesRef entities = SU_INVALID;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(SUModelGetEntities(model.ref(), &entities), SU_ERROR_NO_DATA);
        EXPECT_TRUE(SUIsInvalid(entities));
    }
    SUEntitiesRef entities = SU_INVALID;
    EXPECT_EQ(SUModelGetEntities(model.ref(), &entities), SU_ERROR_NONE);
}

TEST(FailureInjection, ConversionsFailWithANullHandle)
{
    su::ScopedFailures scope;
    su::ScopedModel model;
    SUGroupRef group = model->addGroup(model->rootEntities());
    // The last argument is the number of calls to fail, so the third conversion works. Conversions
    // return a handle and no error code, so the failure can show only as an invalid handle.
    su::failNext("SUGroupFromEntity", SU_ERROR_GENERIC, 2);
    EXPECT_TRUE(SUIsInvalid(SUGroupFromEntity(SUGroupToEntity(group))));
    EXPECT_TRUE(SUIsInvalid(SUGroupFromEntity(SUGroupToEntity(group))));
    EXPECT_TRUE(SUIsValid(SUGroupFromEntity(SUGroupToEntity(group))));
}

TEST(FailureInjection, UnknownNamesAreRejected)
{
    // Only the case of the last letter differs from the real name. Without the exception, a
    // misspelt name would inject nothing and a test could pass unnoticed.
    EXPECT_THROW(su::failNext("SUEntityGetId", SU_ERROR_GENERIC), std::invalid_argument);
    EXPECT_THROW(su::callCount("SUNothing"), std::invalid_argument);
}

TEST(FailureInjection, CallsAreCounted)
{
    su::ScopedModel model;
    // Compared with an earlier reading because other tests in the process may have called the
    // function already.
    uint64_t before = su::callCount("SUModelGetNumMaterials");
    size_t count = 0;
    SUModelGetNumMaterials(model.ref(), &count);
    SUModelGetNumMaterials(model.ref(), &count);
    EXPECT_EQ(su::callCount("SUModelGetNumMaterials"), before + 2);
}

// The list that failure injection checks names against is the library's exports.
TEST(FailureInjection, EveryListedFunctionIsExported)
{
    // The name is copied into a string because dlsym needs a terminating zero, which a string_view
    // does not promise.
    for (std::string_view name : su::functionNames())
        EXPECT_NE(dlsym(RTLD_DEFAULT, std::string(name).c_str()), nullptr) << name;
}

TEST(Images, TextureAndImageRepWriteRealPngFiles)
{
    su::ScopedModel model;
    su::MaterialSpec spec;
    spec.name = "Checker";
    spec.texture = su::TextureSpec{.file_name = "checker.png", .width = 2, .height = 2};
    // Four RGBA pixels of 4 bytes each: black and white, then white and black, all opaque.
    spec.texture->rgba = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    SUMaterialRef material = model->addMaterial(spec);
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(material, &texture);
    test_support::ScratchFolder scratch;
    auto path = scratch.file("texture.png");
    ASSERT_EQ(SUTextureWriteToFile(texture, path.c_str()), SU_ERROR_NONE);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char magic[8] = {};
    EXPECT_EQ(std::fread(magic, 1, 8, file), 8u);
    std::fclose(file);
    // The eight bytes that start every PNG file.
    const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    EXPECT_EQ(std::memcmp(magic, png, 8), 0);

    EXPECT_EQ(SUTextureWriteToFile(texture, "/nonexistent-folder/x.png"), SU_ERROR_SERIALIZATION);
    // Created without pixels, so saving reports missing data, whereas the texture above had data
    // but an unusable path.
    SUImageRepRef rep = SU_INVALID;
    SUImageRepCreate(&rep);
    EXPECT_EQ(SUImageRepSaveToFile(rep, path.c_str()), SU_ERROR_NO_DATA);
    SUImageRepRelease(&rep);
}

TEST(Images, TextureOfAnotherFormatIsCopiedUnderItsOwnKindAndWrittenAsPngUnderPng)
{
    test_support::ScratchFolder scratch;
    const auto& folder = scratch.path();
    // Begins like a JPEG file but holds no picture, so the texture can be written under .jpg only
    // by copying bytes, not by decoding and encoding.
    const std::string jpeg = "\xff\xd8\xff\xe0 not really a picture";
    {
        std::FILE* file = std::fopen((folder / "wood.jpg").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(jpeg.data(), 1, jpeg.size(), file);
        std::fclose(file);
    }
    su::ScopedModel model;
    su::MaterialSpec spec;
    spec.name = "Wood";
    spec.texture = su::TextureSpec{.file_name = "wood.jpg", .width = 3, .height = 2, .use_alpha = true};
    spec.texture->source_path = (folder / "wood.jpg").string();
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(model->addMaterial(spec), &texture);

    // The ending of the target path decides: .jpg copies the source file, .jpg.png produces a real
    // PNG. Its 3 by 2 pixels match the size in the spec, since the source has none to offer.
    auto copy = folder / "7_wood.jpg", png = folder / "7_wood.jpg.png";
    ASSERT_EQ(SUTextureWriteToFile(texture, copy.c_str()), SU_ERROR_NONE);
    EXPECT_EQ(std::filesystem::file_size(copy), jpeg.size());
    ASSERT_EQ(SUTextureWriteToFile(texture, png.c_str()), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(su::readPng(png.string(), w, h, rgba));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
}

// Worker threads read the model while the main thread edits it.
TEST(Concurrency, ReadersRunWhileTheMainThreadEdits)
{
    su::ScopedModel model;
    SUComponentDefinitionRef d = model->addDefinition({.name = "Part"});
    SUEntitiesRef contents = model->entitiesOf(d);
    for (int i = 0; i < 20; ++i)
        model->addFace(contents, {.outer = rectangle(i, 0, i + 1, 1)});
    std::vector<SUComponentInstanceRef> instances;
    for (int i = 0; i < 20; ++i)
        instances.push_back(model->addInstance(model->rootEntities(), d));

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // Each pass makes several separate calls, and the main thread may edit the model
            // between them.
            while (!stop) {
                size_t n = 0;
                SUEntitiesGetNumFaces(contents, &n);
                std::vector<SUFaceRef> faces(n);
                // The first count may be out of date by now. It sizes the array, and this call
                // sets n again to the number of handles filled in, which limits the loop below.
                SUEntitiesGetFaces(contents, n, faces.data(), &n);
                for (size_t i = 0; i < n; ++i) {
                    HelperMesh m = readHelper(faces[i]); // faces may be erased meanwhile
                    (void)m;
                }
                SUStringRef guid = SU_INVALID;
                // The string has to exist before the GUID is put into it, and is released in each
                // pass.
                SUStringCreate(&guid);
                SUComponentDefinitionGetGuid(d, &guid);
                SUStringRelease(&guid);
                size_t used = 0;
                SUComponentDefinitionGetNumUsedInstances(d, &used);
                ++reads;
            }
        });
    // Each of the 20 instances is moved and selected ten times; faces added at odd i are erased at
    // once.
    for (int i = 0; i < 200; ++i) {
        SUFaceRef f = model->addFace(contents, {.outer = rectangle(0, i, 1, i + 1)});
        model->setTransform(SUComponentInstanceToEntity(instances[i % 20]), su::translation(i, 0, 0));
        if (i % 2)
            model->erase(SUFaceToEntity(f));
        model->setSelection({SUComponentInstanceToEntity(instances[i % 20])});
    }
    // The edits may finish before the readers have done much, so this waits for 20 passes in all
    // before stopping them.
    while (reads < 20)
        std::this_thread::yield();
    stop = true;
    // Joining comes before the locals that the threads use by reference go away, and makes the
    // count below final.
    for (auto& r : readers)
        r.join();
    size_t faces = 0;
    SUEntitiesGetNumFaces(contents, &faces);
    // 20 faces from the start plus 100 kept at even i. The one added at i = 0 has the same outline
    // as the very first face, and both count.
    EXPECT_EQ(faces, 120u);
}

} // namespace
