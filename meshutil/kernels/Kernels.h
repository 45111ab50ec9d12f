#pragma once
// Array kernels over typed element arrays. Each function forwards to one kernel entry
// (KernelEntries.h), which runs the body for this processor. Nothing is allocated, checked or
// reported; counts are element counts (signed 32-bit), and a count of zero reads and writes
// nothing. Arrays need only the natural alignment of their elements.
#include <cstdint>

#include "meshutil/VectorTypes.h"
#include "meshutil/kernels/KernelEntries.h"

namespace mu {

// 64-bit wrapping sum of the size / 4 whole 32-bit words at `data`, each zero-extended; trailing
// bytes of a size that is not a multiple of 4 take no part.
uint64_t sumInt32(const void* data, uint64_t size);

// True when |a[i] - b[i]| < eps for every float of the `count` elements (w of a float4 included).
// A NaN difference never makes the arrays unequal; a difference equal to eps does.
bool nearEqual(const float2* a, const float2* b, int count, float eps);
bool nearEqual(const float3* a, const float3* b, int count, float eps);
bool nearEqual(const float4* a, const float4* b, int count, float eps);

// dst[i] = m * (src[i], 1), affine part only: m[3], m[7], m[11], m[15] are never read.
// src and dst may be the same array; other overlaps are not supported.
void mulPoints(const float4x4& m, const float3* src, float3* dst, int count);
// dst[i] = linear part of m * src[i] (no translation, no renormalization). src may equal dst.
void mulVectors(const float4x4& m, const float3* src, float3* dst, int count);

// Component-wise minimum and maximum of the points; with count 0 both outputs stay untouched.
void minMax(const float3* src, int count, float3& min, float3& max);

// x = -x (sign flip, so 0 becomes -0) for each vector, in place; y, z and w stay bit for bit.
void invertX(float3* data, int count);
void invertX(float4* data, int count);

// Multiplies every component of the `count` vectors by s, in place.
void scale(float3* data, float s, int count);

// Scales each vector by a refined estimate of 1 / length, in place. A zero vector becomes NaN.
void normalize(float3* data, int count);

// dst = b * t + a * (1 - t) for every float (w of a float4 included); t is not clamped.
// dst may be the same array as a or b.
void lerp(float2* dst, const float2* a, const float2* b, int count, float t);
void lerp(float3* dst, const float3* a, const float3* b, int count, float t);
void lerp(float4* dst, const float4* a, const float4* b, int count, float t);

// Interpolates as lerp, then normalizes as normalize.
void lerpNormals(float3* dst, const float3* a, const float3* b, int count, float t);
// Interpolates and normalizes x, y, z; w is copied bit for bit from a.
void lerpTangents(float4* dst, const float4* a, const float4* b, int count, float t);

// Copies `size` bytes from `src` to `dst` (the ranges must not overlap) with non-temporal stores,
// which bypass the caches, then fences them. For destinations too large to stay in the cache: the
// copy reads none of the destination's lines, but whoever reads the bytes next reads them from
// memory.
void copyStreaming(void* dst, const void* src, uint64_t size);

} // namespace mu
