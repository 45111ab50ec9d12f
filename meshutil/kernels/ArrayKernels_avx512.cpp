// AVX-512 bodies of the array kernels: blocks of 16 lanes of 32 bits with AVX-512 F, DQ, BW and
// VL, AVX2, FMA and F16C. Against the SSE4 and AVX bodies this target fuses the multiply-adds of
// mulPoints, mulVectors, the lerps and the normalization, and takes the 14-bit reciprocal
// estimate for whole 16-element blocks of the normalizing kernels (the 12-bit one for the rest).
// Helpers live in an unnamed namespace, and no inline function or template of a shared header
// is used here (a weak symbol could let the linker pick code of this target for another one).
// The AVX-512 intrinsic headers of GCC 12 leave registers undefined on purpose (the
// _mm512_undefined_* idiom), which -Wmaybe-uninitialized reports at every inlined use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstring>

#include "meshutil/kernels/KernelBodies.h"

namespace mu::avx512 {

namespace {

// Must stay a power of two, since the kernels round counts down with count & ~(kWidth - 1). For
// count = 37 that gives 32 and leaves 5 elements for the tail. The helpers also hold literal 16s
// and 32s, so this constant cannot change alone.
constexpr int kWidth = 16;

// Sets the lowest n bits: n = 5 gives 0x1F, lanes 0 to 4. The tails pass 1 to 15. The shift is
// done in 32 bits, so 16 would still give a full mask.
[[gnu::always_inline]] inline __mmask16 laneMask(int n) { return __mmask16((1u << n) - 1); }

// Permutation indices that regroup 16 float3 (48 floats in three registers) into one register per
// component and back. Lane j of a result takes element source(j) of the 48 inputs; the first
// permute picks from the first two registers, the second fills in from the third.
struct Indices {
    // An index of 0 to 15 names a lane of the permute's first operand, 16 to 31 a lane of its
    // second. In the second table, 0 to 15 therefore keeps a lane of the partial result and 16 to
    // 31 reads the third register.
    int32_t first[16], second[16];
};

// Builds both permute tables for one output register. It is constexpr, so the six tables below are
// compile-time constants and the kernels only load them.
constexpr Indices regroup(int component, bool to_components)
{
    Indices r{};
    for (int j = 0; j < 16; ++j) {
        // to components: lane j of component c is float 3j + c; back: float g = 16c + j of the
        // output comes from component g % 3, element g / 3 (component registers X, Y, Z).
        int g = 16 * component + j;
        // To components, component 1 with j = 10 gives source 31, the last float of the second
        // register. Back, component 1 with j = 0 gives g = 16, component 1, element 5, so source
        // 21: the y of vector 5, which is float 16 of the packed array.
        int source = to_components ? 3 * j + component : (g % 3) * 16 + g / 3;
        // A source in the third register cannot be reached by the first permute, so 0 stands in as
        // a dummy that the second permute replaces.
        r.first[j] = source < 32 ? source : 0;
        // Source 31 keeps its own lane j. Source 34 becomes 16 + 2, which is lane 2 of the third
        // register.
        r.second[j] = source < 32 ? j : 16 + (source - 32);
    }
    return r;
}

// These expect the three registers in memory order, while the kBack tables expect them in the
// order x, y, z. Swapping the arguments of pick would scramble components without any error.
constexpr Indices kToX = regroup(0, true), kToY = regroup(1, true), kToZ = regroup(2, true);
constexpr Indices kBack0 = regroup(0, false), kBack1 = regroup(1, false), kBack2 = regroup(2, false);

// Gathers 16 lanes out of 48 with two two-source permutes, because one permute sees two registers
// at most. The second must run on the result of the first, as its low indices refer to lanes
// already placed there.
[[gnu::always_inline]] inline __m512 pick(const Indices& ix, __m512 a, __m512 b, __m512 c)
{
    __m512 t = _mm512_permutex2var_ps(a, _mm512_loadu_si512(ix.first), b);
    return _mm512_permutex2var_ps(t, _mm512_loadu_si512(ix.second), c);
}

// Lane j of all three registers belongs to the same vector, element j of the block.
struct Soa3 {
    __m512 x, y, z;
};

// Reads exactly 48 floats, so 16 whole elements must exist at p. The cast relies on float3 being
// three packed floats with no padding; the loads need no alignment.
[[gnu::always_inline]] inline Soa3 load3(const float3* p)
{
    const float* f = reinterpret_cast<const float*>(p);
    __m512 a = _mm512_loadu_ps(f), b = _mm512_loadu_ps(f + 16), c = _mm512_loadu_ps(f + 32);
    return {pick(kToX, a, b, c), pick(kToY, a, b, c), pick(kToZ, a, b, c)};
}

// Inverse of load3: writes exactly 16 packed vectors, 48 floats, in their original order.
[[gnu::always_inline]] inline void store3(float3* p, __m512 x, __m512 y, __m512 z)
{
    float* f = reinterpret_cast<float*>(p);
    _mm512_storeu_ps(f, pick(kBack0, x, y, z));
    _mm512_storeu_ps(f + 16, pick(kBack1, x, y, z));
    _mm512_storeu_ps(f + 32, pick(kBack2, x, y, z));
}

// 4x4 transpose within each 128-bit quarter.
[[gnu::always_inline]] inline void transpose4(__m512& r0, __m512& r1, __m512& r2, __m512& r3)
{
    // 0x44 pairs the low two lanes of both rows and 0xEE the high two. 0x88 then takes the even
    // lanes of such pairs and 0xDD the odd ones, so r0 ends as lane 0 of r0, r1, r2, r3 in each
    // quarter. Applying the function twice restores the input.
    __m512 t0 = _mm512_shuffle_ps(r0, r1, 0x44);
    __m512 t2 = _mm512_shuffle_ps(r0, r1, 0xEE);
    __m512 t1 = _mm512_shuffle_ps(r2, r3, 0x44);
    __m512 t3 = _mm512_shuffle_ps(r2, r3, 0xEE);
    r0 = _mm512_shuffle_ps(t0, t1, 0x88);
    r1 = _mm512_shuffle_ps(t0, t1, 0xDD);
    r2 = _mm512_shuffle_ps(t2, t3, 0x88);
    r3 = _mm512_shuffle_ps(t2, t3, 0xDD);
}

// Computes a·b + c with a single rounding, through the intrinsic, so a tail element is rounded
// like a lane of the vector fmadd. The product that a caller passes as c is rounded on its own
// beforehand.
[[gnu::always_inline]] inline float fused(float a, float b, float c)
{
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

// Uses the single-lane instruction, which rounds like the vector square root in invLength.
[[gnu::always_inline]] inline float sqrtScalar(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
// Returns an estimate with a relative error of up to 1.5·2^-12, which is too coarse to use without
// the refinement step in invLengthScalar.
[[gnu::always_inline]] inline float rcpScalar(float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); }

// q = z·z + (x·x + y·y rounded), fused; r = (2 - len·r0, fused)·r0 with the 14-bit estimate.
[[gnu::always_inline]] inline __m512 invLength(__m512 x, __m512 y, __m512 z)
{
    // The order of the terms decides the rounding: y·y is rounded first, then x·x and z·z are
    // fused in. invLengthScalar repeats the same order, so keep the two in step.
    __m512 q = _mm512_fmadd_ps(z, z, _mm512_fmadd_ps(x, x, _mm512_mul_ps(y, y)));
    __m512 len = _mm512_sqrt_ps(q);
    // The line below is one Newton step, which squares the relative error of the estimate. With
    // len = 4 and r0 = 0.24 it gives (2 - 0.96)·0.24 = 0.2496, so an error of 4% drops to 0.16%. A
    // zero length gives an infinite r0 and 0·inf, so the result is NaN.
    __m512 r0 = _mm512_rcp14_ps(len);
    return _mm512_mul_ps(_mm512_fnmadd_ps(len, r0, _mm512_set1_ps(2.0f)), r0);
}

// The same for the elements after the last whole block, with the 12-bit estimate.
[[gnu::always_inline]] inline float invLengthScalar(float x, float y, float z)
{
    // The coarser starting estimate means the last bits can differ from invLength. The same vector
    // may thus normalize slightly differently depending on whether it falls in a whole block or in
    // the tail.
    float len = sqrtScalar(fused(z, z, fused(x, x, y * y)));
    float r0 = rcpScalar(len);
    return fused(-len, r0, 2.0f) * r0;
}

// Running minima and maxima over whole blocks of 16 elements of `C` floats (C registers per
// block), sorted into components at the end; the remaining elements one at a time. The loops
// over registers are unrolled so the running values stay in registers.
template <int C>
void minMaxFloats(const float* src, int count, float* out_min, float* out_max)
{
    // With no elements the outputs keep whatever the caller had in them.
    if (count <= 0)
        return;
    float mn[C], mx[C];
    int blocks = count / kWidth;
    // Without a whole block, element 0 seeds the results and the tail starts at element 1. The
    // block path overwrites this.
    int done = 1;
    if (blocks > 0) {
        // Float k of a block has component k % C. A block is 16·C floats, a multiple of C, so each
        // lane holds the same component in every block and blocks can be compared register by
        // register without regrouping. The first block seeds both arrays, so no artificial start
        // value is needed.
        __m512 vmin[C], vmax[C];
#pragma GCC unroll 4
        for (int r = 0; r < C; ++r)
            vmin[r] = vmax[r] = _mm512_loadu_ps(src + 16 * r);
        const float* p = src + kWidth * C;
        // Starts at 1 because block 0 is already in the running values.
        for (int b = 1; b < blocks; ++b, p += kWidth * C) {
#pragma GCC unroll 4
            for (int r = 0; r < C; ++r) {
                __m512 v = _mm512_loadu_ps(p + 16 * r);
                vmin[r] = _mm512_min_ps(vmin[r], v);
                vmax[r] = _mm512_max_ps(vmax[r], v);
            }
        }
        // Spilled in register order, so index k here is again float k of a block. With C = 3, lane
        // 0 of register 1 is index 16, and 16 % 3 = 1 makes it a y.
        float lanes_min[kWidth * C], lanes_max[kWidth * C];
#pragma GCC unroll 4
        for (int r = 0; r < C; ++r) {
            _mm512_storeu_ps(lanes_min + 16 * r, vmin[r]);
            _mm512_storeu_ps(lanes_max + 16 * r, vmax[r]);
        }
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            mn[c] = lanes_min[c];
            mx[c] = lanes_max[c];
        }
        // The first C entries have seeded mn and mx, one per component, so the folding starts at
        // entry C.
        for (int k = C; k < kWidth * C; ++k) {
            int c = k % C;
            mn[c] = lanes_min[k] < mn[c] ? lanes_min[k] : mn[c];
            mx[c] = lanes_max[k] > mx[c] ? lanes_max[k] : mx[c];
        }
        // Elements, not floats: the tail continues right after the last whole block, and does
        // nothing if count is a multiple of 16.
        done = blocks * kWidth;
    } else {
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
            mn[c] = mx[c] = src[c];
    }
    // The cast makes the product 64 bits wide. With 600 million elements of 4 floats the offset is
    // 2.4 billion, more than an int can hold.
    const float* p = src + ptrdiff_t(done) * C;
    for (int i = done; i < count; ++i, p += C) {
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            mn[c] = p[c] < mn[c] ? p[c] : mn[c];
            mx[c] = p[c] > mx[c] ? p[c] : mx[c];
        }
    }
#pragma GCC unroll 4
    // The caller's memory is written here for the first time, after all input has been read, so
    // the outputs may even lie inside the source array.
    for (int c = 0; c < C; ++c) {
        out_min[c] = mn[c];
        out_max[c] = mx[c];
    }
}

// Lanes of register r (of the three holding 16 float3) that hold an x.
constexpr __mmask16 xLanes(int r)
{
    // Every third float is an x, but 16 is no multiple of 3, so the pattern shifts by register:
    // lanes 0, 3, 6, 9, 12, 15 for r = 0, lanes 2, 5, 8, 11, 14 for r = 1 and lanes 1, 4, 7, 10,
    // 13 for r = 2. Together these are the 16 x values of a block.
    unsigned m = 0;
    for (int l = 0; l < 16; ++l)
        if ((16 * r + l) % 3 == 0)
            m |= 1u << l;
    return __mmask16(m);
}

// Gives the float sign bit in the chosen lanes and zero in the others, where an exclusive or then
// changes nothing.
[[gnu::always_inline]] inline __m512i sign(__mmask16 lanes)
{
    return _mm512_maskz_mov_epi32(lanes, _mm512_set1_epi32(int(0x80000000)));
}

// One line in one 64-byte non-temporal store.
inline void copyLine(char* dst, const char* src)
{
    // The streaming store needs dst aligned to 64 bytes and faults otherwise; src may have any
    // alignment. Such stores are weakly ordered and bypass the caches.
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst), _mm512_loadu_si512(src));
}

