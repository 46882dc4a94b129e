/*
 * Hands out memory by moving top_ up through one block, while the heap takes requests that are
 * over the limit or do not fit. Headers in front of the payloads link live allocations by
 * distance, so the newest can be resized in place and older ones unlinked. A request that does not
 * fit asks for a larger block, which waits until nothing is live, as the block cannot move under
 * live pointers. The free functions use the calling thread's current storage, so a block pointer
 * must be freed while its own storage is current.
 */
#include "core/memory/TempStorage.h"

#include <algorithm>
#include <cstdint>

#include "core/system/Log.h"
#include "core/memory/Memory.h"
#include "core/threads/Mutex.h"

namespace {

// Zero on every thread: threads not started through Thread have no storage
// and the switch off.
__thread TempStorage* t_current = nullptr;
__thread bool t_enabled = false;

// Every instance, for DumpStats. Constant-initialised, so instances built
// during static initialisation (the main thread's) may link themselves.
SpinLock g_listLock;
TempStorage* g_listHead = nullptr;
TempStorage* g_listTail = nullptr;

// alignment must be a power of two: 0x1009 at 16 gives (0x1009 + 15) & ~15 = 0x1010.
uintptr_t AlignUp(uintptr_t value, size_t alignment) { return (value + alignment - 1) & ~uintptr_t(alignment - 1); }

uint64_t RoundedKilobytes(uint64_t bytes) { return (bytes + 512) / 1024; }

}  // namespace

TempStorage::TempStorage(size_t minimumBlock, size_t limit)
    : limit_(limit), minimumBlock_(std::max(minimumBlock, kSmallestMinimumBlock))
{
    SpinLockScope lock(g_listLock);
    previous_ = g_listTail;
    if (g_listTail)
        g_listTail->next_ = this;
    else
        g_listHead = this;
    g_listTail = this;
}

// With allocations still live the block is left allocated, so their pointers stay valid. The
// instance leaves the list either way, or DumpStats would walk into a destroyed object.
TempStorage::~TempStorage()
{
    if (liveCount_ == 0)
        ResizeBlock(0);
    Unlink();
}

void TempStorage::Unlink()
{
    SpinLockScope lock(g_listLock);
    (previous_ ? previous_->next_ : g_listHead) = next_;
    (next_ ? next_->previous_ : g_listTail) = previous_;
    previous_ = next_ = nullptr;
}

bool TempStorage::Owns(const void* p) const
{
    auto* byte = static_cast<const unsigned char*>(p);
    return byte >= base_ && byte < end_;
}

void* TempStorage::Alloc(size_t size, size_t alignment)
{
    return AllocInBlock(size, std::max(alignment, kHeaderSize));
}

void* TempStorage::AllocInBlock(size_t size, size_t alignment)
{
    if (liveCount_ == 0 && growRequested_) {
        growRequested_ = false;
        // Grows by half, 64 kB to 96 kB for example, and never below minimumBlock_, which also
        // covers a size of 0. The product is 64-bit so that it can be checked before narrowing to
        // size_t.
        uint64_t grown = uint64_t(BlockSize()) * 3 / 2;
        ResizeBlock(grown > PTRDIFF_MAX ? 0 : std::max(size_t(grown), minimumBlock_));
    }
    if (size > limit_)
        return Memory::AllocAligned(size, alignment);

    // Space for the header is added before rounding up, so it always fits between top_ and the
    // payload.
    uintptr_t result = AlignUp(uintptr_t(top_) + kHeaderSize, alignment);
    uintptr_t end = uintptr_t(end_);
    // An address at the end lies outside the block, even for an empty request.
    if (!base_ || result >= end || size > end - result) {
        growRequested_ = true;
        return Memory::AllocAligned(size, alignment);
    }
    auto* p = reinterpret_cast<unsigned char*>(result);
    ++liveCount_;
    peak_ = std::max(peak_, size_t(p + size - base_));
    Header* header = HeaderOf(p);
    // Distances run from payload to payload, and 0 means no neighbour. Payloads at offsets 16 and
    // 48 get forward 32 and back 32.
    header->back = newest_ ? uint32_t(p - newest_) : 0;
    header->forward = 0;
    if (newest_)
        HeaderOf(newest_)->forward = header->back;
    top_ = p + size;
    newest_ = p;
    return p;
}

// Returns p if it can stay where it is. Otherwise the result is a fresh allocation: nothing has
// been copied and p is still allocated, so both are left to the caller. A null p is a plain Alloc.
void* TempStorage::Realloc(void* p, size_t size, size_t alignment)
{
    auto* byte = static_cast<unsigned char*>(p);
    if (Owns(byte)) {
        if (byte == newest_ && size <= size_t(end_ - byte)) {
            top_ = byte + size;
            peak_ = std::max(peak_, size_t(top_ - base_));
            return p;
        }
        // An older allocation may spread into the space of freed ones above
        // it, up to the next live allocation's header.
        uint32_t forward = HeaderOf(byte)->forward;
        if (byte != newest_ && forward >= kHeaderSize && size <= forward - kHeaderSize)
            return p;
    }
    return Alloc(size, alignment);
}

