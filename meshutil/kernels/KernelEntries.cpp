/*
 * Defines the public entry of each listed kernel as a switch from the cached processor level to
 * one of three target namespaces. The first entry to run also triggers the level detection; later
 * calls cost an atomic load and a branch before the body runs.
 */
#include "meshutil/kernels/KernelEntries.h"

#include <cstdlib>

#include "meshutil/kernels/ISALevel.h"
#include "meshutil/kernels/KernelBodies.h"

namespace mu {

// Direct branches on the cached level (kernelTargetForLevel); there is no scalar fallback below
// SSE4.1.
#define MU_DEFINE_ENTRY(result, name, params, args)                                                          \
    result name params                                                                                       \
    {                                                                                                        \
        switch (kernelTargetForLevel(cachedISALevel())) {                                                    \
        case KernelTarget::avx512: return avx512::name args;                                                 \
        case KernelTarget::avx: return avx::name args;                                                       \
        case KernelTarget::sse4: return sse4::name args;                                                     \
        case KernelTarget::none: break;                                                                      \
        }                                                                                                    \
        std::abort();                                                                                        \
    }

// One function definition per row. For sumInt32Kernel at level 3 the switch takes the avx case and
// returns avx::sumInt32Kernel(data, count). At level 0 the switch breaks out to abort(), even for
// a count of zero, because the level is tested before any argument is looked at.
MU_ALL_KERNELS(MU_DEFINE_ENTRY)
#undef MU_DEFINE_ENTRY

} // namespace mu
