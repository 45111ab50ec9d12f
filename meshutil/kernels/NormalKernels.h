#pragma once
// Normal and tangent kernels. Their entries (generateNormalsTrianglesKernel and
// generateTangentsTrianglesKernel, rows of KernelList.h) run the body of this processor like every
// kernel entry; the functions here are the public forms.
#include <cstdint>

#include "meshutil/VectorTypes.h"
#include "meshutil/kernels/KernelEntries.h"

namespace mu {

// Area-weighted smooth vertex normals of a triangle list into dst[0 .. vertex_count-1] (dst
// 16-byte aligned). Every index must be below vertex_count; a vertex that no triangle uses, or
// whose face normals cancel, comes out (NaN, NaN, NaN).
inline void generateNormalsTriangles(float3* dst, const float3* points, const int32_t* indices,
                                     int triangle_count, int vertex_count)
{
    generateNormalsTrianglesKernel(dst, points, indices, triangle_count, vertex_count);
}

// Unit tangents perpendicular to the given unit normals, with the handedness of the uv mapping in
// w (+1 or -1), into dst[0 .. vertex_count-1] (dst 16-byte aligned). A triangle with two coinciding
// corners adds nothing; a vertex without usable sums gets a tangent built from the axis along
// which its normal is smallest.
inline void generateTangentsTriangles(float4* dst, const float3* points, const float2* uv,
                                      const float3* normals, const int32_t* indices, int triangle_count,
                                      int vertex_count)
{
    generateTangentsTrianglesKernel(dst, points, uv, normals, indices, triangle_count, vertex_count);
}

} // namespace mu
