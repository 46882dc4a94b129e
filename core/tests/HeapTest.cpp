/*
 * Exercises a segment-based heap and the memory entry points on top of it, mostly by comparing
 * exact block layouts. A test hands the heap a system object that supplies segments, either carved
 * from one reserved region at chosen places or taken from the operating system. It then allocates,
 * resizes and frees, and reads the outcome back through block records, segment tables, statistics
 * and collected messages. The system object is declared before the heap, because the heap gives
 * its segments back when it is destroyed. Later tests run random operations against a shadow copy,
 * share a heap between threads, and use the process-wide heap, whose user count decides whether
 * requests reach it.
 */
#include "core/memory/Heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/Memory.h"
#include "core/os/OsMemory.h"

namespace {

constexpr size_t kSegment = 65536;                  // the allocation granularity here
constexpr size_t kSegmentPayload = kSegment - 12;   // first header and end marker
// Two blocks that fill a segment exactly; both sizes are class minimums, so the
// second finds the space the first leaves.
constexpr size_t kFront = 492;
// The 8 is the header of the second block: 65536 - 12 = 65524 bytes of payload, less 492 and 8,
// leaves 65024.
constexpr size_t kRest = kSegmentPayload - kFront - 8;
static_assert(kRest == 65024);

// Segments carved from one mapping: back to back or with gaps in between, in
// ascending order or in a given order of fixed-size slots. Messages are kept.
class CarvedSystem final : public HeapSystem {
public:
    // With a gap of 0 successive segments touch and the heap can join them; a positive gap keeps
    // them apart.
    explicit CarvedSystem(size_t regionBytes, size_t gap = 0) : regionBytes_(regionBytes), gap_(gap)
    {
        region_ = static_cast<unsigned char*>(OsMemory::Reserve(regionBytes));
    }
    // The highest slot number sets the region size, so {0, 2, 1} reserves three slots. The list
    // must not be empty, since the largest element is read from it, and that happens before the
    // body moves the list away.
    CarvedSystem(size_t slotBytes, std::vector<int> slots) : CarvedSystem(slotBytes * (1 + *std::max_element(slots.begin(), slots.end())))
    {
        slotBytes_ = slotBytes;
        slots_ = std::move(slots);
    }
    ~CarvedSystem() { OsMemory::Release(region_, regionBytes_); }

    void* MapSegment(size_t size) override
    {
        // Counted before the request is examined, so refused requests count too.
        ++mapCalls;
        if (!slots_.empty()) {
            // Fails once the list is used up, or when the request would run into the following
            // slot.
            if (next_ == slots_.size() || size > slotBytes_)
                return nullptr;
            return region_ + slots_[next_++] * slotBytes_;
        }
        if (size > regionBytes_ - cursor_)
            return nullptr;
        unsigned char* p = region_ + cursor_;
        // Capping the step at what is left keeps the cursor inside the region even if the gap
        // would pass its end, so the subtraction in the size check above cannot wrap around.
        cursor_ += std::min(size + gap_, regionBytes_ - cursor_);
        return p;
    }
    // Nothing to do for a single segment: the region was reserved in one piece and the destructor
    // releases it in one piece.
    void UnmapSegment(void*, size_t) override {}
    // Caption and text become one string, so a test can compare the whole list of messages at
    // once.
    void ShowMessage(const char* caption, const char* text) override { messages.push_back(std::string(caption) + " " + text); }

    uintptr_t Base() const { return reinterpret_cast<uintptr_t>(region_); }

    int mapCalls = 0;
    std::vector<std::string> messages;

private:
    unsigned char* region_;
    size_t regionBytes_;
    size_t gap_;
    size_t cursor_ = 0;
    size_t slotBytes_ = 0;
    std::vector<int> slots_;
    size_t next_ = 0;
};

// The operating system's segments, counted.
class CountingSystem final : public HeapSystem {
public:
    // Failed reservations are counted as well, which lets tests limit the number of attempts.
    void* MapSegment(size_t size) override
    {
        ++mapCalls;
        return OsMemory::Reserve(size);
    }
    void UnmapSegment(void* base, size_t size) override
    {
        // Adds up the sizes the heap passes in, to be compared with the segment sizes it reported.
        unmappedBytes += size;
        OsMemory::Release(base, size);
    }
    void ShowMessage(const char* caption, const char* text) override { messages.push_back(std::string(caption) + " " + text); }

