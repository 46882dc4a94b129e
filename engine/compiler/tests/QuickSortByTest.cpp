#include "engine/compiler/BspOrders.h"
#include "engine/compiler/tests/SortPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

// Index array sorted by a float key per index, as the BSP sorts candidates.
struct KeyedIndices {
    std::vector<float> keys;
    std::vector<int32_t> indices;

    auto Less() const
    {
        return [this](int32_t a, int32_t b) { return keys[size_t(a)] < keys[size_t(b)]; };
    }
    int32_t Sort() { return QuickSortBy(indices.data(), 0, int32_t(indices.size()) - 1, Less()); }
    bool IsSortedPermutationOf(std::vector<int32_t> before) const
    {
        std::vector<int32_t> after = indices;
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        return before == after && std::is_sorted(indices.begin(), indices.end(), Less());
    }
};

KeyedIndices Shuffled(int32_t n, int32_t distinctKeys, uint32_t seed)
{
    std::mt19937 random(seed);
    KeyedIndices k;
    k.keys.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        k.keys[size_t(i)] = distinctKeys > 0 ? float(random() % uint32_t(distinctKeys)) : float(i);
    k.indices.resize(size_t(n));
    std::iota(k.indices.begin(), k.indices.end(), 0);
    std::shuffle(k.indices.begin(), k.indices.end(), random);
    return k;
}

TEST(QuickSortBy, EightElementsAreInsertionSortedAndNineArePartitionedFirst)
{
    struct Comparison {
        int32_t a, b;
    };
    struct Case {
        const char* name;
        std::vector<int32_t> indices;   // keys equal the indices
        size_t comparisons;             // 0: not checked
        bool partitionsFirst;
    } cases[] = {
        {"8 ascending", {0, 1, 2, 3, 4, 5, 6, 7}, 7, false},
        {"8 descending", {7, 6, 5, 4, 3, 2, 1, 0}, 28, false},
        {"9 ascending", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, true},
        {"9 descending", {8, 7, 6, 5, 4, 3, 2, 1, 0}, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v = c.indices;
        std::vector<Comparison> seen;
        QuickSortBy(v.data(), 0, int32_t(v.size()) - 1, [&](int32_t a, int32_t b) {
            seen.push_back({a, b});
            return a < b;
        });
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << c.name;
        if (c.comparisons) {
            EXPECT_EQ(seen.size(), c.comparisons) << c.name;
        }
        // Insertion compares an element with its left neighbour; a partition
        // step compares the middle element, moved to the end, with each other.
        const int32_t pivot = c.indices[(c.indices.size() - 1) / 2];
        bool partitioned = seen.size() >= 8;
        for (size_t i = 0; partitioned && i < 8; ++i)
            partitioned = seen[i].a == pivot && seen[i].b != pivot;
        EXPECT_EQ(partitioned, c.partitionsFirst) << c.name;
    }
}

TEST(QuickSortBy, MatchesStdSortOnDistinctKeysAndSortsEqualKeys)
{
    // Distinct keys allow one order only; with few keys the order among equal
    // ones is the sort's own, so only sortedness and the permutation count.
    struct Case {
        int32_t n, distinctKeys;   // 0: every key distinct
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {8, 0}, {9, 0}, {100, 0}, {10000, 0},
                 {9, 2}, {100, 3}, {10000, 4}, {10000, 100}};
    for (const Case& c : cases) {
        KeyedIndices k = Shuffled(c.n, c.distinctKeys, uint32_t(c.n + 7 * c.distinctKeys));
        const std::vector<int32_t> before = k.indices;
        k.Sort();
        if (c.distinctKeys == 0) {
            std::vector<int32_t> reference = before;
            std::sort(reference.begin(), reference.end(), k.Less());
            EXPECT_EQ(k.indices, reference) << c.n;
        }
        EXPECT_TRUE(k.IsSortedPermutationOf(before)) << c.n << " with " << c.distinctKeys << " keys";
    }
}

TEST(QuickSortBy, AdversarialInputsKeepTheRangeStackShallow)
{
    constexpr int32_t kCount = 100000;
    struct Case {
        const char* name;
        std::vector<float> keys;
    } cases[] = {
        {"middle-pivot killer", MiddlePivotKiller(kCount, 2000)},
        {"organ pipes", {}},
        {"all equal", std::vector<float>(size_t(kCount), 3.0f)},
    };
    cases[1].keys.resize(size_t(kCount));
    for (int32_t i = 0; i < kCount; ++i)
        cases[1].keys[size_t(i)] = float(i < kCount / 2 ? i : kCount - 1 - i);

    for (const Case& c : cases) {
        KeyedIndices k{c.keys, std::vector<int32_t>(size_t(kCount))};
        std::iota(k.indices.begin(), k.indices.end(), 0);
        const std::vector<int32_t> before = k.indices;
        const int32_t deepest = k.Sort();
        EXPECT_TRUE(k.IsSortedPermutationOf(before)) << c.name;
        ASSERT_LE(deepest, kQuickSortStackDepth) << c.name;
        EXPECT_LE(deepest, std::bit_width(uint32_t(kCount))) << c.name;
    }
}

TEST(QuickSortBy, KillerReallyPeelsOneElementPerPartition)
{
    // A partition step compares its pivot with every other element of the
    // range in a row. On the killer the first such scans cover all but the
    // elements already peeled, with pivots 0, 1, 2, ... in turn.
    constexpr int32_t kCount = 1000, kLevels = 40;
    const std::vector<float> keys = MiddlePivotKiller(kCount, kLevels);
    std::vector<int32_t> indices(static_cast<size_t>(kCount));
    std::iota(indices.begin(), indices.end(), 0);
    std::vector<std::pair<float, int32_t>> runs;   // first argument's key, comparisons in a row
    QuickSortBy(indices.data(), 0, kCount - 1, [&](int32_t a, int32_t b) {
        if (runs.empty() || runs.back().first != keys[size_t(a)])
            runs.push_back({keys[size_t(a)], 0});
        ++runs.back().second;
        return keys[size_t(a)] < keys[size_t(b)];
    });
    std::vector<float> longScans;
    for (const auto& [key, length] : runs)
        if (length >= kCount - kLevels - 1)
            longScans.push_back(key);
    ASSERT_GE(longScans.size(), size_t(kLevels));
    for (int32_t level = 0; level < kLevels; ++level)
        EXPECT_EQ(longScans[size_t(level)], float(level));
}

}  // namespace
