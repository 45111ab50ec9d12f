/*
 * Adds camera values to a Transform and carries them through streaming, comparison, interpolation
 * and copying. setupDataFlags marks in camera_data_flags which values are set, serialize writes
 * the flags and then the marked values, and deserialize tests the same bits in the same order. For
 * deltas, strip or diff sets the unchanged bit, serialize then stops after the flags, and merge
 * fills the values in from a base. strip, merge, diff and lerp run the Transform part first and
 * stop when it returns false.
 */
#include "scene/Camera.h"

#include <cmath>
#include <cstring>

#include "meshutil/Math.h"
#include "meshutil/kernels/Kernels.h"
#include "scene/Pool.h"
#include "scene/Serialization.h"

namespace ms {

namespace {

constexpr float kEpsilon = 1e-4f;

// A NaN difference counts as equal.
bool nearEqualLoose(float a, float b) { return !(std::fabs(a - b) >= kEpsilon); }

// Positive, with NaN counting as positive.
bool positiveOrNaN(float v) { return !(v <= 0.0f); }

// Some component differs from 0; a NaN component counts as 0.
bool anyNonZero(const mu::float2& v) { return v.x < 0 || v.x > 0 || v.y < 0 || v.y > 0; }

// Tested on the bytes, so -0.0 counts as set.
bool anyByteSet(const mu::float4x4& m)
{
    static const mu::float4x4 zero = mu::float4x4::zero();
    return std::memcmp(&m, &zero, sizeof(m)) != 0;
}

} // namespace

Camera::~Camera() = default;

EntityType Camera::getType() const { return EntityType::Camera; }

void Camera::serialize(std::ostream& os) const
{
    Transform::serialize(os);
    // Written even when nothing follows, because the reader needs the bits to know which values
    // are present.
    writeValue(os, camera_data_flags);
    const uint32_t f = camera_data_flags;
    if (f & CameraFlags::unchanged)
        return;
    // Values carry no tags, so this sequence has to match deserialize exactly; a new value needs
    // its bit and its place in both.
    if (f & CameraFlags::has_camera_flag)
        writeBool(os, camera_flag);
    if (f & CameraFlags::has_field_of_view)
        writeValue(os, field_of_view);
    if (f & CameraFlags::has_near_plane)
        writeValue(os, near_plane);
    if (f & CameraFlags::has_far_plane)
        writeValue(os, far_plane);
    if (f & CameraFlags::has_focal_length)
        writeValue(os, focal_length);
    if (f & CameraFlags::has_sensor_size)
        writeValue(os, sensor_size);
    if (f & CameraFlags::has_lens_shift)
        writeValue(os, lens_shift);
    if (f & CameraFlags::has_matrix_a)
        writeValue(os, matrix_a);
    if (f & CameraFlags::has_matrix_b)
        writeValue(os, matrix_b);
    if (f & CameraFlags::has_camera_value)
        writeValue(os, camera_value);
}

// A value whose bit is off is not touched and keeps what the object held before, such as the 0
// that clear puts into field_of_view.
void Camera::deserialize(std::istream& is)
{
    Transform::deserialize(is);
    readValue(is, camera_data_flags);
    const uint32_t f = camera_data_flags;
    if (f & CameraFlags::unchanged)
        return;
    if (f & CameraFlags::has_camera_flag)
        readBool(is, camera_flag);
    if (f & CameraFlags::has_field_of_view)
        readValue(is, field_of_view);
    if (f & CameraFlags::has_near_plane)
        readValue(is, near_plane);
    if (f & CameraFlags::has_far_plane)
        readValue(is, far_plane);
    if (f & CameraFlags::has_focal_length)
        readValue(is, focal_length);
    if (f & CameraFlags::has_sensor_size)
        readValue(is, sensor_size);
    if (f & CameraFlags::has_lens_shift)
        readValue(is, lens_shift);
    if (f & CameraFlags::has_matrix_a)
        readValue(is, matrix_a);
    if (f & CameraFlags::has_matrix_b)
        readValue(is, matrix_b);
    if (f & CameraFlags::has_camera_value)
        readValue(is, camera_value);
}

// Derives bits from values: a field_of_view of 60 sets its bit, 0 or less clears it.
// has_camera_flag and has_camera_value are not derived here.
void Camera::setupDataFlags()
{
    Transform::setupDataFlags();
    uint32_t& f = camera_data_flags;
    setBit(f, CameraFlags::has_field_of_view, positiveOrNaN(field_of_view));
    setBit(f, CameraFlags::has_near_plane, positiveOrNaN(near_plane));
    setBit(f, CameraFlags::has_far_plane, positiveOrNaN(far_plane));
    setBit(f, CameraFlags::has_focal_length, positiveOrNaN(focal_length));
    // Either sign counts here, unlike for the four values above: a lens_shift of {-0.1, 0} sets
    // its bit.
    setBit(f, CameraFlags::has_sensor_size, anyNonZero(sensor_size));
    setBit(f, CameraFlags::has_lens_shift, anyNonZero(lens_shift));
    setBit(f, CameraFlags::has_matrix_a, anyByteSet(matrix_a));
    setBit(f, CameraFlags::has_matrix_b, anyByteSet(matrix_b));
}

bool Camera::isUnchanged() const
{
    return Transform::isUnchanged() && (camera_data_flags & CameraFlags::unchanged) != 0;
}

// camera_flag and camera_value must match exactly, while the floats have a tolerance of 1e-4: a
// field_of_view going from 60 to 60.00005 is no change.
bool Camera::equalsCamera(const Camera& o) const
{
    // Matrices use the strict comparison, under which a NaN difference is a difference.
    return camera_flag == o.camera_flag && nearEqualLoose(field_of_view, o.field_of_view) &&
           nearEqualLoose(near_plane, o.near_plane) && nearEqualLoose(far_plane, o.far_plane) &&
           nearEqualLoose(focal_length, o.focal_length) && nearEqualLoose(sensor_size.x, o.sensor_size.x) &&
           nearEqualLoose(sensor_size.y, o.sensor_size.y) && nearEqualLoose(lens_shift.x, o.lens_shift.x) &&
           nearEqualLoose(lens_shift.y, o.lens_shift.y) && mu::NearEqual(matrix_a, o.matrix_a, kEpsilon) &&
           mu::NearEqual(matrix_b, o.matrix_b, kEpsilon) && camera_value == o.camera_value;
}

bool Camera::strip(const Entity& base)
{
    if (!Transform::strip(base))
        return false;
    // The cast is unchecked, so base must be a Camera once Transform::strip has accepted it. Only
    // the bit changes; the values stay in this object.
    setBit(camera_data_flags, CameraFlags::unchanged, equalsCamera(static_cast<const Camera&>(base)));
    return true;
}

bool Camera::merge(const Entity& base)
{
    if (!Transform::merge(base))
        return false;
    // A set bit means the stream held no camera values, so all of them come from base. With the
    // bit clear this object's values stay as they are.
    if (camera_data_flags & CameraFlags::unchanged) {
        const auto& b = static_cast<const Camera&>(base);
        camera_flag = b.camera_flag;
        field_of_view = b.field_of_view;
        near_plane = b.near_plane;
        far_plane = b.far_plane;
        focal_length = b.focal_length;
        sensor_size = b.sensor_size;
        lens_shift = b.lens_shift;
        matrix_a = b.matrix_a;
        matrix_b = b.matrix_b;
        camera_value = b.camera_value;
    }
    return true;
}

bool Camera::diff(const Entity& e1, const Entity& e2)
{
    if (!Transform::diff(e1, e2))
        return false;
    const auto& c1 = static_cast<const Camera&>(e1);
    const auto& c2 = static_cast<const Camera&>(e2);
    // The result lives in this object's flags; its own camera values are not written.
    setBit(camera_data_flags, CameraFlags::unchanged, c1.equalsCamera(c2));
    return true;
}

// camera_flag, both matrices and camera_value are not blended and keep what this object already
// had.
bool Camera::lerp(const Entity& e1, const Entity& e2, float t)
{
    if (!Transform::lerp(e1, e2, t))
        return false;
    const auto& c1 = static_cast<const Camera&>(e1);
    const auto& c2 = static_cast<const Camera&>(e2);
    const float u = 1.0f - t;
    // At t = 0.25, 40 and 60 give 40 * 0.75 + 60 * 0.25 = 45. Finite inputs come out exactly at t
    // = 0 and t = 1.
    auto mix = [&](float a, float b) { return a * u + b * t; };
    field_of_view = mix(c1.field_of_view, c2.field_of_view);
    near_plane = mix(c1.near_plane, c2.near_plane);
    far_plane = mix(c1.far_plane, c2.far_plane);
    focal_length = mix(c1.focal_length, c2.focal_length);
    sensor_size = {mix(c1.sensor_size.x, c2.sensor_size.x), mix(c1.sensor_size.y, c2.sensor_size.y)};
    lens_shift = {mix(c1.lens_shift.x, c2.lens_shift.x), mix(c1.lens_shift.y, c2.lens_shift.y)};
    return true;
}

void Camera::clear()
{
    Transform::clear();
    camera_data_flags = CameraFlags::defaults;
    camera_flag = false;
    // Zero is the unset state: setupDataFlags clears the matching bits for these values and for
    // the zeroed matrices.
    field_of_view = 0;
    near_plane = 0;
    far_plane = 0;
    focal_length = 0;
    sensor_size = {0, 0};
    lens_shift = {0, 0};
    matrix_a = mu::float4x4::zero();
    matrix_b = mu::float4x4::zero();
    camera_value = -1;
}

uint64_t Camera::checksumTrans() const
{
    // Gives the bit pattern, not the number: 1.0f contributes 0x3F800000. There is no tolerance,
    // so a change too small for equalsCamera can still alter the sum.
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    uint64_t sum = Transform::checksumTrans();
    sum += bits(field_of_view);
    sum += bits(near_plane);
    sum += bits(far_plane);
    sum += bits(focal_length);
    sum += camera_flag ? 1 : 0;
    sum += mu::sumInt32(&sensor_size, sizeof(sensor_size));
    sum += mu::sumInt32(&lens_shift, sizeof(lens_shift));
    sum += mu::sumInt32(&matrix_a, sizeof(matrix_a));
    sum += mu::sumInt32(&matrix_b, sizeof(matrix_b));
    sum += uint32_t(camera_value);
    return sum;
}

EntityPtr Camera::clone(bool detach) const
{
    std::shared_ptr<Camera> ret = makePooled<Camera>();
    *ret = *this;
    // Has to come after the assignment, which would overwrite the detached state.
    if (detach)
        ret->detachTransform();
    return ret;
}

} // namespace ms
