// AVX body of the normal and tangent kernels: 8 lanes, 12-bit estimates, no fused operations;
// the same operations in the same order as the SSE4 body.
#include "meshutil/kernels/NormalKernels.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace mu {
void* alignedMalloc(uint64_t size, uint64_t alignment);
void alignedFree(void* pointer);

namespace avx {
namespace {

constexpr int kLanes = 8;
using V = __m256;
using M = __m256;

inline V vload(const float* p) { return _mm256_load_ps(p); }
inline void vstore(float* p, V a) { _mm256_store_ps(p, a); }
inline V vset(float a) { return _mm256_set1_ps(a); }
inline V vzero() { return _mm256_setzero_ps(); }
inline V vadd(V a, V b) { return _mm256_add_ps(a, b); }
inline V vsub(V a, V b) { return _mm256_sub_ps(a, b); }
inline V vmul(V a, V b) { return _mm256_mul_ps(a, b); }
inline V vsqrt(V a) { return _mm256_sqrt_ps(a); }
inline V vabs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
inline V vneg(V a) { return _mm256_xor_ps(_mm256_set1_ps(-0.0f), a); }
inline V vmax(V a, V b) { return _mm256_max_ps(a, b); }
inline V vselect(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
inline M vgt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline M vle(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
inline M vlt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline M veq(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
inline M mand(M a, M b) { return _mm256_and_ps(a, b); }
inline M mor(M a, M b) { return _mm256_or_ps(a, b); }
inline M mnot(M a) { return _mm256_xor_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(-1))); }
inline void mstore(bool* out, M m)
{
    int bits = _mm256_movemask_ps(m);
    for (int l = 0; l < kLanes; ++l)
        out[l] = (bits >> l) & 1;
}
inline V vfmadd(V a, V b, V c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
inline V vfmsub(V a, V b, V c) { return _mm256_sub_ps(_mm256_mul_ps(a, b), c); }
inline V vfnmadd(V a, V b, V c) { return _mm256_sub_ps(c, _mm256_mul_ps(a, b)); }
inline V vrcp(V a, bool) { return _mm256_rcp_ps(a); }
inline V vrsqrt(V a, bool) { return _mm256_rsqrt_ps(a); }
inline float sacc(float sum, float x, float a) { return sum + x * a; }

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

} // namespace avx
} // namespace mu
