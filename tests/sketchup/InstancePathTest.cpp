/*
 * Checks how an entity in a nested model is turned into instance paths, one for each way down to
 * it from the root, and how a path becomes a scene node. The fixture reaches one inner instance
 * through three placements, so a single collecting call gives three results to compare. The tests
 * compute the expected worlds again from the placements and the expected texts from the ids, in
 * the order in which the placements were added. The edit transform cache lives outside the
 * fixture, so it is reset before and after each test.
 */
#include "tests/sketchup/ReaderTestSupport.h"

#include "meshutil/Math.h"
#include "sketchup/EditTransform.h"
#include "sketchup/InstancePath.h"

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace reader_test;

// Keeps the order of the paths, so comparing the result with a list also checks the order in which
// they were collected.
std::vector<std::string> pathTexts(const std::vector<InstancePathInfo>& paths)
{
    std::vector<std::string> texts;
    for (const InstancePathInfo& p : paths)
        texts.push_back(MakeInstancePathString(p));
    return texts;
}

// Builds the expected text by the rule under test: the root is "/0" and each level adds a slash
// and its id, outermost first. {12, -7} gives "/0/12/-7", and an empty list gives "/0".
std::string pathOf(std::initializer_list<int32_t> ids)
{
    std::string text = "/0";
    for (int32_t id : ids)
        text += "/" + std::to_string(id);
    return text;
}

// A definition Leg holds a face; Table holds a Leg instance L; Table is placed three times in the
// root, rotated and moved.
class InstancePaths : public ReaderTest {
protected:
    // The base fixture is set up first, then the cache is emptied, so that no edit transform of an
    // earlier test changes the worlds read here.
    void SetUp() override
    {
        ReaderTest::SetUp();
        ResetEditTransCache();
        leg = model->addDefinition({.name = "Leg"});
        model->addFace(model->entitiesOf(leg), {.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}});
        table = model->addDefinition({.name = "Table"});
        // The instance sits once in Table's definition, so its three paths come from Table's
        // placements alone. The fixed negative id lets the tests check that the sign survives in
        // the path text.
        l = model->addInstance(model->entitiesOf(table), leg, {.transform = tl, .ids = {.id = -7}});
        for (int k = 0; k < 3; ++k)
            tables.push_back(model->addInstance(root(), table, {.transform = placement(k)}));
    }
    void TearDown() override
    {
        ResetEditTransCache();
        ReaderTest::TearDown();
    }

    // Turns about z first and moves afterwards: k = 0 turns by 0.4 rad and moves to (0, 5, 0), k =
    // 2 turns by 1.2 rad and moves to (20, 5, 0). The three results differ in both parts, so paths
    // in a wrong order cannot match.
    static SUTransformation placement(int k)
    {
        return su::multiply(su::translation(10.0 * k, 5, 0), su::rotation({0, 0, 1}, 0.4 * (k + 1)));
    }

    // Turns about x while the placements turn about z. Such rotations do not commute, so a world
    // multiplied in the wrong order differs from the expected one.
    const SUTransformation tl = su::multiply(su::translation(1, 2, 3), su::rotation({1, 0, 0}, 0.9));
    SUComponentDefinitionRef leg{}, table{};
    SUComponentInstanceRef l{};
    std::vector<SUComponentInstanceRef> tables;
};

TEST_F(InstancePaths, RootInstanceHasOnePath)
{
    const std::vector<InstancePathInfo> paths = CollectInstancePaths(model.ref(), entityOf(tables[1]), 0);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(MakeInstancePathString(paths[0]), pathOf({idOf(tables[1])}));
    EXPECT_TRUE(nearTransform(paths[0].world, placement(1)));
    EXPECT_TRUE(paths[0].visible);
    EXPECT_FALSE(paths[0].selected);
    EXPECT_TRUE(SUIsInvalid(paths[0].material));
    // A path without any level is the root itself.
    EXPECT_EQ(MakeInstancePathString(InstancePathInfo{}), "/0");
    // A definition's mesh is named by the definition's own id, not by an instance, so the text is
    // the same for all its placements.
    EXPECT_EQ(MakeDefinitionMeshPath(table), "/[Mesh]" + std::to_string(idOf(table)));
}

