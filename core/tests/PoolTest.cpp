/*
 * Tests a pool that hands out fixed-size elements from blocks, the sharded set that picks a pool
 * by thread index, and the typed set that also constructs and destroys objects. Several tests read
 * the block memory itself: the slot header before an element points to its block, and the block
 * header names the owning pool. Such checks are skipped or compiled out under ENGINE_MALLOC_HEAP,
 * where elements are separate allocations; counts of live elements are checked in both builds.
 * Elements may be freed on a different thread from the one that allocated them.
 */
#include "core/memory/Pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/compression/InflateStream.h"
#include "core/io/MemoryStream.h"
#include "core/io/VfsFile.h"
#include "core/lex/Lexer.h"
#include "core/lex/TokenStream.h"
#include "core/system/Log.h"
#include "core/tests/LogCapture.h"
#include "core/threads/ThreadIndex.h"

namespace {

#if defined(ENGINE_MALLOC_HEAP)
// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself, ahead of the code it guards.
#define SKIP_WITHOUT_BLOCKS() GTEST_SKIP() << "elements are separate allocations in this build"
#else
#define SKIP_WITHOUT_BLOCKS() (void)0
#endif

const char kName[] = "PoolTest";

// Steps back over the slot header to the start of the slot, where the pointer to the block is
// stored. The element must come from the given pool, since the header size differs with alignment.
unsigned char* BlockOf(void* element, const Pool& pool)
{
    return *reinterpret_cast<unsigned char**>(static_cast<unsigned char*>(element) - pool.SlotHeaderSize());
}

// Runs body on a fresh thread that carries the given thread index.
template <typename Body>
void OnThread(int32_t index, Body body)
{
    std::thread thread([&] {
        ThreadIndex::Set(index);
        body();
    });
    // Joining before the return keeps the captured references valid and lets the caller read what
    // body wrote.
    thread.join();
}

struct LayoutCase {
    uint32_t elementSize;
    uint32_t alignment;
    uint32_t wantAlignment;
    uint32_t wantSlotHeader;
    uint32_t wantStride;
    uint32_t wantPadding;
};

// The stride is the slot header plus the element, rounded up to the alignment: 16 + 40 = 56
// becomes 64, and 4 + 10 = 14 becomes 16. Padding moves the first element onto its alignment: for
// 64, the 32-byte block header, 32 of padding and the 64-byte slot header put it at offset 128.
const LayoutCase kLayouts[] = {
    {88, 4, 4, 4, 92, 0},
    {96, 8, 8, 8, 104, 0},
    {40, 16, 16, 16, 64, 0},
    {16, 16, 16, 16, 32, 0},
    {8, 64, 64, 64, 128, 32},
    {10, 1, 4, 4, 16, 0},       // alignment below 4 becomes 4
    {1, 4, 4, 4, 8, 0},         // a free slot's link needs a whole word after the block pointer
    {0, 8, 8, 8, 16, 0},
};

TEST(Pool, SlotLayoutFollowsSizeAndAlignment)
{
    SKIP_WITHOUT_BLOCKS();
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(testing::Message() << "size " << c.elementSize << " alignment " << c.alignment);
        Pool pool(kName, c.elementSize, 4, c.alignment);
        EXPECT_EQ(pool.Alignment(), c.wantAlignment);
        EXPECT_EQ(pool.SlotHeaderSize(), c.wantSlotHeader);
        EXPECT_EQ(pool.Stride(), c.wantStride);
        EXPECT_EQ(pool.HeaderPadding(), c.wantPadding);

        auto* first = static_cast<unsigned char*>(pool.Alloc());
        auto* second = static_cast<unsigned char*>(pool.Alloc());
        unsigned char* block = BlockOf(first, pool);
        // A fresh pool gives out neighbouring slots of one block, which is what makes the stride
        // measurable as the distance between the two elements.
        EXPECT_EQ(BlockOf(second, pool), block);
        EXPECT_EQ(uintptr_t(block) % c.wantAlignment, 0u);
        EXPECT_EQ(first - block, ptrdiff_t(Pool::kBlockHeaderSize + c.wantPadding + c.wantSlotHeader));
        EXPECT_EQ(second - first, ptrdiff_t(c.wantStride));
        EXPECT_EQ(uintptr_t(first) % c.wantAlignment, 0u);
        EXPECT_EQ(uintptr_t(second) % c.wantAlignment, 0u);
        pool.Free(first);
        pool.Free(second);
    }
}

