/*
 * Checks how faces become meshes, from one face up to a whole entity collection. TriangulateFace
 * gives flat arrays, AppendTriangulatedFace adds them to an ms::Mesh, MakeFaceMesh picks the side
 * and texture scale from the materials, and MakeEntitiesMesh joins the faces of a collection. The
 * triangulation test compares with the SDK's own mesh helper, so it pins only what is changed on
 * top: winding, sign and scale. The last test covers the scope that limits an export to selected
 * faces.
 */
#include "tests/sketchup/ReaderTestSupport.h"

#include "scene/Pool.h"
#include "sketchup/FaceMesh.h"
#include "sketchup/Selection.h"

#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using namespace reader_test;

// Seen from above, the square runs counter-clockwise and the hole clockwise, and the front normal
// points along +z.
const std::vector<SUPoint3D> kSquare = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
const std::vector<SUPoint3D> kHole = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};

// What the mesh helper itself gives for a face.
struct HelperOutput {
    std::vector<size_t> indices;
    std::vector<SUPoint3D> vertices, stq;
};

// The counts are read first because the caller supplies the buffers: three indices per triangle,
// and one position and one STQ value per vertex. The results are copied out, so the helper can be
// released before returning.
HelperOutput helperOf(SUFaceRef face, bool front)
{
    SUMeshHelperRef helper{};
    SUMeshHelperCreate(&helper, face);
    size_t vertices = 0, triangles = 0, n = 0;
    SUMeshHelperGetNumVertices(helper, &vertices);
    SUMeshHelperGetNumTriangles(helper, &triangles);
    HelperOutput out{std::vector<size_t>(3 * triangles), std::vector<SUPoint3D>(vertices),
                     std::vector<SUPoint3D>(vertices)};
    SUMeshHelperGetVertexIndices(helper, out.indices.size(), out.indices.data(), &n);
    SUMeshHelperGetVertices(helper, vertices, out.vertices.data(), &n);
    if (front)
        SUMeshHelperGetFrontSTQCoords(helper, vertices, out.stq.data(), &n);
    else
        SUMeshHelperGetBackSTQCoords(helper, vertices, out.stq.data(), &n);
    SUMeshHelperRelease(&helper);
    return out;
}

class FaceMesh : public ReaderTest {};

TEST_F(FaceMesh, TriangulationReversesTheWindingAndScalesTheTextureCoordinates)
{
    std::vector<su::STQ> uv;
    // One value for each of the four outer and four hole vertices. A q of 2 makes a missing
    // division by q show up.
    for (int k = 0; k < 8; ++k)
        uv.push_back({double(k), double(10 - k), 2.0});
    SUFaceRef face = model->addFace(root(), {.outer = kSquare, .holes = {kHole}, .front_uv = uv});
    const HelperOutput helper = helperOf(face, true);
    ASSERT_EQ(helper.vertices.size(), 8u);
    // Eight vertices with one hole need 8 + 2 - 2 = 8 triangles, which is 24 indices.
    ASSERT_GE(helper.indices.size(), 24u);

    const TriangulatedFace out = TriangulateFace(face, true, 0.5, 3.0);
    ASSERT_EQ(out.indices.size(), helper.indices.size());
    for (size_t t = 0; t < helper.indices.size(); t += 3) {
        // The first corner stays and the other two swap, so (a, b, c) becomes (a, c, b).
        EXPECT_EQ(out.indices[t], int32_t(helper.indices[t]));
        EXPECT_EQ(out.indices[t + 1], int32_t(helper.indices[t + 2]));
        EXPECT_EQ(out.indices[t + 2], int32_t(helper.indices[t + 1]));
    }
    ASSERT_EQ(out.positions.size(), 24u);
    ASSERT_EQ(out.normals.size(), 24u);
    ASSERT_EQ(out.uv.size(), 16u);
    for (size_t v = 0; v < 8; ++v) {
        EXPECT_EQ(out.positions[3 * v], float(helper.vertices[v].x));
        EXPECT_EQ(out.positions[3 * v + 1], float(helper.vertices[v].y));
        // Only the winding is reversed; the normal still points to the face's front.
        EXPECT_EQ(out.normals[3 * v + 2], 1.0f);
        // Each coordinate is divided by q and then scaled, and v also changes sign. With s = 4, t
        // = 6 and q = 2, u is 4 / 2 * 0.5 = 1 and v is -6 / 2 * 3 = -9.
        EXPECT_EQ(out.uv[2 * v], float(helper.stq[v].x / 2.0 * 0.5)) << v;
        EXPECT_EQ(out.uv[2 * v + 1], float(-helper.stq[v].y / 2.0 * 3.0)) << v;
    }

    ms::MeshPtr mesh = ms::makePooled<ms::Mesh>();
    AppendTriangulatedFace(out, mesh);
    EXPECT_EQ(mesh->points.size(), 8u);
    EXPECT_EQ(mesh->m_uv[0].size(), 8u);
    EXPECT_EQ(mesh->counts.size(), helper.indices.size() / 3);
    EXPECT_EQ(mesh->counts[0], 3);
    // The mesh was empty before, so the indices are taken over without an offset.
    EXPECT_EQ(mesh->indices[1], out.indices[1]);
}