    int mapCalls = 0;
    size_t unmappedBytes = 0;
    std::vector<std::string> messages;
};

// Changes the minimum segment size for one scope. The setting belongs to the class Heap and not to
// one heap, so it has to be put back or later tests would see other segment sizes. Tests create
// this before their heap.
class MinSegmentSize {
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    explicit MinSegmentSize(size_t size) : saved_(Heap::MinSegmentSize()) { Heap::SetMinSegmentSize(size); }
    ~MinSegmentSize() { Heap::SetMinSegmentSize(saved_); }

private:
    size_t saved_;
};

// One heap block in a form that can be written down as an expectation: offsets replace addresses,
// which differ from run to run.
struct Block {
    uintptr_t offset;   // of the header from the first segment's base
    size_t size;
    bool inUse;
    bool operator==(const Block&) const = default;
};

// Lets GoogleTest print readable blocks when two layouts differ.
std::ostream& operator<<(std::ostream& out, const Block& b)
{
    return out << "{" << b.offset << ", " << b.size << ", " << (b.inUse ? "used" : "free") << "}";
}

// Collects in two passes: the call without a buffer returns the number of records, the second
// fills a vector of that size. The heap must not change between the two calls.
std::vector<Block> Blocks(Heap& heap, uintptr_t base)
{
    std::vector<HeapBlockRecord> records(heap.CollectBlocks(nullptr, 0, -1));
    heap.CollectBlocks(records.data(), records.size(), -1);
    std::vector<Block> blocks;
    for (const HeapBlockRecord& r : records)
        blocks.push_back({r.header - base, r.size, r.inUse});
    return blocks;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Classes are 4 bytes apart below 512, then each doubling is split into 64: 512 is class 128, 520
// is 129 and 1024 is 192. From 512 to 2^29 are 20 doublings, so 2^29 is class 128 + 20 * 64 =
// 1408.
TEST(Heap, SizeClasses)
{
    const struct {
        size_t size;
        int classOfSize;
        int searchClass;
    } cases[] = {
        {0, 0, 0},
        {4, 1, 1},
        {5, 1, 2},
        {508, 127, 127},
        {509, 127, 128},
        {512, 128, 128},
        {519, 128, 129},
        {520, 129, 129},
        {1024, 192, 192},
        {size_t(1) << 29, 1408, 1408},
        {(size_t(1) << 30) - 1, 1471, 1472},
        {size_t(1) << 30, 1472, 1472},
        {(size_t(3) << 29), 1472, 1472},    // beyond every class minimum: the last class, scanned
        {0xFFFFFFFFu, 1472, 1472},
    };
    // The class of a block rounds down and the class a search starts at rounds up. A request for
    // 509 starts at 128, because class 127 also holds blocks of 508 bytes, which would be too
    // small.
    for (const auto& c : cases) {
        EXPECT_EQ(Heap::ClassOfSize(c.size), c.classOfSize) << c.size;
        EXPECT_EQ(Heap::SearchClass(c.size), c.searchClass) << c.size;
    }
    // Checks both sides of each boundary: the minimum belongs to its own class and one byte less
    // to the class before.
    for (int i = 1; i < Heap::kClassCount; ++i) {
        ASSERT_LT(Heap::ClassMin(i - 1), Heap::ClassMin(i));
        ASSERT_EQ(Heap::ClassOfSize(Heap::ClassMin(i)), i);
        ASSERT_EQ(Heap::ClassOfSize(Heap::ClassMin(i) - 1), i - 1);
    }
}

// A fresh segment's first payload starts 8 bytes in; a front block of the given
// size leaves the next free payload 16 + front bytes in, so a 64-aligned request
// finds a gap of 48 - front bytes.
TEST(Heap, AlignmentGapsInFrontOfABlock)
{
    // After a front block of 44 the next payload would start at 60, and 64 is 4 bytes further.
    // That is too little for a header, so the front block grows to 48. Gaps of 8 and 12 become
    // free blocks of 0 and 4 bytes, too small for the list links and therefore not counted as
    // listed. A gap of 16 leaves 8 bytes, enough for the links.
    const struct {
        size_t front;
        uint32_t gap;
        std::vector<Block> blocks;
        uint32_t listedFreeBlocks;
    } cases[] = {
        {44, 4, {{0, 48, true}, {56, 100, true}, {164, kSegmentPayload - 164, false}}, 1},
        {40, 8, {{0, 40, true}, {48, 0, false}, {56, 100, true}, {164, kSegmentPayload - 164, false}}, 1},
        {36, 12, {{0, 36, true}, {44, 4, false}, {56, 100, true}, {164, kSegmentPayload - 164, false}}, 1},
        {32, 16, {{0, 32, true}, {40, 8, false}, {56, 100, true}, {164, kSegmentPayload - 164, false}}, 2},
    };
    MinSegmentSize minimum(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        CarvedSystem system(kSegment);
        Heap heap(&system);
        void* front = heap.Alloc(c.front, 4);
        ASSERT_EQ(Address(front), system.Base() + 8);
        void* aligned = heap.Alloc(100, 64);
        EXPECT_EQ(Address(aligned), system.Base() + 64);
        EXPECT_EQ(Blocks(heap, system.Base()), c.blocks);
        EXPECT_EQ(heap.Statistics().freeBlocks, c.listedFreeBlocks);
        // The front block counts with the size it ended up with, 48 in the first case, and not
        // with the 44 bytes requested.
        EXPECT_EQ(heap.Statistics().liveBytes, c.blocks[0].size + 100);
        EXPECT_TRUE(heap.CheckConsistency());
        heap.Free(aligned);
        heap.Free(front);
        // Free blocks too small to be listed must be absorbed as well, otherwise a fragment would
        // remain at offset 40, 44 or 48.
        EXPECT_EQ(Blocks(heap, system.Base()), (std::vector<Block>{{0, kSegmentPayload, false}}));
        EXPECT_TRUE(heap.CheckConsistency());
    }
}

// Three neighbours between blocks in use end as one free block covering all
// three and two of their headers, whatever the order of freeing.
TEST(Heap, FreedNeighboursCoalesce)
{
    // All six orders, so that the last block freed finds free neighbours on both sides, only
    // before it, or only behind it.
    const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        CarvedSystem system(Heap::kDefaultMinSegmentSize);
        Heap heap(&system);
        void* before = heap.Alloc(32, 4);
        void* middle[3];
        for (void*& p : middle)
            p = heap.Alloc(32, 4);
        // Keeps the third middle block from joining the free rest of the segment.
        void* after = heap.Alloc(32, 4);
        for (int i : order) {
            heap.Free(middle[i]);
            ASSERT_TRUE(heap.CheckConsistency());
        }
        std::vector<Block> blocks = Blocks(heap, system.Base());
        // The first block, the joined one, the last one and the free rest.
        ASSERT_EQ(blocks.size(), 4u);
        // The first block takes 8 + 32 bytes, so the joined one starts at 40. Its size is 96 bytes
        // of payload and the two swallowed headers, 112 in total.
        EXPECT_EQ(blocks[1], (Block{40, 3 * 32 + 2 * 8, false}));
        EXPECT_TRUE(heap.IsBlock(before));
        EXPECT_TRUE(heap.IsBlock(after));
        // The old header of this block now lies inside a larger free block and must no longer be
        // recognised.
        EXPECT_FALSE(heap.IsBlock(middle[1]));
        EXPECT_EQ(heap.Statistics().freeBlocks, 2u);
    }
}

TEST(Heap, ResizeInPlaceOnlyIntoAFreeSuccessor)
{
    CarvedSystem system(Heap::kDefaultMinSegmentSize);
    Heap heap(&system);
    unsigned char* a = static_cast<unsigned char*>(heap.Alloc(32, 4));
    void* b = heap.Alloc(32, 4);
    void* c = heap.Alloc(32, 4);
    memset(a, 0x5A, 32);

    EXPECT_FALSE(heap.ResizeInPlace(a, 40));               // successor in use
    EXPECT_EQ(heap.SizeOf(a), 32u);
    EXPECT_EQ(Blocks(heap, system.Base())[1], (Block{40, 32, true}));

    heap.Free(b);
    // The block and its successor offer 32 + 8 + 32 = 72 bytes, and this asks for 76.
    EXPECT_FALSE(heap.ResizeInPlace(a, 32 + 32 + 8 + 4));  // more than both and a header
    // Of the 72 bytes 60 are used. The other 12 are just enough for a header and 4 bytes, so a new
    // free block is split off at 8 + 60 = 68.
    EXPECT_TRUE(heap.ResizeInPlace(a, 60));
    EXPECT_EQ(heap.SizeOf(a), 60u);                        // the last 12 bytes stay behind, free
    EXPECT_EQ(Blocks(heap, system.Base())[1], (Block{68, 4, false}));
    EXPECT_TRUE(heap.ResizeInPlace(a, 72));                // header and all
    EXPECT_EQ(heap.SizeOf(a), 72u);
    EXPECT_EQ(Blocks(heap, system.Base())[1], (Block{80, 32, true}));
    // Giving back 72 - 8 = 64 bytes makes a free block with an 8-byte header and 56 bytes of
    // payload at offset 16.
    EXPECT_TRUE(heap.ResizeInPlace(a, 8));                 // shrinking always works
    EXPECT_EQ(heap.SizeOf(a), 8u);
    EXPECT_EQ(Blocks(heap, system.Base())[1], (Block{16, 56, false}));
    EXPECT_TRUE(std::all_of(a, a + 8, [](unsigned char v) { return v == 0x5A; }));
    EXPECT_EQ(heap.Statistics().liveBytes, 8u + 32u);
    EXPECT_TRUE(heap.CheckConsistency());

    // With wiping on, the first two calls refuse although the free block behind has 56 bytes to
    // offer; the third still grows the block where it is.
    heap.SetWipe(true);
    EXPECT_FALSE(heap.ResizeInPlace(a, 16));
    EXPECT_FALSE(heap.TryResize(a, 16, 4));
    EXPECT_EQ(heap.ResizeOrAlloc(a, 16, 4), a);            // not affected by wiping
    heap.Free(c);
    EXPECT_FALSE(heap.ResizeInPlace(nullptr, 16));
    // A stack variable stands for an address outside the heap's segments.
    int outside = 0;
    EXPECT_FALSE(heap.ResizeInPlace(&outside, 16));
}

// Memory::ResizeOrAlloc and Realloc grow into a segment added right behind.
TEST(Heap, ResizeGrowsIntoAnAdjacentNewSegment)
{
    MinSegmentSize minimum(0);
    CarvedSystem system(4 * kSegment);
    Heap heap(&system);
    heap.Alloc(kFront, 4);
    void* p = heap.Alloc(kRest, 4);
    ASSERT_EQ(Address(p), system.Base() + kFront + 16);
    // The block ends at the end of its segment, and this call does not add a segment to make room.
    EXPECT_FALSE(heap.ResizeInPlace(p, kSegmentPayload));
    // This one may add a segment. The region has no gaps, so the new segment starts where the old
    // one ends and the block can extend into it.
    EXPECT_TRUE(heap.TryResize(p, kSegmentPayload, 4));
    EXPECT_EQ(heap.SizeOf(p), kSegmentPayload);
    // After the first growth the block could reach 65024 + 65536 = 130560 bytes at most. The
    // 131048 asked for here need a third segment.
    EXPECT_EQ(heap.ResizeOrAlloc(p, 2 * kSegmentPayload, 4), p);
    HeapSegment segments[Heap::kMaxSegments];
    ASSERT_EQ(heap.Segments(segments), 1);
    EXPECT_EQ(segments[0].size, 3 * kSegment);
    EXPECT_TRUE(heap.CheckConsistency());
}

// Back to back, in either order: the two segments become one table entry, and
// freeing the last block of the lower one joins the free start of the upper
// (or the other way round).
TEST(Heap, AdjacentSegmentsMerge)
{
    // When segments join, the end marker of the lower one is no longer needed and its 4 bytes go
    // to the block in front of it. That is why the last lower block, in use or free, is 4 bytes
    // larger than before, and the upper header sits exactly at kSegment.
    const struct {
        std::vector<int> slots;
        std::vector<Block> merged;
        bool freeFirst;
        std::vector<Block> joined;
    } cases[] = {
        {{0, 1},
         {{0, kFront, true}, {kFront + 8, kRest + 4, true}, {kSegment, kSegmentPayload, false}},
         false,
         {{0, kFront, true}, {kFront + 8, kRest + 4 + 8 + kSegmentPayload, false}}},
        {{1, 0},
         {{0, kSegmentPayload + 4, false}, {kSegment, kFront, true}, {kSegment + kFront + 8, kRest, true}},
         true,
         {{0, kSegmentPayload + 4 + 8 + kFront, false}, {kSegment + kFront + 8, kRest, true}}},
    };
    MinSegmentSize minimum(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slots[0]);
        CarvedSystem system(kSegment, c.slots);
        Heap heap(&system);
        void* first = heap.Alloc(kFront, 4);
        void* second = heap.Alloc(kRest, 4);
        // The two blocks have filled the first segment, so reserving has to map the second slot,
        // yet it leaves the new space free.
        ASSERT_TRUE(heap.Reserve(1000, 4));
        HeapSegment segments[Heap::kMaxSegments];
        ASSERT_EQ(heap.Segments(segments), 1);
        EXPECT_EQ(segments[0].base, system.Base());
        EXPECT_EQ(segments[0].size, 2 * kSegment);
        EXPECT_EQ(Blocks(heap, system.Base()), c.merged);
        EXPECT_TRUE(heap.CheckConsistency());
        // Frees the block that touches the border between the segments: the second when the new
        // segment lies above, the first when it lies below.
        heap.Free(c.freeFirst ? first : second);
        EXPECT_EQ(Blocks(heap, system.Base()), c.joined);
        EXPECT_TRUE(heap.CheckConsistency());
        heap.Free(c.freeFirst ? second : first);
        // Of the two headers and two end markers one of each is left, hence 2 * 65536 - 12.
        EXPECT_EQ(Blocks(heap, system.Base()), (std::vector<Block>{{0, 2 * kSegment - 12, false}}));
        EXPECT_EQ(heap.Statistics().freeBytes, 2 * kSegment - 12);
    }
}

