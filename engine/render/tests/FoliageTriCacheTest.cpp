// The plant cache: entries stored and found, ageing to eviction with slot
// reuse, and the merge of a staging cache that keeps the main copy and
// relinks copied chains in order.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/render/FoliageTriCache.h"
#include "engine/resources/Material.h"

namespace {

const FoliagePlant kGrass;

// An entry of the triangle with plants whose phases are the given values, in chain order.
int32_t AddTriangle(FoliageTriCache& cache, int32_t triangle, const std::vector<float>& phases)
{
    FoliageTriEntry entry;
    entry.triangle = triangle;
    int32_t previous = -1;
    for (float phase : phases) {
        const int32_t plant = cache.AllocPlant();
        cache.plants[plant].type = &kGrass;
        cache.plants[plant].phase = phase;
        (previous < 0 ? entry.firstPlant : cache.plants[previous].next) = plant;
        previous = plant;
    }
    return cache.Insert(entry);
}

std::vector<float> ChainPhases(const FoliageTriCache& cache, int32_t triangle)
{
    std::vector<float> phases;
    const int32_t* index = const_cast<FoliageTriCache&>(cache).entryMap.FindValue(triangle);
    if (!index)
        return phases;
    for (int32_t plant = cache.entries[*index].firstPlant; plant >= 0; plant = cache.plants[plant].next)
        phases.push_back(cache.plants[plant].phase);
    return phases;
}

TEST(FoliageTriCacheTest, InsertHandsBackTheSlotsOldRecordAndFindResetsTheAge)
{
    FoliageTriCache cache;
    FoliageTriEntry entry;
    entry.triangle = 7;
    entry.age = 3.0f;
    const int32_t index = cache.Insert(entry);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(entry.triangle, -1);                   // the free slot's contents
    EXPECT_EQ(entry.firstPlant, -1);
    EXPECT_EQ(cache.entries[index].triangle, 7);
    EXPECT_EQ(cache.Find(7), index);
    EXPECT_EQ(cache.entries[index].age, 0.0f);
    EXPECT_EQ(cache.Find(8), -1);
}

TEST(FoliageTriCacheTest, EntryUnusedForExactlyFiveSecondsStaysAndGoesOnTheNextTick)
{
    FoliageTriCache cache;
    AddTriangle(cache, 3, {0.1f, 0.2f});
    AddTriangle(cache, 4, {0.3f});
    for (int32_t tick = 0; tick < 20; ++tick) {
        cache.Tick(0.25f);
        if (tick == 10)
            cache.Find(4);                           // used: its age starts again
    }
    EXPECT_EQ(cache.entries[cache.Find(4)].age, 0.0f);
    ASSERT_EQ(cache.entryMap.FindValue(3) != nullptr, true);
    EXPECT_EQ(cache.entries[*cache.entryMap.FindValue(3)].age, 5.0f);
    cache.Tick(0.25f);
    EXPECT_EQ(cache.entryMap.FindValue(3), nullptr);
    EXPECT_EQ(cache.entries[0].triangle, -1);
    EXPECT_EQ(cache.entries[0].firstPlant, -1);
    EXPECT_TRUE(cache.entries[0].bounds.IsEmpty());
    EXPECT_EQ(cache.plants[0].type, nullptr);
    EXPECT_EQ(cache.plants[1].type, nullptr);
    EXPECT_EQ(ChainPhases(cache, 4), std::vector<float>{0.3f});
    // The freed slots come back before the arrays grow.
    const std::set<int32_t> reused = {cache.AllocPlant(), cache.AllocPlant()};
    EXPECT_EQ(reused, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(cache.plants.count, 3);
    EXPECT_EQ(AddTriangle(cache, 9, {0.5f}), 0);
    EXPECT_EQ(ChainPhases(cache, 9), std::vector<float>{0.5f});
    EXPECT_EQ(ChainPhases(cache, 4), std::vector<float>{0.3f});
}

// Removing a map entry moves the last one into the hole: every other
// triangle must still be found.
TEST(FoliageTriCacheTest, EvictKeepsEveryOtherTriangleFindable)
{
    FoliageTriCache cache;
    for (int32_t triangle = 0; triangle < 40; ++triangle)
        AddTriangle(cache, triangle * 17, {float(triangle)});
    for (int32_t triangle = 0; triangle < 40; triangle += 3)
        cache.Evict(triangle * 17);
    cache.Evict(12345);                              // absent: nothing happens
    for (int32_t triangle = 0; triangle < 40; ++triangle) {
        const std::vector<float> expected =
            triangle % 3 == 0 ? std::vector<float>{} : std::vector<float>{float(triangle)};
        EXPECT_EQ(ChainPhases(cache, triangle * 17), expected) << triangle;
    }
    EXPECT_EQ(cache.entryMap.Count(), 26);
}

TEST(FoliageTriCacheTest, MergeKeepsTheMainCopyAndRelinksCopiedChainsInOrder)
{
    FoliageTriCache main;
    FoliageTriCache staging;
    AddTriangle(main, 5, {0.5f});
    AddTriangle(main, 6, {});
    main.Evict(6);                                   // a free entry and index in the main cache
    AddTriangle(staging, 5, {0.9f, 0.8f});           // built twice: the main copy stays
    AddTriangle(staging, 8, {0.1f, 0.2f, 0.3f});
    AddTriangle(staging, 2, {});
    main.Merge(staging);
    EXPECT_EQ(ChainPhases(main, 5), std::vector<float>{0.5f});
    EXPECT_EQ(ChainPhases(main, 8), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_NE(main.Find(2), -1);
    EXPECT_EQ(ChainPhases(main, 2), std::vector<float>{});
    EXPECT_EQ(main.entryMap.Count(), 3);
    EXPECT_EQ(staging.entries.count, 0);
    EXPECT_EQ(staging.plants.count, 0);
    EXPECT_EQ(staging.entryMap.Count(), 0);
    EXPECT_EQ(staging.entryMap.BucketCount(), 0);
    // The staging cache starts again from index 0.
    EXPECT_EQ(staging.AllocPlant(), 0);
}

}  // namespace