#include "meshutil/kernels/StreamCopyBody.inc"

} // namespace

// Adds the words as unsigned values in 64-bit lanes. Fewer than 2^31 words, each below 2^32, sum
// to less than 2^63, so nothing can wrap. An empty array sums to 0.
uint64_t sumInt32Kernel(const uint32_t* data, int count)
{
    if (count <= 0)
        return 0;
    __m512i acc0 = _mm512_setzero_si512(), acc1 = _mm512_setzero_si512();
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        __m512i v = _mm512_loadu_si512(data + i);
        // Widening doubles the size, so the 16 words split into two halves: the low 8 go to acc0,
        // the high 8 to acc1.
        acc0 = _mm512_add_epi64(acc0, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(v)));
        acc1 = _mm512_add_epi64(acc1, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1)));
    }
    if (full < count) {
        // Lanes outside the mask are not read from memory and come back as zero, so they add
        // nothing and the load cannot fault past the end of the array.
        __m512i v = _mm512_maskz_loadu_epi32(laneMask(count - full), data + full);
        acc0 = _mm512_add_epi64(acc0, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(v)));
        acc1 = _mm512_add_epi64(acc1, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(v, 1)));
    }
    return uint64_t(_mm512_reduce_add_epi64(_mm512_add_epi64(acc0, acc1)));
}

