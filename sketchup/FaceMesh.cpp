/*
 * Turns SketchUp faces into mesh data in three stages. A face is triangulated into flat float
 * arrays, those are copied into a pooled mesh that gets its material ids, and the face meshes of a
 * collection are appended into one. The material decides both the side whose texture coordinates
 * are read and the scale applied to them, so it is settled before the triangulation. Faces that
 * are hidden, or unselected in a selection-only export's root, are dropped before that work
 * starts.
 */
#include "sketchup/FaceMesh.h"

#include "scene/Pool.h"
#include "sketchup/ModelQueries.h"

#include <cstring>

namespace {

// Texture-coordinate scale of a material without texture: SketchUp's inches to metres.
constexpr double kInchScale = 0.0254;

struct UVScale {
    double s = 1.0, t = 1.0;
};

UVScale uvScaleOf(SUMaterialRef material)
{
    // Without a texture the coordinates are lengths in inches, so an s of 100 becomes 2.54 in
    // metres.
    if (!MaterialHasTexture(material))
        return {kInchScale, kInchScale};
    SUTextureRef texture = SU_INVALID;
    SUMaterialGetTexture(material, &texture);
    if (SUIsValid(texture))
        return {1.0, 1.0};
#if SU_HAS_PBR_MATERIALS
    // Reached when the material counts as textured but has no colour texture. The first valid
    // channel in this order supplies the scale, and later ones are not consulted.
    for (auto get : {SUMaterialGetMetallicTexture, SUMaterialGetRoughnessTexture, SUMaterialGetNormalTexture,
                     SUMaterialGetAOTexture}) {
        SUTextureRef channel = SU_INVALID;
        get(material, &channel);
        if (SUIsValid(channel)) {
            size_t width = 0, height = 0;
            UVScale scale;
            SUTextureGetDimensions(channel, &width, &height, &scale.s, &scale.t);
            return scale;
        }
    }
#endif
    return {1.0, 1.0};
}

ms::MeshPtr identityMesh()
{
    ms::MeshPtr mesh = ms::makePooled<ms::Mesh>();
    mesh->setIdentity();
    return mesh;
}

} // namespace

TriangulatedFace TriangulateFace(SUFaceRef face, bool front_side, double s_scale, double t_scale)
{
    SUMeshHelperRef helper = SU_INVALID;
    SUMeshHelperCreate(&helper, face);
    size_t vertex_count = 0, triangle_count = 0;
    SUMeshHelperGetNumVertices(helper, &vertex_count);
    SUMeshHelperGetNumTriangles(helper, &triangle_count);

    std::vector<size_t> helper_indices(triangle_count * 3);
    std::vector<SUPoint3D> vertices(vertex_count), stq(vertex_count);
    std::vector<SUVector3D> normals(vertex_count);
    size_t written = 0;
    SUMeshHelperGetVertexIndices(helper, helper_indices.size(), helper_indices.data(), &written);
    SUMeshHelperGetVertices(helper, vertex_count, vertices.data(), &written);
    SUMeshHelperGetNormals(helper, vertex_count, normals.data(), &written);
    if (front_side)
        SUMeshHelperGetFrontSTQCoords(helper, vertex_count, stq.data(), &written);
    else
        SUMeshHelperGetBackSTQCoords(helper, vertex_count, stq.data(), &written);
    // Everything needed has been copied into the vectors by now, so the helper can go before the
    // conversion.
    SUMeshHelperRelease(&helper);

    TriangulatedFace out;
    out.indices.reserve(helper_indices.size());
    for (size_t t = 0; t < triangle_count; ++t) {
        out.indices.push_back(int32_t(helper_indices[3 * t]));
        // Swapping the last two corners reverses the winding: (4, 5, 6) becomes (4, 6, 5).
        out.indices.push_back(int32_t(helper_indices[3 * t + 2]));
        out.indices.push_back(int32_t(helper_indices[3 * t + 1]));
    }
    out.positions.reserve(vertex_count * 3);
    out.normals.reserve(vertex_count * 3);
    out.uv.reserve(vertex_count * 2);
    for (size_t v = 0; v < vertex_count; ++v) {
        out.positions.insert(out.positions.end(),
                             {float(vertices[v].x), float(vertices[v].y), float(vertices[v].z)});
        out.normals.insert(out.normals.end(),
                           {float(normals[v].x), float(normals[v].y), float(normals[v].z)});
        // STQ coordinates are homogeneous, so s and t are divided by q, held in z. With (4, 2, 2)
        // and scales of 1 the result is (2, -1); the minus sign flips the vertical direction.
        out.uv.push_back(float(stq[v].x / stq[v].z * s_scale));
        out.uv.push_back(float(-stq[v].y / stq[v].z * t_scale));
    }
    return out;
}

