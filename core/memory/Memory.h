#pragma once
// Entry points to the process-wide memory.
//
// Alloc/Free (behind the global new and delete) use the C runtime until the
// core announces the heap as in use, and the heap after; a block taken from the
// C runtime before that is handed back to it when freed later. The aligned entry
// points (containers, pools, temporary storage) always use the heap.
//
// Built with ENGINE_MALLOC_HEAP, every entry point goes to malloc/free so that
// AddressSanitizer and UBSan see each block.
#include <cstddef>
#include <cstdint>

namespace Memory {

void* Alloc(size_t size);                        // alignment: largest power of two <= size, at most 16
void Free(void* p);                              // null ignored

void* AllocAligned(size_t size, size_t alignment);
void FreeAligned(void* p);                       // null ignored
// Returns p when the block could be resized in place, else a fresh block; the
// caller then copies and frees the old one.
void* ResizeOrAlloc(void* p, size_t size, size_t alignment);

// C-library-shaped entry points over the heap.
void* Malloc(size_t size);
void* Calloc(size_t count, size_t size);         // null when count * size is 0 or overflows
void* Realloc(void* p, size_t size);
void Release(void* p);
void* MallocAligned(size_t size, size_t alignment);

// Read-write-execute memory for the script JIT; size is rounded up to
// max(page size, 65536) and the rounded size written back.
void* AllocExecutable(size_t& size);
void FreeExecutable(void* p);

// Heap-user count: 0 until the core starts using the heap.
void AddHeapUser();
void RemoveHeapUser();
int32_t HeapUsers();

}  // namespace Memory
