// AVX bodies of the array kernels: blocks of 8 lanes of 32 bits, first-generation AVX only
// (256-bit floating point; integer work stays on 128-bit halves, no FMA, no F16C).
// Helpers live in an unnamed namespace, and no inline function or template of a shared header
// is used here (a weak symbol could let the linker pick code of this target for another one).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "meshutil/kernels/KernelBodies.h"

namespace mu::avx {

namespace {

// Lanes per 256-bit register. As a power of two it lets count & ~(kWidth - 1) round down to whole
// blocks, 21 giving 16. Several offsets and the mask table spell out 8 directly, so this constant
// cannot be changed alone.
constexpr int kWidth = 8;

// Sixteen words whose window at 8 - n holds n set lanes followed by clear ones.
alignas(32) const int32_t kMaskWindow[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Lanes below n set (0 <= n <= 8): the masked loads and stores of the partial last block.
[[gnu::always_inline]] inline __m256i laneMask(int n)
{
    // For n = 3 the window starts at word 5: words 5, 6 and 7 are set, the five after them clear.
    // n = 0 starts at word 8 and gives no lanes, n = 8 starts at word 0 and gives all. The start
    // can be any word, hence the unaligned load.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMaskWindow + 8 - n));
}

// Eight packed float3 (24 floats) regrouped into one register per component, and back. Each
// 128-bit half is regrouped like four vectors of the SSE4 body: half 0 holds vectors 0-3, half 1
// vectors 4-7.
struct Soa3 {
    // Lane i of each register belongs to vector i of the block, so results computed lane by lane
    // go back through store3 in the original order.
    __m256 x, y, z;
};

// Joins two separate runs of four floats, lo into lanes 0-3 and hi into lanes 4-7. AVX shuffles do
// not cross the middle of a register, so the data must be placed in the right half on loading.
[[gnu::always_inline]] inline __m256 loadHalves(const float* lo, const float* hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// Inverse of loadHalves: lanes 0-3 go to lo, lanes 4-7 to hi.
[[gnu::always_inline]] inline void storeHalves(float* lo, float* hi, __m256 v)
{
    _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}

[[gnu::always_inline]] inline Soa3 load3(const float3* p)
{
    // Vectors 4-7 start 12 floats after vectors 0-3, which is why each high half is read 12 floats
    // further on. In the low half a is x0 y0 z0 x1, b is y1 z1 x2 y2 and c is z2 x3 y3 z3.
    const float* f = reinterpret_cast<const float*>(p);
    __m256 a = loadHalves(f, f + 12);
    __m256 b = loadHalves(f + 4, f + 16);
    __m256 c = loadHalves(f + 8, f + 20);
    // A shuffle takes its two low lanes from the first operand and its two high lanes from the
    // second. Collecting these pairs first lets one more shuffle each finish x, y and z; the names
    // list the lanes of the low half.
    __m256 x2y2x3y3 = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    __m256 y0z0y1z1 = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
    return {_mm256_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0)),
            _mm256_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1))};
}

