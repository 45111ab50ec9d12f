/*
 * Checks the matrix, quaternion and uv helpers of mu against values worked out by hand. The
 * matrices come from a few small builders, and apply moves a point through a matrix with its own
 * arithmetic, so products and inverses are also judged by what they do to points. Results that may
 * round are compared with a tolerance, while EXPECT_EQ on floats demands the exact value. The
 * tests share nothing but constants and can run in any order.
 */
#include "meshutil/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using mu::float2;
using mu::float3;
using mu::float4;
using mu::float4x4;
using mu::quatf;

// Serves both as an input and as the result expected of invert for a matrix without an inverse.
const float4x4 kIdentity = float4x4::identity();

// Axes first (elements 0-2, 4-6, 8-10), translation in 12-14.
float4x4 affine(float3 ax, float3 ay, float3 az, float3 t)
{
    // Each axis is a row of four with 0 at its end, and the last row is the translation with 1, so
    // element 4 * i + j is component j of axis i.
    return {{ax.x, ax.y, ax.z, 0, ay.x, ay.y, ay.z, 0, az.x, az.y, az.z, 0, t.x, t.y, t.z, 1}};
}

// A positive angle turns x towards y: a quarter turn takes (1, 0, 0) to (0, 1, 0).
float4x4 rotationZ(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return affine({c, s, 0}, {-s, c, 0}, {0, 0, 1}, {0, 0, 0});
}

float4x4 scale(float x, float y, float z) { return affine({x, 0, 0}, {0, y, 0}, {0, 0, z}, {0, 0, 0}); }

// Treats the point as a row vector with w = 1. Elements 3, 7, 11 and 15 are not read and there is
// no division by w, so it fits affine matrices only.
float3 apply(const float4x4& m, float3 p)
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. Callers must expect the right sign or align it first.
void expectNear(const quatf& actual, const quatf& expected, float tolerance = 1e-6f)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void expectNear(const float3& actual, const float3& expected, float tolerance = 1e-5f)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// slerp

TEST(Slerp, HalfwayBetweenIdentityAndHalfTurnIsQuarterTurn)
{
    expectNear(mu::slerp({0, 0, 0, 1}, {0, 0, 1, 0}, 0.5f), {0, 0, 0.7071068f, 0.7071068f});
}

// With equal or opposite inputs there is no arc to move along, so even t outside 0 to 1 has to
// give the first input.
TEST(Slerp, EqualOrOppositeInputsGiveTheFirstForEveryT)
{
    const quatf q = mu::QuaternionFromMatrix(rotationZ(0.7f));
    const quatf minusQ = {-q.x, -q.y, -q.z, -q.w};
    for (float t : {-0.5f, 0.0f, 0.25f, 1.0f, 2.0f}) {
        expectNear(mu::slerp(q, q, t), q);
        expectNear(mu::slerp(q, minusQ, t), q);
    }
}

TEST(Slerp, EndpointsAreTheFirstAndTheFlippedSecond)
{
    const quatf q1 = {0, 0, 0, 1};
    // The dot product with q1 is -0.7071, so slerp negates this one to take the shorter way. At t
    // = 1 the result is therefore -q2.
    const quatf q2 = {0, 0, -0.7071068f, -0.7071068f}; // opposite hemisphere of a quarter turn
    expectNear(mu::slerp(q1, q2, 0.0f), q1);
    expectNear(mu::slerp(q1, q2, 1.0f), {0, 0, 0.7071068f, 0.7071068f});
}

