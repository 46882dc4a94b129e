/*
 * Tests a storage that hands out temporary memory from one block by moving a top pointer, with an
 * 8-byte header before each allocation, and turns to the heap when a request does not fit. Space
 * comes back only from the top; when the live count reaches 0 the top returns to the base, and
 * only then may a larger block replace the old one. Many tests therefore check whether a pointer
 * lies inside the block. The array tests make a storage current for the thread and watch the
 * buffers land in it.
 */
#include "core/memory/TempStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/system/Log.h"
#include "core/containers/TempArray.h"

namespace {

constexpr size_t kMinimum = TempStorage::kThreadMinimumBlock;
constexpr size_t kLimit = TempStorage::kThreadLimit;

// End() itself counts as outside, which the test of empty requests at the block end depends on.
bool InBlock(const TempStorage& storage, const void* p)
{
    auto* byte = static_cast<const unsigned char*>(p);
    return byte >= storage.Base() && byte < storage.End();
}

// Makes a storage the calling thread's for the scope of a test.
class CurrentStorage {
public:
    // Keeps only addresses, so the storage must outlive this object. Declared after the storage,
    // it is destroyed first and puts the earlier pointer, which may be null, back in time.
    explicit CurrentStorage(TempStorage& storage) : saved_(TempStorage::Current()) { TempStorage::SetCurrent(&storage); }
    ~CurrentStorage() { TempStorage::SetCurrent(saved_); }

private:
    TempStorage* saved_;
};

TEST(TempStorage, FirstAllocationCreatesMinimumBlockAboveOneHeader)
{
    // The constructor makes no block. Growth counts as requested from the start, and the first
    // Alloc fulfils it.
    TempStorage storage(kMinimum, kLimit);
    EXPECT_EQ(storage.Base(), nullptr);
    EXPECT_TRUE(storage.GrowRequested());

    void* p = storage.Alloc(100, 8);
    EXPECT_EQ(storage.BlockSize(), 2048u);
    EXPECT_EQ(p, storage.Base() + 8);
    EXPECT_EQ(uintptr_t(storage.Base()) % TempStorage::kBlockAlignment, 0u);
    // 8 bytes of header and 100 of data put the top at 108, and the peak counts the header as
    // well.
    EXPECT_EQ(storage.Top(), storage.Base() + 108);
    EXPECT_EQ(storage.LiveCount(), 1);
    EXPECT_EQ(storage.Peak(), 108u);
    EXPECT_FALSE(storage.GrowRequested());
    storage.Free(p);
    EXPECT_EQ(storage.Top(), storage.Base());
}

TEST(TempStorage, MinimumBlockIsAtLeastSixtyFourBytes)
{
    // The minimum of 10 is raised to 64. The block stays after its only allocation is freed, so
    // its size can still be read.
    TempStorage storage(10, kLimit);
    storage.Free(storage.Alloc(1, 8));
    EXPECT_EQ(storage.BlockSize(), TempStorage::kSmallestMinimumBlock);
}

TEST(TempStorage, MissGoesToHeapAndLaterGrowsBlockByHalf)
{
    TempStorage storage(kMinimum, kLimit);
    void* small = storage.Alloc(100, 8);
    // 108 of the 2048 bytes are in use, so 3000 cannot fit: the heap serves the request and the
    // storage notes that it wants a larger block.
    void* big = storage.Alloc(3000, 8);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(InBlock(storage, big));
    EXPECT_TRUE(storage.GrowRequested());
    EXPECT_EQ(storage.LiveCount(), 1) << "heap allocations are not live in the block";

    // Growth waits while something in the block is live.
    void* held = storage.Alloc(16, 8);
    EXPECT_EQ(storage.BlockSize(), 2048u);
    storage.Free(held);
    storage.Free(small);

    // The heap allocation still lives, yet the block is re-created.
    void* next = storage.Alloc(16, 8);
    // 2048 + 1024 = 3072. Only allocations inside the block hold growth back, since their
    // addresses would not survive its replacement.
    EXPECT_EQ(storage.BlockSize(), 3072u);
    EXPECT_EQ(next, storage.Base() + 8);
    EXPECT_FALSE(storage.GrowRequested());
    storage.Free(big);                                // to the heap
    storage.Free(next);
    EXPECT_EQ(storage.LiveCount(), 0);
}

TEST(TempStorage, FirstAllocationThatMissesStillCreatesTheMinimumBlock)
{
    TempStorage storage(kMinimum, kLimit);
    void* big = storage.Alloc(3000, 8);
    EXPECT_EQ(storage.BlockSize(), 2048u);
    EXPECT_FALSE(InBlock(storage, big));
    void* next = storage.Alloc(8, 8);
    // The block grows by half of its own size, not to the size of the request that missed.
    EXPECT_EQ(storage.BlockSize(), 3072u);
    storage.Free(next);
    storage.Free(big);
}

// Every order of freeing three allocations empties the storage.
TEST(TempStorage, AnyFreeOrderEmptiesTheStorage)
{
    const int orders[][3] = {{1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]);
        TempStorage storage(kMinimum, kLimit);
        // A braced list is evaluated from left to right, so p[2] is the newest. The offsets are 8,
        // 120 and 328: the first ends at 108, and 108 + 8 = 116 is aligned up to 120. The third
        // ends at 628.
        void* p[3] = {storage.Alloc(100, 8), storage.Alloc(200, 8), storage.Alloc(300, 8)};
        for (void* q : p)
            ASSERT_TRUE(InBlock(storage, q));
        // Space is reclaimed only from the top.
        const unsigned char* topAfter[3];
        for (int i = 0; i < 3; ++i) {
            storage.Free(p[order[i]]);
            EXPECT_EQ(storage.LiveCount(), 2 - i);
            topAfter[i] = storage.Top();
        }
        EXPECT_EQ(storage.Top(), storage.Base());
        // Freeing the newest first lowers the top from 628 to p[2] at 328; any other first free
        // leaves it at 628.
        if (order[0] == 2)
            EXPECT_EQ(topAfter[0], p[2]);
        else
            EXPECT_EQ(topAfter[0], static_cast<unsigned char*>(p[2]) + 300);
        // The emptied storage starts over at the bottom.
        void* again = storage.Alloc(100, 8);
        EXPECT_EQ(again, storage.Base() + 8);
        storage.Free(again);
    }
}

