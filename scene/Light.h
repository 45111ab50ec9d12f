#pragma once
// Light node: a transform with a colour, an intensity, a range, a spot angle and three integer
// codes, each of which may be unset (+inf for floats, -1 for codes).
#include "scene/Transform.h"

#include <limits>

namespace ms {

// Bits of Light::light_data_flags. Bit 0 leaves out every light field.
struct LightFlags {
    static constexpr uint32_t unchanged = 1u << 0; // set by strip and diff only
    static constexpr uint32_t has_code_a = 1u << 1;
    static constexpr uint32_t has_code_b = 1u << 2;
    static constexpr uint32_t has_color = 1u << 3;
    static constexpr uint32_t has_intensity = 1u << 4;
    static constexpr uint32_t has_range = 1u << 5;
    static constexpr uint32_t has_spot_angle = 1u << 6;
    static constexpr uint32_t has_code_c = 1u << 7; // kept as it is by setupDataFlags
    // The word after construction and clear: codes, colour, intensity and range announced.
    static constexpr uint32_t defaults = 62;
};

class Light : public Transform {
    static constexpr float kUnset = std::numeric_limits<float>::infinity();

public:
    uint32_t light_data_flags = LightFlags::defaults;
    int32_t code_a = -1;
    int32_t code_b = -1;
    mu::float4 color{kUnset, kUnset, kUnset, kUnset};
    float intensity = kUnset;
    float range = kUnset;
    float spot_angle = kUnset;
    // Sent only when the producer sets bit 7; setupDataFlags never touches that bit.
    int32_t code_c = -1;

    Light();
    ~Light() override;

    EntityType getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void setupDataFlags() override;
    bool isUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& e1, const Entity& e2) override;
    bool lerp(const Entity& e1, const Entity& e2, float t) override;
    void clear() override;
    uint64_t checksumTrans() const override;
    EntityPtr clone(bool detach = false) const override;

    // Light fields equal within 1e-4 (a NaN difference counts as equal); codes exactly.
    bool lightEquals(const Light& other) const;

private:
    void resetLight();
};

} // namespace ms