TEST(Heap, SegmentFillingAGapJoinsBothNeighbours)
{
    MinSegmentSize minimum(0);
    // The third segment lands between the first two, so two table entries have to shrink to one.
    CarvedSystem system(kSegment, {0, 2, 1});
    Heap heap(&system);
    // Each segment has 65524 - 65024 = 500 bytes left, so the next block of this size needs a new
    // segment.
    void* blocks[3];
    for (void*& p : blocks)
        p = heap.Alloc(kRest, 4);
    HeapSegment segments[Heap::kMaxSegments];
    ASSERT_EQ(heap.Segments(segments), 1);
    EXPECT_EQ(segments[0].size, 3 * kSegment);
    EXPECT_TRUE(heap.CheckConsistency());
    for (void* p : blocks)
        heap.Free(p);
    EXPECT_EQ(Blocks(heap, system.Base()), (std::vector<Block>{{0, 3 * kSegment - 12, false}}));
}

TEST(Heap, SegmentTableStaysSorted)
{
    MinSegmentSize minimum(0);
    std::vector<int> slots;
    // 17 and 40 share no factor, so each of the 40 even slots comes up once, in a mixed order: 0,
    // 34, 68, 22 and so on.
    for (int i = 0; i < 40; ++i)
        slots.push_back((i * 17) % 40 * 2);   // every other slot, so none touch
    CarvedSystem system(kSegment, slots);
    Heap heap(&system);
    std::vector<void*> blocks;
    for (size_t i = 0; i < slots.size(); ++i)
        blocks.push_back(heap.Alloc(kRest, 4));
    HeapSegment segments[Heap::kMaxSegments];
    // Had any two segments been joined, the number would be lower.
    ASSERT_EQ(heap.Segments(segments), 40);
    // Ascending addresses, although the segments arrived in mixed order.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(segments[i].base, system.Base() + 2 * i * kSegment);
    for (void* p : blocks) {
        EXPECT_TRUE(heap.Owns(p));
        EXPECT_EQ(heap.SizeOf(p), kRest);
    }
    int between = 0;
    EXPECT_FALSE(heap.Owns(&between));
    EXPECT_EQ(heap.SizeOf(&between), 0u);
    EXPECT_TRUE(heap.CheckConsistency());
}

