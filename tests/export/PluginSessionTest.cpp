/*
 * Hand-built scenes, meshes and materials are passed to the plugin session code, and the calls
 * that reach the plugin are compared with the expected ones, down to their texts, numbers and
 * vertex data. The recorder behind orva::plugin is state shared by the whole process, so tests
 * that use it run on a fixture that resets it. Small helpers build pooled meshes and transforms,
 * open a session with an empty call log, and filter the log by function. The later tests go
 * through the whole path from a scene to an unpacked folder on disk, including failures and parts
 * saved in parallel.
 */
#include "export/PluginSession.h"

#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"
#include "exchange/SceneCacheInputFile.h"
#include "exchange/SceneCacheOutputFile.h"
#include "exchange/SceneCacheSettings.h"
#include "meshutil/Text.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/orva/OrvaPluginCalls.h"
#include "platform/os/FilesystemError.h"
#include "platform/os/Parallel.h"
#include "scene/Material.h"
#include "scene/Pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace {

using orva::plugin::Call;

// Some tests end with the recorder's failure switches still on, such as failCreateSession and
// failSaves. The reset on both sides keeps that, and any recorded call, from reaching another
// test.
class PluginSessionTest : public testing::Test {
protected:
    void SetUp() override { orva::plugin::reset(); }
    void TearDown() override { orva::plugin::reset(); }
};

// A session of its own, destroyed at the end of the test; the calls recorded before it are
// forgotten.
struct TestSession {
    // The initializer runs before the constructor body, so the CreateSession call is itself among
    // the calls cleared there.
    PluginSession handle = CreateSession();
    TestSession() { orva::plugin::clearCalls(); }
    ~TestSession() { DestroySession(handle); }
};

// The calls that AddPluginTriangles makes for `mesh`.
std::vector<Call> trianglesOf(const ms::Mesh& mesh)
{
    TestSession session;
    AddPluginTriangles(session.handle, mesh);
    // The result is built before `session` is destroyed, so the DestroySession call is not in it.
    return orva::plugin::calls();
}

// Keeps the function names alone, for tests that care about the order of calls and not their
// arguments.
std::vector<std::string> functionsOf(const std::vector<Call>& calls)
{
    std::vector<std::string> names;
    for (const Call& c : calls)
        names.push_back(c.function);
    return names;
}

// The calls named `function`.
std::vector<Call> callsNamed(const std::string& function)
{
    std::vector<Call> result;
    for (const Call& c : orva::plugin::calls())
        if (c.function == function)
            result.push_back(c);
    return result;
}

// The scene model's placement record with a unit scale and no rotation unless given.
void place(ms::Transform& t, const std::string& path, mu::float3 position = {0, 0, 0})
{
    t.path = path;
    t.position = position;
    t.rotation = {0, 0, 0, 1};
    t.scale = {1, 1, 1};
}

ms::TransformPtr makeTransform(const std::string& path, const std::string& reference)
{
    auto t = ms::makePooled<ms::Transform>();
    place(*t, path);
    t->reference = reference;
    // Called once the fields are filled in. Tests that change a mesh's arrays after building it,
    // for example by adding submeshes, call it again.
    t->setupDataFlags();
    return t;
}

// A mesh of triangles over `points` (index list `indices`), one face per triangle, with one
// triangle submesh of material 9 over all indices when `submesh`.
ms::MeshPtr makeMesh(const std::string& path, std::vector<mu::float3> points, std::vector<int32_t> indices,
                     bool submesh = true)
{
    auto m = ms::makePooled<ms::Mesh>();
    place(*m, path);
    // Points, normals and UVs stay parallel, one of each per vertex. The UV repeats x and y, so a
    // sent UV can be traced back to its vertex.
    for (const mu::float3& p : points) {
        m->points.push_back(p);
        m->normals.push_back({0, 0, 1});
        m->m_uv[0].push_back({p.x, p.y});
    }
    for (int32_t i : indices)
        m->indices.push_back(i);
    // Whole triangles are counted: the two indices of a line give 2 / 3 = 0 faces, which leaves
    // counts and material_ids empty.
    for (size_t f = 0; f < indices.size() / 3; ++f) {
        m->counts.push_back(3);
        m->material_ids.push_back(9);
    }
    // The fields are index count, first index, topology (2 for triangles) and material id.
    if (submesh)
        m->submeshes.push_back({int32_t(indices.size()), 0, 2, 9});
    m->setupDataFlags();
    return m;
}

