/*
 * Checks how a model's material becomes a list of named parameters and texture files on disk. The
 * tests flatten the parameters to text, so one comparison covers their names, values and order.
 * Texture names are tested on their own and again through whole conversions, where the persistent
 * id is put in front of the name. Files go into a folder that does not exist at first, and a
 * listing from the scratch root shows what was written and where.
 */
#include "tests/sketchup/ReaderTestSupport.h"

#include "sketchup/FilesystemError.h"
#include "sketchup/MaterialConversion.h"
#include "tests/support/ScratchFolder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace reader_test;
using Texts = std::vector<std::string>;

// Each parameter as "key=value": strings as text (checked for their one terminating zero), floats
// as %g, integers in decimal.
Texts paramsOf(const ms::Material& material)
{
    Texts out;
    for (int i = 0; i < material.getParamCount(); ++i) {
        const ms::Variant& p = *material.getParam(i);
        std::string value;
        if (p.type == ms::Variant::String) {
            EXPECT_GE(p.data.size(), 1u);
            EXPECT_EQ(p.data.back(), '\0') << p.name;
            // Leaves out the terminating zero: "#FF0000" is stored in 8 bytes and gives 7
            // characters.
            value.assign(p.getData(), p.data.size() - 1);
        } else if (p.type == ms::Variant::Float && p.data.size() == 4) {
            float f = 0;
            // The parameter is raw bytes, so it is copied into a float instead of being read
            // through a cast pointer.
            std::memcpy(&f, p.getData(), 4);
            char text[32];
            // Six significant digits hide the rounding of a float: 0.1f prints as 0.1, and 1.0f
            // prints as 1.
            std::snprintf(text, sizeof text, "%g", f);
            value = text;
        } else if (p.type == ms::Variant::Int && p.data.size() == 4) {
            int32_t v = 0;
            std::memcpy(&v, p.getData(), 4);
            // The prefix keeps an integer 1 apart from a float 1, which prints as plain 1.
            value = "int " + std::to_string(v);
        } else {
            // Any other type or size is shown by its type number, so it fails the comparison
            // visibly instead of being left out.
            value = "type " + std::to_string(p.type);
        }
        out.push_back(p.name + "=" + value);
    }
    return out;
}

// Texture conversions write into a folder of a scratch folder that the first write creates.
class MaterialConversion : public ReaderTest {
protected:
    // The slash at the end is needed, because file names are appended to this text directly. The
    // folder is only named here, not created.
    std::string folder() const { return (scratch.path() / "cache" / "textures").string() + "/"; }

    std::vector<std::filesystem::path> writtenFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), scratch.path()));
        // A directory is iterated in no fixed order, so the list is sorted before it is compared.
        std::sort(files.begin(), files.end());
        return files;
    }

    test_support::ScratchFolder scratch;
};

TEST_F(MaterialConversion, ParameterTablesOfColourAndTransparentMaterials)
{
    struct Case {
        su::MaterialSpec spec;
        Texts params;
    };
    // Each colour byte gives two hex digits: 120, 180, 255 become 78, B4, FF. Transparency is 1
    // minus opacity, so 0.25 gives 0.75. An opacity of 0.999995 is close enough to 1 to count as
    // opaque, and gets neither the transparent type nor its two values.
    const Case cases[] = {
        {{.name = "Red", .color = {255, 0, 0, 255}},
         {"type=template_custom", "diffuse_color=#FF0000", "KeyForFurniture=Red"}},
        {{.name = "Glass", .color = {120, 180, 255, 255}, .opacity = 0.25},
         {"type=template_transparent", "transparency_value=0.75", "normal_value=0.1", "diffuse_color=#78B4FF",
          "KeyForFurniture=Glass"}},
        {{.name = "Nearly", .color = {1, 2, 3, 255}, .opacity = 0.999995},
         {"type=template_custom", "diffuse_color=#010203", "KeyForFurniture=Nearly"}},
    };
    for (const Case& c : cases) {
        SUMaterialRef material = model->addMaterial(c.spec);
        std::shared_ptr<ms::Material> converted = ConvertMaterial(material, folder());
        EXPECT_EQ(converted->name, c.spec.name);
        EXPECT_EQ(converted->id, GetMaterialId(material));
        EXPECT_EQ(paramsOf(*converted), c.params);
    }
    // An invalid reference still gives a usable material, with id 0 and white as its colour. Its
    // parameters come in another order, the colour before the type.
    std::shared_ptr<ms::Material> none = ConvertMaterial({}, folder());
    EXPECT_EQ(none->name, "No Material");
    EXPECT_EQ(none->id, 0);
    EXPECT_EQ(paramsOf(*none),
              (Texts{"diffuse_color=#FFFFFF", "type=template_custom", "KeyForFurniture=No Material"}));
    EXPECT_TRUE(writtenFiles().empty());
}

