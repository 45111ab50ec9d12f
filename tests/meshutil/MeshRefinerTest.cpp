/*
 * Drives a mesh refiner from raw faces to split, triangulated and grouped output. Limits, flags
 * and inputs are set first, then attributes with one value per corner are registered, and run()
 * performs the three stages in order. A vertex is duplicated when its corners carry different
 * values, and a split limit can cut the mesh into parts with their own index ranges. The tests
 * compare the resulting indices, vertex maps and submeshes with small meshes worked out by hand.
 */
#include "meshutil/MeshRefiner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using mu::float3;
using Submesh = mu::MeshRefiner::Submesh;
using Split = mu::MeshRefiner::Split;

template <class T>
std::vector<T> toVector(const mu::PlainRawVector<T>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

struct Input {
    std::vector<float3> points;
    std::vector<int32_t> counts;
    std::vector<int32_t> indices;
};

Input quadAsTwoTriangles()
{
    return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 3}, {0, 1, 2, 0, 2, 3}};
}

// buildConnection() comes last because it works on the three inputs set just before it.
void setInputs(mu::MeshRefiner& r, const Input& in)
{
    r.counts = in.counts;
    r.indices = in.indices;
    r.points = in.points;
    r.buildConnection();
}

// Each stage uses the result of the one before: faces are reindexed, then cut into triangles, then
// grouped by material. Attributes have to be registered before this call, since their outputs are
// filled during it. An empty id span puts the triangles under material 0.
void run(mu::MeshRefiner& r, bool flip = false, std::span<const int32_t> material_ids = {},
         bool packed = false)
{
    r.splitAndReindex();
    r.triangulate(flip);
    r.buildSubmeshes(material_ids, packed);
}

// Picks one field through a member pointer, so a test can compare it over all submeshes in a
// single expectation.
std::vector<int32_t> submeshField(const mu::MeshRefiner& r, int32_t Submesh::*field)
{
    std::vector<int32_t> out;
    for (const Submesh& s : r.submeshes)
        out.push_back(s.*field);
    return out;
}

