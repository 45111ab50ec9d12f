// AVX kernels: the vector operations of this target and the kernel bodies compiled over them.
// First-generation AVX only: 8 lanes of 256-bit floating point, integer work on two 128-bit
// halves, 12-bit estimates, no FMA, no F16C; the same operations in the same order as SSE4.
// Everything but the kernels of mu::avx lives in the unnamed namespace, and no inline function or
// template of a shared header is used here (a weak symbol could let the linker pick code of this
// target for another one).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "meshutil/AlignedMemory.h"
#include "meshutil/kernels/KernelBodies.h"

namespace mu::avx {
namespace {

constexpr int kLanes = 8;
constexpr bool kMaskedMemory = false;
using V = __m256;
using M = __m256;

// Eight 32-bit integers as the two halves AVX has integer instructions for.
struct I {
    __m128i lo, hi;
};

[[gnu::always_inline]] inline __m256i join(__m128i lo, __m128i hi)
{
    return _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
[[gnu::always_inline]] inline I split(__m256i v)
{
    return {_mm256_castsi256_si128(v), _mm256_extractf128_si256(v, 1)};
}

// Sixteen words whose window at 8 - n holds n set lanes followed by clear ones.
alignas(32) const int32_t kMaskWindow[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Lanes below n set (0 <= n <= 8): the masked loads and stores of the partial last block.
[[gnu::always_inline]] inline __m256i laneMask(int n)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMaskWindow + 8 - n));
}

// --- floats -------------------------------------------------------------------------------------

[[gnu::always_inline]] inline V vload(const float* p) { return _mm256_load_ps(p); }
[[gnu::always_inline]] inline void vstore(float* p, V a) { _mm256_store_ps(p, a); }
[[gnu::always_inline]] inline V vloadu(const float* p) { return _mm256_loadu_ps(p); }
[[gnu::always_inline]] inline void vstoreu(float* p, V a) { _mm256_storeu_ps(p, a); }
[[gnu::always_inline]] inline V vloadn(const float* p, int n)
{
    return n >= kLanes ? _mm256_loadu_ps(p) : _mm256_maskload_ps(p, laneMask(n));
}
[[gnu::always_inline]] inline void vstoren(float* p, V v, int n)
{
    if (n >= kLanes)
        _mm256_storeu_ps(p, v);
    else
        _mm256_maskstore_ps(p, laneMask(n), v);
}

[[gnu::always_inline]] inline V vset(float a) { return _mm256_set1_ps(a); }
[[gnu::always_inline]] inline V vzero() { return _mm256_setzero_ps(); }
[[gnu::always_inline]] inline V vadd(V a, V b) { return _mm256_add_ps(a, b); }
[[gnu::always_inline]] inline V vsub(V a, V b) { return _mm256_sub_ps(a, b); }
[[gnu::always_inline]] inline V vmul(V a, V b) { return _mm256_mul_ps(a, b); }
[[gnu::always_inline]] inline V vsqrt(V a) { return _mm256_sqrt_ps(a); }
[[gnu::always_inline]] inline V vmin(V a, V b) { return _mm256_min_ps(a, b); }
[[gnu::always_inline]] inline V vmax(V a, V b) { return _mm256_max_ps(a, b); }
[[gnu::always_inline]] inline V vabs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
[[gnu::always_inline]] inline V vneg(V a) { return _mm256_xor_ps(_mm256_set1_ps(-0.0f), a); }
[[gnu::always_inline]] inline V vxor(V a, V b) { return _mm256_xor_ps(a, b); }
[[gnu::always_inline]] inline V vselect(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
[[gnu::always_inline]] inline M vgt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
[[gnu::always_inline]] inline M vle(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
[[gnu::always_inline]] inline M vlt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
[[gnu::always_inline]] inline M veq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }

[[gnu::always_inline]] inline V vfmadd(V a, V b, V c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
[[gnu::always_inline]] inline V vfmsub(V a, V b, V c) { return _mm256_sub_ps(_mm256_mul_ps(a, b), c); }
[[gnu::always_inline]] inline V vfnmadd(V a, V b, V c) { return _mm256_sub_ps(c, _mm256_mul_ps(a, b)); }
[[gnu::always_inline]] inline float sfmadd(float a, float b, float c) { return a * b + c; }
[[gnu::always_inline]] inline float sfnmadd(float a, float b, float c) { return c - a * b; }
[[gnu::always_inline]] inline V vrcp(V a, bool) { return _mm256_rcp_ps(a); }
[[gnu::always_inline]] inline V vrsqrt(V a, bool) { return _mm256_rsqrt_ps(a); }

[[gnu::always_inline]] inline M mand(M a, M b) { return _mm256_and_ps(a, b); }
[[gnu::always_inline]] inline M mor(M a, M b) { return _mm256_or_ps(a, b); }
[[gnu::always_inline]] inline M mnot(M a)
{
    return _mm256_xor_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
}
[[gnu::always_inline]] inline bool many(M m) { return _mm256_movemask_ps(m) != 0; }
[[gnu::always_inline]] inline M mfirst(int n) { return _mm256_castsi256_ps(laneMask(n)); }
[[gnu::always_inline]] inline void mstore(bool* out, M m)
{
    int bits = _mm256_movemask_ps(m);
    for (int l = 0; l < kLanes; ++l)
        out[l] = (bits >> l) & 1;
}

// Eight packed float3 (24 floats) regrouped into one register per component, and back. Each
// 128-bit half is regrouped like the four vectors of SSE4: half 0 holds vectors 0-3, half 1
// vectors 4-7.
[[gnu::always_inline]] inline V loadHalves(const float* lo, const float* hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

[[gnu::always_inline]] inline void storeHalves(float* lo, float* hi, V v)
{
    _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}

[[gnu::always_inline]] inline void deinterleave3(const float* f, V& x, V& y, V& z)
{
    V a = loadHalves(f, f + 12);
    V b = loadHalves(f + 4, f + 16);
    V c = loadHalves(f + 8, f + 20);
    V x2y2x3y3 = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    V y0z0y1z1 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
    x = _mm256_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm256_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0));
    z = _mm256_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1));
}

