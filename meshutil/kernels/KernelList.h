/*
 * Holds the kernel signatures once, as lists that call a row macro X for every kernel. A user
 * defines a four-parameter macro, passes it to MU_ALL_KERNELS and undefines it, which yields
 * declarations, dispatching entries or target definitions depending on that macro. Parameters and
 * arguments stay in parentheses so that their commas do not split the row; the macro then writes
 * them straight after a function name. A new row therefore also needs a body of the same name for
 * each target, or the units that define the kernels from their bodies will not compile.
 */
#pragma once
// The kernels that have one body per instruction-set target. Each row is
//   X(result, name, (parameters), (arguments))
// and expands into the public entry in namespace mu (KernelEntries.h, dispatched in
// KernelEntries.cpp) and into the kernel of every target in mu::sse4, mu::avx and mu::avx512
// (KernelBodies.h), so all of them share one signature. A target's kernels are its unit
// Kernels_<target>.cpp: the family bodies (AllBodies.inc: ArrayKernelsBody.inc,
// ConvertersBody.inc, NormalKernelsBody.inc) compiled over that target's vector operations.
// Counts are signed 32-bit; a count of zero or less does nothing.
#include <cstdint>

#include "meshutil/VectorTypes.h"

// The scaleKernel row, given to MU_DEFINE_KERNEL_FROM_BODY, becomes void scaleKernel (float* data,
// float s, int count) { return body::scaleKernel (data, s, count); }. The last column must repeat
// the parameter names in order: swapping two of the same type, such as min and max, still compiles
// but exchanges the results. Types are written from the global namespace because rows expand
// inside mu and its nested target namespaces. The min and max outputs are references, so they pass
// through entry and target kernel to the caller's variables.
#define MU_ARRAY_KERNELS(X)                                                                                  \
    X(uint64_t, sumInt32Kernel, (const uint32_t* data, int count), (data, count))                            \
    X(bool, nearEqualKernel, (const float* a, const float* b, int count, float eps), (a, b, count, eps))     \
    X(void, mulPointsKernel,                                                                                 \
      (const ::mu::float4x4& m, const ::mu::float3* src, ::mu::float3* dst, int count),                      \
      (m, src, dst, count))                                                                                  \
    X(void, mulVectorsKernel,                                                                                \
      (const ::mu::float4x4& m, const ::mu::float3* src, ::mu::float3* dst, int count),                      \
      (m, src, dst, count))                                                                                  \
    X(void, minMaxIntKernel, (const int32_t* src, int count, int32_t& min, int32_t& max),                    \
      (src, count, min, max))                                                                                \
    X(void, minMaxFloatKernel, (const float* src, int count, float& min, float& max),                        \
      (src, count, min, max))                                                                                \
    X(void, minMaxFloat2Kernel, (const ::mu::float2* src, int count, ::mu::float2& min, ::mu::float2& max),  \
      (src, count, min, max))                                                                                \
    X(void, minMaxFloat3Kernel, (const ::mu::float3* src, int count, ::mu::float3& min, ::mu::float3& max),  \
      (src, count, min, max))                                                                                \
    X(void, minMaxFloat4Kernel, (const ::mu::float4* src, int count, ::mu::float4& min, ::mu::float4& max),  \
      (src, count, min, max))                                                                                \
    X(void, invertXFloat3Kernel, (::mu::float3 * data, int count), (data, count))                            \
    X(void, invertXFloat4Kernel, (::mu::float4 * data, int count), (data, count))                            \
    X(void, scaleKernel, (float* data, float s, int count), (data, s, count))                                \
    X(void, normalizeKernel, (::mu::float3 * data, int count), (data, count))                                \
    X(void, lerpKernel, (float* dst, const float* a, const float* b, int count, float t),                    \
      (dst, a, b, count, t))                                                                                 \
    X(void, lerpNormalsKernel,                                                                               \
      (::mu::float3 * dst, const ::mu::float3* a, const ::mu::float3* b, int count, float t),                \
      (dst, a, b, count, t))                                                                                 \
    X(void, lerpTangentsKernel,                                                                              \
      (::mu::float4 * dst, const ::mu::float4* a, const ::mu::float4* b, int count, float t),                \
      (dst, a, b, count, t))                                                                                 \
    X(void, streamCopyKernel, (char* dst, const char* src, int count), (dst, src, count))

// Sample-format converters: (destination, source, sample count).
#define MU_CONVERTER_KERNELS(X)                                                                              \
    X(void, floatToHalfKernel, (uint16_t * dst, const float* src, int count), (dst, src, count))             \
    X(void, halfToFloatKernel, (float* dst, const uint16_t* src, int count), (dst, src, count))              \
    X(void, floatToSnorm8Kernel, (int8_t * dst, const float* src, int count), (dst, src, count))             \
    X(void, snorm8ToFloatKernel, (float* dst, const int8_t* src, int count), (dst, src, count))              \
    X(void, floatToUnorm8Kernel, (uint8_t * dst, const float* src, int count), (dst, src, count))            \
    X(void, unorm8ToFloatKernel, (float* dst, const uint8_t* src, int count), (dst, src, count))             \
    X(void, floatToUnorm8nKernel, (uint8_t * dst, const float* src, int count), (dst, src, count))           \
    X(void, unorm8nToFloatKernel, (float* dst, const uint8_t* src, int count), (dst, src, count))            \
    X(void, floatToSnorm16Kernel, (int16_t * dst, const float* src, int count), (dst, src, count))           \
    X(void, snorm16ToFloatKernel, (float* dst, const int16_t* src, int count), (dst, src, count))            \
    X(void, floatToUnorm16Kernel, (uint16_t * dst, const float* src, int count), (dst, src, count))          \
    X(void, unorm16ToFloatKernel, (float* dst, const uint16_t* src, int count), (dst, src, count))           \
    X(void, floatToSnorm24Kernel, (uint8_t * dst, const float* src, int count), (dst, src, count))           \
    X(void, snorm24ToFloatKernel, (float* dst, const uint8_t* src, int count), (dst, src, count))            \
    X(void, floatToSnorm32Kernel, (int32_t * dst, const float* src, int count), (dst, src, count))           \
    X(void, snorm32ToFloatKernel, (float* dst, const int32_t* src, int count), (dst, src, count))

// Normal and tangent kernels over indexed triangle lists (contracts in NormalKernels.h).
#define MU_NORMAL_KERNELS(X)                                                                                 \
    X(void, generateNormalsTrianglesKernel,                                                                  \
      (::mu::float3 * dst, const ::mu::float3* points, const int32_t* indices, int triangle_count,           \
       int vertex_count),                                                                                    \
      (dst, points, indices, triangle_count, vertex_count))                                                  \
    X(void, generateTangentsTrianglesKernel,                                                                 \
      (::mu::float4 * dst, const ::mu::float3* points, const ::mu::float2* uv, const ::mu::float3* normals,  \
       const int32_t* indices, int triangle_count, int vertex_count),                                        \
      (dst, points, uv, normals, indices, triangle_count, vertex_count))

// Every kernel with three bodies. A further family adds its list here.
#define MU_ALL_KERNELS(X)                                                                                    \
    MU_ARRAY_KERNELS(X)                                                                                      \
    MU_CONVERTER_KERNELS(X)                                                                                  \
    MU_NORMAL_KERNELS(X)