TEST(TempStorage, FreeingNewestMovesTopToItsAddressAndKeepsItsHeader)
{
    TempStorage storage(kMinimum, kLimit);
    void* a = storage.Alloc(64, 8);
    void* b = storage.Alloc(64, 8);
    storage.Free(b);
    // The top stops at b and not before b's header: a covers 8 to 72, b starts at 80, and c then
    // gets 88. The 8 bytes lost this way come back when the storage empties.
    EXPECT_EQ(storage.Top(), b);
    void* c = storage.Alloc(64, 8);
    EXPECT_EQ(c, static_cast<unsigned char*>(b) + 8);
    storage.Free(c);
    storage.Free(a);
    EXPECT_EQ(storage.LiveCount(), 0);
}

TEST(TempStorage, AlignmentIsAtLeastEightAndHonoured)
{
    TempStorage storage(kMinimum, kLimit);
    void* a = storage.Alloc(3, 1);
    void* b = storage.Alloc(5, 4);
    void* c = storage.Alloc(10, 64);
    EXPECT_EQ(uintptr_t(a) % 8, 0u);
    // a starts at offset 8 and ends at 11; 11 + 8 = 19 is aligned up to 24, which is a + 16. The
    // requested alignments of 1 and 4 are raised to 8.
    EXPECT_EQ(b, static_cast<unsigned char*>(a) + 16) << "3 bytes, then 8 aligned up past the header";
    EXPECT_EQ(uintptr_t(c) % 64, 0u);
    // At least b's 5 bytes and c's header lie between the two, however much padding the alignment
    // of 64 adds.
    EXPECT_GE(static_cast<unsigned char*>(c) - static_cast<unsigned char*>(b), 5 + 8);
    storage.Free(c);
    storage.Free(b);
    storage.Free(a);
}

