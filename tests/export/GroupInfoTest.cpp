/*
 * Compares the text from WriteGroupInfo byte for byte with stored fixture files, and checks
 * FormatModelEntry, SceneHasMesh and PivotRotation on small tables. A FixtureCase lists its parts
 * as PartSpec values; the parameterised test turns each into a PartContext with a scene and a
 * pivot, adds them to a fresh ExportContext in the listed order and writes that out. The scenes
 * are built by hand, so no model is needed.
 */
#include "export/GroupInfo.h"
#include "export/PartContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "scene/Mesh.h"
#include "scene/Pool.h"

namespace {

// What a part's scene holds. NoScene leaves the scene pointer null, while PointlessMesh has a mesh
// entity with zero points; ReferencedMesh reaches its mesh through a transform.
enum class Geometry { NoScene, PointlessMesh, Mesh, ReferencedMesh };

// The points lie on the x axis at 0, 1, 2 and so on; no faces are set, as these tests depend on
// the number of points alone.
ms::MeshPtr MakeMesh(const std::string& path, int points)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = path;
    for (int i = 0; i < points; ++i)
        mesh->points.push_back({float(i), 0, 0});
    return mesh;
}

ms::TransformPtr MakeTransform(const std::string& path, const std::string& reference)
{
    auto transform = ms::makePooled<ms::Transform>();
    transform->path = path;
    transform->reference = reference;
    return transform;
}

// For ReferencedMesh the transform's reference and the mesh's path must be the same string, since
// the path is what links the two.
ms::ScenePtr MakeScene(Geometry geometry)
{
    ms::ScenePtr scene = ms::makePooledScene();
    switch (geometry) {
    case Geometry::NoScene: return nullptr;
    case Geometry::PointlessMesh: scene->entities.push_back(MakeMesh("/0/1", 0)); break;
    case Geometry::Mesh: scene->entities.push_back(MakeMesh("/0/1", 3)); break;
    case Geometry::ReferencedMesh:
        scene->entities.push_back(MakeTransform("/0/1", "/[Mesh]7"));
        scene->entities.push_back(MakeMesh("/[Mesh]7", 3));
        break;
    }
    return scene;
}