TEST(Heap, SegmentTableFullReportsAndFails)
{
    MinSegmentSize minimum(0);
    // There is room for one segment more than the table holds, so the failure comes from the table
    // and not from the mapping. The gaps stop segments from joining, which would free table
    // entries.
    CarvedSystem system((Heap::kMaxSegments + 1) * (kSegment + 4096), 4096);
    ASSERT_NE(system.Base(), 0u) << "no room for the region in this address space";
    Heap heap(&system);
    // A block of 60000 leaves about 5500 bytes in its segment: too few for another one, enough for
    // the 1000 bytes requested at the end.
    for (int i = 0; i < Heap::kMaxSegments; ++i)
        ASSERT_NE(heap.Alloc(60000, 4), nullptr) << i;
    EXPECT_TRUE(system.messages.empty());
    EXPECT_EQ(heap.Alloc(60000, 4), nullptr);
    EXPECT_EQ(system.messages, std::vector<std::string>{"Fatal error: Out of memory (segments)!"});
    // The request that failed did not map anything: the full table is noticed first.
    EXPECT_EQ(system.mapCalls, Heap::kMaxSegments);
    EXPECT_NE(heap.Alloc(1000, 4), nullptr);               // room inside the segments is still served
    EXPECT_EQ(heap.Snapshot(true).segmentCount, uint32_t(Heap::kMaxSegments));
}

// A block that merely fits can sit in a class below the one the search starts
// at; the new segment must still be found, or segment after segment is added.
TEST(Heap, OneNewSegmentServesARequest)
{
    // A new segment offers 65524 bytes, which belong to the class starting at 65024. A search for
    // 65500 starts one class higher, at 65536, and would pass over the very block that was added
    // for it.
    const struct {
        size_t size;
        size_t alignment;
    } cases[] = {{65500, 4}, {8 * 1048576 - 30, 4}, {100000, 4096}, {kSegment - 20, 16}};
    MinSegmentSize minimum(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CountingSystem system;
        Heap heap(&system);
        void* p = heap.Alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(system.mapCalls, 1);
        EXPECT_EQ(Address(p) % c.alignment, 0u);
        EXPECT_GE(heap.SizeOf(p), c.size);
        EXPECT_TRUE(heap.CheckConsistency());
    }
}