TEST_F(FaceMesh, MaterialSideAndScaleOfEachFace)
{
    const su::TextureSpec texture{
        .file_name = "t.png", .width = 8, .height = 8, .width_inches = 40, .height_inches = 20};
    SUMaterialRef textured = model->addMaterial({.name = "Textured", .texture = texture});
    SUMaterialRef plain = model->addMaterial({.name = "Plain", .ids = {.persistent_id = 2147483648LL}});
    su::MaterialSpec metallic_spec{.name = "Metal", .workflow = SUMaterialWorkflow_PBRMetallicRoughness};
    metallic_spec.metallic = {.enabled = true, .texture = texture};
    SUMaterialRef metallic = model->addMaterial(metallic_spec);
    // Counted through its enabled AO texture; the scale comes from the first texture that exists.
    su::MaterialSpec rough_spec{.name = "Rough", .workflow = SUMaterialWorkflow_PBRMetallicRoughness};
    rough_spec.roughness = {
        .enabled = false,
        .texture = su::TextureSpec{.width = 2, .height = 2, .width_inches = 4, .height_inches = 8}};
    rough_spec.ao = {.enabled = true, .texture = texture};
    SUMaterialRef rough = model->addMaterial(rough_spec);

    // One row gives a face's two materials, the side and material that must be picked, and the
    // scales passed to TriangulateFace for builds with and without the physically based calls.
    struct Case {
        const char* what;
        SUMaterialRef front, back;
        bool front_side;
        SUMaterialRef chosen;
        double s_scale, t_scale; // reference build
        double s_older, t_older; // builds without the physically based calls
    };
    const double inch = 0.0254;
    // Without a texture the scale is 0.0254, metres per inch. A base texture gives 1, and one
    // found only in a physically based slot gives one over its size in inches, so 40 by 20 becomes
    // 1/40 and 1/20. The last row takes 1/4 and 1/8 from the disabled roughness texture, not the
    // AO texture's size.
    const Case cases[] = {
        {"no material", {}, {}, true, {}, inch, inch, inch, inch},
        {"front colour", plain, {}, true, plain, inch, inch, inch, inch},
        {"back only", {}, plain, false, plain, inch, inch, inch, inch},
        {"front and back", textured, plain, true, textured, 1, 1, 1, 1},
        {"metallic texture only", metallic, {}, true, metallic, 1.0 / 40, 1.0 / 20, inch, inch},
        {"disabled roughness texture before AO", rough, {}, true, rough, 1.0 / 4, 1.0 / 8, inch, inch},
    };
    for (const Case& c : cases) {
        SUFaceRef face = model->addFace(root(), {.outer = kSquare, .front = c.front, .back = c.back});
        std::vector<SUMaterialRef> seen;
        ms::MeshPtr mesh = MakeFaceMesh(face, [&](SUMaterialRef* m) { seen.push_back(*m); });
        ASSERT_TRUE(mesh) << c.what;
        // The callback runs once per face, even for a face without material, which passes an
        // invalid reference.
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_TRUE(SUAreEqual(seen[0], c.chosen)) << c.what;
        const int32_t id = GetMaterialId(c.chosen);
        // Material ids are stored per triangle, not per face or per vertex.
        ASSERT_EQ(mesh->material_ids.size(), mesh->counts.size()) << c.what;
        for (int32_t m : mesh->material_ids)
            EXPECT_EQ(m, id) << c.what;
        const bool pbr = SU_HAS_PBR_MATERIALS;
        const TriangulatedFace expected =
            TriangulateFace(face, c.front_side, pbr ? c.s_scale : c.s_older, pbr ? c.t_scale : c.t_older);
        ASSERT_EQ(mesh->m_uv[0].size() * 2, expected.uv.size()) << c.what;
        for (size_t v = 0; v < mesh->m_uv[0].size(); ++v) {
            EXPECT_EQ(mesh->m_uv[0][v].x, expected.uv[2 * v]) << c.what;
            EXPECT_EQ(mesh->m_uv[0][v].y, expected.uv[2 * v + 1]) << c.what;
        }
        EXPECT_EQ(mesh->points.size(), 4u);
        EXPECT_TRUE(mesh->position == (mu::float3{0, 0, 0})) << c.what;
    }
    // The persistent id 2147483648 is one above the largest int32_t. Cutting it to 32 bits would
    // give a negative number, but the material id has to be 1.
    EXPECT_EQ(GetMaterialId(plain), 1);
    // The back side's coordinates differ from the front's (the projection is mirrored).
    SUFaceRef face = model->addFace(root(), {.outer = kSquare});
    EXPECT_NE(TriangulateFace(face, true, 1, 1).uv, TriangulateFace(face, false, 1, 1).uv);
    // An empty callback is fine.
    EXPECT_TRUE(MakeFaceMesh(face, {}));
}

