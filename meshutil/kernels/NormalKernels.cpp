/*
 * Chooses the AVX-512, AVX or SSE4 body of the normal and tangent kernels on each call, from the
 * cached instruction-set level, and passes the arguments on unchanged. The two entries repeat the
 * same switch, so a further target needs a case in both and its own pair of functions in a
 * namespace.
 */
#include "meshutil/kernels/NormalKernels.h"

#include <cstdlib>

#include "meshutil/kernels/ISALevel.h"

namespace mu {

void generateNormalsTrianglesKernel(float3* dst, const float3* points, const int32_t* indices,
                                    int triangleCount, int vertexCount)
{
    switch (kernelTargetForLevel(cachedISALevel())) {
    case KernelTarget::avx512:
        return avx512::generateNormalsTrianglesKernel(dst, points, indices, triangleCount, vertexCount);
    case KernelTarget::avx:
        return avx::generateNormalsTrianglesKernel(dst, points, indices, triangleCount, vertexCount);
    case KernelTarget::sse4:
        return sse4::generateNormalsTrianglesKernel(dst, points, indices, triangleCount, vertexCount);
    case KernelTarget::none: break;
    }
    // Reached for KernelTarget::none, as the other cases return. There is no scalar body to fall
    // back on here, so the process ends instead of returning with dst unwritten.
    std::abort();
}

void generateTangentsTrianglesKernel(float4* dst, const float3* points, const float2* uv,
                                     const float3* normals, const int32_t* indices, int triangleCount,
                                     int vertexCount)
{
    switch (kernelTargetForLevel(cachedISALevel())) {
    case KernelTarget::avx512:
        return avx512::generateTangentsTrianglesKernel(dst, points, uv, normals, indices, triangleCount,
                                                       vertexCount);
    case KernelTarget::avx:
        return avx::generateTangentsTrianglesKernel(dst, points, uv, normals, indices, triangleCount,
                                                    vertexCount);
    case KernelTarget::sse4:
        return sse4::generateTangentsTrianglesKernel(dst, points, uv, normals, indices, triangleCount,
                                                     vertexCount);
    case KernelTarget::none: break;
    }
    std::abort();
}

} // namespace mu
