// SSE4.1 kernels: the vector operations of this target (4 lanes of 32 bits, 12-bit estimates, no
// fused operations) and the kernel bodies compiled over them. Everything but the kernels of
// mu::sse4 lives in the unnamed namespace, and no inline function or template of a shared header
// is used here (a weak symbol could let the linker pick code of this target for another one).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "meshutil/AlignedMemory.h"
#include "meshutil/kernels/KernelBodies.h"

namespace mu::sse4 {
namespace {

constexpr int kLanes = 4;
// The AVX-512 target masks its loads and stores; here the partial float and word moves branch on
// the count instead, and the sample functions further down ignore it and move four samples.
constexpr bool kMaskedMemory = false;
using V = __m128;
using M = __m128;
using I = __m128i;

// --- floats -------------------------------------------------------------------------------------

[[gnu::always_inline]] inline V vload(const float* p) { return _mm_load_ps(p); }
[[gnu::always_inline]] inline void vstore(float* p, V a) { _mm_store_ps(p, a); }
[[gnu::always_inline]] inline V vloadu(const float* p) { return _mm_loadu_ps(p); }
[[gnu::always_inline]] inline void vstoreu(float* p, V a) { _mm_storeu_ps(p, a); }

// Lanes from n on come back as zero, and no element past p + n - 1 is read. For n = 3 the result
// is p[0], p[1], p[2], 0. The count must be at least 1, since the last two lines assume two or
// three elements.
[[gnu::always_inline]] inline V vloadn(const float* p, int n)
{
    if (n >= kLanes)
        return _mm_loadu_ps(p);
    if (n == 1)
        return _mm_load_ss(p);
    V two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return n == 2 ? two : _mm_movelh_ps(two, _mm_load_ss(p + 2));
}

// Writes exactly n floats for n from 1 to 4, so memory behind a short tail keeps its contents. For
// n = 3 the low pair goes out first, then movehl brings lane 2 down for the single store.
[[gnu::always_inline]] inline void vstoren(float* p, V v, int n)
{
    if (n >= kLanes) {
        _mm_storeu_ps(p, v);
        return;
    }
    if (n == 1) {
        _mm_store_ss(p, v);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    if (n == 3)
        _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

[[gnu::always_inline]] inline V vset(float a) { return _mm_set1_ps(a); }
[[gnu::always_inline]] inline V vzero() { return _mm_setzero_ps(); }
[[gnu::always_inline]] inline V vadd(V a, V b) { return _mm_add_ps(a, b); }
[[gnu::always_inline]] inline V vsub(V a, V b) { return _mm_sub_ps(a, b); }
[[gnu::always_inline]] inline V vmul(V a, V b) { return _mm_mul_ps(a, b); }
[[gnu::always_inline]] inline V vsqrt(V a) { return _mm_sqrt_ps(a); }
// Operand order matters in vmin and vmax: the instruction returns b when either input is NaN or
// when both are zeros.
[[gnu::always_inline]] inline V vmin(V a, V b) { return _mm_min_ps(a, b); }
[[gnu::always_inline]] inline V vmax(V a, V b) { return _mm_max_ps(a, b); }
[[gnu::always_inline]] inline V vabs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
// Flipping the sign bit also turns 0 into -0, which subtracting from zero would not do.
[[gnu::always_inline]] inline V vneg(V a) { return _mm_xor_ps(_mm_set1_ps(-0.0f), a); }
[[gnu::always_inline]] inline V vxor(V a, V b) { return _mm_xor_ps(a, b); }
// The blend takes its second operand where the mask's sign bit is set, hence the swapped order: a
// where m is set, b elsewhere. Only bit 31 of each mask lane counts.
[[gnu::always_inline]] inline V vselect(M m, V a, V b) { return _mm_blendv_ps(b, a, m); }
// These comparisons are false in lanes holding a NaN, so mnot(vgt(a, b)) is not the same as vle(a,
// b): the former is true for NaN.
[[gnu::always_inline]] inline M vgt(V a, V b) { return _mm_cmpgt_ps(a, b); }
[[gnu::always_inline]] inline M vle(V a, V b) { return _mm_cmple_ps(a, b); }
[[gnu::always_inline]] inline M vlt(V a, V b) { return _mm_cmplt_ps(a, b); }
[[gnu::always_inline]] inline M veq(V a, V b) { return _mm_cmpeq_ps(a, b); }

// The product is rounded before the sum, so results can differ in the last bits from a target with
// fused operations, more so when the product and c nearly cancel.
[[gnu::always_inline]] inline V vfmadd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
[[gnu::always_inline]] inline V vfmsub(V a, V b, V c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
[[gnu::always_inline]] inline V vfnmadd(V a, V b, V c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
[[gnu::always_inline]] inline float sfmadd(float a, float b, float c) { return a * b + c; }
[[gnu::always_inline]] inline float sfnmadd(float a, float b, float c) { return c - a * b; }
// The unnamed flag selects between two estimates in the AVX-512 target; with a single estimate
// here it has no effect.
[[gnu::always_inline]] inline V vrcp(V a, bool) { return _mm_rcp_ps(a); }
[[gnu::always_inline]] inline V vrsqrt(V a, bool) { return _mm_rsqrt_ps(a); }

[[gnu::always_inline]] inline M mand(M a, M b) { return _mm_and_ps(a, b); }
[[gnu::always_inline]] inline M mor(M a, M b) { return _mm_or_ps(a, b); }
[[gnu::always_inline]] inline M mnot(M a) { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_set1_epi32(-1))); }
[[gnu::always_inline]] inline bool many(M m) { return _mm_movemask_ps(m) != 0; }
// Lane l is set when n > l: n = 3 gives set, set, set, clear. Zero or less sets none, 4 or more
// sets all.
[[gnu::always_inline]] inline M mfirst(int n)
{
    return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3)));
}
[[gnu::always_inline]] inline void mstore(bool* out, M m)
{
    int bits = _mm_movemask_ps(m);
    for (int l = 0; l < kLanes; ++l)
        out[l] = (bits >> l) & 1;
}

// Four packed float3 (12 floats) regrouped into one register per component, and back.
[[gnu::always_inline]] inline void deinterleave3(const float* f, V& x, V& y, V& z)
{
    V a = _mm_loadu_ps(f);     // x0 y0 z0 x1
    V b = _mm_loadu_ps(f + 4); // y1 z1 x2 y2
    V c = _mm_loadu_ps(f + 8); // z2 x3 y3 z3
    // A shuffle takes two lanes from each operand, but x2 and x3, like y0 and y1, lie in different
    // registers. These two intermediates bring such pairs together so that one more shuffle
    // finishes each component.
    V x2y2x3y3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    V y0z0y1z1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
    x = _mm_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0));
    z = _mm_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1));
}