TEST(Heap, HugeRequestsFailCleanly)
{
    // The first two cases are refused without a message or a mapping. In the third, 0xFFF00000 +
    // 1048576 is exactly 2^32, so it is rejected before mapping, but with the message.
    const struct {
        size_t size;
        size_t alignment;
        int maxMapCalls;
        bool message;
    } cases[] = {
        {0xFFF00001u, 4, 0, false},            // beyond the largest request
        {100, 2 * 1048576, 0, false},          // beyond the largest alignment
        {0xFFF00000u, 1048576, 0, true},       // no mapping could hold it
        {0xFFF00000u, 4, 1, true},
        {0xF0000000u, 16, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CountingSystem system;
        Heap heap(&system);
        EXPECT_EQ(heap.Alloc(c.size, c.alignment), nullptr);
        EXPECT_FALSE(heap.Reserve(c.size, c.alignment));
        // Both the allocation and the reservation may try to map, hence twice the limit. The
        // message is expected twice for the same reason.
        EXPECT_LE(system.mapCalls, 2 * c.maxMapCalls);
        if (c.message)
            EXPECT_EQ(system.messages, std::vector<std::string>(2, "Fatal error: Out of memory!"));
        else
            EXPECT_TRUE(system.messages.empty());
        // A failed request must not leave an entry in the segment table.
        EXPECT_EQ(heap.Snapshot(true).segmentCount, 0u);
    }
}

// Beyond every class minimum the last class is scanned: either one segment
// serves the request, or the one mapping fails with the message.
TEST(Heap, RequestAboveAGigabyte)
{
    const size_t size = size_t(3) << 29;
    CountingSystem system;
    Heap heap(&system);
    unsigned char* p = static_cast<unsigned char*>(heap.Alloc(size, 16));
    EXPECT_EQ(system.mapCalls, 1);
    // The machine may not have this much address space in one piece. That is an accepted outcome,
    // as long as it was reported.
    if (!p) {
        EXPECT_EQ(system.messages, std::vector<std::string>{"Fatal error: Out of memory!"});
        return;
    }
    EXPECT_TRUE(system.messages.empty());
    EXPECT_EQ(heap.SizeOf(p), size);
    // Touching the first and the last byte shows that the mapping covers the whole block.
    p[0] = 1;
    p[size - 1] = 2;
    EXPECT_TRUE(heap.CheckConsistency());
    EXPECT_NE(heap.Alloc(100, 4), nullptr);
    heap.Free(p);
    // Blocks in the last class differ in size without an upper bound, so one has to be found by
    // comparing sizes, which counts as a slow search.
    EXPECT_NE(heap.Alloc(size, 4), nullptr);               // found again by the scan
    // Still one mapping: the small block and the second large one both fitted into the first
    // segment.
    EXPECT_EQ(system.mapCalls, 1);
    EXPECT_GE(heap.Statistics().slowSearches, 1u);
    EXPECT_TRUE(heap.CheckConsistency());
}

// The first block becomes 12 bytes and is freed in front of the second, which stays in use and
// separates it from the free rest. Two free blocks remain.
TEST(Heap, StatisticsAndReset)
{
    CarvedSystem system(Heap::kDefaultMinSegmentSize);
    Heap heap(&system);
    void* a = heap.Alloc(10, 4);
    void* b = heap.Alloc(100, 4);
    heap.Free(a);
    // There is enough free space already, so this changes the call count but not the segments.
    EXPECT_TRUE(heap.Reserve(50, 4));
    EXPECT_FALSE(heap.ResizeInPlace(b, 200000000));
    HeapStatistics s = heap.Statistics();
    EXPECT_EQ(s.liveBlocks, 1u);
    EXPECT_EQ(s.liveBytes, 100u);
    // The peak includes headers: 12 + 100 + 16 = 128 bytes, reached before the first block was
    // freed.
    EXPECT_EQ(s.peakBytes, 12u + 100u + 2 * 8u);
    EXPECT_EQ(s.largestRequest, 100u);
    EXPECT_EQ(s.freeBlocks, 2u);
    // What the segment loses: 12 bytes for its first header and end marker, 100 for the block in
    // use, and one header each for that block and the free rest.
    EXPECT_EQ(s.freeBytes, Heap::kDefaultMinSegmentSize - 12 - 100 - 8 - 8);
    EXPECT_EQ(s.totalBytes, Heap::kDefaultMinSegmentSize);
    EXPECT_EQ(s.allocCalls, 2u);
    EXPECT_EQ(s.reserveCalls, 1u);
    EXPECT_EQ(s.resizeCalls, 1u);
    EXPECT_EQ(s.freeCalls, 1u);
    EXPECT_EQ(s.resizeSuccesses, 0u);
    HeapSnapshot snapshot = heap.Snapshot(true);
    EXPECT_EQ(snapshot.largestLiveBlock, 100u);
    EXPECT_EQ(snapshot.largestFreeBlock, Heap::kDefaultMinSegmentSize - 12 - 100 - 8 - 12 - 8);
    // The free bytes outside the largest free block, here the 12 of the first block.
    EXPECT_EQ(snapshot.fragmentedFreeBytes, 12u);
    EXPECT_EQ(snapshot.segmentCount, 1u);
    EXPECT_EQ(snapshot.longestClassList, 1u);
    heap.ResetStatistics();
    EXPECT_EQ(heap.Statistics().allocCalls, 0u);
    // The reset clears this total too, although the segment is still mapped.
    EXPECT_EQ(heap.Statistics().totalBytes, 0u);
}

// Runs one of the heap's line-by-line reports and gathers its output. The lambda captures nothing,
// so it converts to a plain function pointer, and the vector travels through the context argument.
// Each line is copied into a string.
std::vector<std::string> Lines(void (Heap::*emit)(HeapLineSink, void*), Heap& heap)
{
    std::vector<std::string> lines;
    (heap.*emit)([](void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                 &lines);
    return lines;
}

// Formats an address with the runtime's own pointer format, whose width and letter case vary by
// platform.
std::string Hex(uintptr_t value)
{
    char text[32];
    snprintf(text, sizeof(text), "%p", reinterpret_cast<void*>(value));
    return text;
}

TEST(Heap, DumpAndBlockListing)
{
    CarvedSystem system(Heap::kDefaultMinSegmentSize);
    Heap heap(&system);
    void* p = heap.Alloc(1234567, 4);
    std::vector<std::string> dump = Lines(&Heap::Dump, heap);
    // The request of 1234567 is rounded up to 1234568, and the peak adds a header of 8.
    // Bookkeeping is two headers and the end marker, 20 bytes, so 4194304 - 1234568 - 20 = 2959716
    // are free.
    const std::vector<std::string> expected = {
        "allocBlocks .... 1",
        "allocSize ...... 1,234,568",
        "peakAllocSize .. 1,234,576",
        "peakBlockSize .. 1,234,568",
        "freeBlocks ..... 1",
        "freeSize ....... 2,959,716",
        "totalSize ...... 4,194,304",
        "bookKeeping .... 20",
        "maxAllocSize ... 1,234,568",
        "maxFreeSize .... 2,959,716",
        "numSegments .... 1",
        "largestFreeChain 1",
        "allocCalls ..... 1",
        "preallocCalls .. 0",
        "reallocCalls ... 0",
        "freeCalls ...... 0",
        "reallocSucc .... 0",
        "slowBucket ..... 0",
        "fragFreeSize ... 0",
        "seg 0 " + Hex(system.Base()) + " ... " + Hex(system.Base() + 4194304) + " (4,194,304 bytes)",
    };
    EXPECT_EQ(dump, expected);

    // The listed addresses are those of the headers: the first is the start of the segment, the
    // second follows directly after the payload of the first block.
    EXPECT_EQ(Lines(&Heap::ListBlocks, heap), (std::vector<std::string>{
                                                  "heap segment 1/1",
                                                  "block used:yes ptr:" + Hex(system.Base()) + " size:1234568",
                                                  "block used:no  ptr:" + Hex(Address(p) + 1234568) + " size:2959716",
                                              }));
}

TEST(Heap, WipeFillsAndClears)
{
    CarvedSystem system(Heap::kDefaultMinSegmentSize);
    Heap heap(&system);
    heap.SetWipe(true);
    unsigned char* p = static_cast<unsigned char*>(heap.Alloc(64, 4));
    EXPECT_TRUE(std::all_of(p + 8, p + 64, [](unsigned char v) { return v == 0xCD; }));  // past the list links
    memset(p, 0x77, 64);
    // Stays in use behind the first block, so that freeing the first does not join it with the
    // rest of the segment.
    void* keep = heap.Alloc(64, 4);
    heap.Free(p);
    EXPECT_TRUE(std::all_of(p + 8, p + 64, [](unsigned char v) { return v == 0; }));  // past the list links
    heap.Free(keep);
}

// After a release the heap owns nothing, passes foreign pointers on to the C
// runtime, and serves new requests from new segments.
TEST(Heap, ReleaseGivesEverySegmentBack)
{
    CountingSystem system;
    {
        Heap heap(&system);
        void* p = heap.Alloc(100, 4);
        // Together with its header this cannot fit into a segment of the default size, so a
        // second, larger one is mapped.
        heap.Alloc(Heap::kDefaultMinSegmentSize, 4);
        HeapSegment segments[Heap::kMaxSegments];
        size_t total = 0;
        // Summing the table gives the right total whether or not the two segments happened to
        // touch and were joined.
        for (int i = 0, n = heap.Segments(segments); i < n; ++i)
            total += segments[i].size;
        heap.Release();
        EXPECT_EQ(system.unmappedBytes, total);
        EXPECT_FALSE(heap.Owns(p));
        EXPECT_EQ(heap.Snapshot(true).segmentCount, 0u);
        EXPECT_EQ(heap.Statistics().freeBlocks, 0u);
        // Belongs to no segment, so the heap has to pass it to the C runtime's free.
        heap.Free(malloc(16));
        void* again = heap.Alloc(100, 4);
        EXPECT_TRUE(heap.IsBlock(again));
        EXPECT_TRUE(heap.CheckConsistency());
        // From here on the count covers just what the destructor gives back.
        system.unmappedBytes = 0;
    }
    EXPECT_EQ(system.unmappedBytes, Heap::kDefaultMinSegmentSize);   // the destructor releases too
}

// Each thread checks only the bytes it asked for: a neighbour's aligned
// allocation may add a word to the end of its block.
TEST(Heap, ThreadsShareAHeap)
{
    CarvedSystem system(32 * 1048576);
    Heap heap(&system);
    struct Owned {
        unsigned char* p;
        size_t size;
        unsigned char fill;
    };
    // The threads count mismatches here and the main thread checks the sum after joining them.
    std::atomic<int> damaged{0};
    auto work = [&heap, &damaged](uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<Owned> blocks;
        for (int i = 0; i < 10000; ++i) {
            // Two steps in three allocate, so each thread gathers blocks and frees them in random
            // order. Even 40000 blocks of about 240 bytes with header and alignment would stay
            // below 10 MB of the 32 MB region.
            if (blocks.empty() || random() % 3 != 0) {
                Owned b = {nullptr, random() % 200, static_cast<unsigned char>(random())};
                // Alignments of 8, 16 or 32.
                b.p = static_cast<unsigned char*>(heap.Alloc(b.size, 8 << (random() % 3)));
                memset(b.p, b.fill, b.size);
                blocks.push_back(b);
                continue;
            }
            size_t k = random() % blocks.size();
            Owned b = blocks[k];
            // A changed byte means that another block overlapped this one or that the heap wrote
            // into it.
            if (!std::all_of(b.p, b.p + b.size, [&](unsigned char v) { return v == b.fill; }))
                ++damaged;
            heap.Free(b.p);
            // Moving the last entry into the hole avoids shifting the others; their order does not
            // matter.
            blocks[k] = blocks.back();
            blocks.pop_back();
        }
        for (const Owned& b : blocks)
            heap.Free(b.p);
    };
    std::vector<std::thread> threads;
    for (uint32_t seed = 1; seed <= 4; ++seed)
        threads.emplace_back(work, seed);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(heap.Statistics().liveBlocks, 0u);
    EXPECT_EQ(heap.Statistics().liveBytes, 0u);
    EXPECT_TRUE(heap.CheckConsistency());
}

// A shadow of every live block: its size, alignment and fill byte.
struct ShadowBlock {
    size_t size;
    size_t alignment;
    unsigned char fill;
};

// Applies random operations to a heap and mirrors them in a map from address to expected contents.
// The assertions sit in void methods and end just the method they are in, so the caller has to
// look for a fatal failure after each step.
class RandomRun {
public:
    RandomRun(Heap& heap, uint32_t seed) : heap_(heap), random_(seed) {}

    void Step()
    {
        // Four in ten steps allocate, three release, two resize in place and one uses
        // ResizeOrAlloc. With nothing live the step always allocates, since the other actions need
        // a block to pick.
        int action = Pick(0, 9);
        if (live_.empty() || action < 4)
            Allocate();
        else if (action < 7)
            Release(RandomLive());
        else if (action < 9)
            Resize(RandomLive());
        else
            ResizeOrAlloc(RandomLive());
    }

    // Compares in both directions: each used record must be in the map, and the numbers must
    // match, so no live block can be missing from the heap.
    void VerifyAll()
    {
        std::vector<HeapBlockRecord> records(heap_.CollectBlocks(nullptr, 0, -1));
        heap_.CollectBlocks(records.data(), records.size(), -1);
        size_t inUse = 0;
        uint32_t liveBytes = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            const HeapBlockRecord& r = records[i];
            if (r.inUse) {
                ++inUse;
                // Adds the sizes the heap gave, which can exceed the requested ones, because the
                // statistics count those.
                liveBytes += r.size;
                ASSERT_EQ(live_.count(reinterpret_cast<unsigned char*>(r.header + 8)), 1u);
            } else if (i + 1 < records.size() && r.header + 8 + r.size == records[i + 1].header) {
                // Reached if a free block ends exactly where the next header begins. The two
                // should have been joined on freeing unless the next one is in use.
                ASSERT_TRUE(records[i + 1].inUse) << "neighbouring free blocks";
            }
        }
        ASSERT_EQ(inUse, live_.size());
        ASSERT_EQ(liveBytes, heap_.Statistics().liveBytes);
        // The map is sorted by address, so comparing each block with the end of the one before is
        // enough to find an overlap.
        unsigned char* previousEnd = nullptr;
        for (const auto& [p, block] : live_) {
            ASSERT_GE(p, previousEnd) << "overlap";
            previousEnd = p + block.size;
            ASSERT_GE(heap_.SizeOf(p), block.size);
            ASSERT_EQ(Address(p) % block.alignment, 0u);
            ASSERT_TRUE(std::all_of(p, p + block.size, [&](unsigned char v) { return v == block.fill; }));
        }
    }

    void FreeAll()
    {
        for (const auto& entry : live_)
            heap_.Free(entry.first);
        live_.clear();
    }

private:
    // Both ends are included, and low must not exceed high.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // About 70 percent small sizes including 0, 25 percent medium, and 5 percent large enough to
    // need new segments often.
    size_t RandomSize()
    {
        int kind = Pick(0, 19);
        if (kind < 14)
            return Pick(0, 256);
        if (kind < 19)
            return Pick(257, 20000);
        return Pick(60000, 150000);                     // more than a segment
    }

    size_t RandomAlignment()
    {
        // Repeated entries are drawn more often, so 4 is the usual alignment and 4096 a rare one.
        static const size_t alignments[] = {1, 4, 4, 4, 8, 16, 16, 32, 64, 4096};
        return alignments[Pick(0, 9)];
    }

    // Needs at least one live block: with none the range would be 0 to -1.
    unsigned char* RandomLive()
    {
        auto it = live_.begin();
        std::advance(it, Pick(0, int(live_.size()) - 1));
        return it->first;
    }

    void Fill(unsigned char* p, ShadowBlock block)
    {
        memset(p, block.fill, block.size);
        live_[p] = block;
    }

    void Check(unsigned char* p)
    {
        const ShadowBlock& block = live_.at(p);
        ASSERT_TRUE(std::all_of(p, p + block.size, [&](unsigned char v) { return v == block.fill; }));
    }

    void Allocate()
    {
        // Fill bytes start at 1, so memory that was zeroed cannot pass for a block's contents.
        ShadowBlock block = {RandomSize(), RandomAlignment(), static_cast<unsigned char>(Pick(1, 255))};
        unsigned char* p = static_cast<unsigned char*>(heap_.Alloc(block.size, block.alignment));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(Address(p) % block.alignment, 0u);
        // Even a request for 0 bytes yields a block of at least 4.
        ASSERT_GE(heap_.SizeOf(p), std::max<size_t>(block.size, 4));
        Fill(p, block);
    }

    void Release(unsigned char* p)
    {
        // The contents are checked first, because they are no longer the caller's once the block
        // is freed.
        Check(p);
        live_.erase(p);
        heap_.Free(p);
    }

    void Resize(unsigned char* p)
    {
        Check(p);
        ShadowBlock block = live_[p];
        size_t size = RandomSize();
        if (heap_.ResizeInPlace(p, size)) {
            ASSERT_GE(heap_.SizeOf(p), size);
            // Just the bytes common to the old and new size still hold the pattern. Going from 100
            // to 300 or from 300 to 100, the first 100 are checked before the block is filled
            // anew.
            live_[p].size = std::min(block.size, size);
            Check(p);
            block.size = size;
            Fill(p, block);
        } else {
            // Refusal is acceptable for growth only; a block that is already large enough must be
            // accepted.
            ASSERT_LT(heap_.SizeOf(p), size);
        }
    }

    void ResizeOrAlloc(unsigned char* p)
    {
        Check(p);
        ShadowBlock block = live_[p];
        size_t size = RandomSize();
        unsigned char* q = static_cast<unsigned char*>(heap_.ResizeOrAlloc(p, size, block.alignment));
        ASSERT_NE(q, nullptr);
        // A different address means that a new block was handed out while the old one is still
        // allocated and intact. Release checks its contents, frees it and drops its entry.
        // Otherwise the entry is removed here and Fill stores the new one.
        if (q != p)
            Release(p);
        else
            live_.erase(p);
        block.size = size;
        Fill(q, block);
    }

    Heap& heap_;
    std::mt19937 random_;
    std::map<unsigned char*, ShadowBlock> live_;
};

TEST(Heap, RandomRunOverBackToBackSegments)
{
    MinSegmentSize minimum(0);
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        CarvedSystem system(64 * 1048576);
        Heap heap(&system);
        RandomRun run(heap, seed);
        for (int step = 0; step < 2000; ++step) {
            run.Step();
            ASSERT_TRUE(heap.CheckConsistency()) << step;
            // The consistency check runs at each step, the full comparison of contents once in a
            // hundred.
            if (step % 100 == 0) {
                ASSERT_NO_FATAL_FAILURE(run.VerifyAll()) << step;
            }
            // Stops at the first failed step, since the shadow may no longer match the heap.
            if (HasFatalFailure())
                return;
        }
        ASSERT_NO_FATAL_FAILURE(run.VerifyAll());
        HeapSegment segments[Heap::kMaxSegments];
        EXPECT_EQ(heap.Segments(segments), 1);           // all carved back to back
        EXPECT_GT(segments[0].size, kSegment);
        run.FreeAll();
        // With everything freed, the joined segments must form a single block, short of the total
        // by one header and one end marker.
        EXPECT_EQ(Blocks(heap, system.Base()), (std::vector<Block>{{0, segments[0].size - 12, false}}));
        EXPECT_TRUE(heap.CheckConsistency());
    }
}

