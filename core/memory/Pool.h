#pragma once
// Named fixed-size pools.
//
// A pool hands out equal-sized elements, aligned to its alignment, from blocks
// of a fixed number of slots taken with Memory::AllocAligned. Block layout:
//
//   block header (32 bytes) | header padding | slot 0 | slot 1 | ...
//   slot i starts at block + 32 + padding + i * stride
//   slot = block pointer, padded to the slot header size | element
//
// The block pointer in front of every element lets any thread free an element
// without knowing its pool: the block's owner takes it back. A pool keeps at
// most one empty block (the spare); a second block that empties releases it.
//
// Every pool name exists as eight pools (shards) of equal shape; a thread
// allocates from shard (thread index & 7), so threads seldom meet on one spin
// lock. PoolShards and TypedPoolShards hold such a set.
//
// Built with ENGINE_MALLOC_HEAP, every element is its own allocation so that
// the sanitizers see it; the pool pointer then sits where the block pointer
// would, nothing else of the layout applies, and BlockCount counts elements.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "core/threads/Mutex.h"

struct PoolBlock;                                     // block header; private to the layout in use

struct PoolBlockList {                                // doubly linked through the blocks
    PoolBlock* front = nullptr;
    PoolBlock* back = nullptr;
};

class Pool {
public:
    static constexpr uint32_t kShardCount = 8;
    static constexpr uint32_t kBlockHeaderSize = 32;
    static constexpr uint32_t kFlagHeapOwned = 1;    // the pool object is deleted by ShutdownAll

    // name: static text, shared by the shards of a set. Allocates no block.
    Pool(const char* name, uint32_t elementSize, uint32_t elementsPerBlock, uint32_t alignment, uint32_t flags = 0);
    ~Pool();                                          // frees every block and leaves the pool list
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void* Alloc();                                    // null only when the heap fails
    static void* AllocShard(Pool* pools);             // pools[kShardCount]; the calling thread's shard
    // Null is ignored. alignment must be the owning pool's: it locates the slot header.
    static void Free(void* element, uint32_t alignment);
    void Free(void* element) { Free(element, alignment_); }
    void FreeAll();                                   // blocks back to the heap; the live count stays

    static void StartUp() {}                          // the core start-up hook: pools need no set-up
    static void ShutdownAll();                        // at core shut-down: frees all pool memory

    // Statistics (the in-game console). One log line "stats for pool <address>
    // <name> <n> kB" with the bytes of the blocks held, rounded to the nearest kB.
    void DumpStats();
    // That line for every listed pool, then "pool total memory footprint: <n> kB":
    // the blocks of all pools and the pool objects themselves.
    static void DumpAllStats();
    static Pool* FindByName(const char* name);        // the newest listed pool of that name, or null

    const char* Name() const { return name_; }
    uint32_t ElementSize() const { return elementSize_; }
    uint32_t ElementsPerBlock() const { return elementsPerBlock_; }
    uint32_t Alignment() const { return alignment_; }       // at least 4
    uint32_t Stride() const { return stride_; }             // slot size: header + element, aligned
    uint32_t SlotHeaderSize() const { return slotHeaderSize_; }
    uint32_t HeaderPadding() const { return headerPadding_; }  // between block header and slot 0
    int32_t LiveCount() const { return liveCount_; }
    uint32_t BlockCount();                            // blocks held, the spare included
    uint32_t BlockBytes() const;                      // what one block costs: slots, header, padding, alignment
    uint64_t FootprintBytes() { return uint64_t(BlockCount()) * BlockBytes(); }

private:
    friend struct PoolLayout;                         // the block code of the build

    void LinkIntoList();
    void UnlinkFromList();

    SpinLock lock_;
    PoolBlockList room_;                              // blocks with a free or never-used slot
    PoolBlockList all_;                               // every block, oldest first
    PoolBlock* spare_ = nullptr;                      // the one empty block kept for reuse
    int32_t liveCount_ = 0;
    uint32_t elementSize_;
    uint32_t alignment_;
    uint32_t stride_;
    uint32_t elementsPerBlock_;
    uint32_t headerPadding_;
    uint32_t slotHeaderSize_;
    const char* name_;
    Pool* next_ = nullptr;                            // in the global pool list, newest first
    uint32_t flags_;
};

// The eight shards of one named pool, created on first use (thread-safe) so
// that a set can be a constant-initialised static at any place that needs its
// own set, usable during static initialisation; destroyed at exit.
class PoolShards {
public:
    constexpr PoolShards(const char* name, uint32_t elementSize, uint32_t elementsPerBlock, uint32_t alignment)
        : name_(name), elementSize_(elementSize), elementsPerBlock_(elementsPerBlock), alignment_(alignment) {}
    ~PoolShards();
    PoolShards(const PoolShards&) = delete;
    PoolShards& operator=(const PoolShards&) = delete;

    // The eight pools; creates them on the first call.
    Pool* Shards()
    {
        Pool* pools = pools_.load(std::memory_order_acquire);
        return pools ? pools : CreateShards();
    }
    Pool& Shard(uint32_t index) { return Shards()[index]; }
    void* Alloc() { return Pool::AllocShard(Shards()); }
    void Free(void* element) const { Pool::Free(element, alignment_); }   // any thread, any shard

private:
    Pool* CreateShards();

    const char* name_;
    uint32_t elementSize_;
    uint32_t elementsPerBlock_;
    uint32_t alignment_;
    SpinLock createLock_;
    std::atomic<Pool*> pools_{nullptr};               // points into storage_ once created
    alignas(Pool) unsigned char storage_[sizeof(Pool) * Pool::kShardCount] = {};
};

// Objects of type T in their own set of eight pools.
template <typename T>
class TypedPoolShards : public PoolShards {
public:
    constexpr TypedPoolShards(const char* name, uint32_t elementsPerBlock, uint32_t alignment = alignof(T))
        : PoolShards(name, sizeof(T), elementsPerBlock, alignment) {}

    template <typename... Args>
    T* New(Args&&... args)                            // null when the heap fails
    {
        void* memory = Alloc();
        return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
    }

    void Delete(T* object)                            // null ignored
    {
        if (!object)
            return;
        object->~T();
        Free(object);
    }
};