TEST(Pool, BlockHeaderNamesItsOwner)
{
    SKIP_WITHOUT_BLOCKS();
    Pool pool(kName, 24, 16, 8);
    void* element = pool.Alloc();
    // Reads the block header as 32-bit words, so moving a field in it breaks the indexes below.
    const auto* words = reinterpret_cast<const uint32_t*>(BlockOf(element, pool));
    EXPECT_EQ(words[0], 1u);                          // first never-used slot
    EXPECT_EQ(words[1], 1u);                          // slots in use
    EXPECT_EQ(words[7], uint32_t(uintptr_t(&pool)));  // owner
    pool.Free(element);
}

TEST(Pool, SeventeenthElementTakesASecondBlock)
{
    Pool pool(kName, 32, 16, 4);
    std::vector<void*> elements;
    for (int i = 0; i < 16; ++i)
        elements.push_back(pool.Alloc());
    EXPECT_EQ(pool.LiveCount(), 16);
#if !defined(ENGINE_MALLOC_HEAP)
    EXPECT_EQ(pool.BlockCount(), 1u);
    elements.push_back(pool.Alloc());
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_NE(BlockOf(elements[16], pool), BlockOf(elements[0], pool));
#endif
    // This Free is given no pool, only the alignment, which must be the one the pool was made
    // with. In the heap build the list holds 16 elements, not 17.
    for (void* element : elements)
        Pool::Free(element, 4);
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(Pool, KeepsOneEmptyBlockAsSpare)
{
    SKIP_WITHOUT_BLOCKS();
    Pool pool(kName, 12, 4, 4);
    void* first[4];
    void* second[4];
    for (void*& e : first)
        e = pool.Alloc();
    for (void*& e : second)
        e = pool.Alloc();
    ASSERT_EQ(pool.BlockCount(), 2u);
    unsigned char* secondBlock = BlockOf(second[0], pool);

    for (void* e : first)
        pool.Free(e);
    EXPECT_EQ(pool.BlockCount(), 2u) << "the emptied block stays as the spare";
    // When the second block empties, the first is released and the second takes its place as the
    // spare, so the count drops from 2 to 1.
    for (void* e : second)
        pool.Free(e);
    EXPECT_EQ(pool.BlockCount(), 1u) << "a second empty block releases the first spare";

    void* again = pool.Alloc();
    EXPECT_EQ(again, second[0]) << "the kept block is the one emptied last";
    EXPECT_EQ(BlockOf(again, pool), secondBlock);
    EXPECT_EQ(pool.BlockCount(), 1u);
    pool.Free(again);
}

// The last free empties the block and resets its order. Handing back the last freed slot first
// would give 1, 3, 0, 2 here, not 0 to 3.
TEST(Pool, EmptiedBlockIsReusedInIndexOrder)
{
    SKIP_WITHOUT_BLOCKS();
    Pool pool(kName, 8, 4, 4);
    void* e[4];
    for (void*& p : e)
        p = pool.Alloc();
    for (int i : {2, 0, 3, 1})
        pool.Free(e[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.Alloc(), e[i]) << "slot " << i;
    EXPECT_EQ(pool.BlockCount(), 1u);
    for (void* p : e)
        pool.Free(p);
}

TEST(Pool, FreedSlotsOfAPartlyUsedBlockComeBackLastFreedFirst)
{
    SKIP_WITHOUT_BLOCKS();
    Pool pool(kName, 8, 4, 4);
    void* e[4];
    for (void*& p : e)
        p = pool.Alloc();
    // The block still has slots 0 and 2 in use, so it is not reset and the freed slots come back
    // as a stack: 3, then 1.
    pool.Free(e[1]);
    pool.Free(e[3]);
    EXPECT_EQ(pool.Alloc(), e[3]);
    EXPECT_EQ(pool.Alloc(), e[1]);
    EXPECT_EQ(pool.BlockCount(), 1u) << "the block was full again, no second block needed";
    void* fifth = pool.Alloc();
    EXPECT_EQ(pool.BlockCount(), 2u);
    for (void* p : e)
        pool.Free(p);
    pool.Free(fifth);
}

TEST(Pool, ElementsKeepTheirContentsWhileOthersComeAndGo)
{
    Pool pool(kName, 20, 4, 8);
    std::vector<unsigned char*> live;
    for (int round = 0; round < 200; ++round) {
        auto* p = static_cast<unsigned char*>(pool.Alloc());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(uintptr_t(p) % 8, 0u);
        // Fills the element with one byte value, so that a stray write into part of it shows up as
        // unequal bytes in the final loop.
        memset(p, round & 0xff, 20);
        live.push_back(p);
        if (round % 3 == 2) {
            // Varies the position freed: round 2 takes index 14 % 3 = 2, round 5 takes 35 % 5 = 0.
            size_t victim = (round * 7) % live.size();
            pool.Free(live[victim]);
            live.erase(live.begin() + victim);
        }
    }
    for (unsigned char* p : live) {
        for (int i = 1; i < 20; ++i)
            ASSERT_EQ(p[i], p[0]);
        pool.Free(p);
    }
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(Pool, FreeAllReturnsBlocksButKeepsTheLiveCount)
{
    Pool pool(kName, 16, 4, 4);
    for (int i = 0; i < 6; ++i)
        pool.Alloc();
    // The six elements are gone with their blocks and must not be freed afterwards. The count
    // still includes them, so the next Alloc makes it 7.
    pool.FreeAll();
    EXPECT_EQ(pool.BlockCount(), 0u);
    EXPECT_EQ(pool.LiveCount(), 6);
    void* p = pool.Alloc();
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(pool.LiveCount(), 7);
    pool.Free(p);
}

TEST(Pool, FreeOfNullIsIgnored)
{
    Pool pool(kName, 16, 4, 4);
    Pool::Free(nullptr, 4);
    pool.Free(nullptr);
    EXPECT_EQ(pool.LiveCount(), 0);
}

struct ShardCase {
    int32_t threadIndex;
    uint32_t shard;
};

// The shard is the thread index modulo 8: 9 gives 1 and 23 gives 7.
TEST(Pool, AllocShardTakesThePoolOfTheThreadIndexLowBits)
{
    // The set is static and keeps its counts from one case to the next, so each case must free its
    // element before the next one checks all shards. constinit requires that no constructor runs
    // at start-up.
    static constinit PoolShards shards(kName, 16, 16, 4);
    const ShardCase cases[] = {{0, 0}, {1, 1}, {7, 7}, {8, 0}, {9, 1}, {23, 7}};
    for (const ShardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "thread index " << c.threadIndex);
        void* element = nullptr;
        OnThread(c.threadIndex, [&] { element = shards.Alloc(); });
        for (uint32_t i = 0; i < Pool::kShardCount; ++i)
            EXPECT_EQ(shards.Shard(i).LiveCount(), i == c.shard ? 1 : 0) << "shard " << i;
        shards.Free(element);
        EXPECT_EQ(shards.Shard(c.shard).LiveCount(), 0);
    }
}

TEST(Pool, MainThreadUsesShardZero)
{
    static constinit PoolShards shards(kName, 16, 16, 4);
    ASSERT_EQ(ThreadIndex::Current(), 0);
    void* element = shards.Alloc();
    EXPECT_EQ(shards.Shard(0).LiveCount(), 1);
    shards.Free(element);
}

// Index 9 allocates from shard 1 and the main thread frees. The slot must go back to shard 1,
// leaving shard 0 without even a block.
TEST(Pool, FreeOnAnotherThreadReturnsTheSlotToItsOwnBlock)
{
    static constinit PoolShards shards(kName, 16, 16, 4);
    void* element = nullptr;
    OnThread(9, [&] { element = shards.Alloc(); });
    ASSERT_EQ(shards.Shard(1).LiveCount(), 1);
    shards.Free(element);                            // main thread: shard 0
    EXPECT_EQ(shards.Shard(1).LiveCount(), 0);
    EXPECT_EQ(shards.Shard(0).LiveCount(), 0);
    EXPECT_EQ(shards.Shard(0).BlockCount(), 0u);
#if !defined(ENGINE_MALLOC_HEAP)
    void* again = nullptr;
    // Index 1 selects the same shard as 9, whose emptied block hands out its first slot again,
    // hence the same address.
    OnThread(1, [&] { again = shards.Alloc(); });
    EXPECT_EQ(again, element);
    shards.Free(again);
#endif
}

TEST(Pool, ThreadsAllocatingAndFreeingEachOthersElements)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    static constinit PoolShards shards(kName, 12, 8, 4);
    // Thread t allocates into handoff[t]; thread t+1 frees what it finds there.
    std::vector<std::vector<uint32_t*>> handoff(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ThreadIndex::Set(t * 5 + 1);             // 1, 6, 11, 16: shards 1, 6, 3, 0
            for (int i = 0; i < kRounds; ++i) {
                auto* p = static_cast<uint32_t*>(shards.Alloc());
                // Writes all 12 bytes with a number unique to the element, from 0 to 1199, so a
                // partial overwrite leaves unequal words.
                p[0] = p[1] = p[2] = uint32_t(t * kRounds + i);
                handoff[t].push_back(p);
            }
        });
    }
    // handoff has no lock: each list has a single writer, and this join puts all writes before the
    // reads below.
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Indexes 2 to 5 select shards 2 to 5, while the lists read here came from shards 6,
            // 3, 0 and 1. Thread 1 therefore frees into its own shard and the other three into a
            // foreign one.
            ThreadIndex::Set(t + 2);
            int bad = 0;
            // Thread t empties the list of allocating thread t + 1, and thread 3 wraps round to
            // list 0.
            for (uint32_t* p : handoff[(t + 1) % kThreads]) {
                bad += p[0] != p[1] || p[1] != p[2];
                shards.Free(p);
            }
            EXPECT_EQ(bad, 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        EXPECT_EQ(shards.Shard(i).LiveCount(), 0) << "shard " << i;
}

