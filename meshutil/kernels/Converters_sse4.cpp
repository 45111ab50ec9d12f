// SSE4.1 bodies of the sample-format converters: blocks of 4 samples; the last count mod 4
// samples go through one block staged in local buffers, so no array is read or written past its
// end. Helpers stay in the unnamed namespace (see ArrayKernels_sse4.cpp).
#include <immintrin.h>

#include "meshutil/kernels/KernelBodies.h"

namespace mu::sse4 {

namespace {

// Has to be a power of two, since convert() derives its mask from it. The block bodies are written
// for four lanes, so the value cannot change without them.
constexpr int kWidth = 4;

// Runs `block` over every whole block of 4 samples (src_bytes and dst_bytes per sample), then
// over one block holding the remaining samples, zero-padded.
template <int src_bytes, int dst_bytes, class Block>
void convert(void* dst, const void* src, int count, Block block)
{
    // A negative count has to stop here: with -3, full would be -4 and n would be 1, so the tail
    // would still copy a sample.
    if (count <= 0)
        return;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    // Rounds down to a multiple of 4: count 10 gives full 8 and leaves n = 2 for the staged block.
    int full = count & ~(kWidth - 1);
    // Whole blocks work directly on the caller's arrays, so a block must touch exactly kWidth *
    // src_bytes and kWidth * dst_bytes bytes, with no alignment assumed.
    for (int i = 0; i < full; i += kWidth, d += kWidth * dst_bytes, s += kWidth * src_bytes)
        block(d, s);
    int n = count - full;
    if (n > 0) {
        unsigned char src_block[kWidth * src_bytes] = {};
        // Needs no initializer because a block writes its full output; only the bytes of the n
        // real samples are copied out.
        unsigned char dst_block[kWidth * dst_bytes];
        __builtin_memcpy(src_block, s, size_t(n) * src_bytes);
        block(dst_block, src_block);
        __builtin_memcpy(d, dst_block, size_t(n) * dst_bytes);
    }
}

[[gnu::always_inline]] inline __m128 loadFloats(const unsigned char* s)
{
    return _mm_loadu_ps(reinterpret_cast<const float*>(s));
}
[[gnu::always_inline]] inline void storeFloats(unsigned char* d, __m128 v)
{
    _mm_storeu_ps(reinterpret_cast<float*>(d), v);
}

[[gnu::always_inline]] inline __m128i load4Bytes(const unsigned char* s)
{
    // Going through memcpy keeps the 4-byte read valid for any alignment; the upper 12 bytes of
    // the result are zero.
    int v;
    __builtin_memcpy(&v, s, 4);
    return _mm_cvtsi32_si128(v);
}

[[gnu::always_inline]] inline void store4Bytes(unsigned char* d, __m128i v)
{
    int x = _mm_cvtsi128_si32(v);
    __builtin_memcpy(d, &x, 4);
}

[[gnu::always_inline]] inline __m128i load8Bytes(const unsigned char* s)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline void store8Bytes(unsigned char* d, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
}

[[gnu::always_inline]] inline __m128 clamp(__m128 x, float low, float high)
{
    // max first, so a NaN sample comes out as the low bound.
    return _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(low)), _mm_set1_ps(high));
}

// Rescales the magnitude so that the half's exponent and mantissa sit 13 bits too high, then
// rounds and shifts them down. 1.0 is 0x3F800000, becomes 0x07800000 after the product and ends as
// 0x3C00. Ties round away from zero, and the result is one 16-bit code per 32-bit lane.
[[gnu::always_inline]] inline __m128i floatToHalf(__m128 x)
{
    __m128i b = _mm_castps_si128(x);
    // With the sign cleared, the signed integer compares below order the magnitudes correctly.
    __m128i a = _mm_and_si128(b, _mm_set1_epi32(0x7FFFFFFF));
    __m128i finite = _mm_cmplt_epi32(a, _mm_set1_epi32(0x7F800000));
    __m128i nan = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x7F800000));
    // Multiplying, rather than subtracting from the exponent, lets inputs below 2^-14 underflow
    // gradually into the half denormal layout; with flush-to-zero enabled they would become zero.
    // Clearing the low 12 bits first leaves bit 12 as the rounding bit and keeps the product from
    // rounding a value up to a tie before the real rounding step.
    __m128 t =
        _mm_mul_ps(_mm_castsi128_ps(_mm_and_si128(b, _mm_set1_epi32(0x7FFFF000))), _mm_set1_ps(0x1p-112f));
    // Caps large values so that the rounding carry lands exactly on infinity: 65520.0 gives
    // 0x0F7FF000, plus 0x1000 is 0x0F800000, which shifts to 0x7C00. Without the cap, larger
    // values would run into the NaN codes or the sign bit.
    t = _mm_min_ps(t, _mm_castsi128_ps(_mm_set1_epi32(0x0F7FF000)));
    __m128i h = _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(t), _mm_set1_epi32(0x1000)), 13);
    // Infinities keep their meaning, while every NaN collapses to one quiet code; its payload is
    // dropped but its sign is added back below.
    __m128i special = _mm_blendv_epi8(_mm_set1_epi32(0x7C00), _mm_set1_epi32(0x7E00), nan);
    h = _mm_blendv_epi8(special, h, finite);
    return _mm_or_si128(h, _mm_and_si128(_mm_srli_epi32(b, 16), _mm_set1_epi32(0x8000)));
}

