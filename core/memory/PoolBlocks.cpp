// Elements in blocks of slots: the layout of the normal build.
#if !defined(ENGINE_MALLOC_HEAP)
#include <cstring>

#include "core/memory/Memory.h"
#include "core/memory/Pool.h"
#include "core/memory/PoolSizes.h"
#include "core/os/OsRaceAnnotations.h"

// The all-zero state is a valid empty block with no links, which AddBlock relies on. The size
// check below holds with 4-byte pointers: two counters and six pointers make 32 bytes.
struct PoolBlock {
    uint32_t firstNeverUsed;                          // slots from here on were never handed out
    uint32_t inUse;
    PoolBlock* roomPrev;
    PoolBlock* roomNext;
    unsigned char* freeHead;                          // slot address; the link sits right after its block pointer
    PoolBlock* allPrev;
    PoolBlock* allNext;
    Pool* owner;
};
static_assert(sizeof(PoolBlock) == Pool::kBlockHeaderSize, "the block header is eight 32-bit words");

namespace {

using Link = PoolBlock* PoolBlock::*;

// The link members are passed in, so the same code serves the room list and the list of all
// blocks; a block can be in both at once.
void PushFront(PoolBlockList& list, PoolBlock* block, Link prev, Link next)
{
    block->*prev = nullptr;
    block->*next = list.front;
    if (list.front)
        list.front->*prev = block;
    else
        list.back = block;
    list.front = block;
}

void PushBack(PoolBlockList& list, PoolBlock* block, Link prev, Link next)
{
    block->*next = nullptr;
    block->*prev = list.back;
    if (list.back)
        list.back->*next = block;
    else
        list.front = block;
    list.back = block;
}

// Leaves both links null, which marks a block outside the room list.
void Remove(PoolBlockList& list, PoolBlock* block, Link prev, Link next)
{
    if (block->*prev)
        (block->*prev)->*next = block->*next;
    else
        list.front = block->*next;
    if (block->*next)
        (block->*next)->*prev = block->*prev;
    else
        list.back = block->*prev;
    block->*prev = nullptr;
    block->*next = nullptr;
}

// The only block in a list has two null links, just like a block outside it, so the list's ends
// have to be compared as well.
bool InList(const PoolBlockList& list, PoolBlock* block, Link prev, Link next)
{
    return list.front == block || list.back == block || block->*prev || block->*next;
}

unsigned char*& FreeLink(unsigned char* slot) { return *reinterpret_cast<unsigned char**>(slot + sizeof(PoolBlock*)); }

}  // namespace

struct PoolLayout {
    static unsigned char* Slot(const Pool& pool, PoolBlock* block, uint32_t index)
    {
        // With 4-byte pointers, alignment 16 and 24-byte elements, the slot header is 16, the
        // stride 48 and the padding 0: slot 2 starts at 32 + 2 * 48 = 128 and its element at 144.
        return reinterpret_cast<unsigned char*>(block) + Pool::kBlockHeaderSize + pool.headerPadding_ + index * pool.stride_;
    }

    static PoolBlock* AddBlock(Pool& pool)
    {
        size_t bytes = size_t(pool.stride_) * pool.elementsPerBlock_ + Pool::kBlockHeaderSize + pool.headerPadding_;
        auto* block = static_cast<PoolBlock*>(Memory::AllocAligned(bytes, pool.alignment_));
        if (!block)
            return nullptr;
        memset(block, 0, sizeof(PoolBlock));
        block->owner = &pool;
        PushBack(pool.all_, block, &PoolBlock::allPrev, &PoolBlock::allNext);
        PushFront(pool.room_, block, &PoolBlock::roomPrev, &PoolBlock::roomNext);
        // The block pointers are written once here and stay for the block's life; Alloc and
        // ReleaseSlot change only the word behind them.
        for (uint32_t i = 0; i < pool.elementsPerBlock_; ++i) {
            unsigned char* slot = Slot(pool, block, i);
            *reinterpret_cast<PoolBlock**>(slot) = block;
            FreeLink(slot) = nullptr;
        }
        return block;
    }

