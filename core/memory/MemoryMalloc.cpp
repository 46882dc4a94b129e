// The malloc-routed build of the memory entry points: used with sanitizers so
// that every block is a block of the C runtime.
#if defined(ENGINE_MALLOC_HEAP)
#include "core/memory/Memory.h"

#include <cstdlib>
#include <cstring>

#include "core/memory/Heap.h"
#include "core/os/OsMemory.h"
#include "core/system/Profiler.h"
#include "core/threads/Atomic.h"

namespace {
int32_t g_heapUsers = 0;

size_t NormalAlignment(size_t alignment)
{
    return alignment < sizeof(void*) ? sizeof(void*) : alignment;
}
}  // namespace

namespace Memory {

// The heap's profiler scopes, so that a profile looks the same in this build.
void* Alloc(size_t size)
{
    ProfileScope scope(Heap::kAllocScope, Heap::kProfileLevel);
    return malloc(size ? size : 1);
}

void Free(void* p)
{
    ProfileScope scope(Heap::kFreeScope, Heap::kProfileLevel);
    free(p);
}

void* AllocAligned(size_t size, size_t alignment)
{
    ProfileScope scope(Heap::kAllocScope, Heap::kProfileLevel);
    void* p = nullptr;
    if (posix_memalign(&p, NormalAlignment(alignment), size ? size : 1) != 0)
        return nullptr;
    return p;
}

void FreeAligned(void* p)
{
    ProfileScope scope(Heap::kFreeScope, Heap::kProfileLevel);
    free(p);
}

void* ResizeOrAlloc(void* p, size_t size, size_t alignment) { return AllocAligned(size, alignment); }

void* Malloc(size_t size) { return malloc(size ? size : 1); }

void* Calloc(size_t count, size_t size)
{
    if (count == 0 || size == 0 || count > SIZE_MAX / size)
        return nullptr;
    return calloc(count, size);
}

void* Realloc(void* p, size_t size)
{
    if (p && size == 0) {
        free(p);
        return nullptr;
    }
    return realloc(p, size);
}

void Release(void* p) { free(p); }
void* MallocAligned(size_t size, size_t alignment) { return AllocAligned(size, alignment); }

void* AllocExecutable(size_t& size) { return OsMemory::AllocExecutable(size); }
void FreeExecutable(void* p) { OsMemory::FreeExecutable(p); }

void AddHeapUser() { AtomicIncrement(&g_heapUsers); }
void RemoveHeapUser() { AtomicDecrement(&g_heapUsers); }
int32_t HeapUsers() { return AtomicLoad(&g_heapUsers); }

}  // namespace Memory
#endif
