/*
 * Holds the array kernels to references computed here in scalar code, mostly bit for bit. The
 * TEST_P groups take the kernel table of the current target from k() and run it over many counts,
 * so that vector blocks and remainders are both reached. The plain TEST cases call the public
 * functions. Because targets round differently, the references ask fused(k()) whether products are
 * fused into the sums and repeat that order. Float data mostly sits in Floats, whose sentinels
 * reveal stray writes, and the bounds group uses exact allocations instead.
 */
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "meshutil/kernels/Kernels.h"
#include "tests/meshutil/kernels/KernelTargets.h"

namespace {

using namespace mu;
using namespace mu::test;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Float arrays with a guard of sentinels behind them, starting one float past a 16-byte boundary
// so no body can rely on alignment.
class Floats {
public:
    static constexpr size_t kGuard = 19;
    static constexpr uint32_t kSentinel = 0x7FBADBAD; // a signalling NaN nothing computes

    // The storage holds n + 23 floats with the data starting at index 1, which leaves 22 sentinels
    // behind it. A stray store of 16 floats that begins right at the end still lands inside the
    // storage and is noticed.
    explicit Floats(size_t n) : m_count(n), m_storage(n + kGuard + 4)
    {
        for (auto& f : m_storage)
            f = floatOf(kSentinel);
    }
    // The delegated constructor fills the whole storage with sentinels first, and the copy then
    // replaces only the data part.
    Floats(const std::vector<float>& v) : Floats(v.size()) { copyBytes(data(), v.data(), v.size() * 4); }

    float* data() { return m_storage.data() + 1; }
    float& operator[](size_t i) { return data()[i]; }
    size_t size() const { return m_count; }
    std::vector<float> values() { return std::vector<float>(data(), data() + m_count); }
    // Views the same floats as float2, float3 or float4, so an element count passed to a kernel
    // must be the float count divided by the components.
    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(data());
    }

    // The data occupies indexes 1 to m_count, so index 0 and those above m_count must still hold
    // the sentinel. Bits are compared because a NaN is unequal even to itself.
    bool guardIntact() const
    {
        for (size_t i = 0; i < m_storage.size(); ++i)
            if ((i < 1 || i > m_count) && bitsOf(m_storage[i]) != kSentinel)
                return false;
        return true;
    }

private:
    size_t m_count;
    std::vector<float> m_storage;
};

// The bits of this estimate differ between processors. The references therefore execute the
// instruction themselves, since stored results would match on some machines only.
float rcpEstimate(float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); }

// The normalization of the SSE4 and AVX targets, with this processor's 12-bit estimate.
float invLength(float x, float y, float z)
{
    float len = std::sqrt((x * x + y * y) + z * z);
    float r0 = rcpEstimate(len);
    // One Newton step towards 1 / len, which squares the relative error. For len = 2 and r0 = 0.49
    // it gives (2 - 0.98) x 0.49 = 0.4998. A length of 0 makes r0 infinite, and the product 0 x
    // infinity turns the result into NaN.
    return (2.0f - len * r0) * r0;
}

// The normalization of the AVX-512 target: q and 2 - len·r0 fused, the 14-bit estimate for the
// vectors of whole 16-element blocks and the 12-bit one for the rest. Call only where the processor
// has AVX-512.
[[gnu::target("avx512f")]] float invLengthAvx512(float x, float y, float z, bool whole_block)
{
    // y * y is rounded on its own, then x * x and z * z are fused in, in this order. Another order
    // could change the last bit and fail the bitwise comparison.
    float len = std::sqrt(std::fmaf(z, z, std::fmaf(x, x, y * y)));
    float r0 =
        whole_block ? _mm_cvtss_f32(_mm_rcp14_ss(_mm_setzero_ps(), _mm_set_ss(len))) : rcpEstimate(len);
    return std::fmaf(-len, r0, 2.0f) * r0;
}

// The refined reciprocal length of vector i of `count` as the target of `set` computes it.
float invLengthOf(const KernelSet& set, float x, float y, float z, int i, int count)
{
    // count & ~15 is the number of vectors in whole blocks. With a count of 35 it is 32, so
    // vectors 0 to 31 use the finer estimate and 32 to 34 the coarser one.
    return fused(set) ? invLengthAvx512(x, y, z, i < (count & ~15)) : invLength(x, y, z);
}

// Comparing bits lets a NaN match an identical NaN and tells -0 from +0, which == would not do. A
// failing ASSERT leaves only this helper; the calling test carries on.
void expectBitsEqual(const std::vector<float>& actual, const std::vector<float>& expected,
                     const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(bitsOf(actual[i]), bitsOf(expected[i]))
            << what << ", float " << i << ": " << actual[i] << " against " << expected[i];
}

// Within `rel` of the exact unit vector (x, y, z), computed in double precision.
void expectUnit(const float* v, double x, double y, double z, double rel, const std::string& what)
{
    double len = std::sqrt(x * x + y * y + z * z);
    ASSERT_NEAR(v[0], x / len, rel) << what;
    ASSERT_NEAR(v[1], y / len, rel) << what;
    ASSERT_NEAR(v[2], z / len, rel) << what;
}