// The matrix is indexed flat, four floats to an axis, so 12 to 14 hold the translation.
mu::float4x4 Translation(float x, float y, float z)
{
    mu::float4x4 m = mu::float4x4::identity();
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

mu::float4x4 Scale(float x, float y, float z)
{
    mu::float4x4 m = mu::float4x4::identity();
    m[0] = x, m[5] = y, m[10] = z;
    return m;
}

// The pivot stands last and defaults to the identity, so a case names it only when it matters.
struct PartSpec {
    std::string path_key;
    std::string title;
    Geometry geometry;
    mu::float4x4 pivot = mu::float4x4::identity();
};

// The fixture name is both the file name without ".json" and the suffix of the test name, so it
// must be unique and keep to letters, digits and underscores.
struct FixtureCase {
    const char* fixture;
    std::vector<PartSpec> parts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixtureCase. Without it, parameters would print as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.fixture; }

std::string ReadFixture(const std::string& name)
{
    // Binary mode keeps the line endings as stored, which a byte comparison depends on.
    std::ifstream in(std::string(MF_EXPORT_FIXTURES) + "/groupinfo/" + name + ".json", std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GroupInfoFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(GroupInfoFixture, MatchesByteForByte)
{
    ExportContext context;
    for (const PartSpec& spec : GetParam().parts) {
        auto part = std::make_shared<PartContext>(spec.path_key, spec.title);
        part->scene = MakeScene(spec.geometry);
        part->pivot_transform = spec.pivot;
        // The lambda captures the loop's part by reference, so it is valid only within this pass.
        context.FindOrAddPart(spec.path_key, [&] { return part; });
    }
    EXPECT_EQ(WriteGroupInfo(context), ReadFixture(GetParam().fixture));
}

mu::float4x4 Mirror() { return Scale(-1, 1, 1); }
// Axes of length zero have no direction to take a rotation from; the x translation of 1 remains.
mu::float4x4 ZeroScaled()
{
    mu::float4x4 m = Scale(0, 0, 0);
    m[12] = 1;
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, GroupInfoFixture,
    testing::Values(
        FixtureCase{"empty_table", {}}, FixtureCase{"root_only", {{"/0", "Default Group", Geometry::Mesh}}},
        FixtureCase{"translation", {{"/0", "Default Group", Geometry::Mesh, Translation(1, 2, 3)}}},
        FixtureCase{"mirror", {{"/0", "Default Group", Geometry::Mesh, Mirror()}}},
        // A pivot within 1e-4 of the identity writes no transform.
        FixtureCase{"collapse",
                    {{"/0", "Default Group", Geometry::Mesh, Translation(0, 0, 9e-5f)},
                     {"/0/12", "Chair", Geometry::Mesh},
                     {"/0/13", "Table", Geometry::ReferencedMesh},
                     {"/0/13/14", "Leg", Geometry::Mesh}}},
        // The assembly has no mesh of its own and stands before its children; the root group still
        // lists it.
        FixtureCase{"meshless_before_child",
                    {{"/0", "Default Group", Geometry::NoScene},
                     {"/0/13", "Assembly", Geometry::PointlessMesh},
                     {"/0/13/14", "Bolt", Geometry::Mesh},
                     {"/0/13/15", "Nut", Geometry::ReferencedMesh}}},
        FixtureCase{"zero_scaled", {{"/0", "Default Group", Geometry::Mesh, ZeroScaled()}}},
        FixtureCase{"hostile_title", {{"/0", "Say \"hi\" \\ back\tslash\n\x01 \xc3\xa9", Geometry::Mesh}}}),
    [](const testing::TestParamInfo<FixtureCase>& param_info) {
        // Names each test after its fixture, for example
        // Parts/GroupInfoFixture.MatchesByteForByte/mirror.
        return std::string(param_info.param.fixture);
    });

TEST(GroupInfo, ModelEntryPutsTransformThenEachExtraProperty)
{
    // The initialiser follows the fields: id, title, parent, transform, extras. The output puts
    // the parent before the title, and it inserts the transform and extras as they are, without
    // quotes or escaping.
    ModelEntry model{"_0_5", "A \"B\"", "[G]_0", "T", {"x: 1", "y: 2"}};
    EXPECT_EQ(FormatModelEntry(model), "{\n\"id\": \"_0_5\",\n\"parent\": \"[G]_0\",\n\"title\": \"A "
                                       "\\\"B\\\"\",\n\"transform\": T,x: 1,y: 2\n}");
    // With both empty, no comma may follow the title, or the JSON would be invalid.
    model.transform.clear();
    model.extra_properties.clear();
    EXPECT_EQ(FormatModelEntry(model),
              "{\n\"id\": \"_0_5\",\n\"parent\": \"[G]_0\",\n\"title\": \"A \\\"B\\\"\"\n}");
}

TEST(GroupInfo, SceneHasMeshNeedsAMeshWithPoints)
{
    // A reference counts only if its path leads to an entity with points; one that leads nowhere
    // means no mesh and is not an error.
    struct Case {
        const char* name;
        std::vector<ms::TransformPtr> entities;
        bool has_mesh;
    } cases[] = {
        {"empty", {}, false},
        {"pointless mesh", {MakeMesh("/a", 0)}, false},
        {"plain transform", {MakeTransform("/a", "")}, false},
        {"mesh", {MakeTransform("/a", ""), MakeMesh("/b", 1)}, true},
        {"reference to a mesh", {MakeTransform("/a", "/b"), MakeMesh("/b", 2)}, true},
        {"reference to a pointless mesh", {MakeTransform("/a", "/b"), MakeMesh("/b", 0)}, false},
        {"reference to nothing", {MakeTransform("/a", "/missing")}, false},
    };
    for (const Case& c : cases) {
        ms::ScenePtr scene = ms::makePooledScene();
        scene->entities = c.entities;
        EXPECT_EQ(SceneHasMesh(*scene), c.has_mesh) << c.name;
    }
}

TEST(GroupInfo, RotationThatIsNotFiniteBecomesTheIdentity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    mu::float4x4 quarter_turn = mu::float4x4::identity(); // 90 degrees about z
    // The x axis turns to +y and the y axis to -x. The expected quaternion is (0, 0, sin 45, cos
    // 45), about 0.7071 for the last two.
    quarter_turn[0] = 0, quarter_turn[1] = 1, quarter_turn[4] = -1, quarter_turn[5] = 0;
    struct Case {
        const char* name;
        mu::float4x4 pivot;
        mu::quatf rotation;
    } cases[] = {
        {"NaN axis", Scale(nan, 1, 1), mu::quatf::identity()},
        {"infinite axis", Scale(1, inf, 1), mu::quatf::identity()},
        {"quarter turn", quarter_turn, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}},
    };
    for (const Case& c : cases) {
        const mu::quatf q = PivotRotation(c.pivot);
        // A NaN component fails EXPECT_NEAR, so one that slipped through would be noticed. The
        // sign is fixed as well, although q and -q describe the same rotation.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(q[i], c.rotation[i], 1e-6f) << c.name << " component " << i;
    }
}

} // namespace
