// PNG files for textures, image reps and model files.
#include "platform/sketchup/ModelData.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace su::detail {

// Refuses a zero side or a buffer that is not exactly four bytes per pixel before the file is
// opened, so bad arguments leave an existing file untouched.
bool writePng(const std::string& path, size_t width, size_t height, const std::vector<uint8_t>& rgba)
{
    if (width == 0 || height == 0 || rgba.size() != width * height * 4)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to setjmp; a plain local changed after that call would
    // have an indeterminate value there.
    volatile bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (size_t y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rgba.data() + y * width * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose flushes the last buffered bytes, so its result counts too; it stands first in the
    // expression so that the file is closed even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

bool readPng(const std::string& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // Both checks on the pixels and the decoding are left to readPngBytes, so files and memory
    // obey the same limits.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    return readPngBytes(bytes.data(), bytes.size(), width, height, rgba);
}

bool readPngBytes(const void* bytes, size_t size, size_t& width, size_t& height, std::vector<uint8_t>& rgba)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size))
        return false;
    // The header's size is checked before the pixels are allocated: it is only a claim.
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide ||
        uint64_t(image.width) * image.height > kMaxPngPixels) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // Four bytes per pixel with no row padding: a 3 x 2 image takes 24 bytes.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The outputs are assigned only here, so a failed read leaves the caller's values as they
    // were.
    width = image.width;
    height = image.height;
    rgba = std::move(pixels);
    return true;
}

} // namespace su::detail
