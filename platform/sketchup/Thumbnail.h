#pragma once
// The model's thumbnail, as the host's Ruby API saves it (Sketchup::Model#save_thumbnail).
#include "platform/sketchup/Model.h"

#include <filesystem>

namespace su {

// Writes a `size` x `size` PNG of the model seen from above: the visible faces of every visible
// instance, filled with their materials' colours (the innermost material wins, as the host paints
// them), on a white ground. False when the model is not live or the file cannot be written.
bool saveThumbnail(Model model, const std::filesystem::path& path, size_t size = 128);

} // namespace su
