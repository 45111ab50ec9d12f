#include "meshutil/kernels/KernelEntries.h"

#include <cstdlib>

#include "meshutil/kernels/ISALevel.h"
#include "meshutil/kernels/KernelBodies.h"

namespace mu {

// Direct branches on the cached level; there is no scalar fallback below SSE4.1.
#define MU_DEFINE_ENTRY(result, name, params, args)                                                \
    result name params                                                                             \
    {                                                                                              \
        int level = cachedISALevel();                                                              \
        if (level >= 5)                                                                            \
            return avx512::name args;                                                              \
        if (level >= 2)                                                                            \
            return avx::name args;                                                                 \
        if (level == 1)                                                                            \
            return sse4::name args;                                                                \
        std::abort();                                                                              \
    }

MU_ALL_KERNELS(MU_DEFINE_ENTRY)
#undef MU_DEFINE_ENTRY

} // namespace mu
