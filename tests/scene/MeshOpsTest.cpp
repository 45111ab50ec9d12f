/*
 * Exercises ms::Mesh as a whole: diffing two meshes, stripping a delta against a base and merging
 * it back, interpolating, appending, transforming, and computing bounds, hash and checksum. Inputs
 * come from two small builders, quad() and tri(), of which a test changes a few arrays before
 * calling the operation. A delta has to be stripped before it is merged, because merge fills the
 * arrays that strip emptied. Equal cdata() pointers show that two meshes share storage, while
 * toVector() compares contents, so the choice between them tells which of the two a test is about.
 */
#include "scene/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "scene/Pool.h"

namespace {

using mu::float2;
using mu::float3;
using mu::float4;

// Copies the elements out so that two arrays are compared by content, wherever their storage lies.
template <class T>
std::vector<T> toVector(const mu::RawVector<T>& v)
{
    return std::vector<T>(v.cbegin(), v.cend());
}

// A quad of four points, per-vertex normals and uv0.
ms::Mesh quad()
{
    ms::Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.m_uv[0] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // One face over four points gives four vertices and also four corners, so an array of four
    // elements fits both layouts. Tests that must tell per-vertex from per-index data change the
    // points, counts or indices first.
    m.counts = {4};
    m.indices = {0, 1, 2, 3};
    // A nonzero id, so that it can't be mistaken for the 0 used as padding in append.
    m.material_ids = {2};
    return m;
}

// Carries no normals, uvs or material ids, which makes it the side that needs padding when joined
// with quad(). Its x starts at 5, so its points stay recognizable in a joined array.
ms::Mesh tri()
{
    ms::Mesh m;
    m.points = {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    m.counts = {3};
    m.indices = {0, 1, 2};
    return m;
}

// The fields changed on b here take no part in the comparison, so both the vertex data and the
// topology count as unchanged.
TEST(MeshDiff, IgnoresBonesBlendShapesRootSubmeshesAndBounds)
{
    ms::Mesh a = quad();
    ms::Mesh b = quad();
    b.bones.push_back(ms::makePooled<ms::BoneData>());
    b.blendshapes.push_back(ms::makePooled<ms::BlendShapeData>());
    b.skeleton_root = "r";
    b.submeshes = {{4, 0, 2, 0}};
    b.bounds.center = {1, 1, 1};
    ms::Mesh r;
    // True means that the comparison was carried out, not that the meshes are equal: diff() also
    // returns true for the differing meshes of the tests below. The verdict is in the flags
    // written to r.
    ASSERT_TRUE(r.diff(a, b));
    EXPECT_TRUE(r.mesh_data_flags & ms::MeshFlags::unchanged);
    EXPECT_TRUE(r.isTopologyUnchanged());
    EXPECT_TRUE(r.isUnchanged());
}

// Two values for the same coordinate of two otherwise equal quads, and whether diff() is expected
// to call the meshes unchanged.
struct NearCase {
    float a, b;
    bool unchanged;
};

// The limit itself already counts as a difference: 1 and 1.00005 are equal, 0 and 0.0001 are not.
// NaN is equal to everything because a comparison with a NaN difference is false. That covers inf
// against inf too, as inf - inf is NaN, whereas inf against 1 leaves an infinite difference.
TEST(MeshDiff, VertexDataWithinOneTenThousandthIsEqualAndNaNNeverDiffers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const NearCase cases[] = {
        {1.0f, 1.00005f, true}, {0.0f, 0.0002f, false}, {0.0f, 0.0001f, false}, {2.0f, 2.0f, true},
        {nan, 1.0f, true},      {nan, nan, true},       {inf, inf, true},       {inf, 1.0f, false},
    };
    for (const NearCase& c : cases) {
        ms::Mesh a = quad();
        ms::Mesh b = quad();
        a.points[2].y = c.a;
        b.points[2].y = c.b;
        ms::Mesh r;
        ASSERT_TRUE(r.diff(a, b));
        EXPECT_EQ((r.mesh_data_flags & ms::MeshFlags::unchanged) != 0, c.unchanged) << c.a << " vs " << c.b;
        // Moving a point is a change of vertex data alone, so the topology stays unchanged even in
        // the cases that differ.
        EXPECT_TRUE(r.isTopologyUnchanged());
    }
}

TEST(MeshDiff, RefineSettingsAreComparedBitForBit)
{
    ms::Mesh a = quad();
    ms::Mesh b = quad();
    // All arrays are equal here, so this one field is what clears the unchanged flag.
    b.refine_settings.aux_value = 16;
    ms::Mesh r;
    ASSERT_TRUE(r.diff(a, b));
    EXPECT_FALSE(r.mesh_data_flags & ms::MeshFlags::unchanged);
}

TEST(MeshDiffAndStrip, OtherMaterialIdsChangeTheTopology)
{
    ms::Mesh a = quad();
    ms::Mesh b = quad();
    b.material_ids = {3};
    ms::Mesh r;
    ASSERT_TRUE(r.diff(a, b));
    EXPECT_FALSE(r.isTopologyUnchanged());
    // A change of topology clears the general unchanged flag as well, although the points are
    // equal.
    EXPECT_FALSE(r.mesh_data_flags & ms::MeshFlags::unchanged);

    // Unlike diff(), which writes to a third mesh, strip() empties arrays of the mesh it is called
    // on.
    ASSERT_TRUE(b.strip(a));
    EXPECT_FALSE(b.isTopologyUnchanged());
    // Arrays are dropped one by one: the differing material_ids stay, while the equal counts go
    // even though the topology as a whole is marked as changed.
    EXPECT_EQ(b.material_ids.size(), 1u);
    EXPECT_TRUE(b.counts.empty());
    EXPECT_TRUE(b.points.empty()) << "equal vertex data is still dropped";
}

TEST(MeshStrip, IdenticalMeshDropsEverythingAndMergeRestoresViews)
{
    ms::Mesh base = quad();
    base.path = "/m";
    ms::Mesh delta = quad();
    delta.path = "/m";
    ASSERT_TRUE(delta.strip(base));
    EXPECT_TRUE(delta.mesh_data_flags & ms::MeshFlags::unchanged);
    EXPECT_TRUE(delta.isTopologyUnchanged());
    EXPECT_TRUE(delta.points.empty());
    EXPECT_TRUE(delta.normals.empty());
    EXPECT_TRUE(delta.m_uv[0].empty());
    EXPECT_TRUE(delta.indices.empty());
    // The path is dropped along with the arrays, so a stripped mesh can't be identified by it
    // until merge() has put it back.
    EXPECT_TRUE(delta.path.empty());
    // Recomputing the flags on the emptied mesh gives 3, and the merge below has to leave that
    // value alone although it fills the arrays again.
    delta.setupDataFlags();
    EXPECT_EQ(delta.mesh_data_flags, 3u);

    // Added to base after the strip, so bones and bounds can reach delta through merge() alone.
    base.bones.push_back(ms::makePooled<ms::BoneData>());
    base.bounds.extents = {1, 2, 3};
    ASSERT_TRUE(delta.merge(base));
    EXPECT_EQ(delta.path, "/m");
    // Equal pointers mean that merge() copied no elements: delta now views the memory of base and
    // depends on it staying alive and in place.
    EXPECT_EQ(delta.points.cdata(), base.points.cdata());
    EXPECT_EQ(delta.indices.cdata(), base.indices.cdata());
    EXPECT_EQ(delta.m_uv[0].cdata(), base.m_uv[0].cdata());
    EXPECT_EQ(delta.bones, base.bones);
    EXPECT_EQ(delta.bounds, base.bounds);
    EXPECT_EQ(delta.mesh_data_flags, 3u);
}

// Merging goes by emptiness: the four points that strip() kept are not overwritten, so x stays 9
// instead of returning to 0, while the emptied normals and counts become views of the base.
TEST(MeshMerge, ChangedDeltaFillsOnlyItsEmptyArrays)
{
    ms::Mesh base = quad();
    ms::Mesh delta = quad();
    delta.points[0].x = 9;
    ASSERT_TRUE(delta.strip(base));
    EXPECT_EQ(delta.points.size(), 4u);
    EXPECT_FALSE(delta.mesh_data_flags & ms::MeshFlags::unchanged);
    ASSERT_TRUE(delta.merge(base));
    EXPECT_EQ(delta.points[0].x, 9);
    EXPECT_EQ(delta.normals.cdata(), base.normals.cdata());
    EXPECT_EQ(delta.counts.cdata(), base.counts.cdata());
    EXPECT_TRUE(delta.bones.empty());
}

TEST(MeshLerp, InterpolatesVertexDataAndRefusesOtherCounts)
{
    ms::Mesh a = quad();
    ms::Mesh b = quad();
    for (auto& p : b.points)
        p.z = 2;
    // r begins as a copy of a and serves as the output; a and b are inputs that lerp() must leave
    // alone.
    ms::Mesh r = a;
    ASSERT_TRUE(r.lerp(a, b, 0.0f));
    EXPECT_EQ(toVector(r.points), toVector(a.points));
    ASSERT_TRUE(r.lerp(a, b, 0.5f));
    // Point 2 has z = 0 in a and z = 2 in b, so halfway gives z = 1, and x and y are equal in
    // both.
    EXPECT_EQ(r.points[2], (float3{1, 1, 1}));
    EXPECT_EQ(a.points[2], (float3{1, 1, 0})) << "the source a clone views is not written";
    // The bounds are recomputed from the interpolated points: x and y run from 0 to 1, giving 0.5,
    // and z is 1 throughout.
    EXPECT_EQ(r.bounds.center, (float3{0.5f, 0.5f, 1}));

    // Five points against four can't be paired, so lerp() reports failure. The same holds below
    // for five indices against four, although the point counts agree there.
    ms::Mesh five = quad();
    five.points.push_back({2, 2, 2});
    EXPECT_FALSE(r.lerp(a, five, 0.5f));
    ms::Mesh more_indices = quad();
    more_indices.indices.push_back(0);
    EXPECT_FALSE(r.lerp(a, more_indices, 0.5f));
}

// A shorter array in b doesn't fail the whole call. That attribute keeps a's values, and the
// others are still interpolated.
TEST(MeshLerp, AttributesOfMismatchedSizeKeepTheFirstMeshsValues)
{
    ms::Mesh a = quad();
    a.tangents = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, -1}};
    ms::Mesh b = quad();
    b.normals.resize(1); // fewer normals than a: reading a's count from b would run past it
    b.tangents = {{0, 1, 0, 1}};
    b.m_uv[0] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // The clone is returned as a handle to the base type, hence the cast. The reference r is valid
    // as long as this handle keeps the entity alive.
    ms::EntityPtr clone = a.clone();
    auto& r = static_cast<ms::Mesh&>(*clone);
    ASSERT_TRUE(r.lerp(a, b, 0.5f));
    EXPECT_EQ(toVector(r.normals), toVector(a.normals));
    EXPECT_EQ(toVector(r.tangents), toVector(a.tangents));
    // The uv arrays have four elements on both sides, so they do blend: (0, 0) and (1, 1) give
    // (0.5, 0.5).
    EXPECT_EQ(r.m_uv[0][0], (float2{0.5f, 0.5f}));
}

