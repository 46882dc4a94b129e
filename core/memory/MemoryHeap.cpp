// The memory entry points over the global heap. Alloc and Free use the C
// runtime until the core announces the heap as in use.
#if !defined(ENGINE_MALLOC_HEAP)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/threads/Atomic.h"
#include "core/memory/Heap.h"
#include "core/memory/Memory.h"
#include "core/os/OsMemory.h"

namespace {

int32_t g_heapUsers = 0;

// The largest power of two not above the size, at most 16; the heap takes
// anything below 5 (a size of 0 included) as 4.
size_t NaturalAlignment(size_t size)
{
    if (size >= 16)
        return 16;
    return size == 0 ? 4 : size_t(1) << (31 - __builtin_clz(static_cast<uint32_t>(size)));
}

}  // namespace

namespace Memory {

void* Alloc(size_t size)
{
    if (AtomicLoad(&g_heapUsers) == 0)
        return malloc(size);
    return GlobalHeap().Alloc(size, NaturalAlignment(size));
}

void Free(void* p)
{
    if (AtomicLoad(&g_heapUsers) == 0) {
        free(p);
        return;
    }
    GlobalHeap().Free(p);
}

void* AllocAligned(size_t size, size_t alignment) { return GlobalHeap().Alloc(size, alignment); }
void FreeAligned(void* p) { GlobalHeap().Free(p); }

void* ResizeOrAlloc(void* p, size_t size, size_t alignment) { return GlobalHeap().ResizeOrAlloc(p, size, alignment); }

void* Malloc(size_t size) { return GlobalHeap().Alloc(size, NaturalAlignment(size)); }

void* Calloc(size_t count, size_t size)
{
    if (count == 0 || size == 0 || count > SIZE_MAX / size)
        return nullptr;
    void* p = Malloc(count * size);
    if (p)
        memset(p, 0, count * size);
    return p;
}

void* Realloc(void* p, size_t size)
{
    Heap& heap = GlobalHeap();
    if (!p)
        return Malloc(size);
    if (size == 0) {
        heap.Free(p);
        return nullptr;
    }
    // A block the C runtime gave before the heap was in use: only the C
    // runtime knows its size, so it moves the contents.
    if (!heap.Owns(p))
        return realloc(p, size);
    if (heap.TryResize(p, size, NaturalAlignment(size)))
        return p;
    void* fresh = Malloc(size);
    if (!fresh)
        return nullptr;
    size_t old = heap.SizeOf(p);
    memcpy(fresh, p, old < size ? old : size);
    heap.Free(p);
    return fresh;
}

void Release(void* p) { GlobalHeap().Free(p); }
void* MallocAligned(size_t size, size_t alignment) { return GlobalHeap().Alloc(size, alignment); }

void* AllocExecutable(size_t& size) { return OsMemory::AllocExecutable(size); }
void FreeExecutable(void* p) { OsMemory::FreeExecutable(p); }

void AddHeapUser() { AtomicIncrement(&g_heapUsers); }
void RemoveHeapUser() { AtomicDecrement(&g_heapUsers); }
int32_t HeapUsers() { return AtomicLoad(&g_heapUsers); }

}  // namespace Memory
#endif
