/*
 * Gives the kernels typed interfaces by converting element arrays and counts to what each kernel
 * entry expects. Kernels that treat all components alike get a flat float array and a count
 * multiplied by the component count; those that need to know where a vector starts get the typed
 * pointer and the element count unchanged. Only the streaming copy does more than a single call,
 * splitting large sizes into pieces.
 */
#include "meshutil/kernels/Kernels.h"

#include <algorithm>

namespace mu {

namespace {

// Element arrays as the flat float arrays of the kernels that count floats.
template <class T>
const float* floats(const T* p)
{
    // The flat view relies on elements being packed floats without padding, so that element i of a
    // float3 array starts at float 3 * i.
    return reinterpret_cast<const float*>(p);
}
template <class T>
float* floats(T* p)
{
    return reinterpret_cast<float*>(p);
}

} // namespace

uint64_t sumInt32(const void* data, uint64_t size)
{
    // The division drops an incomplete last word: a size of 10 gives a count of 2, and bytes 8 and
    // 9 are not read.
    return sumInt32Kernel(static_cast<const uint32_t*>(data), int(size / 4));
}

bool nearEqual(const float2* a, const float2* b, int count, float eps)
{
    return nearEqualKernel(floats(a), floats(b), count * 2, eps);
}

bool nearEqual(const float3* a, const float3* b, int count, float eps)
{
    // Two float3 elements are compared as 6 floats; passing the plain count would leave the last 4
    // unchecked.
    return nearEqualKernel(floats(a), floats(b), count * 3, eps);
}

bool nearEqual(const float4* a, const float4* b, int count, float eps)
{
    return nearEqualKernel(floats(a), floats(b), count * 4, eps);
}

void mulPoints(const float4x4& m, const float3* src, float3* dst, int count)
{
    mulPointsKernel(m, src, dst, count);
}

void mulVectors(const float4x4& m, const float3* src, float3* dst, int count)
{
    mulVectorsKernel(m, src, dst, count);
}

void minMax(const float3* src, int count, float3& min, float3& max)
{
    minMaxFloat3Kernel(src, count, min, max);
}

void invertX(float3* data, int count) { invertXFloat3Kernel(data, count); }

void invertX(float4* data, int count) { invertXFloat4Kernel(data, count); }

// The same factor applies to each component, so vector boundaries do not matter and the array can
// be scaled as count * 3 floats.
void scale(float3* data, float s, int count) { scaleKernel(floats(data), s, count * 3); }

void normalize(float3* data, int count) { normalizeKernel(data, count); }

void lerp(float2* dst, const float2* a, const float2* b, int count, float t)
{
    lerpKernel(floats(dst), floats(a), floats(b), count * 2, t);
}

void lerp(float3* dst, const float3* a, const float3* b, int count, float t)
{
    lerpKernel(floats(dst), floats(a), floats(b), count * 3, t);
}

void lerp(float4* dst, const float4* a, const float4* b, int count, float t)
{
    lerpKernel(floats(dst), floats(a), floats(b), count * 4, t);
}

void lerpNormals(float3* dst, const float3* a, const float3* b, int count, float t)
{
    // The count stays in vectors here, unlike in lerp, because normalizing needs the three
    // components of each vector together.
    lerpNormalsKernel(dst, a, b, count, t);
}

void lerpTangents(float4* dst, const float4* a, const float4* b, int count, float t)
{
    lerpTangentsKernel(dst, a, b, count, t);
}

void copyStreaming(void* dst, const void* src, uint64_t size)
{
    // Being a multiple of 64, the step also gives every piece the same destination offset within a
    // 64-byte line as the first one.
    constexpr uint64_t kStep = uint64_t(1) << 30; // within the kernel's 32-bit count
    char* to = static_cast<char*>(dst);
    const char* from = static_cast<const char*>(src);
    // A size of 2.5 GiB is copied as 1 GiB, 1 GiB and 0.5 GiB. The loop condition keeps size -
    // done above zero, so the unsigned subtraction cannot wrap, and a size of zero makes no kernel
    // call.
    for (uint64_t done = 0; done < size; done += kStep)
        streamCopyKernel(to + done, from + done, int(std::min(kStep, size - done)));
}

} // namespace mu
