/*
 * Runs the normal and tangent kernels of each target on small meshes and checks the results in
 * three ways: against values worked out by hand, against a scalar reference, and against the SSE4
 * body. The run helpers turn a Mesh into one kernel call and return one output per vertex. Bodies
 * without fused arithmetic must match bit for bit, while AVX-512 gets a tolerance. The
 * parameterised tests skip a body that the processor lacks, so the set under test can be called
 * freely inside them.
 */
#include "meshutil/kernels/NormalKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <random>
#include <string>
#include <vector>

#include "meshutil/RawVector.h"
#include "meshutil/kernels/ISALevel.h"
#include "tests/meshutil/kernels/KernelTargets.h"

namespace {

using mu::float2;
using mu::float3;
using mu::float4;
using mu::test::KernelSet;

// The arrays points, uv and normals run parallel, one element per vertex, and three indices make a
// triangle. Tests that only compute normals may leave uv and normals empty, because runNormals
// does not pass them on.
struct Mesh {
    std::vector<float3> points;
    std::vector<float2> uv;
    std::vector<float3> normals;
    std::vector<int32_t> indices;

    int triangles() const { return int(indices.size() / 3); }
    int vertices() const { return int(points.size()); }
};

// Both triangles wind counter-clockwise seen from +z, so the normals are (0, 0, 1). As uv equals
// xy, u grows along +x, which makes (1, 0, 0) the expected tangent.
Mesh unitSquare()
{
    Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.normals.assign(4, float3{0, 0, 1});
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// A wavy grid with uv from the grid coordinates and unit normals.
Mesh grid(int columns, int rows, unsigned seed)
{
    // The seed fixes the mesh, so calls with equal arguments give equal input. The jitter calls
    // inside braces are evaluated from left to right, which keeps that order fixed too.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    Mesh m;
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x) {
            m.points.push_back({x + jitter(random), y + jitter(random), jitter(random) * 3});
            m.uv.push_back({x * 0.1f + jitter(random) * 0.01f, y * 0.1f});
            float3 n{jitter(random), jitter(random), 1};
            float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            m.normals.push_back({n.x / len, n.y / len, n.z / len});
        }
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // A row holds columns + 1 vertices. With 3 columns, the cell x = 1, y = 1 has a = 5, b
            // = 6, c = 10 and d = 9, split along the diagonal a-c into two triangles of the same
            // winding.
            int a = y * (columns + 1) + x, b = a + 1, c = a + columns + 2, d = a + columns + 1;
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
        }
    }
    return m;
}

// A negative count means all triangles of the mesh, while 0 is passed on as it is. The vertex
// count stays that of the whole mesh, so vertices without a triangle are written as well.
mu::RawVector<float3> runNormals(const KernelSet& k, const Mesh& m, int triangles = -1)
{
    mu::RawVector<float3> out(m.points.size());
    k.generateNormalsTrianglesKernel(out.data(), m.points.data(), m.indices.data(),
                                     triangles < 0 ? m.triangles() : triangles, m.vertices());
    return out;
}

// The normals are an input here and come from the mesh, not from runNormals, so an error in the
// normal kernel cannot spread into the tangent tests.
mu::RawVector<float4> runTangents(const KernelSet& k, const Mesh& m, int triangles = -1)
{
    mu::RawVector<float4> out(m.points.size());
    k.generateTangentsTrianglesKernel(out.data(), m.points.data(), m.uv.data(), m.normals.data(),
                                      m.indices.data(), triangles < 0 ? m.triangles() : triangles,
                                      m.vertices());
    return out;
}

// A NaN component fails the check, because no comparison with NaN holds.
void expectNear3(const float3& actual, const float3& expected, float eps, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, eps) << what;
    EXPECT_NEAR(actual.y, expected.y, eps) << what;
    EXPECT_NEAR(actual.z, expected.z, eps) << what;
}

// Stricter than comparing floats: 0 and -0 differ, and NaNs match only with the same bits.
bool sameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

using NormalKernels = mu::test::EveryTarget;

TEST_P(NormalKernels, UnitSquareGivesUpNormalsAndXTangents)
{
    Mesh m = unitSquare();
    auto normals = runNormals(k(), m);
    auto tangents = runTangents(k(), m);
    for (int v = 0; v < 4; ++v) {
        expectNear3(normals[v], {0, 0, 1}, 1e-6f, k().name);
        expectNear3({tangents[v].x, tangents[v].y, tangents[v].z}, {1, 0, 0}, 1e-6f, k().name);
        EXPECT_EQ(tangents[v].w, 1.0f) << k().name;
    }
}