// Two triangles share the diagonal from 0 to 2, so four points give six corners. The triangle
// counts of 2 and the file size checked further down rest on this.
ms::MeshPtr makeQuad(const std::string& path)
{
    return makeMesh(path, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
}

TEST(TemplateIndex, NumbersTheTemplatesAndGivesZeroForOtherNames)
{
    // The match is exact: a capital letter or a trailing blank makes a name unknown. Unknown names
    // share the number 0 with template_custom, so the result alone does not tell the two apart.
    const std::pair<const char*, int32_t> cases[] = {
        {"template_custom", 0},       {"template_transparent", 1},  {"template_water", 2},
        {"template_car_paint", 3},    {"template_displacement", 4}, {"template_cloth", 5},
        {"template_custom_alpha", 6}, {"template_foliage", 7},      {"template_video", 8},
        {"template_grass", 9},        {"template_Water", 0},        {"", 0},
        {"template_water ", 0},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(TemplateIndex(name), number) << name;
}

// p mapped by the transform in the scene, then carried over to the renderer's axes and unit.
mu::float3 expectedRendererPoint(const ms::Transform& t, mu::float3 p)
{
    // Works the point out step by step, without a matrix, so that it can serve as an independent
    // check: scale first, then rotate, then move.
    const mu::float3 s{p.x * t.scale.x, p.y * t.scale.y, p.z * t.scale.z};
    const mu::float3 u{t.rotation.x, t.rotation.y, t.rotation.z};
    const float w = t.rotation.w;
    auto cross = [](mu::float3 a, mu::float3 b) {
        return mu::float3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    // For a unit quaternion with vector part u, the rotated point is s + 2 * (w * (u x s) + u x (u
    // x s)). A quaternion of another length would give a wrong point.
    const mu::float3 uv = cross(u, s), uuv = cross(u, uv);
    const mu::float3 r{s.x + 2 * (w * uv.x + uuv.x), s.y + 2 * (w * uv.y + uuv.y),
                       s.z + 2 * (w * uv.z + uuv.z)};
    const mu::float3 q{r.x + t.position.x, r.y + t.position.y, r.z + t.position.z};
    // The axes are permuted and the unit grows by 100: the scene point (1, 2, 3) becomes (-300,
    // -100, 200).
    return {-100 * q.z, -100 * q.x, 100 * q.y};
}

TEST(PluginNodeMatrix, PlacesRendererPointsAsTheTransformPlacesScenePoints)
{
    struct Case {
        mu::float3 position, scale;
        mu::quatf rotation;
    };
    const float h = std::sqrt(0.5f);
    // Translation alone, uneven scale alone, 90 degrees about y alone, then all three together.
    // The last quaternion is (1, 2, 3, 4) divided by its length, so the rotation is about no main
    // axis and a mixed-up component shows.
    const Case cases[] = {
        {{1, 2, 3}, {1, 1, 1}, {0, 0, 0, 1}},
        {{0, 0, 0}, {2, 3, 4}, {0, 0, 0, 1}},
        {{0, 0, 0}, {1, 1, 1}, {0, h, 0, h}},
        {{-4, 5, 0.5f}, {2, 0.5f, 3}, {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f}},
    };
    for (const Case& c : cases) {
        ms::Transform t;
        t.position = c.position;
        t.scale = c.scale;
        t.rotation = c.rotation;
        const PluginMatrix m = PluginNodeMatrix(t);
        // Points multiply the matrix from the left as rows, so the translation sits in elements 12
        // to 14, and elements 3, 7, 11 and 15 have to be 0, 0, 0 and 1.
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[7], 0.0f);
        EXPECT_EQ(m[11], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
        // The origin isolates the translation, the unit points isolate one axis each, and the last
        // point mixes all of them.
        for (mu::float3 p : {mu::float3{0, 0, 0}, mu::float3{1, 0, 0}, mu::float3{0, 1, 0},
                             mu::float3{0, 0, 1}, mu::float3{1.5f, -2, 0.25f}}) {
            // The renderer's local point, as the submesh path sends it, times the matrix.
            const float local[3] = {-100 * p.z, -100 * p.x, 100 * p.y};
            const mu::float3 expected = expectedRendererPoint(t, p);
            // Both sides are in the renderer's unit, a hundred times finer than the scene's, so
            // the tolerance of 1e-3 amounts to 1e-5 scene units.
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(local[0] * m[k] + local[1] * m[4 + k] + local[2] * m[8 + k] + m[12 + k],
                            expected[k], 1e-3)
                    << "component " << k << " of (" << p.x << ", " << p.y << ", " << p.z << ")";
        }
    }
    ms::Transform moved;
    place(moved, "/0/1", {1, 2, 3});
    const PluginMatrix m = PluginNodeMatrix(moved);
    // With unit scale and no rotation the matrix is the identity plus the converted position, so
    // exact comparison works: (1, 2, 3) appears as -300, -100, 200.
    EXPECT_EQ((PluginMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -300, -100, 200, 1}), m);
}

TEST_F(PluginSessionTest, MaterialSendsItsParametersByType)
{
    auto material = ms::makePooled<ms::Material>();
    material->id = 42;
    material->name = "Brick";
    // Appends one named parameter; `set` decides its type and bytes. The order of these calls is
    // the order in which the expected plugin calls appear.
    auto add = [&](const char* name, auto set) {
        ms::Variant v;
        v.name = name;
        set(v);
        material->params.push_back(std::move(v));
    };
    const std::string water = "template_water", unknown = "template_brick", map = "bricks.png";
    add("sides", [](ms::Variant& v) { v.setType1(2); });
    add("opacity", [](ms::Variant& v) { v.setType2(0.5f); });
    // The type says Float but the data is 12 bytes, room for three floats. It is not a single
    // number, so no call is expected for it.
    add("color", [](ms::Variant& v) {
        v.setType2(1.0f);
        v.type = ms::Variant::Float;
        v.data.resize(12);
    });
    // The stored size includes the terminating zero, while the strings in the expected calls end
    // before it.
    add("type", [&](ms::Variant& v) { v.setString(water.c_str(), water.size() + 1); });
    // A parameter named "type" goes out as a template number, not as a string. This unknown name
    // still makes a call, with the number 0.
    add("type", [&](ms::Variant& v) { v.setString(unknown.c_str(), unknown.size() + 1); });
    add("diffuse_map", [&](ms::Variant& v) { v.setString(map.c_str(), map.size() + 1); });
    // A parameter type that has no counterpart among the property calls; it is left out without
    // disturbing the others.
    add("points", [](ms::Variant& v) {
        v.type = ms::Variant::Elements16;
        v.data.resize(16);
    });
    auto texture = ms::makePooled<ms::Texture>();

    TestSession session;
    const uint64_t n = orva::plugin::sessionNumber(session.handle);
    // A texture is an asset too, but it must leave no trace in the log: the first expected call
    // already belongs to the material.
    AddPluginMaterial(session.handle, *texture);
    AddPluginMaterial(session.handle, *material);
    // The id travels as text and is the first argument of each call, tying the properties to the
    // material that OrvaAddMaterial opened.
    const std::vector<Call> expected = {
        {"OrvaAddMaterial", n, {u"42"}},
        {"OrvaSetMaterialStringProperty", n, {u"42", u"name", u"Brick"}},
        {"OrvaSetMaterialIntProperty", n, {u"42", u"sides"}, {2}},
        {"OrvaSetMaterialFloatProperty", n, {u"42", u"opacity"}, {}, {0.5f}},
        {"OrvaSetMaterialType", n, {u"42"}, {2}},
        {"OrvaSetMaterialType", n, {u"42"}, {0}},
        {"OrvaSetMaterialStringProperty", n, {u"42", u"diffuse_map", u"bricks.png"}},
    };
    EXPECT_EQ(orva::plugin::calls(), expected);
}

TEST_F(PluginSessionTest, NodesForVisibleMeshesAndDuplicatesForLaterReferences)
{
    auto scene = ms::makePooledScene();
    auto definition = makeQuad("/[Mesh]5");
    definition->visibility &= ~ms::Transform::kVisible; // definition meshes are hidden
    auto hidden = makeQuad("/hidden");
    hidden->visibility &= ~ms::Transform::kVisible;
    // Visible, but without faces or submeshes, so it yields no node of its own, and the reference
    // to it below yields nothing either.
    auto line = makeMesh("/line", {{0, 0, 0}, {1, 0, 0}}, {0, 1}, false);
    auto own = makeQuad("/own");
    // The order matters. /0/1 is the first visible user of the hidden definition and gets a real
    // node with its triangles; /0/2 and /0/3 then duplicate that node. /own was sent as a mesh, so
    // /0/4 duplicates it straight away. /nothing matches no entity and is passed over.
    scene->entities = {definition,
                       hidden,
                       line,
                       own,
                       makeTransform("/0/1", "/[Mesh]5"),
                       makeTransform("/0/2", "/[Mesh]5"),
                       makeTransform("/0/3", "/[Mesh]5"),
                       makeTransform("/0/4", "/own"),
                       makeTransform("/0/5", "/line"),
                       makeTransform("/0/6", "/nothing"),
                       makeTransform("/0/7", "")};
    auto hiddenReference = makeTransform("/0/8", "/[Mesh]5");
    hiddenReference->visibility = 0;
    scene->entities.push_back(hiddenReference);

    TestSession session;
    // One table serves the whole loop. It remembers which node first showed a mesh, which is how a
    // later reference becomes a duplicate instead of a second copy of the triangles.
    PluginNodeNames names;
    for (const ms::TransformPtr& e : scene->entities)
        AddPluginNode(session.handle, names, *scene, *e);

    EXPECT_EQ(functionsOf(orva::plugin::calls()),
              (std::vector<std::string>{"OrvaBeginNodeHint", "MaxAddTriangles", "OrvaEndNode",
                                        "OrvaBeginNodeHint", "MaxAddTriangles", "OrvaEndNode",
                                        "OrvaDuplicateNode", "OrvaDuplicateNode", "OrvaDuplicateNode"}));
    const std::vector<Call> begins = callsNamed("OrvaBeginNodeHint");
    ASSERT_EQ(begins.size(), 2u);
    EXPECT_EQ(begins[0].texts, (std::vector<std::u16string>{u"/own", u"/own"}));
    EXPECT_EQ(begins[0].numbers, (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(begins[1].texts, (std::vector<std::u16string>{u"/0/1", u"/0/1"}));
    const std::vector<Call> duplicates = callsNamed("OrvaDuplicateNode");
    ASSERT_EQ(duplicates.size(), 3u);
    // Each pair is the node to copy and the path of the new node; the call carries the new path
    // twice.
    const std::u16string expected[3][2] = {{u"/0/1", u"/0/2"}, {u"/0/1", u"/0/3"}, {u"/own", u"/0/4"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(duplicates[i].texts,
                  (std::vector<std::u16string>{expected[i][0], expected[i][1], expected[i][1]}));
        EXPECT_EQ(duplicates[i].numbers, std::vector<int64_t>{1});
    }
    // The key is the path of the mesh and the value the node that shows it. For the definition
    // this is /0/1, its first user, since the definition has no node itself. Entities that
    // produced no node are not entered.
    EXPECT_EQ(names, (PluginNodeNames{{"/own", u"/own"}, {"/[Mesh]5", u"/0/1"}}));
}

TEST_F(PluginSessionTest, SubmeshCornersAreReversedInTheRendererAxesAndUnit)
{
    auto mesh = makeMesh("/m", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 1, 0}}, {0, 1, 2, 2, 3, 0});
    // Vertex 0 gets a normal unlike the others and with two different components, so a wrong axis
    // order or sign shows. It should arrive as (-0, -0.6, 0.8).
    mesh->normals[0] = {0.6f, 0.8f, 0.0f};
    TestSession session;
    AddSubmeshTriangles(session.handle, *mesh, mesh->submeshes[0]);
    AddSubmeshTriangles(session.handle, *mesh, {6, 0, 1, 3}); // points topology: nothing

    const std::vector<Call> calls = orva::plugin::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, std::vector<std::u16string>{u"9"});
    EXPECT_EQ(calls[0].numbers, (std::vector<int64_t>{2, 0}));
    std::vector<float> positions, normals, uvs;
    // Running backwards over the whole submesh also flips the winding of each triangle: the
    // indices 0 1 2, 2 3 0 are sent as 0 3 2, 2 1 0.
    for (int k = 5; k >= 0; --k) {
        const size_t v = size_t(mesh->indices[size_t(k)]);
        const mu::float3 p = mesh->points[v], n = mesh->normals[v];
        positions.insert(positions.end(), {-100 * p.z, -100 * p.x, 100 * p.y});
        // Normals get the same change of axes as positions but not the factor 100, so they keep
        // their length. UVs are passed on unchanged.
        normals.insert(normals.end(), {-n.z, -n.x, n.y});
        uvs.insert(uvs.end(), {mesh->m_uv[0][v].x, mesh->m_uv[0][v].y});
    }
    EXPECT_EQ(calls[0].positions, positions);
    EXPECT_EQ(calls[0].normals, normals);
    EXPECT_EQ(calls[0].uvs, uvs);
    // The last corner sent is vertex 0, (1, 2, 3).
    EXPECT_EQ(std::vector<float>(positions.end() - 3, positions.end()),
              (std::vector<float>{-300, -100, 200}));
    EXPECT_EQ(std::vector<float>(normals.end() - 3, normals.end()), (std::vector<float>{-0.0f, -0.6f, 0.8f}));
}

TEST_F(PluginSessionTest, SubmeshesAreBuiltInParallelAndSentInTheirOrder)
{
    // Submeshes large enough that a parallel loop spreads them over several threads.
    constexpr int kSubmeshes = 32, kCorners = 3 * 1000;
    std::vector<mu::float3> points;
    std::vector<int32_t> indices;
    // Every corner has a point of its own whose x is the corner's number, so any position sent
    // tells which corner it came from.
    for (int i = 0; i < kCorners * kSubmeshes; ++i) {
        points.push_back({float(i), 0, 0});
        indices.push_back(i);
    }
    auto mesh = makeMesh("/m", points, indices, false);
    for (int s = 0; s < kSubmeshes; ++s)
        mesh->submeshes.push_back({kCorners, kCorners * s, 2, 100 + s});
    // makeMesh ran before the submeshes were added, so the flags are set up again.
    mesh->setupDataFlags();

    const std::vector<Call> calls = trianglesOf(*mesh);
    ASSERT_EQ(calls.size(), size_t(kSubmeshes));
    // The material id identifies the submesh, so finding 100 + s at position s proves the order
    // even when the threads finish in another one.
    for (int s = 0; s < kSubmeshes; ++s) {
        EXPECT_EQ(calls[size_t(s)].texts[0], mu::toWCS(std::to_string(100 + s)));
        EXPECT_EQ(calls[size_t(s)].numbers, (std::vector<int64_t>{kCorners / 3, 0}));
        // The first corner sent is the submesh's last, and its y is -100 times the scene x. For
        // submesh 0 that is corner 2999, hence -299900.
        EXPECT_EQ(calls[size_t(s)].positions[1], -100.0f * float(kCorners * s + kCorners - 1));
    }
}

TEST_F(PluginSessionTest, FaceWalkReadsEachCornerAtItsIndexAndSendsOneCallPerMaterialRun)
{
    // Faces of 3, 4 and 3 corners over 5 points in an order of their own, materials A, A, B. The
    // points are fewer than the corners, so a read at the corner position would run past them.
    auto mesh = ms::makePooled<ms::Mesh>();
    place(*mesh, "/m");
    const mu::float3 p[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}};
    // The normal carries the point's z and the UV is shifted by 10, so an attribute read from the
    // wrong vertex or the wrong array cannot match by chance.
    for (const mu::float3& point : p) {
        mesh->points.push_back(point);
        mesh->normals.push_back({point.z, 0, 1});
        mesh->m_uv[0].push_back({point.x + 10, point.y});
    }
    // With no submeshes the mesh is walked face by face. The indices split by the counts into 4 2
    // 0, then 3 2 1 0, then 1 4 3.
    mesh->counts = {3, 4, 3};
    mesh->indices = {4, 2, 0, 3, 2, 1, 0, 1, 4, 3};
    mesh->material_ids = {7, 7, 8};
    mesh->setupDataFlags();

    const std::vector<Call> calls = trianglesOf(*mesh);
    ASSERT_EQ(calls.size(), 2u);

    // Positions are expected just as they stand in the scene: unlike the submesh path, this one
    // neither reverses corners nor changes axes or unit.
    auto expected = [&](std::vector<int> vertices) {
        Call c{"MaxAddTriangles", calls[0].session};
        for (int v : vertices) {
            c.positions.insert(c.positions.end(), {p[v].x, p[v].y, p[v].z});
            c.normals.insert(c.normals.end(), {p[v].z, 0, 1});
            c.uvs.insert(c.uvs.end(), {p[v].x + 10, p[v].y});
        }
        return c;
    };
    // The quad 3 2 1 0 is split into 3 2 1 and 1 0 3. With the triangle before it, which has the
    // same material, that makes one call of three triangles.
    Call a = expected({4, 2, 0, 3, 2, 1, 1, 0, 3});
    a.texts = {u"7"};
    // Triangle count and mode. The face walk sends mode 4, where the submesh path sends 0.
    a.numbers = {3, 4};
    Call b = expected({1, 4, 3});
    b.texts = {u"8"};
    b.numbers = {1, 4};
    EXPECT_EQ(calls[0], a);
    EXPECT_EQ(calls[1], b);
}

TEST_F(PluginSessionTest, MalformedMeshesReadNothingOutsideTheirArrays)
{
    struct Case {
        const char* what;
        std::vector<int32_t> counts, indices;
        std::vector<ms::SubmeshData> submeshes;
        size_t normals;                        // how many normals the mesh has (its 3 points have 3)
        std::vector<int64_t> expected_numbers; // of each MaxAddTriangles call: count, mode
        std::vector<float> first_positions;    // of the first call
    };
    // A submesh reaching past the indices is skipped whole while the next one is still sent. Index
    // 7 with three points gives a zero position in its place, so the triangle count holds. Faces
    // of 3 + 3 corners over four indices stop after the first. The negative zeros come from
    // multiplying by -100 and compare equal to 0.
    const Case cases[] = {
        {"submesh past the indices",
         {},
         {0, 1, 2},
         {{6, 0, 2, 1}, {3, 0, 2, 1}},
         3,
         {1, 0},
         {-0.0f, -0.0f, 100, -0.0f, -100, 0, -0.0f, -0.0f, 0}},
        {"vertex outside the points",
         {},
         {0, 7, 2},
         {{3, 0, 2, 1}},
         3,
         {1, 0},
         {-0.0f, -0.0f, 100, -0.0f, -0.0f, 0, -0.0f, -0.0f, 0}},
        {"faces past the indices", {3, 3}, {0, 1, 2, 0}, {}, 3, {1, 4}, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"no normals", {3}, {0, 1, 2}, {}, 0, {1, 4}, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = ms::makePooled<ms::Mesh>();
        place(*mesh, "/m");
        mesh->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (size_t i = 0; i < c.normals; ++i)
            mesh->normals.push_back({0, 0, 1});
        for (int32_t n : c.counts)
            mesh->counts.push_back(n);
        for (int32_t i : c.indices)
            mesh->indices.push_back(i);
        for (const ms::SubmeshData& s : c.submeshes)
            mesh->submeshes.push_back(s);
        mesh->setupDataFlags();

        const std::vector<Call> calls = trianglesOf(*mesh);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].numbers, c.expected_numbers);
        EXPECT_EQ(calls[0].positions, c.first_positions);
        // Nine values, three per corner, are sent in every case, even when the mesh has no normals
        // and zeros take their place.
        EXPECT_EQ(calls[0].normals.size(), 9u);
        if (c.normals == 0) {
            EXPECT_EQ(calls[0].normals, std::vector<float>(9, 0.0f));
        }
    }
}

