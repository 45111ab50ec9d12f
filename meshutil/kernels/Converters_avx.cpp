// AVX bodies of the sample-format converters: blocks of 8 samples, first-generation AVX only
// (256-bit floating point; integer steps on 128-bit halves, no F16C). The last count mod 8
// samples go through one block staged in local buffers, so no array is read or written past
// its end. Helpers stay in the unnamed namespace (see ArrayKernels_avx.cpp).
#include <immintrin.h>

#include "meshutil/kernels/KernelBodies.h"

namespace mu::avx {

namespace {

constexpr int kWidth = 8;

// Runs `block` over every whole block of 8 samples (src_bytes and dst_bytes per sample), then
// over one block holding the remaining samples, zero-padded.
template <int src_bytes, int dst_bytes, class Block>
void convert(void* dst, const void* src, int count, Block block)
{
    if (count <= 0)
        return;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth, d += kWidth * dst_bytes, s += kWidth * src_bytes)
        block(d, s);
    int n = count - full;
    if (n > 0) {
        unsigned char src_block[kWidth * src_bytes] = {};
        unsigned char dst_block[kWidth * dst_bytes];
        __builtin_memcpy(src_block, s, size_t(n) * src_bytes);
        block(dst_block, src_block);
        __builtin_memcpy(d, dst_block, size_t(n) * dst_bytes);
    }
}

[[gnu::always_inline]] inline __m256 loadFloats(const unsigned char* s)
{
    return _mm256_loadu_ps(reinterpret_cast<const float*>(s));
}
[[gnu::always_inline]] inline void storeFloats(unsigned char* d, __m256 v)
{
    _mm256_storeu_ps(reinterpret_cast<float*>(d), v);
}

[[gnu::always_inline]] inline __m128i load8Bytes(const unsigned char* s)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline void store8Bytes(unsigned char* d, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
}
[[gnu::always_inline]] inline __m128i load16Bytes(const unsigned char* s)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline void store16Bytes(unsigned char* d, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

[[gnu::always_inline]] inline __m128i lowHalf(__m256i v) { return _mm256_castsi256_si128(v); }
[[gnu::always_inline]] inline __m128i highHalf(__m256i v) { return _mm256_extractf128_si256(v, 1); }
[[gnu::always_inline]] inline __m256i join(__m128i lo, __m128i hi)
{
    return _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

[[gnu::always_inline]] inline __m256 floats(__m128i lo, __m128i hi)
{
    return _mm256_cvtepi32_ps(join(lo, hi));
}

[[gnu::always_inline]] inline __m256 clamp(__m256 x, float low, float high)
{
    // max first, so a NaN sample comes out as the low bound.
    return _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(low)), _mm256_set1_ps(high));
}

// Truncated products of the 8- and 16-bit encoders, as two halves of four 32-bit codes.
struct Codes {
    __m128i lo, hi;
};

[[gnu::always_inline]] inline Codes truncate(__m256 v)
{
    __m256i i = _mm256_cvttps_epi32(v);
    return {lowHalf(i), highHalf(i)};
}

[[gnu::always_inline]] inline __m128i floatToHalfHalf(__m128i b, __m128i finite, __m128i nan, __m128i t)
{
    __m128i h = _mm_srli_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x1000)), 13);
    __m128i special = _mm_blendv_epi8(_mm_set1_epi32(0x7C00), _mm_set1_epi32(0x7E00), nan);
    h = _mm_blendv_epi8(special, h, finite);
    return _mm_or_si128(h, _mm_and_si128(_mm_srli_epi32(b, 16), _mm_set1_epi32(0x8000)));
}

