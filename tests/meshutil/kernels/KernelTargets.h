#pragma once
// The kernel bodies of every target, and the dispatching entries, as tables of function
// pointers, so one test can run the same inputs through each of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "meshutil/kernels/ISALevel.h"
#include "meshutil/kernels/KernelBodies.h"
#include "meshutil/kernels/KernelEntries.h"

namespace mu::test {

enum class Target { sse4, avx, avx512, entry };

struct KernelSet {
    Target target;
    const char* name;
    int min_level; // the processor level the body needs
#define MU_KERNEL_POINTER(result, name, params, args) result(*name) params;
    MU_ALL_KERNELS(MU_KERNEL_POINTER)
#undef MU_KERNEL_POINTER
};

#define MU_KERNEL_ADDRESS_SSE4(result, name, params, args) &::mu::sse4::name,
#define MU_KERNEL_ADDRESS_AVX(result, name, params, args) &::mu::avx::name,
#define MU_KERNEL_ADDRESS_AVX512(result, name, params, args) &::mu::avx512::name,
#define MU_KERNEL_ADDRESS_ENTRY(result, name, params, args) &::mu::name,

inline const KernelSet kSse4{Target::sse4, "SSE4", 1, MU_ALL_KERNELS(MU_KERNEL_ADDRESS_SSE4)};
inline const KernelSet kAvx{Target::avx, "AVX", 2, MU_ALL_KERNELS(MU_KERNEL_ADDRESS_AVX)};
inline const KernelSet kAvx512{Target::avx512, "AVX512", 5, MU_ALL_KERNELS(MU_KERNEL_ADDRESS_AVX512)};
inline const KernelSet kEntry{Target::entry, "Entry", 1, MU_ALL_KERNELS(MU_KERNEL_ADDRESS_ENTRY)};

#undef MU_KERNEL_ADDRESS_SSE4
#undef MU_KERNEL_ADDRESS_AVX
#undef MU_KERNEL_ADDRESS_AVX512
#undef MU_KERNEL_ADDRESS_ENTRY

// The target whose arithmetic a kernel set follows: the entry runs the body of this processor.
inline Target arithmeticOf(const KernelSet& set)
{
    if (set.target != Target::entry)
        return set.target;
    switch (kernelTargetForLevel(cachedISALevel())) {
    case KernelTarget::avx512: return Target::avx512;
    case KernelTarget::avx: return Target::avx;
    default: return Target::sse4;
    }
}

inline bool fused(const KernelSet& set) { return arithmeticOf(set) == Target::avx512; }

// Fixture of the tests that run on every kernel set; a body the processor lacks is skipped.
class EveryTarget : public ::testing::TestWithParam<const KernelSet*> {
protected:
    void SetUp() override
    {
        if (cachedISALevel() < GetParam()->min_level)
            GTEST_SKIP() << "this processor lacks the " << GetParam()->name << " instructions";
    }
    const KernelSet& k() const { return *GetParam(); }
};

#define MU_INSTANTIATE_EVERY_TARGET(suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        , suite,                                                                                             \
        ::testing::Values(&::mu::test::kSse4, &::mu::test::kAvx, &::mu::test::kAvx512, &::mu::test::kEntry), \
        [](const auto& param_info) { return std::string(param_info.param->name); })

// memcpy that accepts the null pointers of empty vectors.
inline void copyBytes(void* dst, const void* src, size_t n)
{
    if (n > 0)
        std::memcpy(dst, src, n);
}

inline uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Counts around every block width, including the empty call.
inline const std::vector<int> kCounts = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 50};

// Deterministic pseudo-random floats in [lo, hi).
inline std::vector<float> randomFloats(size_t n, float lo, float hi, uint32_t seed)
{
    std::vector<float> v(n);
    uint32_t s = seed * 2654435761u + 1;
    for (auto& f : v) {
        s = s * 1664525u + 1013904223u;
        f = lo + (hi - lo) * float(s >> 8) * (1.0f / 16777216.0f);
    }
    return v;
}

} // namespace mu::test
