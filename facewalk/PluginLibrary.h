#pragma once
// The outside libraries that Facewalk loads at run time by the paths the maker's scripts give:
// the renderer's plug-in library (bound again at every walk) and the progress library (bound
// once). Libraries are never unloaded.
#include <cstdint>
#include <string>

namespace facewalk {

// The plug-in functions, bound by name. The first argument of each is the plug-in's model
// pointer; texts are NUL-terminated UTF-16.
struct PluginFunctions {
    void (*AddMaterial)(uint64_t model, const char16_t* name, const char16_t* description) = nullptr;
    void* MaxAddTriangle = nullptr;
    void (*MaxAddTriangles)(uint64_t model, const char16_t* material, int32_t triangle_count,
                            const float* positions, const float* normals, const float* uvs,
                            int32_t code) = nullptr;
    void (*OrvaBeginNode)(uint64_t model, const char16_t* name, const float* matrix,
                          const char16_t* name2) = nullptr;
    void* OrvaBeginNodeHint = nullptr;
    void (*OrvaEndNode)(uint64_t model) = nullptr;
    void (*OrvaDuplicateNode)(uint64_t model, const char16_t* existing, const char16_t* name,
                              const float* matrix, const char16_t* name2) = nullptr;
    void (*OrvaDeleteNode)(uint64_t model, const char16_t* name) = nullptr;
    void (*SetGenMatInstances)(uint64_t model, bool on) = nullptr;
};

// Loads the library at `path` (UTF-8) and looks up the nine functions. Throws std::runtime_error
// naming the path when the library does not load, or when it lacks a function that the walk
// calls (MaxAddTriangle and OrvaBeginNodeHint are looked up only).
PluginFunctions BindPluginLibrary(const std::string& path);

using ProgressFunction = void (*)(int32_t value, int32_t total, const char16_t* text);

// updateProgress of the library at `path` (UTF-8); null when it does not load or lacks it.
ProgressFunction BindProgressLibrary(const std::string& path);

} // namespace facewalk