[[gnu::always_inline]] inline void store3(float3* p, __m256 x, __m256 y, __m256 z)
{
    // Interleaves to x0 y0 x1 y1 here and x2 y2 x3 y3 below. The four shuffles after that pair
    // each z with the neighbour it has in memory, doubled because a shuffle takes two lanes from
    // each operand.
    __m256 xy01 = _mm256_unpacklo_ps(x, y);
    __m256 xy23 = _mm256_unpackhi_ps(x, y);
    __m256 z0z0x1x1 = _mm256_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));
    __m256 y1y1z1z1 = _mm256_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));
    __m256 z2z2x3x3 = _mm256_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2));
    __m256 y3y3z3z3 = _mm256_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3));
    float* f = reinterpret_cast<float*>(p);
    // The low halves become x0 y0 z0 x1, then y1 z1 x2 y2, then z2 x3 y3 z3: the layout load3
    // reads. Exactly 24 floats are written, nothing past the eighth vector.
    storeHalves(f, f + 12, _mm256_shuffle_ps(xy01, z0z0x1x1, _MM_SHUFFLE(2, 0, 1, 0)));
    storeHalves(f + 4, f + 16, _mm256_shuffle_ps(y1y1z1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    storeHalves(f + 8, f + 20, _mm256_shuffle_ps(z2z2x3x3, y3y3z3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// 4x4 transpose within each 128-bit half.
[[gnu::always_inline]] inline void transpose4(__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    // 0x44 takes the low pair of both operands and 0xEE the high pair; below, 0x88 picks lanes 0
    // and 2 and 0xDD lanes 1 and 3. All four temporaries are formed before r0 to r3 are
    // overwritten. Applying the function twice restores the input.
    __m256 t0 = _mm256_shuffle_ps(r0, r1, 0x44);
    __m256 t2 = _mm256_shuffle_ps(r0, r1, 0xEE);
    __m256 t1 = _mm256_shuffle_ps(r2, r3, 0x44);
    __m256 t3 = _mm256_shuffle_ps(r2, r3, 0xEE);
    r0 = _mm256_shuffle_ps(t0, t1, 0x88);
    r1 = _mm256_shuffle_ps(t0, t1, 0xDD);
    r2 = _mm256_shuffle_ps(t2, t3, 0x88);
    r3 = _mm256_shuffle_ps(t2, t3, 0xDD);
}

[[gnu::always_inline]] inline float sqrtScalar(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
// Only an estimate of 1 / v, good to about 12 bits; invLengthScalar refines it.
[[gnu::always_inline]] inline float rcpScalar(float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); }

// Computes 1 / length from a fast reciprocal estimate r0 and one Newton step, r0 * (2 - len * r0),
// which roughly doubles the correct bits. With len = 4 and r0 = 0.2499 the step gives 1.0004 *
// 0.2499 = 0.24999996. For a zero vector the estimate is infinite and 0 * infinity makes the
// result NaN.
[[gnu::always_inline]] inline __m256 invLength(__m256 x, __m256 y, __m256 z)
{
    __m256 q = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)), _mm256_mul_ps(z, z));
    __m256 len = _mm256_sqrt_ps(q);
    __m256 r0 = _mm256_rcp_ps(len);
    return _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(len, r0)), r0);
}

// The same formula and grouping as invLength, for the elements left over after the last whole
// block.
[[gnu::always_inline]] inline float invLengthScalar(float x, float y, float z)
{
    float len = sqrtScalar((x * x + y * y) + z * z);
    float r0 = rcpScalar(len);
    return (2.0f - len * r0) * r0;
}

// Running minima and maxima over whole blocks of 8 elements of `C` floats (C registers per
// block), sorted into components at the end; the remaining elements one at a time. The loops
// over registers are unrolled so the running values stay in registers.
template <int C>
void minMaxFloats(const float* src, int count, float* out_min, float* out_max)
{
    // Leaves before any write, so for an empty array the caller's minimum and maximum keep their
    // former values.
    if (count <= 0)
        return;
    float mn[C], mx[C];
    int blocks = count / kWidth;
    int done = 1;
    if (blocks > 0) {
        // The first block seeds both ends, so no artificial start value such as infinity is needed
        // and the loop below begins at block 1.
        __m256 vmin[C], vmax[C];
#pragma GCC unroll 4
        for (int r = 0; r < C; ++r)
            vmin[r] = vmax[r] = _mm256_loadu_ps(src + 8 * r);
        const float* p = src + kWidth * C;
        for (int b = 1; b < blocks; ++b, p += kWidth * C) {
#pragma GCC unroll 4
            for (int r = 0; r < C; ++r) {
                __m256 v = _mm256_loadu_ps(p + 8 * r);
                // Lanes are not sorted by component yet. A block is 8 * C floats, so a given lane
                // holds the same component in every block and can be compared with itself. If
                // either operand is NaN, the instruction returns the second one, here v.
                vmin[r] = _mm256_min_ps(vmin[r], v);
                vmax[r] = _mm256_max_ps(vmax[r], v);
            }
        }
        float lanes_min[kWidth * C], lanes_max[kWidth * C];
#pragma GCC unroll 4
        for (int r = 0; r < C; ++r) {
            _mm256_storeu_ps(lanes_min + 8 * r, vmin[r]);
            _mm256_storeu_ps(lanes_max + 8 * r, vmax[r]);
        }
#pragma GCC unroll 4
        // The first C lanes are components 0 to C - 1 in order and seed the final values; the loop
        // below folds in the rest.
        for (int c = 0; c < C; ++c) {
            mn[c] = lanes_min[c];
            mx[c] = lanes_max[c];
        }
        for (int k = C; k < kWidth * C; ++k) {
            // Float k of a block belongs to component k % C: with C = 3, lane 0 of the second
            // register is k = 8, a z value.
            int c = k % C;
            mn[c] = lanes_min[k] < mn[c] ? lanes_min[k] : mn[c];
            mx[c] = lanes_max[k] > mx[c] ? lanes_max[k] : mx[c];
        }
        // Elements in whole blocks are finished; with fewer than 8 elements done stays 1, since
        // element 0 has then served as the seed.
        done = blocks * kWidth;
    } else {
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
            mn[c] = mx[c] = src[c];
    }
    // Widened before multiplying, since done * C can exceed an int for large arrays: 2^30 elements
    // of 4 floats are 2^32 floats.
    const float* p = src + ptrdiff_t(done) * C;
    for (int i = done; i < count; ++i, p += C) {
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            mn[c] = p[c] < mn[c] ? p[c] : mn[c];
            mx[c] = p[c] > mx[c] ? p[c] : mx[c];
        }
    }
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
        out_min[c] = mn[c];
        out_max[c] = mx[c];
    }
}