// Looks for a counterexample, eps <= |a - b|. A difference of exactly eps therefore counts as
// unequal, and with eps = 0 even identical values do. The comparison is ordered, so a NaN
// difference does not count as a counterexample. Empty arrays are equal.
bool nearEqualKernel(const float* a, const float* b, int count, float eps)
{
    if (count <= 0)
        return true;
    const __m512 veps = _mm512_set1_ps(eps);
    int full = count & ~(kWidth - 1);
    int i = 0;
    // Tests 32 floats per branch to halve the branches. With count = 56, this loop covers 0 to 31,
    // the next one 32 to 47, and the masked tail the last 8.
    for (; i + 2 * kWidth <= full; i += 2 * kWidth) {
        __m512 d0 = _mm512_abs_ps(_mm512_sub_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i)));
        __m512 d1 = _mm512_abs_ps(_mm512_sub_ps(_mm512_loadu_ps(a + i + 16), _mm512_loadu_ps(b + i + 16)));
        if (_mm512_cmp_ps_mask(veps, d0, _CMP_LE_OQ) | _mm512_cmp_ps_mask(veps, d1, _CMP_LE_OQ))
            return false;
    }
    for (; i < full; i += kWidth) {
        __m512 d = _mm512_abs_ps(_mm512_sub_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i)));
        if (_mm512_cmp_ps_mask(veps, d, _CMP_LE_OQ))
            return false;
    }
    if (full < count) {
        __mmask16 m = laneMask(count - full);
        __m512 d = _mm512_abs_ps(
            _mm512_sub_ps(_mm512_maskz_loadu_ps(m, a + full), _mm512_maskz_loadu_ps(m, b + full)));
        // The compare is masked as well, because the padding lanes hold 0 - 0 = 0 and must not
        // take part in the decision.
        if (_mm512_mask_cmp_ps_mask(m, veps, d, _CMP_LE_OQ))
            return false;
    }
    return true;
}