// Only the unpacks and shifts need integer instructions; the rest runs on 256-bit floating-point
// bit operations. Interleaving with zero words gives h << 16 (the sign in place), and a logical
// shift right by 3 of that gives c = h << 13. Where the half exponent is 1 to 30, multiplying by
// 2^112 adds 112 to the exponent exactly (the same bits as e + 0x38000000); where it is 0, e has
// no exponent bits, so adding 0x38800000 is an OR.
[[gnu::always_inline]] inline __m256 halfToFloat(__m128i h)
{
    const __m128i zero_words = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi16(zero_words, h), hi = _mm_unpackhi_epi16(zero_words, h);
    __m256 shifted = _mm256_castsi256_ps(join(lo, hi)); // h << 16
    __m256 c = _mm256_castsi256_ps(join(_mm_srli_epi32(lo, 3), _mm_srli_epi32(hi, 3)));
    auto bits = [](int b) { return _mm256_castsi256_ps(_mm256_set1_epi32(b)); };
    __m256 e = _mm256_and_ps(c, bits(0x0FFFE000));
    __m256 exponent = _mm256_and_ps(c, bits(0x0F800000));
    __m256 all_ones = _mm256_cmp_ps(exponent, bits(0x0F800000), _CMP_EQ_OQ);
    __m256 zero = _mm256_cmp_ps(exponent, _mm256_setzero_ps(), _CMP_EQ_OQ);
    __m256 special = _mm256_or_ps(c, bits(0x70000000));
    __m256 denormal = _mm256_sub_ps(_mm256_or_ps(e, bits(0x38800000)), _mm256_set1_ps(0x1p-14f));
    // Lanes with exponent 0 are cleared before the product (a denormal operand can be slow) and
    // take the denormal value instead. Bitwise selects: GCC 12 turns blendv with these compare
    // masks into per-lane branches.
    __m256 r = _mm256_mul_ps(_mm256_andnot_ps(zero, e), _mm256_set1_ps(0x1p112f));
    r = _mm256_or_ps(r, _mm256_and_ps(zero, denormal));
    r = _mm256_or_ps(_mm256_and_ps(all_ones, special), _mm256_andnot_ps(all_ones, r));
    return _mm256_or_ps(r, _mm256_and_ps(shifted, bits(int(0x80000000))));
}

// trunc(double(c) * 2147483647) for the 24- and 32-bit formats.
[[gnu::always_inline]] inline Codes toSnorm32(__m256 x)
{
    __m256 c = clamp(x, -1.0f, 1.0f);
    const __m256d k = _mm256_set1_pd(2147483647.0);
    return {_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), k)),
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), k))};
}

[[gnu::always_inline]] inline __m256 fromSnorm32(__m128i lo, __m128i hi)
{
    const __m256d k = _mm256_set1_pd(1.0 / 2147483647.0);
    __m128 flo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(lo), k));
    __m128 fhi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(hi), k));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(flo), fhi, 1);
}

} // namespace

void floatToHalfKernel(uint16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m256 x = loadFloats(s);
        __m256 a = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        __m256i finite = _mm256_castps_si256(_mm256_cmp_ps(a, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ));
        __m256i nan = _mm256_castps_si256(_mm256_cmp_ps(a, a, _CMP_UNORD_Q));
        __m256 t = _mm256_mul_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFF000))),
                                 _mm256_set1_ps(0x1p-112f));
        __m256i ti =
            _mm256_castps_si256(_mm256_min_ps(t, _mm256_castsi256_ps(_mm256_set1_epi32(0x0F7FF000))));
        __m256i b = _mm256_castps_si256(x);
        __m128i lo = floatToHalfHalf(lowHalf(b), lowHalf(finite), lowHalf(nan), lowHalf(ti));
        __m128i hi = floatToHalfHalf(highHalf(b), highHalf(finite), highHalf(nan), highHalf(ti));
        store16Bytes(d, _mm_packus_epi32(lo, hi));
    });
}

void halfToFloatKernel(float* dst, const uint16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        storeFloats(d, halfToFloat(load16Bytes(s)));
    });
}

void floatToSnorm8Kernel(int8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        Codes c = truncate(_mm256_mul_ps(clamp(loadFloats(s), -1.0f, 1.0f), _mm256_set1_ps(127.0f)));
        __m128i v = _mm_packs_epi32(c.lo, c.hi);
        store8Bytes(d, _mm_packs_epi16(v, v));
    });
}

void snorm8ToFloatKernel(float* dst, const int8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i b = load8Bytes(s);
        __m256 v = floats(_mm_cvtepi8_epi32(b), _mm_cvtepi8_epi32(_mm_srli_si128(b, 4)));
        storeFloats(d, _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 127.0f)));
    });
}