    static void ReleaseSlot(Pool& pool, PoolBlock* block, unsigned char* slot)
    {
        SpinLockScope scope(pool.lock_);
        --pool.liveCount_;
        // A full block was taken off the room list by Alloc. Its first freed slot brings it back,
        // at the front, so the next Alloc uses it.
        if (!InList(pool.room_, block, &PoolBlock::roomPrev, &PoolBlock::roomNext))
            PushFront(pool.room_, block, &PoolBlock::roomPrev, &PoolBlock::roomNext);
        if (--block->inUse != 0) {
            FreeLink(slot) = block->freeHead;
            block->freeHead = slot;
            return;
        }
        // The older spare goes and the block just emptied takes its place. It has to leave both
        // lists before its memory is released, since the links are inside it.
        if (pool.spare_) {
            Remove(pool.room_, pool.spare_, &PoolBlock::roomPrev, &PoolBlock::roomNext);
            Remove(pool.all_, pool.spare_, &PoolBlock::allPrev, &PoolBlock::allNext);
            Memory::FreeAligned(pool.spare_);
        }
        // All slots count as never used again, so reuse runs in index order.
        pool.spare_ = block;
        block->firstNeverUsed = 0;
        block->freeHead = nullptr;
    }
};

void* Pool::Alloc()
{
    SpinLockScope scope(lock_);
    // Each block in this list has a slot to give: never-used ones, or a non-null freeHead once all
    // have been handed out.
    PoolBlock* block = room_.front;
    if (!block)
        block = PoolLayout::AddBlock(*this);
    if (!block)
        return nullptr;
    unsigned char* slot;
    bool full;
    // Never-used slots go first, even when freed ones are waiting, so fullness is judged by inUse.
    // With 4 slots, 0 to 2 handed out and 0 freed again, taking slot 3 makes inUse 3, and the
    // block keeps its place for slot 0.
    if (block->firstNeverUsed < elementsPerBlock_) {
        slot = PoolLayout::Slot(*this, block, block->firstNeverUsed++);
        full = block->inUse + 1 == elementsPerBlock_;
    } else {
        slot = block->freeHead;
        block->freeHead = FreeLink(slot);
        full = !block->freeHead;
    }
    // The spare stops being empty here. Left set, it could later be released by ReleaseSlot with
    // this element still in use.
    if (block == spare_)
        spare_ = nullptr;
    ++block->inUse;
    ++liveCount_;
    if (full)
        Remove(room_, block, &PoolBlock::roomPrev, &PoolBlock::roomNext);
    // A reused slot: what race detectors recorded there was the last owner's.
    OsRaceForgetMemory(slot + slotHeaderSize_, elementSize_);
    return slot + slotHeaderSize_;
}

void Pool::Free(void* element, uint32_t alignment)
{
    if (!element)
        return;
    // Steps back over the slot header to the block pointer, whose owner may be a pool that another
    // thread allocates from.
    unsigned char* slot = static_cast<unsigned char*>(element) - PoolSlotHeaderSize(alignment);
    PoolBlock* block = *reinterpret_cast<PoolBlock**>(slot);
    PoolLayout::ReleaseSlot(*block->owner, block, slot);
}

// Elements still out become invalid and must not be passed to Free afterwards, because Free reads
// the block pointer from the released memory.
void Pool::FreeAll()
{
    SpinLockScope scope(lock_);
    for (PoolBlock* block = all_.front; block;) {
        PoolBlock* next = block->allNext;
        Memory::FreeAligned(block);
        block = next;
    }
    room_ = PoolBlockList();
    all_ = PoolBlockList();
    spare_ = nullptr;
}

// The block's allocation plus the alignment the heap may spend in front of it.
uint32_t Pool::BlockBytes() const { return elementsPerBlock_ * stride_ + kBlockHeaderSize + headerPadding_ + alignment_; }

uint32_t Pool::BlockCount()
{
    SpinLockScope scope(lock_);
    uint32_t count = 0;
    for (PoolBlock* block = all_.front; block; block = block->allNext)
        ++count;
    return count;
}
#endif
