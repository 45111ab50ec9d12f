// SSE4.1 bodies of the array kernels: blocks of 4 lanes of 32 bits.
// Helpers live in an unnamed namespace, and no inline function or template of a shared header
// is used here (a weak symbol could let the linker pick code of this target for another one).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "meshutil/kernels/KernelBodies.h"

namespace mu::sse4 {

namespace {

// Must stay a power of two for the rounding count & ~(kWidth - 1), which turns 11 into 8 and
// leaves 3 for the tail. Literal 4s in the register offsets depend on it too.
constexpr int kWidth = 4;

// Lanes below n set, the others clear (0 <= n <= 4).
[[gnu::always_inline]] inline __m128 laneMask(int n)
{
    // Compares n with each lane number: n = 3 is greater than 0, 1 and 2 but not 3, so the first
    // three lanes become all ones. The result is a bit pattern for _mm_and_ps, not a number.
    return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3)));
}

// The partial last block of the plain-float kernels: the first n (1 to 3) floats, the rest zero;
// and its store of the first n lanes. No byte past the n floats is touched.
[[gnu::always_inline]] inline __m128 loadPartial(const float* p, int n)
{
    // The single-float load clears the upper three lanes.
    if (n == 1)
        return _mm_load_ss(p);
    // An 8-byte load of two floats, upper half cleared. For n = 3 the third float is moved into
    // lane 2, and lane 3 receives the zero beside it. Any n other than 1 or 2 takes this last
    // path, so callers must keep to 1 to 3.
    __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return n == 2 ? two : _mm_movelh_ps(two, _mm_load_ss(p + 2));
}

// Counterpart of loadPartial. SSE has no cheap masked store, so the lanes are written as one
// float, two floats, or two and then one.
[[gnu::always_inline]] inline void storePartial(float* p, __m128 v, int n)
{
    if (n == 1) {
        _mm_store_ss(p, v);
        return;
    }
    // Writes lanes 0 and 1 as 8 bytes. For n = 3, lane 2 is first moved down to lane 0, because
    // the single-float store takes it from there.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    if (n == 3)
        _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// Four packed float3 (12 floats) regrouped into one register per component, and back.
struct Soa3 {
    // Lane j of each register belongs to element j of the block of four.
    __m128 x, y, z;
};

// Reads exactly 12 floats, so four whole elements must exist, with float3 packed to 12 bytes. A
// shuffle can take two lanes from each operand, so two helper registers first bring the scattered
// values together.
[[gnu::always_inline]] inline Soa3 load3(const float3* p)
{
    const float* f = reinterpret_cast<const float*>(p);
    __m128 a = _mm_loadu_ps(f);     // x0 y0 z0 x1
    __m128 b = _mm_loadu_ps(f + 4); // y1 z1 x2 y2
    __m128 c = _mm_loadu_ps(f + 8); // z2 x3 y3 z3
    __m128 x2y2x3y3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    __m128 y0z0y1z1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
    // x takes lanes 0 and 3 of a, then x2 and x3 from the first helper. y draws on both helpers,
    // and z on the second helper plus lanes 0 and 3 of c.
    return {_mm_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0)),
            _mm_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0)),
            _mm_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1))};
}

