// Elements as separate C-runtime blocks, for the sanitizer build: each element
// is its own allocation, so overruns, use after free and use after FreeAll
// are caught. Allocation layout:
//
//   record (list links, padded to the alignment) | pool pointer, padded | element
#if defined(ENGINE_MALLOC_HEAP)
#include "core/memory/Memory.h"
#include "core/memory/Pool.h"
#include "core/memory/PoolSizes.h"

// Links every live element of a pool so that FreeAll can return it.
struct PoolBlock {
    PoolBlock* prev;
    PoolBlock* next;
};

namespace {

uint32_t RecordSize(uint32_t alignment) { return PoolRoundUp(sizeof(PoolBlock), alignment); }

}  // namespace

struct PoolLayout {
    static void ReleaseSlot(Pool& pool, unsigned char* slot)
    {
        auto* record = reinterpret_cast<PoolBlock*>(slot - RecordSize(pool.alignment_));
        {
            SpinLockScope scope(pool.lock_);
            --pool.liveCount_;
            Unlink(pool, record);
        }
        Memory::FreeAligned(record);
    }

    static void Unlink(Pool& pool, PoolBlock* record)
    {
        if (record->prev)
            record->prev->next = record->next;
        else
            pool.all_.front = record->next;
        if (record->next)
            record->next->prev = record->prev;
        else
            pool.all_.back = record->prev;
    }
};

void* Pool::Alloc()
{
    uint32_t recordSize = RecordSize(alignment_);
    auto* record = static_cast<PoolBlock*>(Memory::AllocAligned(recordSize + slotHeaderSize_ + elementSize_, alignment_));
    if (!record)
        return nullptr;
    unsigned char* slot = reinterpret_cast<unsigned char*>(record) + recordSize;
    *reinterpret_cast<Pool**>(slot) = this;
    SpinLockScope scope(lock_);
    record->prev = all_.back;
    record->next = nullptr;
    if (all_.back)
        all_.back->next = record;
    else
        all_.front = record;
    all_.back = record;
    ++liveCount_;
    return slot + slotHeaderSize_;
}

void Pool::Free(void* element, uint32_t alignment)
{
    if (!element)
        return;
    unsigned char* slot = static_cast<unsigned char*>(element) - PoolSlotHeaderSize(alignment);
    PoolLayout::ReleaseSlot(**reinterpret_cast<Pool**>(slot), slot);
}

void Pool::FreeAll()
{
    SpinLockScope scope(lock_);
    for (PoolBlock* record = all_.front; record;) {
        PoolBlock* next = record->next;
        Memory::FreeAligned(record);
        record = next;
    }
    all_ = PoolBlockList();
}

uint32_t Pool::BlockBytes() const { return RecordSize(alignment_) + slotHeaderSize_ + elementSize_; }

// Each element is its own allocation here.
uint32_t Pool::BlockCount()
{
    SpinLockScope scope(lock_);
    uint32_t count = 0;
    for (PoolBlock* record = all_.front; record; record = record->next)
        ++count;
    return count;
}
#endif
