#include "meshutil/Math.h"

#include <cmath>

namespace mu {

quatf slerp(const quatf& q1, const quatf& q2, float t)
{
    float dot = (q2.w * q1.w + q2.z * q1.z) + (q2.x * q1.x + q2.y * q1.y);
    quatf q3 = q2;
    // Written as a negated test so that a NaN dot takes this branch too.
    if (!(dot >= 0.0f)) {
        dot = -dot;
        q3 = {-q2.x, -q2.y, -q2.z, -q2.w};
    }
    quatf r;
    if (dot >= 0.95f) {
        // Nearly parallel: sin(angle) is too small to divide by, so blend and normalise.
        for (size_t i = 0; i < 4; ++i)
            r[i] = (q3[i] - q1[i]) * t + q1[i];
        const float f = 1.0f / std::sqrt((r.x * r.x + r.y * r.y) + (r.z * r.z + r.w * r.w));
        for (size_t i = 0; i < 4; ++i)
            r[i] = r[i] * f;
        return r;
    }
    const float angle = std::acos(dot);
    const float s = 1.0f / std::sin(angle);
    const float w1 = std::sin((1.0f - t) * angle);
    const float w2 = std::sin(angle * t);
    for (size_t i = 0; i < 4; ++i)
        r[i] = (q1[i] * w1 + q3[i] * w2) * s;
    return r;
}

void invertU(float2* uv, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        uv[i].x = 1.0f - uv[i].x;
}

void invertV(float2* uv, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        uv[i].y = 1.0f - uv[i].y;
}

float4x4 invert(const float4x4& m)
{
    float s[11];
    s[0] = m[5] * m[10] - m[6] * m[9];
    s[1] = m[2] * m[9] - m[1] * m[10];
    s[2] = m[1] * m[6] - m[2] * m[5];
    s[4] = m[8] * m[6] - m[10] * m[4];
    s[5] = m[10] * m[0] - m[8] * m[2];
    s[6] = m[2] * m[4] - m[6] * m[0];
    s[8] = m[9] * m[4] - m[8] * m[5];
    s[9] = m[8] * m[1] - m[9] * m[0];
    s[10] = m[5] * m[0] - m[1] * m[4];
    s[3] = s[7] = 0.0f;

    const float r = (m[1] * s[4] + s[0] * m[0]) + m[2] * s[8];
    static constexpr int kCofactors[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    if (std::fabs(r) >= 1.0f) {
        for (int k : kCofactors)
            s[k] = s[k] / r;
    } else {
        // A cofactor divided by a small determinant must stay finite: |s| / |r| < 2^126. The test
        // is strict and fails for NaN, so a zero or NaN determinant gives the identity.
        const float mr = std::fabs(r) * 0x1p126f;
        for (int k : kCofactors) {
            if (mr > std::fabs(s[k]))
                s[k] = s[k] / r;
            else
                return float4x4::identity();
        }
    }

    float4x4 out;
    for (int k : kCofactors)
        out[k] = s[k];
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = (-m[12] * s[0] - m[13] * s[4]) - m[14] * s[8];
    out[13] = (-m[12] * s[1] - m[13] * s[5]) - m[14] * s[9];
    out[14] = (-m[12] * s[2] - m[13] * s[6]) - m[14] * s[10];
    out[15] = 1.0f;
    return out;
}

float4x4 operator*(const float4x4& a, const float4x4& b)
{
    float4x4 out;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            out[4 * i + j] = ((a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j]) + a[4 * i + 2] * b[8 + j]) +
                             a[4 * i + 3] * b[12 + j];
    return out;
}

double4x4 widen4x4(const float4x4& m)
{
    double4x4 r;
    for (size_t i = 0; i < 16; ++i)
        r[i] = m[i];
    return r;
}

void narrow4x4(float4x4& dst, const double4x4& src)
{
    for (size_t i = 0; i < 16; ++i)
        dst[i] = static_cast<float>(src[i]);
}

bool isOrthogonal(const double4x4& m, double eps)
{
    const double* a0 = &m[0];
    const double* a1 = &m[4];
    const double* a2 = &m[8];
    if (!(eps > std::fabs((a0[0] * a1[0] + a0[1] * a1[1]) + a0[2] * a1[2])))
        return false;
    if (!(eps > std::fabs((a2[0] * a0[0] + a2[1] * a0[1]) + a2[2] * a0[2])))
        return false;
    if (!(eps > std::fabs((a2[0] * a1[0] + a2[1] * a1[1]) + a2[2] * a1[2])))
        return false;
    return true;
}

bool isOrthogonal(const float4x4& m, float eps)
{
    return isOrthogonal(widen4x4(m), static_cast<double>(eps));
}

bool NearEqual(const float4x4& a, const float4x4& b, float eps)
{
    for (size_t i = 0; i < 16; ++i)
        if (!(std::fabs(a[i] - b[i]) < eps))
            return false;
    return true;
}

bool NearEqual(const float4& a, const float4& b, float eps)
{
    for (size_t i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) < eps))
            return false;
    return true;
}