// Per component c: p = m[4+c]·y rounded, then m[c]·x + p and m[8+c]·z + p fused.
void mulPointsKernel(const float4x4& m, const float3* src, float3* dst, int count)
{
    if (count <= 0)
        return;
    // Elements 0 to 2 multiply x, 4 to 6 multiply y, 8 to 10 multiply z, and 12 to 14 are the
    // translation. Elements 3, 7, 11 and 15 are not read, so there is no division by w. An
    // identity matrix with e[12] = 5 takes (1, 2, 3) to (6, 2, 3).
    const float* e = m.m;
    const __m512 m0 = _mm512_set1_ps(e[0]), m1 = _mm512_set1_ps(e[1]), m2 = _mm512_set1_ps(e[2]);
    const __m512 m4 = _mm512_set1_ps(e[4]), m5 = _mm512_set1_ps(e[5]), m6 = _mm512_set1_ps(e[6]);
    const __m512 m8 = _mm512_set1_ps(e[8]), m9 = _mm512_set1_ps(e[9]), m10 = _mm512_set1_ps(e[10]);
    const __m512 m12 = _mm512_set1_ps(e[12]), m13 = _mm512_set1_ps(e[13]), m14 = _mm512_set1_ps(e[14]);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        // A whole block is read before any of it is written, so dst may equal src. A dst that
        // starts a little after src would overwrite input that later blocks still need.
        Soa3 v = load3(src + i);
        __m512 x =
            _mm512_add_ps(_mm512_fmadd_ps(m8, v.z, _mm512_fmadd_ps(m0, v.x, _mm512_mul_ps(m4, v.y))), m12);
        __m512 y =
            _mm512_add_ps(_mm512_fmadd_ps(m9, v.z, _mm512_fmadd_ps(m1, v.x, _mm512_mul_ps(m5, v.y))), m13);
        __m512 z =
            _mm512_add_ps(_mm512_fmadd_ps(m10, v.z, _mm512_fmadd_ps(m2, v.x, _mm512_mul_ps(m6, v.y))), m14);
        store3(dst + i, x, y, z);
    }
    for (int i = full; i < count; ++i) {
        // Copied first because with dst equal to src the write to dst[i].x would change the x that
        // the y and z rows still use. The tail reads e again for each element, so dst must not
        // overlap the matrix.
        float x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = fused(e[8], z, fused(e[0], x, e[4] * y)) + e[12];
        dst[i].y = fused(e[9], z, fused(e[1], x, e[5] * y)) + e[13];
        dst[i].z = fused(e[10], z, fused(e[2], x, e[6] * y)) + e[14];
    }
}