TEST_F(MaterialConversion, TexturedMaterialsWriteTheirTextureUnderThePersistentId)
{
    struct Case {
        const char* texture_name;
        bool use_alpha;
        int64_t persistent_id;
        const char* type;
        const char* file;
    };
    // The alpha case adds ".png" to the JPEG name, since JPEG cannot hold an alpha channel, and
    // changes the type. The case without a file name takes the material's name and the channel,
    // "Painted_diffuse.png". All three get the persistent id and an underscore in front.
    const Case cases[] = {
        {"Wood.JPG", false, 1234, "template_custom", "1234_Wood.JPG"},
        {"leaf.jpg", true, 1235, "template_custom_alpha", "1235_leaf.jpg.png"},
        {"", false, 1236, "template_custom", "1236_Painted_diffuse.png"},
    };
    for (const Case& c : cases) {
        // The material's own name reaches the file name only when the texture has none, so just
        // that case needs a fixed one.
        const std::string name =
            c.texture_name[0] ? std::string("M") + std::to_string(c.persistent_id) : "Painted";
        SUMaterialRef material = model->addMaterial({.name = name,
                                                     .texture = su::TextureSpec{.file_name = c.texture_name,
                                                                                .width = 2,
                                                                                .height = 2,
                                                                                .use_alpha = c.use_alpha},
                                                     .ids = {.persistent_id = c.persistent_id}});
        // The conversion itself writes the file, so it has to run before the check on the disk
        // below. A textured material reports white as its colour.
        EXPECT_EQ(paramsOf(*ConvertMaterial(material, folder())),
                  (Texts{std::string("type=") + c.type, "diffuse_color=#FFFFFF",
                         "diffuse_map=" + folder() + c.file, "KeyForFurniture=" + name}));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder() + c.file)) << c.file;
    }
}

TEST_F(MaterialConversion, SampleWoodLandsInTheFolderUnderItsFileName)
{
    const SampleModel sample;
    SUMaterialRef wood = SUMaterialFromEntity(sample.byPersistentId(5001));
    EXPECT_EQ(paramsOf(*ConvertMaterial(wood, folder())),
              (Texts{"type=template_custom", "diffuse_color=#FFFFFF",
                     "diffuse_map=" + folder() + "5001_wood.png", "KeyForFurniture=Wood"}));
    EXPECT_EQ(writtenFiles(), (std::vector<std::filesystem::path>{"cache/textures/5001_wood.png"}));
    // An equal size shows that the image was not scaled or encoded anew into something of another
    // length.
    EXPECT_EQ(std::filesystem::file_size(folder() + "5001_wood.png"),
              std::filesystem::file_size(std::filesystem::path(MF_EXAMPLE_MODELS) / "wood.png"));
}

