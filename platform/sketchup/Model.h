#pragma once
// The in-memory model behind the SketchUp C API stand-in: a builder and mutators for tests, model
// loaders and the Ruby stand-in, process-wide settings and failure injection.
//
// Every object is addressed by the same handle that the C API gives for it. Builders and mutators
// take the model's lock exclusively; the C API functions share it, so worker threads may read
// while the main thread edits. All of them throw std::invalid_argument for a handle that names no
// live object of the expected kind in this model, with a text naming the operation.
//
// Host rules the model keeps:
// - a definition's GUID changes whenever its own contents change (an entity added, erased,
//   moved, repainted, hidden, shown or re-tagged);
// - the untagged tag "Layer0" always exists and untagged elements report it;
// - entity ids (int32) and persistent ids (int64) are unique within the model; explicit ones may
//   be given (a duplicate throws);
// - erased objects stay as tombstones until the model is released: the C API rejects them;
// - while editing contexts are open (active path) and the edit-context switch is on (default),
//   the host's quirk is reproduced: each open definition is moved into model coordinates, as if
//   the host had transformed it by the world transform W of its depth. Its contents (faces'
//   vertices, instance and image transforms) come back multiplied by W, and every instance of
//   it reports its transform followed by inverse(W), so that chains still compose to the true
//   world positions and the instances on the active path read as identity.
#include "platform/sketchup/SUApi.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace su {

// ---- Transformations (SketchUp layout; multiply(a, b) applies b first, like the C API)
SUTransformation identity();
SUTransformation translation(double x, double y, double z);
// Rotation by `radians` about the axis through the origin (right-handed).
SUTransformation rotation(SUVector3D axis, double radians);
SUTransformation scaling(double sx, double sy, double sz);
SUTransformation multiply(const SUTransformation& a, const SUTransformation& b);
SUPoint3D transformPoint(const SUTransformation& t, SUPoint3D p);
// nullopt for a singular transformation.
std::optional<SUTransformation> inverse(const SUTransformation& t);

// ---- Descriptions of what the builder adds
struct Ids {
    std::optional<int32_t> id{};            // entity id; generated when absent
    std::optional<int64_t> persistent_id{}; // generated when absent
};

struct TextureSpec {
    std::string file_name{};      // as SUTextureGetFileName reports it (may be empty)
    size_t width = 1, height = 1; // pixels
    double width_inches = 0;      // size of one tile in the model; 0 takes the pixel count
    double height_inches = 0;
    bool use_alpha = false;
    std::vector<uint8_t> rgba{}; // width x height x 4 bytes, or empty (written as mid grey)
    std::string source_path{};   // an image file copied by SUTextureWriteToFile, or empty
};

struct MaterialChannel {
    bool enabled = false;
    std::optional<TextureSpec> texture{};
    double value = 0.0; // metallic factor, roughness factor, normal scale or AO strength
};

struct MaterialSpec {
    std::string name{};
    SUColor color{255, 255, 255, 255};
    double opacity = 1.0;
    std::optional<TextureSpec> texture{}; // colour texture: the material is textured
    bool colorized = false;               // a textured material of type ColorizedTexture
    bool listed = true;                   // false: kept by the model only (GetAllMaterials)
    SUMaterialWorkflow workflow = SUMaterialWorkflow_Classic;
    MaterialChannel metallic{}, roughness{}, normal{}, ao{};
    SUMaterialNormalMapStyle normal_style = SUMaterialNormalMapStyle_OpenGL;
    Ids ids{};
};

struct STQ {
    double s = 0, t = 0, q = 1;
};

struct FaceSpec {
    std::vector<SUPoint3D> outer{};              // counter-clockwise seen from the front
    std::vector<std::vector<SUPoint3D>> holes{}; // any orientation
    SUMaterialRef front{}, back{};
    // Explicit texture coordinates, one per vertex (outer loop, then the holes in order); empty
    // gives the planar projection.
    std::vector<STQ> front_uv{}, back_uv{};
    SULayerRef layer{}; // none: "Layer0"
    bool hidden = false;
    Ids ids{};
};

struct InstanceSpec {
    std::string name{};
    SUTransformation transform = identity();
    SUMaterialRef material{};
    SULayerRef layer{};
    bool hidden = false;
    Ids ids{};
};

