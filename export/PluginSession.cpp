/*
 * Turns one part's scene into a package folder by way of the renderer's plug-in. FillPluginSession
 * opens a session, imports the scene and sends the materials, then the nodes with their triangles;
 * SavePluginPackage writes the filled session as a raw archive and unpacks it. Materials and
 * triangles meet through the material number written as decimal text, and a name map made for each
 * fill lets later references duplicate a node already sent. SavePartPackage ties these steps
 * together, destroys the session and counts the part. Parts may run at once: each has its own
 * session, and one process-wide lock covers the plug-in's write.
 */
#include "export/PluginSession.h"

#include "exchange/ExportProgress.h"
#include "export/FolderZip.h"
#include "export/PartContext.h"
#include "meshutil/Text.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/os/FilesystemError.h"
#include "platform/os/Parallel.h"
#include "scene/Material.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Serialises the plug-in's package saves of parts that run at once.
std::mutex& pluginSaveLock()
{
    // A function-local static is built once, on first use and thread-safely, so parts running at
    // once share this one mutex.
    static std::mutex lock;
    return lock;
}

// The plug-in's key for a material: AddPluginMaterial and sendCorners both build it here, so the
// texts match. The text holds digits and perhaps a minus sign, so each char widens unchanged.
std::u16string decimal(int32_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// The corners of one MaxAddTriangles call.
struct Corners {
    // Flat arrays that grow in step: a corner adds three floats to positions and normals and two
    // to uvs, so two triangles hold 18, 18 and 12 floats.
    std::vector<float> positions, normals, uvs;

    size_t count() const { return positions.size() / 3; }
    void append(const mu::float3& p, const mu::float3& n, const mu::float2& uv)
    {
        positions.insert(positions.end(), {p.x, p.y, p.z});
        normals.insert(normals.end(), {n.x, n.y, n.z});
        uvs.insert(uvs.end(), {uv.x, uv.y});
    }
    void clear()
    {
        positions.clear();
        normals.clear();
        uvs.clear();
    }
};

void sendCorners(PluginSession session, int32_t material, uint32_t triangles, const Corners& corners,
                 int32_t mode)
{
    const std::u16string id = decimal(material);
    MaxAddTriangles(session, id.c_str(), triangles, corners.positions.data(), corners.normals.data(),
                    corners.uvs.data(), mode);
}

// The value of an attribute at index position `corner`: per vertex (the size of the points) at
// the corner's vertex, per index at the corner itself. A missing value, or a vertex outside the
// array, gives zeros.
template <class T>
T cornerValue(const mu::RawVector<T>& values, const ms::Mesh& mesh, size_t corner)
{
    // Tested first, so an array that fits both sizes is read per vertex. A negative index becomes
    // a huge number through uint32_t (-1 gives 4294967295) and fails the bounds check below
    // instead of reading outside the array.
    if (values.size() == mesh.points.size()) {
        const size_t vertex = size_t(uint32_t(mesh.indices[corner]));
        return vertex < values.size() ? values[vertex] : T{};
    }
    if (values.size() == mesh.indices.size())
        return values[corner];
    return T{};
}

// The corners of a triangle submesh in the renderer's axes and unit, each triangle reversed;
// nothing for another topology or an index range outside the mesh's indices.
std::optional<Corners> submeshCorners(const ms::Mesh& mesh, const ms::SubmeshData& submesh)
{
    // Negative values are refused before the casts to size_t, which would turn them into huge
    // numbers.
    if (submesh.topology != 2 || submesh.index_offset < 0 || submesh.index_count < 0 ||
        size_t(submesh.index_offset) + size_t(submesh.index_count) > mesh.indices.size())
        return std::nullopt;
    Corners corners;
    // Walks the range backwards: offset 6 and count 6 visit 11, 10, 9, 8, 7, 6, which reverses the
    // corners of each triangle and also the order of the triangles. The decrement sits in the
    // test, so an offset of 0 still ends the loop although k is unsigned.
    for (size_t k = size_t(submesh.index_offset) + size_t(submesh.index_count);
         k-- > size_t(submesh.index_offset);) {
        const mu::float3 p = cornerValue(mesh.points, mesh, k);
        const mu::float3 n = cornerValue(mesh.normals, mesh, k);
        // Position (1, 2, 3) becomes (-300, -100, 200). The normal takes the same axes without the
        // factor 100, which keeps its length. This change of axes is a pure rotation and does not
        // turn the faces round; the backward walk does that.
        corners.append({-100 * p.z, -100 * p.x, 100 * p.y}, {-n.z, -n.x, n.y},
                       cornerValue(mesh.m_uv[0], mesh, k));
    }
    return corners;
}

void sendSubmesh(PluginSession session, const ms::SubmeshData& submesh, const Corners& corners)
{
    sendCorners(session, submesh.material_id, uint32_t(submesh.index_count / 3), corners, 0);
}

// Faces of 3 or 4 corners, as they are, one call per run of faces of one material; the walk
// ends at a face whose corners run past the indices.
void sendFaces(PluginSession session, const ms::Mesh& mesh)
{
    Corners batch;
    int32_t current = 0;
    // Sends and empties the batch. An empty one is skipped, which covers a first face whose
    // material is not 0 and a run without faces of 3 or 4 corners.
    auto flush = [&] {
        if (batch.count() == 0)
            return;
        sendCorners(session, current, uint32_t(batch.count() / 3), batch, 4);
        batch.clear();
    };
    auto corner = [&](size_t k) {
        batch.append(cornerValue(mesh.points, mesh, k), cornerValue(mesh.normals, mesh, k),
                     cornerValue(mesh.m_uv[0], mesh, k));
    };
    size_t d = 0;
    for (size_t f = 0; f < mesh.counts.size(); ++f) {
        const int32_t n = mesh.counts[f];
        const int32_t material = f < mesh.material_ids.size() ? mesh.material_ids[f] : 0;
        // The batch has to go out under the old material before `current` changes. A face beyond
        // the end of the material list counts as material 0.
        if (material != current) {
            flush();
            current = material;
        }
        // Leaves the loop rather than the function, so the faces gathered so far are still sent by
        // the last flush.
        if (n < 0 || d + size_t(n) > mesh.indices.size())
            break;
        if (n == 3) {
            for (size_t k : {d, d + 1, d + 2})
                corner(k);
        } else if (n == 4) {
            // Splits the quad along its first and third corners: with d = 4 the triangles are 4,
            // 5, 6 and 6, 7, 4.
            for (size_t k : {d, d + 1, d + 2, d + 2, d + 3, d})
                corner(k);
        }
        // Faces of other sizes send nothing but still move d on, so the next face starts at its
        // own indices.
        d += size_t(n);
    }
    flush();
}

void sendMeshNode(PluginSession session, const std::u16string& name, const PluginMatrix& matrix,
                  const ms::Mesh& mesh)
{
    // The triangles go into the node opened here, so they must be sent before OrvaEndNode. The
    // size passed is the index count over 3, such as 12 for 36 indices.
    OrvaBeginNodeHint(session, name.c_str(), matrix.data(), uint32_t(mesh.indices.size() / 3), name.c_str(),
                      1);
    AddPluginTriangles(session, mesh);
    OrvaEndNode(session);
}

// Accepts null and checks the type before the cast, so AddPluginNode can pass the result of a
// failed scene lookup straight in.
const ms::Mesh* asNodeMesh(const ms::Transform* entity)
{
    if (entity == nullptr || entity->getType() != ms::EntityType::Mesh)
        return nullptr;
    const auto* mesh = static_cast<const ms::Mesh*>(entity);
    return mesh->indices.size() > 2 ? mesh : nullptr;
}

// The text of a text parameter: its bytes up to the first zero byte.
std::string paramText(const ms::Variant& param)
{
    // The data size bounds the scan, so a text without a zero byte is read to its end and no
    // further.
    const char* bytes = param.getData();
    return std::string(bytes, strnlen(bytes, param.data.size()));
}

} // namespace

