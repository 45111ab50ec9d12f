/*
 * Checks the converters that change the scale, handedness or up axis of scene entities and
 * animations in place. Each converter acts according to the kind of entity: the transform part
 * first, then such data as camera matrices, mesh arrays, bones, blend shapes, point sets or
 * splines. Animations take the same conversions, guided by flags on their curves. The inputs use
 * distinct numbers, so a swapped axis, a lost sign or a wrong multiplication order changes the
 * result.
 */
#include "scene/EntityConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scene/Animation.h"
#include "scene/AnimationCurve.h"
#include "scene/Camera.h"
#include "scene/Curve.h"
#include "scene/Light.h"
#include "scene/Mesh.h"
#include "scene/Points.h"
#include "scene/Pool.h"

namespace {

using mu::float3;
using mu::float4;
using mu::quatf;

// Sine and cosine of 45 degrees, the half angle of a quarter turn.
constexpr float kS = 0.70710677f;

// a ⊗ b, as the converters multiply.
quatf hamilton(const quatf& a, const quatf& b)
{
    // Components are listed x, y, z, w. The product depends on the order of its factors, and the
    // tests below use that to tell a turn on the left from one on the right.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// A turn of -90 degrees about the x axis: x is the sine of half the angle and w its cosine.
const quatf kQ{-kS, 0, 0, kS};

// Gives the transform components that differ in size, so each can be traced through a swap. The
// rotation is not of unit length, its squares adding up to 0.95, so a converter that normalised it
// would fail the comparisons.
void place(ms::Transform& t, const char* path)
{
    t.path = path;
    t.position = {1, 2, 3};
    t.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
    t.scale = {4, 5, 6};
}

struct TransformCase {
    const char* name;
    ms::EntityConverterPtr converter;
    float3 position;
    quatf rotation;
    float3 scale;
};

TEST(EntityConverter, TransformsFollowTheTableOfEachConverter)
{
    const quatf r{0.1f, 0.2f, 0.3f, 0.9f};
    // Scaling touches the position only. Flipping x negates position x and the rotation's y and z.
    // Both up-axis converters map (x, y, z) to (x, z, -y) for the position and swap y and z of the
    // scale without a sign; they differ in the rotation, where one exchanges components and the
    // other multiplies by kQ from the left.
    const TransformCase cases[] = {
        {"scale", ms::ScaleConverter::create(2), {2, 4, 6}, r, {4, 5, 6}},
        {"flip x",
         ms::FlipX_HandednessCorrector::create(),
         {-1, 2, 3},
         {0.1f, -0.2f, -0.3f, 0.9f},
         {4, 5, 6}},
        {"flip yz", ms::FlipYZ_ZUpCorrector::create(), {1, 3, -2}, {0.1f, 0.3f, -0.2f, 0.9f}, {4, 6, 5}},
        {"rotate x", ms::RotateX_ZUpCorrector::create(), {1, 3, -2}, hamilton(kQ, r), {4, 6, 5}},
    };
    for (const TransformCase& c : cases) {
        auto t = ms::makePooled<ms::Transform>();
        place(*t, "/node");
        c.converter->convert(*t);
        EXPECT_EQ(t->position, c.position) << c.name;
        EXPECT_EQ(t->rotation, c.rotation) << c.name;
        EXPECT_EQ(t->scale, c.scale) << c.name;
    }
}

// Unset fields hold infinity as a marker. Doubling would not disturb it, but a negation would give
// minus infinity and a quaternion product NaN, and the field would then look set.
TEST(EntityConverter, UnsetFieldsStayUnset)
{
    for (auto converter : std::vector<ms::EntityConverterPtr>{
             ms::ScaleConverter::create(2), ms::FlipX_HandednessCorrector::create(),
             ms::FlipYZ_ZUpCorrector::create(), ms::RotateX_ZUpCorrector::create()}) {
        auto t = ms::makePooled<ms::Transform>();
        t->path = "/node";
        converter->convert(*t);
        EXPECT_EQ(t->position, ms::Transform::unsetFloat3());
        EXPECT_EQ(t->rotation, ms::Transform::unsetQuat());
        EXPECT_EQ(t->scale, ms::Transform::unsetFloat3());
    }
}

TEST(EntityConverter, FlipYZTurnsCamerasAndLightsAQuarterTurn)
{
    auto flip = ms::FlipYZ_ZUpCorrector::create();
    auto t = ms::makePooled<ms::Transform>();
    auto c = ms::makePooled<ms::Camera>();
    auto l = ms::makePooled<ms::Light>();
    for (ms::Transform* e :
         {t.get(), static_cast<ms::Transform*>(c.get()), static_cast<ms::Transform*>(l.get())}) {
        // A path with one level makes these root entities. The calls go through Transform
        // references, so the converter has to find out the actual kind by itself.
        e->path = "/n";
        // The exchange of components leaves the identity as it is, so what appears on the camera
        // and the light is the extra turn alone.
        e->rotation = quatf::identity();
        flip->convert(*e);
    }
    EXPECT_EQ(t->rotation, quatf::identity());
    EXPECT_EQ(c->rotation, kQ);
    EXPECT_EQ(l->rotation, kQ);

    // The turn comes after the exchange, on the right: r' ⊗ Q, not Q ⊗ r'.
    auto turned = ms::makePooled<ms::Camera>();
    // This path has two levels, which shows that the extra turn does not depend on being at the
    // root.
    place(*turned, "/a/cam");
    flip->convert(*turned);
    EXPECT_EQ(turned->rotation, hamilton(quatf{0.1f, 0.3f, -0.2f, 0.9f}, kQ));
}

TEST(EntityConverter, RotateXConvertsOnlyRootLevelEntities)
{
    auto rotate = ms::RotateX_ZUpCorrector::create();
    auto deep = ms::makePooled<ms::Mesh>();
    // With two levels in the path the entity is not at the root, and this converter leaves its
    // transform alone.
    place(*deep, "/a/b");
    deep->points.assign({{1, 2, 3}});
    rotate->convert(*deep);
    EXPECT_EQ(deep->position, (float3{1, 2, 3}));
    EXPECT_EQ(deep->rotation, (quatf{0.1f, 0.2f, 0.3f, 0.9f}));

    auto root = ms::makePooled<ms::Mesh>();
    place(*root, "/a");
    root->points.assign({{1, 2, 3}});
    rotate->convert(*root);
    EXPECT_EQ(root->position, (float3{1, 3, -2}));
    // Only the transform part: the vertices stay as they are.
    EXPECT_EQ(root->points[0], (float3{1, 2, 3}));
}

TEST(EntityConverter, EntityWithoutTypeIsUntouched)
{
    // A bare entity has none of the fields that the converters change. They must recognise this
    // from its type and not treat it as a transform.
    ms::Entity e;
    e.path = "/x";
    e.id = 5;
    ms::FlipYZ_ZUpCorrector::create()->convert(e);
    ms::ScaleConverter::create(3)->convert(e);
    EXPECT_EQ(e.path, "/x");
    EXPECT_EQ(e.id, 5);
}

// Fills the matrix with 1 to 16, so the value at index i is i + 1 and each number in an expected
// matrix tells where it came from.
mu::float4x4 numbered()
{
    mu::float4x4 m;
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    return m;
}

TEST(EntityConverter, CameraMatricesAndPlanes)
{
    const mu::float4x4 m = numbered();
    {
        auto c = ms::makePooled<ms::Camera>();
        c->near_plane = 0.5f;
        c->far_plane = 100;
        c->field_of_view = 60;
        c->matrix_a = m;
        c->matrix_b = m;
        ms::ScaleConverter::create(2)->convert(*c);
        EXPECT_EQ(c->near_plane, 1.0f);
        EXPECT_EQ(c->far_plane, 200.0f);
        EXPECT_EQ(c->field_of_view, 60.0f);
        // Only the translation at indices 12 to 14 is doubled, from 13, 14, 15 to 26, 28, 30. The
        // planes are lengths and scale too, while the field of view is an angle and stays.
        mu::float4x4 expected = m;
        expected[12] = 26, expected[13] = 28, expected[14] = 30;
        EXPECT_EQ(c->matrix_a, expected);
        EXPECT_EQ(c->matrix_b, expected);
    }
    {
        auto c = ms::makePooled<ms::Camera>();
        c->matrix_a = m;
        // Negates the first row and the first column. The element they share changes sign twice,
        // so the 1 stays positive.
        ms::FlipX_HandednessCorrector::create()->convert(*c);
        const mu::float4x4 expected{{1, -2, -3, -4, -5, 6, 7, 8, -9, 10, 11, 12, -13, 14, 15, 16}};
        EXPECT_EQ(c->matrix_a, expected);
    }
    {
        auto c = ms::makePooled<ms::Camera>();
        c->matrix_a = m;
        ms::FlipYZ_ZUpCorrector::create()->convert(*c);
        // Rows 0, 2, -1, 3, then columns 0, 2, -1, 3 of every row.
        const mu::float4x4 expected{{1, 3, -2, 4, 9, 11, -10, 12, -5, -7, 6, -8, 13, 15, -14, 16}};
        // The 6, from row 1 and column 1 of the source, lands at index 10 and stays positive
        // because both its row and its column are negated. The 10 at index 6 crosses only the
        // negated column and becomes -10.
        EXPECT_EQ(c->matrix_a, expected);
    }
}

TEST(EntityConverter, RotateXAndFlipXChangeOnlyTheTransformPartOfLightsAndRotateXOfCameras)
{
    const mu::float4x4 m = numbered();
    auto c = ms::makePooled<ms::Camera>();
    place(*c, "/cam");
    c->matrix_a = m;
    c->near_plane = 2;
    // At the root the camera's position and rotation are converted, but its matrices and planes
    // keep their values.
    ms::RotateX_ZUpCorrector::create()->convert(*c);
    EXPECT_EQ(c->position, (float3{1, 3, -2}));
    EXPECT_EQ(c->rotation, hamilton(kQ, quatf{0.1f, 0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(c->matrix_a, m);
    EXPECT_EQ(c->near_plane, 2.0f);

    auto l = ms::makePooled<ms::Light>();
    // The light sits two levels deep, which does not stop the x flip but does stop the x rotation
    // further down.
    place(*l, "/a/light");
    l->range = 7;
    ms::FlipX_HandednessCorrector::create()->convert(*l);
    EXPECT_EQ(l->position, (float3{-1, 2, 3}));
    EXPECT_EQ(l->range, 7.0f);
    ms::RotateX_ZUpCorrector::create()->convert(*l); // not at the root
    EXPECT_EQ(l->position, (float3{-1, 2, 3}));
}

TEST(EntityConverter, LightRangeScales)
{
    auto l = ms::makePooled<ms::Light>();
    l->range = 10;
    l->intensity = 3;
    // The range is a length and follows the scale, but the intensity does not.
    ms::ScaleConverter::create(0.5f)->convert(*l);
    EXPECT_EQ(l->range, 5.0f);
    EXPECT_EQ(l->intensity, 3.0f);
}

// Builds a mesh with one element in each array that the converters may touch, plus a bone and a
// blend shape with one frame. The tests call it anew for each converter, because conversion
// happens in place and would otherwise add up.
ms::MeshPtr meshFixture()
{
    auto m = ms::makePooled<ms::Mesh>();
    m->path = "/m";
    m->points.assign({{1, 2, 3}});
    m->normals.assign({{0, 0.6f, 0.8f}});
    // The fourth component is -1 so that a converter which changes it by mistake can be noticed.
    // It must survive both axis changes.
    m->tangents.assign({{1, 2, 3, -1}});
    m->velocities.assign({{4, 5, 6}});
    auto bone = ms::makePooled<ms::BoneData>();
    bone->name = "b";
    bone->bind_matrix = numbered();
    m->bones.push_back(bone);
    auto shape = ms::makePooled<ms::BlendShapeData>();
    auto frame = ms::makePooled<ms::BlendShapeFrameData>();
    frame->points.assign({{1, 2, 3}});
    frame->normals.assign({{1, 2, 3}});
    frame->tangents.assign({{1, 2, 3}});
    shape->frames.push_back(frame);
    m->blendshapes.push_back(shape);
    return m;
}

TEST(EntityConverter, MeshArraysBonesAndBlendShapes)
{
    {
        auto m = meshFixture();
        ms::ScaleConverter::create(2)->convert(*m);
        EXPECT_EQ(m->points[0], (float3{2, 4, 6}));
        // Scaling applies to positions, so the mesh points, the frame's points and the bone's
        // translation grow. Normals keep their length, and the velocities are left alone as well.
        EXPECT_EQ(m->normals[0], (float3{0, 0.6f, 0.8f}));
        EXPECT_EQ(m->velocities[0], (float3{4, 5, 6}));
        EXPECT_EQ(m->bones[0]->bind_matrix[13], 28.0f);
        EXPECT_EQ(m->bones[0]->bind_matrix[0], 1.0f);
        auto& f = *m->blendshapes[0]->frames[0];
        EXPECT_EQ(f.points[0], (float3{2, 4, 6}));
        EXPECT_EQ(f.normals[0], (float3{1, 2, 3}));
    }
    {
        auto m = meshFixture();
        ms::FlipX_HandednessCorrector::create()->convert(*m);
        EXPECT_EQ(m->points[0], (float3{-1, 2, 3}));
        EXPECT_EQ(m->normals[0], (float3{-0.0f, 0.6f, 0.8f}));
        EXPECT_EQ(m->tangents[0], (float4{-1, 2, 3, -1}));
        EXPECT_EQ(m->velocities[0], (float3{-4, 5, 6}));
        // The bind matrix follows the rule for camera matrices: index 1 lies in the first row and
        // index 12 in the first column, so both change sign.
        EXPECT_EQ(m->bones[0]->bind_matrix[1], -2.0f);
        EXPECT_EQ(m->bones[0]->bind_matrix[12], -13.0f);
        auto& f = *m->blendshapes[0]->frames[0];
        // The frame's normals and tangents are mirrored just like its points, although scaling
        // left the normals alone.
        for (const float3& v : {f.points[0], f.normals[0], f.tangents[0]})
            EXPECT_EQ(v, (float3{-1, 2, 3}));
    }
    {
        auto m = meshFixture();
        ms::FlipYZ_ZUpCorrector::create()->convert(*m);
        EXPECT_EQ(m->points[0], (float3{1, 3, -2}));
        EXPECT_EQ(m->normals[0], (float3{0, 0.8f, -0.6f}));
        EXPECT_EQ(m->tangents[0], (float4{1, 3, -2, -1}));
        EXPECT_EQ(m->velocities[0], (float3{4, 6, -5}));
        // Row 0 keeps its place while its columns go from 1, 2, 3 to 1, 3, -2.
        EXPECT_EQ(m->bones[0]->bind_matrix[1], 3.0f);
        EXPECT_EQ(m->bones[0]->bind_matrix[2], -2.0f);
        auto& f = *m->blendshapes[0]->frames[0];
        for (const float3& v : {f.points[0], f.normals[0], f.tangents[0]})
            EXPECT_EQ(v, (float3{1, 3, -2}));
    }
}

TEST(EntityConverter, ConvertsBorrowedArraysWithoutChangingTheirSource)
{
    auto source = meshFixture();
    auto copy = std::static_pointer_cast<ms::Mesh>(source->clone(false));
    // The test depends on this: with owned arrays the source could not be affected anyway. For a
    // view, the converter has to get storage of its own before it writes.
    ASSERT_TRUE(copy->points.isView());
    ms::FlipX_HandednessCorrector::create()->convert(*copy);
    EXPECT_EQ(copy->points[0], (float3{-1, 2, 3}));
    EXPECT_EQ(source->points[0], (float3{1, 2, 3}));
}

TEST(EntityConverter, PointSetsAndCurves)
{
    auto p = ms::makePooled<ms::Points>();
    p->points.assign({{1, 2, 3}});
    p->rotations.assign({{0.1f, 0.2f, 0.3f, 0.9f}});
    p->scales.assign({{4, 5, 6}});
    // The converters run one after another on the same points, so each expected value builds on
    // the result before it.
    ms::FlipX_HandednessCorrector::create()->convert(*p);
    EXPECT_EQ(p->points[0], (float3{-1, 2, 3}));
    EXPECT_EQ(p->rotations[0], (quatf{0.1f, -0.2f, -0.3f, 0.9f}));
    // Here the x flip negates the scale's x, whereas the scale of a transform keeps its sign.
    EXPECT_EQ(p->scales[0], (float3{-4, 5, 6}));
    ms::FlipYZ_ZUpCorrector::create()->convert(*p);
    // From (-1, 2, 3) the exchange gives (-1, 3, -2), and the doubling further down turns that
    // into (-2, 6, -4).
    EXPECT_EQ(p->points[0], (float3{-1, 3, -2}));
    EXPECT_EQ(p->rotations[0], (quatf{0.1f, -0.3f, 0.2f, 0.9f}));
    EXPECT_EQ(p->scales[0], (float3{-4, 6, 5}));
    ms::ScaleConverter::create(2)->convert(*p);
    EXPECT_EQ(p->points[0], (float3{-2, 6, -4}));

    auto c = ms::makePooled<ms::Curve>();
    auto spline = ms::CurveSpline::create();
    spline->points_a.assign({{1, 2, 3}});
    spline->points_b.assign({{1, 2, 3}});
    spline->points_c.assign({{1, 2, 3}});
    // The curve shares this spline object, so the local pointer sees the converted points later.
    c->splines.push_back(spline);
    ms::FlipYZ_ZUpCorrector::create()->convert(*c);
    ms::ScaleConverter::create(2)->convert(*c);
    ms::FlipX_HandednessCorrector::create()->convert(*c);
    // The three arrays pass through the same steps: (1, 2, 3) becomes (1, 3, -2), then (2, 6, -4),
    // then (-2, 6, -4).
    for (auto* a : {&spline->points_a, &spline->points_b, &spline->points_c})
        EXPECT_EQ((*a)[0], (float3{-2, 6, -4}));
}

// Makes a curve with a single key. A key is stored as raw bytes, its time followed by its value,
// so the number of floats in `key` must match `type`: three for kFloat3, four for kFloat4 and
// kQuaternion.
ms::AnimationCurvePtr curveOf(const char* name, int32_t type, uint32_t flags, std::vector<float> key)
{
    auto c = ms::AnimationCurve::create();
    c->name = name;
    c->data_type = type;
    c->flags = flags;
    std::vector<float> bytes{0.5f}; // the key's time
    bytes.insert(bytes.end(), key.begin(), key.end());
    c->data.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size() * sizeof(float));
    return c;
}

std::vector<float> keyOf(const ms::AnimationCurve& c)
{
    const float* k = static_cast<const float*>(c.at(0));
    // The key size includes the time, so a kFloat3 key comes back as four floats with the time in
    // front.
    size_t n = ms::AnimationCurve::keySize(c.data_type) / sizeof(float);
    return std::vector<float>(k, k + n);
}

ms::AnimationPtr transformAnimation(int32_t entityType, const char* path)
{
    using C = ms::AnimationCurve;
    auto a = ms::Animation::create();
    a->entity_type = entityType;
    a->path = path;
    // The flags differ on purpose. "Value" carries kApplyScale alone, so scaling changes its four
    // components and the axis converters must leave it untouched. The scale curve also has
    // kAffectScale: it is not multiplied, and its axes are swapped without a sign.
    a->curves = {
        curveOf("Transform.rotation", C::kQuaternion, C::kAffectHandedness, {0.1f, 0.2f, 0.3f, 0.9f}),
        curveOf("Transform.scale", C::kFloat3, C::kAffectHandedness | C::kAffectScale, {4, 5, 6}),
        curveOf("Transform.translation", C::kFloat3, C::kApplyScale | C::kAffectHandedness, {1, 2, 3}),
        curveOf("Value", C::kFloat4, C::kApplyScale, {1, 2, 3, 4})};
    return a;
}

TEST(EntityConverter, AnimationCurvesFollowTheirFlags)
{
    const quatf r{0.1f, 0.2f, 0.3f, 0.9f};
    // The y and z exchange on its own. For a camera the turn is then multiplied on the right,
    // while the x rotation puts it on the left of the original value, as in the entity tests
    // above.
    const quatf swapped{0.1f, 0.3f, -0.2f, 0.9f};
    const quatf turned = hamilton(swapped, kQ);
    const quatf rotated = hamilton(kQ, r);
    struct Case {
        const char* name;
        ms::EntityConverterPtr converter;
        int32_t entity_type;
        const char* path;
        // Each key starts with its time of 0.5, which no conversion may change.
        std::vector<std::vector<float>> keys; // rotation, scale, translation, value
    } cases[] = {
        {"scale",
         ms::ScaleConverter::create(2),
         1,
         "/n",
         {{0.5f, 0.1f, 0.2f, 0.3f, 0.9f}, {0.5f, 4, 5, 6}, {0.5f, 2, 4, 6}, {0.5f, 2, 4, 6, 8}}},
        {"flip x",
         ms::FlipX_HandednessCorrector::create(),
         1,
         "/n",
         {{0.5f, 0.1f, -0.2f, -0.3f, 0.9f}, {0.5f, 4, 5, 6}, {0.5f, -1, 2, 3}, {0.5f, 1, 2, 3, 4}}},
        {"flip yz transform",
         ms::FlipYZ_ZUpCorrector::create(),
         1,
         "/a/b",
         {{0.5f, swapped.x, swapped.y, swapped.z, swapped.w},
          {0.5f, 4, 6, 5},
          {0.5f, 1, 3, -2},
          {0.5f, 1, 2, 3, 4}}},
        {"flip yz camera",
         ms::FlipYZ_ZUpCorrector::create(),
         2,
         "/a/b",
         {{0.5f, turned.x, turned.y, turned.z, turned.w},
          {0.5f, 4, 6, 5},
          {0.5f, 1, 3, -2},
          {0.5f, 1, 2, 3, 4}}},
        {"rotate x root",
         ms::RotateX_ZUpCorrector::create(),
         3,
         "/n",
         {{0.5f, rotated.x, rotated.y, rotated.z, rotated.w},
          {0.5f, 4, 6, 5},
          {0.5f, 1, 3, -2},
          {0.5f, 1, 2, 3, 4}}},
        {"rotate x deep",
         ms::RotateX_ZUpCorrector::create(),
         1,
         "/a/b",
         {{0.5f, 0.1f, 0.2f, 0.3f, 0.9f}, {0.5f, 4, 5, 6}, {0.5f, 1, 2, 3}, {0.5f, 1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        // A new animation for each case, since the converter rewrites the keys in place.
        auto a = transformAnimation(c.entity_type, c.path);
        c.converter->convertAnimation(*a);
        // The index pairs curves with expected keys, so the rows must keep the order in which
        // transformAnimation() lists its curves.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(keyOf(*a->curves[k]), c.keys[k]) << c.name << " curve " << a->curves[k]->name;
    }
}

} // namespace