struct DefinitionSpec {
    std::string name{}; // groups and images get "Group#n" / "Image#n" when empty
    std::string guid{}; // generated when empty
    bool always_faces_camera = false;
    Ids ids{};
};

struct ImageSpec {
    std::string file_name{};                 // as the host keeps it, e.g. "C:\\pics\\wall.jpg"
    size_t width = 0, height = 0;            // pixels
    std::vector<uint8_t> rgba{};             // width x height x 4 bytes, or empty (no image data)
    SUTransformation transform = identity(); // maps pixel coordinates into the model
    SULayerRef layer{};
    bool hidden = false;
    Ids ids{};
    DefinitionSpec definition{};
};

class Model {
public:
    // A new empty model holding only the tag "Layer0". It lives until release() or
    // SUModelRelease.
    static Model create();
    // The model a handle names; an invalid Model when it names none.
    static Model fromRef(SUModelRef ref);
    // The application's active model (SUApplicationGetActiveModel); an invalid Model for none.
    static Model active();
    static void setActive(Model model);

    Model() = default;
    bool valid() const { return m_data != nullptr; }
    SUModelRef ref() const { return SUModelRef{m_data}; }
    // Frees the model and every object in it; handles into it become invalid.
    void release();

    // ---- Building
    SUEntitiesRef rootEntities() const;
    SULayerRef layer0() const;
    SUMaterialRef addMaterial(const MaterialSpec& spec);
    SULayerFolderRef addLayerFolder(const std::string& name, bool visible = true,
                                    SULayerFolderRef parent = {}, const Ids& ids = {});
    SULayerRef addLayer(const std::string& name, bool visible = true, SULayerFolderRef folder = {},
                        const Ids& ids = {});
    SUComponentDefinitionRef addDefinition(const DefinitionSpec& spec);
    SUEntitiesRef entitiesOf(SUComponentDefinitionRef definition) const;
    SUFaceRef addFace(SUEntitiesRef where, const FaceSpec& spec);
    // An edge: an entity of a kind that no reader converts.
    SUEntityRef addEdge(SUEntitiesRef where, SUPoint3D start, SUPoint3D end, const Ids& ids = {});
    SUComponentInstanceRef addInstance(SUEntitiesRef where, SUComponentDefinitionRef definition,
                                       const InstanceSpec& spec = {});
    // A group with a new group definition of its own.
    SUGroupRef addGroup(SUEntitiesRef where, const InstanceSpec& spec = {},
                        const DefinitionSpec& definition = {});
    // An image with a new image definition of its own.
    SUImageRef addImage(SUEntitiesRef where, const ImageSpec& spec);
    SUAttributeDictionaryRef addAttributeDictionary(SUEntityRef entity, const std::string& name,
                                                    const Ids& ids = {});

    // ---- Editing
    void setTransform(SUEntityRef instance, const SUTransformation& transform); // or group, image
    void setMaterial(SUEntityRef element, SUMaterialRef material);              // a face's front material
    void setFaceMaterials(SUFaceRef face, SUMaterialRef front, SUMaterialRef back);
    void setHidden(SUEntityRef element, bool hidden);
    void setLayer(SUEntityRef element, SULayerRef layer); // null: "Layer0"
    void setLayerVisible(SULayerRef layer, bool visible);
    void setLayerFolderVisible(SULayerFolderRef folder, bool visible);
    // Renames an instance, group, definition, material, tag or tag folder.
    void setName(SUEntityRef entity, const std::string& name);
    // Replaces a material's properties; its name, ids and handle stay.
    void updateMaterial(SUMaterialRef material, const MaterialSpec& spec);
    void setBehavior(SUComponentDefinitionRef definition, bool always_faces_camera);
    // Sets a definition's GUID as a model file records it; the next content change replaces it.
    void setGuid(SUComponentDefinitionRef definition, const std::string& guid);
    // Erases a drawing element, definition (with its instances), material (faces and elements
    // lose it), tag (its elements become untagged) or attribute dictionary. The tag "Layer0"
    // cannot be erased. Erasing a group or image erases its own definition too.
    void erase(SUEntityRef entity);
    void setSelection(const std::vector<SUEntityRef>& entities);
    void addToSelection(const std::vector<SUEntityRef>& entities);
    void clearSelection();
    // Opens the editing contexts of a chain of instances or groups, outermost first (each inside
    // the previous one's definition, the first in the root); empty closes them. The edit
    // transform returns to its default, the chain's world transform.
    void setActivePath(const std::vector<SUComponentInstanceRef>& path);
    // Overrides the edit transform until the next setActivePath; nullopt restores the default.
    void setEditTransform(std::optional<SUTransformation> transform);
    // Switches the host's model-coordinate reporting of open contexts (on by default).
    void setEditContextInModelCoordinates(bool on);