void TempStorage::Free(void* p)
{
    auto* byte = static_cast<unsigned char*>(p);
    if (!Owns(byte)) {
        Memory::FreeAligned(p);
        return;
    }
    Header* header = HeaderOf(byte);
    --liveCount_;
    if (byte == newest_) {
        // No live allocation below the newest one means the block is now empty, so gaps left by
        // earlier frees are reclaimed too. Otherwise only the space from this payload upwards
        // comes back.
        if (header->back == 0) {
            top_ = base_;
            newest_ = nullptr;
        } else {
            top_ = byte;
            newest_ = byte - header->back;
            HeaderOf(newest_)->forward = 0;
        }
        return;
    }
    // An older allocation: its neighbours now point past it; its space stays
    // used until the allocations above it go.
    uint32_t span = header->back + header->forward;
    // With payloads at offsets 16, 48 and 96, freeing the middle one has back 32 and forward 48,
    // so its neighbours now hold 80. The lower one may then grow in place to 80 - kHeaderSize
    // bytes. At either end the survivor gets 0.
    if (header->back != 0)
        HeaderOf(byte - header->back)->forward = header->forward != 0 ? span : 0;
    if (header->forward != 0)
        HeaderOf(byte + header->forward)->back = header->back != 0 ? span : 0;
}

void TempStorage::ReleaseBlock()
{
    if (liveCount_ != 0)
        return;
    ResizeBlock(0);
    growRequested_ = true;                           // back to the fresh state: the next allocation makes a block
}

// Replaces the block without keeping its contents, hence the check for live allocations. Size 0,
// or a failed allocation, leaves the pointers null: Owns then rejects every address and
// AllocInBlock turns to the heap.
void TempStorage::ResizeBlock(size_t size)
{
    if (liveCount_ != 0)
        return;
    Memory::FreeAligned(base_);
    base_ = size ? static_cast<unsigned char*>(Memory::AllocAligned(size, kBlockAlignment)) : nullptr;
    end_ = base_ ? base_ + size : nullptr;
    top_ = base_;
    newest_ = nullptr;
}

TempStorage* TempStorage::Current() { return t_current; }
void TempStorage::SetCurrent(TempStorage* storage) { t_current = storage; }
void TempStorage::SetEnabled(bool on) { t_enabled = on; }
bool TempStorage::IsEnabled() { return t_enabled; }

void TempStorage::DumpStats()
{
    SpinLockScope lock(g_listLock);
    uint64_t total = 0;
    for (TempStorage* storage = g_listHead; storage; storage = storage->next_) {
        uint64_t bytes = uint64_t(storage->end_ - storage->top_) + sizeof(TempStorage);
        LogLine::Printf("temp storage %p allocated %llu kB", static_cast<void*>(storage),
                        static_cast<unsigned long long>(RoundedKilobytes(bytes)));
        total += bytes;
    }
    LogLine::Printf("temp storage total memory footprint: %llu kB",
                    static_cast<unsigned long long>(RoundedKilobytes(total)));
}

void* TempAlloc(size_t size, size_t alignment)
{
    TempStorage* storage = TempStorage::Current();
    return storage ? storage->Alloc(size, alignment) : Memory::AllocAligned(size, alignment);
}

void* TempRealloc(void* p, size_t size, size_t alignment)
{
    TempStorage* storage = TempStorage::Current();
    if (storage)
        return storage->Realloc(p, size, alignment);
    return p ? Memory::ResizeOrAlloc(p, size, alignment) : Memory::AllocAligned(size, alignment);
}

void TempFree(void* p)
{
    if (TempStorage* storage = TempStorage::Current())
        storage->Free(p);
    else
        Memory::FreeAligned(p);
}

void* ArrayStorageAlloc(void* owned, size_t bytes, size_t alignment)
{
    TempStorage* storage = TempStorage::Current();
    // The switch decides only for storage that is not in the block yet. An array already held
    // there stays with the storage after the switch goes off, since the heap cannot resize a part
    // of the block.
    if (storage && (TempStorage::IsEnabled() || (owned && storage->Holds(owned))))
        return storage->Realloc(owned, bytes, alignment);
    return owned ? Memory::ResizeOrAlloc(owned, bytes, alignment) : Memory::AllocAligned(bytes, alignment);
}

void ArrayStorageFree(void* p)
{
    TempStorage* storage = TempStorage::Current();
    // The switch may have changed since the allocation, so only the address decides where the
    // memory goes back.
    if (storage && p && storage->Holds(p))
        storage->Free(p);
    else
        Memory::FreeAligned(p);
}
