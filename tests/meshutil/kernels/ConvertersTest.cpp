/*
 * Checks kernels that pack floats into half, snorm and unorm codes and unpack them again, on the
 * SSE4, AVX and AVX-512 sets and on the entry set. Samples pass through encodeAll and decodeAll,
 * which place the data at odd byte offsets, surround or follow the output with guard values, and
 * return plain integers or floats to compare. Expected results come from hand-written tables, from
 * a scalar model of the half format, and from the SSE4 set used as reference. Sets for which
 * fused() holds round halfway cases and treat NaN payloads differently for halves, so expectations
 * branch on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "tests/meshutil/kernels/KernelTargets.h"

namespace {

using namespace mu::test;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Negation flips only the sign bit, so this NaN shows whether an encoder keeps the sign: the half
// table expects 0xFE00 here and 0x7E00 for kNaN.
const float kNegativeNaN = -std::numeric_limits<float>::quiet_NaN();

// Longer than one 64-byte AVX-512 register, so a whole vector stored just past the last sample
// still lands inside the guard and is detected.
constexpr size_t kGuardBytes = 67;
constexpr unsigned char kGuardByte = 0xA5;

std::vector<unsigned char> bytesOfFloats(const std::vector<float>& v)
{
    std::vector<unsigned char> b(v.size() * 4);
    copyBytes(b.data(), v.data(), b.size());
    return b;
}

// A little-endian code of `bytes` bytes, sign-extended when `is_signed`.
int64_t codeAt(const std::vector<unsigned char>& b, size_t i, int bytes, bool is_signed)
{
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v |= uint64_t(b[i * bytes + k]) << (8 * k);
    // Fills the bits above the code with ones when its top bit is set. For three bytes 00 00 80, v
    // is 0x800000, bit 23 is set, and the result is -0x800000.
    if (is_signed && (v >> (8 * bytes - 1)))
        v |= ~uint64_t(0) << (8 * bytes);
    return int64_t(v);
}

// Inverse of codeAt: writes the low bytes of each code, lowest first. Higher bits are dropped, so
// -1 with three bytes becomes FF FF FF.
std::vector<unsigned char> bytesOfCodes(const std::vector<int64_t>& codes, int bytes)
{
    std::vector<unsigned char> b;
    for (int64_t c : codes)
        for (int k = 0; k < bytes; ++k)
            b.push_back(static_cast<unsigned char>(uint64_t(c) >> (8 * k)));
    return b;
}

// One format's pair of converters, as the set of every target gives them.
struct Format {
    const char* name;
    int bytes;
    // Only tells codeAt how to widen a code. Half is marked unsigned, so its negative values
    // appear in the tables as 0x8000 and above.
    bool is_signed;
    // The count is in samples, not bytes. The void pointers let formats with different code types
    // share one function type.
    void (*encode)(const KernelSet&, void* dst, const float* src, int count);
    void (*decode)(const KernelSet&, float* dst, const void* src, int count);
};

// The encoder and decoder arguments are pasted in as member names of KernelSet, and the lambdas
// capture nothing, which is what lets them convert to the function pointers in Format. For snorm24
// the code type is uint8_t, as a sample takes three separate bytes.
#define MU_FORMAT(label, bytes, is_signed, encoder, decoder, code_type)                                      \
    Format                                                                                                   \
    {                                                                                                        \
        label, bytes, is_signed,                                                                             \
            [](const KernelSet& k, void* d, const float* s, int n) {                                         \
                k.encoder(static_cast<code_type*>(d), s, n);                                                 \
            },                                                                                               \
            [](const KernelSet& k, float* d, const void* s, int n) {                                         \
                k.decoder(d, static_cast<const code_type*>(s), n);                                           \
            }                                                                                                \
    }

const Format kHalf = MU_FORMAT("half", 2, false, floatToHalfKernel, halfToFloatKernel, uint16_t);
const Format kSnorm8 = MU_FORMAT("snorm8", 1, true, floatToSnorm8Kernel, snorm8ToFloatKernel, int8_t);
const Format kUnorm8 = MU_FORMAT("unorm8", 1, false, floatToUnorm8Kernel, unorm8ToFloatKernel, uint8_t);
const Format kUnorm8n = MU_FORMAT("unorm8n", 1, false, floatToUnorm8nKernel, unorm8nToFloatKernel, uint8_t);
const Format kSnorm16 = MU_FORMAT("snorm16", 2, true, floatToSnorm16Kernel, snorm16ToFloatKernel, int16_t);
const Format kUnorm16 = MU_FORMAT("unorm16", 2, false, floatToUnorm16Kernel, unorm16ToFloatKernel, uint16_t);
const Format kSnorm24 = MU_FORMAT("snorm24", 3, true, floatToSnorm24Kernel, snorm24ToFloatKernel, uint8_t);
const Format kSnorm32 = MU_FORMAT("snorm32", 4, true, floatToSnorm32Kernel, snorm32ToFloatKernel, int32_t);
#undef MU_FORMAT

const Format* const kFormats[] = {&kHalf,    &kSnorm8,  &kUnorm8,  &kUnorm8n,
                                  &kSnorm16, &kUnorm16, &kSnorm24, &kSnorm32};

// Encodes with source and destination both one byte into their buffers, so a kernel that needs
// aligned pointers would fail here. The output is laid out as one guard byte, n * bytes of codes,
// then kGuardBytes of guard.
std::vector<int64_t> encodeAll(const KernelSet& k, const Format& f, const std::vector<float>& in)
{
    int n = int(in.size());
    std::vector<unsigned char> src = bytesOfFloats(in), dst(n * f.bytes + kGuardBytes + 1, kGuardByte);
    std::vector<unsigned char> shifted(src.size() + 1);
    copyBytes(shifted.data() + 1, src.data(), src.size());
    f.encode(k, dst.data() + 1, reinterpret_cast<const float*>(shifted.data() + 1), n);
    for (size_t i = 0; i < dst.size(); ++i) {
        // Codes occupy indices 1 to n * bytes; everything else must still hold the guard. EXPECT
        // is used because gtest's fatal ASSERT macros cannot be used in a function that returns a
        // value.
        if (i == 0 || i > size_t(n) * f.bytes) {
            EXPECT_EQ(dst[i], kGuardByte)
                << f.name << ": byte " << i << " outside " << n << " samples written";
        }
    }
    std::vector<unsigned char> codes(dst.begin() + 1, dst.end() - kGuardBytes);
    std::vector<int64_t> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = codeAt(codes, i, f.bytes, f.is_signed);
    return r;
}

std::vector<float> decodeAll(const KernelSet& k, const Format& f, const std::vector<int64_t>& codes)
{
    int n = int(codes.size());
    std::vector<unsigned char> src = bytesOfCodes(codes, f.bytes), shifted(src.size() + 1);
    copyBytes(shifted.data() + 1, src.data(), src.size());
    // The 18 floats after the n results hold a marker that must survive the call. It is a NaN,
    // which never equals itself, so the check below compares bits.
    std::vector<float> dst(n + 18, floatOf(0x7FBADBAD));
    // One float past a 16-byte boundary.
    std::vector<unsigned char> raw((n + 18) * 4 + 1);
    // The markers are copied in before the kernel runs and the whole buffer is copied out after
    // it, because the kernel writes at an odd address while dst is an ordinary float vector.
    copyBytes(raw.data() + 1, dst.data(), dst.size() * 4);
    f.decode(k, reinterpret_cast<float*>(raw.data() + 1), shifted.data() + 1, n);
    copyBytes(dst.data(), raw.data() + 1, dst.size() * 4);
    for (size_t i = n; i < dst.size(); ++i)
        EXPECT_EQ(bitsOf(dst[i]), 0x7FBADBADu)
            << f.name << ": float " << i << " past " << n << " samples written";
    dst.resize(n);
    return dst;
}

struct EncodeCase {
    const Format* format;
    float in;
    int64_t code;
    std::optional<int64_t> avx512_code = std::nullopt; // where the AVX-512 body differs
};

// The normalized formats clamp to their range, truncate toward zero and send NaN to the lowest
// code: 0.5 in snorm8 is 63.5, stored as 63. For unorm8n, -1 to 1 is first mapped to 0 to 1, so
// 0.5 becomes 0.75 * 255 = 191.25, stored as 191. Halves round to nearest: 65520 lies midway
// between 65504 and 65536 and becomes infinity, while 65519 stays 0x7BFF.
const EncodeCase kEncodeCases[] = {
    {&kSnorm8, 1.0f, 127},
    {&kSnorm8, 0.5f, 63},
    {&kSnorm8, -0.5f, -63},
    {&kSnorm8, 0.999f, 126},
    {&kSnorm8, kNaN, -127},
    {&kSnorm8, 2.0f, 127},
    {&kSnorm8, -kInf, -127},
    {&kSnorm8, kInf, 127},
    {&kSnorm8, -0.0f, 0},
    {&kSnorm8, -0.0078f, 0},
    {&kUnorm8, 1.0f, 255},
    {&kUnorm8, -0.3f, 0},
    {&kUnorm8, kNaN, 0},
    {&kUnorm8, 0.5f, 127},
    {&kUnorm8, 7.0f, 255},
    {&kUnorm8n, -1.0f, 0},
    {&kUnorm8n, 0.0f, 127},
    {&kUnorm8n, 0.5f, 191},
    {&kUnorm8n, 1.0f, 255},
    {&kUnorm8n, kNaN, 0},
    {&kUnorm8n, -3.0f, 0},
    {&kSnorm16, 1.0f, 32767},
    {&kSnorm16, -1.0f, -32767},
    {&kSnorm16, kNaN, -32767},
    {&kSnorm16, 0.5f, 16383},
    {&kUnorm16, 1.0f, 65535},
    {&kUnorm16, 0.5f, 32767},
    {&kUnorm16, -1.0f, 0},
    {&kUnorm16, kNaN, 0},
    {&kSnorm24, 1.0f, 0x7FFFFF},
    {&kSnorm24, -1.0f, -0x800000},
    {&kSnorm24, 0.0f, 0},
    {&kSnorm24, kNaN, -0x800000},
    {&kSnorm24, 0.5f, 0x3FFFFF},
    {&kSnorm32, 1.0f, 2147483647},
    {&kSnorm32, -1.0f, -2147483647},
    {&kSnorm32, 0.5f, 1073741823},
    {&kSnorm32, kNaN, -2147483647},
    {&kSnorm32, 9.0f, 2147483647},
    {&kHalf, 1.0f, 0x3C00},
    {&kHalf, -0.0f, 0x8000},
    {&kHalf, 65504.0f, 0x7BFF},
    {&kHalf, 65519.0f, 0x7BFF},
    {&kHalf, 65520.0f, 0x7C00},
    {&kHalf, 1e6f, 0x7C00},
    {&kHalf, -kInf, 0xFC00},
    {&kHalf, kInf, 0x7C00},
    {&kHalf, 0.1f, 0x2E66},
    {&kHalf, -2.5f, 0xC100},
    {&kHalf, 0x1p-14f, 0x0400},
    {&kHalf, 0x1p-24f, 0x0001},
    {&kHalf, 0x1.fffffep-26f, 0x0000},
    {&kHalf, 1e-30f, 0x0000},
    {&kHalf, 0x1p-149f, 0x0000},
    {&kHalf, 0x1p-25f, 0x0001, 0x0000},
    {&kHalf, 1.0f + 0x1p-11f, 0x3C01, 0x3C00},
    {&kHalf, kNegativeNaN, 0xFE00},
    {&kHalf, kNaN, 0x7E00},
    {&kHalf, floatOf(0x7F802000), 0x7E00, 0x7E01},
};

TEST(Converters, EncodeTheTableOfSamplesOnEveryTarget)
{
    for (const KernelSet* k : {&kSse4, &kAvx, &kAvx512, &kEntry}) {
        // Running a body above the processor's level would stop the program with an illegal
        // instruction, so that set is passed over and the loop goes on with the next.
        if (mu::cachedISALevel() < k->min_level) {
            std::printf("skipping the %s body: this processor lacks its instructions\n", k->name);
            continue;
        }
        for (const auto& c : kEncodeCases) {
            int64_t expected = (fused(*k) && c.avx512_code) ? *c.avx512_code : c.code;
            // Alone, and as the last sample of a run that fills whole blocks first.
            for (int count : {1, 5, 9, 17, 32}) {
                std::vector<float> in(count, c.in);
                std::vector<int64_t> out = encodeAll(*k, *c.format, in);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(out[i], expected)
                        << k->name << " " << c.format->name << " of " << c.in << " (bits " << std::hex
                        << bitsOf(c.in) << std::dec << "), count " << count;
            }
        }
    }
}

struct DecodeCase {
    const Format* format;
    int64_t code;
    // Stored as bits so that NaN payloads and the sign of zero are compared exactly.
    uint32_t bits;
    std::optional<uint32_t> avx512_bits = std::nullopt;
};

// Decoding does not clamp: snorm8 code -128 gives -128/127, about -1.007874. Snorm24 divides by
// 2^23, so 0x7FFFFF decodes to just under 1.0. Snorm32 codes have more digits than a float holds,
// so 1073741823 rounds to 2^30 and gives exactly 0.5. Half 0x7D01 is a signalling NaN, and the
// second value is the same payload with the quiet bit set.
const DecodeCase kDecodeCases[] = {
    {&kSnorm8, 127, bitsOf(1.0f)},
    {&kSnorm8, -127, bitsOf(-1.0f)},
    {&kSnorm8, 0, 0},
    {&kSnorm8, -128, bitsOf(-1.007874f)},
    {&kSnorm8, 1, bitsOf(1.0f / 127.0f)},
    {&kUnorm8, 255, bitsOf(1.0f)},
    {&kUnorm8, 0, 0},
    {&kUnorm8, 51, bitsOf(51.0f * (1.0f / 255.0f))},
    {&kUnorm8n, 0, bitsOf(-1.0f)},
    {&kUnorm8n, 255, bitsOf(1.0f)},
    {&kUnorm8n, 127, bitsOf((127.0f * (1.0f / 255.0f)) * 2.0f - 1.0f)},
    {&kUnorm8n, 128, bitsOf((128.0f * (1.0f / 255.0f)) * 2.0f - 1.0f)},
    {&kSnorm16, 32767, bitsOf(1.0f)},
    {&kSnorm16, -32767, bitsOf(-1.0f)},
    {&kSnorm16, -32768, bitsOf(-1.0000305f)},
    {&kUnorm16, 65535, bitsOf(1.0f)},
    {&kUnorm16, 0, 0},
    {&kSnorm24, 0x7FFFFF, bitsOf(0.99999988f)},
    {&kSnorm24, -0x800000, bitsOf(-1.0f)},
    {&kSnorm24, 1, bitsOf(0x1p-23f)},
    {&kSnorm24, 0, 0},
    {&kSnorm32, 2147483647, bitsOf(1.0f)},
    {&kSnorm32, -2147483647, bitsOf(-1.0f)},
    {&kSnorm32, -2147483647 - 1, bitsOf(-1.0f)},
    {&kSnorm32, 1073741823, bitsOf(0.5f)},
    {&kHalf, 0x0001, bitsOf(0x1p-24f)},
    {&kHalf, 0x03FF, 0x387FC000},
    {&kHalf, 0x7BFF, bitsOf(65504.0f)},
    {&kHalf, 0x7C00, bitsOf(kInf)},
    {&kHalf, 0xFC00, bitsOf(-kInf)},
    {&kHalf, 0x7E00, 0x7FC00000},
    {&kHalf, 0x7D01, 0x7FA02000, 0x7FE02000},
    {&kHalf, 0x8000, 0x80000000},
    {&kHalf, 0x8001, bitsOf(-0x1p-24f)},
    {&kHalf, 0x3C00, bitsOf(1.0f)},
    {&kHalf, 0xC100, bitsOf(-2.5f)},
};

TEST(Converters, DecodeTheTableOfCodesOnEveryTarget)
{
    for (const KernelSet* k : {&kSse4, &kAvx, &kAvx512, &kEntry}) {
        if (mu::cachedISALevel() < k->min_level) {
            std::printf("skipping the %s body: this processor lacks its instructions\n", k->name);
            continue;
        }
        for (const auto& c : kDecodeCases) {
            uint32_t expected = (fused(*k) && c.avx512_bits) ? *c.avx512_bits : c.bits;
            for (int count : {1, 5, 9, 17, 32}) {
                std::vector<float> out = decodeAll(*k, *c.format, std::vector<int64_t>(count, c.code));
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(bitsOf(out[i]), expected)
                        << k->name << " " << c.format->name << " of code " << c.code << ", count " << count
                        << ": got " << out[i];
            }
        }
    }
}

// Exact value of a half word, independent of the kernels.
double halfValue(uint16_t h)
{
    // Subnormals are m * 2^-24 and normals (1024 + m) * 2^(e - 25); 0x3C00 has e = 15 and m = 0,
    // giving 1024 * 2^-10 = 1. Exponent 31 gets no special treatment, so callers must handle
    // infinities and NaNs themselves.
    int e = (h >> 10) & 0x1F, m = h & 0x3FF;
    double v = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(double(1024 + m), e - 25);
    return (h & 0x8000) ? -v : v;
}

using HalfConverters = EveryTarget;

TEST_P(HalfConverters, DecodeEveryHalfExactly)
{
    std::vector<int64_t> all(65536);
    for (int h = 0; h < 65536; ++h)
        all[h] = h;
    std::vector<float> out = decodeAll(k(), kHalf, all);
    for (int h = 0; h < 65536; ++h) {
        if (((h >> 10) & 0x1F) == 0x1F && (h & 0x3FF)) {
            // The sign moves from bit 15 to bit 31 and the payload up by 13 bits: 0xFC01 becomes
            // 0xFF802000, or 0xFFC02000 once made quiet.
            uint32_t nan = (uint32_t(h & 0x8000) << 16) | 0x7F800000u | (uint32_t(h & 0x3FF) << 13);
            if (fused(k()))
                nan |= 0x00400000u; // made quiet
            ASSERT_EQ(bitsOf(out[h]), nan) << std::hex << h;
        } else if (((h >> 10) & 0x1F) == 0x1F) {
            ASSERT_EQ(out[h], (h & 0x8000) ? -kInf : kInf) << std::hex << h;
        } else {
            ASSERT_EQ(double(out[h]), halfValue(uint16_t(h))) << std::hex << h;
            // Needed because -0.0 compares equal to 0.0, so the value check alone would accept a
            // lost sign on 0x8000.
            ASSERT_EQ(std::signbit(out[h]), (h & 0x8000) != 0) << std::hex << h;
        }
    }
}

TEST_P(HalfConverters, RoundEveryFloatToTheNearestHalf)
{
    // Every finite half, the midpoints to its upper neighbour (ties: away from zero, or to even on
    // AVX-512) and the floats just beside those midpoints.
    std::vector<float> in;
    std::vector<int64_t> expected;
    for (uint16_t h = 0; h < 0x7C00; ++h) {
        // The largest finite half has infinity as its upper neighbour, so 65536, the next value in
        // the sequence, stands in for it and the midpoint becomes 65520.
        double lo = halfValue(h), hi = h + 1 == 0x7C00 ? 65536.0 : halfValue(uint16_t(h + 1));
        float mid = float((lo + hi) / 2); // exact: halves have 11 significant bits
        // For h = 0x3C00 the midpoint is 1 + 2^-11, which goes to 0x3C01 away from zero but stays
        // 0x3C00 under ties-to-even. An odd h moves up under both rules.
        int64_t tie = fused(k()) ? ((h & 1) ? h + 1 : h) : h + 1;
        for (int sign : {0, 1}) {
            float s = sign ? -1.0f : 1.0f;
            int64_t sign_bit = sign ? 0x8000 : 0;
            // The order of these four inputs must match the four codes added below. With h = 0 and
            // a negative sign the first is -0.0, which must give 0x8000.
            in.insert(in.end(),
                      {s * float(lo), s * mid, s * std::nextafter(mid, 0.0f), s * std::nextafter(mid, kInf)});
            expected.insert(expected.end(), {h | sign_bit, tie | sign_bit, h | sign_bit, (h + 1) | sign_bit});
        }
    }
    std::vector<int64_t> out = encodeAll(k(), kHalf, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], expected[i]) << "float " << in[i] << " (bits " << std::hex << bitsOf(in[i]) << ")";
}

using FormatConverters = EveryTarget;

TEST_P(FormatConverters, AgreeWithTheSse4BodyOnEveryCount)
{
    std::vector<float> samples = randomFloats(300, -1.3f, 1.3f, 42);
    const float specials[] = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, 3e5f};
    // Every seventh sample is replaced, cycling through the nine specials. As 7 is odd, they fall
    // on varying positions within a vector block.
    for (size_t i = 0; i < samples.size(); i += 7)
        samples[i] = specials[(i / 7) % 9];
    for (const Format* f : kFormats) {
        std::vector<int64_t> reference = encodeAll(kSse4, *f, samples);
        std::vector<float> decoded_reference = decodeAll(kSse4, *f, reference);
        for (int count : kCounts) {
            // Every entry of kCounts must lie between 0 and the 300 samples, or this range would
            // run past the end.
            std::vector<float> in(samples.begin(), samples.begin() + count);
            std::vector<int64_t> codes = encodeAll(k(), *f, in);
            std::vector<float> back = decodeAll(k(), *f, codes);
            for (int i = 0; i < count; ++i) {
                // Halfway cases get no such exemption, so adding a sample midway between an even
                // half and its upper neighbour would make the AVX-512 comparison fail.
                if (f == &kHalf && fused(k()) && std::isnan(in[i]))
                    continue; // NaN payloads are kept on AVX-512, see the half tables
                ASSERT_EQ(codes[i], reference[i])
                    << f->name << ", count " << count << ", sample " << i << " = " << in[i];
                ASSERT_EQ(bitsOf(back[i]), bitsOf(decoded_reference[i]))
                    << f->name << ", count " << count << ", sample " << i;
            }
        }
    }
}

TEST_P(FormatConverters, DoNothingForACountOfZeroOrLess)
{
    for (const Format* f : kFormats) {
        EXPECT_TRUE(encodeAll(k(), *f, {}).empty());
        std::vector<float> one = {0.5f};
        std::vector<unsigned char> dst(8, kGuardByte);
        // A negative count must return before touching memory: dst keeps its guard bytes and out
        // keeps 3.0. The empty input above covers zero, with encodeAll checking its guards.
        f->encode(k(), dst.data(), one.data(), -4);
        float out = 3.0f;
        f->decode(k(), &out, dst.data(), -4);
        EXPECT_EQ(out, 3.0f) << f->name;
        for (unsigned char b : dst)
            EXPECT_EQ(b, kGuardByte) << f->name;
    }
}

// TEST_P bodies run only for instantiated suites, so a new fixture alias needs its own line here.
MU_INSTANTIATE_EVERY_TARGET(HalfConverters);
MU_INSTANTIATE_EVERY_TARGET(FormatConverters);

} // namespace