TEST(Pool, ShardSetIsCreatedOnceAcrossThreads)
{
    // Not static, so that the first call to Shards is made by the racing threads; all six must get
    // the same array.
    PoolShards shards(kName, 16, 16, 8);
    Pool* seen[6] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] { seen[t] = shards.Shards(); });
    for (std::thread& thread : threads)
        thread.join();
    for (Pool* pools : seen)
        EXPECT_EQ(pools, seen[0]);
    for (uint32_t i = 0; i < Pool::kShardCount; ++i) {
        EXPECT_STREQ(seen[0][i].Name(), kName);
        EXPECT_EQ(seen[0][i].ElementSize(), 16u);
        EXPECT_EQ(seen[0][i].Alignment(), 8u);
        EXPECT_EQ(seen[0][i].ElementsPerBlock(), 16u);
    }
}

// alive counts constructor calls minus destructor calls, which shows whether New and Delete run
// them; wide brings in the alignment of a double.
struct Tracked {
    static inline int alive = 0;
    explicit Tracked(int v) : value(v) { ++alive; }
    ~Tracked() { --alive; }
    int value;
    double wide;
};

TEST(Pool, TypedShardsConstructAndDestroy)
{
    static constinit TypedPoolShards<Tracked> pools("Tracked", 16);
    Tracked* object = pools.New(42);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->value, 42);
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(uintptr_t(object) % alignof(Tracked), 0u);
    EXPECT_EQ(pools.Shard(0).ElementSize(), sizeof(Tracked));
    pools.Delete(object);
    pools.Delete(nullptr);
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(pools.Shard(0).LiveCount(), 0);
}