// Undoes load3 and writes exactly 12 floats. The layout of the three output registers is the one
// noted at the loads there.
[[gnu::always_inline]] inline void store3(float3* p, __m128 x, __m128 y, __m128 z)
{
    __m128 xy01 = _mm_unpacklo_ps(x, y); // x0 y0 x1 y1
    __m128 xy23 = _mm_unpackhi_ps(x, y); // x2 y2 x3 y3
    // An output such as x0 y0 z0 x1 mixes three sources, more than one shuffle can take. Each
    // helper pairs two of the values needed, duplicated, so that the final shuffle can pick them
    // with lanes 0 and 2.
    __m128 z0z0x1x1 = _mm_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));
    __m128 y1y1z1z1 = _mm_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));
    __m128 z2z2x3x3 = _mm_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 y3y3z3z3 = _mm_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3));
    float* f = reinterpret_cast<float*>(p);
    _mm_storeu_ps(f, _mm_shuffle_ps(xy01, z0z0x1x1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(y1y1z1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(z2z2x3x3, y3y3z3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Single-lane form of the square root in invLength, rounded the same way.
[[gnu::always_inline]] inline float sqrtScalar(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }
// Single-lane form of the 12-bit estimate, with a relative error of up to 1.5·2^-12;
// invLengthScalar refines it.
[[gnu::always_inline]] inline float rcpScalar(float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); }

// The refined reciprocal length of the normalizing kernels.
[[gnu::always_inline]] inline __m128 invLength(__m128 x, __m128 y, __m128 z)
{
    // x·x and y·y are added first, then z·z, each step rounded. The scalar version keeps this
    // grouping, since another order could change the last bit.
    __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    __m128 len = _mm_sqrt_ps(q);
    __m128 r0 = _mm_rcp_ps(len);
    // One Newton step for 1 / len, which squares the relative error: about 3.7e-4 at worst becomes
    // about 1.3e-7, close to float precision. For len = 2 and r0 = 0.49 it gives (2 - 0.98)·0.49 =
    // 0.4998. A zero length makes r0 infinite and the result NaN.
    return _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(len, r0)), r0);
}

// The operations of invLength in the same order on one element. Both start from the 12-bit
// estimate, so blocks and tail reach the same precision.
[[gnu::always_inline]] inline float invLengthScalar(float x, float y, float z)
{
    float len = sqrtScalar((x * x + y * y) + z * z);
    float r0 = rcpScalar(len);
    return (2.0f - len * r0) * r0;
}

// Running minima and maxima over whole blocks of 4 elements of `C` floats each (C registers per
// block), sorted into components at the end; the remaining elements one at a time. The loops
// over registers are unrolled so the running values stay in registers.
template <int C>
void minMaxFloats(const float* src, int count, float* out_min, float* out_max)
{
    // An empty array leaves out_min and out_max as they were.
    if (count <= 0)
        return;
    float mn[C], mx[C];
    int blocks = count / kWidth;
    // Element 0 seeds the results when there are fewer than 4 elements, so the tail then begins at
    // element 1.
    int done = 1;
    if (blocks > 0) {
        // The data stays interleaved. A block is 4·C floats, a multiple of C, so a given lane
        // meets the same component in every block, and the regrouping can wait until the end.
        __m128 vmin[C], vmax[C];
#pragma GCC unroll 4
        for (int r = 0; r < C; ++r)
            vmin[r] = vmax[r] = _mm_loadu_ps(src + 4 * r);
        const float* p = src + kWidth * C;
        // Block 0 is the seed, so the comparison starts with the second block.
        for (int b = 1; b < blocks; ++b, p += kWidth * C) {
#pragma GCC unroll 4
            for (int r = 0; r < C; ++r) {
                __m128 v = _mm_loadu_ps(p + 4 * r);
                vmin[r] = _mm_min_ps(vmin[r], v);
                vmax[r] = _mm_max_ps(vmax[r], v);
            }
        }
        // Holds the running values in memory order. For C = 3, lane 0 of register 1 is entry 4,
        // and 4 % 3 = 1 makes it a y.
        float lanes_min[kWidth * C], lanes_max[kWidth * C];
#pragma GCC unroll 4
        for (int r = 0; r < C; ++r) {
            _mm_storeu_ps(lanes_min + 4 * r, vmin[r]);
            _mm_storeu_ps(lanes_max + 4 * r, vmax[r]);
        }
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            mn[c] = lanes_min[c];
            mx[c] = lanes_max[c];
        }
        // Entries 0 to C - 1 are already in mn and mx. The rest fold into their own component: for
        // C = 3, entry 5 goes to component 2, the z.
        for (int k = C; k < kWidth * C; ++k) {
            int c = k % C;
            mn[c] = lanes_min[k] < mn[c] ? lanes_min[k] : mn[c];
            mx[c] = lanes_max[k] > mx[c] ? lanes_max[k] : mx[c];
        }
        done = blocks * kWidth;
    } else {
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c)
            mn[c] = mx[c] = src[c];
    }
    // Widened before multiplying, since done·C can exceed the range of int for very large arrays
    // even though count itself fits.
    const float* p = src + ptrdiff_t(done) * C;
    for (int i = done; i < count; ++i, p += C) {
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            mn[c] = p[c] < mn[c] ? p[c] : mn[c];
            mx[c] = p[c] > mx[c] ? p[c] : mx[c];
        }
    }
