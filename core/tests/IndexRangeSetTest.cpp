/*
 * Exercises a set of released index runs kept below a top mark. Ranges are half-open, sorted and
 * never touch: a release joins its neighbours, and one that reaches the top lowers the top instead
 * of leaving a range. AllocRun takes the first range long enough and otherwise extends the top.
 */
#include "core/containers/IndexRangeSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<int32_t, int32_t>>;

Ranges RangesOf(const IndexRangeSet& s)
{
    Ranges r;
    for (const IndexRange& range : s.Ranges())
        r.push_back({range.begin, range.end});
    return r;
}

TEST(IndexRangeSet, ReleaseKeepsDisjointRangesBelowTop)
{
    struct Case {
        const char* name;
        int32_t top;                      // indices 0 .. top-1 handed out first
        std::vector<int32_t> releases;    // in order
        int32_t expectedTop;
        Ranges expectedRanges;
    } cases[] = {
        {"top index lowers top", 4, {3}, 3, {}},
        {"neighbours join", 4, {1, 2}, 4, {{1, 3}}},
        {"reaching top folds the range", 4, {1, 2, 3}, 1, {}},
        {"join both sides", 8, {2, 3, 4, 6, 5}, 8, {{2, 7}}},
        {"grow a range downwards", 8, {5, 4}, 8, {{4, 6}}},
        {"separate ranges stay sorted", 10, {7, 2, 5, 0}, 10, {{0, 1}, {2, 3}, {5, 6}, {7, 8}}},
        {"everything back in any order", 6, {2, 0, 4, 1, 5, 3}, 0, {}},
    };
    // In "reaching top folds the range", releasing 1 and 2 leaves [1, 3) under top 4. Releasing 3
    // lowers top to 3, where that range ends, so top drops on to 1 and the range disappears.
    for (const Case& c : cases) {
        IndexRangeSet s;
        EXPECT_EQ(s.AllocRun(c.top), 0) << c.name;
        for (int32_t index : c.releases)
            ASSERT_TRUE(s.Release(index)) << c.name;
        EXPECT_EQ(s.Top(), c.expectedTop) << c.name;
        EXPECT_EQ(RangesOf(s), c.expectedRanges) << c.name;
    }
}

TEST(IndexRangeSet, ReleasingTheGapMergesTwoRanges)
{
    IndexRangeSet s;
    s.AllocRun(10);
    s.Release(2, 3);                      // [2, 5)
    s.Release(6, 2);                      // [6, 8)
    ASSERT_EQ(RangesOf(s), (Ranges{{2, 5}, {6, 8}}));
    // Index 5 is both the end of the first range and the one before the second, so all three
    // pieces become one.
    s.Release(5);
    EXPECT_EQ(RangesOf(s), (Ranges{{2, 8}}));
    EXPECT_EQ(s.Top(), 10);
}

TEST(IndexRangeSet, AllocTakesTheLowestReleasedIndexThenTop)
{
    IndexRangeSet s;
    EXPECT_EQ(s.AllocRun(4), 0);
    EXPECT_EQ(s.AllocRun(4), 4);
    s.Release(1, 2);                      // [1, 3)
    s.Release(5);
    EXPECT_EQ(s.AllocRun(2), 1);          // first fit
    EXPECT_EQ(RangesOf(s), (Ranges{{5, 6}}));
    // The remaining range [5, 6) holds one index, so a run of two starts at 8 and moves top to 10.
    EXPECT_EQ(s.AllocRun(2), 8);          // nothing fits: from top
    EXPECT_EQ(s.Alloc(), 5);
    EXPECT_EQ(s.Alloc(), 10);
    EXPECT_EQ(s.Top(), 11);
}

TEST(IndexRangeSet, ClearResetAndSwap)
{
    IndexRangeSet a, b;
    a.AllocRun(6);
    a.Release(1);
    b.AllocRun(3);
    a.Swap(b);
    EXPECT_EQ(a.Top(), 3);
    EXPECT_TRUE(a.Ranges().IsEmpty());
    EXPECT_EQ(b.Top(), 6);
    EXPECT_EQ(RangesOf(b), (Ranges{{1, 2}}));
    b.Clear();
    EXPECT_EQ(b.Top(), 0);
    EXPECT_TRUE(b.Ranges().IsEmpty());
    // Clear empties the set but keeps the storage for reuse; Reset, below, gives it up as well.
    EXPECT_GT(b.Ranges().capacity, 0);
    b.AllocRun(4);
    b.Release(2);
    b.Reset();
    EXPECT_EQ(b.Top(), 0);
    EXPECT_EQ(b.Ranges().capacity, 0);
    EXPECT_EQ(b.Ranges().items, nullptr);
}

}  // namespace
