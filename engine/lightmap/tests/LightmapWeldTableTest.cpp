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
    struct Corner {
        Geom::Vec3 position, normal;
        Geom::Vec2 uv;
    };
    Corner corner;
    const auto at = [&](float x, float nx) { corner = {Geom::Vec3(x, 0, 0), Geom::Vec3(nx, 0, 1), Geom::Vec2(0, 0)}; };
    const auto find = [&] { return cache.Find(corner.position, corner.normal, corner.uv); };
    const auto remember = [&](const int32_t(&indexes)[3]) {
        cache.Remember(corner.position, corner.normal, corner.uv, indexes);
    };
    const auto slot = [&] { return LightmapCornerCache::SlotOf(corner.position, corner.normal, corner.uv); };
    at(1, 0);
    EXPECT_EQ(find(), nullptr);
    remember({4, 5, 6});
    const int32_t* kept = find();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[0], 4);
    EXPECT_EQ(kept[1], 5);
    EXPECT_EQ(kept[2], 6);

    // Raw bits: -0 is another corner here (the tables weld it to +0).
    at(1, -0.0f);
    EXPECT_EQ(find(), nullptr);
    // A NaN corner is never kept, so it is never found.
    at(2, NAN);
    remember({7, 8, 9});
    EXPECT_EQ(find(), nullptr);
    // Other corners keep theirs; a corner in the same slot pushes the first one out.
    at(1, 0);
    const int32_t first = slot();
    float other = 10;
    for (int32_t i = 0; i < 100; ++i, ++other) {
        at(other, 0);
        if (slot() != first)
            remember({i, i, i});
    }
    at(1, 0);
    ASSERT_NE(find(), nullptr);
    do
        at(++other, 0);
    while (slot() != first);
    remember({1, 2, 3});
    ASSERT_NE(find(), nullptr);
    EXPECT_EQ(find()[2], 3);
    at(1, 0);
    EXPECT_EQ(find(), nullptr);
    at(10, 0);
    ASSERT_NE(find(), nullptr);
    cache.Clear();
    EXPECT_EQ(find(), nullptr);
}

// Every one of the eight words tells two corners apart: a corner that
// differs from the kept one in any single word, found in the kept one's slot,
// is not that corner.
TEST(LightmapCornerCache, ComparesEveryWordOfTheCorner)
{
    const Geom::Vec3 position(1.5f, -2.25f, 3.0f), normal(0.6f, 0.0f, 0.8f);
    const Geom::Vec2 uv(0.125f, 0.75f);
    const int32_t keptSlot = LightmapCornerCache::SlotOf(position, normal, uv);
    LightmapCornerCache cache;
    cache.Remember(position, normal, uv, {1, 2, 3});
    for (int32_t word = 0; word < LightmapCornerCache::kWords; ++word) {
        Geom::Vec3 p = position, n = normal;
        Geom::Vec2 t = uv;
        float* floats[LightmapCornerCache::kWords] = {&p.x, &p.y, &p.z, &n.x, &n.y, &n.z, &t.x, &t.y};
        const uint32_t bits = std::bit_cast<uint32_t>(*floats[word]);
        // Low bits changed until the corner hashes to the kept one's slot.
        uint32_t change = 1;
        for (; change < (1u << 22); ++change) {
            *floats[word] = std::bit_cast<float>(bits ^ change);
            if (LightmapCornerCache::SlotOf(p, n, t) == keptSlot)
                break;
        }
        ASSERT_LT(change, 1u << 22) << word;
        EXPECT_EQ(cache.Find(p, n, t), nullptr) << word;
        ASSERT_NE(cache.Find(position, normal, uv), nullptr) << word;
    }
}
