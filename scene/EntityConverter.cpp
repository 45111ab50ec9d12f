/*
 * Converts entities and animations in place between coordinate conventions: a different unit
 * length, a mirrored X axis, or a different up axis. EntityConverter dispatches an entity on its
 * type code and walks clips down to single curves, and the converters override the steps they
 * need. Entity steps convert the transform first and then any matrices and arrays they handle.
 * Animation keys must get the same change as the static fields they drive, so the two sides have
 * to be edited together. Nothing marks an entity as converted, so a second call applies the change
 * again.
 */
#include "scene/EntityConverter.h"

#include <cmath>

#include "meshutil/kernels/Kernels.h"
#include "scene/Animation.h"
#include "scene/AnimationClip.h"
#include "scene/AnimationCurve.h"
#include "scene/Camera.h"
#include "scene/Curve.h"
#include "scene/Light.h"
#include "scene/Mesh.h"
#include "scene/Points.h"

namespace ms {

namespace {

// The float nearest to sqrt(0.5), and the quarter turn about X built from it.
constexpr float kSqrtHalf = 0.70710677f;
// A turn of -90 degrees about X, which takes (x, y, z) to (x, z, -y), the same mapping as swapYZ
// on vectors.
constexpr mu::quatf kQuarterTurnX = {-kSqrtHalf, 0, 0, kSqrtHalf};

// Hamilton product a ⊗ b, each component summed left to right as written.
mu::quatf multiply(const mu::quatf& a, const mu::quatf& b)
{
    // The product turns by b first and then by a, so the side on which the quarter turn stands
    // matters. The result is not normalised again.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Unset fields (+inf throughout) stay unset: converting them would turn the marker into a value.
bool isUnset(const mu::float3& v) { return v == Transform::unsetFloat3(); }
bool isUnset(const mu::quatf& q) { return q == Transform::unsetQuat(); }

// (1, 2, 3) becomes (1, 3, -2). The one sign change makes this a rotation, so handedness is kept.
mu::float3 swapYZ(const mu::float3& v) { return {v.x, v.z, -v.y}; }
// Scale factors change places without a sign, since a negative factor would mirror the node: (1,
// 2, 3) becomes (1, 3, 2).
mu::float3 swapYZScale(const mu::float3& v) { return {v.x, v.z, v.y}; }
// The vector part of a quaternion lies along the rotation axis, so it is mapped like a vector
// while w, which holds the angle, stays.
mu::quatf swapYZ(const mu::quatf& q) { return {q.x, q.z, -q.y, q.w}; }
// Mirroring X leaves a turn about X as it is and reverses turns about Y and Z, hence the signs on
// y and z.
mu::quatf flipX(const mu::quatf& q) { return {q.x, -q.y, -q.z, q.w}; }

// S·M·S with S = diag(-1, 1, 1, 1): the elements in row 0 or column 0 but not both change sign.
void mirrorX(mu::float4x4& m)
{
    // Indices 1 to 3 are the rest of row 0, and 4, 8 and 12 the rest of column 0; 12 is the X
    // translation. Element 0 would change sign twice, so it is not listed.
    for (int i : {1, 2, 3, 4, 8, 12})
        m[i] = -m[i];
}

// Rows (stored one after another) become old rows 0, 2, -1, 3, then within every row the
// columns become old columns 0, 2, -1, 3.
void exchangeYZ(mu::float4x4& m)
{
    // A scratch matrix is needed because rows 1 and 2 trade places. A translation row (1, 2, 3, 1)
    // comes out as (1, 3, -2, 1), matching swapYZ, and a diagonal (a, b, c, 1) as (a, c, b, 1),
    // the two signs on b cancelling.
    mu::float4x4 rows;
    const int from[4] = {0, 2, 1, 3};
    const float sign[4] = {1, 1, -1, 1};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[4 * r + c] = sign[r] * m[4 * from[r] + c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[4 * r + c] = sign[c] * rows[4 * r + from[c]];
}

void scaleTranslation(mu::float4x4& m, float f)
{
    m[12] *= f;
    m[13] *= f;
    m[14] *= f;
}

template <class T, class Fn>
void forEachElement(mu::RawVector<T>& a, Fn&& fn)
{
    // Returning here keeps an empty array from reaching data() and its possible copy.
    if (a.empty())
        return;
    T* data = a.data(); // copies a borrowed array first
    for (size_t i = 0; i < a.size(); ++i)
        fn(data[i]);
}

// fn(frame) for every blend-shape frame of `m`.
template <class Fn>
void forEachFrame(Mesh& m, Fn&& fn)
{
    for (const BlendShapeDataPtr& shape : m.blendshapes)
        if (shape)
            for (const BlendShapeFrameDataPtr& frame : shape->frames)
                if (frame)
                    fn(*frame);
}

void scaleArray(mu::RawVector<mu::float3>& a, float f)
{
    // The count is narrowed to int, so an array must not hold more than 2147483647 elements.
    if (!a.empty())
        mu::scale(a.data(), f, int(a.size()));
}

// A template because mesh tangents have four components while the other arrays passed here have
// three.
template <class T>
void invertXArray(mu::RawVector<T>& a)
{
    if (!a.empty())
        mu::invertX(a.data(), int(a.size()));
}

void swapYZArray(mu::RawVector<mu::float3>& a)
{
    forEachElement(a, [](mu::float3& v) { v = swapYZ(v); });
}

// fn(value floats, component count) for every key of a curve of kind float to quaternion.
template <class Fn>
void forEachKey(AnimationCurve& curve, Fn&& fn)
{
    // Curves of other kinds return from the switch below without any key being touched.
    int components;
    switch (curve.data_type) {
    case AnimationCurve::kFloat: components = 1; break;
    case AnimationCurve::kFloat2: components = 2; break;
    case AnimationCurve::kFloat3: components = 3; break;
    case AnimationCurve::kFloat4:
    case AnimationCurve::kQuaternion: components = 4; break;
    default: return;
    }
    const uint64_t n = curve.size();
    for (uint64_t i = 0; i < n; ++i) {
        // fn may write `components` floats from this address; the time in front of them must stay
        // as it is.
        float* value = static_cast<float*>(curve.at(i)) + 1; // after the key's time
        fn(value, components);
    }
}

mu::quatf loadQuat(const float* v) { return {v[0], v[1], v[2], v[3]}; }
void storeQuat(float* v, const mu::quatf& q)
{
    v[0] = q.x;
    v[1] = q.y;
    v[2] = q.z;
    v[3] = q.w;
}

// The up-axis exchange of a curve in scene axes: scales (x, z, y), other vectors (x, z, -y).
void exchangeYZKeys(AnimationCurve& curve)
{
    const bool isScale = (curve.flags & AnimationCurve::kAffectScale) != 0;
    // Shorter kinds have no third component, so v[2] would lie outside the value. Quaternion
    // curves are handled by the callers. The fourth component of a kFloat4 key is kept.
    if (curve.data_type != AnimationCurve::kFloat3 && curve.data_type != AnimationCurve::kFloat4)
        return;
    forEachKey(curve, [isScale](float* v, int) {
        float y = v[1];
        v[1] = v[2];
        v[2] = isScale ? y : -y;
    });
}

// The same test as Entity::isRoot. The two must agree, or a root node and its animation would be
// converted differently.
bool isRootPath(const std::string& path) { return path.find_last_of('/') == 0; }

} // namespace

// ---- EntityConverter ------------------------------------------------------------------------

EntityConverter::~EntityConverter() = default;

// Hands each curve to the virtual convertAnimationCurve. A converter overrides this method instead
// when it needs the animation's entity type or path, which the curve step does not receive.
void EntityConverter::convertAnimation(Animation& animation) const
{
    for (const AnimationCurvePtr& curve : animation.curves)
        if (curve)
            convertAnimationCurve(*curve);
}

void EntityConverter::convertAnimationClip(AnimationClip& clip) const
{
    for (const AnimationPtr& animation : clip.animations)
        if (animation)
            convertAnimation(*animation);
}

void EntityConverter::convert(Entity& entity) const
{
    // The static casts rely on getType naming the real class. A new type code needs its own case,
    // otherwise its entities pass through unconverted.
    switch (entity.getType()) {
    case EntityType::Transform: convertTransform(static_cast<Transform&>(entity)); break;
    case EntityType::Camera: convertCamera(static_cast<Camera&>(entity)); break;
    case EntityType::Light: convertLight(static_cast<Light&>(entity)); break;
    case EntityType::Mesh: convertMesh(static_cast<Mesh&>(entity)); break;
    case EntityType::Points: convertPoints(static_cast<Points&>(entity)); break;
    case EntityType::Curve: convertCurve(static_cast<Curve&>(entity)); break;
    default: break;
    }
}

// Does nothing by default, which suits a converter that handles curves completely in
// convertAnimation.
void EntityConverter::convertAnimationCurve(AnimationCurve&) const {}

// ---- ScaleConverter -------------------------------------------------------------------------

std::shared_ptr<ScaleConverter> ScaleConverter::create(float factor)
{
    return std::make_shared<ScaleConverter>(factor);
}

void ScaleConverter::convertTransform(Transform& t) const
{
    // Position is the one length in a transform; rotation and scale have no unit and stay.
    if (!isUnset(t.position))
        t.position = t.position * m_factor;
}

void ScaleConverter::convertCamera(Camera& c) const
{
    convertTransform(c);
    // The clip planes are distances in the scene and follow its unit. Field of view, focal length,
    // sensor size and lens shift keep their values.
    c.near_plane *= m_factor;
    c.far_plane *= m_factor;
    scaleTranslation(c.matrix_a, m_factor);
    scaleTranslation(c.matrix_b, m_factor);
}

void ScaleConverter::convertLight(Light& l) const
{
    convertTransform(l);
    // An infinite range is passed through, as multiplying it by a factor of zero would give NaN.
    if (!std::isinf(l.range))
        l.range *= m_factor;
}

void ScaleConverter::convertMesh(Mesh& m) const
{
    convertTransform(m);
    scaleArray(m.points, m_factor);
    // Bind translations have to follow the points. With a factor of 0.01, a point at 100 and a
    // bind offset of -100 become 1 and -1 and still cancel.
    for (const BoneDataPtr& bone : m.bones)
        if (bone)
            scaleTranslation(bone->bind_matrix, m_factor);
    forEachFrame(m, [&](BlendShapeFrameData& frame) { scaleArray(frame.points, m_factor); });
}

void ScaleConverter::convertPoints(Points& p) const
{
    convertTransform(p);
    scaleArray(p.points, m_factor);
}

void ScaleConverter::convertCurve(Curve& c) const
{
    convertTransform(c);
    for (const CurveSplinePtr& spline : c.splines) {
        if (!spline)
            continue;
        scaleArray(spline->points_a, m_factor);
        scaleArray(spline->points_b, m_factor);
        scaleArray(spline->points_c, m_factor);
    }
}

void ScaleConverter::convertAnimationCurve(AnimationCurve& curve) const
{
    // Scaling all four parts of a quaternion would break its unit length, so such curves are
    // skipped even when flagged. With a factor of 0.01, a key value (100, 0, 50) becomes (1, 0,
    // 0.5).
    if (!(curve.flags & AnimationCurve::kApplyScale) || curve.data_type == AnimationCurve::kQuaternion)
        return;
    const float f = m_factor;
    forEachKey(curve, [f](float* v, int n) {
        for (int i = 0; i < n; ++i)
            v[i] *= f;
    });
}

// ---- FlipX_HandednessCorrector ---------------------------------------------------------------

std::shared_ptr<FlipX_HandednessCorrector> FlipX_HandednessCorrector::create()
{
    return std::make_shared<FlipX_HandednessCorrector>();
}

// Scale is left alone: mirroring X on both sides of an axis-aligned scale cancels out.
void FlipX_HandednessCorrector::convertTransform(Transform& t) const
{
    if (!isUnset(t.position))
        t.position.x = -t.position.x;
    if (!isUnset(t.rotation))
        t.rotation = flipX(t.rotation);
}

void FlipX_HandednessCorrector::convertCamera(Camera& c) const
{
    convertTransform(c);
    mirrorX(c.matrix_a);
    mirrorX(c.matrix_b);
}

void FlipX_HandednessCorrector::convertLight(Light& l) const { convertTransform(l); }

void FlipX_HandednessCorrector::convertMesh(Mesh& m) const
{
    convertTransform(m);
    invertXArray(m.points);
    invertXArray(m.normals);
    invertXArray(m.tangents);
    invertXArray(m.velocities);
    for (const BoneDataPtr& bone : m.bones)
        if (bone)
            mirrorX(bone->bind_matrix);
    forEachFrame(m, [](BlendShapeFrameData& frame) {
        invertXArray(frame.points);
        invertXArray(frame.normals);
        invertXArray(frame.tangents);
    });
}

void FlipX_HandednessCorrector::convertPoints(Points& p) const
{
    convertTransform(p);
    invertXArray(p.points);
    invertXArray(p.scales);
    forEachElement(p.rotations, [](mu::quatf& q) { q = flipX(q); });
}

void FlipX_HandednessCorrector::convertCurve(Curve& c) const
{
    convertTransform(c);
    for (const CurveSplinePtr& spline : c.splines) {
        if (!spline)
            continue;
        invertXArray(spline->points_a);
        invertXArray(spline->points_b);
        invertXArray(spline->points_c);
    }
}

void FlipX_HandednessCorrector::convertAnimationCurve(AnimationCurve& curve) const
{
    // Scale curves are skipped because convertTransform leaves the scale as it is too.
    if (!(curve.flags & AnimationCurve::kAffectHandedness) || (curve.flags & AnimationCurve::kAffectScale))
        return;
    switch (curve.data_type) {
    case AnimationCurve::kFloat3:
    case AnimationCurve::kFloat4: forEachKey(curve, [](float* v, int) { v[0] = -v[0]; }); break;
    case AnimationCurve::kQuaternion:
        forEachKey(curve, [](float* v, int) { storeQuat(v, flipX(loadQuat(v))); });
        break;
    default: break;
    }
}

// ---- FlipYZ_ZUpCorrector ----------------------------------------------------------------------

std::shared_ptr<FlipYZ_ZUpCorrector> FlipYZ_ZUpCorrector::create()
{
    return std::make_shared<FlipYZ_ZUpCorrector>();
}

void FlipYZ_ZUpCorrector::convertAnimation(Animation& animation) const
{
    // Cameras and lights get an extra quarter turn in convertTransform, so their rotation keys
    // need it as well.
    const bool turned = animation.entity_type == int32_t(EntityType::Camera) ||
                        animation.entity_type == int32_t(EntityType::Light);
    for (const AnimationCurvePtr& curvePtr : animation.curves) {
        if (!curvePtr)
            continue;
        AnimationCurve& curve = *curvePtr;
        if (!(curve.flags & AnimationCurve::kAffectHandedness))
            continue;
        if (curve.data_type == AnimationCurve::kQuaternion) {
            // The extra turn belongs to the node's own rotation; other quaternion curves get just
            // the axis exchange.
            const bool rotation = turned && curve.name == "Transform.rotation";
            forEachKey(curve, [rotation](float* v, int) {
                mu::quatf q = swapYZ(loadQuat(v));
                storeQuat(v, rotation ? multiply(q, kQuarterTurnX) : q);
            });
        } else {
            exchangeYZKeys(curve);
        }
    }
}

void FlipYZ_ZUpCorrector::convertTransform(Transform& t) const
{
    if (!isUnset(t.position))
        t.position = swapYZ(t.position);
    if (!isUnset(t.rotation)) {
        t.rotation = swapYZ(t.rotation);
        EntityType type = t.getType();
        // swapYZ(q) equals K q K⁻¹ for the quarter turn K, so multiplying by K on the right leaves
        // K q. The node is turned with the scene while its local axes keep their meaning. An
        // identity rotation becomes K itself.
        if (type == EntityType::Camera || type == EntityType::Light)
            t.rotation = multiply(t.rotation, kQuarterTurnX);
    }
    if (!isUnset(t.scale))
        t.scale = swapYZScale(t.scale);
}

void FlipYZ_ZUpCorrector::convertCamera(Camera& c) const
{
    convertTransform(c);
    exchangeYZ(c.matrix_a);
    exchangeYZ(c.matrix_b);
}

void FlipYZ_ZUpCorrector::convertLight(Light& l) const { convertTransform(l); }

void FlipYZ_ZUpCorrector::convertMesh(Mesh& m) const
{
    convertTransform(m);
    swapYZArray(m.points);
    swapYZArray(m.normals);
    // The axes are exchanged as for normals, while w is carried over unchanged.
    forEachElement(m.tangents, [](mu::float4& t) { t = {t.x, t.z, -t.y, t.w}; });
    swapYZArray(m.velocities);
    for (const BoneDataPtr& bone : m.bones)
        if (bone)
            exchangeYZ(bone->bind_matrix);
    forEachFrame(m, [](BlendShapeFrameData& frame) {
        swapYZArray(frame.points);
        swapYZArray(frame.normals);
        swapYZArray(frame.tangents);
    });
}

void FlipYZ_ZUpCorrector::convertPoints(Points& p) const
{
    convertTransform(p);
    swapYZArray(p.points);
    // Each instance has its own rotation and scale, which follow the rules of a transform without
    // the camera and light turn.
    forEachElement(p.rotations, [](mu::quatf& q) { q = swapYZ(q); });
    forEachElement(p.scales, [](mu::float3& s) { s = swapYZScale(s); });
}

void FlipYZ_ZUpCorrector::convertCurve(Curve& c) const
{
    convertTransform(c);
    for (const CurveSplinePtr& spline : c.splines) {
        if (!spline)
            continue;
        swapYZArray(spline->points_a);
        swapYZArray(spline->points_b);
        swapYZArray(spline->points_c);
    }
}

// ---- RotateX_ZUpCorrector ---------------------------------------------------------------------

std::shared_ptr<RotateX_ZUpCorrector> RotateX_ZUpCorrector::create()
{
    return std::make_shared<RotateX_ZUpCorrector>();
}

void RotateX_ZUpCorrector::convertAnimation(Animation& animation) const
{
    // Children inherit the turn from their root, so animating them in converted axes would apply
    // it twice. The base version then passes the curves to convertAnimationCurve.
    if (isRootPath(animation.path))
        EntityConverter::convertAnimation(animation);
}

void RotateX_ZUpCorrector::convertTransform(Transform& t) const
{
    // "/root" is turned here, while "/root/arm" keeps its local values and moves with its parent.
    if (!t.isRoot())
        return;
    if (!isUnset(t.position))
        t.position = swapYZ(t.position);
    // With the quarter turn on the left, the node's own rotation acts first and the result is then
    // turned in the parent's space. An identity rotation becomes the quarter turn.
    if (!isUnset(t.rotation))
        t.rotation = multiply(kQuarterTurnX, t.rotation);
    if (!isUnset(t.scale))
        t.scale = swapYZScale(t.scale);
}

void RotateX_ZUpCorrector::convertCamera(Camera& c) const { convertTransform(c); }
void RotateX_ZUpCorrector::convertLight(Light& l) const { convertTransform(l); }
// Vertex data is local to the node and is carried along by the turned root, so the arrays stay
// untouched.
void RotateX_ZUpCorrector::convertMesh(Mesh& m) const { convertTransform(m); }
void RotateX_ZUpCorrector::convertPoints(Points& p) const { convertTransform(p); }
void RotateX_ZUpCorrector::convertCurve(Curve& c) const { convertTransform(c); }

void RotateX_ZUpCorrector::convertAnimationCurve(AnimationCurve& curve) const
{
    // No path is available at this level; convertAnimation has already held back the curves of
    // nodes below the root.
    if (!(curve.flags & AnimationCurve::kAffectHandedness))
        return;
    // Rotation keys take the turn on the left, as in convertTransform, so a keyed and a static
    // rotation agree.
    if (curve.data_type == AnimationCurve::kQuaternion)
        forEachKey(curve, [](float* v, int) { storeQuat(v, multiply(kQuarterTurnX, loadQuat(v))); });
    else
        exchangeYZKeys(curve);
}

} // namespace ms
