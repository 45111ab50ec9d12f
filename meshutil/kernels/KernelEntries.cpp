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
        /* The AVX and AVX-512 bodies are not in yet: SSE4 serves every level for now. */          \
        if (level >= 1)                                                                            \
            return sse4::name args;                                                                \
        std::abort();                                                                              \
    }

MU_ALL_KERNELS(MU_DEFINE_ENTRY)
#undef MU_DEFINE_ENTRY

} // namespace mu
