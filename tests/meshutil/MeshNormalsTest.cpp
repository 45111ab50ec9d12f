/*
 * Checks the tables that link vertices to the face corners using them, and the normals generated
 * from small meshes. Faces are given as counts plus one flat index list, and a corner is a
 * position in that list. ConnectionData lists faces and corners per vertex through counts and
 * offsets, and can weld vertices at equal positions. generateNormalsPoly gives one normal per
 * vertex, generateNormalsWithSmoothAngle one per corner. Where only a line supplies the data, the
 * result is NaN.
 */
#include "meshutil/MeshNormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meshutil/ConnectionData.h"

namespace {

using mu::float3;

// Copies into a std::vector, which the test macros can compare with == and print on failure.
template <class T>
std::vector<T> toVector(const mu::PlainRawVector<T>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// A NaN component fails too, because no comparison with NaN is true; corners without a normal are
// therefore checked with isNaN3, which wants all three components to be NaN.
void expectNear3(const float3& actual, const float3& expected, float eps = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

bool isNaN3(const float3& v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

// Vertex v owns the slots from offsets[v] up to offsets[v] + counts[v]. Vertex 1 has slots 1 and
// 2: corner 1 in face 0 and corner 4 in face 1. All points coincide here, which must not matter
// with welding off.
TEST(ConnectionData, ListsIncidencesInCornerOrder)
{
    std::vector<float3> points(4, float3{0, 0, 0});
    std::vector<int32_t> counts{3, 3};
    std::vector<int32_t> indices{0, 1, 2, 2, 1, 3};
    mu::ConnectionData c;
    c.build(indices, counts, points, false);
    EXPECT_EQ(toVector(c.incidence_counts), (std::vector<int32_t>{1, 2, 2, 1}));
    EXPECT_EQ(toVector(c.incidence_offsets), (std::vector<int32_t>{0, 1, 3, 5}));
    EXPECT_EQ(toVector(c.incidence_faces), (std::vector<int32_t>{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(toVector(c.incidence_corners), (std::vector<int32_t>{0, 1, 4, 2, 3, 5}));
    EXPECT_TRUE(c.weld_target.empty());
}

// Incidences are counted per corner, not per face: vertex 0 stands at corners 0 and 2 of the same
// quad and is listed twice, so the counts add up to the 4 corners.
TEST(ConnectionData, FaceUsingAVertexTwiceGivesTwoIncidences)
{
    std::vector<float3> points(3, float3{0, 0, 0});
    std::vector<int32_t> counts{4};
    std::vector<int32_t> indices{0, 1, 0, 2};
    mu::ConnectionData c;
    c.buildFromIndices(indices, counts, points);
    EXPECT_EQ(toVector(c.incidence_counts), (std::vector<int32_t>{2, 1, 1}));
    EXPECT_EQ(toVector(c.incidence_corners), (std::vector<int32_t>{0, 2, 1, 3}));
}

// The target is the lowest index at a position, so points 2 and 3 map to 0 and 1. A vertex that is
// not a target has count 0, and its offset just repeats the running total.
TEST(ConnectionData, WeldMapGroupsEqualPositions)
{
    float3 a{1, 2, 3}, b{4, 5, 6};
    std::vector<float3> points{a, b, a, b};
    mu::ConnectionData c;
    c.buildWeldMap(points);
    EXPECT_EQ(toVector(c.weld_target), (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(toVector(c.weld_counts), (std::vector<int32_t>{2, 2, 0, 0}));
    EXPECT_EQ(toVector(c.weld_offsets), (std::vector<int32_t>{0, 2, 4, 4}));
    EXPECT_EQ(toVector(c.weld_members), (std::vector<int32_t>{0, 2, 1, 3}));
}

// Points 3 and 5 repeat 1 and 2, so their corners are filed under the targets: vertex 1 lists
// corners 1 and 3, vertex 2 lists 2 and 5, and entries 3 and 5 stay empty.
TEST(ConnectionData, WeldedBuildListsIncidencesUnderTheTarget)
{
    float3 a{0, 0, 0}, b{1, 0, 0}, c3{0, 1, 0}, d{1, 1, 0};
    // Two triangles that share an edge only through duplicated positions.
    std::vector<float3> points{a, b, c3, b, d, c3};
    std::vector<int32_t> counts{3, 3};
    std::vector<int32_t> indices{0, 1, 2, 3, 4, 5};
    mu::ConnectionData c;
    c.build(indices, counts, points, true);
    EXPECT_EQ(toVector(c.weld_target), (std::vector<int32_t>{0, 1, 2, 1, 4, 2}));
    EXPECT_EQ(toVector(c.incidence_counts), (std::vector<int32_t>{1, 2, 2, 0, 1, 0}));
    EXPECT_EQ(toVector(c.incidence_faces), (std::vector<int32_t>{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(toVector(c.incidence_corners), (std::vector<int32_t>{0, 1, 3, 2, 5, 4}));
}

// The coordinates repeat after 37 * 11 = 407 points, so point 407 must map to 0 and the last 93
// points are duplicates. The scan below ends at u == v at the latest.
TEST(ConnectionData, WeldMapOfManyPointsMatchesASerialScan)
{
    std::vector<float3> points;
    for (int i = 0; i < 500; ++i)
        points.push_back({float(i % 37), float(i % 11), 0});
    mu::ConnectionData c;
    c.buildWeldMap(points);
    for (int v = 0; v < 500; ++v) {
        int u = 0;
        while (!(points[u] == points[v]))
            ++u;
        ASSERT_EQ(c.weld_target[v], u);
    }
}

struct Cube {
    std::vector<float3> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    std::vector<int32_t> counts{4, 4, 4, 4, 4, 4};
    // Counter-clockwise seen from outside.
    std::vector<int32_t> indices{0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 2, 3, 7, 6, 1, 2, 6, 5, 0, 4, 7, 3};
};

// Three faces at right angles meet in each vertex, so its normal is the cube's diagonal. Mapping a
// coordinate 0 to -1 and 1 to +1 gives the direction, for vertex 0 (-1, -1, -1) / sqrt(3); flip
// changes just the sign.
TEST(GenerateNormalsPoly, CubeNormalsPointOutwardAndFlipReversesThem)
{
    Cube cube;
    for (bool flip : {false, true}) {
        mu::RawVector<float3> normals;
        EXPECT_TRUE(mu::generateNormalsPoly(normals, cube.points, cube.counts, cube.indices, flip));
        ASSERT_EQ(normals.size(), 8u);
        float s = (flip ? -1.0f : 1.0f) / std::sqrt(3.0f);
        for (int v = 0; v < 8; ++v) {
            const float3& p = cube.points[v];
            expectNear3(normals[v], {(p.x * 2 - 1) * s, (p.y * 2 - 1) * s, (p.z * 2 - 1) * s});
        }
    }
}

// The line yields no normal but still uses up two indices. If its corners were not skipped over,
// the triangle would be read from 0, 1, 2 instead of 2, 3, 4.
TEST(GenerateNormalsPoly, LinesAdvanceTheCornerPositionAndGetNoNormal)
{
    std::vector<float3> points{{5, 5, 5}, {6, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<int32_t> counts{2, 3};
    std::vector<int32_t> indices{0, 1, 2, 3, 4};
    mu::RawVector<float3> normals;
    mu::generateNormalsPoly(normals, points, counts, indices, false);
    EXPECT_TRUE(isNaN3(normals[0]));
    EXPECT_TRUE(isNaN3(normals[1]));
    for (int v = 2; v < 5; ++v)
        expectNear3(normals[v], {0, 0, 1});
}

// Two triangles sharing the edge 1-2 at a right angle, one in the plane z = 0, one in x = 0.
struct Fold {
    std::vector<float3> points{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<int32_t> counts{3, 3};
    std::vector<int32_t> indices{0, 2, 1, 1, 2, 3};
};

// The faces stand 90 degrees apart, so a limit of 60 keeps them sharp and 120 joins them. Joined
// corners get (1, 0, 1) scaled to unit length, h = 0.7071.
TEST(GenerateNormalsWithSmoothAngle, SmoothsOnlyBelowTheAngle)
{
    Fold fold;
    float3 n0{0, 0, 1}, n1{1, 0, 0};
    float h = 1 / std::sqrt(2.0f);
    mu::RawVector<float3> sharp, smooth;
    mu::generateNormalsWithSmoothAngle(sharp, fold.points, fold.counts, fold.indices, 60, false);
    mu::generateNormalsWithSmoothAngle(smooth, fold.points, fold.counts, fold.indices, 120, false);
    ASSERT_EQ(sharp.size(), 6u);
    for (int k = 0; k < 3; ++k) {
        expectNear3(sharp[k], n0);
        expectNear3(sharp[3 + k], n1);
    }
    // Corners on the shared vertices 1 and 2 (positions 1, 2 of face 0 and 3, 4 of face 1).
    expectNear3(smooth[0], n0);
    // The corners at positions 0 and 5 belong to vertices used by one face only, so they keep that
    // face's normal even with the wide angle.
    expectNear3(smooth[1], {h, 0, h});
    expectNear3(smooth[2], {h, 0, h});
    expectNear3(smooth[3], {h, 0, h});
    expectNear3(smooth[4], {h, 0, h});
    expectNear3(smooth[5], n1);
}

TEST(GenerateNormalsWithSmoothAngle, AngleZeroKeepsOwnFaceAndNearlyFlatNeighbours)
{
    // A second face tilted by about 1 degree joins; one tilted by about 5 degrees does not.
    for (float tiltDegrees : {1.0f, 5.0f}) {
        float t = std::tan(tiltDegrees * 3.14159265f / 180);
        std::vector<float3> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, t}};
        std::vector<int32_t> counts{3, 3};
        std::vector<int32_t> indices{0, 1, 2, 0, 2, 3};
        mu::RawVector<float3> out;
        mu::generateNormalsWithSmoothAngle(out, points, counts, indices, 0, false);
        expectNear3(out[1], {0, 0, 1}); // vertex 1 belongs to face 0 only
        // The second face's normal is (t, 0, 1) before scaling, while the first has x = 0. So x at
        // the shared vertex 0 leaves zero only if the tilted face was averaged in; at 1 degree it
        // is near 0.0087.
        bool joined = std::fabs(out[0].x) > 1e-4f;
        EXPECT_EQ(joined, tiltDegrees < 2.56f) << tiltDegrees;
    }
}

// Vertices 0 and 1 belong to the triangle as well, yet the line's own two corners take nothing
// from it: results are kept per corner, 2 + 3 = 5 of them.
TEST(GenerateNormalsWithSmoothAngle, CornersOfLinesStayNaN)
{
    std::vector<float3> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    std::vector<int32_t> counts{2, 3};
    std::vector<int32_t> indices{0, 1, 0, 1, 2};
    mu::RawVector<float3> out;
    mu::generateNormalsWithSmoothAngle(out, points, counts, indices, 30, false);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(isNaN3(out[0]));
    EXPECT_TRUE(isNaN3(out[1]));
    for (int k = 2; k < 5; ++k)
        expectNear3(out[k], {0, 0, 1});
}

} // namespace
