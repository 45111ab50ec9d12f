/*
 * Writes, reads and fingerprints an asset made of a frame rate and a list of animations. The
 * stream holds the Asset part, the frame rate, a 32-bit count and then the animations in order;
 * reading follows the same sequence. Both sums walk every curve and wrap modulo 2^64, so
 * reordering animations or curves leaves them unchanged.
 */
#include "scene/AnimationClip.h"

#include "meshutil/kernels/Kernels.h"
#include "scene/Serialization.h"

namespace ms {

AnimationClip::AnimationClip() = default;
AnimationClip::~AnimationClip() = default;

int AnimationClip::getAssetType() const { return int(AssetType::AnimationClip); }

void AnimationClip::serialize(std::ostream& os) const
{
    Asset::serialize(os);
    writeValue(os, frame_rate);
    writeValue(os, static_cast<uint32_t>(animations.size()));
    // Each entry is dereferenced, so the list may not hold null pointers.
    for (const auto& a : animations)
        a->serialize(os);
}

void AnimationClip::deserialize(std::istream& is)
{
    Asset::deserialize(is);
    readValue(is, frame_rate);
    uint32_t n = 0;
    readValue(is, n);
    // Smallest animation: entity type, empty path, curve count.
    readList(is, animations, n, 12, [&is](AnimationPtr& slot) {
        auto a = Animation::create();
        a->deserialize(is);
        slot = std::move(a);
    });
}

void AnimationClip::clear()
{
    Asset::clear();
    animations.clear();
}

uint64_t AnimationClip::hash() const
{
    uint64_t r = 0;
    for (const auto& a : animations)
        for (const auto& c : a->curves)
            r += detail::tailWord(c->data.cdata(), c->data.size());
    return r;
}

uint64_t AnimationClip::checksum() const
{
    uint64_t r = 0;
    for (const auto& a : animations)
        for (const auto& c : a->curves) {
            r += mu::sumInt32(c->name.data(), c->name.size());
            r += mu::sumInt32(c->data.cdata(), c->data.size());
            r += c->flags;
            // Sign-extended, so a data_type of -1 adds 2^64 - 1, which lowers the sum by 1.
            r += static_cast<uint64_t>(static_cast<int64_t>(c->data_type));
        }
    return r;
}

} // namespace ms
