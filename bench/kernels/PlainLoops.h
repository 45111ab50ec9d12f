/*
 * Declares the scalar counterparts of the array kernels, named like them but without the Kernel
 * suffix, so that the benchmark's dispatch macros can pass either the same arguments. The caller
 * owns all arrays, and nothing is kept between calls.
 */
#pragma once
// The kernels written as plain element loops, the baseline of the benchmark.
#include <cstdint>

#include "meshutil/VectorTypes.h"

namespace plain {

uint64_t sumInt32(const uint32_t* data, int count);
// count is the number of floats, not of vectors; scale and lerp count the same way.
bool nearEqual(const float* a, const float* b, int count, float eps);
void mulPoints(const mu::float4x4& m, const mu::float3* src, mu::float3* dst, int count);
void mulVectors(const mu::float4x4& m, const mu::float3* src, mu::float3* dst, int count);
// min and max are left unchanged when count is zero or less.
void minMaxFloat3(const mu::float3* src, int count, mu::float3& min, mu::float3& max);
void invertXFloat3(mu::float3* data, int count);
void scale(float* data, float s, int count);
void normalize(mu::float3* data, int count);
void lerp(float* dst, const float* a, const float* b, int count, float t);
void lerpNormals(mu::float3* dst, const mu::float3* a, const mu::float3* b, int count, float t);
// The w of each result is that of a.
void lerpTangents(mu::float4* dst, const mu::float4* a, const mu::float4* b, int count, float t);

void floatToHalf(uint16_t* dst, const float* src, int count);
void halfToFloat(float* dst, const uint16_t* src, int count);
void floatToSnorm8(int8_t* dst, const float* src, int count);
void snorm8ToFloat(float* dst, const int8_t* src, int count);
void floatToUnorm8(uint8_t* dst, const float* src, int count);
void unorm8ToFloat(float* dst, const uint8_t* src, int count);
void floatToUnorm8n(uint8_t* dst, const float* src, int count);
void unorm8nToFloat(float* dst, const uint8_t* src, int count);
void floatToSnorm16(int16_t* dst, const float* src, int count);
void snorm16ToFloat(float* dst, const int16_t* src, int count);
void floatToUnorm16(uint16_t* dst, const float* src, int count);
void unorm16ToFloat(float* dst, const uint16_t* src, int count);
// Needs 3 * count bytes at dst, since a value takes three bytes; snorm24ToFloat reads the same
// layout.
void floatToSnorm24(uint8_t* dst, const float* src, int count);
void snorm24ToFloat(float* dst, const uint8_t* src, int count);
void floatToSnorm32(int32_t* dst, const float* src, int count);
void snorm32ToFloat(float* dst, const int32_t* src, int count);

} // namespace plain
