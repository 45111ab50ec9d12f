#pragma once
// Generator of large model files for benchmarks: `instances` instances at the root, spread over
// `definitions` component definitions of `faces` faces each, each definition holding one instance
// of the next level's definition down to `depth` levels.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace makemodel {

struct Settings {
    size_t instances = 100;
    size_t definitions = 10;
    size_t faces = 12;
    size_t depth = 1;      // levels of definitions; 1: no nesting
    size_t materials = 4;  // painted round-robin on the faces
    bool textured = false; // the materials carry generated textures
    std::string output{};  // empty: standard output
};

// Reads the command line (without the program name). Throws std::invalid_argument with a text
// for the user on an unknown option, a missing or malformed value, or a zero count.
Settings parseArguments(const std::vector<std::string>& arguments);
std::string usage();

// Writes the model file (the stand-in's JSON format). Definitions are named "Part <level>.<index>"
// (level 1 at the root); root instance i uses definition i modulo `definitions` and stands on a
// square grid.
void writeModel(std::ostream& out, const Settings& settings);

} // namespace makemodel
