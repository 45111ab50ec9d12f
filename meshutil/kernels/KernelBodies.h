#pragma once
// The per-target kernels behind the kernel entries. Each namespace is implemented by one
// translation unit compiled for that target only (Kernels_sse4.cpp, Kernels_avx.cpp,
// Kernels_avx512.cpp); call a kernel of a target directly only on a processor that has its
// instructions (tests compare the targets on the same inputs).
#include "meshutil/kernels/KernelList.h"

#define MU_DECLARE_KERNEL(result, name, params, args) result name params;

namespace mu::sse4 {
MU_ALL_KERNELS(MU_DECLARE_KERNEL)
}
namespace mu::avx {
MU_ALL_KERNELS(MU_DECLARE_KERNEL)
}
namespace mu::avx512 {
MU_ALL_KERNELS(MU_DECLARE_KERNEL)
}

#undef MU_DECLARE_KERNEL

// For the target units only: defines the target's kernel `name` by the body of the same name,
// which the unit compiles in namespace `body` of its own unnamed namespace.
#define MU_DEFINE_KERNEL_FROM_BODY(result, name, params, args)                                               \
    result name params { return body::name args; }