TEST(Slerp, BlendsLinearlyFromDot095AndSphericallyBelow)
{
    // q1 = identity and q2 = (sqrt(1 - w^2), 0, 0, w) have dot product w.
    const quatf q1 = {0, 0, 0, 1};
    // Halfway, the normalised linear blend and the spherical one are the same rotation up to
    // rounding. The comparisons below are exact because a tolerance would accept either branch.
    const float t = 0.5f;

    const quatf linear = {std::sqrt(1.0f - 0.95f * 0.95f), 0, 0, 0.95f};
    // The dot product must come out as exactly 0.95f, or the next lines would not test the
    // boundary itself, which belongs to the linear branch.
    ASSERT_EQ((linear.w * q1.w + linear.z * q1.z) + (linear.x * q1.x + linear.y * q1.y), 0.95f);
    // w is (0.95 - 1) * 0.5 + 1 = 0.975 and x about 0.156. The length is about 0.987, and dividing
    // by it gives a unit quaternion.
    quatf blend = {linear.x * t, 0, 0, (0.95f - 1.0f) * t + 1.0f};
    const float f = 1.0f / std::sqrt(blend.x * blend.x + blend.w * blend.w);
    blend = {blend.x * f, 0, 0, blend.w * f};
    const quatf r1 = mu::slerp(q1, linear, t);
    EXPECT_EQ(r1.x, blend.x);
    EXPECT_EQ(r1.w, blend.w);

    const quatf spherical = {std::sqrt(1.0f - 0.9499f * 0.9499f), 0, 0, 0.9499f};
    const float angle = std::acos(0.9499f);
    const float s = 1.0f / std::sin(angle);
    const quatf r2 = mu::slerp(q1, spherical, t);
    // Repeats the spherical formula in single precision. Regrouping the factors here could change
    // the last bit and fail the exact comparison.
    EXPECT_EQ(r2.x, (spherical.x * std::sin(angle * t)) * s);
    EXPECT_EQ(r2.w, (1.0f * std::sin((1.0f - t) * angle) + 0.9499f * std::sin(angle * t)) * s);
}

TEST(Slerp, LinearBranchNormalisesButSphericalBranchDoesNot)
{
    // Doubled inputs: dot 4 takes the linear branch, whose result is unit length again.
    const quatf r1 = mu::slerp({0, 0, 0, 2}, {0, 0, 0, 2}, 0.3f);
    expectNear(r1, {0, 0, 0, 1});
    // Half-length inputs 90 degrees apart (dot 0): the spherical result keeps their length.
    const quatf r2 = mu::slerp({0, 0, 0, 0.5f}, {0.5f, 0, 0, 0}, 0.5f);
    // Both weights are sin 45 degrees = 0.7071, so x and w are 0.3536 each and the length is 0.5.
    const float length = std::sqrt(r2.x * r2.x + r2.w * r2.w);
    EXPECT_NEAR(length, 0.5f, 1e-6f);
}

TEST(Slerp, NaNComponentGivesNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Just x is NaN on input, yet all four components must be: 0 x NaN already makes the dot
    // product NaN.
    const quatf r = mu::slerp({0, 0, 0, 1}, {nan, 0, 0, 1}, 0.5f);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isnan(r[i])) << i;
}

// uv flips

TEST(InvertUV, FlipsOneComponentInPlace)
{
    float2 uv[2] = {{0.25f, 0.75f}, {0.0f, 1.0f}};
    // Each u becomes 1 - u and v stays: 0.25 turns into 0.75. The count is in uv pairs, not in
    // floats.
    mu::invertU(uv, 2);
    EXPECT_EQ(uv[0], (float2{0.75f, 0.75f}));
    EXPECT_EQ(uv[1], (float2{1.0f, 1.0f}));
    float2 vu[2] = {{0.25f, 0.75f}, {0.5f, 0.5f}};
    mu::invertV(vu, 1);
    EXPECT_EQ(vu[0], (float2{0.25f, 0.25f}));
    EXPECT_EQ(vu[1], (float2{0.5f, 0.5f})); // beyond count
    // A null pointer with count 0 is allowed and must not be read.
    mu::invertU(nullptr, 0);
}

// invert

TEST(Invert, InvertsAffineTransforms)
{
    EXPECT_EQ(mu::invert(kIdentity), kIdentity);
    EXPECT_EQ(mu::invert(affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3})),
              affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -2, -3}));
    EXPECT_EQ(mu::invert(scale(2, 2, 2)), scale(0.5f, 0.5f, 0.5f));

    // A turn, uneven scale, a third axis that leans towards the second, and a translation.
    // Transposing the 3x3 block would not invert this, so the full cofactor calculation is
    // exercised.
    const float4x4 m = rotationZ(0.6f) * affine({2, 0, 0}, {0, 3, 0}, {0, 1, 4}, {5, -6, 7});
    const float4x4 inverse = mu::invert(m);
    // Going through m and back must return the point, which tests the inverse without spelling out
    // its elements.
    for (float3 p : {float3{0, 0, 0}, float3{1, 2, 3}, float3{-4, 0.5f, 9}})
        expectNear(apply(inverse, apply(m, p)), p);
}