// Each argument is 0 or 1: a 1 yields 0x80000000, the float sign bit alone, a 0 leaves the lane
// clear. l0 is the lowest lane and so the first float in memory.
[[gnu::always_inline]] inline __m256i signBits(int l0, int l1, int l2, int l3, int l4, int l5, int l6, int l7)
{
    const int s = int(0x80000000);
    return _mm256_setr_epi32(l0 * s, l1 * s, l2 * s, l3 * s, l4 * s, l5 * s, l6 * s, l7 * s);
}

// One line in two 32-byte non-temporal stores.
inline void copyLine(char* dst, const char* src)
{
    // A line is 64 bytes. The source may lie at any address, but the streaming stores below need
    // dst on a 32-byte boundary and fault otherwise.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32), b);
}

#include "meshutil/kernels/StreamCopyBody.inc"

} // namespace

// Adds the words as unsigned values into a 64-bit total. It cannot overflow: fewer than 2^31
// words, each below 2^32, stay below 2^63.
uint64_t sumInt32Kernel(const uint32_t* data, int count)
{
    if (count <= 0)
        return 0;
    // Even words by mask, odd words by shift: both zero-extended into 64-bit lanes.
    const __m128i low_words = _mm_set1_epi64x(0xFFFFFFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero, acc1 = zero;
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 4));
        // A 64-bit lane holding the words 5 and 0xFFFFFFFF gives 5 by the mask and 0xFFFFFFFF by
        // the shift, so no carry passes from one word to the other.
        acc0 = _mm_add_epi64(acc0, _mm_and_si128(lo, low_words));
        acc1 = _mm_add_epi64(acc1, _mm_srli_epi64(lo, 32));
        acc0 = _mm_add_epi64(acc0, _mm_and_si128(hi, low_words));
        acc1 = _mm_add_epi64(acc1, _mm_srli_epi64(hi, 32));
    }
    if (full < count) {
        // First-generation AVX offers masked loads for floating point only; the load moves bits
        // without converting them, so integers pass intact. Lanes past the end are not read from
        // memory and arrive as zero, which adds nothing.
        __m256 v = _mm256_maskload_ps(reinterpret_cast<const float*>(data + full), laneMask(count - full));
        __m128i lo = _mm_castps_si128(_mm256_castps256_ps128(v));
        __m128i hi = _mm_castps_si128(_mm256_extractf128_ps(v, 1));
        acc0 = _mm_add_epi64(acc0, _mm_and_si128(lo, low_words));
        acc1 = _mm_add_epi64(acc1, _mm_srli_epi64(lo, 32));
        acc0 = _mm_add_epi64(acc0, _mm_and_si128(hi, low_words));
        acc1 = _mm_add_epi64(acc1, _mm_srli_epi64(hi, 32));
    }
    __m128i acc = _mm_add_epi64(acc0, acc1);
    return uint64_t(_mm_extract_epi64(acc, 0)) + uint64_t(_mm_extract_epi64(acc, 1));
}

