/*
 * Turns one SketchUp material into a flat, ordered list of named parameters and writes its
 * textures to disk along the way. ConvertMaterial reads the material through the SDK, picks the
 * template type from alpha use and opacity, then adds colour, maps and, where the SDK has them,
 * the metal-roughness channels. Each map goes through addMap, which takes the host's file name,
 * has MakeTextureFileName clean it, lets WriteTextureFile write the image and stores the returned
 * path as the parameter. Conversions share no state in memory, only the files in the texture
 * folder.
 */
#include "sketchup/MaterialConversion.h"

#include "scene/Pool.h"
#include "sketchup/FilesystemError.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/RubyScripts.h"
#include "sketchup/SUValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

void addString(ms::Material& material, const std::string& key, const std::string& text)
{
    // The size is one more than the text so that the terminating zero is part of the value: "abc"
    // is stored with length 4.
    material.addParam(MakeStringParam(key, text.c_str(), text.size() + 1));
}

void addFloat(ms::Material& material, const std::string& key, double value)
{
    material.addParam(MakeFloatParam(key, float(value)));
}

std::string lowerCase(std::string text)
{
    // Only A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
    // through untouched.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

bool rejectedInFileNames(unsigned char c)
{
    // The parameter is unsigned because UTF-8 bytes from 0x80 up would be negative as a signed
    // char and would pass the "below 0x20" test, turning accented letters into underscores.
    return c < 0x20 || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos;
}

std::filesystem::path utf8Path(const std::string& text)
{
    // The char8_t string marks the text as UTF-8. A path built from a plain std::string would be
    // read in the ANSI code page on Windows and could name another folder.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Writes one channel's texture under the material's prefix and adds its map parameter.
void addMap(ms::Material& material, const std::string& key, const std::string& suffix, SUTextureRef texture,
            const std::string& material_name, bool uses_alpha, const std::string& prefix,
            const std::string& folder)
{
    std::string file = GetTextureFileName(texture);
    // Changes `file` in place, so the return value is not needed. With prefix "42_",
    // "C:\tex\Oak.jpg" is written as "42_Oak.jpg". The suffix matters only for a texture without a
    // file name.
    MakeTextureFileName(file, material_name, uses_alpha, suffix);
    addString(material, key, WriteTextureFile(folder, texture, prefix + file));
}

#if SU_HAS_PBR_MATERIALS
void addInt(ms::Material& material, const std::string& key, int32_t value)
{
    ms::Variant param;
    param.name = key;
    param.setType1(value);
    material.addParam(std::move(param));
}

// The enabled channels of the metal-roughness workflow, each map followed by its values.
void addMetalRoughness(ms::Material& out, SUMaterialRef material, const std::string& name, bool uses_alpha,
                       const std::string& prefix, const std::string& folder)
{
    // Starts as Classic, so a failed query counts as "not metal-roughness" and adds nothing.
    SUMaterialWorkflow workflow = SUMaterialWorkflow_Classic;
    SUMaterialGetWorkflow(material, &workflow);
    if (workflow != SUMaterialWorkflow_PBRMetallicRoughness)
        return;
    // Adds the map of one channel and returns whether the channel is enabled; the caller adds the
    // channel's value only on true, which keeps each value right behind its map.
    auto channel = [&](SUResult (*is_enabled)(SUMaterialRef, bool*),
                       SUResult (*get_texture)(SUMaterialRef, SUTextureRef*), const char* key,
                       const char* suffix) {
        bool enabled = false;
        is_enabled(material, &enabled);
        if (!enabled)
            return false;
        SUTextureRef texture = SU_INVALID;
        get_texture(material, &texture);
        addMap(out, key, suffix, texture, name, uses_alpha, prefix, folder);
        return true;
    };
    double value = 0.0;
    if (channel(SUMaterialIsMetalnessEnabled, SUMaterialGetMetallicTexture, "metallic_map", "metallic")) {
        SUMaterialGetMetallicFactor(material, &value);
        addFloat(out, "metallic_value", value);
    }
    // Reset before each channel, so that a getter that fails leaves 0 and not the factor of the
    // channel before.
    value = 0.0;
    if (channel(SUMaterialIsRoughnessEnabled, SUMaterialGetRoughnessTexture, "roughness_map", "roughness")) {
        SUMaterialGetRoughnessFactor(material, &value);
        addFloat(out, "roughness_value", value);
    }
    value = 0.0;
    if (channel(SUMaterialIsNormalEnabled, SUMaterialGetNormalTexture, "normal_map", "normal")) {
        SUMaterialGetNormalScale(material, &value);
        // The renderer's value is half the SketchUp scale: a scale of 1.0 becomes 0.5.
        addFloat(out, "normal_value", value * 0.5);
        SUMaterialNormalMapStyle style = SUMaterialNormalMapStyle_OpenGL;
        SUMaterialGetNormalStyle(material, &style);
        // Only the DirectX style gives 0. OpenGL gives 1, and so does a failed query, because
        // `style` starts as OpenGL.
        addInt(out, "normal_invert", style != SUMaterialNormalMapStyle_DirectX ? 1 : 0);
    }
    value = 0.0;
    if (channel(SUMaterialIsAOEnabled, SUMaterialGetAOTexture, "ao_map", "ao")) {
        SUMaterialGetAOStrength(material, &value);
        addFloat(out, "ao_value", value);
    }
}
#endif

} // namespace

std::shared_ptr<ms::Material> ConvertMaterial(SUMaterialRef material, const std::string& folder)
{
    std::shared_ptr<ms::Material> out = ms::makePooled<ms::Material>();
    out->id = GetMaterialId(material);
    // A null material ends here, before any texture or folder is touched, as plain opaque white.
    if (SUIsInvalid(material)) {
        out->name = "No Material";
        addString(*out, "diffuse_color", "#FFFFFF");
        addString(*out, "type", "template_custom");
        addString(*out, "KeyForFurniture", "No Material");
        return out;
    }

    const std::string name = ReadUtf8String([&](SUStringRef* s) { return SUMaterialGetName(material, s); });
    out->name = name;
    // This and the following outputs start with the value that holds when their SDK call fails: no
    // texture, no alpha, fully opaque, plain colour. A material without a texture relies on this
    // for `uses_alpha`.
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(material, &texture);
    bool uses_alpha = false;
    SUTextureGetUseAlphaChannel(texture, &uses_alpha);
    double opacity = 1.0;
    SUMaterialGetOpacity(material, &opacity);
    SUMaterialType kind = SUMaterialType_Colored;
    SUMaterialGetType(material, &kind);

    // Alpha use is tested first and wins: a material with an alpha texture and opacity 0.5 gets
    // the alpha template and no "transparency_value". The tolerance keeps rounding noise around
    // 1.0 opaque. Opacity 0.7 gives a transparency of about 0.3.
    if (uses_alpha) {
        addString(*out, "type", "template_custom_alpha");
    } else if (std::fabs(opacity - 1.0) < 1e-5) {
        addString(*out, "type", "template_custom");
    } else {
        addString(*out, "type", "template_transparent");
        addFloat(*out, "transparency_value", 1.0 - opacity);
        addFloat(*out, "normal_value", 0.1);
    }

    // Every texture file of the material carries its persistent id, so that equally named
    // textures of two materials never overwrite each other.
    int64_t persistent_id = 0;
    SUEntityGetPersistentID(SUMaterialToEntity(material), &persistent_id);
    const std::string prefix = std::to_string(persistent_id) + "_";
    // Any type other than Colored takes its look from the texture, so the diffuse colour is
    // neutral white.
    if (kind != SUMaterialType_Colored) {
        addString(*out, "diffuse_color", "#FFFFFF");
        addMap(*out, "diffuse_map", "diffuse", texture, name, uses_alpha, prefix, folder);
    } else {
        SUColor color{0, 0, 0, 255};
        SUMaterialGetColor(material, &color);
        // Room for "#", six hex digits and the terminating zero. Red 255, green 128, blue 0 gives
        // "#FF8000"; the colour's own alpha is not used.
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red, color.green, color.blue);
        addString(*out, "diffuse_color", text);
    }
#if SU_HAS_PBR_MATERIALS
    addMetalRoughness(*out, material, name, uses_alpha, prefix, folder);
#endif
    addString(*out, "KeyForFurniture", name);
    return out;
}