TEST(TempStorage, ReallocGrowsNewestInPlaceWhileItFits)
{
    TempStorage storage(kMinimum, kLimit);
    void* p = storage.Alloc(100, 8);
    EXPECT_EQ(storage.Realloc(p, 1000, 8), p);
    EXPECT_EQ(storage.Top(), static_cast<unsigned char*>(p) + 1000);
    // The block's 2048 bytes less one header leave 2040, the largest size p can have here.
    EXPECT_EQ(storage.Realloc(p, 2040, 8), p) << "up to the block end";
    EXPECT_EQ(storage.Realloc(p, 40, 8), p);
    EXPECT_EQ(storage.Top(), static_cast<unsigned char*>(p) + 40);

    // One byte more does not fit, so the result is a second allocation on the heap while p stays
    // live, and both have to be freed.
    void* moved = storage.Realloc(p, 2041, 8);
    EXPECT_NE(moved, p);
    EXPECT_FALSE(InBlock(storage, moved));
    EXPECT_TRUE(storage.GrowRequested());
    EXPECT_EQ(storage.LiveCount(), 1) << "the old allocation is the caller's to free";
    storage.Free(moved);
    storage.Free(p);
}

TEST(TempStorage, ReallocOfOlderAllocationUsesFreedSpaceUpToNextHeader)
{
    TempStorage storage(kMinimum, kLimit);
    auto* a = static_cast<unsigned char*>(storage.Alloc(100, 8));
    void* b = storage.Alloc(100, 8);
    auto* c = static_cast<unsigned char*>(storage.Alloc(100, 8));
    // a starts at 8, b at 120 and c at 232. While b lives, a can reach only to 112, where b's
    // header begins, so 200 bytes need a new place.
    void* moved = storage.Realloc(a, 200, 8);
    EXPECT_NE(moved, a) << "b's header is in the way";
    storage.Free(moved);
    storage.Free(b);
    // From a to c is 224 bytes, and c's header takes the last 8, which leaves 216. One byte more
    // would overwrite that header. The space of b is usable although the top never went below c.
    size_t room = size_t(c - a) - 8;
    EXPECT_EQ(storage.Realloc(a, room, 8), a);
    void* beyond = storage.Realloc(a, room + 1, 8);
    EXPECT_NE(beyond, a);
    storage.Free(beyond);
    storage.Free(c);
    storage.Free(a);
    EXPECT_EQ(storage.Top(), storage.Base());
}

