#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/compiler/navmesh/NavMeshLabels.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using NavTest::AddFloor;
using NavTest::Hull;
using NavTest::PlaceSpan;
using NavTest::PrepareGrid;
using NavTest::ProgressCall;
using NavTest::ProgressRecorder;

using NavMeshRegions = NavTest::NavMeshLogTest;

// The region stages of a whole build, their log lines in Build's order.
TEST_F(NavMeshRegions, AFloorBuildLogsEachStageInOrder)
{
    NavMeshBuilder b;
    ProgressRecorder progress;
    b.progress = decltype(b.progress)::FromMethod(&progress, &ProgressRecorder::Record);
    AddFloor(b, 0, 0, 10, 10, 0);
    b.Build(Hull(), true);
    EXPECT_TRUE(LoggedInOrder({"156 non-walkable spans freed", "1 initial regions found",
                               "1 traversable macro-regions found; 1 loops", "0 small-region spans removed",
                               "1 final traversable macro-regions found", "1444 spans found: 0 free, 1444 walkable",
                               "PartitionCells: 1 regions found", "optimize: 1 loops"}));
    EXPECT_TRUE(LoggedPrefix("small regions filtered in "));
    EXPECT_TRUE(LoggedPrefix("contours built in "));
    const std::vector<ProgressCall> stages(progress.calls.end() - 4, progress.calls.end() - 1);
    const std::vector<ProgressCall> expected = {{0.0f, 25.0f, "macro regions + filtering"},
                                                {0.0f, 50.0f, "patitioning cells"},
                                                {0.0f, 75.0f, "contours"}};
    ASSERT_EQ(progress.calls.size(), 6u);
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(b.regions.count, 1);
    EXPECT_EQ(b.spans.count, 0);  // released
}

// A rectangle of walkable spans placed directly: cells [x0, x1) x [y0, y1) at height top.
struct NavRegionsRect {
    int32_t x0, y0, x1, y1;
    float top;
};

// Macro regions on spans placed directly (no erosion around them), with the
// default hull: S is 0.375, a cell 0.0625 square units.
TEST_F(NavMeshRegions, ComponentsAreKeptOrRemovedOnTheirOwnSurface)
{
    const struct {
        const char* name;
        std::vector<NavRegionsRect> rects;
        float minRegionSurface;
        std::vector<std::string> lines;
        int32_t spansLeft;
    } rows[] = {
        {"256 spans are 16.0 and stay",
         {{0, 0, 16, 16, 0.0f}},
         16.0f,
         {"1 initial regions found", "1 traversable macro-regions found; 1 loops", "0 small-region spans removed",
          "1 final traversable macro-regions found"},
         256},
        {"255 spans go",
         {{0, 0, 15, 17, 0.0f}},
         16.0f,
         {"1 initial regions found", "255 small-region spans removed", "0 final traversable macro-regions found"},
         0},
        {"a step of 0.5 parts two floors: the larger stays",
         {{0, 0, 16, 16, 0.0f}, {16, 0, 31, 17, 0.5f}},
         16.0f,
         {"2 initial regions found", "2 traversable macro-regions found; 1 loops", "255 small-region spans removed",
          "1 final traversable macro-regions found"},
         256},
        {"a step of 0.5 parts two floors: both stay",
         {{0, 0, 16, 16, 0.0f}, {16, 0, 32, 16, 0.5f}},
         16.0f,
         {"2 initial regions found", "2 traversable macro-regions found; 1 loops", "0 small-region spans removed",
          "2 final traversable macro-regions found"},
         512},
        {"a step of 0.375 joins them",
         {{0, 0, 16, 16, 0.0f}, {16, 0, 31, 17, 0.375f}},
         16.0f,
         {"1 initial regions found", "1 traversable macro-regions found; 1 loops", "0 small-region spans removed",
          "1 final traversable macro-regions found"},
         511},
        // The right arm is labelled before the bar reaches it: two labels, merged in a second pass.
        {"a U labels its arms apart and merges them",
         {{0, 0, 2, 6, 0.0f}, {4, 0, 6, 6, 0.0f}, {0, 6, 6, 8, 0.0f}},
         0.0f,
         {"2 initial regions found", "1 traversable macro-regions found; 2 loops", "0 small-region spans removed",
          "1 final traversable macro-regions found"},
         36},
        {"nothing walkable",
         {},
         16.0f,
         {"0 initial regions found", "0 traversable macro-regions found; 1 loops", "0 small-region spans removed",
          "0 final traversable macro-regions found"},
         0},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        NavMeshBuilder b;
        b.hull.minRegionSurface = row.minRegionSurface;
        PrepareGrid(b, 32, 17);
        for (const NavRegionsRect& r : row.rects)
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x)
                    PlaceSpan(b, x, y, r.top);
        PlaceSpan(b, 31, 16, 5.0f, -1, 0);  // an obstacle, freed first
        b.BuildMacroRegions();
        EXPECT_TRUE(LoggedInOrder(row.lines)) << row.name;
        EXPECT_TRUE(Logged("1 non-walkable spans freed")) << row.name;
        EXPECT_EQ(b.spans.count, row.spansLeft) << row.name;
        for (const NavSpan& s : b.spans)
            EXPECT_TRUE(s.flags == SPAN_WALKABLE && s.region >= 0) << row.name;
    }
}

