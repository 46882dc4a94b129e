// Blocks and size classes: allocate, free, resize.
#include "core/memory/Heap.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/memory/HeapBlock.h"
#include "core/os/OsRaceAnnotations.h"
#include "core/system/Profiler.h"

using namespace HeapBlock;

namespace {

// Class i < 128 starts at 4 * i; above, every power of two from 512 up is cut
// into 64 equal steps; the last class starts at 2^30 and takes everything bigger.
constexpr std::array<uint32_t, Heap::kClassCount> MakeClassMins()
{
    std::array<uint32_t, Heap::kClassCount> mins{};
    for (int i = 0; i < Heap::kClassCount; ++i) {
        if (i < 128) {
            mins[i] = 4u * i;
        } else {
            int k = (i - 128) / 64;
            int j = (i - 128) % 64;
            mins[i] = (1u << (9 + k)) + static_cast<uint32_t>(j) * (1u << (3 + k));
        }
    }
    return mins;
}

constexpr std::array<uint32_t, Heap::kClassCount> kClassMins = MakeClassMins();
static_assert(kClassMins[127] == 508 && kClassMins[128] == 512 && kClassMins[129] == 520);
static_assert(kClassMins[1471] == (1u << 29) + 63u * (1u << 23));
static_assert(kClassMins[1472] == 1073741824u);

constexpr int kLastClass = Heap::kClassCount - 1;

int HighestBit(uint32_t v) { return 31 - __builtin_clz(v); }
// Two 32-bit scans: a 64-bit one would be a library call here.
int LowestBit(uint64_t v)
{
    uint32_t low = static_cast<uint32_t>(v);
    return low ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(v >> 32));
}

uint32_t RoundRequest(size_t size) { return size < 4 ? 4 : static_cast<uint32_t>((size + 3) & ~size_t(3)); }

// Below 5 the block alignment of 4 already holds. Alignments are powers of two,
// as the language's are; any other is taken as the next one up, so that gaps
// stay whole words.
uint32_t NormalAlignment(size_t alignment)
{
    if (alignment < 5)
        return 4;
    uint32_t a = static_cast<uint32_t>(alignment);
    return (a & (a - 1)) == 0 ? a : 2u << HighestBit(a);
}

}  // namespace

int Heap::ClassOfSize(size_t size)
{
    if (size >= (size_t(1) << 30))
        return kLastClass;
    uint32_t s = static_cast<uint32_t>(size);
    if (s < 512)
        return static_cast<int>(s / 4);
    int b = HighestBit(s);
    return 64 * (b - 7) + static_cast<int>((s - (1u << b)) >> (b - 6));
}

// Beyond 2^30 no class guarantees a fit, so the last class is searched (and
// scanned) rather than a class past the table.
int Heap::SearchClass(size_t need)
{
    int c = ClassOfSize(need);
    if (kClassMins[c] < need && c < kLastClass)
        ++c;
    return c;
}

size_t Heap::ClassMin(int index) { return kClassMins[index]; }

Heap::~Heap() { Release(); }

// Allocation and free are flattened into one function each: on the emulated
// 32-bit target every call and return costs as much as a dozen instructions.
// Their profiler scopes open before the lock, so a wait for it is counted.
[[gnu::flatten]] void* Heap::Alloc(size_t size, size_t alignment)
{
    ProfileScope scope(kAllocScope, kProfileLevel);
    HeapLockScope lock(lock_);
    return AllocLocked(size, alignment);
}

[[gnu::flatten]] void Heap::Free(void* p)
{
    if (!p)
        return;
    ProfileScope scope(kFreeScope, kProfileLevel);
    HeapLockScope lock(lock_);
    FreeLocked(p);
}

bool Heap::ResizeInPlace(void* p, size_t size)
{
    HeapLockScope lock(lock_);
    return !wipe_ && ResizeLocked(p, size);
}

bool Heap::TryResize(void* p, size_t size, size_t alignment)
{
    HeapLockScope lock(lock_);
    return !wipe_ && ResizeWithReserve(p, size, alignment);
}

void* Heap::ResizeOrAlloc(void* p, size_t size, size_t alignment)
{
    HeapLockScope lock(lock_);
    if (p && ResizeWithReserve(p, size, alignment))
        return p;
    return AllocLocked(size, alignment);
}

bool Heap::Reserve(size_t size, size_t alignment)
{
    HeapLockScope lock(lock_);
    return ReserveLocked(size, alignment);
}

size_t Heap::SizeOf(const void* p)
{
    if (!p)
        return 0;
    HeapLockScope lock(lock_);
    return FindSegment(p) < 0 ? 0 : Bytes(FromPayload(p));
}

bool Heap::Owns(const void* p)
{
    HeapLockScope lock(lock_);
    return FindSegment(p) >= 0;
}