TEST_P(NormalKernels, MirroredUvFlipsTangentAndHandedness)
{
    Mesh m = unitSquare();
    // Reversing u turns the tangent to -x while v still grows along +y. Normal cross tangent is
    // then (0, -1, 0), opposite to the direction of v, hence the handedness -1.
    for (float2& t : m.uv)
        t.x = 1 - t.x;
    auto tangents = runTangents(k(), m);
    for (int v = 0; v < 4; ++v) {
        expectNear3({tangents[v].x, tangents[v].y, tangents[v].z}, {-1, 0, 0}, 1e-6f, k().name);
        EXPECT_EQ(tangents[v].w, -1.0f) << k().name;
    }
}

TEST_P(NormalKernels, WithoutTrianglesNormalsAreNaNAndTangentsFallBackToAnAxis)
{
    Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    m.uv.assign(5, float2{0, 0});
    m.normals = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0.6f, 0, 0.8f}};
    // Each fallback axis is perpendicular to its normal, and w picks the side of the third
    // direction. For (0, 0, -1) the cross product of normal and tangent is (0, -1, 0), and w = -1
    // turns it to +y. For (0.6, 0, 0.8) it is (-0.8, 0, 0.6), which w turns to (0.8, 0, -0.6).
    const float4 expected[] = {{1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 0, 1}, {1, 0, 0, -1}, {0, 1, 0, -1}};
    auto normals = runNormals(k(), m, 0);
    auto tangents = runTangents(k(), m, 0);
    for (int v = 0; v < 5; ++v) {
        // A vertex without faces has a zero sum, and scaling it by the reciprocal of length 0
        // gives NaN rather than a zero vector. Callers have to expect that.
        EXPECT_TRUE(std::isnan(normals[v].x) && std::isnan(normals[v].y) && std::isnan(normals[v].z))
            << k().name;
        expectNear3({tangents[v].x, tangents[v].y, tangents[v].z},
                    {expected[v].x, expected[v].y, expected[v].z}, 1e-6f,
                    std::string(k().name) + " vertex " + std::to_string(v));
        EXPECT_EQ(tangents[v].w, expected[v].w) << k().name << " vertex " << v;
    }
}

TEST_P(NormalKernels, UnreferencedVertexAndCancellingFacesGiveNaNNormals)
{
    Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    // The cross products are (0, 0, 1) and (0, 0, -1), so the sums of vertices 0 to 2 are exactly
    // zero. Vertex 3 is in no triangle and ends the same way.
    m.indices = {0, 1, 2, 0, 2, 1}; // the two windings cancel
    auto normals = runNormals(k(), m);
    for (int v = 0; v < 4; ++v)
        EXPECT_TRUE(std::isnan(normals[v].x)) << k().name << " vertex " << v;
}

TEST_P(NormalKernels, NormalsWeighFacesByArea)
{
    // Two faces at a right angle sharing the edge 0-1; the larger one dominates vertex 0.
    Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {0, 0, 1}};
    // The cross products are (0, 0, 3) and (0, 1, 0), each twice its face's area long. Their sum
    // (0, 1, 3) has length sqrt(10); normalising each face first would give equal y and z instead.
    m.indices = {0, 1, 2, 0, 3, 1};
    float3 expected{0, 1.0f / std::sqrt(10.0f), 3.0f / std::sqrt(10.0f)};
    expectNear3(runNormals(k(), m)[0], expected, 1e-6f, k().name);
}

// The normal kernel's arithmetic step by step with the 12-bit estimate: cross products of the
// edges, sums in triangle order, then the length's reciprocal refined once.
mu::RawVector<float3> referenceNormals(const Mesh& m)
{
    // Every sum starts at zero, so a vertex that no triangle uses goes through the same final step
    // and becomes NaN here as well.
    std::vector<float3> sums(m.points.size(), float3{0, 0, 0});
    for (int t = 0; t < m.triangles(); ++t) {
        const int* i = &m.indices[3 * t];
        float3 p0 = m.points[i[0]], e1 = m.points[i[1]] - p0, e2 = m.points[i[2]] - p0;
        // The edge order and the order of subtraction matter to the last bit, since the result is
        // compared by its bytes.
        float3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        for (int c = 0; c < 3; ++c)
            sums[i[c]] = sums[i[c]] + n;
    }
    mu::RawVector<float3> out(sums.size());
    for (size_t v = 0; v < sums.size(); ++v) {
        float3 s = sums[v];
        // The brackets fix the rounding: x and y are added first, then z. Another grouping could
        // change the last bit.
        float len = std::sqrt((s.x * s.x + s.y * s.y) + s.z * s.z);
        // The estimate's exact bits depend on the processor, so the reference asks the same
        // instruction at run time instead of holding stored results.
        float r0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(len)));
        // One Newton step roughly squares the relative error: for len = 2 and r0 = 0.4999 it gives
        // (2 - 0.9998) * 0.4999 = 0.49999998.
        float r = (2.0f - len * r0) * r0;
        out[v] = s * r;
    }
    return out;
}

