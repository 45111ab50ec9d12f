// Image files written through the C API decode with libpng to the pixels they were made from.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/ScratchFolder.h"

using namespace sketchup_test;
namespace fs = std::filesystem;

namespace {

// The folder comes from the build as a macro. The tests compare against the sample files in it and
// write their own output to scratch folders only.
const fs::path kModels = fs::path(MF_EXAMPLE_MODELS);

// `ok` is what readPng returned; the other fields mean something only when it is true, so the
// tests check it first.
struct Decoded {
    bool ok = false;
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Decoded decode(const fs::path& path)
{
    Decoded d;
    d.ok = su::readPng(path.string(), d.width, d.height, d.rgba);
    return d;
}

// Binary mode keeps line-end bytes as they are, which a byte comparison needs. A file that cannot
// be opened gives an empty string, so the tests first assert that the write succeeded.
std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SampleImages : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a model
        // that did not load.
        ASSERT_EQ(SUModelCreateFromFile(&model, (kModels / "sample.json").c_str()), SU_ERROR_NONE);
    }
    void TearDown() override { SUModelRelease(&model); }
    // The ids used below must exist in sample.json with the right kind: 7401 is read as an image
    // and 5001 as a material.
    SUEntityRef byPid(int64_t pid) { return su::Model::fromRef(model).findEntityByPersistentId(pid); }
    SUModelRef model = SU_INVALID;
};

TEST_F(SampleImages, ImageRepSavesThePixelsOfTheImageFile)
{
    SUImageRef image = SUImageFromEntity(byPid(7401));
    SUImageRepRef rep = SU_INVALID;
    SUImageRepCreate(&rep);
    ASSERT_EQ(SUImageGetImageRep(image, rep), SU_ERROR_NONE);
    test_support::ScratchFolder scratch;
    fs::path out = scratch.file("poster.png");
    ASSERT_EQ(SUImageRepSaveToFile(rep, out.c_str()), SU_ERROR_NONE);
    SUImageRepRelease(&rep);

    // Compares decoded pixels and not bytes, so the saved file may be compressed differently from
    // its source.
    Decoded written = decode(out), source = decode(kModels / "poster.png");
    ASSERT_TRUE(written.ok);
    ASSERT_TRUE(source.ok);
    EXPECT_EQ(written.width, source.width);
    EXPECT_EQ(written.height, source.height);
    EXPECT_EQ(written.rgba, source.rgba);
}

TEST_F(SampleImages, TextureFilesAreByteCopiesOfTheirSource)
{
    SUTextureRef texture = SU_INVALID;
    ASSERT_EQ(SUMaterialGetTexture(SUMaterialFromEntity(byPid(5001)), &texture), SU_ERROR_NONE);
    test_support::ScratchFolder scratch;
    fs::path out = scratch.file("wood.png");
    ASSERT_EQ(SUTextureWriteToFile(texture, out.c_str()), SU_ERROR_NONE);
    // Stricter than for the image rep: the texture's source file must come through unchanged,
    // compression and all.
    EXPECT_EQ(bytesOf(out), bytesOf(kModels / "wood.png"));
    // Writing again replaces the file.
    ASSERT_EQ(SUTextureWriteToFile(texture, out.c_str()), SU_ERROR_NONE);
    EXPECT_EQ(bytesOf(out), bytesOf(kModels / "wood.png"));
}

TEST(Images, GeneratedTexturePixelsDecodeAsWritten)
{
    su::ScopedModel model;
    su::MaterialSpec spec;
    spec.name = "Checker";
    // This texture comes from pixels in memory, 3 x 2 x 4 = 24 bytes, so the file has to be
    // encoded here.
    spec.texture = su::TextureSpec{.file_name = "checker.png", .width = 3, .height = 2};
    // clang-format off
    spec.texture->rgba = {0,   0,   0,   255, 255, 0,   0,   128, 0,   255, 0,   255,
                          0,   0,   255, 0,   10,  20,  30,  40,  255, 255, 255, 255};
    // clang-format on
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(model->addMaterial(spec), &texture);
    test_support::ScratchFolder scratch;
    fs::path out = scratch.file("checker.png");
    ASSERT_EQ(SUTextureWriteToFile(texture, out.c_str()), SU_ERROR_NONE);
    Decoded d = decode(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    // Half and fully transparent pixels must keep their colour: the blue one with alpha 0 has to
    // come back as 0, 0, 255, 0, which would fail if colours were multiplied by alpha.
    EXPECT_EQ(d.rgba, spec.texture->rgba);
}

// The header's size is refused beyond the pixel limits before any pixel is allocated: 68 bytes
// that declare 1,000,000 x 1,000 RGBA pixels (4 GB) and hold 8 of them.
TEST(Images, SizesBeyondThePixelLimitsAreRefused)
{
    // clang-format off
    const uint8_t huge[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x0F, 0x42, 0x40, 0x00, 0x00, 0x03, 0xE8, 0x08, 0x06, 0x00, 0x00, 0x00, 0x92, 0x7E, 0xC7,
        0x9F, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x80, 0x00, 0x00,
        0x00, 0x08, 0x00, 0x01, 0xB7, 0x58, 0x73, 0x95, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44,
        0xAE, 0x42, 0x60, 0x82,
    };
    // clang-format on
    size_t width = 7, height = 7;
    // Size and pixels start with recognisable values, so the checks after the call show that a
    // refused image leaves them alone.
    std::vector<uint8_t> rgba = {1};
    EXPECT_FALSE(su::readPngBytes(huge, sizeof huge, width, height, rgba));
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(rgba.size(), 1u);

    // Whole images just over a limit are refused too; at the limit they read.
    test_support::ScratchFolder scratch;
    // Strips one pixel wide or high reach the side limit with very little data, so the files stay
    // small.
    struct Case {
        size_t width, height;
        bool ok;
    } cases[] = {
        {su::kMaxPngSide, 1, true}, {su::kMaxPngSide + 1, 1, false}, {1, su::kMaxPngSide + 1, false}};
    for (const Case& c : cases) {
        fs::path path = scratch.file("limit.png");
        // The writer has to accept the oversized strips too, or there would be no file for the
        // reader to refuse.
        ASSERT_TRUE(
            su::writePng(path.string(), c.width, c.height, std::vector<uint8_t>(c.width * c.height * 4, 9)));
        Decoded d = decode(path);
        EXPECT_EQ(d.ok, c.ok) << c.width << " x " << c.height;
        const std::string bytes = bytesOf(path);
        // Reading from memory must apply the same limits as reading from a file.
        EXPECT_EQ(su::readPngBytes(bytes.data(), bytes.size(), width, height, rgba), c.ok);
    }
}

} // namespace