bool Heap::IsBlock(const void* p)
{
    HeapLockScope lock(lock_);
    for (int i = 0; i < segmentCount_; ++i) {
        for (Block* b = FirstBlock(segments_[i]); !IsEnd(b); b = Next(b)) {
            if (Payload(b) == p)
                return true;
        }
    }
    return false;
}

void Heap::SetWipe(bool on)
{
    HeapLockScope lock(lock_);
    wipe_ = on;
}

void* Heap::AllocLocked(size_t size, size_t alignment)
{
    if (size > kMaxRequest || alignment > kMaxAlignment)
        return nullptr;
    ++statistics_.allocCalls;
    uint32_t bytes = RoundRequest(size);
    uint32_t align = NormalAlignment(alignment);
    Block* block = FindOrAddSegment(bytes, align);
    if (!block)
        return nullptr;

    Unlink(block);
    if (bytes > statistics_.largestRequest)
        statistics_.largestRequest = bytes;
    ++statistics_.liveBlocks;

    uintptr_t payload = reinterpret_cast<uintptr_t>(Payload(block));
    uintptr_t result = (payload + align - 1) & ~uintptr_t(align - 1);
    if (result != payload)
        block = AlignBlock(block, static_cast<uint32_t>(result - payload));
    Split(block, bytes);

    statistics_.liveBytes += Bytes(block);
    uint32_t footprint = statistics_.liveBytes + kHeaderBytes * statistics_.liveBlocks;
    if (footprint > statistics_.peakBytes)
        statistics_.peakBytes = footprint;
    block->sizeWord |= kInUse;
    // Race detectors see no free or allocation of ours: what they recorded
    // here (accesses, synchronisation objects) belonged to the last owner.
    OsRaceForgetMemory(Payload(block), Bytes(block));
    return Payload(block);
}

// Moves the header of an unlinked free block up by gap bytes. Four bytes are too
// few for a header and go to the previous block, which is in use (free blocks
// never neighbour) and never missing (a segment's first payload is 8-aligned).
// Eight bytes or more stay behind as a free block, listed if it has two words.
Heap::Block* Heap::AlignBlock(Block* block, uint32_t gap)
{
    uint32_t words = Words(block);
    Block* previous = block->previous;
    if (gap == 4) {
        SetWords(previous, Words(previous) + 1);
        statistics_.liveBytes += 4;
    } else {
        SetWords(block, gap / 4 - 2);
        Link(block);
        previous = block;
    }
    Block* moved = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(block) + gap);
    moved->sizeWord = words - gap / 4;
    moved->previous = previous;
    Block* next = Next(moved);
    if (!IsEnd(next))
        next->previous = moved;
    return moved;
}

// Cuts the block down to size bytes when at least a header's worth is left over;
// the remainder becomes a free block, joined with a free block behind it.
void Heap::Split(Block* block, uint32_t size)
{
    uint32_t remainder = Bytes(block) - size;
    if (remainder < kHeaderBytes)
        return;
    if (InUse(block))
        statistics_.liveBytes -= remainder;
    SetWords(block, size / 4);
    Block* rest = Next(block);
    rest->sizeWord = remainder / 4 - 2;
    rest->previous = block;
    Block* after = Next(rest);
    if (IsFree(after)) {
        Unlink(after);
        SetWords(rest, Words(rest) + Words(after) + 2);
        after = Next(rest);
    }
    if (!IsEnd(after))
        after->previous = rest;
    Link(rest);
}

void Heap::FreeLocked(void* p)
{
    if (FindSegment(p) < 0) {
        free(p);
        return;
    }
    ++statistics_.freeCalls;
    --statistics_.liveBlocks;
    Block* block = FromPayload(p);
    block->sizeWord &= ~kInUse;
    statistics_.liveBytes -= Bytes(block);
    if (wipe_)
        memset(Payload(block), 0, Bytes(block));

    Block* previous = block->previous;
    if (previous && IsFree(previous)) {
        Unlink(previous);
        SetWords(previous, Words(previous) + Words(block) + 2);
        block = previous;
    }
    Block* next = Next(block);
    if (IsFree(next)) {
        Unlink(next);
        SetWords(block, Words(block) + Words(next) + 2);
        next = Next(block);
    }
    if (!IsEnd(next))
        next->previous = block;
    Link(block);
}