// Everything up to the last slash or backslash is cut, then characters that Windows refuses in a
// name become underscores. A name without a known image extension gets ".png" added. "../" is
// empty after the cut and takes the fallback name, while ".." has nothing to cut and becomes
// "...png", an ordinary file name.
TEST_F(MaterialConversion, TextureFileNames)
{
    struct Case {
        const char* file;
        bool alpha;
        const char* result;
    };
    // The literals with UTF-8 bytes are split before the "e", because a hex escape takes in every
    // hex digit that follows and would swallow that letter.
    const Case cases[] = {
        // The rules of the names.
        {"wood.jpg", false, "wood.jpg"},
        {"Wood.JPG", false, "Wood.JPG"},
        {"wood.jpeg", true, "wood.jpeg.png"},
        {"wood.jpg", true, "wood.jpg.png"},
        {"a.bmp", true, "a.bmp"},
        {"a.PNG", false, "a.PNG"},
        {"a.tif", false, "a.tif"},
        {"a.TIFF", false, "a.TIFF"},
        {"a.tga", false, "a.tga"},
        {"wood.dds", false, "wood.dds.png"},
        {"wood", false, "wood.png"},
        {"", false, "Oak_diffuse.png"},
        {"Gr\xc3\xb6\xc3\x9f"
         "e.png",
         false,
         "Gr\xc3\xb6\xc3\x9f"
         "e.png"},
        // Names that would leave the folder or that Windows refuses.
        {"C:\\textures\\wood.png", false, "wood.png"},
        {"/tmp/abs.png", false, "abs.png"},
        {"..\\..\\evil.png", false, "evil.png"},
        {"../", false, "Oak_diffuse.png"},
        {"..", false, "...png"},
        {"C:evil.png", false, "C_evil.png"},
        {"a<b>c:d|e?f*g\"h.png", false, "a_b_c_d_e_f_g_h.png"},
        {"tab\there\x01.png", false, "tab_here_.png"},
    };
    for (const Case& c : cases) {
        // The function rewrites its first argument as well as returning the name, so each case
        // needs its own modifiable copy, and both results are checked.
        std::string file = c.file;
        EXPECT_EQ(MakeTextureFileName(file, "Oak", c.alpha, "diffuse"), c.result) << c.file;
        EXPECT_EQ(file, c.result);
    }
    std::string empty;
    // In the fallback, the material's name is kept whole and its separators become underscores; it
    // is not cut at the last one as a file name is.
    EXPECT_EQ(MakeTextureFileName(empty, "Paint/../x:y", false, "ao"), "Paint_.._x_y_ao.png");
}

TEST_F(MaterialConversion, HostileTextureNamesStayInsideTheFolder)
{
    const char* names[] = {"..\\..\\evil.png", "../../../evil2.png", "/tmp/abs.png", "C:evil3.png", ".."};
    // Raised before each use, so the materials get 9001 to 9005 and the sorted listing follows the
    // order of the names.
    int64_t pid = 9000;
    for (const char* name : names)
        ConvertMaterial(
            model->addMaterial({.name = std::string("../") + name,
                                .texture = su::TextureSpec{.file_name = name, .width = 1, .height = 1},
                                .ids = {.persistent_id = ++pid}}),
            folder());
    // The listing starts at the scratch root, two levels above the texture folder, so a file that
    // climbed one or two levels would appear here with a different path.
    EXPECT_EQ(writtenFiles(), (std::vector<std::filesystem::path>{
                                  "cache/textures/9001_evil.png", "cache/textures/9002_evil2.png",
                                  "cache/textures/9003_abs.png", "cache/textures/9004_C_evil3.png",
                                  "cache/textures/9005_...png"}));
}

TEST_F(MaterialConversion, FailedTextureWriteIsLoggedOnceAndStillNamed)
{
    SUMaterialRef material =
        model->addMaterial({.name = "Wood",
                            .texture = su::TextureSpec{.file_name = "w.png", .width = 1, .height = 1},
                            .ids = {.persistent_id = 77}});
    // Only the next write fails, so the later conversions of the same material succeed.
    su::failNext("SUTextureWriteToFile", SU_ERROR_SERIALIZATION);
    const std::string path = folder() + "77_w.png";
    // Index 2 is the texture's parameter, after the type and the colour. It names the file even
    // though the write failed.
    EXPECT_EQ(paramsOf(*ConvertMaterial(material, folder()))[2], "diffuse_map=" + path);
    EXPECT_EQ(debug.lines(), Texts{"[OrvaConverter Log] WriteTextureFile failed: " + path + "\n"});
    // The debugger line is there at once, but the script's message waits in the main-thread queue
    // until it is drained.
    drainAll();
    EXPECT_EQ(calls(), "[[\"OrvaMessage.orva_puts\", \"WriteTextureFile failed: " + path + "\", 0]]");
    EXPECT_FALSE(std::filesystem::exists(path));

    // A second conversion writes the file again, and nothing is logged.
    const uint64_t writes = su::callCount("SUTextureWriteToFile");
    ConvertMaterial(material, folder());
    ConvertMaterial(material, folder());
    // Each conversion writes again: an existing file is not taken as a reason to skip the write.
    EXPECT_EQ(su::callCount("SUTextureWriteToFile"), writes + 2);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The one line is still that of the failed write above.
    EXPECT_EQ(debug.lines().size(), 1u);
}

