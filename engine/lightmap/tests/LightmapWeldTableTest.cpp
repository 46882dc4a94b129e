// The welding tables: exact matching with -0 as +0 and NaN apart, growth,
// Clear, and edges past a position's chain.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/lightmap/LightmapWeldTable.h"

TEST(LightmapWeldTable, MatchesValuesExactly)
{
    struct Case {
        const char* name;
        Geom::Vec3 first;
        Geom::Vec3 second;
        bool shared;
    };
    const Case cases[] = {
        {"equal", {1, 2, 3}, {1, 2, 3}, true},
        {"-0 and +0", {-0.0f, 0, 5}, {0, -0.0f, 5}, true},
        {"one bit apart", {1, 2, 3}, {1, 2, std::nextafter(3.0f, 4.0f)}, false},
        {"NaN", {NAN, 0, 0}, {NAN, 0, 0}, false},
        {"infinity", {INFINITY, 0, 0}, {INFINITY, 0, 0}, true},
    };
    for (const Case& c : cases) {
        LightmapVec3Table table;
        Array<Geom::Vec3> values;
        const int32_t a = WeldLightmapValue(table, values, c.first);
        const int32_t b = WeldLightmapValue(table, values, c.second);
        EXPECT_EQ(a, 0) << c.name;
        EXPECT_EQ(b, c.shared ? 0 : 1) << c.name;
        EXPECT_EQ(values.count, c.shared ? 1 : 2) << c.name;
    }
}

TEST(LightmapWeldTable, KeepsEveryIndexThroughGrowthAndClear)
{
    LightmapVec2Table table;
    Array<Geom::Vec2> values;
    constexpr int32_t kCount = 5000;
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(WeldLightmapValue(table, values, Geom::Vec2(float(i % 71), float(i / 71))), i);
    // Found again in reverse order.
    for (int32_t i = kCount - 1; i >= 0; --i)
        ASSERT_EQ(WeldLightmapValue(table, values, Geom::Vec2(float(i % 71), float(i / 71))), i);
    EXPECT_EQ(values.count, kCount);
    EXPECT_EQ(table.Count(), kCount);

    // After Clear nothing is found, not even the answers just given ((1, 0)
    // was index 1 a moment ago).
    table.Clear();
    values.Clear();
    EXPECT_EQ(WeldLightmapValue(table, values, Geom::Vec2(1, 0)), 0);
    EXPECT_EQ(WeldLightmapValue(table, values, Geom::Vec2(0, 0)), 1);
    EXPECT_EQ(WeldLightmapValue(table, values, Geom::Vec2(1, 0)), 0);
    EXPECT_EQ(table.Count(), 2);
}

TEST(LightmapWeldTable, ReservedTableFindsWhatAGrownOneFinds)
{
    LightmapVec3Table reserved, grown;
    Array<Geom::Vec3> reservedValues, grownValues;
    ASSERT_TRUE(reserved.Reserve(3000));
    for (int32_t i = 0; i < 3000; ++i) {
        const Geom::Vec3 p(float(i % 13), float(i % 7), float(i % 101));
        EXPECT_EQ(WeldLightmapValue(reserved, reservedValues, p), WeldLightmapValue(grown, grownValues, p));
    }
    EXPECT_EQ(reservedValues.count, grownValues.count);
    EXPECT_EQ(reserved.Count(), grown.Count());
}

// (1, 2) and (2, the float of bits 0x17800000) have one 32-bit hash: a slot
// keeps only the hash, and the values themselves tell the two apart.
TEST(LightmapWeldTable, KeysOfOneHashKeepTheirOwnIndexes)
{
    LightmapVec2Table table;
    Array<Geom::Vec2> values;
    const Geom::Vec2 first(1, 2);
    const Geom::Vec2 second(2, std::bit_cast<float>(0x17800000u));
    EXPECT_EQ(WeldLightmapValue(table, values, first), 0);
    EXPECT_EQ(WeldLightmapValue(table, values, second), 1);
    // More values between, so the probe passes other slots.
    for (int32_t i = 0; i < 8; ++i)
        ASSERT_EQ(WeldLightmapValue(table, values, Geom::Vec2(float(i + 10), 0)), i + 2);
    EXPECT_EQ(WeldLightmapValue(table, values, second), 1);
    EXPECT_EQ(WeldLightmapValue(table, values, first), 0);
    EXPECT_EQ(table.Count(), 10);
}

