#pragma once
// Bytes allocated and not yet freed in the whole process, for tests that
// check an object gives back all it took. With the heap routed to malloc
// under AddressSanitizer, the sanitizer's allocator counts every block;
// otherwise the engine heap's live payload plus the C runtime's.
//
// Pools keep their blocks and some tables are made at first use, so a
// scenario is run once before counting: LiveBytesKeptBy is what a second run
// of it leaves behind.
//
// LiveHeapBytes counts only where the sanitizer does, -1 elsewhere, for
// checks that skip themselves without it.
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();

inline int64_t LiveBytes() { return int64_t(__sanitizer_get_current_allocated_bytes()); }
#else
#include <malloc.h>

#include "core/memory/Heap.h"

inline int64_t LiveBytes() { return int64_t(GlobalHeap().Statistics().liveBytes) + int64_t(mallinfo2().uordblks); }
#endif

template <typename Scenario>
int64_t LiveBytesKeptBy(Scenario scenario)
{
    scenario();
    const int64_t before = LiveBytes();
    scenario();
    return LiveBytes() - before;
}

// Bytes the program holds on the heap, where the sanitizer counts them; -1
// elsewhere (the engine heap keeps freed blocks for reuse).
inline std::ptrdiff_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return std::ptrdiff_t(__sanitizer_get_current_allocated_bytes());
#else
    return -1;
#endif
}
