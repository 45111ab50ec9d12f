#pragma once
// Kernel entries: each runs the AVX-512, AVX or SSE4 body of its kernel, chosen by the cached
// processor level (level 5: AVX-512; 2 to 4: AVX; 1: SSE4; 0: abort()). The entries check no
// arguments and pass them to the body unchanged.
//
// Array kernels: sumInt32Kernel, nearEqualKernel, lerpKernel and scaleKernel count plain floats or
// words; the others count elements of their own type. Converters take (destination, source,
// sample count) and need no alignment; snorm24 samples are 3 bytes, least significant first.
// The normal and tangent kernels are described with their public forms in NormalKernels.h.
#include "meshutil/kernels/KernelList.h"

namespace mu {

#define MU_DECLARE_KERNEL(result, name, params, args) result name params;
MU_ALL_KERNELS(MU_DECLARE_KERNEL)
#undef MU_DECLARE_KERNEL

} // namespace mu