#pragma GCC unroll 4
    // Results go out once, after the last read of src, so the outputs may overlap the input.
    for (int c = 0; c < C; ++c) {
        out_min[c] = mn[c];
        out_max[c] = mx[c];
    }
}

// One line in four 16-byte non-temporal stores.
inline void copyLine(char* dst, const char* src)
{
    // All 64 bytes are loaded before the first store. The loads accept any alignment, but each
    // streaming store needs a 16-byte aligned dst and faults otherwise.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
}

#include "meshutil/kernels/StreamCopyBody.inc"

} // namespace

// Sums unsigned 32-bit words without loss: fewer than 2^31 of them, each below 2^32, stay under
// 2^63. An empty array gives 0.
uint64_t sumInt32Kernel(const uint32_t* data, int count)
{
    if (count <= 0)
        return 0;
    // Even words by mask, odd words by shift: both zero-extended into 64-bit lanes.
    const __m128i low_words = _mm_set1_epi64x(0xFFFFFFFF);
    // Words 0 and 2 of each register collect in one accumulator, words 1 and 3 in the other.
    // Addition does not care about the order, so no shuffle is needed to widen the values.
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        even = _mm_add_epi64(even, _mm_and_si128(v, low_words));
        odd = _mm_add_epi64(odd, _mm_srli_epi64(v, 32));
    }
    if (full < count) {
        // The integers travel through the float helper because it handles 1 to 3 words. It
        // consists of plain moves, which keep every bit pattern, and the unused lanes are zero and
        // add nothing.
        __m128i v = _mm_castps_si128(loadPartial(reinterpret_cast<const float*>(data + full), count - full));
        even = _mm_add_epi64(even, _mm_and_si128(v, low_words));
        odd = _mm_add_epi64(odd, _mm_srli_epi64(v, 32));
    }
    __m128i acc = _mm_add_epi64(even, odd);
    // Adds the two 64-bit lanes as unsigned values.
    return uint64_t(_mm_extract_epi64(acc, 0)) + uint64_t(_mm_extract_epi64(acc, 1));
}

// Returns false at the first block with eps <= |a - b|, so a difference equal to eps is already
// too large, and eps = 0 rejects even identical values. A NaN difference fails the comparison and
// does not cause a false. Empty arrays count as equal.
bool nearEqualKernel(const float* a, const float* b, int count, float eps)
{
    if (count <= 0)
        return true;
    // Clears the sign bit, which is the absolute value of a float.
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 veps = _mm_set1_ps(eps);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        __m128 d = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), abs_mask);
        if (_mm_movemask_ps(_mm_cmple_ps(veps, d)))
            return false;
    }
    if (full < count) {
        int n = count - full;
        __m128 d = _mm_and_ps(_mm_sub_ps(loadPartial(a + full, n), loadPartial(b + full, n)), abs_mask);
        // Both partial loads pad with zeros, so the padding lanes show a difference of 0. The lane
        // mask removes them, leaving the decision to the n real elements.
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(veps, d), laneMask(n))))
            return false;
    }
    return true;
}