TEST(Invert, SingularOrNearlySingularGivesIdentity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fallback is the whole identity: the translations in these cases must not show up in the
    // result, not even negated.
    const float4x4 cases[] = {
        float4x4::zero(),
        affine({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {4, 5, 6}),                // zero axis
        affine({1e-20f, 0, 0}, {0, 1e-20f, 0}, {0, 0, 1e-20f}, {1, 2, 3}), // determinant 1e-60 is 0
        affine({1, 2, 3}, {2, 4, 6}, {0, 0, 1}, {0, 0, 0}),                // parallel axes
        affine({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}),
    };
    for (const float4x4& m : cases)
        EXPECT_EQ(mu::invert(m), kIdentity);
}

TEST(Invert, SmallButRegularDeterminantIsInverted)
{
    // det 1e-6 < 1, every cofactor well below |det| x 2^126.
    const float4x4 m = scale(1e-2f, 1e-2f, 1e-2f);
    // The cofactors are 1e-4, and divided by 1e-6 they give 100. A small determinant alone must
    // not trigger the identity fallback. The comparison allows a few units in the last place
    // because 1e-2f is itself rounded.
    const float4x4 inverse = mu::invert(m);
    EXPECT_FLOAT_EQ(inverse[0], 100.0f);
    EXPECT_FLOAT_EQ(inverse[5], 100.0f);
    EXPECT_FLOAT_EQ(inverse[10], 100.0f);
}

TEST(Invert, IgnoresFourthColumn)
{
    float4x4 m = affine({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 4, 6});
    // These four elements are 0, 0, 0, 1 in an affine matrix. The expected inverse has them so
    // again, and its translation is -(2, 4, 6) / 2 with no share of the 5.
    m[3] = 7;
    m[7] = 8;
    m[11] = 9;
    m[15] = 5;
    EXPECT_EQ(mu::invert(m), affine({0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {-1, -2, -3}));
}

// product

TEST(MatrixProduct, AppliesTheLeftOperandFirst)
{
    const float4x4 a = rotationZ(1.5707964f);
    const float4x4 b = affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0});
    // Turn then move, against move then turn.
    expectNear(apply(a * b, {1, 0, 0}), {10, 1, 0});
    // Turn then move takes (1, 0, 0) to (0, 1, 0) and on to (10, 1, 0). Move then turn takes it to
    // (11, 0, 0) and on to (0, 11, 0).
    expectNear(apply(b * a, {1, 0, 0}), {0, 11, 0});
    EXPECT_EQ(mu::multiply(a, b), a * b);

    // Sheared matrices with translations on both sides, so a swapped operand or a transposed index
    // changes the result.
    const float4x4 c = affine({1, 2, 0}, {0, 1, 3}, {4, 0, 1}, {1, 2, 3});
    const float4x4 d = affine({2, 0, 1}, {0, 3, 0}, {1, 0, 2}, {-1, 5, 7});
    for (float3 p : {float3{0, 0, 0}, float3{1, -2, 3}})
        expectNear(apply(c * d, p), apply(d, apply(c, p)));
}

