#include "scene/Animation.h"

#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ms {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Equality tests of the pruning, in which a NaN component also counts as equal.
bool isInfOrNan(float v) { return v == kInf || std::isnan(v); }
bool isZeroOrNan(float v) { return v == 0.0f || std::isnan(v); }

// First position whose name does not compare below `name` (strcmp order).
std::vector<AnimationCurvePtr>::const_iterator lowerBound(const std::vector<AnimationCurvePtr>& curves,
                                                          const char* name)
{
    return std::lower_bound(
        curves.begin(), curves.end(), name,
        [](const AnimationCurvePtr& c, const char* n) { return std::strcmp(c->name.c_str(), n) < 0; });
}

bool sameName(const std::string& a, const char* b)
{
    const size_t len = std::strlen(b);
    return a.size() == len && std::memcmp(a.data(), b, len) == 0;
}

// True when every value component of every float key satisfies `pred`. Keys of the int kind (or
// of an unknown kind) have no float components: only an empty curve passes.
template <class Pred>
bool allFloatComponents(const AnimationCurve& c, Pred pred)
{
    const uint64_t n = c.size();
    if (n == 0)
        return true;
    if (c.data_type < AnimationCurve::kFloat || c.data_type > AnimationCurve::kQuaternion)
        return false;
    const size_t components = (AnimationCurve::keySize(c.data_type) - 4) / 4;
    for (uint64_t i = 0; i < n; ++i) {
        const char* key = static_cast<const char*>(c.at(i));
        for (size_t k = 0; k < components; ++k) {
            float v;
            std::memcpy(&v, key + 4 + 4 * k, 4);
            if (!pred(v))
                return false;
        }
    }
    return true;
}

// A visibility curve with keys whose values all equal the first key's (bytes of the value).
bool isConstant(const AnimationCurve& c)
{
    const uint64_t n = c.size();
    if (n == 0)
        return false;
    const size_t value_bytes = AnimationCurve::keySize(c.data_type) - 4;
    const char* first = static_cast<const char*>(c.at(0)) + 4;
    for (uint64_t i = 1; i < n; ++i)
        if (std::memcmp(static_cast<const char*>(c.at(i)) + 4, first, value_bytes) != 0)
            return false;
    return true;
}

} // namespace

// --- Animation ---

Animation::~Animation() = default;

AnimationPtr Animation::create() { return makePooled<Animation>(); }

void Animation::clear()
{
    entity_type = 0;
    path.clear();
    curves.clear();
}

void Animation::serialize(std::ostream& os) const
{
    writeValue(os, entity_type);
    writeString(os, path);
    writeValue(os, static_cast<uint32_t>(curves.size()));
    for (const auto& c : curves)
        c->serialize(os);
}

void Animation::deserialize(std::istream& is)
{
    readValue(is, entity_type);
    readString(is, path);
    uint32_t n = 0;
    readValue(is, n);
    // Smallest curve: empty name, empty keys, data type and flags.
    readList(is, curves, n, 16, [&is](AnimationCurvePtr& slot) {
        auto c = AnimationCurve::create();
        c->deserialize(is);
        slot = std::move(c);
    });
}

AnimationCurvePtr Animation::findCurve(const char* name) const
{
    auto it = lowerBound(curves, name);
    if (it != curves.end() && sameName((*it)->name, name))
        return *it;
    return {};
}

AnimationCurvePtr Animation::findCurve(const char* name, int32_t data_type) const
{
    auto c = findCurve(name);
    if (c && c->data_type != data_type)
        return {};
    return c;
}

bool Animation::eraseCurve(const AnimationCurve* curve)
{
    auto it = std::find_if(curves.begin(), curves.end(),
                           [curve](const AnimationCurvePtr& c) { return c.get() == curve; });
    if (it == curves.end())
        return false;
    curves.erase(it);
    return true;
}

// --- TransformAnimation ---

TransformAnimation::TransformAnimation(AnimationPtr a) : animation(std::move(a)), path(animation->path)
{
    animation->entity_type = 1;
}

TransformAnimation::~TransformAnimation() = default;

std::shared_ptr<TransformAnimation> TransformAnimation::create(AnimationPtr a)
{
    const bool create_curves = !a;
    auto r = std::make_shared<TransformAnimation>(create_curves ? Animation::create() : std::move(a));
    r->setupCurves(create_curves);
    return r;
}

AnimationCurve* TransformAnimation::bindCurve(const char* name, int32_t data_type, bool create)
{
    AnimationCurve* c = nullptr;
    if (create) {
        auto& curves = animation->curves;
        auto it = curves.begin() + (lowerBound(curves, name) - curves.cbegin());
        if (it != curves.end() && sameName((*it)->name, name)) {
            c = it->get();
        } else {
            auto n = AnimationCurve::create();
            n->name = name;
            n->data_type = data_type;
            c = n.get();
            curves.insert(it, std::move(n));
        }
    } else {
        c = animation->findCurve(name, data_type).get();
    }
    if (c && c->data_type == AnimationCurve::kUnknown)
        c->data_type = data_type;
    return c;
}

void TransformAnimation::setupCurves(bool create)
{
    translation = bindCurve("Transform.translation", AnimationCurve::kFloat3, create);
    rotation = bindCurve("Transform.rotation", AnimationCurve::kQuaternion, create);
    scale = bindCurve("Transform.scale", AnimationCurve::kFloat3, create);
    visible = bindCurve("Transform.visible", AnimationCurve::kInt, create);
    if (create) {
        translation->flags |= AnimationCurve::kApplyScale | AnimationCurve::kAffectHandedness;
        rotation->flags |= AnimationCurve::kAffectHandedness;
        scale->flags |= AnimationCurve::kAffectHandedness | AnimationCurve::kAffectScale;
        visible->flags |= AnimationCurve::kIgnoreNegate;
    }
}

