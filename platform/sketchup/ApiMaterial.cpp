// C API: materials, textures, tags and tag folders, image reps.
#include "platform/sketchup/ApiSupport.h"

#include <cctype>
#include <filesystem>
#include <system_error>

using namespace su::detail;
using su::TextureSpec;

namespace {

std::string lowerExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool writeTexture(const Texture& texture, const char* path)
{
    const TextureSpec& spec = texture.spec;
    // A ".png" target of another kind of source (a JPEG saved with its alpha, say) is written as
    // PNG, not as a copy of bytes of another format.
    bool convert = lowerExtension(path) == ".png" && lowerExtension(spec.source_path) != ".png";
    if (!spec.source_path.empty() && !convert) {
        std::error_code error;
        std::filesystem::copy_file(spec.source_path, path, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (!error)
            return true;
    }
    if (!spec.rgba.empty())
        return writePng(path, spec.width, spec.height, spec.rgba);
    // No pixels of its own: a neutral grey image of the texture's size.
    std::vector<uint8_t> grey(spec.width * spec.height * 4, 128);
    for (size_t i = 3; i < grey.size(); i += 4)
        grey[i] = 255;
    return writePng(path, spec.width, spec.height, grey);
}

} // namespace

extern "C" {

// ---- Materials

SUResult SUMaterialGetName(SUMaterialRef material, SUStringRef* name)
{
    return readHandle(__func__, material, [&](Material& m) { return setString(name, m.name); });
}

SUResult SUMaterialGetColor(SUMaterialRef material, SUColor* color)
{
    return readHandle(__func__, material, [&](Material& m) { return setOut(color, m.color); });
}

SUResult SUMaterialGetOpacity(SUMaterialRef material, double* alpha)
{
    return readHandle(__func__, material, [&](Material& m) { return setOut(alpha, m.opacity); });
}

SUResult SUMaterialGetType(SUMaterialRef material, SUMaterialType* type)
{
    return readHandle(__func__, material, [&](Material& m) { return setOut(type, m.type); });
}

SUResult SUMaterialGetTexture(SUMaterialRef material, SUTextureRef* texture)
{
    return readHandle(__func__, material, [&](Material& m) { return setPresent(texture, m.texture); });
}

SUResult SUMaterialGetWorkflow(SUMaterialRef material, SUMaterialWorkflow* workflow)
{
    return readHandle(__func__, material, [&](Material& m) { return setOut(workflow, m.workflow); });
}

SUResult SUMaterialGetNormalStyle(SUMaterialRef material, SUMaterialNormalMapStyle* style)
{
    return readHandle(__func__, material, [&](Material& m) { return setOut(style, m.normal_style); });
}

#define SU_MATERIAL_CHANNEL(IsEnabled, GetTexture, GetValue, member)                                         \
    SUResult IsEnabled(SUMaterialRef material, bool* enabled)                                                \
    {                                                                                                        \
        return readHandle(__func__, material,                                                                \
                          [&](Material& m) { return setOut(enabled, m.member.enabled); });                   \
    }                                                                                                        \
    SUResult GetTexture(SUMaterialRef material, SUTextureRef* texture)                                       \
    {                                                                                                        \
        return readHandle(__func__, material,                                                                \
                          [&](Material& m) { return setPresent(texture, m.member.texture); });               \
    }                                                                                                        \
    SUResult GetValue(SUMaterialRef material, double* value)                                                 \
    {                                                                                                        \
        return readHandle(__func__, material, [&](Material& m) { return setOut(value, m.member.value); });   \
    }

SU_MATERIAL_CHANNEL(SUMaterialIsMetalnessEnabled, SUMaterialGetMetallicTexture, SUMaterialGetMetallicFactor,
                    metallic)
SU_MATERIAL_CHANNEL(SUMaterialIsRoughnessEnabled, SUMaterialGetRoughnessTexture, SUMaterialGetRoughnessFactor,
                    roughness)
SU_MATERIAL_CHANNEL(SUMaterialIsNormalEnabled, SUMaterialGetNormalTexture, SUMaterialGetNormalScale, normal)
SU_MATERIAL_CHANNEL(SUMaterialIsAOEnabled, SUMaterialGetAOTexture, SUMaterialGetAOStrength, ao)
#undef SU_MATERIAL_CHANNEL

// ---- Textures

SUResult SUTextureGetDimensions(SUTextureRef texture, size_t* width, size_t* height, double* s_scale,
                                double* t_scale)
{
    return readHandle(__func__, texture, [&](Texture& t) {
        if (!width || !height || !s_scale || !t_scale)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        *width = t.spec.width;
        *height = t.spec.height;
        *s_scale = t.sScale();
        *t_scale = t.tScale();
        return SU_ERROR_NONE;
    });
}

SUResult SUTextureGetFileName(SUTextureRef texture, SUStringRef* file_name)
{
    return readHandle(__func__, texture, [&](Texture& t) { return setString(file_name, t.spec.file_name); });
}

SUResult SUTextureGetUseAlphaChannel(SUTextureRef texture, bool* alpha_channel_used)
{
    return readHandle(__func__, texture,
                      [&](Texture& t) { return setOut(alpha_channel_used, t.spec.use_alpha); });
}

SUResult SUTextureWriteToFile(SUTextureRef texture, const char* file_path)
{
    TextureSpec copy;
    SUResult read = readHandle(__func__, texture, [&](Texture& t) {
        if (!file_path)
            return SU_ERROR_NULL_POINTER_INPUT;
        copy = t.spec;
        return SU_ERROR_NONE;
    });
    if (read != SU_ERROR_NONE)
        return read;
    // Written outside the lock: file work must not hold up edits.
    Texture scratch(nullptr);
    scratch.spec = std::move(copy);
    return writeTexture(scratch, file_path) ? SU_ERROR_NONE : SU_ERROR_SERIALIZATION;
}

// ---- Tags and tag folders

SUResult SULayerGetName(SULayerRef layer, SUStringRef* name)
{
    return readHandle(__func__, layer, [&](Layer& l) { return setString(name, l.name); });
}

SUResult SULayerGetVisibility(SULayerRef layer, bool* visible)
{
    return readHandle(__func__, layer, [&](Layer& l) { return setOut(visible, l.visible); });
}

SUResult SULayerGetParentLayerFolder(SULayerRef layer, SULayerFolderRef* layer_folder)
{
    return readHandle(__func__, layer, [&](Layer& l) { return setPresent(layer_folder, l.folder); });
}

SUResult SULayerFolderGetVisibility(SULayerFolderRef layer_folder, bool* visible)
{
    return readHandle(__func__, layer_folder, [&](LayerFolder& f) { return setOut(visible, f.visible); });
}

SUResult SULayerFolderGetParentLayerFolder(SULayerFolderRef layer_folder, SULayerFolderRef* parent)
{
    return readHandle(__func__, layer_folder, [&](LayerFolder& f) { return setPresent(parent, f.parent); });
}

// ---- Image reps

SUResult SUImageRepCreate(SUImageRepRef* image_rep)
{
    SU_ENTER();
    if (!image_rep)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    auto* rep = new ImageRep();
    registerTransient(rep);
    image_rep->ptr = rep;
    return SU_ERROR_NONE;
}

SUResult SUImageRepRelease(SUImageRepRef* image_rep)
{
    SU_ENTER();
    if (!image_rep)
        return SU_ERROR_NULL_POINTER_INPUT;
    if (!takeTransient(Kind::ImageRep, image_rep->ptr))
        return SU_ERROR_INVALID_INPUT;
    delete static_cast<ImageRep*>(static_cast<Object*>(image_rep->ptr));
    image_rep->ptr = nullptr;
    return SU_ERROR_NONE;
}

SUResult SUImageRepGetPixelDimensions(SUImageRepRef image_rep, size_t* width, size_t* height)
{
    return readHandle(__func__, image_rep, [&](ImageRep& rep) {
        if (!width || !height)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        *width = rep.width;
        *height = rep.height;
        return SU_ERROR_NONE;
    });
}

SUResult SUImageRepSaveToFile(SUImageRepRef image_rep, const char* file_path)
{
    return readHandle(__func__, image_rep, [&](ImageRep& rep) {
        if (!file_path)
            return SU_ERROR_NULL_POINTER_INPUT;
        if (rep.rgba.empty())
            return SU_ERROR_NO_DATA;
        return writePng(file_path, rep.width, rep.height, rep.rgba) ? SU_ERROR_NONE : SU_ERROR_SERIALIZATION;
    });
}

} // extern "C"