// An empty request whose aligned address would be the block's end is a miss:
// an address there lies outside the block, so Free would hand it to the heap
// and the block would never empty again.
TEST(TempStorage, EmptyRequestAtTheBlockEndGoesToTheHeap)
{
    // The first allocation starts at offset 8 of the 64-byte block, so the next address would be 8
    // + 48 + 8 = 64, then 8 + 40 + 8 = 56 aligned up to 64, then 8 + 24 + 8 = 40 aligned up to 64.
    // Each is exactly the end.
    const struct {
        size_t first;
        size_t alignment;
    } cases[] = {
        {48, 8},    // the next header fills the last 8 bytes
        {40, 16},   // alignment padding reaches the end
        {24, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then 0 at " << c.alignment);
        TempStorage storage(TempStorage::kSmallestMinimumBlock, kLimit);
        void* first = storage.Alloc(c.first, 8);
        ASSERT_EQ(storage.BlockSize(), 64u);
        void* empty = storage.Alloc(0, c.alignment);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(uintptr_t(empty) % c.alignment, 0u);
        ASSERT_FALSE(InBlock(storage, empty));
        ASSERT_EQ(storage.LiveCount(), 1) << "an address outside the block is not live in it";
        EXPECT_TRUE(storage.GrowRequested());
        storage.Free(empty);
        storage.Free(first);
        EXPECT_EQ(storage.LiveCount(), 0);
        EXPECT_EQ(storage.Top(), storage.Base());
    }
}

TEST(TempStorage, RequestsAboveTheLimitGoToHeapWithoutAskingGrowth)
{
    TempStorage storage(kMinimum, 1000);
    void* first = storage.Alloc(8, 8);
    // 1001 bytes would still fit in the 2048-byte block, so it is the limit of 1000 that sends
    // them to the heap. A larger block would not change that, so none is requested.
    void* big = storage.Alloc(1001, 8);
    EXPECT_FALSE(InBlock(storage, big));
    EXPECT_FALSE(storage.GrowRequested());
    // Index 1000 is the last of the 1001 bytes, so the heap memory must have the full size asked
    // for.
    static_cast<unsigned char*>(big)[1000] = 1;
    storage.Free(big);
    storage.Free(first);
}

TEST(TempStorage, RequestAboveSixtyFourMebibytesGoesToHeap)
{
    TempStorage storage(kMinimum, kLimit);
    void* big = storage.Alloc(kLimit + 1, 8);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(InBlock(storage, big));
    EXPECT_EQ(storage.LiveCount(), 0);
    storage.Free(big);
}

TEST(TempStorage, ReleaseBlockKeepsABlockWithLiveAllocations)
{
    TempStorage storage(kMinimum, kLimit);
    void* p = storage.Alloc(16, 8);
    // Must do nothing while p is live, because p's memory would go with the block.
    storage.ReleaseBlock();
    EXPECT_TRUE(InBlock(storage, p));
    storage.Free(p);
    storage.ReleaseBlock();
    EXPECT_EQ(storage.Base(), nullptr);
    EXPECT_EQ(storage.BlockSize(), 0u);
    void* fresh = storage.Alloc(16, 8);
    EXPECT_EQ(fresh, storage.Base() + 8) << "a released storage starts over with the minimum block";
    EXPECT_EQ(storage.BlockSize(), 2048u);
    storage.Free(fresh);
}

TEST(TempStorage, ThreadWithoutStorageUsesTheHeap)
{
    // The new thread has no current storage, so the Temp functions fall back to the heap. An
    // ASSERT that fails in here leaves only the lambda, and the join below still runs.
    std::thread thread([] {
        EXPECT_EQ(TempStorage::Current(), nullptr);
        void* p = TempAlloc(100, 8);
        ASSERT_NE(p, nullptr);
        static_cast<unsigned char*>(p)[99] = 1;
        void* q = TempRealloc(p, 5000, 8);
        ASSERT_NE(q, nullptr);
        // TempRealloc may return another address, and then the old one is still the caller's to
        // free, as with TempStorage::Realloc.
        if (q != p)
            TempFree(p);
        TempFree(q);
        TempArray<int> array;
        for (int i = 0; i < 100; ++i)
            array.Add(i);
        EXPECT_EQ(array[99], 99);
    });
    thread.join();
}

TEST(TempStorage, SwitchIsPerThreadAndStartsOff)
{
    EXPECT_FALSE(TempStorage::IsEnabled());
    TempStorage::SetEnabled(true);
    EXPECT_TRUE(TempStorage::IsEnabled());
    // The other thread sees the switch off while it is on here, so the flag is not shared.
    std::thread thread([] { EXPECT_FALSE(TempStorage::IsEnabled()); });
    thread.join();
    // Other tests on this thread expect to start with the switch off.
    TempStorage::SetEnabled(false);
}

TEST(TempArray, StorageComesFromTheThreadsTemporaryStorage)
{
    TempStorage storage(kMinimum, kLimit);
    CurrentStorage current(storage);
    {
        // The inner scope ends the array, and with it the buffer, before the live count is
        // checked.
        TempArray<int32_t> array;
        array.Add(1);
        int32_t* first = array.items;
        EXPECT_TRUE(InBlock(storage, first));
        // 100 elements take 400 bytes, well within the 2040 available, and no newer allocation
        // lies behind the buffer.
        for (int32_t i = 2; i <= 100; ++i)
            array.Add(i);
        EXPECT_EQ(array.items, first) << "the newest buffer grows in place";
        EXPECT_EQ(array[99], 100);
        EXPECT_EQ(storage.LiveCount(), 1);
    }
    EXPECT_EQ(storage.LiveCount(), 0);
    EXPECT_EQ(storage.Top(), storage.Base());
}

TEST(TempArray, InterleavedArraysMoveAndEndEmpty)
{
    TempStorage storage(kMinimum, kLimit);
    CurrentStorage current(storage);
    {
        TempArray<int64_t> a;
        TempArray<int64_t> b;
        // The buffers lie in each other's way, so growing in turn makes them move. 300 elements
        // need 2400 bytes, more than the 2040 that the first block can give.
        for (int64_t i = 0; i < 300; ++i) {
            a.Add(i);
            b.Add(-i);
        }
        for (int64_t i = 0; i < 300; ++i) {
            ASSERT_EQ(a[int32_t(i)], i);
            ASSERT_EQ(b[int32_t(i)], -i);
        }
        // Once both buffers had left for the heap, the block grew.
        EXPECT_GT(storage.BlockSize(), 2048u);
    }
    EXPECT_EQ(storage.LiveCount(), 0);
    EXPECT_EQ(storage.Top(), storage.Base());
    ASSERT_TRUE(storage.GrowRequested()) << "the final buffers did not fit";
    size_t size = storage.BlockSize();
    // Declared after storage and current, so its buffer is returned while both still exist.
    TempArray<int64_t> c;
    c.Add(1);
    // Nothing is live in the block any more, so the pending growth happens with c's first element.
    EXPECT_EQ(storage.BlockSize(), size * 3 / 2);
}

// Statistics lines: the block and the record, rounded to the nearest kB.
TEST(TempStorage, DumpStatsReportsEachInstanceAndTheTotal)
{
    // The process may already have a log; only one created here is destroyed at the end.
    bool ownsLog = Log::Get() == nullptr;
    if (ownsLog)
        Log::Create();
    std::vector<std::string> lines;
    auto record = [&lines](const String& line) { lines.push_back(line.CStr()); };
    LogCallback callback = LogCallback::FromLambda(record);
    Log::Get()->AddCallback(callback);

    TempStorage storage(kMinimum, kLimit);
    // Creates the block and empties it again, so the top is at the base and all 2048 bytes count.
    storage.Free(storage.Alloc(8, 8));
    TempStorage::DumpStats();
    // The callback writes to lines by reference, so it must be gone before lines is.
    Log::Get()->RemoveCallback(callback);
    if (ownsLog)
        Log::Destroy();

    char expected[96];
    // The address picks this storage's line out of those of other instances. Adding 512 before
    // dividing by 1024 rounds to the nearest kB: 2148 bytes give 2, and 2560 give 3.
    std::snprintf(expected, sizeof expected, "temp storage %p allocated %llu kB", static_cast<void*>(&storage),
                  (unsigned long long)((2048 + sizeof(TempStorage) + 512) / 1024));
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    ASSERT_FALSE(lines.empty());
    // With position 0, rfind can match only at the start, so this is a prefix test on the last
    // line.
    EXPECT_EQ(lines.back().rfind("temp storage total memory footprint: ", 0), 0u) << lines.back();
}

}  // namespace

