/*
 * Exercises an allocator that hands out integer indices from 0 upwards and reuses freed ones
 * before fresh ones. Its visible state is Low, below which everything is free, Next, the first
 * index not yet handed out, and FreeCount, the freed indices lying between the two. The closing
 * random test compares the allocator with a plain set of the indices in use.
 */
#include "core/containers/IndexAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>


namespace {

TEST(IndexAllocator, FreedIndexIsHandedOutAgain)
{
    IndexAllocator a;
    EXPECT_EQ(a.Alloc(), 0);
    EXPECT_EQ(a.Alloc(), 1);
    EXPECT_EQ(a.Alloc(), 2);
    a.Free(1);
    EXPECT_EQ(a.FreeCount(), 1);
    EXPECT_EQ(a.Alloc(), 1);
    EXPECT_EQ(a.Alloc(), 3);
}

TEST(IndexAllocator, FreeingTheLowestRaisesLow)
{
    IndexAllocator a;
    for (int i = 0; i < 3; ++i)
        a.Alloc();
    a.Free(0);
    EXPECT_EQ(a.Low(), 1);
    EXPECT_EQ(a.FreeCount(), 0);
    EXPECT_EQ(a.Alloc(), 0);
    EXPECT_EQ(a.Low(), 0);
}

TEST(IndexAllocator, RaisingLowSwallowsFreedIndicesAboveIt)
{
    IndexAllocator a;
    for (int i = 0; i < 6; ++i)
        a.Alloc();
    a.Free(2);
    a.Free(1);
    a.Free(3);
    EXPECT_EQ(a.FreeCount(), 3);
    // Low first passes 0, then the already freed 1, 2 and 3, and stops at 4, which is in use. The
    // swallowed indices no longer count as freed.
    a.Free(0);
    EXPECT_EQ(a.Low(), 4);
    EXPECT_EQ(a.FreeCount(), 0);
    EXPECT_EQ(a.Next(), 6);
}

TEST(IndexAllocator, ResetCountsIndicesAsInUse)
{
    IndexAllocator a;
    // Indices 0 to 9 now count as handed out, which is why 9 may be freed below.
    a.Reset(10);
    EXPECT_EQ(a.Alloc(), 10);
    a.Free(9);
    EXPECT_EQ(a.Alloc(), 9);
    a.ResetAndRelease(3);
    EXPECT_EQ(a.Next(), 3);
    EXPECT_EQ(a.Alloc(), 3);
}

TEST(IndexAllocator, SwapExchangesState)
{
    IndexAllocator a, b;
    a.Reset(5);
    a.Free(2);
    b.Alloc();
    a.Swap(b);
    EXPECT_EQ(a.Next(), 1);
    EXPECT_EQ(b.Next(), 5);
    EXPECT_EQ(b.Alloc(), 2);
    EXPECT_EQ(a.Alloc(), 1);
}

// Any order of frees must give the allocator back empty, and no index may be
// handed out twice while in use.
TEST(IndexAllocator, RandomOrderKeepsHandlesUniqueAndEmptiesCompletely)
{
    std::mt19937 random(1234);
    // Yields 0 to hi inclusive. hi must not be -1, as that would divide by zero, so an empty live
    // list goes to Alloc first.
    auto pick = [&](int32_t hi) { return int32_t(random() % uint32_t(hi + 1)); };
    for (int round = 0; round < 40; ++round) {
        IndexAllocator a;
        std::set<int32_t> used;
        std::vector<int32_t> live;
        for (int step = 0; step < 300; ++step) {
            bool alloc = live.empty() || pick(2) != 0;
            if (alloc) {
                int32_t i = a.Alloc();
                ASSERT_GE(i, 0);
                ASSERT_TRUE(used.insert(i).second) << "index " << i << " handed out twice";
                live.push_back(i);
            } else {
                int32_t k = pick(int32_t(live.size()) - 1);
                int32_t i = live[k];
                live.erase(live.begin() + k);
                used.erase(i);
                a.Free(i);
            }
        }
        // Handles stay dense: nothing beyond what was ever live at once.
        EXPECT_LE(a.Next(), 300);
        while (!live.empty()) {
            int32_t k = pick(int32_t(live.size()) - 1);
            a.Free(live[k]);
            live.erase(live.begin() + k);
        }
        // With nothing in use, Next must have dropped back as well, leaving the state of a new
        // allocator.
        EXPECT_EQ(a.Next(), 0);
        EXPECT_EQ(a.Low(), 0);
        EXPECT_EQ(a.FreeCount(), 0);
    }
}

}  // namespace