TEST_F(PluginSessionTest, FillSendsVersionMaterialsThenNodesOfTheImportedScene)
{
    auto scene = ms::makePooledScene();
    auto material = ms::makePooled<ms::Material>();
    material->id = 9;
    material->name = "Red";
    // The texture stands before the material, yet the call list below goes straight from the
    // version to the material.
    scene->assets = {ms::makePooled<ms::Texture>(), material};
    scene->entities = {makeQuad("/0"), makeTransform("/0/1", "/0")};

    PluginSession slot = nullptr;
    // Without a scene no session is created, and the slot stays null.
    FillPluginSession(slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(orva::plugin::calls().empty());

    FillPluginSession(slot, scene);
    ASSERT_NE(slot, nullptr);
    const uint64_t first = orva::plugin::sessionNumber(slot);
    // Materials come before the nodes whose triangles name them by id. The reference /0/1 becomes
    // a duplicate because /0 was sent just before it.
    EXPECT_EQ(functionsOf(orva::plugin::calls()),
              (std::vector<std::string>{"CreateSession", "OrvaSetMaterialVersion", "OrvaAddMaterial",
                                        "OrvaSetMaterialStringProperty", "OrvaBeginNodeHint",
                                        "MaxAddTriangles", "OrvaEndNode", "OrvaDuplicateNode"}));
    EXPECT_EQ(orva::plugin::calls()[1].numbers, std::vector<int64_t>{1});
    // Imported: the faces became a triangle submesh.
    EXPECT_EQ(callsNamed("MaxAddTriangles")[0].numbers, (std::vector<int64_t>{2, 0}));

    // A second fill replaces the session.
    orva::plugin::failCreateSession(true);
    // The old session is destroyed before the new one is requested, which is why CreateSession is
    // the last call. When creation fails, the slot ends up null instead of pointing to the
    // destroyed session.
    FillPluginSession(slot, scene);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(orva::plugin::calls().back().function, "CreateSession");
    EXPECT_EQ(callsNamed("DestroySession").at(0).session, first);
    EXPECT_EQ(orva::plugin::liveSessions(), 0u);
}

TEST_F(PluginSessionTest, PartSceneImportedAgainKeepsItsNormals)
{
    // A part's scene as the export reads it back from its scene cache.
    test_support::ScratchFolder scratch;
    const std::string path = scratch.file("_0.sc").string();
    {
        auto frame = ms::makePooledScene();
        frame->settings.handedness = 3;
        frame->settings.scale_factor = 39.370079f;
        auto mesh =
            makeMesh("/0", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, {0, 1, 2, 0, 2, 3}, false);
        // The square lies in the plane y = 0, so its normals must point along y; makeMesh's
        // default (0, 0, 1) would lie in the square itself.
        for (mu::float3& n : mesh->normals)
            n = {0, -1, 0};
        mesh->setupDataFlags();
        frame->entities = {mesh};
        ms::SceneCacheOutputFile file(path, ms::makeSceneCacheOutputSettings(1.0f, CacheExportSettings{}));
        file.write(frame, 0.0f);
        // The file has to be finished, and its object gone at the end of this block, before the
        // cache is opened for reading.
        ASSERT_TRUE(file.finish());
    }
    auto input = ms::SceneCacheInputFile::create(path);
    ASSERT_TRUE(input);
    ms::ScenePtr scene = input->getByIndex(0);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->entities.size(), 1u);
    const auto& read = static_cast<const ms::Mesh&>(*scene->entities[0]);
    ASSERT_EQ(read.normals.size(), read.points.size());
    std::vector<float> expected;
    // Expected normals are gathered before FillPluginSession gets the scene, so a change made to
    // them during that second import would show. The corners run backwards within each submesh, as
    // they are sent.
    for (const ms::SubmeshData& s : read.submeshes)
        for (int k = s.index_offset + s.index_count - 1; k >= s.index_offset; --k) {
            const mu::float3 n = read.normals[size_t(read.indices[size_t(k)])];
            expected.insert(expected.end(), {-n.z, -n.x, n.y});
        }
    // Without this check two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());

    PluginSession slot = nullptr;
    FillPluginSession(slot, scene);
    std::vector<float> sent;
    for (const Call& c : callsNamed("MaxAddTriangles"))
        sent.insert(sent.end(), c.normals.begin(), c.normals.end());
    // No TestSession owns this slot, so the session is destroyed by hand. The recorded calls were
    // copied into `sent` before that.
    DestroySession(slot);
    EXPECT_EQ(sent, expected);
    for (size_t i = 0; i < sent.size(); i += 3) // all of them unit length, not regenerated as zeros
        EXPECT_NEAR(sent[i] * sent[i] + sent[i + 1] * sent[i + 1] + sent[i + 2] * sent[i + 2], 1.0f, 1e-5f);
}