TEST_F(MaterialConversion, MissingFolderThatCannotBeCreated)
{
    // An ordinary file stands where a parent folder would be needed, so the folder below it cannot
    // be created. The temporary stream is closed at the end of the statement.
    std::ofstream(scratch.file("plain-file")) << "x";
    const std::string below_a_file = (scratch.path() / "plain-file" / "textures").string() + "/";
    SUMaterialRef material = model->addMaterial(
        {.name = "Wood", .texture = su::TextureSpec{.file_name = "w.png", .width = 1, .height = 1}});
    // The error is caught by hand because its exact text is checked, not just its type. Unlike a
    // failed texture write, it reaches the caller.
    try {
        ConvertMaterial(material, below_a_file);
        FAIL() << "no error";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_STREQ(e.what(), "create_directories(p): invalid argument");
    }
    // A colour material writes nothing and needs no folder.
    EXPECT_NO_THROW(ConvertMaterial(model->addMaterial({.name = "Red"}), below_a_file));
}

TEST_F(MaterialConversion, MetalRoughnessChannels)
{
    const auto texture = [](const char* file) {
        return su::TextureSpec{.file_name = file, .width = 1, .height = 1};
    };
    su::MaterialSpec spec{.name = "Steel",
                          .opacity = 0.5,
                          .texture = texture("steel.jpg"),
                          .workflow = SUMaterialWorkflow_PBRMetallicRoughness,
                          .ids = {.persistent_id = 300}};
    // The channels cover different cases: metallic has a texture with a folder in its name,
    // roughness is disabled though it has a texture and a value, and ao is enabled without a
    // texture.
    spec.metallic = {.enabled = true, .texture = texture("maps\\m.png"), .value = 0.75};
    spec.roughness = {.enabled = false, .texture = texture("r.png"), .value = 0.5};
    spec.normal = {.enabled = true, .texture = texture("n.tga"), .value = 2.0};
    spec.ao = {.enabled = true, .value = 0.25};
    spec.normal_style = SUMaterialNormalMapStyle_DirectX;
    SUMaterialRef steel = model->addMaterial(spec);
    // The second material reuses the same spec, and differs only in its name, its persistent id
    // and the direction of its normal map.
    spec.name = "Iron";
    spec.ids = {.persistent_id = 301};
    spec.normal_style = SUMaterialNormalMapStyle_OpenGL;
    SUMaterialRef iron = model->addMaterial(spec);

    const Texts base = {"type=template_transparent",
                        "transparency_value=0.5",
                        "normal_value=0.1",
                        "diffuse_color=#FFFFFF",
                        "diffuse_map=" + folder() + "300_steel.jpg",
                        "KeyForFurniture=Steel"};
    const Texts steel_params = paramsOf(*ConvertMaterial(steel, folder()));
    // Without material channels in the SDK, the same spec converts to the plain parameters alone,
    // and the rest of the test does not apply.
    if (!SU_HAS_PBR_MATERIALS) {
        EXPECT_EQ(steel_params, base);
        return;
    }
    // The normal channel's value replaces the transparency's in its place; an enabled channel
    // without texture is named by the empty-name rule and writes nothing.
    EXPECT_EQ(steel_params,
              (Texts{"type=template_transparent", "transparency_value=0.5", "normal_value=1",
                     "diffuse_color=#FFFFFF", "diffuse_map=" + folder() + "300_steel.jpg",
                     "metallic_map=" + folder() + "300_m.png", "metallic_value=0.75",
                     "normal_map=" + folder() + "300_n.tga", "normal_invert=int 0",
                     "ao_map=" + folder() + "300_Steel_ao.png", "ao_value=0.25", "KeyForFurniture=Steel"}));
    const Texts iron_params = paramsOf(*ConvertMaterial(iron, folder()));
    // Index 8 is the inversion flag, right after the normal map. It is 1 for the OpenGL style and
    // 0 for the DirectX style of the first material.
    EXPECT_EQ(iron_params[8], "normal_invert=int 1");
    // Two materials' maps of one source name each keep their own file.
    EXPECT_EQ(writtenFiles(),
              (std::vector<std::filesystem::path>{
                  "cache/textures/300_m.png", "cache/textures/300_n.tga", "cache/textures/300_steel.jpg",
                  "cache/textures/301_m.png", "cache/textures/301_n.tga", "cache/textures/301_steel.jpg"}));
    // An enabled channel without a texture is no failed write, so nothing is logged for ao.
    EXPECT_TRUE(debug.lines().empty());
}

} // namespace