// --- sumInt32 ---------------------------------------------------------------------------------

using SumInt32Kernel = EveryTarget;

TEST_P(SumInt32Kernel, SumsZeroExtendedWordsIntoSixtyFourBits)
{
    // Twice 0xFFFFFFFF is 0x1FFFFFFFE, which needs 33 bits, so a sum kept in 32 bits would lose
    // the carry.
    const uint32_t two_max[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(k().sumInt32Kernel(two_max, 2), 0x1FFFFFFFEull);
    EXPECT_EQ(k().sumInt32Kernel(two_max, 0), 0u);
    EXPECT_EQ(k().sumInt32Kernel(two_max, -3), 0u);
    for (int count : kCounts) {
        // The extra word in front lets the kernel start at index 1, four bytes off the start of
        // the allocation, so it cannot count on an aligned source.
        std::vector<uint32_t> words(count + 1);
        uint32_t s = 12345u + count;
        // The top bit is set in each word, so widening with sign extension instead of zero
        // extension would give a wrong sum. The sequence depends only on the count, which makes a
        // failure repeatable.
        for (auto& w : words)
            w = (s = s * 1664525u + 1013904223u) | 0x80000000u;
        uint64_t expected = 0;
        for (int i = 0; i < count; ++i)
            expected += words[i + 1];
        EXPECT_EQ(k().sumInt32Kernel(words.data() + 1, count), expected) << "count " << count;
    }
}

TEST(SumInt32, CountsOnlyTheWholeWordsOfTheByteSize)
{
    const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
    for (uint64_t size = 0; size < 4; ++size)
        EXPECT_EQ(mu::sumInt32(bytes, size), 0u) << size << " bytes";
    // Seven bytes hold one whole word, and the other three are ignored. The bytes 01 02 03 04 read
    // as 0x04030201 in little-endian order.
    EXPECT_EQ(mu::sumInt32(bytes, 7), 0x04030201u);
    EXPECT_EQ(mu::sumInt32(bytes, 8), 0x04030201ull + 0xDDCCBBAAull);
    EXPECT_EQ(mu::sumInt32(nullptr, 0), 0u);
}

// --- nearEqual --------------------------------------------------------------------------------

using NearEqualKernel = EveryTarget;

struct NearEqualCase {
    const char* what;
    std::vector<float> a, b;
    float eps;
    bool equal;
};

// Arrays count as different once some |a - b| >= eps. Equal values therefore fail with eps 0,
// since 0 >= 0 holds. A NaN difference compares false and never counts, which covers infinity
// minus the same infinity too.
const std::vector<NearEqualCase> kNearEqualCases = {
    {"empty arrays", {}, {}, 1e-4f, true},
    {"within eps", {1.0f, 2.0f, 3.0f}, {1.00005f, 2.0f, 2.99995f}, 1e-4f, true},
    {"difference exactly eps", {0.0f}, {0.5f}, 0.5f, false},
    {"difference just below eps", {0.0f}, {0.49999997f}, 0.5f, true},
    {"eps 0 with equal arrays", {1.0f, 2.0f}, {1.0f, 2.0f}, 0.0f, false},
    {"NaN on one side", {1.0f, kNaN, 3.0f}, {1.0f, 2.0f, 3.0f}, 1e-4f, true},
    {"NaN on both sides, eps 0", {kNaN, kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN, kNaN}, 0.0f, true},
    {"same infinity on both sides", {kInf, -kInf}, {kInf, -kInf}, 1e-4f, true},
    {"infinity against a finite value", {kInf}, {1.0f}, 1e-4f, false},
    {"negative eps with NaN differences only", {kNaN, kNaN, kNaN}, {0.0f, 0.0f, 0.0f}, -1.0f, true},
    {"negative eps", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, -1.0f, false},
    {"sign of the difference does not matter", {1.0f, 1.0f}, {1.0f, 0.5f}, 0.25f, false},
};

TEST_P(NearEqualKernel, FollowsTheOrderedComparisonTable)
{
    for (const auto& c : kNearEqualCases) {
        Floats a(c.a), b(c.b);
        EXPECT_EQ(k().nearEqualKernel(a.data(), b.data(), int(c.a.size()), c.eps), c.equal) << c.what;
    }
}

TEST_P(NearEqualKernel, FindsADifferenceAtEveryPositionOfEveryCount)
{
    for (int count : kCounts) {
        std::vector<float> base = randomFloats(count, -10.0f, 10.0f, count);
        Floats a(base), b(base);
        EXPECT_TRUE(k().nearEqualKernel(a.data(), b.data(), count, 1e-4f)) << "count " << count;
        for (int i = 0; i < count; ++i) {
            // Only position i differs at this moment, because the line after the check restores
            // it. The step of 0.01 lies far above the eps of 1e-4, so a false here shows that the
            // kernel looked at exactly that position.
            b[i] = base[i] + 0.01f;
            EXPECT_FALSE(k().nearEqualKernel(a.data(), b.data(), count, 1e-4f))
                << "count " << count << " at " << i;
            b[i] = base[i];
        }
        // A difference past the count is not read.
        if (count > 0) {
            // These arrays are one float longer than the count passed, and only that last float
            // differs. A kernel that rounds the count up to a whole vector would report a
            // difference.
            Floats longer_a(std::vector<float>(count + 1, 1.0f)),
                longer_b(std::vector<float>(count + 1, 1.0f));
            longer_b[count] = 5.0f;
            EXPECT_TRUE(k().nearEqualKernel(longer_a.data(), longer_b.data(), count, 1e-4f))
                << "count " << count;
        }
    }
}

TEST(NearEqual, ComparesEveryFloatOfTheElements)
{
    float4 a[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    float4 b[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    EXPECT_TRUE(mu::nearEqual(a, b, 3, 1e-4f));
    // w of the third element is the last of 12 floats. It is found only if the element count is
    // multiplied by all four components, and it must go unseen when two elements, or 8 floats, are
    // compared.
    b[2].w = 12.5f;
    EXPECT_FALSE(mu::nearEqual(a, b, 3, 1e-4f));
    EXPECT_TRUE(mu::nearEqual(a, b, 2, 1e-4f));

    float3 c[2] = {{1, 2, 3}, {4, 5, 6}}, d[2] = {{1, 2, 3}, {4, 5, 6.5f}};
    EXPECT_FALSE(mu::nearEqual(c, d, 2, 1e-4f));
    EXPECT_TRUE(mu::nearEqual(c, d, 1, 1e-4f));
    float2 e[2] = {{1, 2}, {3, 4}}, f[2] = {{1, 2}, {3, 4.5f}};
    EXPECT_FALSE(mu::nearEqual(e, f, 2, 1e-4f));
    EXPECT_TRUE(mu::nearEqual(e, f, 1, 1e-4f));
    // With a count of 0 the pointers may be null: nothing is read and the arrays are equal.
    EXPECT_TRUE(mu::nearEqual(static_cast<const float2*>(nullptr), nullptr, 0, 1e-4f));
}

// --- mulPoints / mulVectors -------------------------------------------------------------------

float4x4 randomMatrix(uint32_t seed)
{
    float4x4 m;
    std::vector<float> v = randomFloats(16, -3.0f, 3.0f, seed);
    copyBytes(m.m, v.data(), sizeof m.m);
    return m;
}

// One component of a transformed point in the order of the target.
float transform(const float4x4& m, int c, float x, float y, float z, bool point, bool fused)
{
    // Entries c, 4 + c and 8 + c weigh x, y and z, and 12 + c is the translation. In the fused
    // form the y product is rounded alone before x and z are fused in. The translation is a
    // separate addition in both forms.
    const float* e = m.m;
    float p;
    if (fused)
        p = std::fmaf(e[8 + c], z, std::fmaf(e[c], x, e[4 + c] * y));
    else
        p = (e[c] * x + e[4 + c] * y) + e[8 + c] * z;
    return point ? p + e[12 + c] : p;
}

using MulPointsKernel = EveryTarget;

TEST_P(MulPointsKernel, TransformsInTheFixedOrderOfOperations)
{
    for (bool point : {true, false}) {
        // Points and vectors share one signature, so one body tests both kernels; they differ only
        // in whether the translation is added.
        auto kernel = point ? k().mulPointsKernel : k().mulVectorsKernel;
        for (int count : kCounts) {
            // The count seeds the matrix and, shifted by 7, the source, so a failing count gives
            // the same data on each run.
            float4x4 m = randomMatrix(count);
            std::vector<float> src = randomFloats(count * 3, -100.0f, 100.0f, count + 7);
            std::vector<float> expected(count * 3);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c)
                    expected[3 * i + c] =
                        transform(m, c, src[3 * i], src[3 * i + 1], src[3 * i + 2], point, fused(k()));
            Floats in(src), out(count * 3);
            kernel(m, in.as<float3>(), out.as<float3>(), count);
            std::string what = std::string(point ? "points" : "vectors") + ", count " + std::to_string(count);
            expectBitsEqual(out.values(), expected, what);
            EXPECT_TRUE(out.guardIntact()) << what;
            expectBitsEqual(in.values(), src, what + ", source untouched");
            // In place: every block is read before it is written.
            kernel(m, in.as<float3>(), in.as<float3>(), count);
            expectBitsEqual(in.values(), expected, what + ", in place");
            EXPECT_TRUE(in.guardIntact()) << what;
        }
    }
}

TEST_P(MulPointsKernel, IgnoresTheProjectiveRowAndVectorsIgnoreTheTranslation)
{
    float4x4 m = float4x4::identity();
    // A kernel that let one of these four entries into its arithmetic would spread NaN into the
    // results.
    m.m[3] = m.m[7] = m.m[11] = m.m[15] = kNaN;
    std::vector<float> src = randomFloats(17 * 3, -5.0f, 5.0f, 3);
    src[0] = -0.0f;
    src[4] = -0.0f;
    Floats in(src), out(src.size());
    k().mulPointsKernel(m, in.as<float3>(), out.as<float3>(), 17);
    for (size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(bitsOf(out[i]), bitsOf(src[i] + 0.0f)) << i; // finite points unchanged, -0 gives +0

    // The translation is now NaN too, so the vector kernel passes only if it leaves those entries
    // out. The results are compared by value, because adding zero products can turn the -0 in the
    // source into +0.
    m.m[12] = m.m[13] = m.m[14] = kNaN;
    k().mulVectorsKernel(m, in.as<float3>(), out.as<float3>(), 17);
    for (size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(out[i], src[i]) << i;
}

// --- minMax -----------------------------------------------------------------------------------

using MinMaxKernels = EveryTarget;

// Starts from the first element instead of a fixed value, so at least one element is needed.
// Components are tracked separately, which means the minimum may combine values from different
// elements.
template <int C>
void expectExtremes(const std::vector<float>& src, int count, const float* mn, const float* mx,
                    const std::string& what)
{
    for (int c = 0; c < C; ++c) {
        float lo = src[c], hi = src[c];
        for (int i = 1; i < count; ++i) {
            lo = std::min(lo, src[i * C + c]);
            hi = std::max(hi, src[i * C + c]);
        }
        EXPECT_EQ(mn[c], lo) << what << ", component " << c;
        EXPECT_EQ(mx[c], hi) << what << ", component " << c;
    }
}

TEST_P(MinMaxKernels, GiveTheExactExtremesOfEachComponent)
{
    for (int count : kCounts) {
        // An empty array has no extremes to compare with; a separate case covers it.
        if (count == 0)
            continue;
        std::string what = "count " + std::to_string(count);
        // Extremes planted in the last element, so the remainder path must find them.
        std::vector<float> src = randomFloats(count * 4, -50.0f, 50.0f, count);
        // The last element becomes (-1000, 1001, -1002, 1003): the minimum of x and z and the
        // maximum of y and w. The opposite extremes come from the random elements whenever there
        // are more of them.
        for (int c = 0; c < 4; ++c)
            src[(count - 1) * 4 + c] = (c % 2) ? 1000.0f + c : -1000.0f - c;
        {
            Floats in(src);
            float mn = 7, mx = 7;
            k().minMaxFloatKernel(in.data(), count, mn, mx);
            expectExtremes<1>(src, count, &mn, &mx, what + ", float");
        }
        {
            std::vector<float> s2(src.begin(), src.begin() + count * 2);
            // Cutting to two floats per element leaves the planted values out unless the count is
            // 1. A new minimum is therefore placed in x of the last float2, and the float3 case
            // below does the same with a maximum in z.
            s2[(count - 1) * 2] = -999.0f;
            Floats in(s2);
            float2 mn{}, mx{};
            k().minMaxFloat2Kernel(in.as<float2>(), count, mn, mx);
            expectExtremes<2>(s2, count, &mn.x, &mx.x, what + ", float2");
        }
        {
            std::vector<float> s3(src.begin(), src.begin() + count * 3);
            s3[(count - 1) * 3 + 2] = 999.0f;
            Floats in(s3);
            float3 mn{}, mx{};
            k().minMaxFloat3Kernel(in.as<float3>(), count, mn, mx);
            expectExtremes<3>(s3, count, &mn.x, &mx.x, what + ", float3");
        }
        {
            Floats in(src);
            float4 mn{}, mx{};
            k().minMaxFloat4Kernel(in.as<float4>(), count, mn, mx);
            expectExtremes<4>(src, count, &mn.x, &mx.x, what + ", float4");
        }
        {
            // The integers start at index 1, which shifts them off the start of the allocation.
            // Float bit patterns serve as values: negative floats have the top bit set and so
            // become negative integers.
            std::vector<int32_t> ints(count + 1);
            for (int i = 0; i < count; ++i)
                ints[i + 1] = int32_t(bitsOf(src[i])); // mixes signs and magnitudes
            int32_t mn = 0, mx = 0;
            k().minMaxIntKernel(ints.data() + 1, count, mn, mx);
            EXPECT_EQ(mn, *std::min_element(ints.begin() + 1, ints.end())) << what << ", int";
            EXPECT_EQ(mx, *std::max_element(ints.begin() + 1, ints.end())) << what << ", int";
        }
    }
}

TEST_P(MinMaxKernels, LeaveTheOutputsUntouchedForAnEmptyArray)
{
    // The starting values differ from one another and from 0, so a kernel that wrote a default or
    // mixed up the outputs would be noticed. The null source also fails loudly if it is read.
    float3 mn{1, 2, 3}, mx{4, 5, 6};
    k().minMaxFloat3Kernel(nullptr, 0, mn, mx);
    EXPECT_EQ(mn, (float3{1, 2, 3}));
    EXPECT_EQ(mx, (float3{4, 5, 6}));
    int32_t imn = -1, imx = -2;
    k().minMaxIntKernel(nullptr, 0, imn, imx);
    EXPECT_EQ(imn, -1);
    EXPECT_EQ(imx, -2);
    float fmn = 1, fmx = 2;
    // A negative count is treated like an empty array.
    k().minMaxFloatKernel(nullptr, -1, fmn, fmx);
    EXPECT_EQ(fmn, 1.0f);
    EXPECT_EQ(fmx, 2.0f);
}

TEST(MinMax, OneElementGivesItAsBothExtremes)
{
    float3 p{-1.5f, 2.0f, 0.25f};
    float3 mn{}, mx{};
    mu::minMax(&p, 1, mn, mx);
    EXPECT_EQ(mn, p);
    EXPECT_EQ(mx, p);
}

// --- invertX / scale --------------------------------------------------------------------------

using InvertXKernels = EveryTarget;

TEST_P(InvertXKernels, FlipTheSignOfXAndLeaveTheOtherBitsAlone)
{
    // Arithmetic on a signalling NaN would set its quiet bit and change 0x7F800001 to 0x7FC00001.
    // Flipping only the sign gives 0xFF800001, so this value tells a negation by multiplication
    // from a bit operation.
    const float kSignallingNaN = floatOf(0x7F800001);
    for (int components : {3, 4}) {
        for (int count : kCounts) {
            std::vector<float> src = randomFloats(count * components, -9.0f, 9.0f, count);
            const float specials[] = {0.0f, -0.0f, kNaN, kSignallingNaN, kInf};
            // The diagonal pattern puts special values into x as well as into the components that
            // must stay as they are.
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < components; ++c)
                    if ((i + c) % 3 == 0)
                        src[i * components + c] = specials[(i + c) % 5];
            std::vector<float> expected = src;
            for (int i = 0; i < count; ++i)
                expected[i * components] = floatOf(bitsOf(src[i * components]) ^ 0x80000000u);
            Floats data(src);
            if (components == 3)
                k().invertXFloat3Kernel(data.as<float3>(), count);
            else
                k().invertXFloat4Kernel(data.as<float4>(), count);
            std::string what = "float" + std::to_string(components) + ", count " + std::to_string(count);
            expectBitsEqual(data.values(), expected, what);
            EXPECT_TRUE(data.guardIntact()) << what;
        }
    }
}

using ScaleKernel = EveryTarget;

TEST_P(ScaleKernel, MultipliesEveryFloatInPlace)
{
    for (int count : kCounts) {
        std::vector<float> src = randomFloats(count, -1e3f, 1e3f, count);
        const float s = 0.3937f;
        // One multiplication per float leaves nothing to fuse, so a single reference serves every
        // target.
        std::vector<float> expected(count);
        for (int i = 0; i < count; ++i)
            expected[i] = src[i] * s;
        Floats data(src);
        k().scaleKernel(data.data(), s, count);
        expectBitsEqual(data.values(), expected, "count " + std::to_string(count));
        EXPECT_TRUE(data.guardIntact()) << count;
    }
}

TEST(Scale, ScalesAllThreeComponentsOfEachVector)
{
    float3 v[2] = {{1, 2, 3}, {-4, 5, -6}};
    // The count is in vectors: 2 covers six floats, and treating it as a float count would leave
    // the second vector unscaled.
    mu::scale(v, 2.0f, 2);
    EXPECT_EQ(v[0], (float3{2, 4, 6}));
    EXPECT_EQ(v[1], (float3{-8, 10, -12}));
}

// --- normalize --------------------------------------------------------------------------------

using NormalizeKernel = EveryTarget;

TEST_P(NormalizeKernel, ScalesByTheRefinedReciprocalLength)
{
    for (int count : kCounts) {
        std::vector<float> src = randomFloats(count * 3, -20.0f, 20.0f, count);
        Floats data(src);
        k().normalizeKernel(data.as<float3>(), count);
        std::string what = "count " + std::to_string(count);
        EXPECT_TRUE(data.guardIntact()) << what;
        for (int i = 0; i < count; ++i) {
            const float* s = &src[3 * i];
            // The tolerance check is independent of the refinement formula, so it would catch a
            // mistake that the kernel and the bitwise reference share. The bitwise check that
            // follows then pins down the exact rounding.
            expectUnit(&data[3 * i], s[0], s[1], s[2], 1e-6, what + ", vector " + std::to_string(i));
            // The reference needs i and count, because on the fused target the position decides
            // which estimate a vector gets.
            float r = invLengthOf(k(), s[0], s[1], s[2], i, count);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bitsOf(data[3 * i + c]), bitsOf(s[c] * r)) << what << ", vector " << i;
        }
    }
}

TEST_P(NormalizeKernel, TurnsZeroAndOverflowingVectorsIntoNaN)
{
    // Specials in the whole-block part and in the remainder of every target.
    for (int count : {3, 17, 35}) {
        std::vector<float> src = randomFloats(count * 3, -1.0f, 1.0f, count);
        // A zero vector has length 0. Its estimate is infinite, and 0 x infinity in the refinement
        // step gives NaN. The first vector goes through the block path where the count fills one,
        // and the last through the remainder.
        for (int i : {0, count - 1}) {
            src[3 * i] = src[3 * i + 1] = src[3 * i + 2] = 0.0f;
        }
        src[3 * 1] = 3.0f, src[3 * 1 + 1] = 4.0f, src[3 * 1 + 2] = 0.0f;
        // 1e30 squared exceeds the float range, so the length is infinite and its estimate 0.
        // Infinity x 0 is again NaN, although the vector itself is finite.
        src[3 * (count - 2)] = 1e30f; // q overflows
        Floats data(src);
        k().normalizeKernel(data.as<float3>(), count);
        for (int i : {0, count - 1, count - 2})
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(std::isnan(data[3 * i + c])) << "count " << count << ", vector " << i;
        // With a count of 3, vector 1 is also vector count - 2 and has been overwritten by the
        // overflowing one. Only the larger counts still hold (3, 4, 0), which must become (0.6,
        // 0.8, 0).
        if (count > 3) {
            EXPECT_NEAR(data[3], 0.6f, 0.6e-6f);
            EXPECT_NEAR(data[4], 0.8f, 0.8e-6f);
            EXPECT_EQ(data[5], 0.0f);
        }
    }
}

// --- lerp -------------------------------------------------------------------------------------

float lerpValue(float a, float b, float t, bool fused)
{
    // The weight of a is rounded once and then used in both forms. The fused form rounds b * t
    // alone and fuses a * u into it; swapping the two products could change the last bit.
    float u = 1.0f - t;
    return fused ? std::fmaf(a, u, b * t) : b * t + a * u;
}

using LerpKernel = EveryTarget;

TEST_P(LerpKernel, InterpolatesEveryFloatInTheFixedOrder)
{
    // Values outside 0 to 1 extrapolate and must not be clamped: t = 2 gives 2b - a.
    for (float t : {0.0f, 1.0f, 0.3f, 2.0f, -0.75f}) {
        for (int count : kCounts) {
            std::vector<float> a = randomFloats(count, -100.0f, 100.0f, count);
            std::vector<float> b = randomFloats(count, -100.0f, 100.0f, count + 99);
            std::vector<float> expected(count);
            for (int i = 0; i < count; ++i)
                expected[i] = lerpValue(a[i], b[i], t, fused(k()));
            // Tests the reference itself before it judges the kernel. At t = 0 the weight of a is
            // 1 and b adds only a zero, so a must come back bit for bit; t = 1 mirrors this for b.
            if (t == 0.0f)
                expectBitsEqual(expected, a, "reference at t = 0");
            if (t == 1.0f)
                expectBitsEqual(expected, b, "reference at t = 1");
            std::string what = "t " + std::to_string(t) + ", count " + std::to_string(count);
            Floats fa(a), fb(b), out(count);
            k().lerpKernel(out.data(), fa.data(), fb.data(), count, t);
            expectBitsEqual(out.values(), expected, what);
            EXPECT_TRUE(out.guardIntact()) << what;
            k().lerpKernel(fa.data(), fa.data(), fb.data(), count, t);
            expectBitsEqual(fa.values(), expected, what + ", into a");
            // The call above has overwritten fa with results, so the run that writes into b needs
            // a fresh copy of a.
            Floats fa2(a);
            k().lerpKernel(fb.data(), fa2.data(), fb.data(), count, t);
            expectBitsEqual(fb.values(), expected, what + ", into b");
        }
    }
}

TEST(Lerp, TreatsEveryComponentAlike)
{
    float4 a[1] = {{0, 0, 0, 0}}, b[1] = {{2, 4, 6, 8}}, d[1];
    mu::lerp(d, a, b, 1, 0.5f);
    EXPECT_EQ(d[0], (float4{1, 2, 3, 4}));
    float2 a2[1] = {{1, 1}}, b2[1] = {{3, 5}}, d2[1];
    mu::lerp(d2, a2, b2, 1, 2.0f);
    EXPECT_EQ(d2[0], (float2{5, 9})); // 2b - a
    float3 a3[1] = {{1, 2, 3}}, b3[1] = {{3, 2, 1}}, d3[1];
    mu::lerp(d3, a3, b3, 1, 0.5f);
    EXPECT_EQ(d3[0], (float3{2, 2, 2}));
}

using LerpNormalsKernel = EveryTarget;

TEST_P(LerpNormalsKernel, InterpolateThenNormalize)
{
    for (bool tangents : {false, true}) {
        // Floats per element. A tangent has a fourth one, w, which takes no part in the
        // interpolation or the length.
        int n = tangents ? 4 : 3;
        for (float t : {0.0f, 1.0f, 0.4f}) {
            for (int count : kCounts) {
                std::vector<float> a = randomFloats(count * n, -1.0f, 1.0f, count);
                std::vector<float> b = randomFloats(count * n, -1.0f, 1.0f, count + 5);
                // w must be copied from a unchanged. The signalling NaN shows whether it passed
                // through arithmetic, which would set its quiet bit, and the random w of b shows
                // whether it was blended.
                if (tangents)
                    for (int i = 0; i < count; ++i)
                        a[4 * i + 3] = (i % 3 == 0) ? -1.0f : (i % 3 == 1) ? 1.0f : floatOf(0x7FA00001);
                Floats fa(a), fb(b), out(count * n);
                if (tangents)
                    k().lerpTangentsKernel(out.as<float4>(), fa.as<float4>(), fb.as<float4>(), count, t);
                else
                    k().lerpNormalsKernel(out.as<float3>(), fa.as<float3>(), fb.as<float3>(), count, t);
                std::string what = std::string(tangents ? "tangents" : "normals") + ", t " +
                                   std::to_string(t) + ", count " + std::to_string(count);
                EXPECT_TRUE(out.guardIntact()) << what;
                for (int i = 0; i < count; ++i) {
                    float v[3];
                    for (int c = 0; c < 3; ++c)
                        v[c] = lerpValue(a[n * i + c], b[n * i + c], t, fused(k()));
                    expectUnit(&out[n * i], v[0], v[1], v[2], 1e-6, what + ", vector " + std::to_string(i));
                    // The length is taken from the interpolated vector and not from the inputs, so
                    // the same refinement is applied to v as in the normalize kernel.
                    float r = invLengthOf(k(), v[0], v[1], v[2], i, count);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(bitsOf(out[n * i + c]), bitsOf(v[c] * r)) << what << ", vector " << i;
                    if (tangents) {
                        ASSERT_EQ(bitsOf(out[4 * i + 3]), bitsOf(a[4 * i + 3])) << what << ", w of " << i;
                    }
                }
                // dst may be a.
                if (tangents)
                    k().lerpTangentsKernel(fa.as<float4>(), fa.as<float4>(), fb.as<float4>(), count, t);
                else
                    k().lerpNormalsKernel(fa.as<float3>(), fa.as<float3>(), fb.as<float3>(), count, t);
                // The separate output was checked above, so it can serve as the reference for the
                // run in place.
                expectBitsEqual(fa.values(), out.values(), what + ", into a");
            }
        }
    }
}

TEST_P(LerpNormalsKernel, OppositeNormalsMeetAtNaN)
{
    std::vector<float> a, b;
    // Halfway between (0, 0, 1) and (0, 0, -1) lies the zero vector, whose length of 0 ends in NaN
    // as it does in normalize. 19 vectors fill one block of 16 and leave 3 for the remainder.
    for (int i = 0; i < 19; ++i) {
        a.insert(a.end(), {0.0f, 0.0f, 1.0f});
        b.insert(b.end(), {0.0f, 0.0f, -1.0f});
    }
    Floats fa(a), fb(b), out(a.size());
    k().lerpNormalsKernel(out.as<float3>(), fa.as<float3>(), fb.as<float3>(), 19, 0.5f);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(std::isnan(out[i])) << i;
}

// --- streaming copy ---------------------------------------------------------------------------

using StreamCopyKernel = EveryTarget;

// Counts around the 64-byte line and the 256-byte block, and one past the prefetch distance, at
// every offset of the destination within a line; the bytes around the copy stay as they were.
TEST_P(StreamCopyKernel, CopiesExactlyTheBytesOfTheCount)
{
    // 2048 + 256 + 191 is nine blocks of 256 bytes, two lines of 64 and 63 single bytes, so one
    // call goes through each size of step.
    const int counts[] = {0, 1, 63, 64, 65, 255, 256, 257, 511, 2048 + 256, 2048 + 256 + 191, 70000};
    std::vector<char> src(70000 + 128);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes, and a copy displaced by
    // less than that would not match.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = char((i * 7 + 3) & 0xff);
    for (int count : counts) {
        for (int offset : {0, 1, 15, 32, 63}) {
            // Of the 192 extra bytes, 64 plus the offset lie in front. Even at offset 63 that
            // leaves 65 bytes behind the copy, enough to catch a full line written too far.
            std::vector<char> dst(size_t(count) + 192, char(0x5A));
            char* at = dst.data() + 64 + offset;
            // The source gets an offset of its own, such as 11 for a destination offset of 15, so
            // the kernel cannot assume that both reach a boundary together.
            const char* from = src.data() + (offset * 5) % 64;
            k().streamCopyKernel(at, from, count);
            EXPECT_EQ(std::memcmp(at, from, size_t(count)), 0) << count << " at " << offset;
            EXPECT_TRUE(std::all_of(dst.data(), at, [](char c) { return c == 0x5A; })) << count;
            EXPECT_TRUE(std::all_of(at + count, dst.data() + dst.size(), [](char c) { return c == 0x5A; }))
                << count << " at " << offset;
        }
    }
}

TEST(CopyStreaming, CopiesLikeMemcpy)
{
    std::vector<char> src(1 << 20), dst(src.size() + 1, 'x');
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = char(i * 13);
    // Starting at index 1 makes the destination begin off the start of its allocation, and the
    // byte before it must keep its x.
    mu::copyStreaming(dst.data() + 1, src.data(), src.size());
    EXPECT_EQ(std::memcmp(dst.data() + 1, src.data(), src.size()), 0);
    EXPECT_EQ(dst[0], 'x');
    // A size of 0 must return without touching the null pointers.
    mu::copyStreaming(nullptr, nullptr, 0);
}

// --- bounds -----------------------------------------------------------------------------------

using ArrayKernelBounds = EveryTarget;

// Every array is its own allocation of exactly `count` elements, so a sanitizer build reports any
// read or write past an end; the plain results are checked by the tests above.
TEST_P(ArrayKernelBounds, TouchOnlyTheElementsOfTheCount)
{
    // Counts up to 40 pass through two blocks of 16 and one of 8, with the remainders in between,
    // including arrays shorter than one block.
    for (int count = 1; count <= 40; ++count) {
        std::vector<float3> a3(count, float3{1, 2, 3}), b3(count, float3{3, 2, 1}), d3(count);
        std::vector<float4> a4(count, float4{1, 2, 3, 1}), b4(count, float4{3, 2, 1, 1}), d4(count);
        std::vector<float> f(count, 0.5f), g(count, 0.25f), h(count);
        std::vector<int32_t> ints(count, 7);
        std::vector<uint32_t> words(count, 7);
        float3 mn3{}, mx3{};
        float4 mn4{}, mx4{};
        float2 mn2{}, mx2{};
        float mnf = 0, mxf = 0;
        int32_t mni = 0, mxi = 0;
        EXPECT_EQ(k().sumInt32Kernel(words.data(), count), 7u * count);
        EXPECT_TRUE(k().nearEqualKernel(f.data(), f.data(), count, 1e-4f));
        k().mulPointsKernel(float4x4::identity(), a3.data(), d3.data(), count);
        k().mulVectorsKernel(float4x4::identity(), a3.data(), d3.data(), count);
        k().minMaxIntKernel(ints.data(), count, mni, mxi);
        k().minMaxFloatKernel(f.data(), count, mnf, mxf);
        k().minMaxFloat2Kernel(reinterpret_cast<const float2*>(a4.data()), count, mn2, mx2);
        k().minMaxFloat3Kernel(a3.data(), count, mn3, mx3);
        k().minMaxFloat4Kernel(a4.data(), count, mn4, mx4);
        k().invertXFloat3Kernel(d3.data(), count);
        k().invertXFloat4Kernel(d4.data(), count);
        k().scaleKernel(h.data(), 2.0f, count);
        // Runs in place, so the normals interpolated below start from the normalized a3. Only the
        // bounds matter here, and the results are not compared.
        k().normalizeKernel(a3.data(), count);
        k().lerpKernel(h.data(), f.data(), g.data(), count, 0.5f);
        k().lerpNormalsKernel(d3.data(), a3.data(), b3.data(), count, 0.5f);
        k().lerpTangentsKernel(d4.data(), a4.data(), b4.data(), count, 0.5f);
        // 0.5 x 0.5 + 0.25 x 0.5 = 0.375 is exact in floats, so fused and separate rounding agree.
        // Looking at the last element shows that the kernel did not stop short of the count.
        EXPECT_EQ(h[count - 1], 0.375f);
        EXPECT_EQ(d4[count - 1].w, 1.0f);
    }
}

// The groups are aliases of one fixture and differ only by name. A TEST_P group runs nothing until
// it is instantiated under that name, so a new group needs its own line here.
MU_INSTANTIATE_EVERY_TARGET(ArrayKernelBounds);
MU_INSTANTIATE_EVERY_TARGET(SumInt32Kernel);
MU_INSTANTIATE_EVERY_TARGET(NearEqualKernel);
MU_INSTANTIATE_EVERY_TARGET(MulPointsKernel);
MU_INSTANTIATE_EVERY_TARGET(MinMaxKernels);
MU_INSTANTIATE_EVERY_TARGET(InvertXKernels);
MU_INSTANTIATE_EVERY_TARGET(ScaleKernel);
MU_INSTANTIATE_EVERY_TARGET(NormalizeKernel);
MU_INSTANTIATE_EVERY_TARGET(LerpKernel);
MU_INSTANTIATE_EVERY_TARGET(LerpNormalsKernel);
MU_INSTANTIATE_EVERY_TARGET(StreamCopyKernel);

} // namespace
