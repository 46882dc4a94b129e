/*
 * Serves each object size from a pool that the calling thread creates on its first request for
 * that size and finds again through t_pools. Free needs neither the size nor the map, as the
 * element itself leads back to its pool. One atomic counter, shared by the threads, follows live
 * objects between Init and Shutdown; outside that span allocation works uncounted.
 */
#include "core/memory/ObjectHeap.h"

#include "core/threads/Atomic.h"
#include "core/containers/HashMap.h"
#include "core/memory/Memory.h"
#include "core/memory/Pool.h"

namespace {

constexpr uint32_t kElementsPerBlock = 16;
constexpr uint32_t kAlignment = 16;

int32_t* g_liveCount = nullptr;
thread_local HashMap<uint32_t, Pool*> t_pools;

}  // namespace

namespace ObjectHeap {

void Init()
{
    if (g_liveCount)
        return;
    g_liveCount = static_cast<int32_t*>(Memory::Alloc(sizeof(int32_t)));
    if (g_liveCount)
        *g_liveCount = 0;
}

void Shutdown()
{
    ClearThread();
    Memory::Free(g_liveCount);
    g_liveCount = nullptr;
}

void* Alloc(uint32_t size, uint32_t)
{
    Pool** slot = t_pools.FindValue(size);
    Pool* pool = slot ? *slot : nullptr;
    if (!pool) {
        pool = new Pool("obj_heap", size, kElementsPerBlock, kAlignment, Pool::kFlagHeapOwned);
        t_pools.FindOrAdd(size).Value() = pool;
    }
    void* memory = pool->Alloc();
    if (memory && g_liveCount)
        AtomicIncrement(g_liveCount);
    return memory;
}

void Free(void* memory)
{
    if (!memory)
        return;
    // Has to be the alignment the pools were created with, or the slot header is looked up at the
    // wrong distance.
    Pool::Free(memory, kAlignment);
    if (g_liveCount)
        AtomicDecrement(g_liveCount);
}

void ClearThread()
{
    t_pools.Free();
}

int32_t LiveCount()
{
    return g_liveCount ? AtomicLoad(g_liveCount) : 0;
}

}  // namespace ObjectHeap