// Computes ((m[c]·x + m[4+c]·y) + m[8+c]·z) + m[12+c] for each component c, with every step
// rounded.
void mulPointsKernel(const float4x4& m, const float3* src, float3* dst, int count)
{
    if (count <= 0)
        return;
    // The matrix is stored with the factors of x first, then those of y, those of z, and the
    // translation, four floats each. The fourth float of each group is not read, so there is no
    // division by w.
    const float* e = m.m;
    const __m128 m0 = _mm_set1_ps(e[0]), m1 = _mm_set1_ps(e[1]), m2 = _mm_set1_ps(e[2]);
    const __m128 m4 = _mm_set1_ps(e[4]), m5 = _mm_set1_ps(e[5]), m6 = _mm_set1_ps(e[6]);
    const __m128 m8 = _mm_set1_ps(e[8]), m9 = _mm_set1_ps(e[9]), m10 = _mm_set1_ps(e[10]);
    const __m128 m12 = _mm_set1_ps(e[12]), m13 = _mm_set1_ps(e[13]), m14 = _mm_set1_ps(e[14]);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        // The block is loaded completely before it is stored, so src and dst may be the same
        // array. Arrays shifted against each other by a few elements would feed results back in as
        // input.
        Soa3 v = load3(src + i);
        __m128 x = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, v.x), _mm_mul_ps(m4, v.y)), _mm_mul_ps(m8, v.z)), m12);
        __m128 y = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(m1, v.x), _mm_mul_ps(m5, v.y)), _mm_mul_ps(m9, v.z)), m13);
        __m128 z = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(m2, v.x), _mm_mul_ps(m6, v.y)), _mm_mul_ps(m10, v.z)), m14);
        store3(dst + i, x, y, z);
    }
    for (int i = full; i < count; ++i) {
        // Local copies keep the inputs intact when dst[i] is src[i]. The parentheses below repeat
        // the grouping of the vector code, so blocks and tail round alike.
        float x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = ((e[0] * x + e[4] * y) + e[8] * z) + e[12];
        dst[i].y = ((e[1] * x + e[5] * y) + e[9] * z) + e[13];
        dst[i].z = ((e[2] * x + e[6] * y) + e[10] * z) + e[14];
    }
}

// Applies the 3x3 part of the matrix and leaves out elements 12 to 14, so a translation has no
// effect on the result. Lengths are not restored afterwards.
void mulVectorsKernel(const float4x4& m, const float3* src, float3* dst, int count)
{
    if (count <= 0)
        return;
    const float* e = m.m;
    const __m128 m0 = _mm_set1_ps(e[0]), m1 = _mm_set1_ps(e[1]), m2 = _mm_set1_ps(e[2]);
    const __m128 m4 = _mm_set1_ps(e[4]), m5 = _mm_set1_ps(e[5]), m6 = _mm_set1_ps(e[6]);
    const __m128 m8 = _mm_set1_ps(e[8]), m9 = _mm_set1_ps(e[9]), m10 = _mm_set1_ps(e[10]);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 v = load3(src + i);
        __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, v.x), _mm_mul_ps(m4, v.y)), _mm_mul_ps(m8, v.z));
        __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m1, v.x), _mm_mul_ps(m5, v.y)), _mm_mul_ps(m9, v.z));
        __m128 z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m2, v.x), _mm_mul_ps(m6, v.y)), _mm_mul_ps(m10, v.z));
        store3(dst + i, x, y, z);
    }
    for (int i = full; i < count; ++i) {
        // Read before dst is written, which keeps the tail valid in place.
        float x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = (e[0] * x + e[4] * y) + e[8] * z;
        dst[i].y = (e[1] * x + e[5] * y) + e[9] * z;
        dst[i].z = (e[2] * x + e[6] * y) + e[10] * z;
    }
}

// Compares as signed values. With no elements, min and max keep their old contents.
void minMaxIntKernel(const int32_t* src, int count, int32_t& min, int32_t& max)
{
    if (count <= 0)
        return;
    int32_t mn = src[0], mx = src[0];
    int done = 1;
    int blocks = count / kWidth;
    if (blocks > 0) {
        // Seeding from the first block makes a start value such as INT32_MIN unnecessary.
        __m128i vmin = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m128i vmax = vmin;
        for (int i = kWidth; i < blocks * kWidth; i += kWidth) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            vmin = _mm_min_epi32(vmin, v);
            vmax = _mm_max_epi32(vmax, v);
        }
        // Swapping the halves and then the neighbours brings the smallest value into every lane:
        // 7, 3, 9, 5 becomes 7, 3, 7, 3 and then 3, 3, 3, 3. Lane 0 can then be read off; the
        // maximum works the same way.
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

void minMaxFloat2Kernel(const float2* src, int count, float2& min, float2& max)
{
    // The template fills C consecutive floats from &min.x and &max.x, so this and the float3 and
    // float4 variants need their members laid out in order without gaps.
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

// The sign of every x is flipped with an exclusive or: the same as multiplying by a -1, 1, 1
// pattern, but exact for NaN too, and y, z, w are left bit for bit.
void invertXFloat3Kernel(float3* data, int count)
{
    if (count <= 0)
        return;
    // The x values of four packed vectors are floats 0, 3, 6 and 9: lanes 0 and 3 of the first
    // register, lane 2 of the second, lane 1 of the third. Each register needs its own mask, and
    // the pattern starts again after 12 floats.
    const __m128 s0 = _mm_castsi128_ps(_mm_setr_epi32(int(0x80000000), 0, 0, int(0x80000000)));
    const __m128 s1 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, int(0x80000000), 0));
    const __m128 s2 = _mm_castsi128_ps(_mm_setr_epi32(0, int(0x80000000), 0, 0));
    int full = count & ~(kWidth - 1);
    float* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < full; i += kWidth, f += 3 * kWidth) {
        _mm_storeu_ps(f, _mm_xor_ps(_mm_loadu_ps(f), s0));
        _mm_storeu_ps(f + 4, _mm_xor_ps(_mm_loadu_ps(f + 4), s1));
        _mm_storeu_ps(f + 8, _mm_xor_ps(_mm_loadu_ps(f + 8), s2));
    }
    // The remaining 1 to 3 elements; negation flips the sign bit here too, so 0 becomes -0 as in
    // the blocks.
    for (int i = full; i < count; ++i)
        data[i].x = -data[i].x;
}

