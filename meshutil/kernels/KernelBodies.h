#pragma once
// The per-target bodies behind the kernel entries. Each namespace is implemented by translation
// units compiled for that target only (*_sse4.cpp, *_avx.cpp, *_avx512.cpp); call a body directly
// only on a processor that has its instructions (tests compare the bodies on the same inputs).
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
