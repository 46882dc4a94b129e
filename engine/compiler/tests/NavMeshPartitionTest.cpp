/*
 * These tests cover how walkable spans are divided into numbered regions. Drawn grids are fed
 * straight to PartitionCells to pin down which strips join and which id wins, while real floors go
 * through the build stages to show regions ending at tile borders and area edges. The last test
 * derives the tile size from the hull and counts the regions that follow from it. The region count
 * is also read from the log, which therefore has to be cleared between table rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;
using NavTest::PlaceSpan;
using NavTest::PrepareGrid;

using NavMeshPartition = NavTest::NavMeshLogTest;

// Each region list entry as the partition leaves it.
void ExpectFreshRegions(const NavMeshBuilder& b, const char* name)
{
    // The ids handed out index this list, so its length must equal the counter.
    ASSERT_EQ(b.regions.count, b.regionCounter) << name;
    for (const NavRegion& r : b.regions) {
        EXPECT_EQ(r.outline.count, 0) << name;
        // The area is still unset here even for rows drawn with digits; the area test further down
        // sees the ids only after the later stages have run.
        EXPECT_EQ(r.area, -1) << name;
        EXPECT_EQ(r.reserved[0], 0) << name;
        EXPECT_EQ(r.reserved[1], -1) << name;
        EXPECT_EQ(r.reserved[2], -1) << name;
    }
}

// Spans drawn as text, one string per row from row 0: '.' no span, '#' a
// walkable span without area, a digit one with that area id; all at height
// 0. The expected regions are letters, 'a' for id 0.
TEST_F(NavMeshPartition, StripsJoinDownwardsInsideTiles)
{
    // A strip is a run of cells in one row with one area inside one tile, and it continues a
    // region from the row before. In the fourth grid, row 1 starts region b on the left and
    // continues a on the right; the full strip of row 2 touches both and goes to a, the lower id.
    // In the third, a already continues through the left arm, so the right arm starts b.
    const struct {
        const char* name;
        int32_t tileSize;
        std::vector<std::string> spans, regions;
    } rows[] = {
        {"a rectangle is one region", 64, {"#####", "#####", "#####"}, {"aaaaa", "aaaaa", "aaaaa"}},
        {"a U: the joined strip goes with the first arm",
         64,
         {"##..##", "##..##", "######"},
         {"aa..bb", "aa..bb", "aaaaaa"}},
        {"an upturned U: one strip per row, the second arm alone",
         64,
         {"#####", "##.##", "##.##"},
         {"aaaaa", "aa.bb", "aa.bb"}},
        {"a lower id takes the strip a higher one took earlier in the row",
         64,
         {"...##", "##.##", "#####"},
         {"...aa", "bb.aa", "aaaaa"}},
        {"an area change along x cuts the strips", 64, {"0011", "0011", "0011"}, {"aabb", "aabb", "aabb"}},
        {"an area change along y stops the join", 64, {"0000", "1111", "1111"}, {"aaaa", "bbbb", "bbbb"}},
        {"tile borders cut regions", 2, {"####", "####", "####"}, {"aabb", "aabb", "ccdd"}},
        {"tiles of one cell", 1, {"##", "##"}, {"ab", "cd"}},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        NavMeshBuilder b;
        PrepareGrid(b, int32_t(row.spans[0].size()), int32_t(row.spans.size()));
        for (int32_t y = 0; y < b.height; ++y) {
            for (int32_t x = 0; x < b.width; ++x) {
                const char c = row.spans[size_t(y)][size_t(x)];
                if (c == '.')
                    continue;
                // No expected id is as high as 7, so a value left over from here would fail the
                // comparison.
                const int32_t i = PlaceSpan(b, x, y, 0.0f, 7);  // a stale macro id
                b.spans[i].area = c == '#' ? -1 : c - '0';
            }
        }
        // ExpectFreshRegions fails if either of these entries, or the point in the second,
        // survives the partition.
        b.regions.Resize(2);
        b.regions[1].outline.Add(NavOutlinePoint{Vec3(1, 2, 3), 0});  // stale output
        // Set by hand because no build derives it from a hull here; the partition reads it.
        b.tileSize = row.tileSize;
        b.PartitionCells();

        int32_t highest = -1;
        for (int32_t y = 0; y < b.height; ++y) {
            for (int32_t x = 0; x < b.width; ++x) {
                const char expected = row.regions[size_t(y)][size_t(x)];
                const int32_t head = b.cellHeads[y * b.width + x];
                if (expected == '.')
                    continue;
                ASSERT_GE(head, 0) << row.name;
                // With one span per column, the head of the cell is the span that was drawn there.
                EXPECT_EQ(b.spans[head].region, expected - 'a') << row.name << " at " << x << ", " << y;
                highest = std::max(highest, expected - 'a');
            }
        }
        // Ids run from 0, so the highest one expected also gives the count.
        EXPECT_EQ(b.regionCounter, highest + 1) << row.name;
        EXPECT_TRUE(Logged("PartitionCells: " + std::to_string(highest + 1) + " regions found")) << row.name;
        ExpectFreshRegions(b, row.name);
    }
}

// Build's stages up to the outlines, the spans kept for a look.
void NavBuildKeepingSpans(NavMeshBuilder& b, const Hull& hull)
{
    ASSERT_TRUE(b.BuildVoxelStage(hull, true));
    b.BuildRegionStage();
    b.BuildContourStage();
}

TEST_F(NavMeshPartition, AFloorAcrossATileBorderIsTwoRegions)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 20, 10, 0);
    NavBuildKeepingSpans(b, Hull());
    EXPECT_TRUE(Logged("PartitionCells: 2 regions found"));
    EXPECT_EQ(b.tileSize, 64);
    // Cells are numbered row by row, so the remainder is the column. At 0.25 units per cell the
    // tile border at column 64 lies at x = 16, leaving the last 4 units of the floor to region 1.
    for (const NavSpan& s : b.spans)
        EXPECT_EQ(s.region, s.cell % b.width < 64 ? 0 : 1) << s.cell;
}

// An area box over the left part of a floor: along each row the region
// changes exactly where the area id does.
TEST_F(NavMeshPartition, AreaBoundariesAreRegionBoundaries)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 10, 6, 0);
    // The box reaches past the floor on the other three sides, so only its edge at x = 4 crosses
    // walkable cells.
    b.AddArea(Geom::Box3(Vec3(-1, -1, -1), Vec3(4, 7, 1)));
    NavBuildKeepingSpans(b, Hull());
    int32_t areaChanges = 0;
    for (int32_t y = 0; y < b.height; ++y) {
        for (int32_t x = 0; x + 1 < b.width; ++x) {
            const int32_t left = b.cellHeads[y * b.width + x], right = b.cellHeads[y * b.width + x + 1];
            // Cells without a span have head -1, and a pair that includes one has nothing to
            // compare.
            if (left < 0 || right < 0)
                continue;
            const bool changes = b.spans[left].area != b.spans[right].area;
            EXPECT_EQ(b.spans[left].region != b.spans[right].region, changes) << x << ", " << y;
            areaChanges += changes;
        }
    }
    EXPECT_EQ(areaChanges, b.height - 2);  // every walkable row crosses the box's edge once
    EXPECT_TRUE(Logged("PartitionCells: 2 regions found"));
    ASSERT_EQ(b.regions.count, 2);
    // The box, being the first one added, gives area id 0; the rest of the floor has none.
    EXPECT_EQ(b.regions[0].area, 0);
    EXPECT_EQ(b.regions[1].area, -1);
}

// cellSize comes from map files: NaN and huge values give defined tiles.
TEST_F(NavMeshPartition, TileSizeFromTheHull)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The tile size is cellSize / voxelSize in whole cells, held between 1 and 1 << 30: 0.1 / 0.25
    // = 0.4 becomes 1, and NaN and negative sizes also give 1. With 0.75 / 0.25 = 3, the walkable
    // columns 1 to 8 fall into the tiles 0-2, 3-5 and 6-8, so three tiles each way make 9 regions.
    const struct {
        float cellSize, voxelSize;
        int32_t tileSize, regions;
    } rows[] = {
        {16.0f, 0.25f, 64, 1},  {0.1f, 0.25f, 1, 64},     {nan, 0.25f, 1, 64},         {1e30f, 0.25f, 1 << 30, 1},
        {inf, 0.25f, 1 << 30, 1}, {-5.0f, 0.25f, 1, 64},  {0.75f, 0.25f, 3, 9},        {16.0f, 0.5f, 32, 1},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        Hull hull;
        hull.cellSize = row.cellSize;
        hull.voxelSize = row.voxelSize;
        hull.minRegionSurface = 0.0f;
        EXPECT_EQ(NavTileSize(hull), row.tileSize) << row.cellSize;
        NavMeshBuilder b;
        // Scaling by the voxel size keeps the grid at 10 x 10 cells in each row of the table, so
        // the region count depends on the tile size alone.
        AddFloor(b, 0, 0, 10.0f * row.voxelSize, 10.0f * row.voxelSize, 0);  // 8 x 8 walkable cells
        b.Build(hull, false);
        EXPECT_EQ(b.tileSize, row.tileSize) << row.cellSize;
        EXPECT_TRUE(Logged("PartitionCells: " + std::to_string(row.regions) + " regions found")) << row.cellSize;
    }
}

}  // namespace
