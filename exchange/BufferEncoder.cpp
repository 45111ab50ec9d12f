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
    // The declared size is only a claim: the output grows with what the input actually decodes
    // to, starting at a size that plausible compression ratios reach.
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (!ctx)
        fail(dst, "Buffer decode failed: out of memory");
    const size_t declared = size_t(size);
    dst.resizeDiscard(std::min(declared, std::max<size_t>(src.size() * 16, 64 * 1024)));
    ZSTD_inBuffer in{src.cdata(), src.size(), 0};
    ZSTD_outBuffer out{dst.data(), dst.size(), 0};
    size_t ret = 0;
    for (;;) {
        const size_t in_before = in.pos, out_before = out.pos;
        ret = ZSTD_decompressStream(ctx, &out, &in);
        if (ZSTD_isError(ret) || (ret == 0 && in.pos == in.size))
            break;
        if (out.pos == out.size && out.size < declared) {
            dst.resize(std::min(declared, out.size * 2));
            out.dst = dst.data();
            out.size = dst.size();
        } else if (in.pos == in_before && out.pos == out_before) {
            break; // input ends inside a frame, or there is more output than declared
        }
    }
    ZSTD_freeDCtx(ctx);
    if (ZSTD_isError(ret) || ret != 0 || out.pos != declared || in.pos != in.size)
        fail(dst, "Buffer decode failed: damaged data");
    dst.resize(out.pos);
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
