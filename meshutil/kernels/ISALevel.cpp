/*
 * Turns CPUID and XCR0 words into a level from 0 to 5 and caches it for the kernel dispatch.
 * readCpuidWords gathers the raw words, isaLevelFromCpuid judges them without touching the
 * hardware, and getISALevel joins the two and aborts on -1. computeCachedISALevel stores that
 * result in one process-wide atomic, which the inline cachedISALevel reads first, so the processor
 * is normally queried only on the first call.
 */
#include "meshutil/kernels/ISALevel.h"

#include <cpuid.h>
#include <cstdlib>

namespace mu {

namespace {

// True only when all of the given bits are set, not just some: 0x7 passes for 0x6, but 0x2 does
// not. The combined masks below depend on this.
constexpr bool hasBits(uint64_t word, uint64_t bits) { return (word & bits) == bits; }

constexpr uint32_t kEcxSse41 = 1u << 19;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEcxF16c = 1u << 29;
constexpr uint32_t kEcxRdrand = 1u << 30;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint32_t kEbxAvx512f = 1u << 16;
constexpr uint32_t kEbxAvx512dq = 1u << 17;
constexpr uint32_t kEbxAvx512pf = 1u << 26;
constexpr uint32_t kEbxAvx512er = 1u << 27;
constexpr uint32_t kEbxAvx512cd = 1u << 28;
constexpr uint32_t kEbxAvx512bw = 1u << 30;
constexpr uint32_t kEbxAvx512vl = 1u << 31;
// SSE and AVX state, plus opmask, upper halves of ZMM0-15 and ZMM16-31.
constexpr uint64_t kXcr0Avx512 = 0xE6;
constexpr uint64_t kXcr0Avx = 0x6;

} // namespace

int isaLevelFromCpuid(const CpuidWords& w)
{
    // Without OSXSAVE the XCR0 word says nothing about which registers the system saves, so no AVX
    // level may be reported. A processor with AVX hardware then drops to the SSE checks.
    if (hasBits(w.leaf1_ecx, kEcxOsxsave)) {
        // Tests run from the highest level down, and a failed one falls through instead of
        // returning. With xcr0 = 0x7 the AVX-512 mask 0xE6 fails, since 0x7 & 0xE6 is 0x6, but the
        // AVX mask 0x6 still passes, so the processor can reach level 3.
        if (hasBits(w.leaf7_ebx, kEbxAvx2 | kEbxAvx512f) && hasBits(w.xcr0, kXcr0Avx512)) {
            if (hasBits(w.leaf7_ebx, kEbxAvx512dq | kEbxAvx512cd | kEbxAvx512bw | kEbxAvx512vl))
                return 5;
            if (hasBits(w.leaf7_ebx, kEbxAvx512pf | kEbxAvx512er | kEbxAvx512cd))
                return 4;
        }
        if (hasBits(w.leaf1_ecx, kEcxAvx) && hasBits(w.xcr0, kXcr0Avx)) {
            // AVX2 alone is not enough for level 3: if F16C or RDRAND is missing, the result is 2.
            bool avx2_set = hasBits(w.leaf1_ecx, kEcxF16c | kEcxRdrand) && hasBits(w.leaf7_ebx, kEbxAvx2);
            return avx2_set ? 3 : 2;
        }
    }
    if (hasBits(w.leaf1_ecx, kEcxSse41))
        return 1;
    if (hasBits(w.leaf1_edx, kEdxSse2))
        return 0;
    return -1;
}

CpuidWords readCpuidWords()
{
    CpuidWords w;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    w.max_leaf = eax;
    if (w.max_leaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        w.leaf1_ecx = ecx;
        w.leaf1_edx = edx;
    }
    // A leaf above the maximum can return another leaf's data, which would be mistaken for feature
    // bits, so the field keeps its zero instead.
    if (w.max_leaf >= 7) {
        // Leaf 7 takes a subleaf number in ECX, so it needs the counted form; plain __cpuid does
        // not set ECX to a chosen value.
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        w.leaf7_ebx = ebx;
    }
    if (hasBits(w.leaf1_ecx, kEcxOsxsave)) {
        // XGETBV by its encoding, so this file needs no -mxsave.
        unsigned lo = 0, hi = 0;
        // ECX = 0 selects XCR0, and the result comes back split over EDX:EAX. When leaf 1 was not
        // read, leaf1_ecx is still zero and this instruction is skipped.
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
        w.xcr0 = (uint64_t(hi) << 32) | lo;
    }
    return w;
}

int getISALevel()
{
    int level = isaLevelFromCpuid(readCpuidWords());
    // Level 0 passes here; it is the kernel entries that abort on it.
    if (level < 0)
        std::abort();
    return level;
}

namespace detail {

// -1 means not computed yet. It cannot clash with a real result, because getISALevel returns only
// 0 to 5.
[[gnu::visibility("hidden")]] std::atomic<int> g_cached_isa_level{-1};

int computeCachedISALevel()
{
    int level = getISALevel();
    g_cached_isa_level.store(level, std::memory_order_relaxed);
    return level;
}

} // namespace detail

} // namespace mu