// True when every |a - b| is strictly below eps; a difference equal to eps already counts as
// unequal, so with eps = 0 even identical numbers fail. Empty input is equal.
bool nearEqualKernel(const float* a, const float* b, int count, float eps)
{
    if (count <= 0)
        return true;
    // Clearing the sign bit gives the absolute value.
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 veps = _mm256_set1_ps(eps);
    int full = count & ~(kWidth - 1);
    int i = 0;
    // Two blocks per test keep the loop short; the first difference still ends the scan.
    for (; i + 2 * kWidth <= full; i += 2 * kWidth) {
        // With 29 elements this loop takes 0-15, the single-block loop 16-23 and the masked step
        // the last 5.
        __m256 d0 = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)), abs_mask);
        __m256 d1 =
            _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)), abs_mask);
        // The test is eps <= difference, lane by lane. It is an ordered comparison, false when an
        // operand is NaN, so a NaN difference does not mark its lane.
        __m256 bad = _mm256_or_ps(_mm256_cmp_ps(veps, d0, _CMP_LE_OQ), _mm256_cmp_ps(veps, d1, _CMP_LE_OQ));
        if (_mm256_movemask_ps(bad))
            return false;
    }
    for (; i < full; i += kWidth) {
        __m256 d = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)), abs_mask);
        if (_mm256_movemask_ps(_mm256_cmp_ps(veps, d, _CMP_LE_OQ)))
            return false;
    }
    if (full < count) {
        __m256i mask = laneMask(count - full);
        __m256 d = _mm256_and_ps(
            _mm256_sub_ps(_mm256_maskload_ps(a + full, mask), _mm256_maskload_ps(b + full, mask)), abs_mask);
        // Lanes past the end load as 0 - 0 = 0, which an eps of zero or less would flag; the mask
        // keeps only lanes of real elements.
        if (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(veps, d, _CMP_LE_OQ), _mm256_castsi256_ps(mask))))
            return false;
    }
    return true;
}

// Maps points with the translation and without a perspective divide: elements 3, 7, 11 and 15 of
// the matrix are not read. An identity matrix with e[12] = 5 turns (1, 2, 3) into (6, 2, 3). dst
// may be the same array as src, since every block is loaded whole before it is stored.
void mulPointsKernel(const float4x4& m, const float3* src, float3* dst, int count)
{
    if (count <= 0)
        return;
    const float* e = m.m;
    const __m256 m0 = _mm256_set1_ps(e[0]), m1 = _mm256_set1_ps(e[1]), m2 = _mm256_set1_ps(e[2]);
    const __m256 m4 = _mm256_set1_ps(e[4]), m5 = _mm256_set1_ps(e[5]), m6 = _mm256_set1_ps(e[6]);
    const __m256 m8 = _mm256_set1_ps(e[8]), m9 = _mm256_set1_ps(e[9]), m10 = _mm256_set1_ps(e[10]);
    const __m256 m12 = _mm256_set1_ps(e[12]), m13 = _mm256_set1_ps(e[13]), m14 = _mm256_set1_ps(e[14]);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 v = load3(src + i);
        __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, v.x), _mm256_mul_ps(m4, v.y)),
                                               _mm256_mul_ps(m8, v.z)),
                                 m12);
        __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m1, v.x), _mm256_mul_ps(m5, v.y)),
                                               _mm256_mul_ps(m9, v.z)),
                                 m13);
        __m256 z = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m2, v.x), _mm256_mul_ps(m6, v.y)),
                                               _mm256_mul_ps(m10, v.z)),
                                 m14);
        store3(dst + i, x, y, z);
    }
    // Up to seven leftover points go one by one. Their sums are grouped as in the block loop, so
    // rounding does not depend on where in the array a point falls.
    for (int i = full; i < count; ++i) {
        // Copied out first, because with dst equal to src the write to x would otherwise spoil the
        // input of y and z.
        float x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = ((e[0] * x + e[4] * y) + e[8] * z) + e[12];
        dst[i].y = ((e[1] * x + e[5] * y) + e[9] * z) + e[13];
        dst[i].z = ((e[2] * x + e[6] * y) + e[10] * z) + e[14];
    }
}

