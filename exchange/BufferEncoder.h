#pragma once
// Byte-buffer codecs of the scene-cache files: every segment and the entity table of a file pass
// through the one codec that the file's encoding code names.
#include <cstdint>
#include <memory>

#include "meshutil/RawVector.h"

namespace ms {

// Largest decoded buffer a codec produces: scene streams keep 32-bit offsets.
inline constexpr uint64_t kMaxDecodedSize = 0x7FFFFFFF;

class BufferEncoder {
public:
    // The owning byte array of mu::MemoryStream and Scene::buffers, so that encoded and decoded
    // bytes move between streams, codecs and scenes without copies.
    using Buffer = mu::PlainRawVector<char>;

    virtual ~BufferEncoder();
    // Replaces `dst` by the encoded form of `src`. Throws std::runtime_error when the codec fails.
    virtual void encode(Buffer& dst, const Buffer& src) = 0;
    // Replaces `dst` by the decoded form of `src`. Throws std::runtime_error on damaged input or
    // when the result would exceed kMaxDecodedSize; `dst` is then empty.
    virtual void decode(Buffer& dst, const Buffer& src) = 0;
};
using BufferEncoderPtr = std::shared_ptr<BufferEncoder>;

// Copies the bytes both ways.
class PlainBufferEncoder : public BufferEncoder {
public:
    void encode(Buffer& dst, const Buffer& src) override;
    void decode(Buffer& dst, const Buffer& src) override;
};

// One zstd frame per buffer, with its content size recorded.
class ZSTDBufferEncoder : public BufferEncoder {
public:
    // `level` is used as given; createBufferEncoder clamps it first.
    explicit ZSTDBufferEncoder(int32_t level);

    void encode(Buffer& dst, const Buffer& src) override;
    // Accepts only input whose frames all record their content size; the decoded length must
    // equal that size.
    void decode(Buffer& dst, const Buffer& src) override;

    int32_t level() const { return m_level; }

private:
    int32_t m_level;
};

// Encoding 1 gives a zstd encoder, with `level` clamped in place to the library's range
// (ZSTD_minCLevel to ZSTD_maxCLevel); every other code gives the plain encoder and leaves `level`
// as it is. Never returns an empty pointer.
BufferEncoderPtr createBufferEncoder(int32_t encoding, int32_t& level);

} // namespace ms
