#pragma once
// Heap blocks at a chosen alignment: the storage of the raw vectors and the scratch arrays of the
// kernels.
#include <cstdint>

namespace mu {

// Allocates `size` bytes rounded up to a multiple of `alignment` (a power of two) at that
// alignment. Throws std::bad_alloc when the allocator fails or the rounded size overflows. A size
// of 0 still asks the allocator and may return null.
void* alignedMalloc(uint64_t size, uint64_t alignment);

// Frees a block from alignedMalloc; null is ignored.
void alignedFree(void* pointer);

} // namespace mu