namespace {

// With the calling thread's switch on, a general Array takes its storage from
// the thread's temporary storage; with it off, from the heap.
TEST(TempStorage, SwitchRoutesGeneralArraysThroughTheThreadsStorage)
{
    TempStorage storage(kMinimum, kLimit);
    CurrentStorage current(storage);
    // false comes last, which leaves the thread's switch off for later tests.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "switch on" : "switch off");
        TempStorage::SetEnabled(enabled);
        {
            Array<int32_t> array;
            array.Add(7);
            EXPECT_EQ(InBlock(storage, array.items), enabled);
            EXPECT_EQ(storage.Top() != storage.Base(), enabled) << "the top moves only for temporary storage";
            EXPECT_EQ(storage.LiveCount(), enabled ? 1 : 0);
        }
        EXPECT_EQ(storage.LiveCount(), 0);
        EXPECT_EQ(storage.Top(), storage.Base());
    }
}

// A buffer taken while the switch was on goes back to the storage after the
// switch is turned off, and grows there; new arrays then use the heap again.
TEST(TempStorage, BufferFromTheStorageReturnsToItWhenTheSwitchIsOff)
{
    TempStorage storage(kMinimum, kLimit);
    CurrentStorage current(storage);
    TempStorage::SetEnabled(true);
    Array<int32_t> early;
    early.Add(1);
    TempStorage::SetEnabled(false);
    ASSERT_TRUE(InBlock(storage, early.items));
    // 20 elements take 80 bytes and early is the newest allocation, so nothing stops it from
    // growing in place.
    for (int32_t i = 2; i <= 20; ++i)
        early.Add(i);
    EXPECT_TRUE(InBlock(storage, early.items)) << "grown in place in the block";
    Array<int32_t> late;
    late.Add(1);
    EXPECT_FALSE(InBlock(storage, late.items));
    // early would otherwise live to the end of the test and still be counted. late needs no such
    // step, as its buffer is on the heap.
    early.Free();
    EXPECT_EQ(storage.LiveCount(), 0);
}

