// The geometry that the walk sends into an open node: triangle batches of faces, the materials
// met on them, and image quads with their texture files. Lengths leave here in centimetres.
#include "facewalk/EntityWalker.h"
#include "facewalk/RubyCalls.h"

#include <vector>

namespace facewalk {
namespace {

// A created image rep, released at scope end.
struct ImageRep {
    // Has to be invalid before SUImageRepCreate, which does not overwrite a valid reference.
    SUImageRepRef ref = SU_INVALID;
    ImageRep() { SUImageRepCreate(&ref); }
    ~ImageRep() { SUImageRepRelease(&ref); }
};

// The name is inserted as it is, without escaping, as the plug-in library reads it.
std::u16string BuildMaterialXml(const std::u16string& name, const std::u16string& path)
{
    // Name and texture path are the two parts that vary; all else is the same for each image.
    return u"<Material><Name>" + name +
           u"</ Name><Type>Custom</Type><Opacity>1.0</Opacity><DiffuseColor>#FFFFFF</DiffuseColor>"
           u"<EmissiveColor>#FFFFFF</EmissiveColor><EmissiveStrength>0</EmissiveStrength>"
           u"<TintColor>#FFFFFF</TintColor><Roughness>0.4</Roughness><BumpAmount>1.0</BumpAmount>"
           u"<Metallic>0</Metallic><Specular>0.30</Specular><IndexOfRefraction>1.52</IndexOfRefraction>"
           u"<IsSolidGlass>false</IsSolidGlass><TextureWidth>1.0</TextureWidth>"
           u"<TextureHeight>1.0</TextureHeight><DiffuseTexture><Filepath>" +
           path +
           u"</Filepath><Brightness>1.0</Brightness><IsInverted>false</IsInverted>"
           u"<UseExplicitTransformation>false</UseExplicitTransformation><Width>1.0</Width>"
           u"<Height>1.0</Height><U_Offset>0.0</U_Offset><V_Offset>0.0</V_Offset><Rotation>0.0</Rotation>"
           u"</DiffuseTexture></Material>";
}

// The texture file's name: the last part after either separator, never a step out of the folder.
std::u16string SafeBaseName(const std::u16string& name)
{
    // "pics/old\a.png" gives "a.png". A name that ends in a separator gives an empty text, as do
    // "." and ".."; AddImageQuad then draws nothing.
    const size_t separator = name.find_last_of(u"\\/");
    std::u16string base = separator == std::u16string::npos ? name : name.substr(separator + 1);
    return base == u"." || base == u".." ? std::u16string() : base;
}

void append(std::vector<float>& out, std::initializer_list<double> values)
{
    // The values are computed in double and rounded to float just here.
    for (double v : values)
        out.push_back(float(v));
}

} // namespace

void EntityWalker::AddEntitiesFaces(SUEntitiesRef entities, SUMaterialRef material, double su, double sv)
{
    size_t n = 0;
    SUEntitiesGetNumFaces(entities, &n);
    std::vector<SUFaceRef> faces(n, SUFaceRef SU_INVALID);
    // n goes in as the room available and comes back as the number received, hence the trimming
    // below.
    if (n > 0)
        SUEntitiesGetFaces(entities, n, faces.data(), &n);
    faces.resize(std::min(n, faces.size()));
    // Hidden faces are left out one by one; WalkEntities has already counted them for the
    // progress.
    for (SUFaceRef face : faces)
        if (Shown(SUFaceToDrawingElement(face)))
            AddFace(face, material, su, sv);
}

void EntityWalker::AddFace(SUFaceRef face, SUMaterialRef inherited, double su, double sv)
{
    bool front = true;
    SUMaterialRef material = SU_INVALID;
    // The front material wins; the back is asked for when the front has none. The flag also picks
    // the side whose texture coordinates AddFaceMesh reads, so a face with neither material uses
    // the back's.
    if (SUFaceGetFrontMaterial(face, &material) != SU_ERROR_NONE) {
        SUFaceGetBackMaterial(face, &material);
        front = false;
    }
    bool is_inherited = false;
    // A face's own material beats the one handed down from its group or instance.
    if (SUIsInvalid(material) && SUIsValid(inherited)) {
        material = inherited;
        is_inherited = true;
    }
    // Stays empty when there is neither an own nor an inherited material, and the triangles are
    // then sent with an empty name.
    std::u16string name;
    if (SUIsValid(material)) {
        SUStringRef text = SU_INVALID;
        SUStringCreate(&text);
        SUMaterialGetName(material, &text);
        name = SuStringToWide(text);
        SUStringRelease(&text);
        // A material that the scripts' hash does not name yet is announced before triangles refer
        // to it.
        if (!hasValue(m_state.materialNames, WideToRubyUtf8String(name))) {
            int32_t id = 0;
            SUEntityGetID(SUMaterialToEntity(material), &id);
            call(m_infoModule, "add_material_to_map_C", INT2NUM(id));
        }
    }
    // su and sv were read from the inherited material's texture and mean nothing for a face's own
    // material.
    if (!is_inherited)
        su = sv = 1;
    // Untextured coordinates come in inches; the renderer counts them in metres.
    SUTextureRef texture = SU_INVALID;
    // Also taken when there is no material at all. The factor is 1 before this in each untextured
    // case, so a coordinate of 100 inches becomes 2.54.
    if (SUMaterialGetTexture(material, &texture) != SU_ERROR_NONE) {
        su *= 0.0254;
        sv *= 0.0254;
    }
    AddFaceMesh(name, face, front, su, sv);
}

void EntityWalker::AddFaceMesh(const std::u16string& material, SUFaceRef face, bool front, double su,
                               double sv)
{
    // One helper per face, kept until the walker ends: a face reached through several instances is
    // triangulated once, and try_emplace tells whether this is the first time.
    auto [cached, made] = m_meshHelpers.try_emplace(face.ptr, SUMeshHelperRef SU_INVALID);
    if (made)
        SUMeshHelperCreate(&cached->second, face);
    const SUMeshHelperRef helper = cached->second;
    size_t vertex_count = 0, triangle_count = 0;
    SUMeshHelperGetNumVertices(helper, &vertex_count);
    SUMeshHelperGetNumTriangles(helper, &triangle_count);
    // Covers a helper that could not be made as well, since the counts then stay 0.
    if (vertex_count == 0)
        return;
    std::vector<size_t> indices(3 * triangle_count);
    std::vector<SUPoint3D> vertices(vertex_count), stq(vertex_count);
    std::vector<SUVector3D> normals(vertex_count);
    size_t got = 0;
    SUMeshHelperGetVertexIndices(helper, indices.size(), indices.data(), &got);
    // Rounds down to whole triangles: 8 indices received would leave 6, so the count sent below
    // fits the arrays.
    indices.resize(std::min(got, indices.size()) / 3 * 3);
    SUMeshHelperGetVertices(helper, vertex_count, vertices.data(), &got);
    SUMeshHelperGetNormals(helper, vertex_count, normals.data(), &got);
    if (front)
        SUMeshHelperGetFrontSTQCoords(helper, vertex_count, stq.data(), &got);
    else
        SUMeshHelperGetBackSTQCoords(helper, vertex_count, stq.data(), &got);
    // Set for merged nodes; otherwise the node's own matrix places the vertices. Just the local
    // copies are changed, so the cached helper gives the same untransformed points to the next
    // node.
    if (const SUTransformation* transform = m_state.meshTransform) {
        for (SUPoint3D& v : vertices)
            SUPoint3DTransform(transform, &v);
        // A normal is a direction and must not take on the translation that a point does, hence
        // the separate function.
        for (SUVector3D& n : normals)
            n = TransformNormal(*transform, n);
    }
    // The plug-in gets no index list, so shared vertices are written out again for each corner:
    // two triangles make 6 corners, 18 position floats and 12 texture floats.
    std::vector<float> positions, out_normals, uvs;
    positions.reserve(indices.size() * 3);
    out_normals.reserve(indices.size() * 3);
    uvs.reserve(indices.size() * 2);
    const double cm = centimetres_per_inch;
    for (size_t i : indices) {
        const SUPoint3D& v = vertices[i];
        const SUVector3D& n = normals[i];
        const SUPoint3D& c = stq[i];
        // The first two axes are exchanged and inches become centimetres: (1, 2, 3) is sent as
        // (5.08, 2.54, 7.62). Normals need the same exchange, or they would no longer fit the
        // surface.
        append(positions, {v.y * cm, v.x * cm, v.z * cm});
        append(out_normals, {n.y, n.x, n.z});
        // The coordinates are homogeneous and must be divided by their third part; v also changes
        // sign. With a scale of 1, (2, 4, 2) gives (1, -2).
        append(uvs, {c.x / c.z * su, -c.y / c.z * sv});
    }
    m_plugin.MaxAddTriangles(m_state.modelPointer, material.c_str(), int32_t(indices.size() / 3),
                             positions.data(), out_normals.data(), uvs.data(), 0);
}

void EntityWalker::AddImageNode(SUImageRef image, const FloatMatrix& matrix, const std::u16string& name,
                                bool merged, const SUTransformation& merge)
{
    // WalkEntities has the merged node open already, so there is no begin or end here and the name
    // goes unused.
    if (merged) {
        AddImageQuad(image, merge);
        return;
    }
    int32_t image_id = 0;
    SUEntityGetID(SUImageToEntity(image), &image_id);
    // The material half of the key is 0, as an image takes no material from its parents; its id
    // alone tells it apart.
    std::u16string& existing = NodeName(image_id, 0);
    m_plugin.OrvaDeleteNode(m_state.modelPointer, name.c_str());
    if (!existing.empty()) {
        m_plugin.OrvaDuplicateNode(m_state.modelPointer, existing.c_str(), name.c_str(), matrix.data(),
                                   name.c_str());
        return;
    }
    m_plugin.OrvaBeginNode(m_state.modelPointer, name.c_str(), matrix.data(), name.c_str());
    // Identity, because the matrix given to OrvaBeginNode already places the collection in the
    // world.
    AddImageQuad(image, identity);
    m_plugin.OrvaEndNode(m_state.modelPointer);
    // Recorded for the next path that reaches this image, which then duplicates this node, even if
    // AddImageQuad found nothing to draw.
    NodeName(image_id, 0) = name;
}

void EntityWalker::AddImageQuad(SUImageRef image, const SUTransformation& transform)
{
    SUStringRef text = SU_INVALID;
    SUStringCreate(&text);
    SUImageGetFileName(image, &text);
    const std::u16string file_name = SuStringToWide(text);
    SUStringRelease(&text);
    // Just the backslash is cut for the material's name, while the file name loses both
    // separators: "/pics/a.png" stays whole as the name and gives "a.png" as the base.
    const size_t backslash = file_name.rfind(u'\\');
    const std::u16string name =
        backslash == std::u16string::npos ? file_name : file_name.substr(backslash + 1);
    const std::u16string base = SafeBaseName(name);
    if (name.empty() || base.empty())
        return;

    // Fetched before the material hash is touched, so an image without data leaves no entry there.
    ImageRep rep;
    if (SUImageGetImageRep(image, rep.ref) == SU_ERROR_NO_DATA)
        return;

    // Images and face materials share this hash. An image whose name is already listed saves no
    // file and uses the material of that name.
    const VALUE material_map = toHash(global("$orvaConverter_material_map"));
    const VALUE key = WideToRubyUtf8String(name);
    if (!hasValue(material_map, key)) {
        // Entered before the file is written, so the next image of the same name skips this whole
        // block.
        setValue(material_map, key, INT2FIX(1));
        const VALUE model = call(constant("Sketchup"), "active_model");
        const std::u16string folder = RubyToWide(call(m_infoModule, "get_texture_dir", model));
        int64_t pid = 0;
        SUEntityGetPersistentID(SUImageToEntity(image), &pid);
        // The persistent id keeps apart files of equal base name: image 57 with "a.png" becomes
        // "57_a.png" in the texture folder.
        const std::u16string path = folder + u"/" + Decimal(pid) + u"_" + base;
        // SUImageRepSaveToFile takes a UTF-8 path, so a SketchUp string does the conversion from
        // UTF-16.
        SUStringRef utf16 = SU_INVALID;
        SUStringCreateFromUTF16(&utf16, path.c_str());
        size_t length = 0;
        SUStringGetUTF8Length(utf16, &length);
        std::string utf8(length + 1, '\0');
        SUStringGetUTF8(utf16, utf8.size(), utf8.data(), &length);
        SUStringRelease(&utf16);
        SUImageRepSaveToFile(rep.ref, utf8.c_str());
        // Comes after the save, so the file has been written when the plug-in receives its path.
        m_plugin.AddMaterial(m_state.modelPointer, name.c_str(), BuildMaterialXml(name, path).c_str());
    }

    size_t width = 0, height = 0;
    SUImageRepGetPixelDimensions(rep.ref, &width, &height);
    SUTransformation image_transform = identity;
    SUImageGetTransform(image, &image_transform);
    // Joins the image's own placement with the way into the node, which is identity unless the
    // node is merged.
    const SUTransformation placed = MultiplyTransformD(transform, image_transform);
    const double w = double(width), h = double(height);
    // The corners are in pixels, and the transform brings them to size. For 200 by 100, b is (0,
    // 100), c (200, 0) and d (200, 100). The triangles a, d, b and d, a, c share the diagonal and
    // turn the same way.
    SUPoint3D a{0, 0, 0}, b{0, h, 0}, c{w, 0, 0}, d{w, h, 0};
    std::vector<float> positions;
    const double cm = centimetres_per_inch;
    // Like face positions and node matrices, the first two axes are exchanged.
    for (SUPoint3D* corner : {&a, &d, &b, &d, &a, &c}) {
        // A copy, because a and d are used twice and would otherwise be transformed twice.
        SUPoint3D p = *corner;
        SUPoint3DTransform(&placed, &p);
        append(positions, {p.y * cm, p.x * cm, p.z * cm});
    }
    // Follows the corner order a, d, b, d, a, c, with v negative as for faces; d, the far corner,
    // is (1, -1). A change to the order above must be made here too.
    const float uvs[12] = {0, 0, 1, -1, 0, -1, 1, -1, 0, 0, 1, 0};
    m_plugin.MaxAddTriangles(m_state.modelPointer, name.c_str(), 2, positions.data(), nullptr, uvs, 2);
}

} // namespace facewalk