// Like mulPointsKernel but without elements 12 to 14, so directions are turned and scaled but not
// moved. The results are not brought back to unit length.
void mulVectorsKernel(const float4x4& m, const float3* src, float3* dst, int count)
{
    if (count <= 0)
        return;
    const float* e = m.m;
    const __m256 m0 = _mm256_set1_ps(e[0]), m1 = _mm256_set1_ps(e[1]), m2 = _mm256_set1_ps(e[2]);
    const __m256 m4 = _mm256_set1_ps(e[4]), m5 = _mm256_set1_ps(e[5]), m6 = _mm256_set1_ps(e[6]);
    const __m256 m8 = _mm256_set1_ps(e[8]), m9 = _mm256_set1_ps(e[9]), m10 = _mm256_set1_ps(e[10]);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 v = load3(src + i);
        __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, v.x), _mm256_mul_ps(m4, v.y)),
                                 _mm256_mul_ps(m8, v.z));
        __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m1, v.x), _mm256_mul_ps(m5, v.y)),
                                 _mm256_mul_ps(m9, v.z));
        __m256 z = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m2, v.x), _mm256_mul_ps(m6, v.y)),
                                 _mm256_mul_ps(m10, v.z));
        store3(dst + i, x, y, z);
    }
    for (int i = full; i < count; ++i) {
        float x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = (e[0] * x + e[4] * y) + e[8] * z;
        dst[i].y = (e[1] * x + e[5] * y) + e[9] * z;
        dst[i].z = (e[2] * x + e[6] * y) + e[10] * z;
    }
}

void minMaxIntKernel(const int32_t* src, int count, int32_t& min, int32_t& max)
{
    if (count <= 0)
        return;
    // The first element is the seed for arrays shorter than a block, hence done = 1; whole blocks
    // replace both values below. Empty input has already returned with min and max untouched.
    int32_t mn = src[0], mx = src[0];
    int done = 1;
    int blocks = count / kWidth;
    if (blocks > 0) {
        // AVX has no 256-bit integer minimum: two 128-bit halves per block.
        __m128i min0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i min1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4));
        __m128i max0 = min0, max1 = min1;
        for (int i = kWidth; i < blocks * kWidth; i += kWidth) {
            __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
            min0 = _mm_min_epi32(min0, v0);
            min1 = _mm_min_epi32(min1, v1);
            max0 = _mm_max_epi32(max0, v0);
            max1 = _mm_max_epi32(max1, v1);
        }
        __m128i vmin = _mm_min_epi32(min0, min1), vmax = _mm_max_epi32(max0, max1);
        // Folds four lanes into one: swap the 64-bit halves and compare, then swap neighbours and
        // compare. From 7 2 9 4 the first step gives 7 2 7 2, the second 2 in every lane, and lane
        // 0 is read out.
        vmin = _mm_min_epi32(vmin, _mm_shuffle_epi32(vmin, _MM_SHUFFLE(1, 0, 3, 2)));
        vmin = _mm_min_epi32(vmin, _mm_shuffle_epi32(vmin, _MM_SHUFFLE(2, 3, 0, 1)));
        vmax = _mm_max_epi32(vmax, _mm_shuffle_epi32(vmax, _MM_SHUFFLE(1, 0, 3, 2)));
        vmax = _mm_max_epi32(vmax, _mm_shuffle_epi32(vmax, _MM_SHUFFLE(2, 3, 0, 1)));
        mn = _mm_cvtsi128_si32(vmin);
        mx = _mm_cvtsi128_si32(vmax);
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

// The template argument is the number of floats per element, while count stays in elements.
// Results are written through &min.x as consecutive floats, which relies on the packed layout of
// the vector type.
void minMaxFloat2Kernel(const float2* src, int count, float2& min, float2& max)
{
    minMaxFloats<2>(reinterpret_cast<const float*>(src), count, &min.x, &max.x);
}

void minMaxFloat3Kernel(const float3* src, int count, float3& min, float3& max)
{
    minMaxFloats<3>(reinterpret_cast<const float*>(src), count, &min.x, &max.x);
}

// Here a block is four registers with two vectors in each.
void minMaxFloat4Kernel(const float4* src, int count, float4& min, float4& max)
{
    minMaxFloats<4>(reinterpret_cast<const float*>(src), count, &min.x, &max.x);
}