// The remap names, for each output vertex, the corner its value comes from. Corners 3 and 4 reuse
// vertices 0 and 2, so the fourth output vertex takes its value from corner 5.
TEST(MeshRefiner, EqualCornerValuesShareVertices)
{
    Input in = quadAsTwoTriangles();
    std::vector<float3> normals(6, float3{0, 0, 1});
    mu::PlainRawVector<float3> out;
    mu::PlainRawVector<int32_t> remap;
    mu::MeshRefiner r;
    setInputs(r, in);
    r.addExpandedAttribute<float3>(normals, out, remap);
    run(r);
    EXPECT_EQ(r.new_points.size(), 4u);
    EXPECT_EQ(toVector(r.new_to_old), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(toVector(remap), (std::vector<int32_t>{0, 1, 2, 5}));
    EXPECT_EQ(out.size(), 4u);
    ASSERT_EQ(r.submeshes.size(), 1u);
    EXPECT_EQ(r.submeshes[0].topology, 2);
    EXPECT_EQ(r.submeshes[0].index_count, 6);
}

// Corners 3 and 4 return to vertices 0 and 2 with another normal, so both are output twice: 4
// input vertices become 6.
TEST(MeshRefiner, DifferingCornerValuesSplitVertices)
{
    Input in = quadAsTwoTriangles();
    std::vector<float3> normals{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    mu::PlainRawVector<float3> out;
    mu::PlainRawVector<int32_t> remap;
    mu::MeshRefiner r;
    setInputs(r, in);
    r.addExpandedAttribute<float3>(normals, out, remap);
    run(r);
    EXPECT_EQ(r.new_points.size(), 6u);
    EXPECT_EQ(toVector(r.new_to_old), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(toVector(remap), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

// The normals are all equal, so only uv can split. Corner 3 has (0.5, 0) where corner 0 has (0,
// 0), which duplicates vertex 0; vertex 2 has (1, 1) at both its corners and stays shared. Both
// attributes get the same remap because they describe the same output vertices.
TEST(MeshRefiner, AttributesAreComparedInRegistrationOrderAndAnyDifferenceSplits)
{
    Input in = quadAsTwoTriangles();
    std::vector<float3> normals(6, float3{0, 0, 1});
    std::vector<mu::float2> uv{{0, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0, 1}};
    mu::PlainRawVector<float3> normalOut;
    mu::PlainRawVector<mu::float2> uvOut;
    mu::PlainRawVector<int32_t> normalRemap, uvRemap;
    mu::MeshRefiner r;
    setInputs(r, in);
    r.addExpandedAttribute<float3>(normals, normalOut, normalRemap);
    r.addExpandedAttribute<mu::float2>(uv, uvOut, uvRemap);
    run(r);
    // Only vertex 0 differs in uv between its two corners.
    EXPECT_EQ(toVector(r.new_to_old), (std::vector<int32_t>{0, 1, 2, 0, 3}));
    EXPECT_EQ(toVector(normalRemap), toVector(uvRemap));
    EXPECT_EQ(toVector(uvRemap), (std::vector<int32_t>{0, 1, 2, 3, 5}));
}

// Corner 6 carries the same value as corner 0 but is compared with the copy made for corner 3,
// which differs. So vertex 0 comes out three times where a full search would need two copies.
TEST(MeshRefiner, CornerIsComparedOnlyWithTheLatestVertexOfItsInput)
{
    // Vertex 0 used by three faces whose values alternate A, B, A: three output vertices.
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {3, 3, 3}, {0, 1, 2, 0, 2, 3, 0, 3, 1}};
    float3 a{0, 0, 1}, b{0, 1, 0};
    std::vector<float3> values{a, a, a, b, a, a, a, a, a};
    mu::PlainRawVector<float3> out;
    mu::PlainRawVector<int32_t> remap;
    mu::MeshRefiner r;
    setInputs(r, in);
    r.addExpandedAttribute<float3>(values, out, remap);
    run(r);
    EXPECT_EQ(toVector(r.new_to_old), (std::vector<int32_t>{0, 1, 2, 0, 3, 0}));
}

// Result indices restart at 0 in each split and are relative to vertex_offset: index 0 of the
// second split is output vertex 3 + 0. Vertices 0 and 2 are therefore repeated in it, and
// submesh_index restarts as well.
TEST(MeshRefiner, SplitLimitStartsNewSplitsWithRelativeIndices)
{
    Input in = quadAsTwoTriangles();
    mu::MeshRefiner r;
    r.split_limit = 4;
    setInputs(r, in);
    run(r);
    ASSERT_EQ(r.splits.size(), 2u);
    const Split& s0 = r.splits[0];
    const Split& s1 = r.splits[1];
    EXPECT_EQ((std::vector<int32_t>{s0.vertex_offset, s0.index_offset, s0.face_offset, s0.vertex_count}),
              (std::vector<int32_t>{0, 0, 0, 3}));
    EXPECT_EQ((std::vector<int32_t>{s1.vertex_offset, s1.index_offset, s1.face_offset, s1.vertex_count}),
              (std::vector<int32_t>{3, 3, 1, 3}));
    EXPECT_EQ(r.new_points.size(), 6u);
    EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(submeshField(r, &Submesh::index_offset), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(submeshField(r, &Submesh::split_index), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(submeshField(r, &Submesh::submesh_index), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(s0.submesh_offset, 0);
    EXPECT_EQ(s1.submesh_offset, 1);
}

// A face is never divided over splits, so a 5-corner face gets a split of 5 vertices although the
// limit is 4. Code that relies on the limit as a hard bound must allow for this.
TEST(MeshRefiner, FaceLargerThanTheLimitClosesTheSplitAndGetsItsOwn)
{
    Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {3, 5}, {0, 1, 2, 0, 1, 4, 2, 3}};
    mu::MeshRefiner r;
    r.split_limit = 4;
    setInputs(r, in);
    run(r);
    ASSERT_EQ(r.splits.size(), 2u);
    EXPECT_EQ(r.splits[0].vertex_count, 3);
    EXPECT_EQ(r.splits[1].vertex_count, 5);
}

// Unflipped, the quad's fan would be 0, 1, 2 and 0, 2, 3. Flipping swaps the last two corners of
// each triangle and keeps the first.
TEST(MeshRefiner, FlipReversesTheFanWinding)
{
    Input in{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {4}, {0, 1, 2, 3}};
    mu::MeshRefiner r;
    setInputs(r, in);
    run(r, true);
    EXPECT_EQ(toVector(r.triangle_indices), (std::vector<int32_t>{0, 2, 1, 0, 3, 2}));
}

// Faces 0 and 2 share id 5 and are moved together, giving 6 indices at offset 0; face 1 follows at
// offset 6. Id 5 comes before 3 because it is met first, not because of its value.
TEST(MeshRefiner, MaterialIdsGroupTrianglesInOrderOfFirstUse)
{
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}}, {3, 3, 3}, {0, 1, 2, 1, 3, 2, 1, 4, 3}};
    std::vector<int32_t> ids{5, 3, 5};
    mu::MeshRefiner r;
    setInputs(r, in);
    run(r, false, ids);
    EXPECT_EQ(submeshField(r, &Submesh::material_id), (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(submeshField(r, &Submesh::index_count), (std::vector<int32_t>{6, 3}));
    EXPECT_EQ(submeshField(r, &Submesh::index_offset), (std::vector<int32_t>{0, 6}));
    EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{0, 1, 2, 1, 4, 3, 1, 3, 2}));
}

// Id -7 falls into the same group as 0, so the triangles form one submesh instead of two.
TEST(MeshRefiner, NegativeMaterialIdCountsAsZero)
{
    Input in = quadAsTwoTriangles();
    std::vector<int32_t> ids{-7, 0};
    mu::MeshRefiner r;
    setInputs(r, in);
    run(r, false, ids);
    ASSERT_EQ(r.submeshes.size(), 1u);
    EXPECT_EQ(r.submeshes[0].material_id, 0);
    EXPECT_EQ(r.submeshes[0].index_count, 6);
}

// Both ids have 1 in the bits from 16 up, which is the grouping key when packed is set. The lower
// parts 2 and 3 do not separate the triangles; the later one, 3, is reported as the material.
TEST(MeshRefiner, PackedIdsGroupByUpperBitsAndKeepTheLastLowerBits)
{
    Input in = quadAsTwoTriangles();
    std::vector<int32_t> ids{(1 << 16) | 2, (1 << 16) | 3};
    mu::MeshRefiner r;
    setInputs(r, in);
    run(r, false, ids, true);
    ASSERT_EQ(r.submeshes.size(), 1u);
    EXPECT_EQ(r.submeshes[0].material_id, 3);
    EXPECT_EQ(r.submeshes[0].index_count, 6);
}

// The faces arrive as point, line, triangle, but the submeshes come out as topology 2, 1, 0. Ids
// apply to the triangles only: the 9s given for the point and the line are reported as 0.
TEST(MeshRefiner, LinesAndPointsFollowTheTrianglesOfTheirSplit)
{
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {1, 2, 3}, {3, 0, 3, 0, 1, 2}};
    for (bool withIds : {false, true}) {
        std::vector<int32_t> ids{9, 9, 4};
        mu::MeshRefiner r;
        setInputs(r, in);
        run(r, false, withIds ? std::span<const int32_t>(ids) : std::span<const int32_t>());
        EXPECT_EQ(submeshField(r, &Submesh::topology), (std::vector<int32_t>{2, 1, 0}));
        EXPECT_EQ(submeshField(r, &Submesh::material_id), (std::vector<int32_t>{withIds ? 4 : 0, 0, 0}));
        EXPECT_EQ(submeshField(r, &Submesh::index_offset), (std::vector<int32_t>{0, 3, 5}));
        // Vertices in order of first use: 3, 0, 1, 2; the line is (0, 3) and the point (3).
        EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{1, 2, 3, 1, 0, 0}));
    }
}

