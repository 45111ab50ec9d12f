#include "exchange/BufferEncoder.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_findDecompressedSize
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ms {

namespace {

[[noreturn]] void fail(BufferEncoder::Buffer& dst, const char* what)
{
    dst.resizeDiscard(0);
    throw std::runtime_error(what);
}

void copyBytes(BufferEncoder::Buffer& dst, const BufferEncoder::Buffer& src)
{
    dst.resizeDiscard(src.size());
    if (!src.empty())
        std::memcpy(dst.data(), src.cdata(), src.size());
}

} // namespace

BufferEncoder::~BufferEncoder() = default;

void PlainBufferEncoder::encode(Buffer& dst, const Buffer& src) { copyBytes(dst, src); }

void PlainBufferEncoder::decode(Buffer& dst, const Buffer& src)
{
    if (src.size() > kMaxDecodedSize)
        fail(dst, "Buffer decode failed: decoded size too large");
    copyBytes(dst, src);
}

ZSTDBufferEncoder::ZSTDBufferEncoder(int32_t level) : m_level(level) {}

void ZSTDBufferEncoder::encode(Buffer& dst, const Buffer& src)
{
    size_t bound = ZSTD_compressBound(src.size());
    if (ZSTD_isError(bound))
        fail(dst, "Buffer encode failed: input too large");
    dst.resizeDiscard(bound);
    size_t n = ZSTD_compress(dst.data(), bound, src.cdata(), src.size(), m_level);
    if (ZSTD_isError(n))
        fail(dst, "Buffer encode failed: compression error");
    dst.resize(n);
}

void ZSTDBufferEncoder::decode(Buffer& dst, const Buffer& src)
{
    unsigned long long size = ZSTD_findDecompressedSize(src.cdata(), src.size());
    if (size == ZSTD_CONTENTSIZE_ERROR)
        fail(dst, "Buffer decode failed: damaged data");
    if (size == ZSTD_CONTENTSIZE_UNKNOWN)
        fail(dst, "Buffer decode failed: unknown decoded size");
    if (size > kMaxDecodedSize)
        fail(dst, "Buffer decode failed: decoded size too large");
    dst.resizeDiscard(size_t(size));
    size_t n = ZSTD_decompress(dst.data(), size_t(size), src.cdata(), src.size());
    if (ZSTD_isError(n) || n != size)
        fail(dst, "Buffer decode failed: damaged data");
    dst.resize(n);
}

BufferEncoderPtr createBufferEncoder(int32_t encoding, int32_t& level)
{
    if (encoding == 1) {
        level = std::clamp(level, int32_t(ZSTD_minCLevel()), int32_t(ZSTD_maxCLevel()));
        return std::make_shared<ZSTDBufferEncoder>(level);
    }
    return std::make_shared<PlainBufferEncoder>();
}

} // namespace ms
