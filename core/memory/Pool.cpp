// The parts of the pool that do not depend on how elements are laid out: the
// derived sizes, the global pool list and the shard sets.
#include "core/memory/Pool.h"

#include <cstring>

#include "core/containers/Array.h"
#include "core/memory/Memory.h"
#include "core/memory/PoolSizes.h"
#include "core/system/Log.h"
#include "core/threads/ThreadIndex.h"

namespace {

// Created by the first pool constructed, deleted by ShutdownAll and created
// again by a pool constructed after that.
std::atomic<Mutex*> g_listMutex{nullptr};
Pool* g_poolList = nullptr;                          // newest first

Mutex* ListMutex()
{
    Mutex* mutex = g_listMutex.load(std::memory_order_acquire);
    if (mutex)
        return mutex;
    void* memory = Memory::Alloc(sizeof(Mutex));
    if (!memory)
        return nullptr;
    Mutex* created = new (memory) Mutex(true);
    // Two pools may be constructed at once on two threads; one mutex wins.
    if (g_listMutex.compare_exchange_strong(mutex, created, std::memory_order_acq_rel))
        return created;
    created->~Mutex();
    Memory::Free(created);
    return mutex;
}

void DeleteListMutex()
{
    Mutex* mutex = g_listMutex.exchange(nullptr, std::memory_order_acq_rel);
    if (!mutex)
        return;
    mutex->~Mutex();
    Memory::Free(mutex);
}

uint64_t PoolKilobytes(uint64_t bytes) { return (bytes + 512) / 1024; }

struct PoolStatsLine {
    const Pool* pool;
    const char* name;
    uint64_t bytes;
};

void LogPoolStats(const PoolStatsLine& line)
{
    LogLine::Printf("stats for pool %p %s %llu kB", static_cast<const void*>(line.pool), line.name,
                    static_cast<unsigned long long>(PoolKilobytes(line.bytes)));
}

}  // namespace

Pool::Pool(const char* name, uint32_t elementSize, uint32_t elementsPerBlock, uint32_t alignment, uint32_t flags)
    : elementSize_(elementSize),
      alignment_(PoolAlignment(alignment)),
      // A free slot keeps its list link in the word after the block pointer,
      // which is the element's first word at alignment 4: a slot holds at least one.
      stride_(PoolRoundUp(PoolSlotHeaderSize(alignment_) + (elementSize < 4 ? 4 : elementSize), alignment_)),
      elementsPerBlock_(elementsPerBlock ? elementsPerBlock : 1),
      headerPadding_(PoolRoundUp(kBlockHeaderSize, alignment_) - kBlockHeaderSize),
      slotHeaderSize_(PoolSlotHeaderSize(alignment_)),
      name_(name),
      flags_(flags)
{
    LinkIntoList();
}

Pool::~Pool()
{
    FreeAll();
    UnlinkFromList();
}

void Pool::LinkIntoList()
{
    MutexLock lock(ListMutex());
    next_ = g_poolList;
    g_poolList = this;
}

// A pool destroyed before ShutdownAll (a local pool, a set freed at exit while
// the core still runs) must not stay behind in the list. After ShutdownAll the
// mutex is gone and only exit-time destruction is left, which runs on one thread.
void Pool::UnlinkFromList()
{
    MutexLock lock(g_listMutex.load(std::memory_order_acquire));
    for (Pool** link = &g_poolList; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
    next_ = nullptr;
}

void* Pool::AllocShard(Pool* pools)
{
    return pools[static_cast<uint32_t>(ThreadIndex::Current()) & (kShardCount - 1)].Alloc();
}

// Heap-owned pools are taken out of the list before they are deleted, so a
// core started again finds only live pools there.
void Pool::ShutdownAll()
{
    DeleteListMutex();
    Pool** link = &g_poolList;
    while (Pool* pool = *link) {
        pool->FreeAll();
        if (pool->flags_ & kFlagHeapOwned) {
            *link = pool->next_;
            pool->next_ = nullptr;
            delete pool;
        } else {
            link = &pool->next_;
        }
    }
}

// Counted under the pool's lock, logged outside it: a log callback may take
// elements of this very pool.
void Pool::DumpStats() { LogPoolStats({this, name_, FootprintBytes()}); }

// The lines are gathered under the pool-list mutex and logged after it.
void Pool::DumpAllStats()
{
    Array<PoolStatsLine> lines;
    uint64_t total = 0;
    {
        MutexLock lock(ListMutex());
        for (Pool* pool = g_poolList; pool; pool = pool->next_) {
            const uint64_t bytes = pool->FootprintBytes();
            lines.Add({pool, pool->name_, bytes});
            total += bytes + sizeof(Pool);
        }
    }
    for (const PoolStatsLine& line : lines)
        LogPoolStats(line);
    LogLine::Printf("pool total memory footprint: %llu kB", static_cast<unsigned long long>(PoolKilobytes(total)));
}

Pool* Pool::FindByName(const char* name)
{
    MutexLock lock(ListMutex());
    for (Pool* pool = g_poolList; pool; pool = pool->next_)
        if (std::strcmp(pool->name_, name) == 0)
            return pool;
    return nullptr;
}

PoolShards::~PoolShards()
{
    Pool* pools = pools_.load(std::memory_order_acquire);
    if (!pools)
        return;
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        pools[i].~Pool();
}

Pool* PoolShards::CreateShards()
{
    SpinLockScope scope(createLock_);
    Pool* pools = pools_.load(std::memory_order_relaxed);
    if (!pools) {
        pools = new (storage_) Pool(name_, elementSize_, elementsPerBlock_, alignment_);
        for (uint32_t i = 1; i < Pool::kShardCount; ++i)
            new (storage_ + i * sizeof(Pool)) Pool(name_, elementSize_, elementsPerBlock_, alignment_);
        pools_.store(pools, std::memory_order_release);
    }
    return pools;
}
