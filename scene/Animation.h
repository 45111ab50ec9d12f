#pragma once
// Animation of one entity (its path, entity type and curves) and the typed views that find or
// create the curves of one entity kind by their fixed names.
#include "scene/AnimationCurve.h"

#include <memory>
#include <string>
#include <vector>

namespace ms {

class Animation;
using AnimationPtr = std::shared_ptr<Animation>;

class Animation {
public:
    // Entity type code of the animated entity; 0 when not set.
    int32_t entity_type = 0;
    std::string path;
    // In name order (strcmp) when built through the typed views; in wire order when read.
    std::vector<AnimationCurvePtr> curves;

    virtual ~Animation();

    static AnimationPtr create();
    // Reset for the pool: entity type 0, empty path, every curve released.
    void clear();
    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    // Binary search by name; relies on the name order of curves. Empty when absent.
    AnimationCurvePtr findCurve(const char* name) const;
    // As findCurve(name), and empty unless the curve also has that data_type.
    AnimationCurvePtr findCurve(const char* name, int32_t data_type) const;
    // Removes (and releases) the entry holding `curve`, keeping the order of the others.
    bool eraseCurve(const AnimationCurve* curve);
};

// View over an animation of a transform. The curve pointers do not own their curves and stay
// valid only while the animation keeps them.
class TransformAnimation {
public:
    AnimationPtr animation;
    std::string& path;
    AnimationCurve* translation = nullptr;
    AnimationCurve* rotation = nullptr;
    AnimationCurve* scale = nullptr;
    AnimationCurve* visible = nullptr;

    // Over an existing animation its curves are bound (setupCurves(false)); with an empty pointer
    // a new animation is taken and its curves created (setupCurves(true)).
    static std::shared_ptr<TransformAnimation> create(AnimationPtr animation = {});

    explicit TransformAnimation(AnimationPtr animation);
    virtual ~TransformAnimation();
    // create = true finds or inserts each named curve (keeping name order) and ORs in its
    // conversion flags; create = false binds only existing curves of the right kind.
    virtual void setupCurves(bool create);
    // Room for n keys on every curve of the animation.
    void reserve(uint64_t n);
    // Removes the named curves that carry no values.
    virtual void dropUnsetCurves();

protected:
    // Finds or creates (create) or binds (!create) the curve `name` of kind `data_type`.
    AnimationCurve* bindCurve(const char* name, int32_t data_type, bool create);
    void dropIf(AnimationCurve*& curve, bool unset);
};

class CameraAnimation : public TransformAnimation {
public:
    AnimationCurve* field_of_view = nullptr;
    AnimationCurve* near_plane = nullptr;
    AnimationCurve* far_plane = nullptr;
    AnimationCurve* focal_length = nullptr;
    AnimationCurve* sensor_size = nullptr;
    AnimationCurve* lens_shift = nullptr;

    static std::shared_ptr<CameraAnimation> create(AnimationPtr animation = {});

    explicit CameraAnimation(AnimationPtr animation);
    ~CameraAnimation() override;
    void setupCurves(bool create) override;
    void dropUnsetCurves() override;
};

class LightAnimation : public TransformAnimation {
public:
    AnimationCurve* color = nullptr;
    AnimationCurve* intensity = nullptr;
    AnimationCurve* range = nullptr;
    AnimationCurve* spot_angle = nullptr;

    static std::shared_ptr<LightAnimation> create(AnimationPtr animation = {});

    explicit LightAnimation(AnimationPtr animation);
    ~LightAnimation() override;
    void setupCurves(bool create) override;
    void dropUnsetCurves() override;
};

class MeshAnimation : public TransformAnimation {
public:
    static std::shared_ptr<MeshAnimation> create(AnimationPtr animation = {});

    explicit MeshAnimation(AnimationPtr animation);
};

// Drops the curves of an animation that carry nothing: the unset curves of its kind, then every
// curve without keys. The animation keeps its entity type.
void pruneAnimation(const AnimationPtr& animation);

} // namespace ms
