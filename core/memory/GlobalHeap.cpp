// The process-wide heap. It lives in static storage and is never destroyed:
// its exit-time release only gives the segments back, so that whatever is freed
// after it (by static objects of libraries set up before this one) still finds
// a working heap that hands foreign pointers to the C runtime.
#include <cstdlib>
#include <new>

#include "core/memory/Heap.h"
#include "core/memory/Memory.h"

namespace {

alignas(Heap) unsigned char g_storage[sizeof(Heap)];

void ReleaseGlobalHeap()
{
    HeapGlobal::g_heap->Release();
    Memory::RemoveHeapUser();
}

struct EarlyConstruction {
    EarlyConstruction() { GlobalHeap(); }
};
__attribute__((init_priority(101))) EarlyConstruction g_earlyConstruction;

}  // namespace

Heap* HeapGlobal::g_heap = nullptr;

// Exit-time functions run in reverse order of registration, so registering
// while the heap is built, before any other static object of the program,
// makes the release run after all their destructors.
Heap& HeapGlobal::Construct()
{
    g_heap = new (g_storage) Heap();
    atexit(ReleaseGlobalHeap);
    return *g_heap;
}
