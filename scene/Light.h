#pragma once
// Light node: a transform with a colour, an intensity, a range, a spot angle and three integer
// codes, each of which may be unset (+inf for floats, -1 for codes).
#include "scene/Transform.h"

#include <limits>

namespace ms {

class Light : public Transform {
    static constexpr float kUnset = std::numeric_limits<float>::infinity();

public:
    // Bits of light_data_flags. Bit 0 means unchanged: no light field follows.
    enum LightDataFlagBits : uint32_t {
        kLightUnchanged = 1u << 0,
        kLightHasCodeA = 1u << 1,
        kLightHasCodeB = 1u << 2,
        kLightHasColor = 1u << 3,
        kLightHasIntensity = 1u << 4,
        kLightHasRange = 1u << 5,
        kLightHasSpotAngle = 1u << 6,
        kLightHasCodeC = 1u << 7,
    };
    static constexpr uint32_t kDefaultLightDataFlags = 62;

    uint32_t light_data_flags = kDefaultLightDataFlags;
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