// The global heap behind the memory entry points; the malloc-routed build has
// no heap behind them.
#if defined(ENGINE_MALLOC_HEAP)
#define SKIP_WITHOUT_GLOBAL_HEAP() GTEST_SKIP() << "memory is routed to malloc"
#else
#define SKIP_WITHOUT_GLOBAL_HEAP() \
    do {                           \
    } while (0)
#endif

// Once raised the count stays up, as after Core::Init: blocks handed out by the
// heap meanwhile must keep going back to it.
void UseGlobalHeap()
{
    // Raises the count from 0 alone, so repeated calls do not pile up users.
    if (Memory::HeapUsers() == 0)
        Memory::AddHeapUser();
}

TEST(GlobalHeap, AllocAlignsToThePowerOfTwoBelowTheSize)
{
    SKIP_WITHOUT_GLOBAL_HEAP();
    UseGlobalHeap();
    // 12 is aligned to 8, the largest power of two not above it. 3 still gets 4, and 100 gets 16
    // and not 64, so the alignment has a lower and an upper limit.
    const struct {
        size_t size;
        size_t payload;
        size_t alignment;
    } cases[] = {{0, 4, 4}, {3, 4, 4}, {12, 12, 8}, {100, 100, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Four-byte blocks in between leave the next free payload at every
        // offset, so only the requested alignment keeps the results aligned.
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i) {
            blocks.push_back(Memory::Alloc(4));
            void* p = Memory::Alloc(c.size);
            blocks.push_back(p);
            EXPECT_TRUE(GlobalHeap().IsBlock(p));
            // A free block left over by less than a header is handed out whole.
            EXPECT_GE(GlobalHeap().SizeOf(p), c.payload);
            // A remainder of 8 bytes or more would have been split off as a block of its own.
            EXPECT_LT(GlobalHeap().SizeOf(p), c.payload + 8);
            EXPECT_EQ(Address(p) % c.alignment, 0u);
        }
        // Once sorted, an address handed out twice would stand next to itself.
        std::sort(blocks.begin(), blocks.end());
        EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
        for (void* p : blocks)
            Memory::Free(p);
    }
}