// Under AddressSanitizer a deleted or destroyed pool left in the pool list
// makes the second ShutdownAll fail.
TEST(Pool, ShutdownAllFreesBlocksAndForgetsDeletedPools)
{
    Pool kept(kName, 16, 4, 4);
    kept.Alloc();
    {
        // Destroyed with an element still live, so its destructor has to take it off the list
        // before ShutdownAll walks it.
        Pool local(kName, 16, 4, 4);
        local.Alloc();
    }
    // The heap-owned flag hands the pool to ShutdownAll, which deletes it; the test must not
    // delete or use it after that.
    Pool* owned = new Pool("obj_heap", 16, 16, 16, Pool::kFlagHeapOwned);
    owned->Alloc();

    Pool::ShutdownAll();
    EXPECT_EQ(kept.BlockCount(), 0u);
    EXPECT_EQ(kept.LiveCount(), 1);
    Pool::ShutdownAll();

    Pool later(kName, 16, 4, 4);                      // the list lock is created again
    void* p = later.Alloc();
    EXPECT_NE(p, nullptr);
    later.Free(p);
}

// Adding 512 rounds to the nearest kB: the 3016 bytes of the two blocks below give 3528 / 1024 =
// 3.
std::string PoolStatsLine(const Pool& pool, uint64_t bytes)
{
    char line[128];
    std::snprintf(line, sizeof line, "stats for pool %p %s %llu kB", static_cast<const void*>(&pool), pool.Name(),
                  (unsigned long long)((bytes + 512) / 1024));
    return line;
}

