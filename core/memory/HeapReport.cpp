// What the heap tells about itself: statistics, the dump, block listings and
// the consistency check.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/memory/Heap.h"
#include "core/memory/HeapBlock.h"
#include "core/system/Log.h"

using namespace HeapBlock;

namespace {

// Decimal with "," between groups of three digits.
const char* Grouped(uint64_t value, char (&text)[32])
{
    // A 64-bit value has at most 20 digits, so digits holds it with its terminator, and the
    // grouped form needs at most 20 digits, 6 commas and the terminator, 27 of the 32 characters
    // in text.
    char digits[24];
    int count = snprintf(digits, sizeof(digits), "%" PRIu64, value);
    int out = 0;
    for (int i = 0; i < count; ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 has 7
        // digits, so commas fall before i = 1 and i = 4, giving 1,234,567. The test on i keeps
        // 123456 from starting with one.
        if (i > 0 && (count - i) % 3 == 0)
            text[out++] = ',';
        text[out++] = digits[i];
    }
    text[out] = '\0';
    return text;
}

void EmitNumber(HeapLineSink sink, void* context, const char* label, uint64_t value)
{
    char number[32];
    char line[64];
    snprintf(line, sizeof(line), "%s%s", label, Grouped(value, number));
    sink(context, line);
}

void LogHeapLine(void*, const char* line) { LogLine::Print(line); }

}  // namespace

HeapStatistics Heap::Statistics()
{
    HeapLockScope lock(lock_);
    // The copy is made before the scope's destructor leaves the lock, so no other thread's update
    // can fall in the middle of it.
    return statistics_;
}

void Heap::ResetStatistics()
{
    HeapLockScope lock(lock_);
    // Gauges such as liveBytes and totalBytes go to zero together with the call counters, while
    // blocks and segments stay as they are; later figures count from this point.
    statistics_ = {};
}

HeapSnapshot Heap::Snapshot(bool walkSegments)
{
    // One lock covers both the copy and the walk, so the counters and the walked figures describe
    // the same moment.
    HeapLockScope lock(lock_);
    // Zeroed because the walk raises maxima and adds to sums, and because the walked fields stay 0
    // when no walk is asked for.
    HeapSnapshot snapshot = {};
    snapshot.statistics = statistics_;
    if (walkSegments)
        WalkSegments(snapshot);
    return snapshot;
}

// Takes no lock itself; the caller must hold it.
void Heap::WalkSegments(HeapSnapshot& snapshot) const
{
    for (int i = 0; i < segmentCount_; ++i) {
        // The end test has to come before anything else is read: the marker is a lone size word
        // that also counts as in use, and stepping on from it would leave the segment.
        for (Block* b = FirstBlock(segments_[i]); !IsEnd(b); b = Next(b)) {
            uint32_t bytes = Bytes(b);
            if (InUse(b)) {
                if (bytes > snapshot.largestLiveBlock)
                    snapshot.largestLiveBlock = bytes;
                continue;
            }
            if (bytes > snapshot.largestFreeBlock)
                snapshot.largestFreeBlock = bytes;
            // Free space right before the end marker is not counted as fragmented. Free 400, used
            // 100, free 1000 gives 400 fragmented bytes and a largest free block of 1000.
            if (!IsEnd(Next(b)))
                snapshot.fragmentedFreeBytes += bytes;
        }
    }
    snapshot.segmentCount = segmentCount_;
    snapshot.longestClassList = LongestClassList();
}

uint32_t Heap::LongestClassList() const
{
    uint32_t longest = 0;
    for (const SizeClass& c : classes_) {
        if (c.count > longest)
            longest = c.count;
    }
    return longest;
}

void Heap::Dump(HeapLineSink sink, void* context)
{
    // The lock is released again once the snapshot is taken, so the sink runs without it.
    HeapSnapshot snapshot = Snapshot(true);
    const HeapStatistics& s = snapshot.statistics;
    // What remains is headers, end markers and the payload of free one-word blocks, which are in
    // no class list. An untouched segment of 4194304 bytes holds one free block of 4194292,
    // leaving 12.
    uint32_t bookKeeping = s.totalBytes - s.freeBytes - s.liveBytes;
    const struct {
        const char* label;
        uint64_t value;
    } lines[] = {
        {"allocBlocks .... ", s.liveBlocks},
        {"allocSize ...... ", s.liveBytes},
        {"peakAllocSize .. ", s.peakBytes},
        {"peakBlockSize .. ", s.largestRequest},
        {"freeBlocks ..... ", s.freeBlocks},
        {"freeSize ....... ", s.freeBytes},
        {"totalSize ...... ", s.totalBytes},
        {"bookKeeping .... ", bookKeeping},
        {"maxAllocSize ... ", snapshot.largestLiveBlock},
        {"maxFreeSize .... ", snapshot.largestFreeBlock},
        {"numSegments .... ", snapshot.segmentCount},
        {"largestFreeChain ", snapshot.longestClassList},
        {"allocCalls ..... ", s.allocCalls},
        {"preallocCalls .. ", s.reserveCalls},
        {"reallocCalls ... ", s.resizeCalls},
        {"freeCalls ...... ", s.freeCalls},
        {"reallocSucc .... ", s.resizeSuccesses},
        {"slowBucket ..... ", s.slowSearches},
        {"fragFreeSize ... ", snapshot.fragmentedFreeBytes},
    };
    for (const auto& line : lines)
        EmitNumber(sink, context, line.label, line.value);

    // Copied under the lock, written outside it: the sink may allocate.
    HeapSegment table[kMaxSegments];
    // Takes the lock a second time, so the segments listed can differ from numSegments above if
    // another thread allocated in between.
    int count = Segments(table);
    for (int i = 0; i < count; ++i) {
        char number[32];
        char line[128];
        snprintf(line, sizeof(line), "seg %d 0x%" PRIxPTR " ... 0x%" PRIxPTR " (%s bytes)", i, table[i].base,
                 table[i].base + table[i].size, Grouped(table[i].size, number));
        sink(context, line);
    }
}