// Sign flips by exclusive or, exact for every value (see the SSE4 body).
void invertXFloat3Kernel(float3* data, int count)
{
    if (count <= 0)
        return;
    // Across the 24 floats of a block x sits at 0, 3, 6, 9, 12, 15, 18 and 21. In the second
    // register that is lanes 1, 4 and 7, in the third lanes 2 and 5, so each register needs its
    // own mask.
    const __m256 s0 = _mm256_castsi256_ps(signBits(1, 0, 0, 1, 0, 0, 1, 0));
    const __m256 s1 = _mm256_castsi256_ps(signBits(0, 1, 0, 0, 1, 0, 0, 1));
    const __m256 s2 = _mm256_castsi256_ps(signBits(0, 0, 1, 0, 0, 1, 0, 0));
    int full = count & ~(kWidth - 1);
    float* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < full; i += kWidth, f += 3 * kWidth) {
        _mm256_storeu_ps(f, _mm256_xor_ps(_mm256_loadu_ps(f), s0));
        _mm256_storeu_ps(f + 8, _mm256_xor_ps(_mm256_loadu_ps(f + 8), s1));
        _mm256_storeu_ps(f + 16, _mm256_xor_ps(_mm256_loadu_ps(f + 16), s2));
    }
    for (int i = full; i < count; ++i)
        data[i].x = -data[i].x;
}

void invertXFloat4Kernel(float4* data, int count)
{
    if (count <= 0)
        return;
    // A register holds two whole vectors, so x is at lanes 0 and 4 in all four registers and one
    // mask serves them.
    const __m256 s = _mm256_castsi256_ps(signBits(1, 0, 0, 0, 1, 0, 0, 0));
    int full = count & ~(kWidth - 1);
    float* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < full; i += kWidth, f += 4 * kWidth) {
        _mm256_storeu_ps(f, _mm256_xor_ps(_mm256_loadu_ps(f), s));
        _mm256_storeu_ps(f + 8, _mm256_xor_ps(_mm256_loadu_ps(f + 8), s));
        _mm256_storeu_ps(f + 16, _mm256_xor_ps(_mm256_loadu_ps(f + 16), s));
        _mm256_storeu_ps(f + 24, _mm256_xor_ps(_mm256_loadu_ps(f + 24), s));
    }
    for (int i = full; i < count; ++i)
        data[i].x = -data[i].x;
}

// Works in place; count is in floats, so a caller with vectors must multiply by their component
// count.
void scaleKernel(float* data, float s, int count)
{
    if (count <= 0)
        return;
    const __m256 vs = _mm256_set1_ps(s);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth)
        _mm256_storeu_ps(data + i, _mm256_mul_ps(_mm256_loadu_ps(data + i), vs));
    if (full < count) {
        __m256i mask = laneMask(count - full);
        // The masked store leaves memory past the end untouched: with count = 11 only data[8] to
        // data[10] are read and written.
        _mm256_maskstore_ps(data + full, mask, _mm256_mul_ps(_mm256_maskload_ps(data + full, mask), vs));
    }
}

// Scales each vector in place by its refined inverse length. Lengths are therefore very close to
// one rather than exactly one, and a zero vector becomes NaN in all components.
void normalizeKernel(float3* data, int count)
{
    if (count <= 0)
        return;
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 v = load3(data + i);
        __m256 r = invLength(v.x, v.y, v.z);
        store3(data + i, _mm256_mul_ps(v.x, r), _mm256_mul_ps(v.y, r), _mm256_mul_ps(v.z, r));
    }
    for (int i = full; i < count; ++i) {
        float3& v = data[i];
        float r = invLengthScalar(v.x, v.y, v.z);
        v.x = v.x * r;
        v.y = v.y * r;
        v.z = v.z * r;
    }
}

// Computes b * t + a * (1 - t) per float; count is in floats, not vectors. With a = 8, b = 4 and t
// = 0.25 the result is 1 + 6 = 7. t is not clamped, so values outside 0 to 1 extrapolate. dst may
// be the same array as a or b.
void lerpKernel(float* dst, const float* a, const float* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m256 vt = _mm256_set1_ps(t), vu = _mm256_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        __m256 r = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(b + i), vt),
                                 _mm256_mul_ps(_mm256_loadu_ps(a + i), vu));
        _mm256_storeu_ps(dst + i, r);
    }
    if (full < count) {
        __m256i mask = laneMask(count - full);
        __m256 r = _mm256_add_ps(_mm256_mul_ps(_mm256_maskload_ps(b + full, mask), vt),
                                 _mm256_mul_ps(_mm256_maskload_ps(a + full, mask), vu));
        _mm256_maskstore_ps(dst + full, mask, r);
    }
}

