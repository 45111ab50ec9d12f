// The SketchUp stand-in's model-file reader, as if the bytes were a file beside the example
// models (so that image files they name exist).
#include "FuzzSupport.h"
#include "platform/sketchup/Model.h"

MF_FUZZ_TARGET
{
    fuzz::cleanOrFinding([&] {
        su::Model model = su::loadModelBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                                             std::filesystem::path(MF_EXAMPLE_MODELS) / "fuzz.json");
        model.release();
    });
    return 0;
}