[[gnu::always_inline]] inline void interleave3(float* f, V x, V y, V z)
{
    V xy01 = _mm256_unpacklo_ps(x, y);
    V xy23 = _mm256_unpackhi_ps(x, y);
    V z0z0x1x1 = _mm256_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));
    V y1y1z1z1 = _mm256_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));
    V z2z2x3x3 = _mm256_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2));
    V y3y3z3z3 = _mm256_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3));
    storeHalves(f, f + 12, _mm256_shuffle_ps(xy01, z0z0x1x1, _MM_SHUFFLE(2, 0, 1, 0)));
    storeHalves(f + 4, f + 16, _mm256_shuffle_ps(y1y1z1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    storeHalves(f + 8, f + 20, _mm256_shuffle_ps(z2z2x3x3, y3y3z3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

[[gnu::always_inline]] inline void transpose4(V& r0, V& r1, V& r2, V& r3)
{
    V t0 = _mm256_shuffle_ps(r0, r1, 0x44);
    V t2 = _mm256_shuffle_ps(r0, r1, 0xEE);
    V t1 = _mm256_shuffle_ps(r2, r3, 0x44);
    V t3 = _mm256_shuffle_ps(r2, r3, 0xEE);
    r0 = _mm256_shuffle_ps(t0, t1, 0x88);
    r1 = _mm256_shuffle_ps(t0, t1, 0xDD);
    r2 = _mm256_shuffle_ps(t2, t3, 0x88);
    r3 = _mm256_shuffle_ps(t2, t3, 0xDD);
}

// --- 32-bit integers ----------------------------------------------------------------------------

[[gnu::always_inline]] inline __m128i load16Bytes(const void* s)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline void store16Bytes(void* d, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(d), v);
}

[[gnu::always_inline]] inline I iloadu(const void* p)
{
    return {load16Bytes(p), load16Bytes(static_cast<const char*>(p) + 16)};
}
[[gnu::always_inline]] inline I iloadn(const void* p, int n)
{
    return n >= kLanes ? iloadu(p) : split(_mm256_castps_si256(vloadn(static_cast<const float*>(p), n)));
}
[[gnu::always_inline]] inline void istoren(void* p, I v, int n)
{
    if (n >= kLanes) {
        store16Bytes(p, v.lo);
        store16Bytes(static_cast<char*>(p) + 16, v.hi);
    } else {
        vstoren(static_cast<float*>(p), _mm256_castsi256_ps(join(v.lo, v.hi)), n);
    }
}
[[gnu::always_inline]] inline I imin(I a, I b)
{
    return {_mm_min_epi32(a.lo, b.lo), _mm_min_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I imax(I a, I b)
{
    return {_mm_max_epi32(a.lo, b.lo), _mm_max_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline int32_t ireduceMin(I v)
{
    __m128i m = _mm_min_epi32(v.lo, v.hi);
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}
[[gnu::always_inline]] inline int32_t ireduceMax(I v)
{
    __m128i m = _mm_max_epi32(v.lo, v.hi);
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m);
}
[[gnu::always_inline]] inline V vcvt(I v) { return _mm256_cvtepi32_ps(join(v.lo, v.hi)); }
[[gnu::always_inline]] inline I vtrunc(V v) { return split(_mm256_cvttps_epi32(v)); }

// Even words by mask into one sum, odd words by shift into the other, both zero-extended into
// 64-bit lanes.
struct WordSums {
    __m128i even, odd;
};

[[gnu::always_inline]] inline void addWords(WordSums& s, I v)
{
    const __m128i low_words = _mm_set1_epi64x(0xFFFFFFFF);
    s.even = _mm_add_epi64(s.even, _mm_and_si128(v.lo, low_words));
    s.odd = _mm_add_epi64(s.odd, _mm_srli_epi64(v.lo, 32));
    s.even = _mm_add_epi64(s.even, _mm_and_si128(v.hi, low_words));
    s.odd = _mm_add_epi64(s.odd, _mm_srli_epi64(v.hi, 32));
}

[[gnu::always_inline]] inline uint64_t totalOf(const WordSums& s)
{
    __m128i acc = _mm_add_epi64(s.even, s.odd);
    return uint64_t(_mm_extract_epi64(acc, 0)) + uint64_t(_mm_extract_epi64(acc, 1));
}

// --- samples of the converters (whole blocks only) ----------------------------------------------

[[gnu::always_inline]] inline __m128i load8Bytes(const unsigned char* s)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline void store8Bytes(unsigned char* d, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
}

[[gnu::always_inline]] inline __m128i halfOfHalves(__m128i b, __m128i finite, __m128i nan, __m128i t)
{
    __m128i h = _mm_srli_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x1000)), 13);
    __m128i special = _mm_blendv_epi8(_mm_set1_epi32(0x7C00), _mm_set1_epi32(0x7E00), nan);
    h = _mm_blendv_epi8(special, h, finite);
    return _mm_or_si128(h, _mm_and_si128(_mm_srli_epi32(b, 16), _mm_set1_epi32(0x8000)));
}

// The compares and the scaling run on 256-bit floating point, the integer steps on halves.
[[gnu::always_inline]] inline void storeHalf(unsigned char* d, V x, int)
{
    V a = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    I finite = split(_mm256_castps_si256(_mm256_cmp_ps(a, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ)));
    I nan = split(_mm256_castps_si256(_mm256_cmp_ps(a, a, _CMP_UNORD_Q)));
    V t = _mm256_mul_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFF000))),
                        _mm256_set1_ps(0x1p-112f));
    I ti = split(_mm256_castps_si256(_mm256_min_ps(t, _mm256_castsi256_ps(_mm256_set1_epi32(0x0F7FF000)))));
    I b = split(_mm256_castps_si256(x));
    __m128i lo = halfOfHalves(b.lo, finite.lo, nan.lo, ti.lo);
    __m128i hi = halfOfHalves(b.hi, finite.hi, nan.hi, ti.hi);
    store16Bytes(d, _mm_packus_epi32(lo, hi));
}

