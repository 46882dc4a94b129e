/*
 * Runs the navigation-mesh builder over generated block scenes, stage by stage or in one whole
 * build, and checks the regions and outlines it leaves. A scene case supplies the input triangles
 * and the hull; the voxel stage has to succeed first, then the region stage runs, then either the
 * partition alone or the full contour work. Two tests tally the surviving spans per region and
 * hold the regions against that tally. The other two compare a pair of builders given the same
 * input, one pair differing in how contour passes are run, the other not at all.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/compiler/tests/NavMeshScene.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::Hull;

using NavMeshScenes = NavTest::NavMeshLogTest;

// Generated scenes: blocks of floor with a box, ramps, stairs and a bridge,
// and two area boxes, one over the stairs and one across the ramps' feet.
struct NavSceneCase {
    const char* name;
    int32_t blocksX, blocksY;
    float cellSize;
    bool optimise;
};

constexpr NavSceneCase kNavSceneCases[] = {
    {"one block, one tile", 1, 1, 16.0f, true},
    {"two blocks in tiles of 4 units", 2, 1, 4.0f, true},
    {"two blocks in tiles of 3 units, not optimised", 1, 2, 3.0f, false},
};

// Both area boxes are in world units at fixed places, so they cover parts of the first block only,
// however many blocks the scene has. The second box ends at height 0.5, which the 30 degree ramp
// starting at x = 4 reaches near x = 4.87, so its border cuts across the slope.
void NavFillScene(NavMeshBuilder& b, const NavSceneCase& scene)
{
    // The loop runs over a data member of a temporary, which keeps the whole NavScene alive until
    // the loop ends. A getter returning a reference would not extend its life that way in C++17 or
    // C++20.
    for (const NavInputTriangle& t : NavTest::NavScene(scene.blocksX, scene.blocksY).triangles)
        b.AddTriangle(t);
    b.AddArea(Geom::Box3(Vec3(0.5f, 4.0f, -1.0f), Vec3(2.5f, 6.0f, 2.0f)));
    b.AddArea(Geom::Box3(Vec3(3.0f, 0.0f, -1.0f), Vec3(6.0f, 3.0f, 0.5f)));
}

Hull NavSceneHull(const NavSceneCase& scene)
{
    Hull hull;
    hull.cellSize = scene.cellSize;
    // With cells of 0.0625 square units this is 64 spans. The top of a scene's box, 1.5 by 1.5 or
    // 2.25 square units, lies below that limit.
    hull.minRegionSurface = 4.0f;
    return hull;
}

// Where a region's spans lie: its tile and its area ids.
struct NavRegionSpread {
    // The key is the tile's column and row counted in tiles, not in cells.
    std::map<std::pair<int32_t, int32_t>, int32_t> tiles;  // tile -> span count
    // Area id -> span count.
    std::map<int32_t, int32_t> areas;
};

// The result is indexed by region id, and an id that no span carries keeps two empty maps. The
// builder's tileSize must be set before the call, since cells are divided by it.
std::vector<NavRegionSpread> NavSpreadOfRegions(const NavMeshBuilder& b)
{
    std::vector<NavRegionSpread> spread(size_t(b.regions.count));
    for (const NavSpan& s : b.spans) {
        if ((s.flags & SPAN_FREE) != 0)
            continue;
        // A bad id is reported and then skipped, so that it never indexes the vector. ASSERT_
        // cannot be used here because it needs a function returning void.
        EXPECT_TRUE(s.region >= 0 && s.region < b.regions.count) << s.region;
        if (s.region < 0 || s.region >= b.regions.count)
            continue;
        // Cells are numbered row by row: in a grid 32 wide, cell 70 is x = 6, y = 2, and with
        // tiles of 4 cells it falls in tile (1, 0).
        const int32_t x = s.cell % b.width, y = s.cell / b.width;
        ++spread[size_t(s.region)].tiles[{x / b.tileSize, y / b.tileSize}];
        ++spread[size_t(s.region)].areas[s.area];
    }
    return spread;
}

// After the partition: ids 0 to regionCounter - 1, each used, inside one
// tile with one area id; the entries as the partition leaves them.
TEST_F(NavMeshScenes, PartitionedRegionsLieInOneTileWithOneArea)
{
    for (const NavSceneCase& scene : kNavSceneCases) {
        NavMeshBuilder b;
        NavFillScene(b, scene);
        ASSERT_TRUE(b.BuildVoxelStage(NavSceneHull(scene), scene.optimise));
        b.BuildRegionStage();
        // PartitionCells is called directly here rather than through BuildContourStage, so the
        // test sets the tile size itself, after the voxel stage has been given the hull.
        b.tileSize = NavTileSize(b.hull);
        b.PartitionCells();
        ASSERT_EQ(b.regions.count, b.regionCounter) << scene.name;
        EXPECT_GT(b.regionCounter, 4) << scene.name;
        const std::vector<NavRegionSpread> spread = NavSpreadOfRegions(b);
        std::map<int32_t, int32_t> areasSeen;
        for (int32_t r = 0; r < b.regions.count; ++r) {
            // Exactly one also proves that the id is used: an unused id would have 0 tiles.
            EXPECT_EQ(spread[size_t(r)].tiles.size(), 1u) << scene.name << ", region " << r;
            EXPECT_EQ(spread[size_t(r)].areas.size(), 1u) << scene.name << ", region " << r;
            // A failed EXPECT_ does not stop the test, so an empty map has to be kept away from
            // begin().
            if (!spread[size_t(r)].areas.empty())
                ++areasSeen[spread[size_t(r)].areas.begin()->first];
            EXPECT_EQ(b.regions[r].outline.count, 0);
            EXPECT_EQ(b.regions[r].area, -1);
            EXPECT_EQ(b.regions[r].reserved[0], 0);
            EXPECT_EQ(b.regions[r].reserved[1], -1);
            EXPECT_EQ(b.regions[r].reserved[2], -1);
        }
        EXPECT_EQ(areasSeen.size(), 3u) << scene.name;  // no area, and each box's
    }
}

// After the outlines: every outline that is not empty has at least 3
// points, each on a cell corner of its region's tile; the region carries its
// spans' area.
TEST_F(NavMeshScenes, OutlinesRunAlongTheirRegionsTiles)
{
    for (const NavSceneCase& scene : kNavSceneCases) {
        // The log outlives one scene. Without clearing it, the "optimize: " line of an optimised
        // scene would still be found when the last scene, which is not optimised, is checked.
        log.lines.clear();
        NavMeshBuilder b;
        NavFillScene(b, scene);
        ASSERT_TRUE(b.BuildVoxelStage(NavSceneHull(scene), scene.optimise));
        b.BuildRegionStage();
        b.BuildContourStage();
        const std::vector<NavRegionSpread> spread = NavSpreadOfRegions(b);
        int32_t outlines = 0, junctions = 0;
        for (int32_t r = 0; r < b.regions.count; ++r) {
            const Array<NavOutlinePoint>& outline = b.regions[r].outline;
            if (outline.IsEmpty())
                continue;
            ++outlines;
            EXPECT_GE(outline.count, 3) << scene.name << ", region " << r;
            ASSERT_EQ(spread[size_t(r)].tiles.size(), 1u) << scene.name << ", region " << r;
            ASSERT_EQ(spread[size_t(r)].areas.size(), 1u) << scene.name << ", region " << r;
            EXPECT_EQ(b.regions[r].area, spread[size_t(r)].areas.begin()->first) << scene.name << ", region " << r;
            const auto [tx, ty] = spread[size_t(r)].tiles.begin()->first;
            const int32_t x0 = tx * b.tileSize, y0 = ty * b.tileSize;
            // Tiles at the far edges are cut off by the grid: with a width of 32 and tiles of 12
            // cells, the third runs from 24 to 32.
            const int32_t x1 = std::min(x0 + b.tileSize, b.width), y1 = std::min(y0 + b.tileSize, b.height);
            for (const NavOutlinePoint& p : outline) {
                bool onCorner = false;
                // The bounds are inclusive because a tile of 4 cells has 5 corners along a side.
                // Exact float comparison asks that an outline point equal what CellToWorld gives
                // for a corner, with no tolerance.
                for (int32_t y = y0; y <= y1 && !onCorner; ++y)
                    for (int32_t x = x0; x <= x1 && !onCorner; ++x)
                        onCorner = b.CellToWorld(x, y).x == p.position.x && b.CellToWorld(x, y).y == p.position.y;
                EXPECT_TRUE(onCorner) << scene.name << ", region " << r << " at " << p.position.x << ", "
                                      << p.position.y;
                junctions += p.flags == OUTLINE_JUNCTION;
                EXPECT_EQ(p.flags & ~OUTLINE_JUNCTION, 0);
            }
        }
        EXPECT_GT(outlines, 2) << scene.name;
        EXPECT_GT(junctions, 2) << scene.name;
        EXPECT_FALSE(LoggedPrefix("error:")) << scene.name;
        EXPECT_FALSE(Logged("boundary walk error!")) << scene.name;
        // Checked both ways: the line must appear when optimising and must be missing otherwise.
        EXPECT_EQ(LoggedPrefix("optimize: "), scene.optimise) << scene.name;
    }
}

// The contour stage's passes as first described: every tile again in each
// pass until a pass empties no outline. Returns the number of passes.
int32_t NavContoursPassingEveryTile(NavMeshBuilder& b)
{
    // The last pass, which changes nothing, is counted too, so the result is at least 1. The tile
    // size must be positive or the inner loops would not advance.
    for (int32_t loops = 1;; ++loops) {
        bool changed = false;
        for (int32_t ty = 0; ty < b.height; ty += b.tileSize)
            for (int32_t tx = 0; tx < b.width; tx += b.tileSize)
                changed |= b.BuildTileContours(tx, ty, tx + std::min(b.tileSize, b.width - tx),
                                               ty + std::min(b.tileSize, b.height - ty));
        if (!changed)
            return loops;
        // Runs only between passes, so the next one starts from compressed spans; after the final
        // pass nothing is left to compress.
        b.CompressSpans();
    }
}

// Later passes skip the tiles that no freed span can have changed: the same
// outlines, spans and pass count as recomputing every tile.
TEST_F(NavMeshScenes, PassesRecomputeOnlyWhatFreedSpansTouch)
{
    const NavSceneCase cases[] = {{"tiles of 2 units", 2, 2, 2.0f, true}, {"tiles of 5 units", 2, 1, 5.0f, true}};
    for (const NavSceneCase& scene : cases) {
        log.lines.clear();
        NavMeshBuilder skipping, every;
        // Both builders are brought to the same state, just after the partition, so any later
        // difference comes from how the contour passes are run.
        for (NavMeshBuilder* b : {&skipping, &every}) {
            NavFillScene(*b, scene);
            ASSERT_TRUE(b->BuildVoxelStage(NavSceneHull(scene), true));
            b->BuildRegionStage();
            b->tileSize = NavTileSize(b->hull);
            b->PartitionCells();
        }
        skipping.BuildContours();
        const int32_t loops = NavContoursPassingEveryTile(every);
        // With a single pass there would be no later one in which to skip tiles, and the
        // comparison would prove nothing.
        EXPECT_GT(loops, 1) << scene.name;
        EXPECT_TRUE(Logged("optimize: " + std::to_string(loops) + " loops")) << scene.name;
        ASSERT_EQ(skipping.spans.count, every.spans.count) << scene.name;
        // Comparing by index also requires the surviving spans to be in the same order.
        for (int32_t i = 0; i < every.spans.count; ++i)
            EXPECT_EQ(skipping.spans[i].cell, every.spans[i].cell) << scene.name;
        ASSERT_EQ(skipping.regions.count, every.regions.count) << scene.name;
        for (int32_t r = 0; r < every.regions.count; ++r) {
            const NavRegion &a = skipping.regions[r], &c = every.regions[r];
            EXPECT_EQ(a.area, c.area) << scene.name;
            ASSERT_EQ(a.outline.count, c.outline.count) << scene.name << ", region " << r;
            for (int32_t i = 0; i < a.outline.count; ++i) {
                EXPECT_EQ(a.outline[i].position, c.outline[i].position) << scene.name;
                EXPECT_EQ(a.outline[i].flags, c.outline[i].flags) << scene.name;
            }
        }
    }
}

// Compares regions only, because a whole Build releases its spans. Positions are compared exactly:
// the same input through the same steps should give identical floats, so a difference points to a
// result that depends on something besides the input, such as leftover memory.
TEST_F(NavMeshScenes, TwoBuildsAgree)
{
    for (const NavSceneCase& scene : kNavSceneCases) {
        NavMeshBuilder first, second;
        NavFillScene(first, scene);
        NavFillScene(second, scene);
        first.Build(NavSceneHull(scene), scene.optimise);
        second.Build(NavSceneHull(scene), scene.optimise);
        ASSERT_EQ(first.regions.count, second.regions.count) << scene.name;
        EXPECT_EQ(first.regionCounter, second.regionCounter) << scene.name;
        for (int32_t r = 0; r < first.regions.count; ++r) {
            const NavRegion &a = first.regions[r], &c = second.regions[r];
            EXPECT_EQ(a.area, c.area) << scene.name;
            ASSERT_EQ(a.outline.count, c.outline.count) << scene.name << ", region " << r;
            for (int32_t i = 0; i < a.outline.count; ++i) {
                EXPECT_EQ(a.outline[i].position, c.outline[i].position) << scene.name;
                EXPECT_EQ(a.outline[i].flags, c.outline[i].flags) << scene.name;
            }
        }
    }
}

}  // namespace