namespace {

float determinant3x3(const float4x4& m)
{
    return (m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9])) +
           m[8] * (m[1] * m[6] - m[2] * m[5]);
}

} // namespace

float MatrixDeterminantSign(const float4x4& m) { return determinant3x3(m) < 0.0f ? -1.0f : 1.0f; }

quatf QuaternionFromMatrix(const float4x4& m)
{
    // a[i][j] is element j of axis i (storage element 4i + j), normalised and sign-corrected.
    const float sign = MatrixDeterminantSign(m);
    float a[3][3];
    int zero_axis = -1, zero_axes = 0;
    for (int i = 0; i < 3; ++i) {
        const float* axis = &m[4 * i];
        const float length = std::sqrt((axis[0] * axis[0] + axis[1] * axis[1]) + axis[2] * axis[2]);
        if (length == 0.0f) {
            // A placement scaled to 0 along this axis has no direction there to normalise.
            zero_axis = i;
            ++zero_axes;
            a[i][0] = a[i][1] = a[i][2] = 0.0f;
            continue;
        }
        for (int j = 0; j < 3; ++j)
            a[i][j] = axis[j] / length * sign;
    }
    if (zero_axes > 1)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    if (zero_axes == 1) {
        // The missing axis completes the other two to a right-handed frame.
        const float* u = a[(zero_axis + 1) % 3];
        const float* v = a[(zero_axis + 2) % 3];
        float* w = a[zero_axis];
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
        const float length = std::sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2]);
        if (length == 0.0f)
            return {0.0f, 0.0f, 0.0f, 1.0f};
        for (int j = 0; j < 3; ++j)
            w[j] = w[j] / length;
    }

    quatf q;
    const float s = (((1.0f + a[0][0]) + a[1][1]) + a[2][2]) / 4.0f;
    if (s > 1e-4f) {
        q.w = std::sqrt(s);
        q.x = (a[1][2] - a[2][1]) / (4.0f * q.w);
        q.y = (a[2][0] - a[0][2]) / (4.0f * q.w);
        q.z = (a[0][1] - a[1][0]) / (4.0f * q.w);
    } else if (a[0][0] > a[1][1] && a[0][0] > a[2][2]) {
        const float S = std::sqrt(((1.0f + a[0][0]) - a[1][1]) - a[2][2]);
        q.x = S / 2.0f;
        q.y = (a[1][0] + a[0][1]) / (2.0f * S);
        q.z = (a[2][0] + a[0][2]) / (2.0f * S);
        q.w = (a[1][2] - a[2][1]) / (2.0f * S);
    } else if (a[1][1] > a[2][2]) {
        const float S = std::sqrt(((1.0f + a[1][1]) - a[0][0]) - a[2][2]);
        q.x = (a[1][0] + a[0][1]) / (2.0f * S);
        q.y = S / 2.0f;
        q.z = (a[2][1] + a[1][2]) / (2.0f * S);
        q.w = (a[2][0] - a[0][2]) / (2.0f * S);
    } else {
        const float S = std::sqrt(((1.0f + a[2][2]) - a[0][0]) - a[1][1]);
        q.x = (a[2][0] + a[0][2]) / (2.0f * S);
        q.y = (a[2][1] + a[1][2]) / (2.0f * S);
        q.z = S / 2.0f;
        q.w = (a[0][1] - a[1][0]) / (2.0f * S);
    }
    const float length = std::sqrt(((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w);
    for (size_t i = 0; i < 4; ++i)
        q[i] = q[i] / length;
    return q;
}

} // namespace mu