// Static initialisation runs with the count at 0; whatever the C runtime gave
// then must go back to it later.
TEST(GlobalHeap, EarlyBlocksGoBackToTheCRuntime)
{
    SKIP_WITHOUT_GLOBAL_HEAP();
    // The count is brought down to 0 to recreate the early state, and afterwards raised by the
    // same amount so that other tests find it as it was.
    int32_t users = Memory::HeapUsers();
    for (int32_t i = 0; i < users; ++i)
        Memory::RemoveHeapUser();
    void* early = Memory::Alloc(24);
    for (int32_t i = 0; i < users; ++i)
        Memory::AddHeapUser();
    UseGlobalHeap();
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(GlobalHeap().Owns(early));

    void* served = Memory::Alloc(24);
    EXPECT_TRUE(GlobalHeap().Owns(served));
    EXPECT_TRUE(GlobalHeap().IsBlock(served));
    uint64_t heapFrees = GlobalHeap().Statistics().freeCalls;
    Memory::Free(early);
    // The heap's own counter stays put for the early block and moves by one for the block it
    // served itself.
    EXPECT_EQ(GlobalHeap().Statistics().freeCalls, heapFrees);
    Memory::Free(served);
    EXPECT_EQ(GlobalHeap().Statistics().freeCalls, heapFrees + 1);
}