TEST(Pool, DumpStatsLogsTheBlocksOfThePoolAndOfAllPools)
{
    Pool pool(kName, 88, 16, 4);
    std::vector<void*> elements;
    for (int i = 0; i < 17; ++i)
        elements.push_back(pool.Alloc());
#if !defined(ENGINE_MALLOC_HEAP)
    // Two blocks, each 16 slots of 92 bytes, the header and the alignment.
    EXPECT_EQ(pool.FootprintBytes(), 2u * (16 * 92 + 32 + 4));
#endif
    const std::string expected = PoolStatsLine(pool, pool.FootprintBytes());
    std::vector<std::string> own, all;
    {
        LogCapture capture;
        pool.DumpStats();
        own = capture.lines;
        // Emptied after the copy, so that the second dump is collected on its own.
        capture.lines.clear();
        Pool::DumpAllStats();
        all = capture.lines;
    }
    EXPECT_EQ(own, std::vector<std::string>{expected});
    // Searched for, not compared whole, because pools made elsewhere may be listed as well.
    EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected;
    ASSERT_GE(all.size(), 2u);
    // rfind from position 0 tests only how the line starts; the total itself is not compared.
    EXPECT_EQ(all.back().rfind("pool total memory footprint: ", 0), 0u) << all.back();
    for (void* element : elements)
        pool.Free(element);
}

// The shapes the engine's own pools are made with.
TEST(Pool, EnginePoolsHaveTheirShapes)
{
    // Each set is created on first use.
    Pool::Free(InflateStream::Allocate(), InflateStream::kPoolAlignment);
    delete new VfsFile();
    MemoryStream empty;
    // TokenStream::Allocate takes a lexer, and one opened on an empty stream is enough to bring
    // the pools into being.
    Lexer lexer(Lexer::ModeText);
    lexer.Open(empty, "");
    TokenStream::Free(TokenStream::Allocate(lexer, 4));
    const struct {
        const char* name;
        uint32_t elementsPerBlock;
        uint32_t alignment;
    } cases[] = {
        {"InflateStream", 16, 8},
        {"VfsFile", 16, 8},
        {"TokenStream", 16, 4},
    };
    for (const auto& c : cases) {
        const Pool* pool = Pool::FindByName(c.name);
        // Has to be an ASSERT, as the pool is dereferenced next; a missing name ends the whole
        // test.
        ASSERT_NE(pool, nullptr) << c.name;
        EXPECT_EQ(pool->ElementsPerBlock(), c.elementsPerBlock) << c.name;
        EXPECT_EQ(pool->Alignment(), c.alignment) << c.name;
    }
}

}  // namespace
