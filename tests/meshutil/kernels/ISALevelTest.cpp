/*
 * Feeds hand-made CPUID words to the level calculation, checks which kernel body each level maps
 * to, then runs real kernels with the cached level forced. The table tests are pure and give the
 * same result on any processor, while the later tests read the machine they run on. They share the
 * global g_cached_isa_level, so a test that changes it in this process has to put the real level
 * back for the tests that follow.
 */
#include "meshutil/kernels/ISALevel.h"

#include <gtest/gtest.h>

#include "meshutil/kernels/KernelEntries.h"

namespace {

using mu::CpuidWords;

constexpr uint32_t kSse2 = 1u << 26;                       // leaf-1 EDX
constexpr uint32_t kSse41 = 1u << 19, kOsxsave = 1u << 27, // leaf-1 ECX
    kAvx = 1u << 28, kF16c = 1u << 29, kRdrand = 1u << 30;
constexpr uint32_t kAvx2 = 1u << 5, kF = 1u << 16, kDq = 1u << 17, kPf = 1u << 26, // leaf-7 EBX
    kEr = 1u << 27, kCd = 1u << 28, kBw = 1u << 30, kVl = 1u << 31;

// The masks build on each other: AVX needs the CPU bit and OSXSAVE, without which XCR0 does not
// count. kAvx2Ecx adds the two leaf-1 bits that level 3 needs besides the AVX2 bit of leaf 7.
constexpr uint32_t kAvxEcx = kSse41 | kOsxsave | kAvx;
constexpr uint32_t kAvx2Ecx = kAvxEcx | kF16c | kRdrand;
constexpr uint32_t kSkylakeX = kAvx2 | kF | kDq | kCd | kBw | kVl;
constexpr uint32_t kKnightsLanding = kAvx2 | kF | kPf | kEr | kCd;

struct LevelCase {
    const char* what;
    CpuidWords words;
    int level;
};

// Each row lists the highest leaf, leaf-1 ECX, leaf-1 EDX, leaf-7 EBX, XCR0 and the expected
// level. XCR0 0x7 enables x87, SSE and AVX state, and 0xE7 adds bits 5 to 7 for AVX-512. Clearing
// bit 7 gives 0x67 and clearing bit 5 gives 0xC7; both drop a level 5 processor to 3. The last two
// rows show that a higher level does not recheck the AVX or SSE2 bit.
const LevelCase kLevelCases[] = {
    {"nothing at all", {1, 0, 0, 0, 0}, -1},
    {"SSE2 only", {1, 0, kSse2, 0, 0}, 0},
    {"SSE4.1", {1, kSse41, kSse2, 0, 0}, 1},
    {"AVX without OSXSAVE", {7, kSse41 | kAvx, kSse2, 0, 0}, 1},
    {"AVX with the OS not saving AVX state", {7, kAvxEcx, kSse2, 0, 0x3}, 1},
    {"AVX with the OS saving SSE only", {7, kAvxEcx, kSse2, 0, 0x2}, 1},
    {"AVX", {7, kAvxEcx, kSse2, 0, 0x7}, 2},
    {"AVX2 and F16C without RDRAND", {7, kAvxEcx | kF16c, kSse2, kAvx2, 0x7}, 2},
    {"AVX2, F16C and RDRAND", {7, kAvx2Ecx, kSse2, kAvx2, 0x7}, 3},
    {"F16C and RDRAND without AVX2", {7, kAvx2Ecx, kSse2, 0, 0x7}, 2},
    {"AVX-512 DQ/CD/BW/VL", {13, kAvx2Ecx, kSse2, kSkylakeX, 0xE7}, 5},
    {"AVX-512 PF/ER/CD", {13, kAvx2Ecx, kSse2, kKnightsLanding, 0xE7}, 4},
    {"both AVX-512 sets: level 5 first", {13, kAvx2Ecx, kSse2, kSkylakeX | kPf | kEr, 0xE7}, 5},
    {"AVX-512 without upper ZMM state (bit 7)", {13, kAvx2Ecx, kSse2, kSkylakeX, 0x67}, 3},
    {"AVX-512 without opmask state (bit 5)", {13, kAvx2Ecx, kSse2, kSkylakeX, 0xC7}, 3},
    {"AVX-512 without ZMM state and without RDRAND", {13, kAvxEcx | kF16c, kSse2, kSkylakeX, 0x67}, 2},
    {"AVX-512 F and CD only", {13, kAvx2Ecx, kSse2, kAvx2 | kF | kCd, 0xE7}, 3},
    {"AVX-512 F and CD only, no RDRAND", {13, kAvxEcx | kF16c, kSse2, kAvx2 | kF | kCd, 0xE7}, 2},
    {"AVX-512 without AVX2", {13, kAvx2Ecx, kSse2, kSkylakeX & ~kAvx2, 0xE7}, 2},
    {"AVX-512 set without OSXSAVE", {13, kAvx2Ecx & ~kOsxsave, kSse2, kSkylakeX, 0xE7}, 1},
    {"AVX-512 state but no AVX bit", {13, (kAvx2Ecx & ~kAvx), kSse2, kSkylakeX, 0xE7}, 5},
    {"AVX-512 set without SSE2 bit", {13, kAvx2Ecx, 0, kSkylakeX, 0xE7}, 5},
};

TEST(ISALevel, FollowsTheFeatureWordsAndTheEnabledStateMask)
{
    for (const auto& c : kLevelCases)
        EXPECT_EQ(mu::isaLevelFromCpuid(c.words), c.level) << c.what;
}

TEST(ISALevel, LevelSelectsTheBodyOfEveryEntry)
{
    using mu::KernelTarget;
    // Levels -1 and 0 have no body, and 2 to 4 share the AVX one, so a level is not itself a
    // target number.
    EXPECT_EQ(mu::kernelTargetForLevel(-1), KernelTarget::none);
    EXPECT_EQ(mu::kernelTargetForLevel(0), KernelTarget::none);
    EXPECT_EQ(mu::kernelTargetForLevel(1), KernelTarget::sse4);
    EXPECT_EQ(mu::kernelTargetForLevel(2), KernelTarget::avx);
    EXPECT_EQ(mu::kernelTargetForLevel(3), KernelTarget::avx);
    EXPECT_EQ(mu::kernelTargetForLevel(4), KernelTarget::avx); // AVX-512 without DQ/BW/VL
    EXPECT_EQ(mu::kernelTargetForLevel(5), KernelTarget::avx512);
}

// The entries branch on the cached level on every call: forcing it to each level this processor can
// run shows which body an entry takes. A tie of float to half tells the AVX-512 body (ties to even)
// from the others (ties away from zero).
TEST(KernelEntries, RunTheBodyThatTheCachedLevelSelects)
{
    const int actual = mu::cachedISALevel();
    // 1 + 2^-11 is exact in a float and lies midway between the halves 0x3C00 (1.0) and 0x3C01 (1
    // + 2^-10), so the rounding rule alone decides the result.
    const float tie = 1.0f + 0x1p-11f;
    // Stops at the real level, since a higher one could select instructions this processor cannot
    // execute, and starts at 1 because level 0 has no body to run.
    for (int level = 1; level <= actual; ++level) {
        mu::detail::g_cached_isa_level.store(level);
        uint16_t h = 0;
        mu::floatToHalfKernel(&h, &tie, 1);
        EXPECT_EQ(h, level >= 5 ? 0x3C00 : 0x3C01) << "level " << level;
    }
    mu::detail::g_cached_isa_level.store(actual);
}

TEST(KernelEntriesDeathTest, AbortBelowSse41EvenForACountOfZero)
{
    // The death test runs its statement in a child process, so the stored 0 never reaches the
    // tests that follow.
    EXPECT_DEATH(
        {
            mu::detail::g_cached_isa_level.store(0);
            mu::sumInt32Kernel(nullptr, 0);
        },
        "");
}

TEST(ISALevel, CachedLevelIsComputedOnceAndMatchesTheProcessor)
{
    int level = mu::cachedISALevel();
    // Holds after the forcing test above only because that test stores the real level again at its
    // end.
    EXPECT_EQ(level, mu::getISALevel());
    EXPECT_EQ(mu::detail::g_cached_isa_level.load(), level);
    EXPECT_EQ(mu::cachedISALevel(), level);
    // Every x86-64 processor has SSE2, and this library needs at least SSE4.1 to run kernels.
    EXPECT_GE(level, 1);
}

TEST(ISALevel, ReadsLeafSevenAndXcr0OnlyWhenPresent)
{
    CpuidWords w = mu::readCpuidWords();
    EXPECT_NE(w.leaf1_edx & kSse2, 0u);
    // A leaf or register that is not there has to read as zero, so that its feature bits count as
    // absent.
    if (w.max_leaf < 7) {
        EXPECT_EQ(w.leaf7_ebx, 0u);
    }
    if (!(w.leaf1_ecx & kOsxsave)) {
        EXPECT_EQ(w.xcr0, 0u);
    } else {
        EXPECT_EQ(w.xcr0 & 0x3, 0x3u); // x87 and SSE state are always enabled
    }
    std::printf("processor level %d (leaf-1 ECX %08x, leaf-7 EBX %08x, XCR0 %llx)\n", mu::getISALevel(),
                w.leaf1_ecx, w.leaf7_ebx, static_cast<unsigned long long>(w.xcr0));
}

} // namespace