void floatToUnorm8Kernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        Codes c = truncate(_mm256_mul_ps(clamp(loadFloats(s), 0.0f, 1.0f), _mm256_set1_ps(255.0f)));
        __m128i v = _mm_packs_epi32(c.lo, c.hi);
        store8Bytes(d, _mm_packus_epi16(v, v));
    });
}

void unorm8ToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i b = load8Bytes(s);
        __m256 v = floats(_mm_cvtepu8_epi32(b), _mm_cvtepu8_epi32(_mm_srli_si128(b, 4)));
        storeFloats(d, _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 255.0f)));
    });
}

void floatToUnorm8nKernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m256 c = clamp(loadFloats(s), -1.0f, 1.0f);
        __m256 u = _mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(0.5f)), _mm256_set1_ps(0.5f));
        Codes k = truncate(_mm256_mul_ps(u, _mm256_set1_ps(255.0f)));
        __m128i v = _mm_packs_epi32(k.lo, k.hi);
        store8Bytes(d, _mm_packus_epi16(v, v));
    });
}

void unorm8nToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i b = load8Bytes(s);
        __m256 v = floats(_mm_cvtepu8_epi32(b), _mm_cvtepu8_epi32(_mm_srli_si128(b, 4)));
        v = _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 255.0f));
        storeFloats(d, _mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(2.0f)), _mm256_set1_ps(1.0f)));
    });
}

void floatToSnorm16Kernel(int16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        Codes c = truncate(_mm256_mul_ps(clamp(loadFloats(s), -1.0f, 1.0f), _mm256_set1_ps(32767.0f)));
        store16Bytes(d, _mm_packs_epi32(c.lo, c.hi));
    });
}

void snorm16ToFloatKernel(float* dst, const int16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i h = load16Bytes(s);
        __m256 v = floats(_mm_cvtepi16_epi32(h), _mm_cvtepi16_epi32(_mm_srli_si128(h, 8)));
        storeFloats(d, _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 32767.0f)));
    });
}

void floatToUnorm16Kernel(uint16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        Codes c = truncate(_mm256_mul_ps(clamp(loadFloats(s), 0.0f, 1.0f), _mm256_set1_ps(65535.0f)));
        store16Bytes(d, _mm_packus_epi32(c.lo, c.hi));
    });
}

void unorm16ToFloatKernel(float* dst, const uint16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i h = load16Bytes(s);
        __m256 v = floats(_mm_cvtepu16_epi32(h), _mm_cvtepu16_epi32(_mm_srli_si128(h, 8)));
        storeFloats(d, _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 65535.0f)));
    });
}

// snorm24 keeps bits 8-31 of the 32-bit code, least significant byte first.
void floatToSnorm24Kernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 3>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        Codes w = toSnorm32(loadFloats(s));
        const __m128i pick = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
        __m128i lo = _mm_shuffle_epi8(w.lo, pick); // bytes 0-11 of the block
        __m128i hi = _mm_shuffle_epi8(w.hi, pick); // bytes 12-23
        store16Bytes(d, _mm_or_si128(lo, _mm_slli_si128(hi, 12)));
        store8Bytes(d + 16, _mm_srli_si128(hi, 4));
    });
}

void snorm24ToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<3, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        __m128i b0 = load16Bytes(s);                    // bytes 0-15
        __m128i b1 = load8Bytes(s + 16);                // bytes 16-23
        __m128i hi_bytes = _mm_alignr_epi8(b1, b0, 12); // bytes 12-23, then zeros
        const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        storeFloats(d, fromSnorm32(_mm_shuffle_epi8(b0, spread), _mm_shuffle_epi8(hi_bytes, spread)));
    });
}

void floatToSnorm32Kernel(int32_t* dst, const float* src, int count)
{
    convert<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        Codes w = toSnorm32(loadFloats(s));
        store16Bytes(d, w.lo);
        store16Bytes(d + 16, w.hi);
    });
}

void snorm32ToFloatKernel(float* dst, const int32_t* src, int count)
{
    convert<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s) {
        storeFloats(d, fromSnorm32(load16Bytes(s), load16Bytes(s + 16)));
    });
}

} // namespace mu::avx