// The same as mulPointsKernel without the translation, as fits directions. Results are not
// renormalized, so a scaling matrix changes their length.
void mulVectorsKernel(const float4x4& m, const float3* src, float3* dst, int count)
{
    if (count <= 0)
        return;
    const float* e = m.m;
    const __m512 m0 = _mm512_set1_ps(e[0]), m1 = _mm512_set1_ps(e[1]), m2 = _mm512_set1_ps(e[2]);
    const __m512 m4 = _mm512_set1_ps(e[4]), m5 = _mm512_set1_ps(e[5]), m6 = _mm512_set1_ps(e[6]);
    const __m512 m8 = _mm512_set1_ps(e[8]), m9 = _mm512_set1_ps(e[9]), m10 = _mm512_set1_ps(e[10]);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        // Works in place for the same reason as in mulPointsKernel: load the block, then store it.
        Soa3 v = load3(src + i);
        __m512 x = _mm512_fmadd_ps(m8, v.z, _mm512_fmadd_ps(m0, v.x, _mm512_mul_ps(m4, v.y)));
        __m512 y = _mm512_fmadd_ps(m9, v.z, _mm512_fmadd_ps(m1, v.x, _mm512_mul_ps(m5, v.y)));
        __m512 z = _mm512_fmadd_ps(m10, v.z, _mm512_fmadd_ps(m2, v.x, _mm512_mul_ps(m6, v.y)));
        store3(dst + i, x, y, z);
    }
    for (int i = full; i < count; ++i) {
        float x = src[i].x, y = src[i].y, z = src[i].z;
        // Same grouping and fusing as in the blocks, so an element's result does not depend on its
        // position in the array.
        dst[i].x = fused(e[8], z, fused(e[0], x, e[4] * y));
        dst[i].y = fused(e[9], z, fused(e[1], x, e[5] * y));
        dst[i].z = fused(e[10], z, fused(e[2], x, e[6] * y));
    }
}

