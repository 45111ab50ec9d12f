/*
 * Computes the array kernels one element at a time in scalar code, as the baseline that the
 * benchmark's plain target calls. The functions keep no state and work on arrays the caller owns;
 * they share only the small helpers for clamping and for moving between a float and its bits. The
 * encoders clamp first and then truncate toward zero, and the decoders multiply by the reciprocal
 * of the largest code. A count of zero or less touches no element.
 */
#include "bench/kernels/PlainLoops.h"

#include <cmath>
#include <cstring>

namespace plain {

namespace {

// A NaN fails the first comparison and becomes lo, so the integer conversions that follow always
// get a value in range.
float clamp(float x, float lo, float hi)
{
    float c = x > lo ? x : lo;
    return c < hi ? c : hi;
}

// memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float fromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

} // namespace

uint64_t sumInt32(const uint32_t* data, int count)
{
    // 64 bits hold the sum of any int count of 32-bit values without wrapping.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += data[i];
    return total;
}

bool nearEqual(const float* a, const float* b, int count, float eps)
{
    // A difference of exactly eps already counts as unequal.
    for (int i = 0; i < count; ++i)
        if (std::fabs(a[i] - b[i]) >= eps)
            return false;
    return true;
}

void mulPoints(const mu::float4x4& m, const mu::float3* src, mu::float3* dst, int count)
{
    const float* e = m.m;
    for (int i = 0; i < count; ++i) {
        // The components are read before dst is written, so src and dst may be the same array.
        float x = src[i].x, y = src[i].y, z = src[i].z;
        // The matrix is stored by columns with the translation in elements 12 to 14. With a first
        // column of (0.8, 0.1, -0.2) and a translation of (5, -3, 2), the point (1, 0, 0) goes to
        // (5.8, -2.9, 1.8).
        dst[i].x = ((e[0] * x + e[4] * y) + e[8] * z) + e[12];
        dst[i].y = ((e[1] * x + e[5] * y) + e[9] * z) + e[13];
        dst[i].z = ((e[2] * x + e[6] * y) + e[10] * z) + e[14];
    }
}

void mulVectors(const mu::float4x4& m, const mu::float3* src, mu::float3* dst, int count)
{
    const float* e = m.m;
    for (int i = 0; i < count; ++i) {
        float x = src[i].x, y = src[i].y, z = src[i].z;
        dst[i].x = (e[0] * x + e[4] * y) + e[8] * z;
        dst[i].y = (e[1] * x + e[5] * y) + e[9] * z;
        dst[i].z = (e[2] * x + e[6] * y) + e[10] * z;
    }
}

void minMaxFloat3(const mu::float3* src, int count, mu::float3& min, mu::float3& max)
{
    // Without elements min and max keep the values the caller gave them.
    if (count <= 0)
        return;
    mu::float3 mn = src[0], mx = src[0];
    for (int i = 1; i < count; ++i) {
        mn.x = src[i].x < mn.x ? src[i].x : mn.x;
        mn.y = src[i].y < mn.y ? src[i].y : mn.y;
        mn.z = src[i].z < mn.z ? src[i].z : mn.z;
        mx.x = src[i].x > mx.x ? src[i].x : mx.x;
        mx.y = src[i].y > mx.y ? src[i].y : mx.y;
        mx.z = src[i].z > mx.z ? src[i].z : mx.z;
    }
    min = mn;
    max = mx;
}

void invertXFloat3(mu::float3* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i].x = -data[i].x;
}

void scale(float* data, float s, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] *= s;
}

void normalize(mu::float3* data, int count)
{
    for (int i = 0; i < count; ++i) {
        mu::float3& v = data[i];
        // (3, 0, 4) has length 5, so r is 0.2 and the result (0.6, 0, 0.8). The length must not be
        // zero, since r would be infinite and 0 * r is NaN.
        float r = 1.0f / std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
        v.x *= r;
        v.y *= r;
        v.z *= r;
    }
}

void lerp(float* dst, const float* a, const float* b, int count, float t)
{
    // t = 0 gives a and t = 1 gives b; between 2 and 4, t = 0.25 gives 4 * 0.25 + 2 * 0.75 = 2.5.
    float u = 1.0f - t;
    for (int i = 0; i < count; ++i)
        dst[i] = b[i] * t + a[i] * u;
}

void lerpNormals(mu::float3* dst, const mu::float3* a, const mu::float3* b, int count, float t)
{
    float u = 1.0f - t;
    for (int i = 0; i < count; ++i) {
        float x = b[i].x * t + a[i].x * u, y = b[i].y * t + a[i].y * u, z = b[i].z * t + a[i].z * u;
        float r = 1.0f / std::sqrt((x * x + y * y) + z * z);
        dst[i] = {x * r, y * r, z * r};
    }
}

void lerpTangents(mu::float4* dst, const mu::float4* a, const mu::float4* b, int count, float t)
{
    float u = 1.0f - t;
    for (int i = 0; i < count; ++i) {
        float x = b[i].x * t + a[i].x * u, y = b[i].y * t + a[i].y * u, z = b[i].z * t + a[i].z * u;
        float r = 1.0f / std::sqrt((x * x + y * y) + z * z);
        // w is copied from a and takes no part in the blend or the length.
        dst[i] = {x * r, y * r, z * r, a[i].w};
    }
}

