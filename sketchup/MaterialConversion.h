#pragma once
// SketchUp materials into ms::Material with the renderer's material keys, and their texture
// images written as files into the texture folder, named by the material's persistent id and the
// texture's own file name. Safe to run on several threads at once; two conversions of one
// material write the same files, the last write wins.
//
// SDK levels: without the physically based material calls no metallic, roughness, normal or
// ambient-occlusion parameters or files exist.
#include "platform/sketchup/SUApi.h"
#include "scene/Material.h"
#include "scene/Variant.h"

#include <cstddef>
#include <memory>
#include <string>

// A pooled material (scene/Pool.h) with id, name and parameters, in this order: "type" (and for a
// transparent material "transparency_value", "normal_value"), "diffuse_color", "diffuse_map" for
// a textured material, the maps and values of the enabled metal-roughness channels,
// "KeyForFurniture". A null material gives "No Material". `folder` is the texture folder's text
// with its trailing separator. Throws FilesystemError "create_directories(p): invalid argument"
// when the folder is missing and cannot be created.
std::shared_ptr<ms::Material> ConvertMaterial(SUMaterialRef material, const std::string& folder);

// The file name of a texture: the name after its last "\" or "/"; an empty one becomes material
// name + "_" + suffix + ".png"; ".png" is appended to a ".jpg"/".jpeg" name when the alpha
// channel is used and to a name of any other than the known image extensions (".bmp", ".png",
// ".tif", ".tiff", ".tga"); then every character Windows rejects in a file name (<>:"/\|?* and
// control characters) becomes "_". Changes `file_name` in place and returns it.
std::string MakeTextureFileName(std::string& file_name, const std::string& material_name, bool uses_alpha,
                                const std::string& suffix);

// Writes the texture as folder + file (the folder is created with its parents when missing) and
// returns that path. A failed write of a texture is logged ("WriteTextureFile failed: " + path);
// a null texture writes nothing. Throws as ConvertMaterial.
std::string WriteTextureFile(const std::string& folder, SUTextureRef texture, const std::string& file);

// A string parameter of the `length` bytes at `bytes` (callers include the terminating zero).
ms::Variant MakeStringParam(const std::string& key, const char* bytes, size_t length);
// A float parameter.
ms::Variant MakeFloatParam(const std::string& key, float value);