// Signed comparison. With count <= 0, min and max are left untouched.
void minMaxIntKernel(const int32_t* src, int count, int32_t& min, int32_t& max)
{
    if (count <= 0)
        return;
    int32_t mn = src[0], mx = src[0];
    int done = 1;
    int blocks = count / kWidth;
    if (blocks > 0) {
        // The first block seeds both registers, so the loop starts at the second one.
        __m512i vmin = _mm512_loadu_si512(src), vmax = vmin;
        for (int i = kWidth; i < blocks * kWidth; i += kWidth) {
            __m512i v = _mm512_loadu_si512(src + i);
            vmin = _mm512_min_epi32(vmin, v);
            vmax = _mm512_max_epi32(vmax, v);
        }
        // Folds the 16 lanes into one value, replacing the seed from src[0], which lane 0 already
        // covers.
        mn = _mm512_reduce_min_epi32(vmin);
        mx = _mm512_reduce_max_epi32(vmax);
        done = blocks * kWidth;
    }
    for (int i = done; i < count; ++i) {
        mn = src[i] < mn ? src[i] : mn;
        mx = src[i] > mx ? src[i] : mx;
    }
    min = mn;
    max = mx;
}

void minMaxFloatKernel(const float* src, int count, float& min, float& max)
{
    minMaxFloats<1>(src, count, &min, &max);
}

void minMaxFloat2Kernel(const float2* src, int count, float2& min, float2& max)
{
    // The template writes two consecutive floats through &min.x and &max.x, so y must directly
    // follow x in float2. The wider variants rely on the same layout.
    minMaxFloats<2>(reinterpret_cast<const float*>(src), count, &min.x, &max.x);
}

void minMaxFloat3Kernel(const float3* src, int count, float3& min, float3& max)
{
    minMaxFloats<3>(reinterpret_cast<const float*>(src), count, &min.x, &max.x);
}

void minMaxFloat4Kernel(const float4* src, int count, float4& min, float4& max)
{
    minMaxFloats<4>(reinterpret_cast<const float*>(src), count, &min.x, &max.x);
}

