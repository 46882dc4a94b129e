#include "engine/compiler/SortFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/containers/Sort.h"
#include "engine/compiler/tests/SortPatterns.h"

namespace {

// Sorts v whole and checks the result against std::sort and the stack bound.
void ExpectSortedLikeStdSort(std::vector<float> v, const char* name)
{
    std::vector<float> reference = v;
    std::sort(reference.begin(), reference.end());
    const int32_t deepest = SortFloats(v.data(), 0, int32_t(v.size()) - 1);
    EXPECT_EQ(v, reference) << name;
    ASSERT_LE(deepest, kQuickSortStackDepth) << name;
    EXPECT_LE(deepest, std::max(1, int32_t(std::bit_width(v.size())))) << name;
}

TEST(SortFloats, SmallCases)
{
    std::vector<float> three = {3.0f, 1.0f, 2.0f};
    SortFloats(three.data(), 0, 2);
    EXPECT_EQ(three, (std::vector<float>{1.0f, 2.0f, 3.0f}));

    // A closed sub-range; the elements around it stay.
    std::vector<float> part = {9.0f, 5.0f, 4.0f, 3.0f, 0.0f};
    SortFloats(part.data(), 1, 3);
    EXPECT_EQ(part, (std::vector<float>{9.0f, 3.0f, 4.0f, 5.0f, 0.0f}));

    std::vector<float> one = {2.0f};
    EXPECT_EQ(SortFloats(one.data(), 0, 0), 1);
    EXPECT_EQ(SortFloats(one.data(), 0, -1), 1) << "an empty range";

    std::vector<float> zeros = {0.0f, -0.0f, -1.0f};
    SortFloats(zeros.data(), 0, 2);
    EXPECT_EQ(zeros[0], -1.0f);
    EXPECT_EQ(zeros[1], 0.0f);
    EXPECT_EQ(zeros[2], 0.0f);
}

TEST(SortFloats, TwentyEqualValuesTakeOnePartitionStep)
{
    std::vector<float> equal(20, 0.5f);
    EXPECT_EQ(SortFloats(equal.data(), 0, 19), 2);
    EXPECT_EQ(equal, std::vector<float>(20, 0.5f));

    // SortFloats is the core quicksort under "<": counted through the same
    // sort, one partition compares the pivot with the 19 others, the skip of
    // equal values walks down 18 of them (two comparisons each), and both
    // sides are then done: 55 comparisons and no second partition.
    std::vector<float> counted(20, 0.5f);
    int32_t comparisons = 0;
    QuickSort(counted.data(), 0, 19, [&](float a, float b) {
        ++comparisons;
        return a < b;
    });
    EXPECT_EQ(comparisons, 19 + 2 * 18);
}

TEST(SortFloats, EqualsStdSort)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> distance(-1000.0f, 1000.0f);
    for (int32_t n : {2, 3, 8, 9, 16, 17, 31, 64, 65, 200, 1000}) {
        for (int32_t round = 0; round < 20; ++round) {
            std::vector<float> v(static_cast<size_t>(n));
            for (float& x : v)
                x = distance(random);
            ExpectSortedLikeStdSort(v, "random");
        }
    }
    std::vector<float> duplicates(100000);
    for (float& x : duplicates)
        x = float(random() % 37) * 0.25f;
    ExpectSortedLikeStdSort(duplicates, "100,000 values, 37 distinct");

    ExpectSortedLikeStdSort(MiddlePivotKiller(100000, 2000), "middle-pivot killer");
    std::vector<float> organ(100000);
    for (int32_t i = 0; i < 100000; ++i)
        organ[size_t(i)] = float(i < 50000 ? i : 99999 - i);
    ExpectSortedLikeStdSort(organ, "organ pipes");
    std::vector<float> descending(100000);
    for (int32_t i = 0; i < 100000; ++i)
        descending[size_t(i)] = float(-i);
    ExpectSortedLikeStdSort(descending, "descending");
}

// The written-out steps give the core quicksort's result bit for bit, also
// where equal values differ in their bits (-0 and +0) and with NaN, which
// both sorts leave where their comparisons put it.
TEST(SortFloats, BitForBitTheCoreQuickSort)
{
    std::mt19937 random(9);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float palette[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, 1e30f, -1e30f, nan};
    for (int32_t n : {1, 2, 3, 7, 8, 9, 10, 16, 17, 33, 64, 65, 500}) {
        for (int32_t round = 0; round < 200; ++round) {
            const bool withNaN = round % 4 == 3;
            std::vector<float> values(static_cast<size_t>(n));
            for (float& x : values)
                x = palette[random() % (withNaN ? 8 : 7)];
            std::vector<float> ours = values, core = values;
            const int32_t ourDepth = SortFloats(ours.data(), 0, n - 1);
            const int32_t coreDepth = QuickSort(core.data(), 0, n - 1, [](float a, float b) { return a < b; });
            ASSERT_EQ(std::memcmp(ours.data(), core.data(), sizeof(float) * size_t(n)), 0)
                << n << " values, round " << round;
            EXPECT_EQ(ourDepth, coreDepth);
        }
    }
}

}  // namespace
