#pragma once
// Processor instruction-set level of the kernels, computed once per process.
//
//   5  AVX-512 F with DQ, CD, BW and VL      (runs the AVX-512 bodies)
//   4  AVX-512 F with PF, ER and CD          (runs the AVX bodies)
//   3  AVX with AVX2, F16C and RDRAND        (runs the AVX bodies)
//   2  AVX                                   (runs the AVX bodies)
//   1  SSE4.1                                (runs the SSE4 bodies)
//   0  SSE2 only                             (kernel entries abort)
#include <atomic>
#include <cstdint>

namespace mu {

// The processor-identification words that the level depends on.
struct CpuidWords {
    uint32_t max_leaf = 0; // EAX of leaf 0
    uint32_t leaf1_ecx = 0;
    uint32_t leaf1_edx = 0;
    uint32_t leaf7_ebx = 0; // leaf 7 subleaf 0; zero when max_leaf < 7
    uint64_t xcr0 = 0;      // enabled-state mask; only meaningful when OSXSAVE (leaf-1 ECX bit 27) is set
};

// The level for the given words, or -1 when even SSE2 is missing. A pure function, so every level
// can be checked with made-up words.
int isaLevelFromCpuid(const CpuidWords& words);

// Reads the words of this processor. Leaf 7 is read only when the maximum leaf is at least 7, and
// XCR0 only when OSXSAVE is set (XGETBV faults otherwise); the fields not read stay zero.
CpuidWords readCpuidWords();

// The level of this processor; ends the process through abort() when SSE2 is missing.
int getISALevel();

namespace detail {
// Hidden: the entries read it directly, not through the global offset table.
[[gnu::visibility("hidden")]] extern std::atomic<int> g_cached_isa_level;
int computeCachedISALevel();
} // namespace detail

// The process-wide level: computed on the first call and never recomputed. Threads racing on the
// first call all store the same value, so relaxed ordering is enough.
inline int cachedISALevel()
{
    int level = detail::g_cached_isa_level.load(std::memory_order_relaxed);
    return level >= 0 ? level : detail::computeCachedISALevel();
}

// Which body a kernel entry runs at a level.
enum class KernelTarget { none, sse4, avx, avx512 };

constexpr KernelTarget kernelTargetForLevel(int level)
{
    return level >= 5   ? KernelTarget::avx512
           : level >= 2 ? KernelTarget::avx
           : level == 1 ? KernelTarget::sse4
                        : KernelTarget::none;
}

} // namespace mu