// Expects each half zero-extended to 32 bits. Normal, denormal and infinity/NaN results are all
// computed, then selected per lane by the exponent field.
[[gnu::always_inline]] inline __m128 halfToFloat(__m128i h)
{
    __m128i c = _mm_slli_epi32(h, 13);
    // Drops the half's sign, which the shift moved to bit 28, where it would corrupt the exponent
    // arithmetic.
    __m128i e = _mm_and_si128(c, _mm_set1_epi32(0x0FFFE000));
    __m128i exponent = _mm_and_si128(c, _mm_set1_epi32(0x0F800000));
    __m128i all_ones = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x0F800000));
    __m128i zero = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    // Fills the exponent to 255 and absorbs the stray sign at bit 28. The mantissa is kept, so NaN
    // payloads survive unchanged.
    __m128i special = _mm_or_si128(c, _mm_set1_epi32(0x70000000));
    // Builds 2^-14 * (1 + m/1024) and subtracts 2^-14, leaving exactly m * 2^-24. For h = 0x0001
    // that is 2^-24, and for a zero half it is 0.
    __m128i denormal = _mm_castps_si128(
        _mm_sub_ps(_mm_castsi128_ps(_mm_add_epi32(e, _mm_set1_epi32(0x38800000))), _mm_set1_ps(0x1p-14f)));
    // Rebias from 15 to 127 by adding 112 to the exponent: 0x3C00 gives 0x07800000, then
    // 0x3F800000, which is 1.0.
    __m128i r = _mm_add_epi32(e, _mm_set1_epi32(0x38000000));
    r = _mm_blendv_epi8(r, denormal, zero);
    r = _mm_blendv_epi8(r, special, all_ones);
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi32(h, 16), _mm_set1_epi32(int(0x80000000))));
    return _mm_castsi128_ps(r);
}

// trunc(double(c) * 2147483647) for the 24- and 32-bit formats.
[[gnu::always_inline]] inline __m128i toSnorm32(__m128 x)
{
    __m128 c = clamp(x, -1.0f, 1.0f);
    // Doubles are needed because a float would round the factor to 2147483648, and 1.0 would then
    // overflow the conversion. Here 0.5 gives 1073741823 and -1.0 gives -2147483647, so the lowest
    // int is not produced.
    const __m128d k = _mm_set1_pd(2147483647.0);
    __m128i lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(c), k));
    __m128i hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), k));
    return _mm_unpacklo_epi64(lo, hi);
}

[[gnu::always_inline]] inline __m128 fromSnorm32(__m128i w)
{
    // The lowest int, -2147483648, lands just below -1 in double and rounds to -1.0f, so no clamp
    // is needed.
    const __m128d k = _mm_set1_pd(1.0 / 2147483647.0);
    __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(w), k));
    __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(w, 8)), k));
    return _mm_movelh_ps(lo, hi);
}

} // namespace

void floatToHalfKernel(uint16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i h = floatToHalf(loadFloats(s));
        // Unsigned saturation matters: a negative half such as 0xBC00 is a positive 32-bit value
        // that a signed pack would cut to 0x7FFF.
        store8Bytes(d, _mm_packus_epi32(h, h));
    });
}

void halfToFloatKernel(float* dst, const uint16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        storeFloats(d, halfToFloat(_mm_cvtepu16_epi32(load8Bytes(s))));
    });
}

void floatToSnorm8Kernel(int8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        // Truncation goes toward zero, so 0.5 and -0.5 give 63 and -63. Codes stay within -127 to
        // 127, and NaN becomes -127.
        __m128i v = _mm_cvttps_epi32(_mm_mul_ps(clamp(loadFloats(s), -1.0f, 1.0f), _mm_set1_ps(127.0f)));
        v = _mm_packs_epi32(v, v);
        store4Bytes(d, _mm_packs_epi16(v, v));
    });
}