// Temporary storage gives at least 8-byte alignment; a more strictly aligned
// element keeps its own.
TEST(TempArray, BuffersAreAlignedForTheirElements)
{
    struct alignas(64) Wide {
        int32_t value;
    };
    TempStorage storage(kMinimum, kLimit);
    CurrentStorage current(storage);
    // Allocated first, so that wide's buffer is placed behind another one and its alignment does
    // not rest on the start of an empty block.
    TempArray<char> bytes;
    bytes.Add('a');
    TempArray<Wide> wide;
    wide.Add(Wide{1});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.items) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.items) % 64, 0u);
    EXPECT_TRUE(InBlock(storage, wide.items));
}

// The statistics count the unused part of the block (end - top).
TEST(TempStorage, DumpStatsCountsTheBlockAboveTheTop)
{
    bool ownsLog = Log::Get() == nullptr;
    if (ownsLog)
        Log::Create();
    std::vector<std::string> lines;
    LogCallback callback = LogCallback::FromLambda([&lines](const String& line) { lines.push_back(line.CStr()); });
    Log::Get()->AddCallback(callback);

    TempStorage storage(kMinimum, kLimit);
    // Held while DumpStats runs: header and data put the top at 1508, which leaves 540 bytes
    // unused. If it were freed earlier, the top would be back at the base and all 2048 would
    // count.
    void* held = storage.Alloc(1500, 8);
    const size_t unused = size_t(storage.End() - storage.Top());
    TempStorage::DumpStats();
    storage.Free(held);
    Log::Get()->RemoveCallback(callback);
    if (ownsLog)
        Log::Destroy();

    char expected[96];
    std::snprintf(expected, sizeof expected, "temp storage %p allocated %llu kB", static_cast<void*>(&storage),
                  (unsigned long long)((unused + sizeof(TempStorage) + 512) / 1024));
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

}  // namespace
