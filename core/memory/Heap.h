#pragma once
// The segmented heap: large segments from the operating system, carved into
// blocks with a two-word header.
//
//   size word  bits 0-29 payload size in 4-byte words, bit 31 in use;
//              0xFFFFFFFF marks the end of a segment
//   previous   header of the previous block in the segment, null for the first
//   payload    size * 4 bytes; the user pointer is the header address + 8
//
// Free blocks of two words or more sit in 1473 size-class lists (their links
// in the first two payload words) with a bitmap of non-empty classes; free
// blocks of zero or one word are in no list and come back only by coalescing.
// No two neighbouring blocks are ever both free. Segments placed back to back
// by the operating system are merged into one.
//
// Every public operation takes the heap's lock. Failures are null or false
// results; running out of segments or address space also tells the user
// through the heap's system (a message box by default).
#include <cstddef>
#include <cstdint>

#include "core/memory/HeapLock.h"

struct HeapSegment {
    uintptr_t base;
    size_t size;                    // bytes
};

// Counters since construction or the last reset; sizes in bytes.
struct HeapStatistics {
    uint32_t liveBlocks;
    uint32_t liveBytes;             // payload bytes of blocks in use
    uint32_t peakBytes;             // peak of liveBytes + 8 * liveBlocks
    uint32_t largestRequest;
    uint32_t freeBlocks;            // blocks in the class lists only
    uint32_t freeBytes;
    uint32_t totalBytes;            // all segments
    uint64_t allocCalls;
    uint64_t reserveCalls;
    uint64_t resizeCalls;
    uint64_t freeCalls;
    uint64_t resizeSuccesses;
    uint64_t slowSearches;          // scans of the last class's list
};

struct HeapSnapshot {
    HeapStatistics statistics;
    // Filled only when the snapshot walks the segments.
    uint32_t largestLiveBlock;
    uint32_t largestFreeBlock;
    uint32_t fragmentedFreeBytes;   // free payload outside the last block of each segment
    uint32_t segmentCount;
    uint32_t longestClassList;
};

struct HeapBlockRecord {
    uintptr_t header;
    size_t size;                    // payload bytes
    bool inUse;
};

// Receives the dump and the block listing one line at a time.
using HeapLineSink = void (*)(void* context, const char* line);

// What a heap needs from the system: segments, and a way to tell the user that
// it has run out of them. The default is virtual memory and the message box.
class HeapSystem {
public:
    virtual void* MapSegment(size_t size) = 0;          // read-write, at least 8-aligned; null on failure
    virtual void UnmapSegment(void* base, size_t size) = 0; // may span segments mapped back to back
    virtual void ShowMessage(const char* caption, const char* text) = 0;

protected:
    ~HeapSystem() = default;
};

class Heap {
public:
    static constexpr int kClassCount = 1473;
    static constexpr int kBitmapWords = 47;
    static constexpr int kMaxSegments = 4096;
    static constexpr size_t kMaxRequest = 0xFFF00000u;
    static constexpr size_t kMaxAlignment = 1048576;
    static constexpr size_t kDefaultMinSegmentSize = 4194304;
    // Profiler scopes of Alloc and Free (and of the memory entry points built
    // on them), recorded only at the highest profiling level.
    static constexpr const char* kAllocScope = "Heap::Alloc";
    static constexpr const char* kFreeScope = "Heap::Free";
    static constexpr int32_t kProfileLevel = 9;

    explicit Heap(HeapSystem* system = nullptr);        // null: the operating system's
    ~Heap();                                            // releases every segment
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    void* Alloc(size_t size, size_t alignment);         // null on failure
    void Free(void* p);                                 // null ignored; foreign pointers go to the C runtime
    bool ResizeInPlace(void* p, size_t size);           // refused while wiping
    bool TryResize(void* p, size_t size, size_t alignment); // in place, else after a reserve; refused while wiping
    void* ResizeOrAlloc(void* p, size_t size, size_t alignment); // p when resized in place, else a fresh block
    bool Reserve(size_t size, size_t alignment);        // makes sure a fitting free block exists
    void Release();                                     // gives every segment back; the heap stays usable

    size_t SizeOf(const void* p);                       // payload bytes; 0 for null or a foreign pointer
    int Segments(HeapSegment* out);                     // out holds kMaxSegments; returns the count
    bool Owns(const void* p);                           // p lies inside a segment
    bool IsBlock(const void* p);                        // p is the user pointer of a block
    bool CheckConsistency();
    void SetWipe(bool on);                              // fill new segments, zero freed payloads and released segments

    HeapStatistics Statistics();
    HeapSnapshot Snapshot(bool walkSegments);
    void ResetStatistics();
    void Dump(HeapLineSink sink, void* context);
    void ListBlocks(HeapLineSink sink, void* context);
    void DumpToLog();                                   // the dump, one log line each
    // Writes up to capacity records of one segment (or of all when segment < 0)
    // and returns how many blocks there are.
    size_t CollectBlocks(HeapBlockRecord* out, size_t capacity, int segment);

    // Process-wide; segment sizes are rounded up to the allocation granularity.
    static void SetMinSegmentSize(size_t size);
    static size_t MinSegmentSize();

    static int ClassOfSize(size_t size);                // class a free block of this payload joins
    static int SearchClass(size_t need);                // first class whose blocks all hold need
    static size_t ClassMin(int index);

    struct Block;                                       // header of a block; opaque outside the heap

private:
    struct SizeClass {
        Block* head;
        Block* tail;
        uint32_t count;
    };

    void* AllocLocked(size_t size, size_t alignment);
    void FreeLocked(void* p);
    bool ResizeLocked(void* p, size_t size);
    bool ResizeWithReserve(void* p, size_t size, size_t alignment);
    bool ReserveLocked(size_t size, size_t alignment);
    Block* FindOrAddSegment(size_t size, size_t alignment);
    Block* FindFree(size_t size, size_t alignment);
    Block* AlignBlock(Block* block, uint32_t gap);
    void Split(Block* block, uint32_t size);
    void Link(Block* block);
    void Unlink(Block* block);
    bool AddSegment(size_t size, size_t alignment);
    void MergeNewSegment();
    void MergeEntries(int earlier, int later);
    void JoinBlocks(const HeapSegment& lower, const HeapSegment& upper);
    int FindSegment(const void* p) const;
    void WalkSegments(HeapSnapshot& snapshot) const;
    uint32_t LongestClassList() const;

    HeapStatistics statistics_ = {};
    SizeClass classes_[kClassCount] = {};
    uint32_t bitmap_[kBitmapWords] = {};
    uint64_t nonEmptyWords_ = 0;                        // bit w set while bitmap_[w] is not 0
    HeapSegment segments_[kMaxSegments] = {};
    int segmentCount_ = 0;
    bool wipe_ = false;
    HeapSystem* system_;
    HeapLock lock_;
};

namespace HeapGlobal {
extern Heap* g_heap;                                    // null until built
Heap& Construct();
}  // namespace HeapGlobal

// The process-wide heap: built before any other static object (or on first
// use, should a library initialised earlier want memory), released after all
// of them (then it hands foreign pointers to the C runtime again).
inline Heap& GlobalHeap()
{
    Heap* heap = HeapGlobal::g_heap;
    return __builtin_expect(heap != nullptr, 1) ? *heap : HeapGlobal::Construct();
}