// A fan's centre has more edges than its chain holds: the rest go to the
// hash table and every edge is still found once, per group.
TEST(LightmapEdgeChains, FindsEdgesOfALargeFan)
{
    LightmapEdgeChains chains;
    Array<LightmapEdge> edges;
    constexpr int32_t kSpokes = 40;
    for (int32_t group = 0; group < 2; ++group)
        for (int32_t i = 1; i <= kSpokes; ++i)
            ASSERT_EQ(chains.FindOrAdd(edges, 0, i, group), group * kSpokes + i - 1);
    for (int32_t group = 1; group >= 0; --group)
        for (int32_t i = kSpokes; i >= 1; --i)
            ASSERT_EQ(chains.FindOrAdd(edges, 0, i, group), group * kSpokes + i - 1);
    ASSERT_EQ(edges.count, 2 * kSpokes);
    const LightmapEdge& last = edges[edges.count - 1];
    EXPECT_EQ(last.low, 0);
    EXPECT_EQ(last.high, kSpokes);
    EXPECT_EQ(last.group, 1);
    EXPECT_EQ(last.triangles[0], -1);
    EXPECT_EQ(last.triangles[1], -1);

    // Positions beyond any seen so far, then Clear.
    EXPECT_EQ(chains.FindOrAdd(edges, 1000, 1001, 0), 2 * kSpokes);
    chains.Clear();
    edges.Clear();
    EXPECT_EQ(chains.FindOrAdd(edges, 0, kSpokes, 1), 0);
    EXPECT_EQ(chains.FindOrAdd(edges, 0, 1, 0), 1);
    EXPECT_EQ(chains.FindOrAdd(edges, 0, kSpokes, 1), 0);
}

TEST(LightmapCornerCache, KeepsRecentCornersWithoutNaN)
{
    LightmapCornerCache cache;
    uint32_t words[LightmapCornerCache::kWords];
    const auto pack = [&](float x, float nx) {
        LightmapCornerCache::Pack(Geom::Vec3(x, 0, 0), Geom::Vec3(nx, 0, 1), Geom::Vec2(0, 0), words);
    };
    pack(1, 0);
    EXPECT_EQ(cache.Find(words), nullptr);
    cache.Remember(words, {4, 5, 6});
    const int32_t* kept = cache.Find(words);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[0], 4);
    EXPECT_EQ(kept[1], 5);
    EXPECT_EQ(kept[2], 6);

    // Raw bits: -0 is another corner here (the tables weld it to +0).
    pack(1, -0.0f);
    EXPECT_EQ(cache.Find(words), nullptr);
    // A NaN corner is never kept, so it is never found.
    pack(2, NAN);
    cache.Remember(words, {7, 8, 9});
    EXPECT_EQ(cache.Find(words), nullptr);
    // Other corners keep theirs; a corner in the same slot pushes the first one out.
    pack(1, 0);
    const int32_t slot = LightmapCornerCache::SlotOf(words);
    float other = 10;
    for (int32_t i = 0; i < 100; ++i, ++other) {
        pack(other, 0);
        if (LightmapCornerCache::SlotOf(words) != slot)
            cache.Remember(words, {i, i, i});
    }
    pack(1, 0);
    ASSERT_NE(cache.Find(words), nullptr);
    do
        pack(++other, 0);
    while (LightmapCornerCache::SlotOf(words) != slot);
    cache.Remember(words, {1, 2, 3});
    ASSERT_NE(cache.Find(words), nullptr);
    EXPECT_EQ(cache.Find(words)[2], 3);
    pack(1, 0);
    EXPECT_EQ(cache.Find(words), nullptr);
    pack(10, 0);
    ASSERT_NE(cache.Find(words), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.Find(words), nullptr);
}