// SSE4 and AVX (and the entry where it runs one of them) follow it bit for bit; AVX-512 fuses.
TEST_P(NormalKernels, SseAndAvxBodiesFollowTheExactArithmetic)
{
    // Fusing rounds once where the reference rounds twice, so equal bits cannot be expected. The
    // entry is skipped too when it runs the AVX-512 body.
    if (mu::test::fused(k()))
        GTEST_SKIP() << "the AVX-512 arithmetic is fused";
    // With 5 rows these give 10, 30, 70 and 130 triangles on 12, 24, 48 and 84 vertices.
    for (int columns : {1, 3, 7, 13}) {
        Mesh m = grid(columns, 5, unsigned(columns));
        auto expected = referenceNormals(m);
        auto normals = runNormals(k(), m);
        EXPECT_TRUE(sameBits(normals.data(), expected.data(), expected.size() * sizeof(float3)))
            << k().name << " columns " << columns;
    }
}

TEST_P(NormalKernels, BodiesAgreeAcrossTargets)
{
    // Vertex and triangle counts around the block widths, so whole blocks and remainders mix.
    for (int columns : {1, 2, 3, 5, 7, 8, 15, 16, 17, 31}) {
        Mesh m = grid(columns, 3, 100u + unsigned(columns));
        // The SSE4 body can serve as the reference on any processor that gets here, because the
        // fixture has already skipped those below the level of the set under test, which is at
        // least 1.
        auto ref_normals = runNormals(mu::test::kSse4, m);
        auto ref_tangents = runTangents(mu::test::kSse4, m);
        auto normals = runNormals(k(), m);
        auto tangents = runTangents(k(), m);
        if (!mu::test::fused(k())) {
            EXPECT_TRUE(sameBits(normals.data(), ref_normals.data(), normals.size() * sizeof(float3)))
                << k().name << " columns " << columns;
            EXPECT_TRUE(sameBits(tangents.data(), ref_tangents.data(), tangents.size() * sizeof(float4)))
                << k().name << " columns " << columns;
            continue;
        }
        // Only fused arithmetic comes this far. Its rounding may move the components slightly,
        // with more room for tangents, but the handedness is a sign and must not change.
        for (size_t v = 0; v < normals.size(); ++v) {
            expectNear3(normals[v], ref_normals[v], 2e-6f, k().name);
            expectNear3({tangents[v].x, tangents[v].y, tangents[v].z},
                        {ref_tangents[v].x, ref_tangents[v].y, ref_tangents[v].z}, 2e-5f, k().name);
            EXPECT_EQ(tangents[v].w, ref_tangents[v].w) << k().name;
        }
    }
}

TEST_P(NormalKernels, TangentsAreUnitAndPerpendicularToTheNormals)
{
    Mesh m = grid(9, 4, 7);
    // The jittered normals do not match the faces exactly, so the raw tangent directions are not
    // perpendicular to them; the kernel has to remove the part along the normal and then
    // normalise.
    auto tangents = runTangents(k(), m);
    for (size_t v = 0; v < tangents.size(); ++v) {
        const float4& t = tangents[v];
        const float3& n = m.normals[v];
        EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1.0f, 1e-5f) << k().name;
        EXPECT_NEAR(t.x * n.x + t.y * n.y + t.z * n.z, 0.0f, 1e-5f) << k().name;
        EXPECT_TRUE(t.w == 1.0f || t.w == -1.0f) << k().name;
    }
}

TEST_P(NormalKernels, TriangleWithCoincidingCornersAddsNothingToTangents)
{
    Mesh healthy = unitSquare();
    Mesh broken = healthy;
    // Corners 0 and 1 of the extra triangle coincide; it shares vertices 0 and 2.
    broken.points.push_back(broken.points[0]);
    // This uv differs from that of vertex 0, so the extra triangle has area in uv space. The
    // zero-length edge is what must keep it out of the sums.
    broken.uv.push_back({0.3f, 0.9f});
    broken.normals.push_back({0, 0, 1});
    broken.indices.insert(broken.indices.end(), {0, 4, 2});
    auto expected = runTangents(k(), healthy);
    auto tangents = runTangents(k(), broken);
    // Compared by bytes, as a triangle that adds nothing may not even change the rounding of the
    // shared vertices.
    for (int v = 0; v < 4; ++v)
        EXPECT_TRUE(sameBits(&tangents[v], &expected[v], sizeof(float4))) << k().name << " vertex " << v;
    // Vertex 4 belongs only to the left-out triangle, so it has no sum to normalise and still
    // needs a usable tangent.
    EXPECT_FALSE(std::isnan(tangents[4].x)) << k().name;
}