// Sign flips by exclusive or, exact for every value (see the SSE4 body).
void invertXFloat3Kernel(float3* data, int count)
{
    if (count <= 0)
        return;
    // One mask per register, because the x lanes differ between the three registers of a block.
    // The pattern repeats every 48 floats, so the masks serve all blocks.
    const __m512i s0 = sign(xLanes(0)), s1 = sign(xLanes(1)), s2 = sign(xLanes(2));
    int full = count & ~(kWidth - 1);
    float* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < full; i += kWidth, f += 3 * kWidth) {
        // Loaded and stored as integers, so y and z pass through bit for bit.
        _mm512_storeu_si512(f, _mm512_xor_si512(_mm512_loadu_si512(f), s0));
        _mm512_storeu_si512(f + 16, _mm512_xor_si512(_mm512_loadu_si512(f + 16), s1));
        _mm512_storeu_si512(f + 32, _mm512_xor_si512(_mm512_loadu_si512(f + 32), s2));
    }
    for (int i = full; i < count; ++i)
        data[i].x = -data[i].x;
}

void invertXFloat4Kernel(float4* data, int count)
{
    if (count <= 0)
        return;
    // Bits 0, 4, 8 and 12: with four floats per vector, x sits in the same lanes of every
    // register, so one mask is enough.
    const __m512i s = sign(__mmask16(0x1111));
    int full = count & ~(kWidth - 1);
    float* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < full; i += kWidth, f += 4 * kWidth) {
        for (int r = 0; r < 4; ++r)
            _mm512_storeu_si512(f + 16 * r, _mm512_xor_si512(_mm512_loadu_si512(f + 16 * r), s));
    }
    for (int i = full; i < count; ++i)
        data[i].x = -data[i].x;
}

// Here count is a number of floats, so arrays of vectors need their component count multiplied in
// by the caller.
void scaleKernel(float* data, float s, int count)
{
    if (count <= 0)
        return;
    const __m512 vs = _mm512_set1_ps(s);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth)
        _mm512_storeu_ps(data + i, _mm512_mul_ps(_mm512_loadu_ps(data + i), vs));
    if (full < count) {
        __mmask16 m = laneMask(count - full);
        // The masked store writes just the lanes below count - full; memory after the array is
        // neither read nor written.
        _mm512_mask_storeu_ps(data + full, m, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, data + full), vs));
    }
}

// Works in place. A vector of length zero becomes NaN in all three components, see invLength.
void normalizeKernel(float3* data, int count)
{
    if (count <= 0)
        return;
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 v = load3(data + i);
        __m512 r = invLength(v.x, v.y, v.z);
        store3(data + i, _mm512_mul_ps(v.x, r), _mm512_mul_ps(v.y, r), _mm512_mul_ps(v.z, r));
    }
    for (int i = full; i < count; ++i) {
        float3& v = data[i];
        // Taken before the components are overwritten through the reference, since it depends on
        // all three.
        float r = invLengthScalar(v.x, v.y, v.z);
        v.x = v.x * r;
        v.y = v.y * r;
        v.z = v.z * r;
    }
}

// a·u + (b·t rounded), fused.
void lerpKernel(float* dst, const float* a, const float* b, int count, float t)
{
    if (count <= 0)
        return;
    // t is not clamped: with a = 2, b = 4 and t = 1.5, u is -0.5 and the result is -1 + 6 = 5,
    // past b.
    const float u = 1.0f - t;
    const __m512 vt = _mm512_set1_ps(t), vu = _mm512_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        __m512 r = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), vu, _mm512_mul_ps(_mm512_loadu_ps(b + i), vt));
        _mm512_storeu_ps(dst + i, r);
    }
    if (full < count) {
        __mmask16 m = laneMask(count - full);
        __m512 r = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a + full), vu,
                                   _mm512_mul_ps(_mm512_maskz_loadu_ps(m, b + full), vt));
        // Inputs are loaded with the same mask, so neither the reads nor the write go past count
        // floats.
        _mm512_mask_storeu_ps(dst + full, m, r);
    }
}

