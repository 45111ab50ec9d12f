// AVX-512 bodies of the sample-format converters: blocks of 16 samples, the rest in one masked
// block (masked loads and stores never touch memory past the arrays). The half kernels use the
// processor's conversion instructions (ties to even, NaN payloads kept and made quiet), and the
// unorm8n pair its multiply-adds; every other result equals the SSE4 and AVX bodies. Helpers
// stay in the unnamed namespace (see ArrayKernels_avx512.cpp).
// The AVX-512 intrinsic headers of GCC 12 leave registers undefined on purpose (the
// _mm512_undefined_* idiom), which -Wmaybe-uninitialized reports at every inlined use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "meshutil/kernels/KernelBodies.h"

namespace mu::avx512 {

namespace {

constexpr int kWidth = 16;

[[gnu::always_inline]] inline __mmask16 laneMask(int n) { return __mmask16((1u << n) - 1); }
[[gnu::always_inline]] inline __mmask64 byteMask(int n)
{
    return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

// Runs `block(dst, src, lanes)` over whole blocks of 16 samples (all lanes), then once with the
// lanes of the remaining samples.
template <int src_bytes, int dst_bytes, class Block>
void convert(void* dst, const void* src, int count, Block block)
{
    if (count <= 0)
        return;
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth, d += kWidth * dst_bytes, s += kWidth * src_bytes)
        block(d, s, 16);
    if (full < count)
        block(d, s, count - full);
}

[[gnu::always_inline]] inline __m512 loadFloats(const unsigned char* s, int n)
{
    return _mm512_maskz_loadu_ps(laneMask(n), s);
}

[[gnu::always_inline]] inline void storeFloats(unsigned char* d, __m512 v, int n)
{
    _mm512_mask_storeu_ps(d, laneMask(n), v);
}

[[gnu::always_inline]] inline __m512 clamp(__m512 x, float low, float high)
{
    // max first, so a NaN sample comes out as the low bound.
    return _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(low)), _mm512_set1_ps(high));
}

[[gnu::always_inline]] inline __m512i truncate(__m512 v) { return _mm512_cvttps_epi32(v); }

// trunc(double(c) * 2147483647) for the 24- and 32-bit formats.
[[gnu::always_inline]] inline __m512i toSnorm32(__m512 x)
{
    __m512 c = clamp(x, -1.0f, 1.0f);
    const __m512d k = _mm512_set1_pd(2147483647.0);
    __m256i lo = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(c)), k));
    __m256i hi = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(c, 1)), k));
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

[[gnu::always_inline]] inline __m512 fromSnorm32(__m512i w)
{
    const __m512d k = _mm512_set1_pd(1.0 / 2147483647.0);
    __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(w)), k));
    __m256 hi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(w, 1)), k));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

} // namespace

void floatToHalfKernel(uint16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m256i h = _mm512_cvtps_ph(loadFloats(s, n), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm256_mask_storeu_epi16(d, laneMask(n), h);
    });
}

void halfToFloatKernel(float* dst, const uint16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        storeFloats(d, _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(laneMask(n), s)), n);
    });
}

void floatToSnorm8Kernel(int8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512i v = truncate(_mm512_mul_ps(clamp(loadFloats(s, n), -1.0f, 1.0f), _mm512_set1_ps(127.0f)));
        _mm512_mask_cvtsepi32_storeu_epi8(d, laneMask(n), v);
    });
}

void snorm8ToFloatKernel(float* dst, const int8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(laneMask(n), s)));
        storeFloats(d, _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 127.0f)), n);
    });
}

void floatToUnorm8Kernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512i v = truncate(_mm512_mul_ps(clamp(loadFloats(s, n), 0.0f, 1.0f), _mm512_set1_ps(255.0f)));
        _mm512_mask_cvtusepi32_storeu_epi8(d, laneMask(n), v);
    });
}

void unorm8ToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(laneMask(n), s)));
        storeFloats(d, _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 255.0f)), n);
    });
}