bool Heap::ResizeLocked(void* p, size_t size)
{
    if (!p || size > kMaxRequest || FindSegment(p) < 0)
        return false;
    ++statistics_.resizeCalls;
    uint32_t bytes = RoundRequest(size);
    Block* block = FromPayload(p);
    if (bytes > Bytes(block)) {
        Block* next = Next(block);
        if (!IsFree(next) || uint64_t(Bytes(block)) + Bytes(next) + kHeaderBytes < bytes)
            return false;
        Unlink(next);
        statistics_.liveBytes += Bytes(next) + kHeaderBytes;
        SetWords(block, Words(block) + Words(next) + 2);
        Block* after = Next(block);
        if (!IsEnd(after))
            after->previous = block;
    }
    if (bytes > statistics_.largestRequest)
        statistics_.largestRequest = bytes;
    Split(block, bytes);
    ++statistics_.resizeSuccesses;
    return true;
}

// A reserve may add a segment right behind the block, which then grows into it.
bool Heap::ResizeWithReserve(void* p, size_t size, size_t alignment)
{
    return ResizeLocked(p, size) || (ReserveLocked(size, alignment) && ResizeLocked(p, size));
}

bool Heap::ReserveLocked(size_t size, size_t alignment)
{
    if (size > kMaxRequest || alignment > kMaxAlignment)
        return false;
    ++statistics_.reserveCalls;
    return FindOrAddSegment(RoundRequest(size), NormalAlignment(alignment)) != nullptr;
}

// A new segment is sized so that the search finds it, so one is enough.
Heap::Block* Heap::FindOrAddSegment(size_t size, size_t alignment)
{
    Block* block = FindFree(size, alignment);
    if (!block && AddSegment(size, alignment))
        block = FindFree(size, alignment);
    return block;
}

// Every class from the search class up holds only blocks that fit, so the first
// non-empty one answers at once; only the last class, when the need is beyond
// its minimum, has to be scanned. The summary word leads straight to the next
// bitmap word with a class in it.
Heap::Block* Heap::FindFree(size_t size, size_t alignment)
{
    uint32_t need = static_cast<uint32_t>(alignment > 4 ? size + alignment - 1 : size);
    int first = SearchClass(need);
    int word = first >> 5;
    uint32_t bits = bitmap_[word] & (~0u << (first & 31));
    for (;;) {
        while (bits) {
            int index = word * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            const SizeClass& c = classes_[index];
            if (kClassMins[index] >= need)
                return c.head < c.tail ? c.head : c.tail;
            ++statistics_.slowSearches;
            Block* best = nullptr;
            for (Block* b = c.head; b; b = LinksOf(b)->next) {
                if (Bytes(b) >= need && (!best || b < best))
                    best = b;
            }
            if (best)
                return best;
        }
        uint64_t later = nonEmptyWords_ & (~uint64_t(0) << (word + 1));
        if (later == 0)
            return nullptr;
        word = LowestBit(later);
        bits = bitmap_[word];
    }
}

// Lists stay roughly address-ordered: a block below the head goes in front,
// any other at the back.
void Heap::Link(Block* block)
{
    uint32_t words = Words(block);
    if (words < 2)
        return;
    ++statistics_.freeBlocks;
    statistics_.freeBytes += words * 4;
    int index = ClassOfSize(words * 4);
    SizeClass& c = classes_[index];
    Links* links = LinksOf(block);
    if (c.count++ == 0) {
        if (bitmap_[index >> 5] == 0)
            nonEmptyWords_ |= uint64_t(1) << (index >> 5);
        bitmap_[index >> 5] |= 1u << (index & 31);
        links->next = links->previous = nullptr;
        c.head = c.tail = block;
    } else if (block < c.head) {
        links->next = c.head;
        links->previous = nullptr;
        LinksOf(c.head)->previous = block;
        c.head = block;
    } else {
        links->next = nullptr;
        links->previous = c.tail;
        LinksOf(c.tail)->next = block;
        c.tail = block;
    }
}

void Heap::Unlink(Block* block)
{
    uint32_t words = Words(block);
    if (words < 2)
        return;
    --statistics_.freeBlocks;
    statistics_.freeBytes -= words * 4;
    int index = ClassOfSize(words * 4);
    SizeClass& c = classes_[index];
    Links* links = LinksOf(block);
    if (links->previous)
        LinksOf(links->previous)->next = links->next;
    else
        c.head = links->next;
    if (links->next)
        LinksOf(links->next)->previous = links->previous;
    else
        c.tail = links->previous;
    if (--c.count == 0) {
        bitmap_[index >> 5] &= ~(1u << (index & 31));
        if (bitmap_[index >> 5] == 0)
            nonEmptyWords_ &= ~(uint64_t(1) << (index >> 5));
    }
}

// The last segment whose base is not above p, if p lies inside it.
int Heap::FindSegment(const void* p) const
{
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    int low = 0;
    int high = segmentCount_;
    while (low < high) {
        int middle = (low + high) / 2;
        if (segments_[middle].base <= address)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return -1;
    const HeapSegment& s = segments_[low - 1];
    return address - s.base < s.size ? low - 1 : -1;
}
