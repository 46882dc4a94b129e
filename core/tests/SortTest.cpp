/*
 * Runs the stable sort, index sort, quicksort and insertion sort on fixed-seed or hand-written
 * input and compares the results with std::stable_sort, std::sort or literal answers. Elements
 * carry their original index as a stamp, which tells equal keys apart and shows whether an element
 * was lost, duplicated or reordered. Other tests count calls of the comparison, or bound the depth
 * that the quicksorts return. The generators are seeded with constants or with the case's own
 * numbers, so a failing case repeats exactly.
 */
#include "core/containers/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Owns heap memory and can only be moved: a byte copy standing in for a move
// frees the payload twice, and a lost element loses its order stamp.
struct MoveOnlyRecord {
    int32_t key;
    // Original index of the record. The comparison ignores it, so it reveals whether equal keys
    // kept their order.
    std::unique_ptr<int32_t> order;
};

// Looks at the key alone, so records with equal keys are equivalent and only stability fixes their
// order.
bool MoveOnlyRecordLess(const MoveOnlyRecord& a, const MoveOnlyRecord& b) { return a.key < b.key; }

// Large enough that the merge buffer holds only 7 of them: runs longer than
// that merge by rotation.
struct BigRecord {
    int32_t key;
    int32_t order;
    // With the two 4-byte integers this makes 2000 bytes a record, so seven of them take 14000.
    char padding[1992];
};

// Equal arguments give equal records, which is how a test gets a second copy of a type that cannot
// be copied. distinctKeys is a divisor and must be above zero whenever n is; keys then lie in 0 to
// distinctKeys - 1.
std::vector<MoveOnlyRecord> RandomRecords(int32_t n, int32_t distinctKeys, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<MoveOnlyRecord> records;
    for (int32_t i = 0; i < n; ++i)
        records.push_back(MoveOnlyRecord{int32_t(random() % uint32_t(distinctKeys)), std::make_unique<int32_t>(i)});
    return records;
}

TEST(StableSort, MatchesStdStableSortOnOwningElements)
{
    // 16: insertion only; 17: two runs; 9000 records of 8 bytes: both halves
    // far beyond the 1750 the buffer holds.
    struct Case {
        int32_t n, distinctKeys;
    } cases[] = {{0, 1}, {1, 1}, {16, 3}, {17, 3}, {100, 5}, {2500, 40}, {9000, 7}, {9000, 3000}};
    for (const Case& c : cases) {
        std::vector<MoveOnlyRecord> mine = RandomRecords(c.n, c.distinctKeys, uint32_t(c.n * 31 + c.distinctKeys));
        // Same seed as the line above, for example 17 * 31 + 3 = 530 for 17 records with 3 keys,
        // so both sorts start from the same sequence.
        std::vector<MoveOnlyRecord> reference = RandomRecords(c.n, c.distinctKeys, uint32_t(c.n * 31 + c.distinctKeys));
        StableSort(mine.data(), c.n, MoveOnlyRecordLess);
        std::stable_sort(reference.begin(), reference.end(), MoveOnlyRecordLess);
        // A stable sort has exactly one correct result, so the two can be compared element by
        // element, stamps included.
        for (int32_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(mine[i].key, reference[i].key) << "n " << c.n << " at " << i;
            ASSERT_EQ(*mine[i].order, *reference[i].order) << "n " << c.n << " at " << i;
        }
    }
}

TEST(StableSort, MergesByRotationWhenNeitherRunFitsTheBuffer)
{
    // Ties the record size to the buffer constant: if either changes so that another number of
    // records fits, the build stops instead of the test quietly taking a different merge path.
    static_assert(kStableSortBufferBytes / sizeof(BigRecord) == 7);
    std::mt19937 random(5);
    std::vector<BigRecord> mine(300), reference;
    for (int32_t i = 0; i < 300; ++i)
        mine[i] = BigRecord{int32_t(random() % 9), i, {}};
    reference = mine;
    auto less = [](const BigRecord& a, const BigRecord& b) { return a.key < b.key; };
    StableSort(mine.data(), 300, less);
    std::stable_sort(reference.begin(), reference.end(), less);
    // Stamps are unique, so an equal stamp means the same record and the key needs no check of its
    // own.
    for (int32_t i = 0; i < 300; ++i)
        ASSERT_EQ(mine[i].order, reference[i].order) << i;
}