// Only the unpacks and shifts need integer instructions; the rest runs on 256-bit floating-point
// bit operations. Interleaving with zero words gives h << 16 (the sign in place), and a logical
// shift right by 3 of that gives c = h << 13. Where the half exponent is 1 to 30, multiplying by
// 2^112 adds 112 to the exponent exactly (the same bits as e + 0x38000000); where it is 0, e has
// no exponent bits, so adding 0x38800000 is an OR.
[[gnu::always_inline]] inline V loadHalf(const unsigned char* s, int)
{
    const __m128i h = load16Bytes(s);
    const __m128i zero_words = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi16(zero_words, h), hi = _mm_unpackhi_epi16(zero_words, h);
    V shifted = _mm256_castsi256_ps(join(lo, hi)); // h << 16
    V c = _mm256_castsi256_ps(join(_mm_srli_epi32(lo, 3), _mm_srli_epi32(hi, 3)));
    auto bits = [](int b) { return _mm256_castsi256_ps(_mm256_set1_epi32(b)); };
    V e = _mm256_and_ps(c, bits(0x0FFFE000));
    V exponent = _mm256_and_ps(c, bits(0x0F800000));
    V all_ones = _mm256_cmp_ps(exponent, bits(0x0F800000), _CMP_EQ_OQ);
    V zero = _mm256_cmp_ps(exponent, _mm256_setzero_ps(), _CMP_EQ_OQ);
    V special = _mm256_or_ps(c, bits(0x70000000));
    V denormal = _mm256_sub_ps(_mm256_or_ps(e, bits(0x38800000)), _mm256_set1_ps(0x1p-14f));
    // Lanes with exponent 0 are cleared before the product (a denormal operand can be slow) and
    // take the denormal value instead. Bitwise selects: GCC 12 turns blendv with these compare
    // masks into per-lane branches.
    V r = _mm256_mul_ps(_mm256_andnot_ps(zero, e), _mm256_set1_ps(0x1p112f));
    r = _mm256_or_ps(r, _mm256_and_ps(zero, denormal));
    r = _mm256_or_ps(_mm256_and_ps(all_ones, special), _mm256_andnot_ps(all_ones, r));
    return _mm256_or_ps(r, _mm256_and_ps(shifted, bits(int(0x80000000))));
}

