// AVX-512 kernels: the vector operations of this target and the kernel bodies compiled over them.
// 16 lanes with AVX-512 F, DQ, BW and VL, AVX2, FMA and F16C: fused multiply-adds, masked loads
// and stores, the 14-bit estimates for the lanes of whole 16-element blocks (the 12-bit ones for
// the rest), and the processor's half conversions (ties to even, NaN payloads kept and made
// quiet). Everything but the kernels of mu::avx512 lives in the unnamed namespace, and no inline
// function or template of a shared header is used here (a weak symbol could let the linker pick
// code of this target for another one).
// The AVX-512 intrinsic headers of GCC 12 leave registers undefined on purpose (the
// _mm512_undefined_* idiom), which -Wmaybe-uninitialized reports at every inlined use.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "meshutil/AlignedMemory.h"
#include "meshutil/kernels/KernelBodies.h"

namespace mu::avx512 {
namespace {

constexpr int kLanes = 16;
constexpr bool kMaskedMemory = true;
using V = __m512;
using M = __mmask16;
using I = __m512i;

[[gnu::always_inline]] inline __mmask16 laneMask(int n) { return __mmask16((1u << n) - 1); }
[[gnu::always_inline]] inline __mmask64 byteMask(int n)
{
    return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

// --- floats -------------------------------------------------------------------------------------

[[gnu::always_inline]] inline V vload(const float* p) { return _mm512_load_ps(p); }
[[gnu::always_inline]] inline void vstore(float* p, V a) { _mm512_store_ps(p, a); }
[[gnu::always_inline]] inline V vloadu(const float* p) { return _mm512_loadu_ps(p); }
[[gnu::always_inline]] inline void vstoreu(float* p, V a) { _mm512_storeu_ps(p, a); }
[[gnu::always_inline]] inline V vloadn(const float* p, int n)
{
    return _mm512_maskz_loadu_ps(laneMask(n), p);
}
[[gnu::always_inline]] inline void vstoren(float* p, V v, int n) { _mm512_mask_storeu_ps(p, laneMask(n), v); }

[[gnu::always_inline]] inline V vset(float a) { return _mm512_set1_ps(a); }
[[gnu::always_inline]] inline V vzero() { return _mm512_setzero_ps(); }
[[gnu::always_inline]] inline V vadd(V a, V b) { return _mm512_add_ps(a, b); }
[[gnu::always_inline]] inline V vsub(V a, V b) { return _mm512_sub_ps(a, b); }
[[gnu::always_inline]] inline V vmul(V a, V b) { return _mm512_mul_ps(a, b); }
[[gnu::always_inline]] inline V vsqrt(V a) { return _mm512_sqrt_ps(a); }
[[gnu::always_inline]] inline V vmin(V a, V b) { return _mm512_min_ps(a, b); }
[[gnu::always_inline]] inline V vmax(V a, V b) { return _mm512_max_ps(a, b); }
[[gnu::always_inline]] inline V vabs(V a) { return _mm512_abs_ps(a); }
[[gnu::always_inline]] inline V vneg(V a) { return _mm512_xor_ps(_mm512_set1_ps(-0.0f), a); }
[[gnu::always_inline]] inline V vxor(V a, V b) { return _mm512_xor_ps(a, b); }
[[gnu::always_inline]] inline V vselect(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
[[gnu::always_inline]] inline M vgt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
[[gnu::always_inline]] inline M vle(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
[[gnu::always_inline]] inline M vlt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
[[gnu::always_inline]] inline M veq(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }

[[gnu::always_inline]] inline V vfmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
[[gnu::always_inline]] inline V vfmsub(V a, V b, V c) { return _mm512_fmsub_ps(a, b, c); }
[[gnu::always_inline]] inline V vfnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
[[gnu::always_inline]] inline float sfmadd(float a, float b, float c)
{
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}
[[gnu::always_inline]] inline float sfnmadd(float a, float b, float c)
{
    return _mm_cvtss_f32(_mm_fnmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

// The lanes after the last whole block take the 12-bit estimates, as the other targets do: an
// estimate of AVX on each 256-bit half.
template <class Estimate>
[[gnu::always_inline]] inline V byHalves(V a, Estimate estimate)
{
    __m256 lo = estimate(_mm512_castps512_ps256(a));
    __m256 hi = estimate(_mm512_extractf32x8_ps(a, 1));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}
[[gnu::always_inline]] inline V vrcp(V a, bool whole)
{
    return whole ? _mm512_rcp14_ps(a) : byHalves(a, [](__m256 h) { return _mm256_rcp_ps(h); });
}
[[gnu::always_inline]] inline V vrsqrt(V a, bool whole)
{
    return whole ? _mm512_rsqrt14_ps(a) : byHalves(a, [](__m256 h) { return _mm256_rsqrt_ps(h); });
}

[[gnu::always_inline]] inline M mand(M a, M b) { return M(a & b); }
[[gnu::always_inline]] inline M mor(M a, M b) { return M(a | b); }
[[gnu::always_inline]] inline M mnot(M a) { return M(~a); }
[[gnu::always_inline]] inline bool many(M m) { return m != 0; }
[[gnu::always_inline]] inline M mfirst(int n) { return laneMask(n); }
[[gnu::always_inline]] inline void mstore(bool* out, M m)
{
    for (int l = 0; l < kLanes; ++l)
        out[l] = (m >> l) & 1;
}

// Permutation indices that regroup 16 float3 (48 floats in three registers) into one register per
// component and back. Lane j of a result takes element source(j) of the 48 inputs; the first
// permute picks from the first two registers, the second fills in from the third.
struct Indices {
    int32_t first[16], second[16];
};

constexpr Indices regroup(int component, bool to_components)
{
    Indices r{};
    for (int j = 0; j < 16; ++j) {
        // to components: lane j of component c is float 3j + c; back: float g = 16c + j of the
        // output comes from component g % 3, element g / 3 (component registers X, Y, Z).
        int g = 16 * component + j;
        int source = to_components ? 3 * j + component : (g % 3) * 16 + g / 3;
        r.first[j] = source < 32 ? source : 0;
        r.second[j] = source < 32 ? j : 16 + (source - 32);
    }
    return r;
}

constexpr Indices kToX = regroup(0, true), kToY = regroup(1, true), kToZ = regroup(2, true);
constexpr Indices kBack0 = regroup(0, false), kBack1 = regroup(1, false), kBack2 = regroup(2, false);

[[gnu::always_inline]] inline V pick(const Indices& ix, V a, V b, V c)
{
    V t = _mm512_permutex2var_ps(a, _mm512_loadu_si512(ix.first), b);
    return _mm512_permutex2var_ps(t, _mm512_loadu_si512(ix.second), c);
}

[[gnu::always_inline]] inline void deinterleave3(const float* f, V& x, V& y, V& z)
{
    V a = _mm512_loadu_ps(f), b = _mm512_loadu_ps(f + 16), c = _mm512_loadu_ps(f + 32);
    x = pick(kToX, a, b, c);
    y = pick(kToY, a, b, c);
    z = pick(kToZ, a, b, c);
}

[[gnu::always_inline]] inline void interleave3(float* f, V x, V y, V z)
{
    _mm512_storeu_ps(f, pick(kBack0, x, y, z));
    _mm512_storeu_ps(f + 16, pick(kBack1, x, y, z));
    _mm512_storeu_ps(f + 32, pick(kBack2, x, y, z));
}

[[gnu::always_inline]] inline void transpose4(V& r0, V& r1, V& r2, V& r3)
{
    V t0 = _mm512_shuffle_ps(r0, r1, 0x44);
    V t2 = _mm512_shuffle_ps(r0, r1, 0xEE);
    V t1 = _mm512_shuffle_ps(r2, r3, 0x44);
    V t3 = _mm512_shuffle_ps(r2, r3, 0xEE);
    r0 = _mm512_shuffle_ps(t0, t1, 0x88);
    r1 = _mm512_shuffle_ps(t0, t1, 0xDD);
    r2 = _mm512_shuffle_ps(t2, t3, 0x88);
    r3 = _mm512_shuffle_ps(t2, t3, 0xDD);
}

// --- 32-bit integers ----------------------------------------------------------------------------

[[gnu::always_inline]] inline I iloadu(const void* p) { return _mm512_loadu_si512(p); }
[[gnu::always_inline]] inline I iloadn(const void* p, int n)
{
    return _mm512_maskz_loadu_epi32(laneMask(n), p);
}
[[gnu::always_inline]] inline void istoren(void* p, I v, int n)
{
    _mm512_mask_storeu_epi32(p, laneMask(n), v);
}
[[gnu::always_inline]] inline I imin(I a, I b) { return _mm512_min_epi32(a, b); }
[[gnu::always_inline]] inline I imax(I a, I b) { return _mm512_max_epi32(a, b); }
[[gnu::always_inline]] inline int32_t ireduceMin(I v) { return _mm512_reduce_min_epi32(v); }
[[gnu::always_inline]] inline int32_t ireduceMax(I v) { return _mm512_reduce_max_epi32(v); }
[[gnu::always_inline]] inline V vcvt(I v) { return _mm512_cvtepi32_ps(v); }
[[gnu::always_inline]] inline I vtrunc(V v) { return _mm512_cvttps_epi32(v); }

// Words zero-extended into 64-bit lanes: the low eight into one sum, the high eight into the other.
struct WordSums {
    __m512i low, high;
};

[[gnu::always_inline]] inline void addWords(WordSums& s, I v)
{
    s.low = _mm512_add_epi64(s.low, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(v)));
    s.high = _mm512_add_epi64(s.high, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1)));
}

[[gnu::always_inline]] inline uint64_t totalOf(const WordSums& s)
{
    return uint64_t(_mm512_reduce_add_epi64(_mm512_add_epi64(s.low, s.high)));
}

// --- samples of the converters (masked to the block's lanes) ------------------------------------

[[gnu::always_inline]] inline void storeHalf(unsigned char* d, V x, int n)
{
    __m256i h = _mm512_cvtps_ph(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm256_mask_storeu_epi16(d, laneMask(n), h);
}

[[gnu::always_inline]] inline V loadHalf(const unsigned char* s, int n)
{
    return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(laneMask(n), s));
}

[[gnu::always_inline]] inline I loadSigned8(const unsigned char* s, int n)
{
    return _mm512_cvtepi8_epi32(_mm_maskz_loadu_epi8(laneMask(n), s));
}
[[gnu::always_inline]] inline I loadUnsigned8(const unsigned char* s, int n)
{
    return _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(laneMask(n), s));
}
[[gnu::always_inline]] inline I loadSigned16(const unsigned char* s, int n)
{
    return _mm512_cvtepi16_epi32(_mm256_maskz_loadu_epi16(laneMask(n), s));
}
[[gnu::always_inline]] inline I loadUnsigned16(const unsigned char* s, int n)
{
    return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(laneMask(n), s));
}

[[gnu::always_inline]] inline void storeSigned8(unsigned char* d, I v, int n)
{
    _mm512_mask_cvtsepi32_storeu_epi8(d, laneMask(n), v);
}
[[gnu::always_inline]] inline void storeUnsigned8(unsigned char* d, I v, int n)
{
    _mm512_mask_cvtusepi32_storeu_epi8(d, laneMask(n), v);
}
[[gnu::always_inline]] inline void storeSigned16(unsigned char* d, I v, int n)
{
    _mm512_mask_cvtsepi32_storeu_epi16(d, laneMask(n), v);
}
[[gnu::always_inline]] inline void storeUnsigned16(unsigned char* d, I v, int n)
{
    _mm512_mask_cvtusepi32_storeu_epi16(d, laneMask(n), v);
}

// Each 128-bit quarter packs its four samples into 12 bytes; a word permute then closes the gaps.
[[gnu::always_inline]] inline void storeSnorm24(unsigned char* d, I w, int n)
{
    const __m512i pick =
        _mm512_broadcast_i32x4(_mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
    const __m512i close = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    __m512i bytes = _mm512_permutexvar_epi32(close, _mm512_shuffle_epi8(w, pick));
    _mm512_mask_storeu_epi8(d, byteMask(3 * n), bytes);
}

[[gnu::always_inline]] inline I loadSnorm24(const unsigned char* s, int n)
{
    // Whole blocks load their 48 bytes unmasked: a masked load that reaches into the next page is
    // slow on some processors even where its lanes are off.
    __m512i bytes = n == kLanes
                        ? _mm512_inserti32x4(
                              _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), 2)
                        : _mm512_maskz_loadu_epi8(byteMask(3 * n), s);
    const __m512i open = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
    const __m512i spread =
        _mm512_broadcast_i32x4(_mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
    return _mm512_shuffle_epi8(_mm512_permutexvar_epi32(open, bytes), spread);
}

[[gnu::always_inline]] inline I truncDoubleProduct(V c, double k)
{
    const __m512d vk = _mm512_set1_pd(k);
    __m256i lo = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(c)), vk));
    __m256i hi = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(c, 1)), vk));
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

[[gnu::always_inline]] inline V floatDoubleProduct(I w, double k)
{
    const __m512d vk = _mm512_set1_pd(k);
    __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(w)), vk));
    __m256 hi = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(w, 1)), vk));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

// One 64-byte line in one non-temporal store (`dst` 64-byte aligned).
[[gnu::always_inline]] inline void copyLine(char* dst, const char* src)
{
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst), _mm512_loadu_si512(src));
}

#include "meshutil/kernels/AllBodies.inc"

} // namespace

MU_ALL_KERNELS(MU_DEFINE_KERNEL_FROM_BODY)

} // namespace mu::avx512