TEST_F(PluginSessionTest, SaveUnzipsThePluginsPackageIntoTheFolder)
{
    test_support::ScratchFolder scratch;
    TestSession session;
    PluginNodeNames names;
    auto scene = ms::makePooledScene();
    AddPluginNode(session.handle, names, *scene, *makeQuad("/0"));

    // A null session gives an empty path, and the folder is not created either.
    EXPECT_EQ(SavePluginPackage(nullptr, scratch.file("none")), std::filesystem::path());
    EXPECT_FALSE(std::filesystem::exists(scratch.file("none")));

    // Neither staging nor vxa exists yet, so the save has to create both levels.
    const std::filesystem::path vxa = scratch.file("staging") / "vxa";
    EXPECT_EQ(SavePluginPackage(session.handle, vxa), vxa);
    const std::vector<Call> saves = callsNamed("OrvaSaveRawToVxa");
    ASSERT_EQ(saves.size(), 1u);
    // The package is named after the folder it is written to: vxa/vxa.vxa.
    EXPECT_EQ(saves[0].texts[0], (vxa / "vxa.vxa").u16string());
    EXPECT_EQ(saves[0].numbers, std::vector<int64_t>{1});
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(vxa))
        files.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, hence the sort. The exact list also shows that the
    // package file itself is gone after unpacking.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"scene.json", "triangles.bin"}));
    // The quad's two triangles have 6 corners of 8 floats each: 3 for the position, 3 for the
    // normal and 2 for the UV, 192 bytes with 4-byte floats.
    EXPECT_EQ(std::filesystem::file_size(vxa / "triangles.bin"), 6u * 8 * sizeof(float));

    orva::plugin::failSaves(true);
    const std::filesystem::path failed = scratch.file("failed");
    // A failed save reports an empty path, but the folder made beforehand stays behind, empty.
    // Callers must go by the returned path and not by whether the folder exists.
    EXPECT_EQ(SavePluginPackage(session.handle, failed), std::filesystem::path());
    EXPECT_TRUE(std::filesystem::is_directory(failed));
    EXPECT_TRUE(std::filesystem::is_empty(failed));
}