void lerpNormalsKernel(float3* dst, const float3* a, const float3* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m256 vt = _mm256_set1_ps(t), vu = _mm256_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 va = load3(a + i), vb = load3(b + i);
        __m256 x = _mm256_add_ps(_mm256_mul_ps(vb.x, vt), _mm256_mul_ps(va.x, vu));
        __m256 y = _mm256_add_ps(_mm256_mul_ps(vb.y, vt), _mm256_mul_ps(va.y, vu));
        __m256 z = _mm256_add_ps(_mm256_mul_ps(vb.z, vt), _mm256_mul_ps(va.z, vu));
        __m256 r = invLength(x, y, z);
        store3(dst + i, _mm256_mul_ps(x, r), _mm256_mul_ps(y, r), _mm256_mul_ps(z, r));
    }
    for (int i = full; i < count; ++i) {
        float x = b[i].x * t + a[i].x * u;
        float y = b[i].y * t + a[i].y * u;
        float z = b[i].z * t + a[i].z * u;
        float r = invLengthScalar(x, y, z);
        dst[i].x = x * r;
        dst[i].y = y * r;
        dst[i].z = z * r;
    }
}

// Blends and normalizes x, y and z as lerpNormalsKernel does, but copies w from a unchanged,
// whatever t is; w of b has no influence.
void lerpTangentsKernel(float4* dst, const float4* a, const float4* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m256 vt = _mm256_set1_ps(t), vu = _mm256_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        // Half 0 holds vectors 0, 2, 4, 6 after the transpose, half 1 vectors 1, 3, 5, 7; the
        // transpose back restores the order.
        const float* fa = reinterpret_cast<const float*>(a + i);
        const float* fb = reinterpret_cast<const float*>(b + i);
        __m256 ax = _mm256_loadu_ps(fa), ay = _mm256_loadu_ps(fa + 8), az = _mm256_loadu_ps(fa + 16),
               aw = _mm256_loadu_ps(fa + 24);
        __m256 bx = _mm256_loadu_ps(fb), by = _mm256_loadu_ps(fb + 8), bz = _mm256_loadu_ps(fb + 16),
               bw = _mm256_loadu_ps(fb + 24);
        // Turns four registers of two vectors each into one register per component. bw is needed
        // only to complete the transpose of b.
        transpose4(ax, ay, az, aw);
        transpose4(bx, by, bz, bw);
        __m256 x = _mm256_add_ps(_mm256_mul_ps(bx, vt), _mm256_mul_ps(ax, vu));
        __m256 y = _mm256_add_ps(_mm256_mul_ps(by, vt), _mm256_mul_ps(ay, vu));
        __m256 z = _mm256_add_ps(_mm256_mul_ps(bz, vt), _mm256_mul_ps(az, vu));
        __m256 r = invLength(x, y, z);
        x = _mm256_mul_ps(x, r);
        y = _mm256_mul_ps(y, r);
        z = _mm256_mul_ps(z, r);
        // Passing aw back in puts the w of a beside the new x, y and z; the second transpose then
        // returns every vector to its place.
        transpose4(x, y, z, aw);
        float* fd = reinterpret_cast<float*>(dst + i);
        _mm256_storeu_ps(fd, x);
        _mm256_storeu_ps(fd + 8, y);
        _mm256_storeu_ps(fd + 16, z);
        _mm256_storeu_ps(fd + 24, aw);
    }
    for (int i = full; i < count; ++i) {
        float x = b[i].x * t + a[i].x * u;
        float y = b[i].y * t + a[i].y * u;
        float z = b[i].z * t + a[i].z * u;
        float w = a[i].w;
        float r = invLengthScalar(x, y, z);
        dst[i].x = x * r;
        dst[i].y = y * r;
        dst[i].z = z * r;
        dst[i].w = w;
    }
}

// count is handed on unchecked, so zero and negative values are left to streamCopyBody.
void streamCopyKernel(char* dst, const char* src, int count) { streamCopyBody(dst, src, count); }

} // namespace mu::avx
