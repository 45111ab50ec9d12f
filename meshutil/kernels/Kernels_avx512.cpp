// AVX-512 body of the normal and tangent kernels: 16 lanes, fused multiply-adds, 14-bit estimates
// for the lanes of whole 16-element blocks and the 12-bit estimates for the remainder.
#include "meshutil/kernels/NormalKernels.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace mu {
void* alignedMalloc(uint64_t size, uint64_t alignment);
void alignedFree(void* pointer);

namespace avx512 {
namespace {

constexpr int kLanes = 16;
using V = __m512;
using M = __mmask16;
// Masked forms with every lane set: the unmasked ones trip a false uninitialised warning.
constexpr M kAll = 0xFFFF;

inline V vload(const float* p) { return _mm512_load_ps(p); }
inline void vstore(float* p, V a) { _mm512_store_ps(p, a); }
inline V vset(float a) { return _mm512_set1_ps(a); }
inline V vzero() { return _mm512_setzero_ps(); }
inline V vadd(V a, V b) { return _mm512_add_ps(a, b); }
inline V vsub(V a, V b) { return _mm512_sub_ps(a, b); }
inline V vmul(V a, V b) { return _mm512_mul_ps(a, b); }
inline V vsqrt(V a) { return _mm512_maskz_sqrt_ps(kAll, a); }
inline V vabs(V a) { return _mm512_and_ps(a, _mm512_castsi512_ps(_mm512_set1_epi32(0x7FFFFFFF))); }
inline V vneg(V a) { return _mm512_xor_ps(_mm512_set1_ps(-0.0f), a); }
inline V vmax(V a, V b) { return _mm512_maskz_max_ps(kAll, a, b); }
inline V vselect(M m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
inline M vgt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
inline M vle(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
inline M vlt(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
inline M veq(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
inline M mand(M a, M b) { return M(a & b); }
inline M mor(M a, M b) { return M(a | b); }
inline M mnot(M a) { return M(~a); }
inline void mstore(bool* out, M m)
{
    for (int l = 0; l < kLanes; ++l)
        out[l] = (m >> l) & 1;
}
inline V vfmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
inline V vfmsub(V a, V b, V c) { return _mm512_fmsub_ps(a, b, c); }
inline V vfnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
// The lanes after the last whole block take the 12-bit estimates, as the other targets do.
inline V vrcp(V a, bool whole)
{
    if (whole)
        return _mm512_maskz_rcp14_ps(kAll, a);
    __m256 lo = _mm256_rcp_ps(_mm512_maskz_extractf32x8_ps(0xFF, a, 0));
    __m256 hi = _mm256_rcp_ps(_mm512_maskz_extractf32x8_ps(0xFF, a, 1));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}
inline V vrsqrt(V a, bool whole)
{
    if (whole)
        return _mm512_maskz_rsqrt14_ps(kAll, a);
    __m256 lo = _mm256_rsqrt_ps(_mm512_maskz_extractf32x8_ps(0xFF, a, 0));
    __m256 hi = _mm256_rsqrt_ps(_mm512_maskz_extractf32x8_ps(0xFF, a, 1));
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}
inline float sacc(float sum, float x, float a)
{
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(x), _mm_set_ss(a), _mm_set_ss(sum)));
}

#include "meshutil/kernels/NormalKernelsBody.inc"

} // namespace

void generateNormalsTrianglesKernel(float3* dst, const float3* points, const int32_t* indices,
                                    int triangleCount, int vertexCount)
{
    generateNormalsTrianglesBody(dst, points, indices, triangleCount, vertexCount);
}

void generateTangentsTrianglesKernel(float4* dst, const float3* points, const float2* uv,
                                     const float3* normals, const int32_t* indices, int triangleCount,
                                     int vertexCount)
{
    generateTangentsTrianglesBody(dst, points, uv, normals, indices, triangleCount, vertexCount);
}

} // namespace avx512
} // namespace mu
