#pragma once
// Converters that scene import runs over every entity and animation to bring a scene into the
// receiver's convention: scale, handedness (x mirror) and up axis (Z up to Y up, by swapping axes
// or by turning root nodes a quarter turn about X). Entities and curves are changed in place;
// borrowed arrays are copied into the entity's own storage first. A converter keeps no state
// that changes while it converts, so one converter may serve parallel tasks.
#include <memory>

namespace ms {

class Entity;
class Transform;
class Camera;
class Light;
class Mesh;
class Points;
class Curve;
class Animation;
class AnimationClip;
class AnimationCurve;

class EntityConverter {
public:
    virtual ~EntityConverter();
    // Converts every curve of the animation with convertAnimationCurve.
    virtual void convertAnimation(Animation& animation) const;
    // Converts every animation of the clip with convertAnimation.
    virtual void convertAnimationClip(AnimationClip& clip) const;
    // Dispatches on the entity's type code (1 to 6) to the operation of its kind; any other code
    // does nothing.
    virtual void convert(Entity& entity) const;
    virtual void convertTransform(Transform& transform) const = 0;
    // Each of these first applies convertTransform to the entity's transform part.
    virtual void convertCamera(Camera& camera) const = 0;
    virtual void convertLight(Light& light) const = 0;
    virtual void convertMesh(Mesh& mesh) const = 0;
    virtual void convertPoints(Points& points) const = 0;
    virtual void convertCurve(Curve& curve) const = 0;
    // Does nothing.
    virtual void convertAnimationCurve(AnimationCurve& curve) const;
};
using EntityConverterPtr = std::shared_ptr<EntityConverter>;

// Multiplies lengths by a factor: positions, camera planes and matrix translations, light range,
// mesh and point-set positions, bone translations, blend-shape positions, spline points, and the
// values of curves in scene units (flag kApplyScale, quaternions excepted).
class ScaleConverter : public EntityConverter {
public:
    static std::shared_ptr<ScaleConverter> create(float factor);
    explicit ScaleConverter(float factor) : m_factor(factor) {}

    float factor() const { return m_factor; }
    void convertTransform(Transform& transform) const override;
    void convertCamera(Camera& camera) const override;
    void convertLight(Light& light) const override;
    void convertMesh(Mesh& mesh) const override;
    void convertPoints(Points& points) const override;
    void convertCurve(Curve& curve) const override;
    void convertAnimationCurve(AnimationCurve& curve) const override;

private:
    float m_factor;
};

// Mirrors across the YZ plane: x of positions and directions negated, rotations (x, -y, -z, w),
// matrices S·M·S with S = diag(-1, 1, 1, 1).
class FlipX_HandednessCorrector : public EntityConverter {
public:
    static std::shared_ptr<FlipX_HandednessCorrector> create();

    void convertTransform(Transform& transform) const override;
    void convertCamera(Camera& camera) const override;
    void convertLight(Light& light) const override;
    void convertMesh(Mesh& mesh) const override;
    void convertPoints(Points& points) const override;
    void convertCurve(Curve& curve) const override;
    void convertAnimationCurve(AnimationCurve& curve) const override;
};

// Z up to Y up by exchanging axes: positions (x, z, -y), rotations (x, z, -y, w), scales
// (x, z, y); cameras and lights also turn a quarter turn (rotation times Q on the right).
class FlipYZ_ZUpCorrector : public EntityConverter {
public:
    static std::shared_ptr<FlipYZ_ZUpCorrector> create();

    // Converts the curves itself (its convertAnimationCurve does nothing), because the rotation
    // curve of a camera or light depends on the animation's entity type.
    void convertAnimation(Animation& animation) const override;
    void convertTransform(Transform& transform) const override;
    void convertCamera(Camera& camera) const override;
    void convertLight(Light& light) const override;
    void convertMesh(Mesh& mesh) const override;
    void convertPoints(Points& points) const override;
    void convertCurve(Curve& curve) const override;
};

// Z up to Y up by turning root-level nodes a quarter turn about X (rotation Q ⊗ r); every other
// entity and every animation of a deeper path is left alone, and no kind converts more than its
// transform part.
class RotateX_ZUpCorrector : public EntityConverter {
public:
    static std::shared_ptr<RotateX_ZUpCorrector> create();

    void convertAnimation(Animation& animation) const override;
    void convertTransform(Transform& transform) const override;
    void convertCamera(Camera& camera) const override;
    void convertLight(Light& light) const override;
    void convertMesh(Mesh& mesh) const override;
    void convertPoints(Points& points) const override;
    void convertCurve(Curve& curve) const override;
    void convertAnimationCurve(AnimationCurve& curve) const override;
};

} // namespace ms