TEST_F(InstancePaths, NestedRotatedInstancesGiveOnePathPerParentPlacement)
{
    const std::vector<InstancePathInfo> paths = CollectInstancePaths(model.ref(), entityOf(l), 0);
    ASSERT_EQ(paths.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Negative ids keep their sign.
        EXPECT_EQ(MakeInstancePathString(paths[k]), pathOf({idOf(tables[k]), -7}));
        EXPECT_TRUE(nearTransform(paths[k].world, su::multiply(placement(k), tl)));

        ms::TransformPtr node = MakeNodeFromInstancePath(paths[k]);
        EXPECT_EQ(node->path, pathOf({idOf(tables[k]), -7}));
        EXPECT_EQ(node->visibility & ms::Transform::kVisible, ms::Transform::kVisible);
        // The node's local matrix equals its world matrix: the whole chain is folded into the one
        // node. The values are compared exactly, because the expected ones come from the same
        // double product, narrowed to float only at the end.
        const mu::float4x4 expected = mu::toFloat4x4(su::multiply(placement(k), tl).values);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(node->local_matrix[i], expected[i]) << i;
            EXPECT_EQ(node->world_matrix[i], expected[i]) << i;
        }
        EXPECT_EQ(node->position, (mu::float3{expected[12], expected[13], expected[14]}));
        EXPECT_EQ(node->scale, (mu::float3{1, 1, 1}));
        // The rotation maps the x axis as the matrix does.
        const mu::quatf q = node->rotation;
        // This is the unit vector x rotated by q, to be compared with the first three matrix
        // elements. For k = 0 the inner turn about x leaves that vector alone and the outer one
        // gives (cos 0.4, sin 0.4, 0), about (0.921, 0.389, 0).
        const float x = 1 - 2 * (q.y * q.y + q.z * q.z), y = 2 * (q.x * q.y + q.z * q.w),
                    z = 2 * (q.x * q.z - q.y * q.w);
        EXPECT_NEAR(x, expected[0], 1e-5);
        EXPECT_NEAR(y, expected[1], 1e-5);
        EXPECT_NEAR(z, expected[2], 1e-5);
    }
    // A definition without instances holds entities without paths.
    SUComponentDefinitionRef unused = model->addDefinition({});
    // The new instance lies in a definition that is placed nowhere, so no chain from it reaches
    // the root and the result is empty rather than a partial path.
    EXPECT_TRUE(
        CollectInstancePaths(model.ref(), entityOf(model->addInstance(model->entitiesOf(unused), leg)), 0)
            .empty());
}

TEST_F(InstancePaths, InnermostMaterialAndVisibilityAlongTheChain)
{
    SUMaterialRef outer = model->addMaterial({.name = "Outer"});
    SUMaterialRef inner = model->addMaterial({.name = "Inner"});
    // Only the first table is painted and only the third is hidden, while the inner instance has
    // neither setting. What its paths show is therefore inherited, and it differs from path to
    // path.
    model->setMaterial(entityOf(tables[0]), outer);
    model->setHidden(entityOf(tables[2]), true);

    std::vector<InstancePathInfo> paths = CollectInstancePaths(model.ref(), entityOf(l), 0);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_TRUE(SUAreEqual(paths[0].material, outer));
    EXPECT_TRUE(SUIsInvalid(paths[1].material));
    EXPECT_EQ((std::vector<bool>{paths[0].visible, paths[1].visible, paths[2].visible}),
              (std::vector<bool>{true, true, false}));
    // The visibility is a set of bits, so only the visible bit is tested and other bits may hold
    // any value.
    EXPECT_EQ(MakeNodeFromInstancePath(paths[2])->visibility & ms::Transform::kVisible, 0u);

    // The inner instance's own material now wins on every path, also on the first, whose table
    // still carries the outer one.
    model->setMaterial(entityOf(l), inner);
    paths = CollectInstancePaths(model.ref(), entityOf(l), 0);
    EXPECT_TRUE(SUAreEqual(paths[0].material, inner));
    EXPECT_TRUE(SUAreEqual(paths[1].material, inner));
}

TEST_F(InstancePaths, SelectionOfAnyLevelInModeOne)
{
    const std::unordered_set<int32_t> ids = {idOf(tables[1])};
    // The scope keeps a pointer to the id set, so the set has to outlive it. The set names the
    // middle table, not the inner instance, which counts as selected only on the path through that
    // table.
    const ExportScope scope{1, root(), &ids};
    const std::vector<InstancePathInfo> selected = CollectInstancePaths(model.ref(), entityOf(l), 1, &scope);
    EXPECT_EQ((std::vector<bool>{selected[0].selected, selected[1].selected, selected[2].selected}),
              (std::vector<bool>{false, true, false}));
    // With mode 0 the same scope marks nothing as selected.
    for (const InstancePathInfo& p : CollectInstancePaths(model.ref(), entityOf(l), 0, &scope))
        EXPECT_FALSE(p.selected);
}

TEST_F(InstancePaths, NodeMatrixIsDividedByItsLastElement)
{
    InstancePathInfo path{
        {entityOf(tables[0])}, {}, su::multiply(su::translation(2, 4, 6), su::scaling(4, 4, 4))};
    // The matrix starts with 4 on its scale diagonal and (2, 4, 6) as its translation. A last
    // element of 2 halves them to a scale of 2 and a position of (1, 2, 3), and itself becomes 1.
    path.world.values[15] = 2;
    ms::TransformPtr node = MakeNodeFromInstancePath(path);
    EXPECT_EQ(node->local_matrix[0], 2.0f);
    EXPECT_EQ(node->local_matrix[12], 1.0f);
    EXPECT_EQ(node->local_matrix[14], 3.0f);
    EXPECT_EQ(node->local_matrix[15], 1.0f);
    EXPECT_EQ(node->position, (mu::float3{1, 2, 3}));
    EXPECT_EQ(node->scale, (mu::float3{2, 2, 2}));
}

