#pragma once
// Scalar vector and matrix helpers: quaternion interpolation, uv flips, and the 4x4 matrix
// operations used to combine, invert, convert, compare and decompose placements. Matrices use the
// storage order of mu::tmat4x4 (axes in elements 0-2, 4-6, 8-10, translation in 12-14). All
// arithmetic is plain IEEE arithmetic without fused multiply-add; nothing here throws or keeps
// state.
#include "meshutil/VectorTypes.h"

#include <cstdint>

namespace mu {

// Spherical interpolation from q1 (t = 0) to q2 (t = 1) along the shorter arc (q2 is negated when
// the two point apart); close quaternions (dot >= 0.95) are blended linearly and normalised. t is
// not clamped and the inputs are not normalised. NaN components give NaN components.
quatf slerp(const quatf& q1, const quatf& q2, float t);

// u := 1 - u for each of the `count` elements; v is untouched.
void invertU(float2* uv, uint64_t count);
// v := 1 - v for each of the `count` elements; u is untouched.
void invertV(float2* uv, uint64_t count);

// Inverse of m taken as an affine transform (elements 3, 7, 11, 15 are not read and taken as
// 0, 0, 0, 1). A singular or nearly singular linear part gives the identity.
float4x4 invert(const float4x4& m);

// Product a * b: out[4i + j] = sum over k of a[4i + k] b[4k + j]. For affine a and b, transforming
// a point by a * b equals transforming it by a and then by b.
float4x4 operator*(const float4x4& a, const float4x4& b);

// Every element widened exactly.
double4x4 widen4x4(const float4x4& m);
// Every element of src rounded to the nearest float into dst.
void narrow4x4(float4x4& dst, const double4x4& src);

// True when the three axes are pairwise orthogonal: each absolute dot product is strictly below
// eps (computed in double). Axis lengths, the translation and the fourth elements are ignored.
bool isOrthogonal(const double4x4& m, double eps);
// The same on m widened to double.
bool isOrthogonal(const float4x4& m, float eps);

// True when every one of the 16 absolute element differences is strictly below eps (a NaN
// difference fails).
bool NearEqual(const float4x4& a, const float4x4& b, float eps);
// The same over the four components.
bool NearEqual(const float4& a, const float4& b, float eps);

// -1 when the determinant of the upper-left 3x3 block is negative, else +1.
float MatrixDeterminantSign(const float4x4& m);

// Unit quaternion (x, y, z, w) of the rotation in m: the axes are normalised and multiplied by
// MatrixDeterminantSign(m), so a mirror gives the rotation that remains once the mirror is taken
// out as a negative scale. An axis of length 0 (a placement scaled to 0 along it) becomes the
// cross product of the other two; with fewer than two axes left the result is the identity.
quatf QuaternionFromMatrix(const float4x4& m);

// Names under which other code calls the same operations.
inline float4x4 multiply(const float4x4& a, const float4x4& b) { return a * b; }
inline float4x4 toFloat4x4(const double4x4& m)
{
    float4x4 r;
    narrow4x4(r, m);
    return r;
}
// 16 doubles in the same order (a host transformation's values).
inline float4x4 toFloat4x4(const double (&values)[16])
{
    double4x4 m;
    for (int i = 0; i < 16; ++i)
        m[i] = values[i];
    return toFloat4x4(m);
}
inline bool IsOrthogonal(const float4x4& m, float eps) { return isOrthogonal(m, eps); }
inline quatf MatrixToQuaternion(const float4x4& m) { return QuaternionFromMatrix(m); }
inline float DeterminantSign(const float4x4& m) { return MatrixDeterminantSign(m); }

} // namespace mu
