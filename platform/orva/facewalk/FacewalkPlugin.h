#pragma once
// Stand-in for the functions of the renderer's plug-in library that Facewalk binds by name at
// run time (a shared library of its own, so that a test can also give Facewalk a library that
// lacks them). Every function records its call, model pointer first, as one JSON line in the file
// that MESHFERRY_FACEWALK_PLUGIN_CALLS names (read at every call; unset: no record):
//   {"call":"OrvaBeginNode","model":7,"name":"0/","matrix":[16 floats],"name2":"0/"}
// Texts are NUL-terminated UTF-16; arrays are recorded whole (MaxAddTriangles: 9 position and
// normal floats and 6 texture-coordinate floats per triangle; normals may be null).
#include <cstdint>

extern "C" {
void AddMaterial(uint64_t model, const char16_t* name, const char16_t* description);
void MaxAddTriangle(uint64_t model, const char16_t* material, const float* positions, const float* normals,
                    const float* uvs);
void MaxAddTriangles(uint64_t model, const char16_t* material, int32_t triangle_count, const float* positions,
                     const float* normals, const float* uvs, int32_t code);
void OrvaBeginNode(uint64_t model, const char16_t* name, const float* matrix, const char16_t* name2);
void OrvaBeginNodeHint(uint64_t model, const char16_t* name);
void OrvaEndNode(uint64_t model);
void OrvaDuplicateNode(uint64_t model, const char16_t* existing, const char16_t* name, const float* matrix,
                       const char16_t* name2);
void OrvaDeleteNode(uint64_t model, const char16_t* name);
void SetGenMatInstances(uint64_t model, bool on);
}

namespace orva::facewalk_plugin {

inline constexpr const char* calls_variable = "MESHFERRY_FACEWALK_PLUGIN_CALLS";

} // namespace orva::facewalk_plugin
