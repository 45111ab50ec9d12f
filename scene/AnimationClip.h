#pragma once
// Animation clip asset (type code 2): a frame rate and one animation per animated entity.
#include "scene/Animation.h"
#include "scene/Asset.h"

namespace ms {

class AnimationClip : public Asset {
public:
    float frame_rate = 30.0f;
    std::vector<AnimationPtr> animations;

    AnimationClip();
    ~AnimationClip() override;
    int getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    // Releases every animation; frame_rate keeps its value.
    void clear() override;
    // Sum of the last 8 key bytes of every curve (curves of fewer than 8 bytes add 0).
    uint64_t hash() const override;
    // Sum over every curve of the word sums of its name and keys, its flags and its data type.
    uint64_t checksum() const override;
};

} // namespace ms