void AppendTriangulatedFace(const TriangulatedFace& face, const ms::MeshPtr& mesh)
{
    const size_t vertex_count = face.positions.size() / 3;
    mesh->points.resize(vertex_count);
    mesh->normals.resize(vertex_count);
    mesh->m_uv[0].resize(vertex_count);
    // The copies rely on float3 and float2 being tightly packed floats. An empty vector may hand
    // out a null pointer, which memcpy must not be given, hence the test.
    if (vertex_count > 0) {
        std::memcpy(mesh->points.data(), face.positions.data(), vertex_count * sizeof(mu::float3));
        std::memcpy(mesh->normals.data(), face.normals.data(), vertex_count * sizeof(mu::float3));
        std::memcpy(mesh->m_uv[0].data(), face.uv.data(), vertex_count * sizeof(mu::float2));
    }
    mesh->counts.resize(face.indices.size() / 3);
    for (int32_t& count : mesh->counts)
        count = 3;
    mesh->indices.assign(face.indices.data(), face.indices.size());
}

ms::MeshPtr MakeFaceMesh(SUFaceRef face, const MaterialCallback& callback)
{
    ms::MeshPtr mesh = identityMesh();
    SUMaterialRef material = SU_INVALID;
    bool front_side = true;
    // The back material is asked for only when the front lookup fails. If both fail, the handle
    // stays null and front_side stays true.
    if (SUFaceGetFrontMaterial(face, &material) != SU_ERROR_NONE &&
        SUFaceGetBackMaterial(face, &material) == SU_ERROR_NONE)
        front_side = false;
    // The id is taken before the callback and the scale after it. The callback gets a pointer to
    // this local handle, so a handle it replaced would change the scale but not the id.
    const int32_t material_id = GetMaterialId(material);
    if (callback)
        callback(&material);

    const UVScale scale = uvScaleOf(material);
    AppendTriangulatedFace(TriangulateFace(face, front_side, scale.s, scale.t), mesh);
    const size_t faces = mesh->counts.size();
    const size_t known = mesh->material_ids.size();
    mesh->material_ids.resize(faces);
    // Only the entries added by the resize are filled; ids that were already present stay as they
    // are.
    for (size_t f = known; f < faces; ++f)
        mesh->material_ids[f] = material_id;

    mesh->setupDataFlags();
    if (mesh->vertexCount() < 3)
        return nullptr;
    return mesh;
}

ms::MeshPtr MakeEntitiesMesh(SUEntitiesRef entities, const MaterialCallback& callback, SUModelRef model,
                             const ExportScope* scope)
{
    size_t face_count = 0;
    SUEntitiesGetNumFaces(entities, &face_count);
    if (face_count == 0)
        return nullptr;
    ms::MeshPtr mesh = identityMesh();
    std::vector<SUFaceRef> faces(face_count);
    size_t written = 0;
    SUEntitiesGetFaces(entities, face_count, faces.data(), &written);
    // Trimmed to the number delivered, so the loop does not meet handles that were left unfilled.
    faces.resize(written);

    // The filter holds for the export's root collection alone; faces inside definitions pass,
    // whatever their own selection state.
    const bool selected_only = scope && scope->selection_only != 0 && SUIsValid(entities) &&
                               SUAreEqual(entities, scope->root_entities);
    for (SUFaceRef face : faces) {
        const SUEntityRef entity = SUFaceToEntity(face);
        if (selected_only && !IsEntitySelected(model, entity, scope))
            continue;
        if (!IsDrawingElementVisible(SUFaceToDrawingElement(face), model))
            continue;
        // A face with fewer than 3 vertices yields null and adds nothing.
        if (ms::MeshPtr face_mesh = MakeFaceMesh(face, callback))
            mesh->append(*face_mesh);
    }
    return mesh;
}
