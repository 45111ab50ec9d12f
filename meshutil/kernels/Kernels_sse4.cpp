// SSE4 body of the normal and tangent kernels: 4 lanes, 12-bit estimates, no fused operations.
#include "meshutil/kernels/NormalKernels.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace mu {
void* alignedMalloc(uint64_t size, uint64_t alignment);
void alignedFree(void* pointer);

namespace sse4 {
namespace {

constexpr int kLanes = 4;
using V = __m128;
using M = __m128;

inline V vload(const float* p) { return _mm_load_ps(p); }
inline void vstore(float* p, V a) { _mm_store_ps(p, a); }
inline V vset(float a) { return _mm_set1_ps(a); }
inline V vzero() { return _mm_setzero_ps(); }
inline V vadd(V a, V b) { return _mm_add_ps(a, b); }
inline V vsub(V a, V b) { return _mm_sub_ps(a, b); }
inline V vmul(V a, V b) { return _mm_mul_ps(a, b); }
inline V vsqrt(V a) { return _mm_sqrt_ps(a); }
inline V vabs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
inline V vneg(V a) { return _mm_xor_ps(_mm_set1_ps(-0.0f), a); }
inline V vmax(V a, V b) { return _mm_max_ps(a, b); }
inline V vselect(M m, V a, V b) { return _mm_blendv_ps(b, a, m); }
inline M vgt(V a, V b) { return _mm_cmpgt_ps(a, b); }
inline M vle(V a, V b) { return _mm_cmple_ps(a, b); }
inline M vlt(V a, V b) { return _mm_cmplt_ps(a, b); }
inline M veq(V a, V b) { return _mm_cmpeq_ps(a, b); }
inline M mand(M a, M b) { return _mm_and_ps(a, b); }
inline M mor(M a, M b) { return _mm_or_ps(a, b); }
inline M mnot(M a) { return _mm_xor_ps(a, _mm_castsi128_ps(_mm_set1_epi32(-1))); }
inline void mstore(bool* out, M m)
{
    int bits = _mm_movemask_ps(m);
    for (int l = 0; l < kLanes; ++l)
        out[l] = (bits >> l) & 1;
}
inline V vfmadd(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline V vfmsub(V a, V b, V c) { return _mm_sub_ps(_mm_mul_ps(a, b), c); }
inline V vfnmadd(V a, V b, V c) { return _mm_sub_ps(c, _mm_mul_ps(a, b)); }
inline V vrcp(V a, bool) { return _mm_rcp_ps(a); }
inline V vrsqrt(V a, bool) { return _mm_rsqrt_ps(a); }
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

} // namespace sse4
} // namespace mu