    // ---- Reading
    // The definition of an instance, group or image.
    SUComponentDefinitionRef definitionOf(SUEntityRef instance) const;
    std::vector<SUEntityRef> selection() const;
    std::vector<SUComponentInstanceRef> activePath() const;
    SUTransformation editTransform() const;
    // The entity with that id, or a null handle (tombstones included).
    SUEntityRef findEntityById(int32_t id) const;
    SUEntityRef findEntityByPersistentId(int64_t persistent_id) const;
    // The text SUModelGetInstancePathByPid parses: persistent ids joined by ".".
    std::string persistentIdPath(const std::vector<SUEntityRef>& path) const;

private:
    explicit Model(void* data) : m_data(data) {}
    void* m_data = nullptr;
};

// Reads a model file (the JSON format of README.md). Throws std::runtime_error whose text names
// the file, the element and what is wrong; nothing is left behind on failure.
Model loadModelFile(const std::filesystem::path& file);
// Reads the bytes of a model file as if they were the file `file`, which names it in errors and
// whose folder holds its image files.
Model loadModelBytes(std::string_view bytes, const std::filesystem::path& file);

// Owns a model and releases it on destruction.
class ScopedModel {
public:
    ScopedModel() : m_model(Model::create()) {}
    ~ScopedModel();
    ScopedModel(const ScopedModel&) = delete;
    ScopedModel& operator=(const ScopedModel&) = delete;
    Model& operator*() { return m_model; }
    Model* operator->() { return &m_model; }
    SUModelRef ref() const { return m_model.ref(); }

private:
    Model m_model;
};

// ---- Process-wide settings
// What SUGetAPIVersion reports (default 12.0).
void setApiVersion(size_t major, size_t minor);
// What the Ruby stand-in's Sketchup.version_number reports (default 2400000000).
void setVersionNumber(uint64_t version_number);
uint64_t versionNumber();

// Writes RGBA pixels (width x height x 4 bytes) as a PNG file; false when it cannot be written.
bool writePng(const std::string& path, size_t width, size_t height, const std::vector<uint8_t>& rgba);
// Pixel limits of the PNG reader: images larger than this are refused before their pixels are
// allocated (libpng's own limit of 1,000,000 per side is far above what a texture needs).
inline constexpr uint32_t kMaxPngSide = 16384;
inline constexpr uint64_t kMaxPngPixels = uint64_t(8192) * 8192;
// Reads a PNG file as RGBA pixels; false when it cannot be read or exceeds the pixel limits.
bool readPng(const std::string& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba);
// The same from the bytes of a PNG file in memory.
bool readPngBytes(const void* bytes, size_t size, size_t& width, size_t& height, std::vector<uint8_t>& rgba);

// ---- Failure injection and call counts of the C API functions, by name
// The next `times` calls of `function` return `code` and write nothing. Unknown names throw
// std::invalid_argument.
void failNext(std::string_view function, SUResult code, int times = 1);
// Every call of `function` returns `code` until clearFailures.
void failAlways(std::string_view function, SUResult code);
void clearFailures();
// Calls of `function` since the process started (failed ones included).
uint64_t callCount(std::string_view function);
// Every function name the C API implements.
const std::vector<std::string_view>& functionNames();

// Clears all injected failures when it goes out of scope.
class ScopedFailures {
public:
    ScopedFailures() = default;
    ~ScopedFailures() { clearFailures(); }
    ScopedFailures(const ScopedFailures&) = delete;
    ScopedFailures& operator=(const ScopedFailures&) = delete;
};

} // namespace su