TEST_F(NavMeshRegions, AGridWithoutWalkableSpansEndsWithoutRegions)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 4, 4, 0, false);  // seen from above counter-clockwise: an obstacle
    b.regions.Resize(3);                 // stale output
    b.Build(Hull(), true);
    EXPECT_TRUE(LoggedInOrder({"0 initial regions found", "0 traversable macro-regions found; 1 loops",
                               "0 final traversable macro-regions found", "PartitionCells: 0 regions found",
                               "optimize: 1 loops"}));
    EXPECT_EQ(b.regions.count, 0);
    EXPECT_EQ(b.regionCounter, 0);
}

// Steps 3 and 4 as the dense scheme runs them: an n x n adjacency matrix,
// each pass over all pairs i < j in row order.
struct NavDenseMerge {
    std::vector<int32_t> labels;
    int32_t passes = 0;
};

NavDenseMerge NavMergeDensely(const NavMeshBuilder& b, int32_t n)
{
    std::vector<bool> adjacent(size_t(n) * size_t(n));
    for (int32_t cell = 0; cell < b.cellHeads.count; ++cell) {
        for (int32_t i = b.cellHeads[cell]; i >= 0; i = b.spans[i].next) {
            const NavSpan& s = b.spans[i];
            if (s.region < 0)
                continue;
            int32_t neighbours[4];
            const int32_t count = b.GetWalkableNeighbours(s, neighbours);
            for (int32_t k = 0; k < count; ++k) {
                const int32_t r = b.spans[neighbours[k]].region;
                if (r >= 0 && r != s.region) {
                    adjacent[size_t(r) * n + s.region] = true;
                    adjacent[size_t(s.region) * n + r] = true;
                }
            }
        }
    }
    NavDenseMerge merge;
    for (int32_t i = 0; i < n; ++i)
        merge.labels.push_back(i);
    bool changed = true;
    while (changed) {
        ++merge.passes;
        changed = false;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i + 1; j < n; ++j) {
                if (!adjacent[size_t(i) * n + j])
                    continue;
                const int32_t m = std::min(merge.labels[i], merge.labels[j]);
                if (merge.labels[i] != m || merge.labels[j] != m) {
                    merge.labels[i] = merge.labels[j] = m;
                    changed = true;
                }
            }
        }
    }
    return merge;
}

// Random fields of one or two spans per column, tops a quarter apart, so that
// some neighbours connect and others do not.
TEST_F(NavMeshRegions, SparsePairsMergeAsTheDenseMatrix)
{
    const struct {
        int32_t side;
        float emptyChance;
        uint32_t seed;
    } rows[] = {{8, 0.2f, 1}, {30, 0.3f, 2}, {60, 0.1f, 3}, {90, 0.35f, 4}, {110, 0.25f, 5}};
    int32_t mostLabels = 0, mostPasses = 0;
    for (const auto& row : rows) {
        NavMeshBuilder b;
        PrepareGrid(b, row.side, row.side);
        std::mt19937 random(row.seed);
        std::uniform_real_distribution<float> chance(0.0f, 1.0f);
        std::uniform_int_distribution<int32_t> step(0, 6);
        for (int32_t y = 0; y < row.side; ++y) {
            for (int32_t x = 0; x < row.side; ++x) {
                if (chance(random) < row.emptyChance)
                    continue;
                const float top = 0.25f * float(step(random));
                PlaceSpan(b, x, y, top);
                if (chance(random) < 0.3f)
                    PlaceSpan(b, x, y, top + 4.0f);
            }
        }
        NavNeighbourTable neighbours;
        const int32_t n = NavAssignInitialLabels(b, neighbours);
        Array<int32_t> labels;
        const int32_t passes = NavMergeTouchingLabels(b, neighbours, n, labels);
        const NavDenseMerge dense = NavMergeDensely(b, n);
        EXPECT_EQ(passes, dense.passes) << row.seed;
        ASSERT_EQ(labels.count, n) << row.seed;
        EXPECT_EQ(std::vector<int32_t>(labels.begin(), labels.end()), dense.labels) << row.seed;
        mostLabels = std::max(mostLabels, n);
        mostPasses = std::max(mostPasses, passes);
    }
    EXPECT_GT(mostLabels, 1500);  // the fields reach the sizes they are meant to
    EXPECT_GT(mostPasses, 2);
}

// 50,000 teeth one cell wide and four long, every other column, and the bar
// that joins them in the row after: each tooth is labelled before the bar.
// A dense matrix would need 312 MB; the pairs stay proportional to the spans.
TEST_F(NavMeshRegions, ACombOfFiftyThousandTeethIsOneRegion)
{
    constexpr int32_t kTeeth = 50000;
    NavMeshBuilder b;
    b.hull.minRegionSurface = 0.0f;
    PrepareGrid(b, 2 * kTeeth - 1, 5);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t t = 0; t < kTeeth; ++t)
            PlaceSpan(b, 2 * t, y, 0.0f);
    for (int32_t x = 0; x < b.width; ++x)
        PlaceSpan(b, x, 4, 0.0f);
    const int32_t spanCount = b.spans.count;
    NavTest::ResetLargestMalloc();
    b.BuildMacroRegions();
    EXPECT_TRUE(LoggedInOrder({"50000 initial regions found", "1 traversable macro-regions found; 2 loops",
                               "1 final traversable macro-regions found"}));
    EXPECT_EQ(b.spans.count, spanCount);
    // The largest block is the span array's (28 bytes a span, grown by half).
    EXPECT_LT(NavTest::largestMalloc, size_t(spanCount) * 64u);
    if (NavTest::kMallocSizesSeen) {
        EXPECT_GE(NavTest::largestMalloc, size_t(spanCount) * sizeof(NavSpan));  // the packed span array
    }
}

}  // namespace