TEST(StableSort, SortedInputCostsOneComparisonPerMerge)
{
    // Insertion sort of k sorted elements compares k - 1 times.
    struct Case {
        // 16 elements take one insertion pass, 15 comparisons. 17 split into 8 and 9, costing 7 +
        // 8, and one comparison where the runs meet shows they are already in order. 34 split into
        // two halves of 17 at 16 each, plus one: 33.
        int32_t n, comparisons;
    } cases[] = {{16, 15}, {17, 7 + 8 + 1}, {34, 2 * 16 + 1}};
    for (const Case& c : cases) {
        std::vector<int32_t> v(c.n);
        for (int32_t i = 0; i < c.n; ++i)
            v[i] = i;
        int32_t comparisons = 0;
        // The counter is captured by reference, so copies of the comparison made inside the sort
        // still add to the same total.
        StableSort(v.data(), c.n, [&](int32_t a, int32_t b) { ++comparisons; return a < b; });
        EXPECT_EQ(comparisons, c.comparisons) << c.n;
    }
}

TEST(ArgSort, OrdersIndicesStablyAndDescendingPutsTheLargestFirst)
{
    const float keys[] = {3.0f, 1.0f, 3.0f, 0.5f, 1.0f, 9.0f};
    // Left uninitialized: ArgSort has to fill in the indices itself before ordering them.
    int32_t indices[6];
    ArgSort(indices, 6, keys, [](float a, float b) { return a < b; });
    // 0.5 is at index 3, the two 1.0 at 1 and 4, the two 3.0 at 0 and 2, and 9.0 at 5.
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 6), (std::vector<int32_t>{3, 1, 4, 0, 2, 5}));
    ArgSort(indices, 6, keys, [](float a, float b) { return a > b; });
    // Not the ascending answer reversed: ties still run from the lower index to the higher, 0
    // before 2 and 1 before 4.
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 6), (std::vector<int32_t>{5, 0, 2, 1, 4, 3}));

    std::mt19937 random(9);
    // 20000 keys with only 50 values give about 400 ties for each value, so an unstable merge
    // would show.
    std::vector<int32_t> many(20000);
    for (int32_t& k : many)
        k = int32_t(random() % 50);
    std::vector<int32_t> order(many.size()), reference(many.size());
    ArgSort(order.data(), int32_t(many.size()), many.data(), [](int32_t a, int32_t b) { return a < b; });
    for (int32_t i = 0; i < int32_t(reference.size()); ++i)
        reference[i] = i;
    std::stable_sort(reference.begin(), reference.end(), [&](int32_t a, int32_t b) { return many[a] < many[b]; });
    EXPECT_EQ(order, reference);
}

TEST(QuickSort, SortsAwkwardShapes)
{
    // Organ pipes defeat the middle pivot over and over; equal runs must be
    // skipped rather than split.
    struct Case {
        const char* name;
        int32_t n;
        // Gives the element at index i of n. The organ pipe for n = 6 would be 0, 1, 2, 2, 1, 0.
        int32_t (*value)(int32_t i, int32_t n, std::mt19937& random);
    } cases[] = {
        {"organ pipe", 100000, [](int32_t i, int32_t n, std::mt19937&) { return i < n / 2 ? i : n - 1 - i; }},
        {"all equal", 100000, [](int32_t, int32_t, std::mt19937&) { return 7; }},
        {"ascending", 20000, [](int32_t i, int32_t, std::mt19937&) { return i; }},
        {"descending", 20000, [](int32_t i, int32_t n, std::mt19937&) { return n - i; }},
        {"few distinct", 20000, [](int32_t, int32_t, std::mt19937& random) { return int32_t(random() % 4); }},
        {"random", 20000, [](int32_t, int32_t, std::mt19937& random) { return int32_t(random()); }},
    };
    for (const Case& c : cases) {
        // Seeded anew for each case, so the data of one case does not depend on those before it.
        std::mt19937 random(3);
        std::vector<int32_t> v(c.n);
        for (int32_t i = 0; i < c.n; ++i)
            v[i] = c.value(i, c.n, random);
        std::vector<int32_t> reference = v;
        std::sort(reference.begin(), reference.end());
        // Both bounds are inclusive, hence n - 1. The result is the largest number of ranges that
        // were waiting at once.
        int32_t deepest = QuickSort(v.data(), 0, c.n - 1, [](int32_t a, int32_t b) { return a < b; });
        EXPECT_EQ(v, reference) << c.name;
        // The shorter side is taken first: at most log2(n) + 1 ranges wait.
        EXPECT_LE(deepest, std::bit_width(uint32_t(c.n))) << c.name;
    }
}