// Samples of 8 or 16 bits widened to 32, the first `half_bytes` bytes into the low half.
template <int half_bytes, class Widen>
[[gnu::always_inline]] inline I widened(__m128i v, Widen widen)
{
    return {widen(v), widen(_mm_srli_si128(v, half_bytes))};
}

[[gnu::always_inline]] inline I loadSigned8(const unsigned char* s, int)
{
    return widened<4>(load8Bytes(s), [](__m128i b) { return _mm_cvtepi8_epi32(b); });
}
[[gnu::always_inline]] inline I loadUnsigned8(const unsigned char* s, int)
{
    return widened<4>(load8Bytes(s), [](__m128i b) { return _mm_cvtepu8_epi32(b); });
}
[[gnu::always_inline]] inline I loadSigned16(const unsigned char* s, int)
{
    return widened<8>(load16Bytes(s), [](__m128i h) { return _mm_cvtepi16_epi32(h); });
}
[[gnu::always_inline]] inline I loadUnsigned16(const unsigned char* s, int)
{
    return widened<8>(load16Bytes(s), [](__m128i h) { return _mm_cvtepu16_epi32(h); });
}

[[gnu::always_inline]] inline void storeSigned8(unsigned char* d, I c, int)
{
    __m128i v = _mm_packs_epi32(c.lo, c.hi);
    store8Bytes(d, _mm_packs_epi16(v, v));
}
[[gnu::always_inline]] inline void storeUnsigned8(unsigned char* d, I c, int)
{
    __m128i v = _mm_packs_epi32(c.lo, c.hi);
    store8Bytes(d, _mm_packus_epi16(v, v));
}
[[gnu::always_inline]] inline void storeSigned16(unsigned char* d, I c, int)
{
    store16Bytes(d, _mm_packs_epi32(c.lo, c.hi));
}
[[gnu::always_inline]] inline void storeUnsigned16(unsigned char* d, I c, int)
{
    store16Bytes(d, _mm_packus_epi32(c.lo, c.hi));
}

[[gnu::always_inline]] inline void storeSnorm24(unsigned char* d, I w, int)
{
    const __m128i pick = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    __m128i lo = _mm_shuffle_epi8(w.lo, pick); // bytes 0-11 of the block
    __m128i hi = _mm_shuffle_epi8(w.hi, pick); // bytes 12-23
    store16Bytes(d, _mm_or_si128(lo, _mm_slli_si128(hi, 12)));
    store8Bytes(d + 16, _mm_srli_si128(hi, 4));
}

[[gnu::always_inline]] inline I loadSnorm24(const unsigned char* s, int)
{
    __m128i b0 = load16Bytes(s);                    // bytes 0-15
    __m128i b1 = load8Bytes(s + 16);                // bytes 16-23
    __m128i hi_bytes = _mm_alignr_epi8(b1, b0, 12); // bytes 12-23, then zeros
    const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    return {_mm_shuffle_epi8(b0, spread), _mm_shuffle_epi8(hi_bytes, spread)};
}

[[gnu::always_inline]] inline I truncDoubleProduct(V c, double k)
{
    const __m256d vk = _mm256_set1_pd(k);
    return {_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), vk)),
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), vk))};
}

[[gnu::always_inline]] inline V floatDoubleProduct(I w, double k)
{
    const __m256d vk = _mm256_set1_pd(k);
    __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(w.lo), vk));
    __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(w.hi), vk));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// One 64-byte line in two 32-byte non-temporal stores (`dst` 64-byte aligned).
[[gnu::always_inline]] inline void copyLine(char* dst, const char* src)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), b);
}

#include "meshutil/kernels/AllBodies.inc"

} // namespace

MU_ALL_KERNELS(MU_DEFINE_KERNEL_FROM_BODY)

} // namespace mu::avx