void snorm8ToFloatKernel(float* dst, const int8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128 v = _mm_cvtepi32_ps(_mm_cvtepi8_epi32(load4Bytes(s)));
        // Nothing clamps the result, so code -128 decodes to about -1.008.
        storeFloats(d, _mm_mul_ps(v, _mm_set1_ps(1.0f / 127.0f)));
    });
}

void floatToUnorm8Kernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i v = _mm_cvttps_epi32(_mm_mul_ps(clamp(loadFloats(s), 0.0f, 1.0f), _mm_set1_ps(255.0f)));
        v = _mm_packs_epi32(v, v);
        // The second pack must be the unsigned one, as a signed pack would limit codes above 127.
        store4Bytes(d, _mm_packus_epi16(v, v));
    });
}

void unorm8ToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128 v = _mm_cvtepi32_ps(_mm_cvtepu8_epi32(load4Bytes(s)));
        storeFloats(d, _mm_mul_ps(v, _mm_set1_ps(1.0f / 255.0f)));
    });
}

void floatToUnorm8nKernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128 c = clamp(loadFloats(s), -1.0f, 1.0f);
        // Maps [-1, 1] onto [0, 1] before scaling: -1 gives code 0, 0 gives 127 (from 127.5) and 1
        // gives 255.
        __m128 u = _mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f));
        __m128i v = _mm_cvttps_epi32(_mm_mul_ps(u, _mm_set1_ps(255.0f)));
        v = _mm_packs_epi32(v, v);
        store4Bytes(d, _mm_packus_epi16(v, v));
    });
}

void unorm8nToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(load4Bytes(s))), _mm_set1_ps(1.0f / 255.0f));
        // No code decodes to exactly 0: 127 gives about -0.0039 and 128 about +0.0039.
        storeFloats(d, _mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(2.0f)), _mm_set1_ps(1.0f)));
    });
}

void floatToSnorm16Kernel(int16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i v = _mm_cvttps_epi32(_mm_mul_ps(clamp(loadFloats(s), -1.0f, 1.0f), _mm_set1_ps(32767.0f)));
        store8Bytes(d, _mm_packs_epi32(v, v));
    });
}

void snorm16ToFloatKernel(float* dst, const int16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128 v = _mm_cvtepi32_ps(_mm_cvtepi16_epi32(load8Bytes(s)));
        storeFloats(d, _mm_mul_ps(v, _mm_set1_ps(1.0f / 32767.0f)));
    });
}

void floatToUnorm16Kernel(uint16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i v = _mm_cvttps_epi32(_mm_mul_ps(clamp(loadFloats(s), 0.0f, 1.0f), _mm_set1_ps(65535.0f)));
        // Codes reach 65535, so a signed pack would cap the upper half of the range at 32767.
        store8Bytes(d, _mm_packus_epi32(v, v));
    });
}

void unorm16ToFloatKernel(float* dst, const uint16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128 v = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(load8Bytes(s)));
        storeFloats(d, _mm_mul_ps(v, _mm_set1_ps(1.0f / 65535.0f)));
    });
}

// snorm24 keeps bits 8-31 of the 32-bit code, least significant byte first.
void floatToSnorm24Kernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 3>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i w = toSnorm32(loadFloats(s));
        __m128i bytes =
            _mm_shuffle_epi8(w, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
        // Split into 8 and 4 bytes because a 16-byte store would write 4 bytes past the 12-byte
        // block.
        store8Bytes(d, bytes);
        store4Bytes(d + 8, _mm_srli_si128(bytes, 8));
    });
}

void snorm24ToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<3, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i bytes = _mm_unpacklo_epi64(load8Bytes(s), load4Bytes(s + 8));
        // Puts each sample's three bytes in the top of its lane over a zero byte, so the sign
        // falls in bit 31 without a separate extension. An encoded 1.0 (FF FF 7F) returns as
        // 0x7FFFFF00, about 0.9999999.
        __m128i w =
            _mm_shuffle_epi8(bytes, _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
        storeFloats(d, fromSnorm32(w));
    });
}

void floatToSnorm32Kernel(int32_t* dst, const float* src, int count)
{
    convert<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), toSnorm32(loadFloats(s)));
    });
}

void snorm32ToFloatKernel(float* dst, const int32_t* src, int count)
{
    convert<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        storeFloats(d, fromSnorm32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
    });
}

} // namespace mu::sse4