TEST(QuickSort, SortsASubrangeOfOwningElements)
{
    std::vector<MoveOnlyRecord> records = RandomRecords(1000, 30, 11);
    // Stamps of the two records just outside the sorted range 1 to 998; they must still be in
    // place afterwards.
    std::vector<int32_t> outside = {*records[0].order, *records[999].order};
    QuickSort(records.data(), 1, 998, MoveOnlyRecordLess);
    EXPECT_EQ(*records[0].order, outside[0]);
    EXPECT_EQ(*records[999].order, outside[1]);
    EXPECT_TRUE(std::is_sorted(records.begin() + 1, records.end() - 1, MoveOnlyRecordLess));
    std::vector<bool> seen(1000);
    for (const MoveOnlyRecord& r : records)
        seen[*r.order] = true;
    // All 1000 stamps marked among 1000 records means that each occurs once: nothing was lost or
    // duplicated.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1000);
}

TEST(QuickSortPositions, AnyAnswerOfTheComparisonKeepsEveryElementInRange)
{
    // A comparison that is no order at all (random answers) must still end,
    // stay inside [first, last] and only exchange elements.
    for (int32_t n : {2, 9, 100, 5000}) {
        std::mt19937 random{uint32_t(n)};
        // Positions 0 and n + 1 are guards around the range 1 to n, so a stray exchange would show
        // in the values as well as in the counter.
        std::vector<int32_t> v(size_t(n) + 2);
        for (int32_t i = 0; i < n + 2; ++i)
            v[size_t(i)] = i;
        int32_t outOfRange = 0;
        auto inside = [&](int32_t x) { return x >= 1 && x <= n; };
        // This form never sees the elements. It hands positions to the two callbacks, and the
        // second one carries out the exchange.
        int32_t deepest = QuickSortPositions(
            1, n,
            [&](int32_t x, int32_t y) {
                outOfRange += !inside(x) || !inside(y);
                return (random() & 1) != 0;
            },
            [&](int32_t x, int32_t y) {
                outOfRange += !inside(x) || !inside(y);
                std::swap(v[size_t(x)], v[size_t(y)]);
            });
        EXPECT_EQ(outOfRange, 0) << n;
        EXPECT_EQ(v.front(), 0);
        EXPECT_EQ(v.back(), n + 1);
        std::vector<int32_t> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        // The values began as 0 to n + 1, so after sorting each must equal its index if the calls
        // only exchanged elements.
        for (int32_t i = 0; i < n + 2; ++i)
            ASSERT_EQ(sorted[size_t(i)], i) << n;
        // The bound has to hold even for random answers: 2 waiting ranges for n = 2, 4 for 9, 7
        // for 100 and 13 for 5000.
        EXPECT_LE(deepest, std::bit_width(uint32_t(n))) << n;
    }
}

TEST(QuickSort, EightEqualKeysTakeOneInsertionPass)
{
    int32_t v[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    int32_t comparisons = 0;
    QuickSort(v, 0, 7, [&](int32_t a, int32_t b) { ++comparisons; return a < b; });
    // Each of the last seven elements is compared once with its left neighbour and stays, since
    // equal is not less.
    EXPECT_EQ(comparisons, 7);
}

TEST(QuickSort, DescendingComparison)
{
    std::vector<float> keys = {0.5f, 4.0f, 2.0f, 4.0f, -1.0f, 3.0f, 8.0f, 0.0f, 2.5f, 7.0f, 6.0f};
    QuickSort(keys.data(), 0, int32_t(keys.size()) - 1, [](float a, float b) { return a > b; });
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), std::greater<float>()));
    EXPECT_EQ(keys.front(), 8.0f);
}

TEST(InsertionSort, InsertsANewLastElement)
{
    int32_t v[] = {1, 3, 5, 7, 4};
    // Takes a count, unlike QuickSort with its inclusive last index. The 4 passes 7 and 5 and
    // stops after 3.
    InsertionSort(v, 5, [](int32_t a, int32_t b) { return a < b; });
    EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{1, 3, 4, 5, 7}));
}

}  // namespace