// A dropped face still uses up its indices, so the triangle is read from position 1 + 2 = 3.
// Vertex 3, used only by the dropped faces, is not output at all.
TEST(MeshRefiner, EmitFlagsDropFacesOfTheirKind)
{
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {1, 2, 3}, {3, 0, 3, 0, 1, 2}};
    mu::MeshRefiner r;
    r.emit_points = false;
    r.emit_lines = false;
    setInputs(r, in);
    run(r);
    EXPECT_EQ(toVector(r.new_to_old), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(r.splits[0].face_count, 1);
}

// There is still one split, so splits[0] exists even for an empty mesh, but no submesh. The lone
// point is not output because no face uses it.
TEST(MeshRefiner, MeshWithoutFacesGivesOneEmptySplit)
{
    Input in{{{0, 0, 0}}, {}, {}};
    mu::MeshRefiner r;
    setInputs(r, in);
    run(r);
    ASSERT_EQ(r.splits.size(), 1u);
    EXPECT_EQ(r.splits[0].vertex_count, 0);
    EXPECT_TRUE(r.new_points.empty());
    EXPECT_TRUE(r.submeshes.empty());
}

// A face without corners takes no indices, so the triangle still starts at position 0, and the
// empty face leaves no entry in new_counts.
TEST(MeshRefiner, FaceWithCountZeroIsSkipped)
{
    Input in{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 3}, {0, 1, 2}};
    mu::MeshRefiner r;
    setInputs(r, in);
    run(r);
    EXPECT_EQ(toVector(r.result_indices), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(toVector(r.new_counts), (std::vector<int32_t>{3}));
}

TEST(MeshRefiner, RefusesASeventeenthAttribute)
{
    std::vector<float3> values(3, float3{0, 0, 0});
    // Created at full size because the outputs are passed by reference; growing the vectors
    // between calls would move elements already registered.
    std::vector<mu::PlainRawVector<float3>> outs(17);
    std::vector<mu::PlainRawVector<int32_t>> remaps(17);
    mu::MeshRefiner r;
    for (int i = 0; i < 16; ++i)
        r.addExpandedAttribute<float3>(values, outs[i], remaps[i]);
    // 16 attributes are accepted, and the next one is refused with an exception rather than
    // dropped silently.
    EXPECT_THROW(r.addExpandedAttribute<float3>(values, outs[16], remaps[16]), std::length_error);
}

} // namespace
