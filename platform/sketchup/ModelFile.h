#pragma once
// Model files of the SketchUp stand-in: a JSON format of our own, described in
// platform/sketchup/README.md. SUModelCreateFromFile reads them through loadModelFile.
#include "platform/sketchup/Model.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace su {

// A model file that cannot be read. The text names the file and the first fault found, with the
// place in the document: "Can't read model file a.json: entities[2] (face): missing \"outer\"".
class ModelFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a model file; relative texture and image files are looked up beside it. The new model
// is not active; the caller releases it. Throws ModelFileError; nothing is left behind then.
Model loadModelFile(const std::filesystem::path& path);

// Reads a model from JSON text; relative files are looked up in `folder`. `name` stands for the
// file in error texts. Throws ModelFileError.
Model loadModelText(const std::string& text, const std::filesystem::path& folder,
                    const std::string& name = "<text>");

// Pixels of a PNG file as RGBA, 8 bits per channel.
struct PngImage {
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// Decodes any PNG colour type into RGBA; throws std::runtime_error naming the file when it cannot
// be read or is no PNG image.
PngImage readPng(const std::filesystem::path& path);

} // namespace su