void floatToHalf(uint16_t* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t b = bits(src[i]), a = b & 0x7FFFFFFF;
        uint32_t h;
        if (a < 0x7F800000) {
            // Multiplying by 2^-112 moves the exponent bias from 127 to 15, and small values fall
            // into the subnormals by themselves. 1.0 becomes 0x07800000 and, shifted by 13,
            // 0x3C00. Adding 0x1000 rounds to nearest, and the cap makes 65520 and above come out
            // as 0x7C00, infinity.
            float t = fromBits(b & 0x7FFFF000) * 0x1p-112f;
            t = t < fromBits(0x0F7FF000) ? t : fromBits(0x0F7FF000);
            h = (bits(t) + 0x1000) >> 13;
        } else {
            // Every NaN becomes the same quiet NaN; the sign is added below.
            h = a > 0x7F800000 ? 0x7E00 : 0x7C00;
        }
        dst[i] = uint16_t(h | ((b >> 16) & 0x8000));
    }
}

void halfToFloat(float* dst, const uint16_t* src, int count)
{
    for (int i = 0; i < count; ++i) {
        // Three cases by exponent. All ones stays infinity or NaN. Zero is a subnormal: its bits
        // are put on top of 2^-14, which is then subtracted, so h = 1 gives 2^-24. Otherwise the
        // bias is raised by 112, and 0x3C00 becomes 0x3F800000, which is 1.0.
        uint32_t h = src[i], c = h << 13, e = c & 0x0FFFE000, r;
        if ((c & 0x0F800000) == 0x0F800000)
            r = c | 0x70000000;
        else if ((c & 0x0F800000) == 0)
            r = bits(fromBits(e + 0x38800000) - 0x1p-14f);
        else
            r = e + 0x38000000;
        dst[i] = fromBits(r | ((h << 16) & 0x80000000));
    }
}

void floatToSnorm8(int8_t* dst, const float* src, int count)
{
    // 0.5 gives 63.5 and is cut to 63; -1 gives -127, so -128 is never produced.
    for (int i = 0; i < count; ++i)
        dst[i] = int8_t(int(clamp(src[i], -1.0f, 1.0f) * 127.0f));
}

void snorm8ToFloat(float* dst, const int8_t* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = float(src[i]) * (1.0f / 127.0f);
}

void floatToUnorm8(uint8_t* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = uint8_t(int(clamp(src[i], 0.0f, 1.0f) * 255.0f));
}

void unorm8ToFloat(float* dst, const uint8_t* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = float(src[i]) * (1.0f / 255.0f);
}

void floatToUnorm8n(uint8_t* dst, const float* src, int count)
{
    // Maps [-1, 1] to [0, 1] before scaling, so 0 is stored as 127.
    for (int i = 0; i < count; ++i)
        dst[i] = uint8_t(int((clamp(src[i], -1.0f, 1.0f) * 0.5f + 0.5f) * 255.0f));
}

void unorm8nToFloat(float* dst, const uint8_t* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = (float(src[i]) * (1.0f / 255.0f)) * 2.0f - 1.0f;
}

void floatToSnorm16(int16_t* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = int16_t(int(clamp(src[i], -1.0f, 1.0f) * 32767.0f));
}

void snorm16ToFloat(float* dst, const int16_t* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = float(src[i]) * (1.0f / 32767.0f);
}

void floatToUnorm16(uint16_t* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = uint16_t(int(clamp(src[i], 0.0f, 1.0f) * 65535.0f));
}

void unorm16ToFloat(float* dst, const uint16_t* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = float(src[i]) * (1.0f / 65535.0f);
}

void floatToSnorm24(uint8_t* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i) {
        // The product is formed in double because a float can't hold 2147483647 and would round it
        // up to 2^31, beyond int32_t. The upper three bytes are stored, lowest first: 1.0 becomes
        // FF FF 7F.
        int32_t w = int32_t(double(clamp(src[i], -1.0f, 1.0f)) * 2147483647.0);
        dst[3 * i] = uint8_t(w >> 8);
        dst[3 * i + 1] = uint8_t(w >> 16);
        dst[3 * i + 2] = uint8_t(w >> 24);
    }
}

void snorm24ToFloat(float* dst, const uint8_t* src, int count)
{
    for (int i = 0; i < count; ++i) {
        // The bytes return to the top of the word, so the third one carries the sign.
        int32_t w = int32_t((uint32_t(src[3 * i]) << 8) | (uint32_t(src[3 * i + 1]) << 16) |
                            (uint32_t(src[3 * i + 2]) << 24));
        dst[i] = float(double(w) * (1.0 / 2147483647.0));
    }
}

void floatToSnorm32(int32_t* dst, const float* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = int32_t(double(clamp(src[i], -1.0f, 1.0f)) * 2147483647.0);
}

void snorm32ToFloat(float* dst, const int32_t* src, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = float(double(src[i]) * (1.0 / 2147483647.0));
}

} // namespace plain