TEST_F(FaceMesh, DegenerateFaceGivesNoMesh)
{
    SUFaceRef face = model->addFace(root(), {.outer = kSquare});
    // The square itself is sound; the failure is forced on the helper's vertex count. The result
    // must be a null mesh, not an empty one.
    su::failNext("SUMeshHelperGetNumVertices", SU_ERROR_INVALID_INPUT);
    EXPECT_FALSE(MakeFaceMesh(face, {}));
}

TEST_F(FaceMesh, CollectionsOfFaces)
{
    SUComponentDefinitionRef empty = model->addDefinition({});
    model->addEdge(model->entitiesOf(empty), {0, 0, 0}, {1, 0, 0});
    // A collection without faces gives null, while one whose faces are all hidden gives a mesh
    // with nothing in it. Callers have to handle both.
    EXPECT_FALSE(MakeEntitiesMesh(model->entitiesOf(empty), {}, model.ref()));

    SUComponentDefinitionRef hidden = model->addDefinition({});
    model->addFace(model->entitiesOf(hidden), {.outer = kSquare, .hidden = true});
    ms::MeshPtr none = MakeEntitiesMesh(model->entitiesOf(hidden), {}, model.ref());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->points.empty());
    EXPECT_TRUE(none->counts.empty());

    SUMaterialRef red = model->addMaterial({.name = "Red"});
    SUComponentDefinitionRef two = model->addDefinition({});
    model->addFace(model->entitiesOf(two), {.outer = kSquare, .front = red});
    model->addFace(model->entitiesOf(two), {.outer = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}});
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    ms::MeshPtr mesh = MakeEntitiesMesh(
        model->entitiesOf(two),
        [&](SUMaterialRef*) {
            // The lock keeps the list intact even if the callback were to run on several threads,
            // so the check below can report it.
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(std::this_thread::get_id());
        },
        model.ref());
    ASSERT_TRUE(mesh);
    // The square adds 4 points and 2 triangles, the second face 3 points and 1 triangle. The third
    // material id thus belongs to the face without material and is 0.
    EXPECT_EQ(mesh->points.size(), 7u);
    EXPECT_EQ(mesh->counts.size(), 3u);
    EXPECT_EQ(mesh->material_ids.size(), 3u);
    EXPECT_EQ(mesh->material_ids[0], GetMaterialId(red));
    EXPECT_EQ(mesh->material_ids[2], 0);
    // The second face's indices come after the first face's points.
    EXPECT_EQ(mesh->indices[6], 4);
    // One call per face, each on the thread that called MakeEntitiesMesh, so callbacks may use
    // state tied to that thread.
    EXPECT_EQ(threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
}

TEST_F(FaceMesh, SelectionOnlyExportDropsUnselectedRootFacesOnly)
{
    SUFaceRef selected = model->addFace(root(), {.outer = kSquare});
    model->addFace(root(), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});
    SUComponentDefinitionRef d = model->addDefinition({});
    model->addFace(model->entitiesOf(d), {.outer = kSquare});
    model->addFace(model->entitiesOf(d), {.outer = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}});

    const std::unordered_set<int32_t> ids = {idOf(selected)};
    // The scope holds a pointer to the id set, so the set must outlive it.
    const ExportScope scope{1, root(), &ids};
    EXPECT_EQ(MakeEntitiesMesh(root(), {}, model.ref(), &scope)->points.size(), 4u);
    // Neither face of this definition is in the set, yet all 4 + 3 points stay: the filter applies
    // only to the collection named as the scope's root.
    EXPECT_EQ(MakeEntitiesMesh(model->entitiesOf(d), {}, model.ref(), &scope)->points.size(), 7u);
    // Not selection-only, or no export: every face.
    const ExportScope everything{0, root(), &ids};
    EXPECT_EQ(MakeEntitiesMesh(root(), {}, model.ref(), &everything)->points.size(), 7u);
    EXPECT_EQ(MakeEntitiesMesh(root(), {}, model.ref())->points.size(), 7u);

    // The export's process-wide values reach only the readers it hands its scope to.
    ExportSelectionOnly = 1;
    ExportRootEntities = root();
    SelectedEntityIds = ids;
    // Clears the process-wide values on leaving the test, so that no later test runs as a
    // selection-only export.
    struct Reset {
        ~Reset()
        {
            ExportSelectionOnly = 0;
            ExportRootEntities = {};
            SelectedEntityIds.clear();
        }
    } reset;
    const ExportScope running = CurrentExportScope();
    EXPECT_EQ(running.selection_only, 1);
    EXPECT_TRUE(SUAreEqual(running.root_entities, root()));
    EXPECT_EQ(running.selected_ids, &SelectedEntityIds);
    EXPECT_EQ(MakeEntitiesMesh(root(), {}, model.ref(), &running)->points.size(), 4u);
    // The process-wide values are still set here, but without a scope argument they have no
    // effect.
    EXPECT_EQ(MakeEntitiesMesh(root(), {}, model.ref())->points.size(), 7u);
}

} // namespace
