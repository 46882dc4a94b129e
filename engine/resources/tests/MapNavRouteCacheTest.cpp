// The merge of a navigation mesh's write cache into its route cache.
#include <gtest/gtest.h>

#include <vector>

#include "engine/resources/map/MapNavMesh.h"

namespace {

// The entries come out in the cache's own iteration order, so comparing the result with a vector
// checks their order as well as their contents.
std::vector<std::pair<uint64_t, uint64_t>> EntriesOf(const HashMap<uint64_t, uint64_t>& cache)
{
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    for (const auto& entry : cache)
        entries.emplace_back(entry.key, entry.value);
    return entries;
}

// Keys run consecutively from firstKey and each value is the key's distance from it: with firstKey
// 0, key 5 holds 5.
void FillRoutes(HashMap<uint64_t, uint64_t>& cache, int32_t count, uint64_t firstKey)
{
    for (int32_t i = 0; i < count; ++i)
        cache.FindOrAdd(firstKey + uint64_t(i)).Value() = uint64_t(i);
}

}  // namespace

TEST(MapNavRouteCacheTest, WrittenRoutesArriveInOrderAndWin)
{
    MapNavMesh mesh;
    mesh.routeCache.FindOrAdd(7).Value() = 70;
    mesh.routeCache.FindOrAdd(1ull << 40).Value() = 1;
    // Key 1 << 40 is already in the route cache, the other keys are new. Key 3 carries bits above
    // the low 32, and after the merge only 0x33 is expected of it.
    for (uint64_t key : {9ull, 1ull << 40, 3ull, 0xFFFFFFFFFFull})
        mesh.writeCache.FindOrAdd(key).Value() = key == 3 ? 0x1234567800000033ull : key % 1000 + 100;
    for (int32_t i = 0; i < 40; ++i)
        mesh.writeCache.FindOrAdd(uint64_t(1000 + i)).Value() = uint64_t(i);
    const int32_t writeSlots = mesh.writeCache.Entries().SlotCount();

    mesh.MergeWriteCache();

    // Keys the route cache already had keep their places, 1 << 40 with its new value 776 + 100 =
    // 876. New keys follow in the order they were written, so 9 comes before 3.
    std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {7, 70},
        {1ull << 40, (1ull << 40) % 1000 + 100},
        {9, 109},
        {3, 0x33},
        {0xFFFFFFFFFFull, 0xFFFFFFFFFFull % 1000 + 100}};
    for (int32_t i = 0; i < 40; ++i)
        expected.emplace_back(uint64_t(1000 + i), uint64_t(i));
    EXPECT_EQ(EntriesOf(mesh.routeCache), expected);
    for (const auto& [key, value] : expected)
        EXPECT_EQ(*mesh.routeCache.FindValue(key), value);   // the chains agree with the entries
    // The merge empties the write cache and drops its buckets but keeps its entry slots, hence the
    // slot count taken before the merge.
    EXPECT_EQ(mesh.writeCache.Count(), 0);
    EXPECT_EQ(mesh.writeCache.BucketCount(), 0);
    EXPECT_EQ(mesh.writeCache.Entries().SlotCount(), writeSlots);
}

TEST(MapNavRouteCacheTest, ARouteCacheOverItsLimitIsEmptied)
{
    // total is the number of distinct keys after the merge: total - 1 filled here, key 5 among
    // them, plus the new key 1 << 50. 131072 is the largest count that is kept.
    for (int32_t total : {131072, 131073}) {
        MapNavMesh mesh;
        FillRoutes(mesh.routeCache, total - 1, 0);
        mesh.writeCache.FindOrAdd(5).Value() = 55;            // already there
        mesh.writeCache.FindOrAdd(1ull << 50).Value() = 1;     // the last one
        const int32_t routeSlots = mesh.routeCache.Entries().SlotCount();
        mesh.MergeWriteCache();
        if (total == 131072) {
            EXPECT_EQ(mesh.routeCache.Count(), 131072);
            EXPECT_EQ(*mesh.routeCache.FindValue(5ull), 55u);
        } else {
            EXPECT_EQ(mesh.routeCache.Count(), 0);
            EXPECT_EQ(mesh.routeCache.BucketCount(), 0);
            EXPECT_GE(mesh.routeCache.Entries().SlotCount(), routeSlots);
        }
    }
}