TEST_F(PluginSessionTest, SaveIntoAFolderThatCannotBeMadeRaisesTheRuntimeText)
{
    test_support::ScratchFolder scratch;
    // An ordinary file takes the place of the parent folder, so nothing can be created below it.
    // The temporary stream is closed at the end of this statement.
    std::ofstream(scratch.file("file")) << "x";
    TestSession session;
    try {
        SavePluginPackage(session.handle, scratch.file("file") / "part");
        // Reached when the call above returns normally, so that a missing exception fails the test
        // instead of passing unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const os::FilesystemError& e) {
        EXPECT_STREQ(e.what(), "create_directories(p): invalid argument");
    }
    // The folder is created before the plugin is asked to save, so a failure there leaves no save
    // call.
    EXPECT_TRUE(callsNamed("OrvaSaveRawToVxa").empty());
}

TEST_F(PluginSessionTest, PartsSavedAtOnceTakeTurnsInThePlugin)
{
    test_support::ScratchFolder scratch;
    constexpr int kParts = 8;
    std::vector<ms::ScenePtr> scenes;
    for (int i = 0; i < kParts; ++i) {
        auto scene = ms::makePooledScene();
        scene->entities = {makeQuad("/0/" + std::to_string(i))};
        scenes.push_back(scene);
    }
    scenes.push_back(nullptr); // a part without scene: no session, no folder
    SharedExportProgress progress;
    // The body runs on several threads with one shared progress object and one output folder.
    // Every part has its own folder name, and the checks wait until the loop has ended.
    os::parallelFor(size_t(0), scenes.size(), [&](size_t i) {
        SavePartPackage(scenes[i], "_0_" + std::to_string(i), scratch.path(), progress);
    });
    // The part without a scene counts as well: 8 + 1 = 9. Otherwise progress would never reach the
    // total.
    EXPECT_EQ(progress.current.load(), uint64_t(kParts + 1));
    // The loop is parallel, but the saves inside the plugin must never overlap.
    EXPECT_EQ(orva::plugin::maxConcurrentSaves(), 1);
    EXPECT_EQ(orva::plugin::liveSessions(), 0u);
    for (int i = 0; i < kParts; ++i) {
        const std::filesystem::path folder = scratch.file("_0_" + std::to_string(i));
        EXPECT_TRUE(std::filesystem::exists(folder / "scene.json")) << folder;
        // Besides the unpacked scene.json, the package named after the part must have been
        // removed.
        EXPECT_FALSE(std::filesystem::exists(folder / ("_0_" + std::to_string(i) + ".vxa"))) << folder;
    }
    // Index 8 is the null scene, which leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(scratch.file("_0_" + std::to_string(kParts))));
}

} // namespace
