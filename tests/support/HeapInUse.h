#pragma once
// The bytes the process's heap holds in use, for tests that check that repeated work does not
// grow it: the sanitizer allocator's count in the sanitizer builds, else the C library's.
#include <cstddef>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MF_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MF_SANITIZER_HEAP 1
#endif
#ifdef MF_SANITIZER_HEAP
// From the sanitizer runtimes' allocator interface (GCC ships no header of it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace test_support {

inline size_t heapInUse()
{
#ifdef MF_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace test_support