void invertXFloat4Kernel(float4* data, int count)
{
    if (count <= 0)
        return;
    // A register holds exactly one float4, so x is lane 0 in all of them.
    const __m128 s = _mm_castsi128_ps(_mm_setr_epi32(int(0x80000000), 0, 0, 0));
    int full = count & ~(kWidth - 1);
    float* f = reinterpret_cast<float*>(data);
    for (int i = 0; i < full; i += kWidth, f += 4 * kWidth) {
        _mm_storeu_ps(f, _mm_xor_ps(_mm_loadu_ps(f), s));
        _mm_storeu_ps(f + 4, _mm_xor_ps(_mm_loadu_ps(f + 4), s));
        _mm_storeu_ps(f + 8, _mm_xor_ps(_mm_loadu_ps(f + 8), s));
        _mm_storeu_ps(f + 12, _mm_xor_ps(_mm_loadu_ps(f + 12), s));
    }
    for (int i = full; i < count; ++i)
        data[i].x = -data[i].x;
}

// Scales in place; count is in floats, not in vectors.
void scaleKernel(float* data, float s, int count)
{
    if (count <= 0)
        return;
    const __m128 vs = _mm_set1_ps(s);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth)
        _mm_storeu_ps(data + i, _mm_mul_ps(_mm_loadu_ps(data + i), vs));
    // Loads and stores the same 1 to 3 lanes, so floats after the array are neither read nor
    // changed.
    if (full < count)
        storePartial(data + full, _mm_mul_ps(loadPartial(data + full, count - full), vs), count - full);
}

// Overwrites each vector with its unit vector. A zero vector turns into NaN, as its reciprocal
// length is NaN.
void normalizeKernel(float3* data, int count)
{
    if (count <= 0)
        return;
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 v = load3(data + i);
        __m128 r = invLength(v.x, v.y, v.z);
        store3(data + i, _mm_mul_ps(v.x, r), _mm_mul_ps(v.y, r), _mm_mul_ps(v.z, r));
    }
    for (int i = full; i < count; ++i) {
        float3& v = data[i];
        // Needs the old values of all three components, so it comes before the first assignment
        // through v.
        float r = invLengthScalar(v.x, v.y, v.z);
        v.x = v.x * r;
        v.y = v.y * r;
        v.z = v.z * r;
    }
}

void lerpKernel(float* dst, const float* a, const float* b, int count, float t)
{
    if (count <= 0)
        return;
    // The weights are not limited to 0 to 1: t = -0.5 gives u = 1.5, which extrapolates beyond a.
    const float u = 1.0f - t;
    const __m128 vt = _mm_set1_ps(t), vu = _mm_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        // Both products are rounded before the sum. Each block is read before its store, so dst
        // may be a or b itself.
        __m128 r = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b + i), vt), _mm_mul_ps(_mm_loadu_ps(a + i), vu));
        _mm_storeu_ps(dst + i, r);
    }
    if (full < count) {
        int n = count - full;
        __m128 r =
            _mm_add_ps(_mm_mul_ps(loadPartial(b + full, n), vt), _mm_mul_ps(loadPartial(a + full, n), vu));
        storePartial(dst + full, r, n);
    }
}