// The element count comes from the first mesh, so b may be longer but not shorter. The last color
// is (0 + 4) / 2 = 2 and the fifth one, 9, is ignored. Velocities that b alone has are dropped, as
// a's count of them is 0.
TEST(MeshLerp, AttributeOfTheSecondMeshWithMoreElementsIsReadOverTheFirstsCount)
{
    ms::Mesh a = quad();
    a.colors = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    ms::Mesh b = quad();
    b.colors = {{2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {4, 4, 4, 4}, {9, 9, 9, 9}};
    b.velocities = {{1, 1, 1}}; // only b has velocities: a's count of them is 0
    ms::EntityPtr clone = a.clone();
    auto& r = static_cast<ms::Mesh&>(*clone);
    ASSERT_TRUE(r.lerp(a, b, 0.5f));
    ASSERT_EQ(r.colors.size(), 4u);
    EXPECT_EQ(r.colors[0], (float4{1, 1, 1, 1}));
    EXPECT_EQ(r.colors[3], (float4{2, 2, 2, 2}));
    EXPECT_TRUE(r.velocities.empty());
}

// Halfway between the x and y axes lies (0.5, 0.5, 0) with length 0.7071. Dividing by that length
// gives 0.7071 per component. Blending w from -1 and 1 would give 0, which names no handedness, so
// a's -1 is kept as it is.
TEST(MeshLerp, NormalsAreRenormalizedAndTangentWComesFromA)
{
    ms::Mesh a = quad(), b = quad();
    a.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    b.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    a.tangents = {{1, 0, 0, -1}, {1, 0, 0, -1}, {1, 0, 0, -1}, {1, 0, 0, -1}};
    b.tangents = {{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
    ms::Mesh r = a;
    ASSERT_TRUE(r.lerp(a, b, 0.5f));
    EXPECT_NEAR(r.normals[0].x, 0.7071068f, 1e-5f);
    EXPECT_NEAR(r.normals[0].y, 0.7071068f, 1e-5f);
    EXPECT_NEAR(r.tangents[3].y, 0.7071068f, 1e-5f);
    EXPECT_EQ(r.tangents[3].w, -1.0f);
}

// One case of Mesh::append: two meshes to join and what the result must hold.
struct AppendCase {
    const char* name;
    // Receives two empty meshes and fills them; dst is the one that append() is later called on.
    std::function<void(ms::Mesh& dst, ms::Mesh& src)> setup;
    // A failed ASSERT in here returns from this function alone, so the loop still goes on to the
    // next case.
    std::function<void(const ms::Mesh& r)> check;
};

// An attribute's layout is recognized by its length: as many elements as points means per vertex,
// as many as indices means per index. The cases walk through the combinations of layouts and the
// padding used when one side has no values.
TEST(MeshAppend, JoinsPointsFacesAndAttributes)
{
    const AppendCase cases[] = {
        {"points, counts and offset indices",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = quad();
             s = tri();
         },
         [](const ms::Mesh& r) {
             EXPECT_EQ(r.points.size(), 7u);
             EXPECT_EQ(toVector(r.counts), (std::vector<int32_t>{4, 3}));
             // The triangle's indices 0, 1, 2 are shifted by the four points already present and
             // become 4, 5, 6.
             EXPECT_EQ(toVector(r.indices), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
             EXPECT_EQ(r.points[4], (float3{5, 0, 0}));
         }},
        {"per-vertex normals padded with zeros for the new points",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = quad();
             s = tri();
         },
         [](const ms::Mesh& r) {
             // Four own normals plus three zeros: the array must match the seven joined points, or
             // it would no longer count as per vertex.
             ASSERT_EQ(r.normals.size(), 7u);
             EXPECT_EQ(r.normals[3], (float3{0, 0, 1}));
             EXPECT_EQ(r.normals[6], (float3{0, 0, 0}));
         }},
        {"zero normals for the old points when only the other has them",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = tri();
             s = quad();
         },
         [](const ms::Mesh& r) {
             // Zeros go in front this time, so the quad's normals stay lined up with its points,
             // which now start at 3.
             ASSERT_EQ(r.normals.size(), 7u);
             EXPECT_EQ(r.normals[0], (float3{0, 0, 0}));
             EXPECT_EQ(r.normals[3], (float3{0, 0, 1}));
         }},
        {"material id 0 for old faces when only the other has ids",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = tri();
             s = quad();
         },
         [](const ms::Mesh& r) {
             // One id per face, in face order: 0 stands in for the triangle, then comes the quad's
             // 2.
             EXPECT_EQ(toVector(r.material_ids), (std::vector<int32_t>{0, 2}));
         }},
        {"material ids padded with 0 when only this mesh has them",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = quad();
             s = tri();
         },
         [](const ms::Mesh& r) {
             EXPECT_EQ(toVector(r.material_ids), (std::vector<int32_t>{2, 0}));
         }},
        {"appending to an empty mesh copies every attribute",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = ms::Mesh();
             s = quad();
             s.tangents = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
             s.colors = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
             s.velocities = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
             // Channels are handled separately, so a channel with empty ones before it must be
             // copied as well.
             s.m_uv[7] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
         },
         [](const ms::Mesh& r) {
             ms::Mesh q = quad();
             EXPECT_EQ(toVector(r.points), toVector(q.points));
             EXPECT_EQ(toVector(r.indices), toVector(q.indices));
             EXPECT_EQ(toVector(r.normals), toVector(q.normals));
             EXPECT_EQ(toVector(r.m_uv[0]), toVector(q.m_uv[0]));
             EXPECT_EQ(toVector(r.material_ids), toVector(q.material_ids));
             EXPECT_EQ(r.tangents.size(), 4u);
             EXPECT_EQ(r.colors.size(), 4u);
             EXPECT_EQ(r.velocities.size(), 4u);
             EXPECT_EQ(r.m_uv[7][3], (float2{7, 7}));
         }},
        {"per-vertex receiver and per-index other give a per-index channel",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = quad();
             d.counts = {3, 3};
             d.indices = {3, 2, 1, 0, 1, 2}; // four points, six corners
             d.material_ids = {2, 2};
             d.m_uv[1] = {{0, 0}, {0.1f, 0}, {0.2f, 0}, {0.3f, 0}};
             s = tri();
             // Without this extra point the triangle would have three points and three corners,
             // and its three uvs would fit both layouts.
             s.points.push_back({9, 9, 9}); // four points, three corners
             s.m_uv[1] = {{1, 1}, {2, 2}, {3, 3}};
         },
         [](const ms::Mesh& r) {
             // The receiver's four values are expanded through its indices to six corners, then
             // the other's three follow, which makes nine. Corner 3 has index 0 and takes (0, 0),
             // and the other's values begin at element 6.
             ASSERT_EQ(r.m_uv[1].size(), 9u);
             EXPECT_EQ(r.m_uv[1][0], (float2{0.3f, 0})) << "own corner 0 is vertex 3";
             EXPECT_EQ(r.m_uv[1][3], (float2{0, 0}));
             EXPECT_EQ(r.m_uv[1][6], (float2{1, 1}));
             EXPECT_EQ(r.m_uv[1][8], (float2{3, 3}));
         }},
        {"per-index receiver and per-vertex other expand the other's values",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = tri();
             d.points.push_back({7, 7, 7});
             d.colors = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}; // 3 corners, 4 points
             s = tri();
             s.indices = {2, 2, 0};
             s.colors = {{10, 0, 0, 0}, {11, 0, 0, 0}, {12, 0, 0, 0}, {13, 0, 0, 0}};
             s.points.push_back({1, 1, 1});
         },
         [](const ms::Mesh& r) {
             // Three own corner values plus three looked up in the other mesh: its indices 2, 2, 0
             // select 12, 12 and 10.
             ASSERT_EQ(r.colors.size(), 6u);
             EXPECT_EQ(r.colors[2].x, 3);
             EXPECT_EQ(r.colors[3].x, 12);
             EXPECT_EQ(r.colors[4].x, 12);
             EXPECT_EQ(r.colors[5].x, 10);
         }},
        {"per-index receiver padded to the new index count",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = tri();
             d.points.push_back({7, 7, 7});
             d.velocities = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
             s = quad();
         },
         [](const ms::Mesh& r) {
             // 3 + 4 corners give 7, whereas the joined points number 4 + 4 = 8, so the length
             // shows that the per-index layout was kept.
             ASSERT_EQ(r.velocities.size(), 7u);
             EXPECT_EQ(r.velocities[6], (float3{0, 0, 0}));
         }},
        {"sizes that fit no case leave the attribute as it was",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = quad();
             d.tangents = {{1, 2, 3, 4}};
             s = tri();
         },
         [](const ms::Mesh& r) {
             // One tangent matches neither the four points nor the four corners, so it is neither
             // padded nor extended.
             ASSERT_EQ(r.tangents.size(), 1u);
             EXPECT_EQ(r.tangents[0], (float4{1, 2, 3, 4}));
         }},
        {"bones, blend shapes and skinning are dropped",
         [](ms::Mesh& d, ms::Mesh& s) {
             d = quad();
             d.bones.push_back(ms::makePooled<ms::BoneData>());
             d.blendshapes.push_back(ms::makePooled<ms::BlendShapeData>());
             d.skeleton_root = "root";
             d.skin_offsets = {0, 1};
             d.refine_settings.flags = ms::RefineFlags::gen_tangents;
             s = tri();
         },
         [](const ms::Mesh& r) {
             EXPECT_TRUE(r.bones.empty());
             EXPECT_TRUE(r.blendshapes.empty());
             EXPECT_TRUE(r.skeleton_root.empty());
             EXPECT_TRUE(r.skin_offsets.empty());
             // The receiver's refine settings are outside of what append() clears.
             EXPECT_EQ(r.refine_settings.flags, ms::RefineFlags::gen_tangents);
         }},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        ms::Mesh dst, src;
        c.setup(dst, src);
        dst.append(src);
        c.check(dst);
    }
}