int32_t TemplateIndex(const std::string& name)
{
    // The keys view string literals, which live as long as the program, and a lookup copies no
    // text. "template_custom" is 0 as well, so an unknown name gets the same number.
    static const std::unordered_map<std::string_view, int32_t> table = {
        {"template_custom", 0},       {"template_transparent", 1},  {"template_water", 2},
        {"template_car_paint", 3},    {"template_displacement", 4}, {"template_cloth", 5},
        {"template_custom_alpha", 6}, {"template_foliage", 7},      {"template_video", 8},
        {"template_grass", 9},
    };
    auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

// Each of the first three rows is a renderer axis after the rotation, written in renderer axes and
// multiplied by the scale of the source axis it comes from, hence the order z, x, y. Without
// rotation, scale (2, 3, 4) and position (1, 2, 3) give the diagonal 4, 2, 3 and the last row
// -300, -100, 200. The quaternion is not normalised here, so it must have unit length.
PluginMatrix PluginNodeMatrix(const ms::Transform& t)
{
    const float x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    const float sx = t.scale.x, sy = t.scale.y, sz = t.scale.z;
    const float a0 = 1 - 2 * x * x - 2 * y * y, a1 = 2 * x * z + 2 * y * w, a2 = 2 * w * x - 2 * y * z;
    const float b0 = 2 * x * z - 2 * y * w, b1 = 1 - 2 * y * y - 2 * z * z, b2 = -2 * x * y - 2 * z * w;
    const float c0 = -2 * y * z - 2 * w * x, c1 = 2 * z * w - 2 * x * y, c2 = 1 - 2 * x * x - 2 * z * z;
    return {sz * a0,
            sz * a1,
            sz * a2,
            0,
            sx * b0,
            sx * b1,
            sx * b2,
            0,
            sy * c0,
            sy * c1,
            sy * c2,
            0,
            -100 * t.position.z,
            -100 * t.position.x,
            100 * t.position.y,
            1};
}

void FillPluginSession(PluginSession& slot, const ms::ScenePtr& scene)
{
    // Returns before the slot is touched, so a session already there survives a null scene.
    if (!scene)
        return;
    if (slot != nullptr)
        DestroySession(slot);
    // Assigned even when null, so the slot no longer holds the handle just destroyed.
    slot = CreateSession();
    if (slot == nullptr)
        return;
    OrvaSetMaterialVersion(slot, 1);

    ms::SceneImportSettings settings;
    settings.flags = 0;
    settings.split_limit = -1;
    settings.max_bone_influence = 4;
    settings.zup_correction = 0;
    // The import runs before anything is sent, so the loops below read the scene as these settings
    // leave it.
    scene->import(settings);

    for (const ms::AssetPtr& asset : scene->assets)
        if (asset)
            AddPluginMaterial(slot, *asset);
    // Lives for one fill, since the names belong to nodes of this session. Entities are taken in
    // scene order, which decides whether a reference finds its mesh already sent.
    PluginNodeNames names;
    for (const ms::TransformPtr& entity : scene->entities)
        if (entity)
            AddPluginNode(slot, names, *scene, *entity);
}

void AddPluginMaterial(PluginSession session, const ms::Asset& asset)
{
    if (asset.getAssetType() != int(ms::AssetType::Material))
        return;
    const auto& material = static_cast<const ms::Material&>(asset);
    const std::u16string id = decimal(material.id);
    OrvaAddMaterial(session, id.c_str());
    OrvaSetMaterialStringProperty(session, id.c_str(), u"name", mu::toWCS(material.name).c_str());
    for (const ms::Variant& param : material.params) {
        const std::u16string name = mu::toWCS(param.name);
        // An integer array gives its first element, while a float must stand alone, so a float
        // array of four values is skipped.
        if (param.type == ms::Variant::Int && param.getArrayLength() >= 1) {
            int32_t value;
            std::memcpy(&value, param.getData(), sizeof value);
            OrvaSetMaterialIntProperty(session, id.c_str(), name.c_str(), value);
        } else if (param.type == ms::Variant::Float && param.getArrayLength() == 1) {
            float value;
            std::memcpy(&value, param.getData(), sizeof value);
            OrvaSetMaterialFloatProperty(session, id.c_str(), name.c_str(), value);
        } else if (param.type == ms::Variant::String && param.name == "type") {
            // This branch has to come before the general text one, which would send the type as a
            // plain string property.
            OrvaSetMaterialType(session, id.c_str(), TemplateIndex(paramText(param)));
        } else if (param.type == ms::Variant::String) {
            OrvaSetMaterialStringProperty(session, id.c_str(), name.c_str(),
                                          mu::toWCS(paramText(param)).c_str());
        }
    }
}

void AddPluginNode(PluginSession session, PluginNodeNames& names, const ms::Scene& scene,
                   const ms::Transform& entity)
{
    if ((entity.visibility & ms::Transform::kVisible) == 0)
        return;
    const std::u16string name = mu::toWCS(entity.path);
    const PluginMatrix matrix = PluginNodeMatrix(entity);
    if (entity.getType() == ms::EntityType::Mesh) {
        if (const ms::Mesh* mesh = asNodeMesh(&entity)) {
            sendMeshNode(session, name, matrix, *mesh);
            // Recorded so that a later reference to this path becomes a duplicate of the node.
            names[entity.path] = name;
        }
        return;
    }
    if (entity.getType() != ms::EntityType::Transform || entity.reference.empty())
        return;
    auto known = names.find(entity.reference);
    if (known != names.end() && !known->second.empty()) {
        OrvaDuplicateNode(session, known->second.c_str(), name.c_str(), matrix.data(), name.c_str(), 1);
        return;
    }
    // Reached when the mesh has not been sent, for example because it is hidden or comes later in
    // the scene. If /a and /b refer to a hidden mesh /m, /a gets the triangles with its own matrix
    // and is stored under /m, and /b then duplicates /a.
    const ms::TransformPtr referenced = scene.findEntity(entity.reference);
    if (const ms::Mesh* mesh = asNodeMesh(referenced.get())) {
        sendMeshNode(session, name, matrix, *mesh);
        names[entity.reference] = name;
    }
}

void AddPluginTriangles(PluginSession session, const ms::Mesh& mesh)
{
    // Submeshes win when both flags are set; a mesh with neither flag sends nothing.
    if (mesh.mesh_data_flags & ms::MeshFlags::has_submeshes) {
        // The corners are built in parallel; the calls go to the session one at a time, in order.
        std::vector<std::optional<Corners>> corners(mesh.submeshes.size());
        // The vector has its full size beforehand and each task writes its own element, so the
        // tasks need no lock.
        os::parallelFor(size_t(0), corners.size(),
                        [&](size_t i) { corners[i] = submeshCorners(mesh, mesh.submeshes[i]); });
        for (size_t i = 0; i < corners.size(); ++i)
            if (corners[i])
                sendSubmesh(session, mesh.submeshes[i], *corners[i]);
    } else if (mesh.mesh_data_flags & ms::MeshFlags::has_counts) {
        sendFaces(session, mesh);
    }
}

void AddSubmeshTriangles(PluginSession session, const ms::Mesh& mesh, const ms::SubmeshData& submesh)
{
    if (std::optional<Corners> corners = submeshCorners(mesh, submesh))
        sendSubmesh(session, submesh, *corners);
}

std::filesystem::path SavePluginPackage(PluginSession session, const std::filesystem::path& folder)
{
    if (session == nullptr)
        return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        throw os::FilesystemError("create_directories(p): invalid argument",
                                  error ? error : std::make_error_code(std::errc::invalid_argument));
    // The folder out/Door gives the file out/Door/Door.vxa.
    const std::filesystem::path file = folder / (folder.filename().u16string() + u".vxa");
    bool written = false;
    {
        // Held for the plug-in's write alone; unzipping and deleting work in this part's own
        // folder and may overlap with other parts.
        std::lock_guard lock(pluginSaveLock());
        written = OrvaSaveRawToVxa(session, file.u16string().c_str());
    }
    if (!written)
        return {};
    std::filesystem::path unzipped = UnzipArchive(file, folder);
    // The raw file is deleted even when the unzip gave an empty path, which is returned
    // afterwards.
    std::filesystem::remove(file, error);
    if (error)
        throw os::FilesystemError("remove(p): invalid argument", error);
    return unzipped;
}

void SavePartPackage(const ms::ScenePtr& scene, const std::string& file_name,
                     const std::filesystem::path& vxa_folder, SharedExportProgress& progress)
{
    // Destroys the session also when the save throws.
    struct SessionSlot {
        PluginSession session = nullptr;
        ~SessionSlot()
        {
            if (session != nullptr)
                DestroySession(session);
        }
    } slot;
    // Filled in place through the reference, so the guard above owns the session from the moment
    // it is made.
    FillPluginSession(slot.session, scene);
    SavePluginPackage(slot.session, vxa_folder / std::filesystem::path(mu::toWCS(file_name)));
    // Counts the part even when nothing was saved, as with a null scene; an exception from the
    // save skips the count.
    progress.current.fetch_add(1);
}

void SavePartPackage(const PartContext& part, const std::filesystem::path& vxa_folder,
                     SharedExportProgress& progress)
{
    SavePartPackage(part.scene, part.file_name, vxa_folder, progress);
}