TEST(MatrixProduct, IdentityLeavesOperandUnchanged)
{
    const float4x4 a = affine({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    EXPECT_EQ(a * kIdentity, a);
    EXPECT_EQ(kIdentity * a, a);
}

TEST(MatrixProduct, SumsProductsInIndexOrder)
{
    // 1 + 1e8 - 1e8 is 0 in single precision when summed left to right, 1 otherwise.
    float4x4 a = float4x4::zero();
    float4x4 b = float4x4::zero();
    a[0] = 1;
    a[1] = 1e8f;
    a[2] = -1e8f;
    // The ones in the first column of b add up the first row of a in element 0. Floats near 1e8
    // are 8 apart, so the leading 1 is lost before 1e8 is taken away again.
    b[0] = 1;
    b[4] = 1;
    b[8] = 1;
    EXPECT_EQ((a * b)[0], 0.0f);
}

// conversions

TEST(MatrixConversion, WidensExactlyAndNarrowsToNearest)
{
    float4x4 f;
    for (size_t i = 0; i < 16; ++i)
        f[i] = 0.1f * static_cast<float>(i) - 0.7f;
    // Every float has an exact double, so widening must not change a value and narrowing back must
    // restore the matrix.
    const mu::double4x4 d = mu::widen4x4(f);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(d[i], static_cast<double>(f[i]));
    float4x4 back;
    mu::narrow4x4(back, d);
    EXPECT_EQ(back, f);

    mu::double4x4 tenth;
    for (size_t i = 0; i < 16; ++i)
        tenth[i] = 0.1;
    float4x4 narrowed;
    mu::narrow4x4(narrowed, tenth);
    // The double 0.1 has no exact float, and the nearest one is the literal 0.1f. One element is
    // checked here, and the next line compares the whole matrix through the other function.
    EXPECT_EQ(narrowed[7], 0.1f);
    EXPECT_EQ(mu::toFloat4x4(tenth), narrowed);

    double values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = 0.5 * i;
    const float4x4 fromValues = mu::toFloat4x4(values);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(fromValues[i], 0.5f * static_cast<float>(i));
}

// orthogonality

TEST(IsOrthogonal, TestsOnlyMutualAnglesStrictly)
{
    // Axis lengths do not matter, just the dot product of each pair. The three skewed cases lean
    // one pair each by 0.01, so leaving out a pair would let one of them pass. With eps 0 even the
    // identity fails, since 0 is not less than 0.
    struct Case {
        const char* name;
        float4x4 m;
        float eps;
        bool orthogonal;
    } const cases[] = {
        {"identity", kIdentity, 1e-6f, true},
        {"rotation", rotationZ(0.3f) * affine({1, 0, 0}, {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}, {0, 0, 0}), 1e-6f,
         true},
        {"scale", scale(2, 0.5f, -3), 1e-6f, true},
        {"translation ignored", affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {100, 200, 300}), 1e-6f, true},
        {"shear", affine({1, 0, 0}, {0.01f, 1, 0}, {0, 0, 1}, {0, 0, 0}), 1e-6f, false},
        {"axes 2 and 0", affine({1, 0, 0}, {0, 1, 0}, {0.01f, 0, 1}, {0, 0, 0}), 1e-6f, false},
        {"axes 2 and 1", affine({1, 0, 0}, {0, 1, 0}, {0, 0.01f, 1}, {0, 0, 0}), 1e-6f, false},
        {"zero eps", kIdentity, 0.0f, false},
    };
    for (const Case& c : cases) {
        // Both spellings and the double overload must agree on every case.
        EXPECT_EQ(mu::isOrthogonal(c.m, c.eps), c.orthogonal) << c.name;
        EXPECT_EQ(mu::IsOrthogonal(c.m, c.eps), c.orthogonal) << c.name;
        EXPECT_EQ(mu::isOrthogonal(mu::widen4x4(c.m), static_cast<double>(c.eps)), c.orthogonal) << c.name;
    }
}

TEST(IsOrthogonal, ComputesInDouble)
{
    float4x4 m = kIdentity;
    m[0] = 1e-4f;
    m[1] = 1.0f;
    m[2] = 1.0f;
    m[4] = 1e-3f;
    m[5] = 1.0f;
    m[6] = -1.0f;
    m[10] = 0.0f; // a zero third axis is orthogonal to everything
    // (1e-4 x 1e-3 + 1) - 1 is 0 in float, about 1e-7 in double.
    EXPECT_TRUE(mu::isOrthogonal(m, 2e-7f));
    EXPECT_FALSE(mu::isOrthogonal(m, 5e-8f));
}

// comparison

TEST(NearEqual, ComparesEveryElementStrictlyBelowTolerance)
{
    float4x4 b = kIdentity;
    EXPECT_TRUE(mu::NearEqual(kIdentity, b, 1e-4f));
    // The difference of 0.00005 lies below the tolerance of 0.0001. The last element is compared
    // like the others.
    b[15] = 1.00005f;
    EXPECT_TRUE(mu::NearEqual(kIdentity, b, 1e-4f));
    b[15] = 1.0f;
    b[13] = 0.5f;
    EXPECT_FALSE(mu::NearEqual(kIdentity, b, 1e-4f));
    EXPECT_TRUE(mu::NearEqual(kIdentity, b, 0.5001f));
    EXPECT_FALSE(mu::NearEqual(kIdentity, b, 0.5f)); // the difference must be less than eps
    // Strictness again: equal matrices are not near each other at tolerance 0.
    EXPECT_FALSE(mu::NearEqual(kIdentity, kIdentity, 0.0f));
    // A difference of NaN is not less than any tolerance. A test written as "fail if the
    // difference is at least eps" would let it through.
    b[13] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(mu::NearEqual(kIdentity, b, 1e30f));

    EXPECT_TRUE(mu::NearEqual(float4{1, 2, 3, 4}, float4{1, 2, 3, 4.00005f}, 1e-4f));
    EXPECT_FALSE(mu::NearEqual(float4{1, 2, 3, 4}, float4{1, 2.5f, 3, 4}, 0.5f));
    EXPECT_FALSE(
        mu::NearEqual(float4{1, 2, 3, 4}, float4{1, 2, 3, std::numeric_limits<float>::quiet_NaN()}, 1e30f));
}

// determinant sign and quaternion

TEST(MatrixDeterminantSign, IsNegativeOnlyForMirrors)
{
    EXPECT_EQ(mu::MatrixDeterminantSign(kIdentity), 1.0f);
    EXPECT_EQ(mu::MatrixDeterminantSign(rotationZ(2.0f)), 1.0f);
    EXPECT_EQ(mu::MatrixDeterminantSign(scale(-1, 1, 1)), -1.0f);
    // Two mirrored axes cancel out to a half turn, so the sign is positive again.
    EXPECT_EQ(mu::MatrixDeterminantSign(scale(-1, -1, 1)), 1.0f);
    EXPECT_EQ(mu::MatrixDeterminantSign(scale(2, 3, -0.5f)), -1.0f);
    // A zero determinant counts as positive, so the result is 1 or -1 and can be used as a factor.
    EXPECT_EQ(mu::MatrixDeterminantSign(float4x4::zero()), 1.0f);
    float4x4 m = scale(1, 1, 1);
    // A full 4x4 determinant would be -1 here.
    m[15] = -1; // outside the 3x3 block
    EXPECT_EQ(mu::DeterminantSign(m), 1.0f);
}

TEST(QuaternionFromMatrix, GivesTheRotationOfKnownMatrices)
{
    // Sine and cosine of 45 degrees, the half angle of a quarter turn.
    const float h = 0.7071068f;
    // Scale is divided out before the rotation is read, so the rows (0, 3, 0), (-2, 0, 0), (0, 0,
    // 5) count as a plain quarter turn. For mirrors the sign is taken out of all three axes:
    // scale(-1, 1, 1) is -1 times scale(1, -1, -1), which is the half turn about x.
    struct Case {
        const char* name;
        float4x4 m;
        quatf q;
    } const cases[] = {
        {"identity", kIdentity, {0, 0, 0, 1}},
        {"translation only", affine({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}), {0, 0, 0, 1}},
        {"quarter turn about z", affine({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}), {0, 0, h, h}},
        {"scaled quarter turn about z", affine({0, 3, 0}, {-2, 0, 0}, {0, 0, 5}, {7, 8, 9}), {0, 0, h, h}},
        {"quarter turn about x", affine({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}), {h, 0, 0, h}},
        {"quarter turn about y", affine({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}), {0, h, 0, h}},
        // Half turns: the trace form fails (s = 0) and the largest diagonal element decides.
        {"half turn about x", scale(1, -1, -1), {1, 0, 0, 0}},
        {"half turn about y", scale(-1, 1, -1), {0, 1, 0, 0}},
        {"half turn about z", scale(-1, -1, 1), {0, 0, 1, 0}},
        // A mirror becomes a negative scale times the remaining rotation.
        {"mirror x", scale(-1, 1, 1), {1, 0, 0, 0}},
        {"mirror z", scale(1, 1, -1), {0, 0, 1, 0}},
        {"uniform mirror", scale(-2, -2, -2), {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(mu::QuaternionFromMatrix(c.m), c.q);
        EXPECT_EQ(mu::MatrixToQuaternion(c.m), mu::QuaternionFromMatrix(c.m));
    }
}

// A placement scaled to 0 along an axis keeps the rotation of the other two axes.
TEST(QuaternionFromMatrix, ZeroAxisIsCompletedFromTheOtherTwo)
{
    const float h = 0.7071068f;
    // The missing axis is the cross product of the other two: for the quarter turn about z, (-1,
    // 0, 0) x (0, 0, 1) = (0, 1, 0). With two axes at zero or the remaining ones parallel there is
    // no such product, and the identity is expected.
    struct Case {
        const char* name;
        float4x4 m;
        quatf q;
    } const cases[] = {
        {"x scaled to 0", scale(0, 1, 1), {0, 0, 0, 1}},
        {"y scaled to 0", scale(2, 0, 3), {0, 0, 0, 1}},
        {"quarter turn about z, x scaled to 0",
         affine({0, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}),
         {0, 0, h, h}},
        {"quarter turn about x, z scaled to 0",
         affine({1, 0, 0}, {0, 0, 2}, {0, 0, 0}, {0, 0, 0}),
         {h, 0, 0, h}},
        {"two axes scaled to 0", scale(0, 0, 1), {0, 0, 0, 1}},
        {"all scaled to 0", float4x4::zero(), {0, 0, 0, 1}},
        {"remaining axes parallel", affine({0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 0}), {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quatf q = mu::QuaternionFromMatrix(c.m);
        // Dividing by the length of a zero axis would show up here as NaN or infinity.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(q[i])) << i;
        expectNear(q, c.q);
    }
}

TEST(QuaternionFromMatrix, ReproducesArbitraryRotationsUpToSign)
{
    // The matrix trace is 1 + 2 cos(angle), which is negative for 2.5 and 3.1. The list thus
    // covers rotations with a positive and with a negative trace, and 3.1 is close to a half turn.
    for (float angle : {0.1f, 1.0f, 2.5f, 3.1f, -2.0f}) {
        SCOPED_TRACE(angle);
        // rotation about the unit axis (2, 3, 6) / 7
        const float ux = 2.0f / 7, uy = 3.0f / 7, uz = 6.0f / 7;
        // Terms of the axis-angle formula. The axis has length 1 because 4 + 9 + 36 = 49 = 7 x 7.
        const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
        // Axis i is the image of basis vector i.
        const float4x4 m = affine({c + ux * ux * k, uy * ux * k + uz * s, uz * ux * k - uy * s},
                                  {ux * uy * k - uz * s, c + uy * uy * k, uz * uy * k + ux * s},
                                  {ux * uz * k + uy * s, uy * uz * k - ux * s, c + uz * uz * k}, {0, 0, 0});
        quatf q = mu::QuaternionFromMatrix(m);
        // A quaternion holds the axis times the sine of half the angle, and the cosine of half the
        // angle as w.
        const float half = std::sin(angle / 2);
        quatf expected = {ux * half, uy * half, uz * half, std::cos(angle / 2)};
        // A negative dot product means that q is the other of the two quaternions for the same
        // rotation, so it is flipped before the comparison by component.
        if ((q.x * expected.x + q.y * expected.y) + (q.z * expected.z + q.w * expected.w) < 0)
            q = {-q.x, -q.y, -q.z, -q.w};
        expectNear(q, expected, 1e-5f);
    }
}

} // namespace
