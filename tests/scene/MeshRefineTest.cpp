/*
 * Runs Mesh::refine(), and some of its steps by themselves, on meshes of a few points and checks
 * the arrays that come out. A test fills points, counts, indices and attributes, sets
 * refine_settings, calls refine() and reads back vertices, indices, submeshes and skinning. The
 * settings must be set before the call, because a successful run resets them. Where warnings
 * matter, an os::DebugOutputRecorder is created before the call, and its lines are compared in
 * full, so an additional or reordered warning fails the test too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/DebugOutput.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"

namespace {

using ms::RefineFlags;
using mu::float2;
using mu::float3;
using mu::float4;

// Besides allowing comparison by content, the copy serves as a snapshot of an array before
// refine() runs on it.
template <class T>
std::vector<T> toVector(const mu::RawVector<T>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// Old contents need not survive the resize, since the loop writes all n elements.
template <class T>
void fill(mu::RawVector<T>& v, size_t n, const T& value)
{
    v.resizeDiscard(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = value;
}

// Compares by component, so a failure names the axis that is off, and tolerates the rounding of
// normalized or mirrored vectors.
void expectNear3(const float3& actual, const float3& expected, float eps = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

// Has no normals or tangents, so those found after refine() were generated unless the test added
// them. The uvs fit both the four points and the four corners.
ms::MeshPtr quad()
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m->counts.assign({4});
    m->indices.assign({0, 1, 2, 3});
    m->m_uv[0].assign({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    return m;
}

// Takes one weight per mesh point, in point order. A different number makes refine() reject the
// mesh, as one of the invalid cases below shows.
ms::BoneDataPtr bone(std::initializer_list<float> weights)
{
    auto b = ms::makePooled<ms::BoneData>();
    b->name = "bone";
    b->weights.assign(weights);
    return b;
}

TEST(MeshRefine, QuadBecomesTwoTrianglesInOneSubmesh)
{
    for (bool flip : {false, true}) {
        auto m = quad();
        m->refine_settings.flags = RefineFlags::gen_normals | (flip ? RefineFlags::flip_faces : 0);
        m->refine();
        // The face is cut as a fan from its first corner: 0, 1, 2 and 0, 2, 3. Flipping swaps the
        // last two corners of each triangle.
        EXPECT_EQ(toVector(m->indices),
                  flip ? (std::vector<int32_t>{0, 2, 1, 0, 3, 2}) : (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(m->points.size(), 4u);
        // Once the faces are triangles the counts are no longer needed; the submesh describes the
        // index range instead.
        EXPECT_TRUE(m->counts.empty());
        ASSERT_EQ(m->submeshes.size(), 1u);
        const ms::SubmeshData& s = m->submeshes[0];
        EXPECT_EQ((std::vector<int32_t>{s.topology, s.index_count, s.index_offset, s.material_id}),
                  (std::vector<int32_t>{2, 6, 0, 0}));
        ASSERT_EQ(m->normals.size(), 4u);
        // The generated normals follow the final winding, so flipped faces point to -z.
        for (const float3& n : m->normals)
            expectNear3(n, {0, 0, flip ? -1.0f : 1.0f});
    }
}

TEST(MeshRefine, ResetsSettingsToDefaultsWithKeepVerticesAndSecondRunChangesNothing)
{
    auto m = quad();
    m->refine_settings.flags = RefineFlags::gen_normals | RefineFlags::gen_tangents | RefineFlags::split;
    // Far above the four points, so the split flag is exercised without cutting the mesh.
    m->refine_settings.split_limit = 100;
    m->refine_settings.smoothing_angle = 30;
    m->refine();
    ms::RefineSettings expected;
    // keep_vertices is what remains after a run: the vertices are final, and a later run must not
    // reindex them.
    expected.flags = RefineFlags::keep_vertices;
    EXPECT_TRUE(m->refine_settings == expected);
    EXPECT_NE(m->mesh_data_flags & ms::MeshFlags::has_refine_settings, 0u);

    auto points = toVector(m->points);
    auto indices = toVector(m->indices);
    auto normals = toVector(m->normals);
    auto tangents = toVector(m->tangents);
    ASSERT_EQ(tangents.size(), 4u);
    // Created after the first run, so it records the second one alone.
    os::DebugOutputRecorder recorder;
    m->refine();
    EXPECT_EQ(toVector(m->points), points);
    EXPECT_EQ(toVector(m->indices), indices);
    EXPECT_EQ(toVector(m->normals), normals);
    EXPECT_EQ(toVector(m->tangents), tangents);
    EXPECT_TRUE(recorder.lines().empty());
}

// The constant flag makes refine() return before touching anything, settings included, so the
// request for normals is still there afterwards.
TEST(MeshRefine, ConstantEntityIsLeftAsItIs)
{
    auto m = quad();
    m->entity_flags |= ms::EntityFlags::constant;
    m->refine_settings.flags = RefineFlags::gen_normals;
    m->refine();
    EXPECT_EQ(m->refine_settings.flags, RefineFlags::gen_normals);
    EXPECT_EQ(m->counts.size(), 1u);
    EXPECT_TRUE(m->normals.empty());
}

TEST(MeshRefine, KeepVerticesChecksAttributeSizesWithTheirWarnings)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m->counts.assign({3, 3});
    m->indices.assign({0, 1, 2, 0, 2, 3});
    // Six normals would fit the corners, but with keep_vertices no vertex may be split to hold
    // them, so only the point count of 4 is accepted here.
    fill(m->normals, 6, float3{0, 0, 1});
    fill(m->tangents, 5, float4{1, 0, 0, 1});
    fill(m->m_uv[0], 4, float2{0, 0});
    fill(m->m_uv[3], 2, float2{0, 0});
    fill(m->colors, 1, float4{1, 1, 1, 1});
    fill(m->velocities, 7, float3{0, 0, 0});
    auto shape = ms::makePooled<ms::BlendShapeData>();
    // The frame's arrays stay empty, which is accepted without a warning.
    auto frame = ms::makePooled<ms::BlendShapeFrameData>();
    shape->frames.push_back(frame);
    m->blendshapes.push_back(shape);
    m->refine_settings.flags = RefineFlags::keep_vertices;

    os::DebugOutputRecorder recorder;
    m->refine();
    // Five arrays are reported in a fixed order. The uv text contains a literal i, not the channel
    // number, and it appears once: channel 3 with two elements is dropped, channel 0 with four is
    // kept.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                    "Meshtide warning: Mesh::refine(): invalid attribute (normals)\n",
                                    "Meshtide warning: Mesh::refine(): invalid attribute (tangents)\n",
                                    "Meshtide warning: Mesh::refine(): invalid attribute (m_uv[i])\n",
                                    "Meshtide warning: Mesh::refine(): invalid attribute (colors)\n",
                                    "Meshtide warning: Mesh::refine(): invalid attribute (velocities)\n"}));
    EXPECT_TRUE(m->normals.empty());
    EXPECT_TRUE(m->tangents.empty());
    EXPECT_EQ(m->m_uv[0].size(), 4u);
    EXPECT_TRUE(m->m_uv[3].empty());
    EXPECT_EQ(m->counts.size(), 2u); // the layout is kept
}

// Frames hold values per point, so mirroring must extend them along with the points or their sizes
// would no longer agree.
TEST(MeshRefine, MirrorGrowsBlendShapeFramesWithThePoints)
{
    auto m = ms::makePooled<ms::Mesh>();
    // No point lies on the plane x = 0, so all three are copied and the mesh ends up with six.
    m->points.assign({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
    m->counts.assign({3});
    m->indices.assign({0, 1, 2});
    auto shape = ms::makePooled<ms::BlendShapeData>();
    auto frame = ms::makePooled<ms::BlendShapeFrameData>();
    fill(frame->points, 3, float3{0, 0, 1});
    fill(frame->normals, 3, float3{0, 0, 1});
    fill(frame->tangents, 3, float3{1, 0, 0});
    shape->frames.push_back(frame);
    m->blendshapes.push_back(shape);
    m->refine_settings.flags = RefineFlags::keep_vertices | RefineFlags::mirror_x;
    os::DebugOutputRecorder recorder;
    m->refine();
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_EQ(m->points.size(), 6u);
    ASSERT_EQ(frame->points.size(), 6u);
    expectNear3(frame->points[3], {0, 0, 1});
    EXPECT_EQ(frame->normals.size(), 6u);
    EXPECT_EQ(frame->tangents.size(), 6u);
    // Element 4 is the copy of element 1 with its x negated. Frame points and normals along z look
    // the same on both sides.
    expectNear3(frame->tangents[4], {-1, 0, 0});
}

// An unsupported limit costs the mesh its skinning, bones and root name together, but the rest of
// refine() still runs: the quad is triangulated into six indices.
TEST(MeshRefine, BadMaxBoneInfluenceDropsTheBones)
{
    auto m = quad();
    m->bones = {bone({1, 1, 1, 1}), bone({0, 0, 0, 0})};
    m->skeleton_root = "root";
    m->refine_settings.max_bone_influence = 7;
    os::DebugOutputRecorder recorder;
    m->refine();
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{"Meshtide warning: Mesh::refine(): max_bone_influence is 7\n"}));
    EXPECT_TRUE(m->bones.empty());
    EXPECT_TRUE(m->skeleton_root.empty());
    EXPECT_EQ(m->indices.size(), 6u);
}

TEST(MeshRefine, FourBoneWeightsKeepTheLargestAndNormalize)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}});
    // Each list is one bone and holds its weight for point 0, then for point 1. Point 0 thus has
    // five weights for four slots, point 1 three that are not zero.
    m->bones = {bone({1, 0.1f}), bone({4, 0.4f}), bone({2, 0}), bone({0.5f, 0.3f}), bone({3, 0})};
    m->setupBoneWeights4();
    ASSERT_EQ(m->skin_weights4.size(), 2u);
    const ms::Weights4& a = m->skin_weights4[0];
    // The four largest are 4, 3, 2 and 1 from bones 1, 4, 2 and 0. Divided by their sum, 10, they
    // give 0.4 to 0.1; the 0.5 of bone 3 is dropped before normalizing.
    EXPECT_EQ((std::vector<int32_t>(a.indices, a.indices + 4)), (std::vector<int32_t>{1, 4, 2, 0}));
    const float wa[] = {0.4f, 0.3f, 0.2f, 0.1f};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(a.weights[k], wa[k], 1e-6f);
    const ms::Weights4& b = m->skin_weights4[1];
    // Three weights fit without a selection, and they stay in bone order instead of being sorted.
    // The sum is 0.8, so 0.1 becomes 0.125, and the unused slot is index 0 with weight 0.
    EXPECT_EQ((std::vector<int32_t>(b.indices, b.indices + 4)), (std::vector<int32_t>{0, 1, 3, 0}));
    const float wb[] = {0.125f, 0.5f, 0.375f, 0};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(b.weights[k], wb[k], 1e-6f);
}

TEST(MeshRefine, VariableBoneWeightsAreNormalizedAndSortedPerVertex)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    m->bones = {bone({1, 0, 0}), bone({3, 2, 0})};
    m->setupBoneWeightsVariable();
    // Zero weights are not stored: vertex 0 has two entries, vertex 1 one, vertex 2 none. The
    // offsets are the running sum of the counts, so vertex 2 still gets one, 3, equal to the end
    // of the list.
    EXPECT_EQ(toVector(m->skin_counts), (std::vector<uint8_t>{2, 1, 0}));
    EXPECT_EQ(toVector(m->skin_offsets), (std::vector<int32_t>{0, 2, 3}));
    ASSERT_EQ(m->skin_weights.size(), 3u);
    // Within a vertex the largest weight comes first: 3 / 4 from bone 1, then 1 / 4 from bone 0.
    EXPECT_EQ(m->skin_weights[0].index, 1);
    EXPECT_FLOAT_EQ(m->skin_weights[0].weight, 0.75f);
    EXPECT_EQ(m->skin_weights[1].index, 0);
    EXPECT_FLOAT_EQ(m->skin_weights[1].weight, 0.25f);
    EXPECT_EQ(m->skin_weights[2].index, 1);
    EXPECT_FLOAT_EQ(m->skin_weights[2].weight, 1.0f);
}

TEST(MeshRefine, ReindexingCarriesSkinningAndBoneWeightsToTheNewVertices)
{
    // Two triangles with a hard edge: vertices 0 and 2 are split.
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m->counts.assign({3, 3});
    m->indices.assign({0, 1, 2, 0, 2, 3});
    // One normal per corner. Vertices 0 and 2 are used by both faces with different normals, so
    // each of them becomes two vertices, and 4 + 2 = 6.
    m->normals.assign({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    fill(m->tangents, 4, float4{1, 0, 0, 1});
    // Differs from the other tangents, so input vertex 3 can be recognized in its new place, 5.
    m->tangents[3] = {0, 1, 0, -1};
    auto b0 = bone({1, 0, 0.5f, 0}), b1 = bone({0, 1, 0.5f, 1});
    m->bones = {b0, b1};
    m->refine_settings.max_bone_influence = 255;
    m->refine();
    ASSERT_EQ(m->points.size(), 6u); // new_to_old = 0, 1, 2, 0, 2, 3
    // The weights are carried over by new_to_old: new vertex 3 takes the 1 of input vertex 0, and
    // new vertex 4 the 0.5 of input vertex 2.
    EXPECT_EQ(toVector(b0->weights), (std::vector<float>{1, 0, 0.5f, 1, 0.5f, 0}));
    EXPECT_EQ(toVector(b1->weights), (std::vector<float>{0, 1, 0.5f, 0, 0.5f, 1}));
    ASSERT_EQ(m->tangents.size(), 6u);
    EXPECT_EQ(m->tangents[5], (float4{0, 1, 0, -1}));
    // Input vertex 2 has two influences and now exists as vertices 2 and 4, so the total is 1 + 1
    // + 2 + 1 + 2 + 1 = 8.
    EXPECT_EQ(toVector(m->skin_counts), (std::vector<uint8_t>{1, 1, 2, 1, 2, 1}));
    EXPECT_EQ(toVector(m->skin_offsets), (std::vector<int32_t>{0, 1, 2, 4, 5, 7}));
    EXPECT_EQ(m->skin_weight_total, 8);
    ASSERT_EQ(m->skin_weights.size(), 8u);
    EXPECT_EQ(m->skin_weights[4].index, 0); // vertex 3 is input vertex 0
    EXPECT_EQ(m->skin_weights[7].index, 1);
}

// With no weight above zero there is nothing to store, yet counts and offsets must still have one
// element for each of the six new vertices, so that they can be indexed by vertex.
TEST(MeshRefine, SkinCountsFollowTheNewVerticesWhenNoVertexHasAWeight)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m->counts.assign({3, 3});
    m->indices.assign({0, 1, 2, 0, 2, 3});
    m->normals.assign({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    m->bones = {bone({0, 0, 0, 0})};
    m->refine_settings.max_bone_influence = 255;
    m->refine();
    ASSERT_EQ(m->points.size(), 6u);
    EXPECT_EQ(toVector(m->skin_counts), (std::vector<uint8_t>(6, 0)));
    EXPECT_EQ(toVector(m->skin_offsets), (std::vector<int32_t>(6, 0)));
    EXPECT_TRUE(m->skin_weights.empty());
    EXPECT_EQ(m->skin_weight_total, 0);
}

TEST(MeshRefine, SmoothingAngleSplitsSharpEdgesOnly)
{
    for (float angle : {30.0f, 120.0f}) {
        auto m = ms::makePooled<ms::Mesh>();
        m->points.assign({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        m->counts.assign({3, 3});
        // The triangles lie in the planes z = 0 and x = 0 and share the edge between points 1 and
        // 2, so their normals are 90 degrees apart. An angle of 30 splits both shared points, 4 +
        // 2 = 6, while 120 smooths across the edge and keeps four.
        m->indices.assign({0, 2, 1, 1, 2, 3});
        m->refine_settings.flags = RefineFlags::gen_normals_angle;
        m->refine_settings.smoothing_angle = angle;
        m->refine();
        EXPECT_EQ(m->points.size(), angle < 90 ? 6u : 4u) << angle;
        EXPECT_EQ(m->normals.size(), m->points.size());
    }
}

TEST(MeshRefine, SplitLimitCutsTheMeshIntoRanges)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    m->counts.assign({3, 3});
    // Both triangles use the edge between points 1 and 2. Since they end up in different
    // submeshes, those two points are duplicated: 3 + 3 = 6.
    m->indices.assign({0, 1, 2, 2, 1, 3});
    m->refine_settings.flags = RefineFlags::split;
    m->refine_settings.split_limit = 4;
    m->refine();
    EXPECT_EQ(m->points.size(), 6u);
    // Indices restart at 0 in the second submesh and are relative to its own first vertex, here 3.
    // Index 0 there means points[3], the former point 2.
    EXPECT_EQ(toVector(m->indices), (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    ASSERT_EQ(m->submeshes.size(), 2u);
    EXPECT_EQ(m->submeshes[0].index_offset, 0);
    EXPECT_EQ(m->submeshes[1].index_offset, 3);
    expectNear3(m->points[3], {0, 1, 0});
    expectNear3(m->points[5], {1, 1, 0});
}

TEST(MeshRefine, TangentsOfASplitMeshUseEachSplitsVertices)
{
    // Two separate unit squares; the limit puts each in its own split. The second square's uv is
    // mirrored, so its tangents point along -x with w = -1.
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}});
    m->counts.assign({3, 3, 3, 3});
    m->indices.assign({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    m->m_uv[0].assign({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}});
    fill(m->normals, 8, float3{0, 0, 1});
    m->refine_settings.flags = RefineFlags::split | RefineFlags::gen_tangents;
    // Leaves room for the six corners of one square, but not for a third triangle.
    m->refine_settings.split_limit = 6;
    m->refine();
    ASSERT_EQ(m->submeshes.size(), 2u);
    // The second square's indices look like the first's. Tangent generation must add the split's
    // first vertex, 4, or it would read the first square's points and uvs again.
    EXPECT_EQ(toVector(m->indices), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(m->tangents.size(), 8u);
    for (int v = 0; v < 8; ++v) {
        float sign = v < 4 ? 1.0f : -1.0f;
        expectNear3({m->tangents[v].x, m->tangents[v].y, m->tangents[v].z}, {sign, 0, 0});
        EXPECT_EQ(m->tangents[v].w, sign) << v;
    }
}

TEST(MeshRefine, MaterialIdsBecomeSubmeshes)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}});
    m->counts.assign({3, 3, 3});
    m->indices.assign({0, 1, 2, 1, 3, 2, 1, 4, 3});
    // Faces 0 and 2 have the same id and are gathered in one submesh of six indices, so id 3
    // starts at offset 6. The submeshes come in order of first appearance, 5 before 3, not sorted
    // by id.
    m->material_ids.assign({5, 3, 5});
    m->refine();
    ASSERT_EQ(m->submeshes.size(), 2u);
    EXPECT_EQ(m->submeshes[0].material_id, 5);
    EXPECT_EQ(m->submeshes[0].index_count, 6);
    EXPECT_EQ(m->submeshes[1].material_id, 3);
    EXPECT_EQ(m->submeshes[1].index_offset, 6);
    // The ids now live in the submeshes, and the array per face is emptied.
    EXPECT_TRUE(m->material_ids.empty());
}

TEST(MeshRefine, MirrorXCopiesOffPlaneVerticesAndReversesTheCopy)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    m->counts.assign({3});
    m->indices.assign({0, 1, 2});
    m->normals.assign({{0, 0, 1}, {1, 0, 0}, {0, 0, 1}});
    // Points 0 and 2 lie on the plane x = 0 and are shared by both halves. Point 1 alone is
    // copied, as point 3.
    m->mirror({1, 0, 0}, 0);
    EXPECT_EQ(m->points.size(), 4u);
    expectNear3(m->points[3], {-1, 0, 0});
    EXPECT_EQ(toVector(m->counts), (std::vector<int32_t>{3, 3}));
    // Mirroring turns a face inside out, so its copy 0, 3, 2 is written in reverse as 2, 3, 0.
    EXPECT_EQ(toVector(m->indices), (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
    ASSERT_EQ(m->normals.size(), 4u);
    expectNear3(m->normals[3], {-1, 0, 0});
}

TEST(MeshRefine, MirrorOfATriangleListWithoutCountsFillsTheMirroredHalf)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    m->indices.assign({0, 1, 2});
    m->refine_settings.flags = RefineFlags::keep_vertices | RefineFlags::mirror_x;
    m->refine();
    // The size of the mirrored half has to come from the indices, as there are no counts to sum
    // up. The counts stay empty instead of describing the new face alone.
    EXPECT_EQ(toVector(m->indices), (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_TRUE(m->counts.empty());
}

TEST(MeshRefine, TriangleListWithoutCountsIsReindexedAsTriangles)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    m->indices.assign({0, 1, 2, 2, 1, 3});
    // Without counts, six indices mean two triangles, so two ids are one per face and lead to two
    // submeshes.
    m->material_ids.assign({1, 2});
    m->refine();
    EXPECT_EQ(m->points.size(), 4u);
    EXPECT_EQ(toVector(m->indices), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(m->submeshes.size(), 2u);
}

TEST(MeshRefine, DoubleSidedAddsReversedFacesWithNegatedNormals)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}});
    // A triangle and a face of two corners. The latter has no back side, so one face is added
    // rather than two, with the triangle's material id 4.
    m->counts.assign({3, 2});
    m->indices.assign({0, 1, 2, 0, 3});
    fill(m->normals, 4, float3{0, 0, 1});
    m->material_ids.assign({4, 9});
    m->makeDoubleSided();
    EXPECT_EQ(toVector(m->counts), (std::vector<int32_t>{3, 2, 3}));
    EXPECT_EQ(toVector(m->indices), (std::vector<int32_t>{0, 1, 2, 0, 3, 2, 1, 0}));
    EXPECT_EQ(toVector(m->material_ids), (std::vector<int32_t>{4, 9, 4}));
    // A point shared by front and back can't hold two opposite normals, so the four per-vertex
    // normals become per-corner ones: five for the existing corners and three negated ones for the
    // new face.
    ASSERT_EQ(m->normals.size(), 8u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(m->normals[k], (float3{0, 0, 1}));
    for (int k = 5; k < 8; ++k)
        EXPECT_EQ(m->normals[k], (float3{-0.0f, -0.0f, -1}));
}

// Meshes whose parts do not fit together; each must be refused before anything is written.
struct InvalidCase {
    const char* name;
    // Breaks one property of a fresh quad with four points, four corners and one face.
    std::function<void(ms::Mesh&)> spoil;
};

TEST(MeshRefine, InconsistentMeshIsLeftUnchangedWithAWarning)
{
    const InvalidCase cases[] = {
        {"index past the points", [](ms::Mesh& m) { m.indices[2] = 4; }},
        {"negative index", [](ms::Mesh& m) { m.indices[0] = -1; }},
        {"negative count",
         [](ms::Mesh& m) {
             // These add up to 4, the number of indices, so a check of the sum alone would let
             // them pass.
             m.counts.assign({5, -1});
         }},
        {"counts not adding up", [](ms::Mesh& m) { m.counts.assign({3}); }},
        {"triangle list of 4 indices", [](ms::Mesh& m) { m.counts.resize(0); }},
        {"material ids not one per face",
         [](ms::Mesh& m) {
             m.material_ids.assign({1, 2});
         }},
        {"bone weights of 3 points",
         [](ms::Mesh& m) {
             // Three weights can't be assigned to four points.
             m.bones = {bone({1, 1, 1})};
         }},
        {"frame points of 5 points",
         [](ms::Mesh& m) {
             auto shape = ms::makePooled<ms::BlendShapeData>();
             auto frame = ms::makePooled<ms::BlendShapeFrameData>();
             // One element more than the points; unlike an empty frame array, this is refused.
             fill(frame->points, 5, float3{0, 0, 0});
             shape->frames.push_back(frame);
             m.blendshapes.push_back(shape);
         }},
    };
    for (const InvalidCase& c : cases) {
        auto m = quad();
        // Mirroring and doubling both add faces, so if the mesh were checked after either step,
        // the comparisons below would show it.
        m->refine_settings.flags =
            RefineFlags::gen_normals | RefineFlags::mirror_x | RefineFlags::double_sided;
        c.spoil(*m);
        // Taken after the mesh has been spoiled, as refine() must keep even the inconsistent state
        // exactly as it was given.
        auto points = toVector(m->points);
        auto indices = toVector(m->indices);
        auto counts = toVector(m->counts);
        os::DebugOutputRecorder recorder;
        m->refine();
        EXPECT_EQ(recorder.lines(),
                  (std::vector<std::string>{"Meshtide warning: Mesh::refine(): invalid mesh\n"}))
            << c.name;
        EXPECT_EQ(toVector(m->points), points) << c.name;
        EXPECT_EQ(toVector(m->indices), indices) << c.name;
        EXPECT_EQ(toVector(m->counts), counts) << c.name;
        EXPECT_TRUE(m->normals.empty()) << c.name;
        // The settings are not reset either, so the request is still pending on the refused mesh.
        EXPECT_EQ(m->refine_settings.flags,
                  RefineFlags::gen_normals | RefineFlags::mirror_x | RefineFlags::double_sided)
            << c.name;
    }
}

TEST(MeshRefine, MeshRefinedOnceIsAcceptedAgain)
{
    // A refined mesh keeps keep_vertices, no counts and no material ids; a line submesh leaves
    // an index count that is not a multiple of 3.
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    m->indices.assign({0, 1, 2, 0, 1});
    // keep_vertices is what tells this mesh from the refused list of four indices above: five
    // indices without counts are accepted here.
    m->refine_settings.flags = RefineFlags::keep_vertices | RefineFlags::split;
    os::DebugOutputRecorder recorder;
    m->refine();
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_EQ(m->refine_settings.flags, RefineFlags::keep_vertices);
}

} // namespace

namespace {

TEST(MeshRefine, FaceWithoutCornersKeepsTheMaterialsOfLaterFaces)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // Ids are matched by face, not by the triangles produced. The face without corners takes id 8
    // with it and yields no submesh; were it skipped without counting, the last triangle would get
    // 8 instead of 9.
    m->counts.assign({3, 0, 3});
    m->indices.assign({0, 1, 2, 2, 1, 3});
    m->material_ids.assign({7, 8, 9});
    m->refine();
    ASSERT_EQ(m->submeshes.size(), 2u);
    EXPECT_EQ(m->submeshes[0].material_id, 7);
    EXPECT_EQ(m->submeshes[1].material_id, 9);
}

} // namespace

namespace {

TEST(MeshRefine, ReindexingDropsArraysThatFitNeitherVerticesNorCorners)
{
    auto m = quad();
    fill(m->normals, 3, float3{0, 0, 1}); // neither the 4 points nor the 4 corners
    fill(m->tangents, 3, float4{1, 0, 0, 1});
    os::DebugOutputRecorder recorder;
    // Without keep_vertices an attribute may be per vertex or per corner, and three elements are
    // neither. Both arrays are dropped with a warning, while refining goes on and the uvs survive.
    m->refine();
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{"Meshtide warning: Mesh::refine(): invalid attribute (normals)\n",
                                        "Meshtide warning: Mesh::refine(): invalid attribute (tangents)\n"}));
    EXPECT_TRUE(m->normals.empty());
    EXPECT_TRUE(m->tangents.empty());
    EXPECT_EQ(m->m_uv[0].size(), m->points.size());
}

TEST(MeshRefine, PerCornerTangentsFollowTheCornersOfTheRegisteredAttributes)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points.assign({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m->counts.assign({3, 3});
    m->indices.assign({0, 1, 2, 0, 2, 3});
    m->normals.assign({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    // The x component records the corner number, so the result shows which corner each new vertex
    // took its tangent from.
    for (int k = 0; k < 6; ++k)
        m->tangents.push_back({float(k), 0, 0, 1});
    m->refine();
    ASSERT_EQ(m->points.size(), 6u);
    std::vector<float> xs;
    for (const float4& t : m->tangents)
        xs.push_back(t.x);
    // The normals split the mesh into one vertex per corner. New vertex 3 must take the tangent of
    // corner 3; looking it up by its input vertex, 0, would give 0 instead.
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 4, 5}));
}

} // namespace