// c·0.5 + 0.5 fused; the product by 0.5 is exact, so the codes equal the other targets'.
void floatToUnorm8nKernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 1>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512 c = clamp(loadFloats(s, n), -1.0f, 1.0f);
        __m512 u = _mm512_fmadd_ps(c, _mm512_set1_ps(0.5f), _mm512_set1_ps(0.5f));
        _mm512_mask_cvtusepi32_storeu_epi8(d, laneMask(n),
                                           truncate(_mm512_mul_ps(u, _mm512_set1_ps(255.0f))));
    });
}

// (v·(1/255))·2 - 1 fused; the product by 2 is exact.
void unorm8nToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<1, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(laneMask(n), s)));
        v = _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 255.0f));
        storeFloats(d, _mm512_fmsub_ps(v, _mm512_set1_ps(2.0f), _mm512_set1_ps(1.0f)), n);
    });
}

void floatToSnorm16Kernel(int16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512i v = truncate(_mm512_mul_ps(clamp(loadFloats(s, n), -1.0f, 1.0f), _mm512_set1_ps(32767.0f)));
        _mm512_mask_cvtsepi32_storeu_epi16(d, laneMask(n), v);
    });
}

void snorm16ToFloatKernel(float* dst, const int16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(laneMask(n), s)));
        storeFloats(d, _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 32767.0f)), n);
    });
}

void floatToUnorm16Kernel(uint16_t* dst, const float* src, int count)
{
    convert<4, 2>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512i v = truncate(_mm512_mul_ps(clamp(loadFloats(s, n), 0.0f, 1.0f), _mm512_set1_ps(65535.0f)));
        _mm512_mask_cvtusepi32_storeu_epi16(d, laneMask(n), v);
    });
}

void unorm16ToFloatKernel(float* dst, const uint16_t* src, int count)
{
    convert<2, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(laneMask(n), s)));
        storeFloats(d, _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 65535.0f)), n);
    });
}

// snorm24 keeps bits 8-31 of the 32-bit code, least significant byte first. Each 128-bit
// quarter packs its four samples into 12 bytes; a word permute then closes the gaps.
void floatToSnorm24Kernel(uint8_t* dst, const float* src, int count)
{
    convert<4, 3>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        __m512i w = toSnorm32(loadFloats(s, n));
        const __m512i pick =
            _mm512_broadcast_i32x4(_mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
        const __m512i close = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
        __m512i bytes = _mm512_permutexvar_epi32(close, _mm512_shuffle_epi8(w, pick));
        _mm512_mask_storeu_epi8(d, byteMask(3 * n), bytes);
    });
}

void snorm24ToFloatKernel(float* dst, const uint8_t* src, int count)
{
    convert<3, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        // Whole blocks load their 48 bytes unmasked: a masked load that reaches into the next
        // page is slow on some processors even where its lanes are off.
        __m512i bytes =
            n == kWidth ? _mm512_inserti32x4(
                              _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), 2)
                        : _mm512_maskz_loadu_epi8(byteMask(3 * n), s);
        const __m512i open = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
        const __m512i spread =
            _mm512_broadcast_i32x4(_mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
        __m512i w = _mm512_shuffle_epi8(_mm512_permutexvar_epi32(open, bytes), spread);
        storeFloats(d, fromSnorm32(w), n);
    });
}

void floatToSnorm32Kernel(int32_t* dst, const float* src, int count)
{
    convert<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        _mm512_mask_storeu_epi32(d, laneMask(n), toSnorm32(loadFloats(s, n)));
    });
}

void snorm32ToFloatKernel(float* dst, const int32_t* src, int count)
{
    convert<4, 4>(dst, src, count, [](unsigned char* d, const unsigned char* s, int n) {
        storeFloats(d, fromSnorm32(_mm512_maskz_loadu_epi32(laneMask(n), s)), n);
    });
}

} // namespace mu::avx512