TEST(MeshAppend, OutOfRangeIndicesExpandToZeroInsteadOfReadingPastTheArray)
{
    ms::Mesh d = quad();
    d.counts = {5};
    d.indices = {0, 1, 99, -5, 2}; // four points, five corners
    ms::Mesh s = tri();
    s.points.push_back({0, 0, 0});
    s.m_uv[0] = {{1, 1}, {1, 1}, {1, 1}};
    d.append(s);
    // The per-vertex uvs must be expanded because the other mesh has per-index ones: 5 + 3
    // corners. Corner 1 looks up vertex 1 and corner 4 vertex 2, while 99 and -5 have no vertex
    // and yield zeros.
    ASSERT_EQ(d.m_uv[0].size(), 8u);
    EXPECT_EQ(d.m_uv[0][1], (float2{1, 0}));
    EXPECT_EQ(d.m_uv[0][2], (float2{0, 0}));
    EXPECT_EQ(d.m_uv[0][3], (float2{0, 0}));
    EXPECT_EQ(d.m_uv[0][4], (float2{1, 1}));
}

TEST(MeshAppend, CloneThatViewsThisMeshIsAppendedFromItsOwnCopy)
{
    // The clone views the arrays that grow while it is appended (under AddressSanitizer a read of
    // the freed block is reported).
    ms::Mesh d = quad();
    ms::EntityPtr c = d.clone(false);
    const auto& view = static_cast<const ms::Mesh&>(*c);
    // Checks the precondition: if the clone had its own storage, the case of a source that moves
    // during append() would not arise.
    ASSERT_EQ(view.points.cdata(), d.points.cdata());
    d.append(view);
    // The reference result joins two quads that share no storage.
    ms::Mesh expected = quad();
    expected.append(quad());
    EXPECT_EQ(toVector(d.points), toVector(expected.points));
    EXPECT_EQ(toVector(d.indices), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(toVector(d.normals), toVector(expected.normals));
    EXPECT_EQ(toVector(d.m_uv[0]), toVector(expected.m_uv[0]));
    EXPECT_EQ(toVector(d.material_ids), (std::vector<int32_t>{2, 2}));
}

TEST(MeshApplyMatrix, NearIdentityChangesNothing)
{
    ms::Mesh m = quad();
    ms::Mesh src = quad();
    m.points = src.points; // a view: must not even be detached
    mu::float4x4 near = mu::float4x4::identity();
    // Shifts all 16 elements by slightly less than the tolerance. The matrix then counts as
    // identity, and the points are not even made writable, so they stay a view.
    for (int i = 0; i < 16; ++i)
        near[size_t(i)] += 0.00009f;
    m.applyMatrix(near);
    EXPECT_TRUE(m.points.isView());

    mu::float4x4 nan = mu::float4x4::identity();
    // Comparing with NaN is false, so this matrix fails the identity test and is applied, which
    // detaches the points. In diff() the same property of NaN makes values count as equal.
    nan[3] = std::nanf("");
    m.applyMatrix(nan);
    EXPECT_FALSE(m.points.isView()) << "a NaN element is not within the tolerance";
}

TEST(MeshApplyMatrix, TranslationMovesPointsButNotDirectionsAndSparesViewedSources)
{
    ms::Mesh src = quad();
    src.velocities = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    ms::EntityPtr view = src.clone();
    auto& m = static_cast<ms::Mesh&>(*view);
    mu::float4x4 t = mu::float4x4::identity();
    // Element 12 holds the x translation: point 1 moves from x = 1 to 11, while normals and
    // velocities are directions and ignore it.
    t[12] = 10;
    m.applyMatrix(t);
    EXPECT_EQ(m.points[1], (float3{11, 0, 0}));
    EXPECT_NEAR(m.normals[0].z, 1.0f, 1e-6f);
    EXPECT_EQ(m.velocities[0], (float3{1, 0, 0}));
    // m started as a clone viewing src, so writing its points must give it storage of its own
    // first.
    EXPECT_EQ(src.points[1], (float3{1, 0, 0}));

    mu::float4x4 s = mu::float4x4::identity();
    s[0] = 2;
    s[10] = 3;
    m.applyMatrix(s);
    // Velocities take on the scale, 1 * 2 = 2, but the normal is brought back to unit length in
    // spite of the factor 3 along z.
    EXPECT_EQ(m.velocities[0], (float3{2, 0, 0}));
    EXPECT_NEAR(m.normals[0].z, 1.0f, 1e-6f);
}

TEST(MeshBounds, CenterAndHalfExtentsOfThePoints)
{
    ms::Mesh m;
    // Stale bounds must be replaced even when there are no points to measure; the result is then a
    // default Bounds.
    m.bounds = {{5, 5, 5}, {5, 5, 5}};
    m.updateBounds();
    EXPECT_EQ(m.bounds, ms::Bounds());
    m.points = {{1, 2, 3}, {3, 6, 3}};
    m.updateBounds();
    // The corners are (1, 2, 3) and (3, 6, 3): half their sum is the center, and half their
    // difference the extents, 0 along z.
    EXPECT_EQ(m.bounds.center, (float3{2, 4, 3}));
    EXPECT_EQ(m.bounds.extents, (float3{1, 2, 0}));
}

TEST(MeshHash, SumsTheLastEightBytesOfEachArray)
{
    ms::Mesh m;
    m.counts = {3};
    m.material_ids = {1};
    // One int32 is four bytes, less than the eight that are read, and the hash stays 0.
    EXPECT_EQ(m.hash(), 0u);
    m.indices = {1, 2, 3};
    // The last eight bytes are the indices 2 and 3, with 2 in the low half and 3 in the high half.
    // The leading 1 has no influence.
    EXPECT_EQ(m.hash(), (uint64_t(3) << 32) | 2u);
    auto bone = ms::makePooled<ms::BoneData>();
    bone->weights = {0, 0};
    m.bones.push_back(bone);
    EXPECT_EQ(m.hash(), (uint64_t(3) << 32) | 2u);
    bone->weights = {0, 1.0f};
    // 0x3F800000 is the bit pattern of 1.0f. As the second weight it lands in the high half and is
    // added to the part from the indices. The bone is changed through its handle, which the mesh
    // shares.
    EXPECT_EQ(m.hash(), ((uint64_t(3) << 32) | 2u) + (uint64_t(0x3F800000u) << 32));
}

TEST(MeshChecksum, FollowsContentAndFlagGatedRefineFields)
{
    ms::Mesh a = quad(), b = quad();
    EXPECT_EQ(a.checksumGeom(), b.checksumGeom());
    b.points[0].x = 1;
    EXPECT_NE(a.checksumGeom(), b.checksumGeom());

    ms::Mesh e;
    const uint64_t empty = e.checksumGeom();
    // An empty mesh doesn't sum to 0, so the expectations below are written relative to this
    // value.
    EXPECT_EQ(empty, uint64_t(255) + 0x3F800000u);
    e.refine_settings.split_limit = 5;
    EXPECT_EQ(e.checksumGeom(), empty) << "split_limit only with its flag";
    e.refine_settings.flags = ms::RefineFlags::split;
    // Setting the flag adds its own value and lets split_limit, 5, into the sum as well.
    EXPECT_EQ(e.checksumGeom(), empty + ms::RefineFlags::split + 5);
    e.submeshes = {{1, 2, 3, 4}};
    e.bounds.center.x = 1;
    // Submeshes and bounds leave the checksum as it was.
    EXPECT_EQ(e.checksumGeom(), empty + ms::RefineFlags::split + 5);
}

// Both a null handle and a mesh without points are accepted and reported through valid, so min and
// max mean something only after that has been checked.
TEST(TransformedMeshBounds, EmptyHandleAndEmptyMeshAreInvalid)
{
    EXPECT_FALSE(ms::TransformedMeshBounds(nullptr, mu::float4x4::identity()).valid);
    EXPECT_FALSE(ms::TransformedMeshBounds(ms::makePooled<ms::Mesh>(), mu::float4x4::identity()).valid);
}

TEST(TransformedMeshBounds, DividesByWAndKeepsFirstCornersAgainstNaN)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->points = {{1, 2, 3}};
    ms::TransformedBounds one = ms::TransformedMeshBounds(m, mu::float4x4::identity());
    EXPECT_TRUE(one.valid);
    EXPECT_EQ(one.max, (float3{1, 2, 3}));
    EXPECT_EQ(one.min, (float3{1, 2, 3}));

    mu::float4x4 projective = mu::float4x4::identity();
    projective[3] = 1; // w = x + 1
    m->points = {{1, 2, 4}, {3, -8, 0}};
    ms::TransformedBounds p = ms::TransformedMeshBounds(m, projective);
    // Point 1 has w = 2 and becomes (0.5, 1, 2); point 2 has w = 4 and becomes (0.75, -2, 0). The
    // box is taken after the division.
    EXPECT_EQ(p.max, (float3{0.75f, 1, 2}));
    EXPECT_EQ(p.min, (float3{0.5f, -2, 0}));

    // A NaN component makes w NaN, so the whole point is NaN and moves no corner.
    m->points = {{1, 1, 1}, {std::nanf(""), 5, 5}, {2, 0, 1}};
    ms::TransformedBounds n = ms::TransformedMeshBounds(m, mu::float4x4::identity());
    EXPECT_EQ(n.max, (float3{2, 1, 1}));
    EXPECT_EQ(n.min, (float3{1, 0, 1}));
}

} // namespace
