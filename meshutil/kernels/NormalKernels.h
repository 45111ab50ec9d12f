#pragma once
// Entries of the normal and tangent kernels and their three target bodies (mu::sse4, mu::avx,
// mu::avx512, beside the array kernels' bodies). An entry runs the body that the cached processor
// level selects, by the rule of the array kernels; call a body directly only on a processor that
// has its instructions (tests compare the bodies on the same inputs).
#include "meshutil/VectorTypes.h"

#include <cstdint>

namespace mu {

// Area-weighted smooth vertex normals of a triangle list into dst[0 .. vertexCount-1] (dst
// 16-byte aligned). Every index must be below vertexCount; a vertex that no triangle uses, or
// whose face normals cancel, comes out (NaN, NaN, NaN).
void generateNormalsTrianglesKernel(float3* dst, const float3* points, const int32_t* indices,
                                    int triangleCount, int vertexCount);

// Unit tangents perpendicular to the given unit normals, with the handedness of the uv mapping in
// w (+1 or -1), into dst[0 .. vertexCount-1] (dst 16-byte aligned). A triangle with two coinciding
// corners adds nothing; a vertex without usable sums gets a tangent built from the axis along
// which its normal is smallest.
void generateTangentsTrianglesKernel(float4* dst, const float3* points, const float2* uv,
                                     const float3* normals, const int32_t* indices, int triangleCount,
                                     int vertexCount);

#define MU_DECLARE_NORMAL_KERNEL_BODIES                                                                      \
    void generateNormalsTrianglesKernel(float3* dst, const float3* points, const int32_t* indices,           \
                                        int triangleCount, int vertexCount);                                 \
    void generateTangentsTrianglesKernel(float4* dst, const float3* points, const float2* uv,                \
                                         const float3* normals, const int32_t* indices, int triangleCount,   \
                                         int vertexCount);
namespace sse4 {
MU_DECLARE_NORMAL_KERNEL_BODIES
}
namespace avx {
MU_DECLARE_NORMAL_KERNEL_BODIES
}
namespace avx512 {
MU_DECLARE_NORMAL_KERNEL_BODIES
}
#undef MU_DECLARE_NORMAL_KERNEL_BODIES

// Public forms, the arguments passed to the entries unchanged.
inline void generateNormalsTriangles(float3* dst, const float3* points, const int32_t* indices,
                                     int triangleCount, int vertexCount)
{
    generateNormalsTrianglesKernel(dst, points, indices, triangleCount, vertexCount);
}
inline void generateTangentsTriangles(float4* dst, const float3* points, const float2* uv,
                                      const float3* normals, const int32_t* indices, int triangleCount,
                                      int vertexCount)
{
    generateTangentsTrianglesKernel(dst, points, uv, normals, indices, triangleCount, vertexCount);
}

} // namespace mu