TEST_P(NormalKernels, CollinearSliverAddsNoNaNToTheVerticesItShares)
{
    // A triangle whose distinct corners lie on one line has corner angles of about 0 and 180
    // degrees; rounding can push a cosine past 1. Such an angle counts as 0, so the healthy
    // vertices the sliver shares keep finite tangents.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> along(0.01f, 0.99f), jitter(-1.0f, 1.0f);
    // Whether a cosine rounds past 1 depends on where the point falls, so many positions are
    // tried. The fixed seed makes a failing trial repeatable.
    for (int trial = 0; trial < 200; ++trial) {
        Mesh m = unitSquare();
        // Staying clear of 0 and 1 keeps the new point apart from both ends of the diagonal;
        // coinciding corners are the case of the test before.
        float t = along(rng);
        float3 p0 = m.points[0], p2 = m.points[2];
        m.points.push_back({p0.x + (p2.x - p0.x) * t, p0.y + (p2.y - p0.y) * t, p0.z + (p2.z - p0.z) * t});
        m.uv.push_back({0.5f + 0.4f * jitter(rng), 0.5f + 0.4f * jitter(rng)});
        m.normals.push_back({0, 0, 1});
        m.indices.insert(m.indices.end(), {0, 4, 2});
        auto tangents = runTangents(k(), m);
        for (int v = 0; v < 5; ++v)
            ASSERT_FALSE(std::isnan(tangents[v].x) || std::isnan(tangents[v].y) || std::isnan(tangents[v].z))
                << k().name << " trial " << trial << " vertex " << v;
    }
}

TEST_P(NormalKernels, TrianglesWithEqualUvAddNoTangent)
{
    // The triangles keep their area in space, but their uv edges are all zero, so they give no
    // direction in which u grows.
    Mesh m = unitSquare();
    m.uv = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    auto tangents = runTangents(k(), m);
    // No sums: every vertex takes the fallback frame of its normal (0, 0, 1).
    for (int v = 0; v < 4; ++v) {
        expectNear3({tangents[v].x, tangents[v].y, tangents[v].z}, {1, 0, 0}, 1e-6f, k().name);
        EXPECT_EQ(tangents[v].w, 1.0f);
    }
}

TEST_P(NormalKernels, ZeroVerticesWritesNothing)
{
    float4 guard{7, 7, 7, 7};
    alignas(16) float4 dst[1] = {guard};
    // With both counts zero the null inputs may not be read, and the 7s in the output must
    // survive.
    k().generateTangentsTrianglesKernel(dst, nullptr, nullptr, nullptr, nullptr, 0, 0);
    alignas(16) float3 ndst[2] = {{7, 7, 7}, {7, 7, 7}};
    k().generateNormalsTrianglesKernel(ndst, nullptr, nullptr, 0, 0);
    EXPECT_EQ(dst[0], guard);
    EXPECT_EQ(ndst[0], (float3{7, 7, 7}));
}

TEST(NormalKernelEntries, RunTheBodyOfTheProcessorLevel)
{
    const int level = mu::cachedISALevel();
    // Repeats the choice the entries make: level 5 takes AVX-512, 2 to 4 take AVX and 1 takes
    // SSE4. A change to that mapping has to be made here too.
    const KernelSet& chosen = level >= 5 ? mu::test::kAvx512 : level >= 2 ? mu::test::kAvx : mu::test::kSse4;
    Mesh m = grid(21, 4, 5);
    auto expected_normals = runNormals(chosen, m);
    auto expected_tangents = runTangents(chosen, m);
    auto normals = runNormals(mu::test::kEntry, m);
    auto tangents = runTangents(mu::test::kEntry, m);
    // Equal bits are required even for AVX-512, because both runs should go through the same body
    // on the same input.
    EXPECT_TRUE(sameBits(normals.data(), expected_normals.data(), normals.size() * sizeof(float3)));
    EXPECT_TRUE(sameBits(tangents.data(), expected_tangents.data(), tangents.size() * sizeof(float4)));
}

// Runs each TEST_P above once per kernel set, with the set's name in the test name. The entry is
// one of the sets, so the dispatched path meets the same checks as the bodies.
MU_INSTANTIATE_EVERY_TARGET(NormalKernels);

} // namespace