void Heap::DumpToLog() { Dump(&LogHeapLine, nullptr); }

// The next block is taken before the sink runs, since the sink may allocate.
void Heap::ListBlocks(HeapLineSink sink, void* context)
{
    // Held across the sink calls, unlike in Dump: other threads wait until the listing ends, while
    // the sink can re-enter the heap from this thread.
    HeapLockScope lock(lock_);
    char line[96];
    for (int i = 0; i < segmentCount_; ++i) {
        snprintf(line, sizeof(line), "heap segment %d/%d", i + 1, segmentCount_);
        sink(context, line);
        Block* next = nullptr;
        for (Block* b = FirstBlock(segments_[i]); !IsEnd(b); b = next) {
            next = Next(b);
            // The address printed is the header's, 8 below the user pointer.
            snprintf(line, sizeof(line), "block used:%s ptr:0x%" PRIxPTR " size:%u", InUse(b) ? "yes" : "no ",
                     reinterpret_cast<uintptr_t>(b), Bytes(b));
            sink(context, line);
        }
    }
}

size_t Heap::CollectBlocks(HeapBlockRecord* out, size_t capacity, int segment)
{
    HeapLockScope lock(lock_);
    int first = segment < 0 ? 0 : segment;
    // An index past the table gives an empty range. With 3 segments, -1 covers 0 to 2, 1 covers
    // only itself, and 5 covers none.
    int last = segment < 0 ? segmentCount_ : (segment < segmentCount_ ? segment + 1 : segment);
    size_t count = 0;
    for (int i = first; i < last; ++i) {
        for (Block* b = FirstBlock(segments_[i]); !IsEnd(b); b = Next(b)) {
            // Counting goes on after the buffer is full, so a capacity of 0 just asks for the
            // number of blocks, and a result above capacity means records were left out.
            if (count < capacity)
                out[count] = {reinterpret_cast<uintptr_t>(b), Bytes(b), InUse(b)};
            ++count;
        }
    }
    return count;
}

// Walks each list both ways and each segment's chain of previous links, never
// stepping outside the segment, so a damaged heap yields false instead of a
// crash as far as possible.
bool Heap::CheckConsistency()
{
    HeapLockScope lock(lock_);
    for (int word = 0; word < kBitmapWords; ++word) {
        if (((nonEmptyWords_ >> word) & 1) != (bitmap_[word] != 0))
            return false;
    }
    for (int index = 0; index < kClassCount; ++index) {
        const SizeClass& c = classes_[index];
        // Class 37, for example, is bit 5 of word 1.
        if (((bitmap_[index >> 5] >> (index & 31)) & 1) != (c.count != 0))
            return false;
        uint32_t forwards = 0;
        // The bound stops a list that loops back on itself: with a count of 3 the walk ends at 4
        // steps, and the mismatch is reported below.
        for (Block* b = c.head; b && forwards <= c.count; b = LinksOf(b)->next)
            ++forwards;
        uint32_t backwards = 0;
        for (Block* b = c.tail; b && backwards <= c.count; b = LinksOf(b)->previous)
            ++backwards;
        if (forwards != c.count || backwards != c.count)
            return false;
    }
    for (int i = 0; i < segmentCount_; ++i) {
        const HeapSegment& s = segments_[i];
        uintptr_t endMarker = s.base + s.size - 4;
        Block* previous = nullptr;
        Block* b = FirstBlock(s);
        while (reinterpret_cast<uintptr_t>(b) < endMarker) {
            // The first block must have a null previous link, and each later one must point to the
            // block just visited.
            if (b->previous != previous || reinterpret_cast<uintptr_t>(b) + kHeaderBytes > endMarker)
                return false;
            previous = b;
            // Summed in 64 bits because a damaged size can reach almost 4 GB: from 0x10000000 a
            // payload of 0xFFFFFFFC would wrap to 0x10000004 in 32 bits and pass as an address
            // inside the segment.
            uint64_t next = uint64_t(reinterpret_cast<uintptr_t>(b)) + kHeaderBytes + Bytes(b);
            if (next > endMarker)
                return false;
            b = reinterpret_cast<Block*>(static_cast<uintptr_t>(next));
        }
        // The block sizes must add up to exactly the marker's address, and the marker word itself
        // must be intact.
        if (reinterpret_cast<uintptr_t>(b) != endMarker || !IsEnd(b))
            return false;
    }
    return true;
}