std::string MakeTextureFileName(std::string& file_name, const std::string& material_name, bool uses_alpha,
                                const std::string& suffix)
{
    // The host keeps the path the texture came from: only its last component names the file.
    if (const size_t cut = file_name.find_last_of("\\/"); cut != std::string::npos)
        file_name.erase(0, cut + 1);
    // Also reached when the path ended in a separator. Material "Oak" with suffix "diffuse" gives
    // "Oak_diffuse.png".
    if (file_name.empty()) {
        file_name = material_name + "_" + suffix + ".png";
    } else {
        // A name without a dot has an empty extension, matches no known one and gets ".png". The
        // lower-case copy serves the comparison only: "Oak.JPG" keeps its spelling. JPEG cannot
        // hold alpha, so with alpha it becomes "Oak.JPG.png".
        const size_t dot = file_name.rfind('.');
        const std::string extension =
            dot == std::string::npos ? std::string() : lowerCase(file_name.substr(dot));
        if (extension == ".jpg" || extension == ".jpeg") {
            if (uses_alpha)
                file_name += ".png";
        } else if (extension != ".bmp" && extension != ".png" && extension != ".tif" &&
                   extension != ".tiff" && extension != ".tga") {
            file_name += ".png";
        }
    }
    // Runs last because the material name used for a nameless texture may itself hold rejected
    // characters: "a:b" becomes "a_b".
    std::replace_if(
        file_name.begin(), file_name.end(), [](char c) { return rejectedInFileNames((unsigned char)c); },
        '_');
    return file_name;
}

std::string WriteTextureFile(const std::string& folder, SUTextureRef texture, const std::string& file)
{
    const std::filesystem::path folder_path = utf8Path(folder);
    std::error_code error;
    if (!std::filesystem::exists(folder_path, error)) {
        // The returned bool is ignored on purpose: it is also false when another thread has just
        // created the folder. What counts is that there is no error and a directory exists
        // afterwards.
        std::filesystem::create_directories(folder_path, error);
        if (error || !std::filesystem::is_directory(folder_path, error))
            throw FilesystemError("create_directories(p): invalid argument",
                                  error ? error : std::make_error_code(std::errc::invalid_argument));
    }
    // Plain joining, so `folder` must already end in its separator.
    const std::string path = folder + file;
    // The validity test comes first, so a null texture is neither written nor logged. The path is
    // returned in either case.
    if (SUIsValid(texture) && SUTextureWriteToFile(texture, path.c_str()) != SU_ERROR_NONE)
        LogConverter("WriteTextureFile failed: " + path);
    return path;
}

ms::Variant MakeStringParam(const std::string& key, const char* bytes, size_t length)
{
    ms::Variant param;
    param.name = key;
    param.setString(bytes, length);
    return param;
}

ms::Variant MakeFloatParam(const std::string& key, float value)
{
    ms::Variant param;
    param.name = key;
    param.setType2(value);
    return param;
}