void TransformAnimation::reserve(uint64_t n)
{
    for (auto& c : animation->curves)
        c->reserve(n);
}

void TransformAnimation::dropIf(AnimationCurve*& curve, bool unset)
{
    if (unset) {
        animation->eraseCurve(curve);
        curve = nullptr;
    }
}

void TransformAnimation::dropUnsetCurves()
{
    if (translation)
        dropIf(translation, allFloatComponents(*translation, isInfOrNan));
    if (rotation)
        dropIf(rotation, allFloatComponents(*rotation, isInfOrNan));
    if (scale)
        dropIf(scale, allFloatComponents(*scale, isInfOrNan));
    if (visible)
        dropIf(visible, isConstant(*visible));
}

// --- CameraAnimation ---

CameraAnimation::CameraAnimation(AnimationPtr a) : TransformAnimation(std::move(a))
{
    animation->entity_type = 2;
}
CameraAnimation::~CameraAnimation() = default;

std::shared_ptr<CameraAnimation> CameraAnimation::create(AnimationPtr a)
{
    const bool create_curves = !a;
    auto r = std::make_shared<CameraAnimation>(create_curves ? Animation::create() : std::move(a));
    r->setupCurves(create_curves);
    return r;
}

void CameraAnimation::setupCurves(bool create)
{
    TransformAnimation::setupCurves(create);
    field_of_view = bindCurve("Camera.fieldOfView", AnimationCurve::kFloat, create);
    near_plane = bindCurve("Camera.nearPlane", AnimationCurve::kFloat, create);
    far_plane = bindCurve("Camera.farPlane", AnimationCurve::kFloat, create);
    focal_length = bindCurve("Camera.focalLength", AnimationCurve::kFloat, create);
    sensor_size = bindCurve("Camera.sensorSize", AnimationCurve::kFloat2, create);
    lens_shift = bindCurve("Camera.lensShift", AnimationCurve::kFloat2, create);
    if (create) {
        near_plane->flags |= AnimationCurve::kApplyScale;
        far_plane->flags |= AnimationCurve::kApplyScale;
    }
}

void CameraAnimation::dropUnsetCurves()
{
    TransformAnimation::dropUnsetCurves();
    for (AnimationCurve** c :
         {&field_of_view, &near_plane, &far_plane, &focal_length, &sensor_size, &lens_shift})
        if (*c)
            dropIf(*c, allFloatComponents(**c, isZeroOrNan));
}

// --- LightAnimation ---

LightAnimation::LightAnimation(AnimationPtr a) : TransformAnimation(std::move(a))
{
    animation->entity_type = 3;
}
LightAnimation::~LightAnimation() = default;

std::shared_ptr<LightAnimation> LightAnimation::create(AnimationPtr a)
{
    const bool create_curves = !a;
    auto r = std::make_shared<LightAnimation>(create_curves ? Animation::create() : std::move(a));
    r->setupCurves(create_curves);
    return r;
}

void LightAnimation::setupCurves(bool create)
{
    TransformAnimation::setupCurves(create);
    color = bindCurve("Light.color", AnimationCurve::kFloat4, create);
    intensity = bindCurve("Light.intensity", AnimationCurve::kFloat, create);
    range = bindCurve("Light.range", AnimationCurve::kFloat, create);
    spot_angle = bindCurve("Light.spotAngle", AnimationCurve::kFloat, create);
    if (create)
        range->flags |= AnimationCurve::kApplyScale;
}

void LightAnimation::dropUnsetCurves()
{
    TransformAnimation::dropUnsetCurves();
    for (AnimationCurve** c : {&color, &intensity, &range, &spot_angle})
        if (*c)
            dropIf(*c, allFloatComponents(**c, isInfOrNan));
}

// --- MeshAnimation ---

MeshAnimation::MeshAnimation(AnimationPtr a) : TransformAnimation(std::move(a))
{
    animation->entity_type = 4;
}

std::shared_ptr<MeshAnimation> MeshAnimation::create(AnimationPtr a)
{
    const bool create_curves = !a;
    auto r = std::make_shared<MeshAnimation>(create_curves ? Animation::create() : std::move(a));
    r->setupCurves(create_curves);
    return r;
}

// --- pruning ---

void pruneAnimation(const AnimationPtr& animation)
{
    // Building a view writes its own entity type into the animation (a points animation would
    // become a transform animation), so the original type is put back afterwards.
    const int32_t entity_type = animation->entity_type;
    std::shared_ptr<TransformAnimation> view;
    switch (entity_type) {
    case 1: view = TransformAnimation::create(animation); break;
    case 2: view = CameraAnimation::create(animation); break;
    case 3: view = LightAnimation::create(animation); break;
    case 4: view = MeshAnimation::create(animation); break;
    case 5: view = TransformAnimation::create(animation); break;
    default: break;
    }
    if (view) {
        view->dropUnsetCurves();
        view.reset();
    }
    animation->entity_type = entity_type;
    auto& curves = animation->curves;
    curves.erase(std::remove_if(curves.begin(), curves.end(),
                                [](const AnimationCurvePtr& c) { return c->data.empty(); }),
                 curves.end());
}

} // namespace ms