// A straight blend shortens unit vectors, so each result is scaled back to length 1: (1, 0, 0) and
// (0, 0, 1) at t = 0.5 blend to length 0.707. Opposite normals that cancel exactly give NaN.
void lerpNormalsKernel(float3* dst, const float3* a, const float3* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m128 vt = _mm_set1_ps(t), vu = _mm_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        Soa3 va = load3(a + i), vb = load3(b + i);
        __m128 x = _mm_add_ps(_mm_mul_ps(vb.x, vt), _mm_mul_ps(va.x, vu));
        __m128 y = _mm_add_ps(_mm_mul_ps(vb.y, vt), _mm_mul_ps(va.y, vu));
        __m128 z = _mm_add_ps(_mm_mul_ps(vb.z, vt), _mm_mul_ps(va.z, vu));
        __m128 r = invLength(x, y, z);
        store3(dst + i, _mm_mul_ps(x, r), _mm_mul_ps(y, r), _mm_mul_ps(z, r));
    }
    for (int i = full; i < count; ++i) {
        // The same products and sums as in the blocks. Writing starts after all inputs of the
        // element are read, so dst may equal a or b.
        float x = b[i].x * t + a[i].x * u;
        float y = b[i].y * t + a[i].y * u;
        float z = b[i].z * t + a[i].z * u;
        float r = invLengthScalar(x, y, z);
        dst[i].x = x * r;
        dst[i].y = y * r;
        dst[i].z = z * r;
    }
}

// Blends and normalizes x, y, z and carries w over from a, so b's w plays no part at any t.
void lerpTangentsKernel(float4* dst, const float4* a, const float4* b, int count, float t)
{
    if (count <= 0)
        return;
    const float u = 1.0f - t;
    const __m128 vt = _mm_set1_ps(t), vu = _mm_set1_ps(u);
    int full = count & ~(kWidth - 1);
    for (int i = 0; i < full; i += kWidth) {
        const float* fa = reinterpret_cast<const float*>(a + i);
        const float* fb = reinterpret_cast<const float*>(b + i);
        __m128 ax = _mm_loadu_ps(fa), ay = _mm_loadu_ps(fa + 4), az = _mm_loadu_ps(fa + 8),
               aw = _mm_loadu_ps(fa + 12);
        __m128 bx = _mm_loadu_ps(fb), by = _mm_loadu_ps(fb + 4), bz = _mm_loadu_ps(fb + 8),
               bw = _mm_loadu_ps(fb + 12);
        // Each register holds one vector before the transpose and one component of all four after
        // it. bw only completes b's fourth row.
        _MM_TRANSPOSE4_PS(ax, ay, az, aw);
        _MM_TRANSPOSE4_PS(bx, by, bz, bw);
        __m128 x = _mm_add_ps(_mm_mul_ps(bx, vt), _mm_mul_ps(ax, vu));
        __m128 y = _mm_add_ps(_mm_mul_ps(by, vt), _mm_mul_ps(ay, vu));
        __m128 z = _mm_add_ps(_mm_mul_ps(bz, vt), _mm_mul_ps(az, vu));
        // w is left out of the length, so only the direction is normalized.
        __m128 r = invLength(x, y, z);
        x = _mm_mul_ps(x, r);
        y = _mm_mul_ps(y, r);
        z = _mm_mul_ps(z, r);
        // The same transpose turns components back into vectors. aw was not changed in between, so
        // each vector gets a's w back bit for bit.
        _MM_TRANSPOSE4_PS(x, y, z, aw);
        float* fd = reinterpret_cast<float*>(dst + i);
        _mm_storeu_ps(fd, x);
        _mm_storeu_ps(fd + 4, y);
        _mm_storeu_ps(fd + 8, z);
        _mm_storeu_ps(fd + 12, aw);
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

// streamCopyBody is reached through the textual include inside the unnamed namespace, placed after
// copyLine, so this target has its own copy built on the 16-byte stores above.
void streamCopyKernel(char* dst, const char* src, int count) { streamCopyBody(dst, src, count); }

} // namespace mu::sse4
