#include "meshutil/AlignedMemory.h"

#include <cstdlib>
#include <new>

namespace mu {

void* alignedMalloc(uint64_t size, uint64_t alignment)
{
    if (size > UINT64_MAX - (alignment - 1))
        throw std::bad_alloc();
    uint64_t rounded = (size + alignment - 1) & ~(alignment - 1);
    void* block = std::aligned_alloc(size_t(alignment), size_t(rounded));
    if (!block && rounded)
        throw std::bad_alloc();
    return block;
}

void alignedFree(void* pointer) { std::free(pointer); }

} // namespace mu