[[gnu::always_inline]] inline void interleave3(float* f, V x, V y, V z)
{
    V xy01 = _mm_unpacklo_ps(x, y); // x0 y0 x1 y1
    V xy23 = _mm_unpackhi_ps(x, y); // x2 y2 x3 y3
    // Doubled lanes put each needed value where the final shuffles can pick it. The three stores
    // then write x0 y0 z0 x1, y1 z1 x2 y2 and z2 x3 y3 z3, the layout deinterleave3 reads.
    V z0z0x1x1 = _mm_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));
    V y1y1z1z1 = _mm_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));
    V z2z2x3x3 = _mm_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2));
    V y3y3z3z3 = _mm_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_ps(f, _mm_shuffle_ps(xy01, z0z0x1x1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(y1y1z1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(z2z2x3x3, y3y3z3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

[[gnu::always_inline]] inline void transpose4(V& r0, V& r1, V& r2, V& r3)
{
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
}

// --- 32-bit integers ----------------------------------------------------------------------------

[[gnu::always_inline]] inline I iloadu(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
// The float load only moves bits, so integer patterns that would be NaN as floats arrive
// unchanged. The limits on n are those of vloadn.
[[gnu::always_inline]] inline I iloadn(const void* p, int n)
{
    return _mm_castps_si128(vloadn(static_cast<const float*>(p), n));
}
[[gnu::always_inline]] inline void istoren(void* p, I v, int n)
{
    vstoren(static_cast<float*>(p), _mm_castsi128_ps(v), n);
}
[[gnu::always_inline]] inline I imin(I a, I b) { return _mm_min_epi32(a, b); }
[[gnu::always_inline]] inline I imax(I a, I b) { return _mm_max_epi32(a, b); }
[[gnu::always_inline]] inline int32_t ireduceMin(I v)
{
    // Folds the halves together, then the neighbours. For 5, -2, 7, 1 the first step gives 5, -2,
    // 5, -2 and the second gives -2 in every lane, so reading lane 0 is enough.
    v = _mm_min_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
[[gnu::always_inline]] inline int32_t ireduceMax(I v)
{
    v = _mm_max_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}
[[gnu::always_inline]] inline V vcvt(I v) { return _mm_cvtepi32_ps(v); }
// Rounds toward zero; NaN and values outside the int32 range become 0x80000000, the smallest
// int32.
[[gnu::always_inline]] inline I vtrunc(V v) { return _mm_cvttps_epi32(v); }

// Even words by mask, odd words by shift: both zero-extended into 64-bit lanes.
struct WordSums {
    // Running totals with no initializer, so they must be zeroed before the first addWords. Each
    // call adds less than 2^32 to a lane, which leaves room for 2^32 calls before one can wrap.
    __m128i even, odd;
};

[[gnu::always_inline]] inline void addWords(WordSums& s, I v)
{
    // For words 1, 2, 3, 4 the mask adds 1 and 3 to even, and the logical shift adds 2 and 4 to
    // odd; totalOf then returns 10.
    s.even = _mm_add_epi64(s.even, _mm_and_si128(v, _mm_set1_epi64x(0xFFFFFFFF)));
    s.odd = _mm_add_epi64(s.odd, _mm_srli_epi64(v, 32));
}

[[gnu::always_inline]] inline uint64_t totalOf(const WordSums& s)
{
    __m128i acc = _mm_add_epi64(s.even, s.odd);
    return uint64_t(_mm_extract_epi64(acc, 0)) + uint64_t(_mm_extract_epi64(acc, 1));
}

// --- samples of the converters (whole blocks only) ----------------------------------------------

[[gnu::always_inline]] inline I load4Bytes(const unsigned char* s)
{
    int v;
    // The copy allows any alignment of s and avoids reading the bytes through an int pointer.
    __builtin_memcpy(&v, s, 4);
    return _mm_cvtsi32_si128(v);
}

[[gnu::always_inline]] inline void store4Bytes(unsigned char* d, I v)
{
    int x = _mm_cvtsi128_si32(v);
    __builtin_memcpy(d, &x, 4);
}

[[gnu::always_inline]] inline I load8Bytes(const unsigned char* s)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}
[[gnu::always_inline]] inline void store8Bytes(unsigned char* d, I v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
}

[[gnu::always_inline]] inline void storeHalf(unsigned char* d, V x, int)
{
    I b = _mm_castps_si128(x);
    I a = _mm_and_si128(b, _mm_set1_epi32(0x7FFFFFFF));
    // Signed compares are valid because the sign bit is already cleared. Bits equal to 0x7F800000
    // are infinity, larger ones NaN.
    I finite = _mm_cmplt_epi32(a, _mm_set1_epi32(0x7F800000));
    I nan = _mm_cmpgt_epi32(a, _mm_set1_epi32(0x7F800000));
    // Scaling by 2^-112 moves the exponent bias from 127 to 15, so the float's bits shifted right
    // by 13 are the half's bits. Results below 2^-14 become float denormals that line up with half
    // denormals, which requires that the processor is not set to flush denormals to zero.
    V t = _mm_mul_ps(_mm_castsi128_ps(_mm_and_si128(b, _mm_set1_epi32(0x7FFFF000))), _mm_set1_ps(0x1p-112f));
    // The cap makes large values end as infinity: 65520 gives 0x0F7FF000, and the rounding step
    // carries it to 0x7C00. 65519 loses its low bits first and ends as 0x7BFF, which is 65504.
    t = _mm_min_ps(t, _mm_castsi128_ps(_mm_set1_epi32(0x0F7FF000)));
    // Adding half a unit before the shift rounds ties away from zero, unlike the ties-to-even
    // conversion of the AVX-512 target: 1 + 2^-11 becomes 0x3C01, not 0x3C00.
    I h = _mm_srli_epi32(_mm_add_epi32(_mm_castps_si128(t), _mm_set1_epi32(0x1000)), 13);
    // Every NaN becomes the one quiet pattern 0x7E00, so its payload is lost; the sign is put back
    // below for all lanes.
    I special = _mm_blendv_epi8(_mm_set1_epi32(0x7C00), _mm_set1_epi32(0x7E00), nan);
    h = _mm_blendv_epi8(special, h, finite);
    h = _mm_or_si128(h, _mm_and_si128(_mm_srli_epi32(b, 16), _mm_set1_epi32(0x8000)));
    // The unsigned pack is needed because halves with the sign set are above 0x7FFF, and a signed
    // pack would clamp them.
    store8Bytes(d, _mm_packus_epi32(h, h));
}

[[gnu::always_inline]] inline V loadHalf(const unsigned char* s, int)
{
    I h = _mm_cvtepu16_epi32(load8Bytes(s));
    I c = _mm_slli_epi32(h, 13);
    I e = _mm_and_si128(c, _mm_set1_epi32(0x0FFFE000));
    I exponent = _mm_and_si128(c, _mm_set1_epi32(0x0F800000));
    I all_ones = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x0F800000));
    I zero = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    // Filling the upper exponent bits turns a half infinity or NaN into the float one with its
    // payload kept. The half's sign, now at bit 28, falls inside the bits being set and does no
    // harm.
    I special = _mm_or_si128(c, _mm_set1_epi32(0x70000000));
    // Attaches the fraction to 2^-14 and subtracts 2^-14 again, which normalizes exactly without a
    // loop: 0x0001 gives 2^-24 and zero gives 0.
    I denormal = _mm_castps_si128(
        _mm_sub_ps(_mm_castsi128_ps(_mm_add_epi32(e, _mm_set1_epi32(0x38800000))), _mm_set1_ps(0x1p-14f)));
    // Adds 112 to the exponent field: 0x3C00 becomes 0x07800000 after the shift and 0x3F800000
    // here, which is 1.0. The two blends then replace the lanes where this does not hold.
    I r = _mm_add_epi32(e, _mm_set1_epi32(0x38000000));
    r = _mm_blendv_epi8(r, denormal, zero);
    r = _mm_blendv_epi8(r, special, all_ones);
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi32(h, 16), _mm_set1_epi32(int(0x80000000))));
    return _mm_castsi128_ps(r);
}

[[gnu::always_inline]] inline I loadSigned8(const unsigned char* s, int)
{
    return _mm_cvtepi8_epi32(load4Bytes(s));
}
[[gnu::always_inline]] inline I loadUnsigned8(const unsigned char* s, int)
{
    return _mm_cvtepu8_epi32(load4Bytes(s));
}
[[gnu::always_inline]] inline I loadSigned16(const unsigned char* s, int)
{
    return _mm_cvtepi16_epi32(load8Bytes(s));
}
[[gnu::always_inline]] inline I loadUnsigned16(const unsigned char* s, int)
{
    return _mm_cvtepu16_epi32(load8Bytes(s));
}

[[gnu::always_inline]] inline void storeSigned8(unsigned char* d, I v, int)
{
    // Both packs saturate, so 300 is stored as 127 and -200 as -128.
    v = _mm_packs_epi32(v, v);
    store4Bytes(d, _mm_packs_epi16(v, v));
}
[[gnu::always_inline]] inline void storeUnsigned8(unsigned char* d, I v, int)
{
    // The first pack must be the signed one: 40000 becomes 32767 and then 255, whereas an unsigned
    // pack would leave 0x9C40, which the second pack reads as negative and stores as 0.
    v = _mm_packs_epi32(v, v);
    store4Bytes(d, _mm_packus_epi16(v, v));
}
[[gnu::always_inline]] inline void storeSigned16(unsigned char* d, I v, int)
{
    store8Bytes(d, _mm_packs_epi32(v, v));
}
[[gnu::always_inline]] inline void storeUnsigned16(unsigned char* d, I v, int)
{
    // Clamps to 0..65535: 70000 is stored as 65535 and -1 as 0.
    store8Bytes(d, _mm_packus_epi32(v, v));
}

[[gnu::always_inline]] inline void storeSnorm24(unsigned char* d, I w, int)
{
    // The sample is the upper 24 bits of each word and the lowest byte is dropped: 0x12345678 is
    // stored as 56 34 12. The two stores write exactly 12 bytes.
    I bytes = _mm_shuffle_epi8(w, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
    store8Bytes(d, bytes);
    store4Bytes(d + 8, _mm_srli_si128(bytes, 8));
}

[[gnu::always_inline]] inline I loadSnorm24(const unsigned char* s, int)
{
    I bytes = _mm_unpacklo_epi64(load8Bytes(s), load4Bytes(s + 8));
    // Index -1 yields a zero byte, so bytes 56 34 12 become 0x12345600. The sign lands in bit 31
    // without an extension step, and the word is 256 times the sample, which the scale applied to
    // it has to allow for.
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
}

[[gnu::always_inline]] inline I truncDoubleProduct(V c, double k)
{
    const __m128d vk = _mm_set1_pd(k);
    I lo = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(c), vk));
    // Each double register holds two lanes, so movehl brings lanes 2 and 3 down for the second
    // half. Working in double avoids rounding the product to 24 bits before it is truncated.
    I hi = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), vk));
    return _mm_unpacklo_epi64(lo, hi);
}

[[gnu::always_inline]] inline V floatDoubleProduct(I w, double k)
{
    const __m128d vk = _mm_set1_pd(k);
    // An int32 is exact in double but not always in float (16777217 is not), so the conversion to
    // float comes last.
    V lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(w), vk));
    V hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(w, 8)), vk));
    return _mm_movelh_ps(lo, hi);
}

// One 64-byte line in four 16-byte non-temporal stores (`dst` 64-byte aligned).
[[gnu::always_inline]] inline void copyLine(char* dst, const char* src)
{
    // The source may have any alignment, but a misaligned dst faults in the streaming stores.
    // Those are weakly ordered and no fence is issued here, so one is needed before another thread
    // is told the data is ready.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
}

#include "meshutil/kernels/AllBodies.inc"

} // namespace

// Expanded after the unnamed namespace closes, so the kernels belong to mu::sse4 itself while the
// operations they are built from stay local to this translation unit.
MU_ALL_KERNELS(MU_DEFINE_KERNEL_FROM_BODY)

} // namespace mu::sse4
