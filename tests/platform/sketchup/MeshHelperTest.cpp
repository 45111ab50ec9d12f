/*
 * Checks the meshes that the mesh helper makes from faces, and at the end the release of a shared
 * string handle. Most tests put a face into a fresh model, read it back with readHelper() and
 * examine the vertices, normals, texture coordinates and indices, where three indices in a row
 * form one triangle. The triangulation is judged by triangle count, total area and winding, so a
 * test does not depend on which diagonals were chosen. Vertices come back in the order of the
 * given outline, which the coordinate tests rely on when they pick a corner by its index.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

using namespace sketchup_test;

namespace {

double dot(SUVector3D a, SUVector3D b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The cross product of the two edges that leave the first corner. Its direction follows the
// winding and its length is twice the area: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1) for an area of
// 0.5.
SUVector3D triangleNormal(const HelperMesh& m, size_t t)
{
    SUPoint3D a = m.vertices[m.indices[t * 3]], b = m.vertices[m.indices[t * 3 + 1]],
              c = m.vertices[m.indices[t * 3 + 2]];
    SUVector3D u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// Adds the areas without a sign, so overlapping triangles make the sum too large and gaps make it
// too small.
double meshArea(const HelperMesh& m)
{
    double total = 0;
    for (size_t t = 0; t < m.indices.size() / 3; ++t) {
        SUVector3D n = triangleNormal(m, t);
        total += 0.5 * std::sqrt(dot(n, n));
    }
    return total;
}

// Every triangle winds counter-clockwise seen from the front: its normal points along the face's.
void expectFrontWinding(const HelperMesh& m, SUVector3D face_normal)
{
    // The threshold is above zero, so a triangle without area fails as well as one that faces
    // backwards.
    for (size_t t = 0; t < m.indices.size() / 3; ++t)
        EXPECT_GT(dot(triangleNormal(m, t), face_normal), 1e-9) << "triangle " << t;
}

struct FaceCase {
    const char* name;
    std::vector<SUPoint3D> outer;
    std::vector<std::vector<SUPoint3D>> holes;
    // A full triangulation has vertices + 2 x holes - 2 triangles: the square with one hole has 8
    // + 2 - 2 = 8, the wall with two holes 12 + 4 - 2 = 14.
    size_t triangles;
    double area;
    // Unit length and given by the winding of `outer`, which is why the clockwise square expects
    // (0, 0, -1).
    SUVector3D normal;
};

class Triangulation : public ::testing::TestWithParam<FaceCase> {};

TEST_P(Triangulation, CoversTheFaceWithFrontFacingTriangles)
{
    const FaceCase& c = GetParam();
    su::ScopedModel model;
    su::FaceSpec spec;
    spec.outer = c.outer;
    spec.holes = c.holes;
    SUFaceRef face = model->addFace(model->rootEntities(), spec);
    HelperMesh m = readHelper(face);

    // One vertex for each corner of the outline and the holes. Corners that several triangles
    // share, or that join a hole to the outline, must be reused through the indices and not
    // repeated.
    size_t vertices = c.outer.size();
    for (const auto& h : c.holes)
        vertices += h.size();
    EXPECT_EQ(m.vertices.size(), vertices);
    EXPECT_EQ(m.indices.size() / 3, c.triangles);
    EXPECT_NEAR(meshArea(m), c.area, 1e-9);
    expectFrontWinding(m, c.normal);
    for (const SUVector3D& n : m.normals) {
        EXPECT_NEAR(n.x, c.normal.x, 1e-12);
        EXPECT_NEAR(n.y, c.normal.y, 1e-12);
        EXPECT_NEAR(n.z, c.normal.z, 1e-12);
    }
    for (size_t i : m.indices)
        EXPECT_LT(i, vertices);
}

// The holes turn the same way as their outline, so the triangulation has to cope with that
// direction too. Areas are worked out by hand: the L is 100 - 25 = 75, the comb a 9 x 2 base plus
// three 1 x 4 teeth, the wall 100 less two 2 x 2 holes.
INSTANTIATE_TEST_SUITE_P(
    Faces, Triangulation,
    ::testing::Values(
        FaceCase{"ConvexSquare", rectangle(0, 0, 10, 10), {}, 2, 100, {0, 0, 1}},
        FaceCase{
            "ClockwiseFacesDown", {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {}, 2, 100, {0, 0, -1}},
        // An L: the reflex corner at (5, 5) must not be cut across.
        FaceCase{"ConcaveL",
                 {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, 10, 0}, {0, 10, 0}},
                 {},
                 4,
                 75,
                 {0, 0, 1}},
        // A comb with three teeth.
        FaceCase{"ConcaveComb",
                 {{0, 0, 0},
                  {9, 0, 0},
                  {9, 6, 0},
                  {8, 6, 0},
                  {8, 2, 0},
                  {5, 2, 0},
                  {5, 6, 0},
                  {4, 6, 0},
                  {4, 2, 0},
                  {1, 2, 0},
                  {1, 6, 0},
                  {0, 6, 0}},
                 {},
                 10,
                 9 * 2 + 3 * 4,
                 {0, 0, 1}},
        FaceCase{"SquareWithHole", rectangle(0, 0, 10, 10), {rectangle(4, 4, 6, 6)}, 8, 96, {0, 0, 1}},
        FaceCase{"TwoHolesOnAWall",
                 {{0, 0, 0}, {0, 10, 0}, {0, 10, 10}, {0, 0, 10}},
                 {{{0, 1, 1}, {0, 3, 1}, {0, 3, 3}, {0, 1, 3}}, {{0, 6, 6}, {0, 8, 6}, {0, 8, 8}, {0, 6, 8}}},
                 14,
                 92,
                 {1, 0, 0}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Random star-shaped faces, some with a square hole, on tilted planes: the triangles must cover
// exactly the face, all facing front, with the count of a full triangulation.
TEST(MeshHelper, RandomStarFacesAreTriangulatedExactly)
{
    // The fixed seed repeats the same faces on each run, so a reported round number can be looked
    // at again.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    su::ScopedModel model;
    for (int round = 0; round < 200; ++round) {
        size_t n = 5 + round % 40;
        bool holed = round % 3 == 0;
        // Only turns and shifts, which keep lengths, so the area computed in the flat plane also
        // holds for the tilted face. The axis has z = 1 and thus cannot be of zero length.
        SUTransformation tilt = su::multiply(su::translation(unit(random) * 100, 3, -7),
                                             su::rotation({unit(random), unit(random), 1}, unit(random) * 6));
        std::vector<SUPoint3D> outer;
        double area = 0;
        std::vector<std::pair<double, double>> flat;
        for (size_t i = 0; i < n; ++i) {
            // Each corner moves by less than one step, so the angles keep rising and the outline
            // cannot cross itself. Neighbours are less than 1.8 steps apart, at five corners 129.6
            // degrees, so the centre stays inside.
            double angle = (i + 0.8 * unit(random)) * 2 * M_PI / double(n);
            // Between 4 and 10. With the widest gap of 129.6 degrees an edge still passes the
            // centre at 4 x cos(64.8°), about 1.70, while the hole's corners are 1.41 away, so the
            // hole fits into each outline.
            double radius = 10 * (0.4 + 0.6 * unit(random));
            flat.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        for (size_t i = 0; i < n; ++i) {
            auto [x0, y0] = flat[i];
            auto [x1, y1] = flat[(i + 1) % n];
            // Shoelace formula; the sum is positive because the corners run counter-clockwise.
            area += 0.5 * (x0 * y1 - x1 * y0);
            outer.push_back(su::transformPoint(tilt, {x0, y0, 0}));
        }
        su::FaceSpec spec;
        spec.outer = outer;
        if (holed) {
            std::vector<SUPoint3D> hole;
            for (auto p : rectangle(-1, -1, 1, 1))
                hole.push_back(su::transformPoint(tilt, p));
            spec.holes = {hole};
            area -= 4;
        }
        HelperMesh m = readHelper(model->addFace(model->rootEntities(), spec));
        // The third column of the matrix is where the tilt takes the z axis, the normal of the
        // flat outline.
        SUVector3D normal{tilt.values[8], tilt.values[9], tilt.values[10]};
        // A square hole adds four corners and two more for the cut that joins it to the outline:
        // five corners give 3 triangles, with the hole 9.
        EXPECT_EQ(m.indices.size() / 3, n - 2 + (holed ? 6u : 0u)) << "round " << round;
        EXPECT_NEAR(meshArea(m), area, 1e-7 * area) << "round " << round;
        expectFrontWinding(m, normal);
    }
}

TEST(MeshHelper, DegenerateFaceGivesNoTriangles)
{
    su::ScopedModel model;
    su::FaceSpec spec;
    // Three points on one line span no area. The vertices are still reported, but there is nothing
    // to triangulate.
    spec.outer = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    HelperMesh m = readHelper(model->addFace(model->rootEntities(), spec));
    EXPECT_EQ(m.vertices.size(), 3u);
    EXPECT_TRUE(m.indices.empty());
}

TEST(MeshHelper, CollinearVerticesAreKeptWithoutSlivers)
{
    su::ScopedModel model;
    su::FaceSpec spec;
    // (5, 0, 0) lies in the middle of the bottom edge. The number of triangles is left open; the
    // winding check refuses one made of the three points on that edge, as it would have no area.
    spec.outer = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    HelperMesh m = readHelper(model->addFace(model->rootEntities(), spec));
    EXPECT_NEAR(meshArea(m), 100, 1e-9);
    expectFrontWinding(m, {0, 0, 1});
}

TEST(MeshHelper, UntexturedCoordinatesAreInchesOnBothSides)
{
    su::ScopedModel model;
    su::FaceSpec spec;
    spec.outer = rectangle(2, 3, 12, 8);
    HelperMesh m = readHelper(model->addFace(model->rootEntities(), spec));
    ASSERT_EQ(m.front.size(), 4u);
    // Front of a face looking up: s along x, t along y; the back mirrors t.
    EXPECT_DOUBLE_EQ(m.front[2].x, 12);
    EXPECT_DOUBLE_EQ(m.front[2].y, 8);
    EXPECT_DOUBLE_EQ(m.front[2].z, 1);
    EXPECT_DOUBLE_EQ(m.back[2].x, 12);
    EXPECT_DOUBLE_EQ(m.back[2].y, -8);
}

TEST(MeshHelper, TexturedSideIsDividedByTheTextureSize)
{
    su::ScopedModel model;
    su::MaterialSpec wood;
    wood.name = "Wood";
    // The tile is 64 x 32 pixels but covers 40 x 20 inches. Coordinates and scales follow the
    // inches, the reported width and height the pixels.
    wood.texture = su::TextureSpec{
        .file_name = "wood.jpg", .width = 64, .height = 32, .width_inches = 40, .height_inches = 20};
    SUMaterialRef material = model->addMaterial(wood);
    su::FaceSpec spec;
    spec.outer = rectangle(0, 0, 80, 10);
    spec.back = material;
    HelperMesh m = readHelper(model->addFace(model->rootEntities(), spec));
    EXPECT_DOUBLE_EQ(m.back[1].x, 2.0); // 80 inches over a 40-inch tile
    // 10 inches over a 20-inch tile is 0.5, negative because the back mirrors t.
    EXPECT_DOUBLE_EQ(m.back[2].y, -0.5);
    EXPECT_DOUBLE_EQ(m.front[1].x, 80.0); // the front has no texture

    SUTextureRef texture = SU_INVALID;
    ASSERT_EQ(SUMaterialGetTexture(material, &texture), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    double s = 0, t = 0;
    ASSERT_EQ(SUTextureGetDimensions(texture, &w, &h, &s, &t), SU_ERROR_NONE);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    EXPECT_DOUBLE_EQ(s, 1.0 / 40);
    EXPECT_DOUBLE_EQ(t, 1.0 / 20);
}

TEST(MeshHelper, ExplicitCoordinatesComeBackAsGiven)
{
    su::ScopedModel model;
    su::FaceSpec spec;
    spec.outer = rectangle(0, 0, 1, 1);
    spec.front_uv = {{0, 0, 1}, {2, 0, 2}, {2, 2, 2}, {0, 2, 1}};
    HelperMesh m = readHelper(model->addFace(model->rootEntities(), spec));
    // x stays 2 although the third value is 2 as well: the coordinates are handed back undivided.
    EXPECT_DOUBLE_EQ(m.front[1].x, 2);
    EXPECT_DOUBLE_EQ(m.front[1].z, 2);
    EXPECT_DOUBLE_EQ(m.back[1].x, 1); // the back keeps the projection
}

TEST(MeshHelper, FaceOfAnOpenMirroredContextStillWindsTowardsItsFront)
{
    su::ScopedModel model;
    SUComponentDefinitionRef d = model->addDefinition({.name = "Panel"});
    su::FaceSpec spec;
    spec.outer = rectangle(0, 0, 2, 1);
    model->addFace(model->entitiesOf(d), spec);
    SUFaceRef face = SU_INVALID;
    size_t count = 0;
    SUEntitiesGetFaces(model->entitiesOf(d), 1, &face, &count);
    // Mirrors first and moves afterwards, so x becomes 5 - x and the corner at x = 2 lands at 3.
    SUComponentInstanceRef mirrored =
        model->addInstance(model->rootEntities(), d,
                           {.transform = su::multiply(su::translation(5, 0, 0), su::scaling(-1, 1, 1))});

    model->setActivePath({mirrored});
    HelperMesh open = readHelper(face);
    // Two triangles. The mirror reverses the turn of the corners while the normal still points up,
    // so the indices have to run the other way for the winding check to hold.
    ASSERT_EQ(open.indices.size(), 6u);
    EXPECT_NEAR(open.vertices[1].x, 3, 1e-12); // moved into model coordinates
    EXPECT_NEAR(open.normals[0].z, 1, 1e-12);  // a mirror in x keeps the front up
    expectFrontWinding(open, open.normals[0]);

    // With the context closed the same face is read in the definition's own coordinates, and the
    // unmirrored order must be back.
    model->setActivePath({});
    HelperMesh closed = readHelper(face);
    EXPECT_NEAR(closed.normals[0].z, 1, 1e-12);
    expectFrontWinding(closed, closed.normals[0]);
}

TEST(MeshHelper, ErasedFaceIsRejected)
{
    su::ScopedModel model;
    su::FaceSpec spec;
    spec.outer = rectangle(0, 0, 1, 1);
    SUFaceRef face = model->addFace(model->rootEntities(), spec);
    model->erase(SUFaceToEntity(face));
    SUMeshHelperRef helper = SU_INVALID;
    EXPECT_EQ(SUMeshHelperCreate(&helper, face), SU_ERROR_INVALID_INPUT);
    // A refused create leaves the output as it was, so there is nothing to release.
    EXPECT_TRUE(SUIsInvalid(helper));
}

} // namespace

// Two threads releasing copies of one handle at once: one release takes it, the other is refused,
// and the object is freed once (a double free shows under the sanitizers).
TEST(CallerOwnedObjects, OfTwoConcurrentReleasesOfOneHandleOnlyOneTakesIt)
{
    // A collision depends on timing, so it is tried many times, each with a new string.
    for (int round = 0; round < 500; ++round) {
        SUStringRef text = SU_INVALID;
        ASSERT_EQ(SUStringCreateFromUTF8(&text, "released twice"), SU_ERROR_NONE);
        // Each thread releases through its own variable, so the string object is all that the two
        // calls share.
        SUStringRef copies[2] = {text, text};
        SUResult results[2] = {};
        std::atomic<int> ready{0};
        auto release = [&](int i) {
            ready.fetch_add(1);
            // Both threads wait here until the other has arrived, which brings the two releases as
            // close together as possible.
            while (ready.load() < 2) {}
            results[i] = SUStringRelease(&copies[i]);
        };
        std::thread other(release, 1);
        release(0);
        // Both results must be written before they are read below.
        other.join();
        EXPECT_EQ(int(results[0] == SU_ERROR_NONE) + int(results[1] == SU_ERROR_NONE), 1)
            << "round " << round;
        // Together with the sum above, this fixes the loser's code: one call gives SU_ERROR_NONE
        // and the other exactly SU_ERROR_INVALID_INPUT.
        EXPECT_TRUE(results[0] == SU_ERROR_INVALID_INPUT || results[1] == SU_ERROR_INVALID_INPUT);
    }
}