// Blends and then normalizes, because a blend of unit vectors is shorter than 1: halfway between
// (1, 0, 0) and (0, 1, 0) lies (0.5, 0.5, 0) with length 0.707. Exactly opposite normals at t =
// 0.5 cancel to zero and give NaN.
void lerpNormalsKernel(float3* dst, const float3* a, const float3* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m512 vt = _mm512_set1_ps(t), vu = _mm512_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 va = load3(a + i), vb = load3(b + i);
        __m512 x = _mm512_fmadd_ps(va.x, vu, _mm512_mul_ps(vb.x, vt));
        __m512 y = _mm512_fmadd_ps(va.y, vu, _mm512_mul_ps(vb.y, vt));
        __m512 z = _mm512_fmadd_ps(va.z, vu, _mm512_mul_ps(vb.z, vt));
        __m512 r = invLength(x, y, z);
        store3(dst + i, _mm512_mul_ps(x, r), _mm512_mul_ps(y, r), _mm512_mul_ps(z, r));
    }
    for (int i = full; i < count; ++i) {
        // All three components are computed before dst is written, so dst may be the same array as
        // a or b.
        float x = fused(a[i].x, u, b[i].x * t);
        float y = fused(a[i].y, u, b[i].y * t);
        float z = fused(a[i].z, u, b[i].z * t);
        float r = invLengthScalar(x, y, z);
        dst[i].x = x * r;
        dst[i].y = y * r;
        dst[i].z = z * r;
    }
}

// Only x, y and z are blended and normalized. The w of the result is taken from a unchanged,
// whatever t is, and b's w has no influence.
void lerpTangentsKernel(float4* dst, const float4* a, const float4* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m512 vt = _mm512_set1_ps(t), vu = _mm512_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        // Quarter q holds vectors q, q + 4, q + 8, q + 12 after the transpose; the transpose back
        // restores the order.
        const float* fa = reinterpret_cast<const float*>(a + i);
        const float* fb = reinterpret_cast<const float*>(b + i);
        // Before the transposes each register holds four whole vectors; the names fit the contents
        // afterwards. bw is loaded because the transpose needs four rows, and is not used later.
        __m512 ax = _mm512_loadu_ps(fa), ay = _mm512_loadu_ps(fa + 16), az = _mm512_loadu_ps(fa + 32),
               aw = _mm512_loadu_ps(fa + 48);
        __m512 bx = _mm512_loadu_ps(fb), by = _mm512_loadu_ps(fb + 16), bz = _mm512_loadu_ps(fb + 32),
               bw = _mm512_loadu_ps(fb + 48);
        transpose4(ax, ay, az, aw);
        transpose4(bx, by, bz, bw);
        __m512 x = _mm512_fmadd_ps(ax, vu, _mm512_mul_ps(bx, vt));
        __m512 y = _mm512_fmadd_ps(ay, vu, _mm512_mul_ps(by, vt));
        __m512 z = _mm512_fmadd_ps(az, vu, _mm512_mul_ps(bz, vt));
        __m512 r = invLength(x, y, z);
        x = _mm512_mul_ps(x, r);
        y = _mm512_mul_ps(y, r);
        z = _mm512_mul_ps(z, r);
        // aw has been left alone since the first transpose, so it returns to the fourth lane of
        // each vector with a's bits.
        transpose4(x, y, z, aw);
        float* fd = reinterpret_cast<float*>(dst + i);
        _mm512_storeu_ps(fd, x);
        _mm512_storeu_ps(fd + 16, y);
        _mm512_storeu_ps(fd + 32, z);
        _mm512_storeu_ps(fd + 48, aw);
    }
    for (int i = full; i < count; ++i) {
        float x = fused(a[i].x, u, b[i].x * t);
        float y = fused(a[i].y, u, b[i].y * t);
        float z = fused(a[i].z, u, b[i].z * t);
        float w = a[i].w;
        float r = invLengthScalar(x, y, z);
        dst[i].x = x * r;
        dst[i].y = y * r;
        dst[i].z = z * r;
        dst[i].w = w;
    }
}

// The shared body is included after copyLine and inside the unnamed namespace, so this target
// compiles its own private copy, and this wrapper is what other files can link to.
void streamCopyKernel(char* dst, const char* src, int count) { streamCopyBody(dst, src, count); }

} // namespace mu::avx512
