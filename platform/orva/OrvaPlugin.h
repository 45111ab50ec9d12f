#pragma once
// Stand-in for the renderer's plug-in library (a shared library, as the real one is).
//
// OrvaGetMeshtidePort: the port of the renderer's scene server on 127.0.0.1. The stand-in reads
// it from the environment variable MESHFERRY_ORVA_PORT at every call: a decimal number from 1 to
// 65535; unset or empty gives the default 8080; any other text gives the default and a line on
// the debugger output. Tests set the port directly with orva::plugin::setMeshtidePort.
//
// The export session: CreateSession opens one, the material and node calls fill it, and
// OrvaSaveRawToVxa writes it as a raw package file (a zip archive whose entries are stored):
// "scene.json" (materials and nodes) and "triangles.bin" (each batch of MaxAddTriangles as its
// positions, normals and texture coordinates, little-endian 32-bit floats). Texts are UTF-16 and
// NUL-terminated; a matrix is 16 floats, four rows of four. Calls on different sessions may come
// from several threads at once; calls on one session come from one thread at a time. A handle
// that names no live session is recorded and otherwise ignored. Every call is recorded for tests
// (platform/orva/OrvaPluginCalls.h).
#include <cstdint>
#include <optional>

extern "C" {

uint16_t OrvaGetMeshtidePort();

// A new empty session, or null when sessions are made to fail (tests).
void* CreateSession();
void DestroySession(void* session);
void OrvaSetMaterialVersion(void* session, int32_t version);
void OrvaAddMaterial(void* session, const char16_t* material);
void OrvaSetMaterialStringProperty(void* session, const char16_t* material, const char16_t* name,
                                   const char16_t* value);
void OrvaSetMaterialIntProperty(void* session, const char16_t* material, const char16_t* name, int32_t value);
void OrvaSetMaterialFloatProperty(void* session, const char16_t* material, const char16_t* name, float value);
void OrvaSetMaterialType(void* session, const char16_t* material, int32_t template_number);
// Opens a node; the triangles added until OrvaEndNode belong to it.
void OrvaBeginNodeHint(void* session, const char16_t* node, const float* matrix, uint32_t triangles,
                       const char16_t* node_again, int32_t flag);
// Adds `triangles` triangles of `material` to the open node (none open: only recorded). Each array
// holds one element per corner (3 floats, 3 floats, 2 floats) and is read during the call only.
void MaxAddTriangles(void* session, const char16_t* material, uint32_t triangles, const float* positions,
                     const float* normals, const float* uvs, int32_t mode);
void OrvaEndNode(void* session);
// A node that shows the triangles of the existing node `existing` under its own name and matrix.
void OrvaDuplicateNode(void* session, const char16_t* existing, const char16_t* node, const float* matrix,
                       const char16_t* node_again, int32_t flag);
// Writes the session's raw package to `path` (UTF-16), replacing any file there. True when the
// file was written completely; on failure no file is left.
bool OrvaSaveRawToVxa(void* session, const char16_t* path);

} // extern "C"

namespace orva::plugin {

inline constexpr uint16_t default_meshtide_port = 8080;
inline constexpr const char* meshtide_port_variable = "MESHFERRY_ORVA_PORT";

// Makes OrvaGetMeshtidePort return `port` from now on; nullopt returns to the environment.
void setMeshtidePort(std::optional<uint16_t> port);

} // namespace orva::plugin
