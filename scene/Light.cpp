/*
 * Sends, compares and blends the light part of an entity on top of what the transform part does. A
 * flags word decides which fields travel: setupDataFlags derives most of it from the values,
 * serialize writes it ahead of the fields, and deserialize reads back just those it announces.
 * strip and diff mark a light as unchanged when lightEquals holds, which ends the record after the
 * flags, and merge later fills the gap from the base.
 */
#include "scene/Light.h"

#include "meshutil/kernels/Kernels.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

#include <cmath>
#include <cstring>

namespace ms {

namespace {

// Strict tolerance test in which a NaN difference (two infinities) counts as equal.
bool near(float a, float b) { return !(std::fabs(a - b) >= 1e-4f); }

// NaN is taken as unset too, since lerp can produce it: an unset value weighted by 0 is inf * 0.
// -inf counts as set.
bool isUnset(float v) { return v == std::numeric_limits<float>::infinity() || std::isnan(v); }

// Copies the bit pattern without numeric conversion: 1.0f gives 0x3F800000, which is 1065353216.
uint32_t bitsOf(float v)
{
    uint32_t r;
    std::memcpy(&r, &v, 4);
    return r;
}

} // namespace

Light::Light() = default;
Light::~Light() = default;

EntityType Light::getType() const { return EntityType::Light; }

void Light::serialize(std::ostream& os) const
{
    Transform::serialize(os);
    writeValue(os, light_data_flags);
    if (light_data_flags & LightFlags::unchanged)
        return;
    if (light_data_flags & LightFlags::has_code_a)
        writeValue(os, code_a);
    if (light_data_flags & LightFlags::has_code_b)
        writeValue(os, code_b);
    if (light_data_flags & LightFlags::has_color)
        writeValue(os, color);
    if (light_data_flags & LightFlags::has_intensity)
        writeValue(os, intensity);
    if (light_data_flags & LightFlags::has_range)
        writeValue(os, range);
    if (light_data_flags & LightFlags::has_spot_angle)
        writeValue(os, spot_angle);
    if (light_data_flags & LightFlags::has_code_c)
        writeValue(os, code_c);
}

// A field whose bit is clear keeps the value it had before the call.
void Light::deserialize(std::istream& is)
{
    Transform::deserialize(is);
    readValue(is, light_data_flags);
    if (light_data_flags & LightFlags::unchanged)
        return;
    if (light_data_flags & LightFlags::has_code_a)
        readValue(is, code_a);
    if (light_data_flags & LightFlags::has_code_b)
        readValue(is, code_b);
    if (light_data_flags & LightFlags::has_color)
        readValue(is, color);
    if (light_data_flags & LightFlags::has_intensity)
        readValue(is, intensity);
    if (light_data_flags & LightFlags::has_range)
        readValue(is, range);
    if (light_data_flags & LightFlags::has_spot_angle)
        readValue(is, spot_angle);
    if (light_data_flags & LightFlags::has_code_c)
        readValue(is, code_c);
}

// Bit 0 also stays as it was. One set component is enough to announce the whole colour. A cleared
// light given just an intensity goes from 62 to 16.
void Light::setupDataFlags()
{
    Transform::setupDataFlags();
    auto set = [this](uint32_t bit, bool on) {
        light_data_flags = on ? (light_data_flags | bit) : (light_data_flags & ~bit);
    };
    set(LightFlags::has_code_a, code_a != -1);
    set(LightFlags::has_code_b, code_b != -1);
    set(LightFlags::has_color,
        !isUnset(color.x) || !isUnset(color.y) || !isUnset(color.z) || !isUnset(color.w));
    set(LightFlags::has_intensity, !isUnset(intensity));
    set(LightFlags::has_range, !isUnset(range));
    set(LightFlags::has_spot_angle, !isUnset(spot_angle));
}

bool Light::isUnchanged() const
{
    return (data_flags & TransformFlags::unchanged) && (light_data_flags & LightFlags::unchanged);
}

bool Light::lightEquals(const Light& o) const
{
    return code_a == o.code_a && code_b == o.code_b && code_c == o.code_c && near(color.x, o.color.x) &&
           near(color.y, o.color.y) && near(color.z, o.color.z) && near(color.w, o.color.w) &&
           near(intensity, o.intensity) && near(range, o.range) && near(spot_angle, o.spot_angle);
}

bool Light::strip(const Entity& base)
{
    if (!Transform::strip(base))
        return false;
    // static_cast checks nothing, so base must really be a Light.
    const auto& b = static_cast<const Light&>(base);
    if (lightEquals(b))
        light_data_flags |= LightFlags::unchanged;
    else
        light_data_flags &= ~LightFlags::unchanged;
    return true;
}

bool Light::merge(const Entity& base)
{
    if (!Transform::merge(base))
        return false;
    const auto& b = static_cast<const Light&>(base);
    // All seven fields are copied, whatever the has_ bits say, and the unchanged bit stays set
    // afterwards.
    if (light_data_flags & LightFlags::unchanged) {
        code_a = b.code_a;
        code_b = b.code_b;
        color = b.color;
        intensity = b.intensity;
        range = b.range;
        spot_angle = b.spot_angle;
        code_c = b.code_c;
    }
    return true;
}

bool Light::diff(const Entity& e1, const Entity& e2)
{
    if (!Transform::diff(e1, e2))
        return false;
    const auto& a = static_cast<const Light&>(e1);
    const auto& b = static_cast<const Light&>(e2);
    // Only the flag records the result; the light values of this object are taken from neither
    // input.
    if (a.lightEquals(b))
        light_data_flags |= LightFlags::unchanged;
    else
        light_data_flags &= ~LightFlags::unchanged;
    return true;
}

bool Light::lerp(const Entity& e1, const Entity& e2, float t)
{
    if (!Transform::lerp(e1, e2, t))
        return false;
    const auto& a = static_cast<const Light&>(e1);
    const auto& b = static_cast<const Light&>(e2);
    // The weights add up to 1: with t = 0.25, intensities 2 and 6 give 2 * 0.75 + 6 * 0.25 = 3.
    // The three codes and the flags are not blended and keep this object's values.
    const float u = 1.0f - t;
    color = {a.color.x * u + b.color.x * t, a.color.y * u + b.color.y * t, a.color.z * u + b.color.z * t,
             a.color.w * u + b.color.w * t};
    intensity = a.intensity * u + b.intensity * t;
    range = a.range * u + b.range * t;
    spot_angle = a.spot_angle * u + b.spot_angle * t;
    return true;
}

// The restored flags announce fields that are unset again, so setupDataFlags has to run before
// serialize if the unset markers are not to be sent.
void Light::resetLight()
{
    light_data_flags = LightFlags::defaults;
    code_a = -1;
    code_b = -1;
    color = {kUnset, kUnset, kUnset, kUnset};
    intensity = kUnset;
    range = kUnset;
    spot_angle = kUnset;
    code_c = -1;
}

void Light::clear()
{
    Transform::clear();
    resetLight();
}

// Floats enter by their bits, so values that lightEquals takes as equal can still give different
// sums. The widening matters as well: -1 in code_a or code_b is sign-extended and lowers the sum
// by 1, while -1 in code_c adds 4294967295.
uint64_t Light::checksumTrans() const
{
    uint64_t r = Transform::checksumTrans();
    r += static_cast<uint64_t>(static_cast<int64_t>(code_a));
    r += static_cast<uint64_t>(static_cast<int64_t>(code_b));
    r += mu::sumInt32(&color, sizeof(color));
    r += bitsOf(intensity);
    r += bitsOf(range);
    r += bitsOf(spot_angle);
    r += static_cast<uint32_t>(code_c);
    return r;
}

EntityPtr Light::clone(bool detach) const
{
    std::shared_ptr<Light> r = makePooled<Light>();
    *r = *this;
    // Only the transform part needs detaching, as the light's own fields are plain values.
    if (detach)
        r->detachTransform();
    return r;
}

} // namespace ms