// A block the C runtime gave before the heap was in use keeps its contents
// through a realloc, as it does through a free.
TEST(GlobalHeap, ReallocKeepsTheContentsOfAnEarlyBlock)
{
    SKIP_WITHOUT_GLOBAL_HEAP();
    int32_t users = Memory::HeapUsers();
    for (int32_t i = 0; i < users; ++i)
        Memory::RemoveHeapUser();
    auto* early = static_cast<unsigned char*>(Memory::Alloc(40));
    for (int32_t i = 0; i < users; ++i)
        Memory::AddHeapUser();
    UseGlobalHeap();
    ASSERT_NE(early, nullptr);
    ASSERT_FALSE(GlobalHeap().Owns(early));
    for (int i = 0; i < 40; ++i)
        early[i] = static_cast<unsigned char>(i + 1);
    // The first round grows 40 bytes to 4000 and must keep all 40. The second shrinks that result
    // to 20, so 20 bytes are compared.
    for (size_t size : {size_t(4000), size_t(20)}) {
        SCOPED_TRACE(size);
        auto* grown = static_cast<unsigned char*>(Memory::Realloc(early, size));
        ASSERT_NE(grown, nullptr);
        for (size_t i = 0; i < std::min<size_t>(size, 40); ++i)
            ASSERT_EQ(grown[i], i + 1);
        early = grown;
    }
    Memory::Release(early);
}

TEST(GlobalHeap, OperatorsUseTheHeap)
{
    SKIP_WITHOUT_GLOBAL_HEAP();
    UseGlobalHeap();
    // An alignment beyond the default selects the aligned forms of operator new, so the four
    // allocations cover plain and aligned, single and array.
    struct alignas(64) Wide {
        char bytes[64];
    };
    auto plain = std::make_unique<int>(7);
    auto array = std::make_unique<int[]>(100);
    auto wide = std::make_unique<Wide>();
    auto wideArray = std::make_unique<Wide[]>(3);
    for (const void* p : {(const void*)plain.get(), (const void*)array.get(), (const void*)wide.get(), (const void*)wideArray.get()})
        EXPECT_TRUE(GlobalHeap().IsBlock(p));
    EXPECT_EQ(Address(wide.get()) % 64, 0u);
    EXPECT_EQ(Address(wideArray.get()) % 64, 0u);
}

TEST(GlobalHeap, CLibraryShapedEntryPoints)
{
    SKIP_WITHOUT_GLOBAL_HEAP();
    EXPECT_EQ(Memory::Calloc(0, 8), nullptr);
    EXPECT_EQ(Memory::Calloc(8, 0), nullptr);
    // The product is 2^32, which would wrap to 0 in a 32-bit size.
    EXPECT_EQ(Memory::Calloc(0x10000, 0x10000), nullptr);
    unsigned char* zeroed = static_cast<unsigned char*>(Memory::Calloc(10, 10));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 100, [](unsigned char v) { return v == 0; }));

    unsigned char* p = static_cast<unsigned char*>(Memory::Realloc(nullptr, 40));
    ASSERT_TRUE(GlobalHeap().IsBlock(p));
    for (int i = 0; i < 40; ++i)
        p[i] = static_cast<unsigned char>(i);
    void* blocker = Memory::Malloc(16);                     // no room behind p
    unsigned char* moved = static_cast<unsigned char*>(Memory::Realloc(p, 4000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(moved[i], i);
    uint64_t frees = GlobalHeap().Statistics().freeCalls;
    // A new size of 0 frees the block and returns null, which the free count confirms.
    EXPECT_EQ(Memory::Realloc(moved, 0), nullptr);
    EXPECT_EQ(GlobalHeap().Statistics().freeCalls, frees + 1);
    Memory::Release(blocker);
    Memory::Release(zeroed);

    void* aligned = Memory::MallocAligned(10, 256);
    EXPECT_EQ(Address(aligned) % 256, 0u);
    // Shrinking from 10 to 8 bytes needs no move, and the address already has the alignment.
    EXPECT_EQ(Memory::ResizeOrAlloc(aligned, 8, 256), aligned);
    Memory::FreeAligned(aligned);
}

TEST(Memory, ExecutableMemoryIsRounded)
{
    const size_t unit = OsMemory::AllocationGranularity();
    const struct {
        size_t request;
        size_t rounded;
    } cases[] = {{1, unit}, {unit, unit}, {unit + 1, 2 * unit}};
    for (const auto& c : cases) {
        // The size is passed by reference and comes back rounded up to the granularity, so it has
        // to be a variable and not the table entry.
        size_t size = c.request;
        unsigned char* p = static_cast<unsigned char*>(Memory::AllocExecutable(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(size, c.rounded);
        p[0] = 0xC3;
        // The last byte of the rounded size must be writable too, not just the part requested.
        p[size - 1] = 0xC3;
        Memory::FreeExecutable(p);
    }
    // Null must be accepted.
    Memory::FreeExecutable(nullptr);
}

}  // namespace
