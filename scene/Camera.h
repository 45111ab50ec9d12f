#pragma once
// The camera node: a transform with lens settings, two 4x4 matrices and two plain settings, each
// under its own bit of the camera data-flags word. Type code 2.
#include <cstdint>
#include <memory>

#include "meshutil/VectorTypes.h"
#include "scene/Transform.h"

namespace ms {

class Camera;
using CameraPtr = std::shared_ptr<Camera>;

// Bits of Camera::camera_data_flags.
struct CameraFlags {
    static constexpr uint32_t unchanged = 1u << 0;
    static constexpr uint32_t has_camera_flag = 1u << 1; // kept as it is by setupDataFlags
    static constexpr uint32_t has_field_of_view = 1u << 2;
    static constexpr uint32_t has_near_plane = 1u << 3;
    static constexpr uint32_t has_far_plane = 1u << 4;
    static constexpr uint32_t has_focal_length = 1u << 5;
    static constexpr uint32_t has_sensor_size = 1u << 6;
    static constexpr uint32_t has_lens_shift = 1u << 7;
    static constexpr uint32_t has_matrix_a = 1u << 8;
    static constexpr uint32_t has_matrix_b = 1u << 9;
    static constexpr uint32_t has_camera_value = 1u << 10; // kept as it is by setupDataFlags
    static constexpr uint32_t defaults = has_camera_flag;
};

class Camera : public Transform {
public:
    uint32_t camera_data_flags = CameraFlags::defaults;
    bool camera_flag = false;
    float field_of_view = 0;
    float near_plane = 0;
    float far_plane = 0;
    float focal_length = 0;
    mu::float2 sensor_size = {0, 0};
    mu::float2 lens_shift = {0, 0};
    mu::float4x4 matrix_a = mu::float4x4::zero();
    mu::float4x4 matrix_b = mu::float4x4::zero();
    int32_t camera_value = -1;

    Camera() = default;
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;
    Camera(Camera&&) = default;
    Camera& operator=(Camera&&) = default;
    ~Camera() override;

    EntityType getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void setupDataFlags() override;
    // Both the Transform word and the camera word have bit 0.
    bool isUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& e1, const Entity& e2) override;
    // The four floats and both float2 interpolated; flag, matrices and value kept.
    bool lerp(const Entity& e1, const Entity& e2, float t) override;
    void clear() override;
    uint64_t checksumTrans() const override;
    EntityPtr clone(bool detach = false) const override;

    // The equality of strip and diff over the fields of this level.
    bool equalsCamera(const Camera& other) const;
};

} // namespace ms