// An instance scaled to 0 along one axis keeps a real rotation and its zero scale.
TEST_F(InstancePaths, InstanceScaledToZeroKeepsAFiniteRotation)
{
    // The scale is applied before the quarter turn, so the matrix's x axis has length 0 and gives
    // no direction. The rotation has to be found from the other two axes, as dividing by that
    // length would give NaN.
    SUComponentInstanceRef flat = model->addInstance(
        root(), leg, {.transform = su::multiply(su::rotation({0, 0, 1}, M_PI / 2), su::scaling(0, 1, 1))});
    const std::vector<InstancePathInfo> paths = CollectInstancePaths(model.ref(), entityOf(flat), 0);
    ASSERT_EQ(paths.size(), 1u);
    ms::TransformPtr node = MakeNodeFromInstancePath(paths[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(node->rotation[i])) << i;
    // A quarter turn about z has half an angle of 45 degrees, so z and w are both sqrt(0.5), about
    // 0.7071.
    EXPECT_NEAR(node->rotation.z, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(node->rotation.w, std::sqrt(0.5), 1e-6);
    EXPECT_EQ(node->scale.x, 0.0f);
    EXPECT_NEAR(node->scale.y, 1.0f, 1e-6);
    EXPECT_NEAR(node->scale.z, 1.0f, 1e-6);

    // With all three axes at length 0 no direction is left, and the rotation falls back to the
    // identity.
    SUComponentInstanceRef point = model->addInstance(root(), leg, {.transform = su::scaling(0, 0, 0)});
    node = MakeNodeFromInstancePath(CollectInstancePaths(model.ref(), entityOf(point), 0)[0]);
    EXPECT_EQ(node->rotation, (mu::quatf{0, 0, 0, 1}));
    EXPECT_EQ(node->scale, (mu::float3{0, 0, 0}));
}

// Inside an open context the host reports moved transforms; the paths' worlds stay true.
TEST_F(InstancePaths, WorldsInsideAnOpenContextAreTheTrueOnes)
{
    model->setActivePath({tables[1]});
    // The cache has to be filled after the context is opened and before the paths are collected,
    // since it is what the collecting can use to undo the moved transforms.
    UpdateEditTransCache(model.ref());
    const std::vector<InstancePathInfo> paths = CollectInstancePaths(model.ref(), entityOf(l), 0);
    ASSERT_EQ(paths.size(), 3u);
    // Checks the paths through the closed tables as well as the one through the open table.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(nearTransform(paths[k].world, su::multiply(placement(k), tl), 1e-9)) << k;
}

TEST_F(InstancePaths, RootMeshOfTheModelsOwnFaces)
{
    // The model already holds a face inside Leg, yet the mesh has no points: faces within
    // definitions do not count as the root's own. An empty callback is accepted here.
    ms::MeshPtr empty = MakeModelRootMesh(model.ref(), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->path, "/0");
    EXPECT_TRUE(empty->points.empty());

    model->addFace(root(), {.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    int calls = 0;
    ms::MeshPtr mesh = MakeModelRootMesh(model.ref(), [&](SUMaterialRef*) { ++calls; });
    EXPECT_EQ(mesh->path, "/0");
    // The square gives one point per corner, and the callback runs once for this single face.
    EXPECT_EQ(mesh->points.size(), 4u);
    EXPECT_EQ(calls, 1);
}

TEST_F(InstancePaths, SampleChairPaths)
{
    const SampleModel sample;
    // Path texts hold entity ids while the sample's objects are known by persistent id, so each
    // one is translated first.
    auto id = [&](int64_t pid) { return idOf(sample.byPersistentId(pid)); };
    const std::vector<InstancePathInfo> left =
        CollectInstancePaths(sample.ref(), sample.byPersistentId(7001), 0);
    EXPECT_EQ(pathTexts(left),
              (std::vector<std::string>{pathOf({id(7101), id(7001)}), pathOf({id(7102), id(7001)})}));
    // The second table is turned a quarter about z and placed at (150, 60, 0): the chair at
    // (-20, 9, 0) in the table lands at (141, 40, 0).
    EXPECT_NEAR(left[1].world.values[12], 141, 1e-9);
    // A quarter turn maps (x, y) to (-y, x), so (-20, 9) becomes (-9, -20). Adding (150, 60) gives
    // (141, 40).
    EXPECT_NEAR(left[1].world.values[13], 40, 1e-9);
    // The chair on the hidden tag.
    const std::vector<InstancePathInfo> hidden =
        CollectInstancePaths(sample.ref(), sample.byPersistentId(7301), 0);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_FALSE(hidden[0].visible);
}

} // namespace
