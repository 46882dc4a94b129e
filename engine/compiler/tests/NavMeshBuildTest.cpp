/*
 * Tests NavMeshBuilder from its freshly constructed state through the voxel stage to a whole
 * build: default settings, Reset, the walkable test on triangles, the grid's bounds and size, and
 * input that is refused or skipped. Tests that compare spans stop after BuildVoxelStage, because
 * Build releases the spans before it returns. The captured log is part of what is checked, so the
 * loops that look for log lines case by case clear it first. With the default hull a cell is 0.25
 * wide and 0.125 high, so world coordinates turn into grid units by multiplying by 4, 4 and 8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;
using NavTest::Tri;

using NavMeshBuild = NavTest::NavMeshLogTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(NavMeshRecords, NewBuilderAndDerivedValues)
{
    NavMeshBuilder b;
    const Hull defaults;
    const float hullValues[9] = {b.hull.voxelSize,  b.hull.voxelHeight,      b.hull.maxSlope,
                                 b.hull.agentRadius, b.hull.agentHeight,     b.hull.agentStepHeight,
                                 b.hull.minRegionSurface, b.hull.cellSize,   b.hull.simplifyThreshold};
    // These values are exact binary fractions, so they can be compared for equality without a
    // tolerance.
    const float expectedHull[9] = {0.25f, 0.125f, 45.0f, 0.5f, 2.0f, 0.375f, 16.0f, 16.0f, 0.5f};
    // One table of doubles can hold both floats and 32-bit integers because either converts
    // without loss. The expected cosines are float literals widened to double: 0.70710677 written
    // directly as a double is a slightly different number and would not compare equal. The derived
    // rows follow from the defaults, for example a radius of 0.5 over cells of 0.25 gives Rc = 2.
    const struct {
        const char* what;
        double value, expected;
    } rows[] = {
        {"optimise", double(b.optimise), 1.0},
        {"input triangles", double(b.inputTriangles.count), 0.0},
        {"area boxes", double(b.areaBoxes.count), 0.0},
        {"vertices", double(b.vertices.count), 0.0},
        {"triangles", double(b.triangles.count), 0.0},
        {"regions", double(b.regions.count), 0.0},
        {"spans", double(b.spans.count), 0.0},
        {"cell heads", double(b.cellHeads.count), 0.0},
        {"width", double(b.width), 0.0},
        {"height", double(b.height), 0.0},
        {"tileSize", double(b.tileSize), 0.0},
        {"regionCounter", double(b.regionCounter), 0.0},
        {"inverse size x", double(b.inverseSizes[0]), 4.0},
        {"inverse size y", double(b.inverseSizes[1]), 4.0},
        {"inverse size z", double(b.inverseSizes[2]), 8.0},
        {"Hc", double(NavAgentClearance(defaults)), 2.0},
        {"S", double(NavStepHeight(defaults)), 0.375},
        {"Rc", double(NavRadiusCells(defaults, 40, 40)), 2.0},
        {"c at 45", double(NavCosMaxSlope(45.0f)), double(0.70710677f)},
        {"c at 89", double(NavCosMaxSlope(89.0f)), double(0.017452383f)},
        {"c at 90", double(NavCosMaxSlope(90.0f)), double(-4.371139e-8f)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value, row.expected) << row.what;
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(hullValues[i], expectedHull[i]) << "hull field " << i;
    EXPECT_EQ(b.gridBounds, Geom::Box3());
    EXPECT_TRUE(b.gridBounds.IsEmpty());
    // Before any build the inverse sizes are those of the default hull.
    EXPECT_EQ(b.CellToWorld(2, 3), Vec3(0.5f, 0.75f, 0.0f));
}

TEST(NavMeshRecords, AddReturnsIndicesAndResetKeepsSettings)
{
    NavMeshBuilder b;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(b.AddTriangle(Tri(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, float(i)))), i);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.AddArea(Geom::Box3(Vec3(0, 0, 0), Vec3(1, 1, float(i)))), i);
        EXPECT_EQ(b.areaBoxes[i].id, i);
    }
    EXPECT_EQ(b.inputTriangles[2].cornerC.z, 2.0f);

    // From here settings, grid and output are all given non-default values, so that Reset has
    // something to clear or to keep. The 35 cell heads match the 5 x 7 grid.
    b.hull.agentRadius = 3.0f;
    b.optimise = 0;
    b.gridBounds = Geom::Box3(Vec3(-1, -2, -3), Vec3(4, 5, 6));
    b.width = 5;
    b.height = 7;
    b.cellHeads.Resize(35, -1);
    b.spans.Resize(4);
    b.spanSlots.Reset(4);
    b.vertices.Add(Vec3(1, 1, 1));
    b.triangles.Add(NavTriangle{0, 0, 0, -1, -1, -1});
    b.regions.Resize(2);
    b.regions[1].outline.Add(NavOutlinePoint{Vec3(1, 2, 3), OUTLINE_JUNCTION});

    b.Reset();
    // Counts are not negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(b.inputTriangles.count + b.areaBoxes.count + b.vertices.count + b.triangles.count, 0);
    EXPECT_EQ(b.cellHeads.count + b.spans.count + b.regions.count + b.width + b.height, 0);
    // The slot allocator was set up for 4 spans above; getting index 0 shows that it starts over
    // together with the emptied span array.
    EXPECT_EQ(b.AllocSpan(), 0);
    EXPECT_EQ(b.hull.agentRadius, 3.0f);
    EXPECT_EQ(b.optimise, 0);
    EXPECT_EQ(b.gridBounds, Geom::Box3(Vec3(-1, -2, -3), Vec3(4, 5, 6)));
}

TEST_F(NavMeshBuild, GridOriginAndCellToWorld)
{
    NavMeshBuilder b;
    b.AddTriangle(Tri(Vec3(-1.1f, -1.1f, 0.3f), Vec3(-1.1f, 1.0f, 0.3f), Vec3(1.0f, 1.0f, 0.5f)));
    ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
    // Bounds are kept in grid units and the minimum is rounded down: -1.1 / 0.25 = -4.4 becomes
    // -5, and 0.3 / 0.125 = 2.4 becomes 2. The maximum falls on whole units, 1.0 / 0.25 = 4 and
    // 0.5 / 0.125 = 4, so each side has 4 - (-5) = 9 cells.
    EXPECT_EQ(b.gridBounds.minv, Vec3(-5.0f, -5.0f, 2.0f));
    EXPECT_EQ(b.gridBounds.maxv, Vec3(4.0f, 4.0f, 4.0f));
    EXPECT_EQ(b.CellToWorld(0, 0), Vec3(-1.25f, -1.25f, 0.25f));
    // The cell is offset by the grid minimum before scaling: (-5 + 3) * 0.25 = -0.5 and (-5 + 1) *
    // 0.25 = -1.0. The height is that of the grid's floor, 2 * 0.125 = 0.25.
    EXPECT_EQ(b.CellToWorld(3, 1), Vec3(-0.5f, -1.0f, 0.25f));
    EXPECT_TRUE(Logged("voxel map size: 9 x 9"));
}

TEST_F(NavMeshBuild, EmptyInputHasANegativeGridAndNoSpans)
{
    NavMeshBuilder b;
    b.Build(Hull(), true);
    EXPECT_TRUE(Logged("0 input tris"));
    EXPECT_TRUE(Logged("voxel map size: -4 x -4"));
    // In world units these bounds run from 0 to -1 on each axis: -1 * 4 = -4 across and -1 * 8 =
    // -8 in height. A negative size that comes from having no input is logged as a map size and is
    // not refused, unlike the one a negative voxelSize produces.
    EXPECT_EQ(b.gridBounds, Geom::Box3(Vec3(0, 0, 0), Vec3(-4, -4, -8)));
    EXPECT_EQ(b.spans.count, 0);
    EXPECT_EQ(b.cellHeads.count, 0);
    EXPECT_EQ(b.regions.count + b.vertices.count + b.triangles.count, 0);
}

TEST_F(NavMeshBuild, BuildCopiesSettingsAndReleasesTheSpans)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 2, 2, 0);
    Hull hull;
    hull.agentRadius = 0.25f;
    b.Build(hull, false);
    EXPECT_EQ(b.hull.agentRadius, 0.25f);
    EXPECT_EQ(b.optimise, 0);
    // A floor 2 units wide has 2 / 0.25 = 8 cells a side, hence 64 cell heads. The heads outlive
    // the build although the spans do not, so after Build they must not be used to index the span
    // array.
    EXPECT_EQ(b.width, 8);
    EXPECT_EQ(b.cellHeads.count, 64);
    EXPECT_EQ(b.spans.count, 0);
    EXPECT_EQ(b.spans.capacity, 0);
    EXPECT_EQ(b.spanSlots.Next(), 0);
    EXPECT_EQ(b.inputTriangles.count, 2);
}

// Walkability: the normal (C - A) x (B - A), its z against cos(maxSlope).
TEST(NavMeshWalkability, SlopesWindingsAndFlags)
{
    const float tan30 = std::tan(30.0 * M_PI / 180.0), tan50 = std::tan(50.0 * M_PI / 180.0);
    const NavInputTriangle floor = Tri(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0));
    const struct {
        // A triangle passes when the z of its unit normal reaches the cosine. The ramps have z of
        // cos 30 = 0.866 and cos 50 = 0.643 against 0.707 at 45 degrees. Walls and degenerate
        // triangles have z = 0, which passes only at 90 degrees, where the float cosine is about
        // -4.4e-8, just below zero. A triangle flagged 1 fails whatever the slope limit.
        const char* name;
        NavInputTriangle triangle;
        float maxSlope;
        bool walkable;
    } rows[] = {
        {"clockwise floor", floor, 45.0f, true},
        {"counter-clockwise floor", Tri(Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)), 45.0f, false},
        {"unwalkable floor", Tri(floor.cornerA, floor.cornerB, floor.cornerC, 1), 45.0f, false},
        {"unwalkable floor at 90", Tri(floor.cornerA, floor.cornerB, floor.cornerC, 1), 90.0f, false},
        {"wall at 45", Tri(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)), 45.0f, false},
        {"wall at 89", Tri(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)), 89.0f, false},
        {"wall at 90", Tri(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)), 90.0f, true},
        {"degenerate at 45", Tri(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)), 45.0f, false},
        {"degenerate at 90", Tri(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)), 90.0f, true},
        {"ramp of 30", Tri(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, tan30)), 45.0f, true},
        {"ramp of 50", Tri(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, tan50)), 45.0f, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NavIsWalkable(row.triangle, NavCosMaxSlope(row.maxSlope)), row.walkable) << row.name;
}

TEST_F(NavMeshBuild, WalkableTrianglesMoveLastInTheOrderMet)
{
    NavMeshBuilder b;
    const NavInputTriangle w1 = Tri(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0));
    // Not walkable because its winding turns the normal down; o2 below has the winding of a floor
    // but carries the flag.
    const NavInputTriangle o1 = Tri(Vec3(0, 0, 1), Vec3(1, 1, 1), Vec3(0, 1, 1));
    const NavInputTriangle w2 = Tri(Vec3(0, 0, 2), Vec3(0, 1, 2), Vec3(1, 1, 2));
    const NavInputTriangle o2 = Tri(Vec3(0, 0, 3), Vec3(0, 1, 3), Vec3(1, 1, 3), 1);
    for (const NavInputTriangle& t : {w1, o1, w2, o2})
        b.AddTriangle(t);
    b.Build(Hull(), true);
    // The triangles that are not walkable end up in front in the reverse of the order met, the
    // walkable ones behind in the order met. The build reorders the input array in place, so an
    // index returned by AddTriangle may name another triangle afterwards. The z of the first
    // corner tells the four apart.
    const float expectedZ[4] = {3, 1, 0, 2};  // O2, O1, W1, W2
    ASSERT_EQ(b.inputTriangles.count, 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(b.inputTriangles[i].cornerA.z, expectedZ[i]) << i;
}

// Grids the builder refuses: sizes that are not positive and finite, and
// grids beyond the cell limit. Nothing is allocated; the input stays.
TEST_F(NavMeshBuild, UnusableSettingsAndHugeGridsAreRefused)
{
    // A null line means that only the prefix of the refusal is checked, not the size in it. The
    // other sizes are the floor over voxelSize: 10 / 0.25 = 40, 10 / -0.25 = -40 and 20000 / 0.25
    // = 80000. A bad voxelHeight or agentRadius is refused even though the 40 x 40 grid itself
    // would fit.
    const struct {
        const char* name;
        float voxelSize, voxelHeight, agentRadius, floorSize;
        const char* line;
    } rows[] = {
        {"voxelSize 0", 0.0f, 0.125f, 0.5f, 10.0f, nullptr},
        {"voxelSize -0.25", -0.25f, 0.125f, 0.5f, 10.0f, "navmesh grid refused: -40 x -40 cells"},
        {"voxelSize NaN", kNaN, 0.125f, 0.5f, 10.0f, nullptr},
        {"voxelSize infinite", kInf, 0.125f, 0.5f, 10.0f, nullptr},
        {"voxelHeight 0", 0.25f, 0.0f, 0.5f, 10.0f, "navmesh grid refused: 40 x 40 cells"},
        {"agentRadius NaN", 0.25f, 0.125f, kNaN, 10.0f, "navmesh grid refused: 40 x 40 cells"},
        {"floor of 20000", 0.25f, 0.125f, 0.5f, 20000.0f, "navmesh grid refused: 80000 x 80000 cells"},
    };
    for (const auto& row : rows) {
        // The fixture's log lasts for the whole test, so without this a row could pass on the
        // refusal logged by the row before it.
        log.lines.clear();
        NavMeshBuilder b;
        b.vertices.Add(Vec3(1, 2, 3));  // stale output of an earlier build
        AddFloor(b, 0, 0, row.floorSize, row.floorSize, 0);
        b.AddArea(Geom::Box3(Vec3(0, 0, 0), Vec3(1, 1, 1)));
        Hull hull;
        hull.voxelSize = row.voxelSize;
        hull.voxelHeight = row.voxelHeight;
        hull.agentRadius = row.agentRadius;
        // Reset after the input has been added, so that only allocations made by the build itself
        // are measured.
        NavTest::ResetLargestMalloc();
        EXPECT_FALSE(b.BuildVoxelStage(hull, true)) << row.name;
        EXPECT_LT(NavTest::largestMalloc, 4096u) << row.name;
        if (row.line) {
            EXPECT_TRUE(Logged(row.line)) << row.name;
        }
        EXPECT_TRUE(LoggedPrefix("navmesh grid refused: ")) << row.name;
        EXPECT_FALSE(LoggedPrefix("voxel map size")) << row.name;
        EXPECT_EQ(b.cellHeads.capacity, 0) << row.name;
        EXPECT_EQ(b.spans.count + b.width + b.height, 0) << row.name;
        EXPECT_EQ(b.vertices.count + b.triangles.count + b.regions.count, 0) << row.name;
        EXPECT_EQ(b.inputTriangles.count, 2) << row.name;
        EXPECT_EQ(b.areaBoxes.count, 1) << row.name;
        EXPECT_TRUE(b.gridBounds.IsEmpty()) << row.name;
        // The refused sizes must not leak into later conversions: a zero, NaN or infinite
        // voxelSize would otherwise show up here as a non-finite corner.
        const Vec3 corner = b.CellToWorld(1, 1);
        EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.z)) << row.name;
    }
}

TEST_F(NavMeshBuild, TheCellLimitIsTheBuildersOwn)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 10, 10, 0);
    // The limit is inclusive: 40 x 40 = 1600 cells are refused at 1599 and accepted at 1600. The
    // second call also shows that a refusal leaves the builder usable with the same input.
    b.gridCellLimit = 1599;
    EXPECT_FALSE(b.BuildVoxelStage(Hull(), true));
    EXPECT_TRUE(Logged("navmesh grid refused: 40 x 40 cells"));
    b.gridCellLimit = 1600;
    EXPECT_TRUE(b.BuildVoxelStage(Hull(), true));
    EXPECT_EQ(b.spans.count, 1600);
}

// A flat wall of input has a grid side of 0 cells; the other side alone is
// bounded by the limit too.
TEST_F(NavMeshBuild, ALongThinGridIsRefusedOnOneSide)
{
    NavMeshBuilder b;
    // All corners have y = 5, so that side is 0 cells, while x spans 1e9 / 0.25 = 4000000000, more
    // than a signed 32-bit integer holds. The product of the sides is 0, so a check on the cell
    // count alone would let this grid through.
    b.AddTriangle(Tri(Vec3(0, 5, 0), Vec3(0, 5, 1), Vec3(1e9f, 5, 0)));
    EXPECT_FALSE(b.BuildVoxelStage(Hull(), true));
    EXPECT_TRUE(Logged("navmesh grid refused: 4000000000 x 0 cells"));
}

// The radius of a huge agent is as large as the grid, and no larger: it
// gives the spans of a radius of width + height cells.
TEST_F(NavMeshBuild, AHugeRadiusReachesTheWholeGrid)
{
    auto voxelize = [](float agentRadius) {
        NavMeshBuilder b;
        // Two small obstacles in opposite corners of an 8 x 8 grid.
        b.AddTriangle(Tri(Vec3(0, 0, 0), Vec3(0.2f, 0, 0), Vec3(0, 0.2f, 0)));
        b.AddTriangle(Tri(Vec3(2, 2, 0), Vec3(1.8f, 2, 0), Vec3(2, 1.8f, 0)));
        Hull hull;
        hull.agentRadius = agentRadius;
        hull.agentHeight = 100.0f;          // deep spans, so the cones are not cut short
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a lambda that returns one.
        EXPECT_TRUE(b.BuildVoxelStage(hull, true));
        std::vector<NavTest::SpanValues> spans;
        // Spans are gathered in row order, so the results of two builds can be compared element by
        // element.
        for (int32_t y = 0; y < b.height; ++y)
            for (int32_t x = 0; x < b.width; ++x)
                for (const auto& s : NavTest::Column(b, x, y))
                    spans.push_back(s);
        return spans;
    };
    Hull huge;
    const float radii[] = {1e30f, kInf};
    for (float radius : radii) {
        huge.agentRadius = radius;
        // The radius is capped at 8 + 8 = 16 cells. That covers the grid from any cell, as its
        // farthest cells are less than 10 apart, and it avoids converting a float far beyond the
        // integer range, which is undefined.
        EXPECT_EQ(NavRadiusCells(huge, 8, 8), 16) << radius;
    }
    huge.agentRadius = -kInf;
    EXPECT_EQ(NavRadiusCells(huge, 8, 8), -1);
    const std::vector<NavTest::SpanValues> spans = voxelize(1e30f);
    EXPECT_EQ(spans.size(), 64u);
    EXPECT_EQ(spans, voxelize(16.0f * 0.25f));
    // A radius of 2 cells leaves part of the grid without spans, so the equality above is not true
    // of just any radius.
    EXPECT_LT(voxelize(2.0f * 0.25f).size(), 64u);
}

TEST_F(NavMeshBuild, TrianglesWithNonFiniteCornersAreSkipped)
{
    auto spansOf = [](NavMeshBuilder& b) {
        std::vector<NavTest::SpanValues> spans;
        // Read in array order, not column by column, so a match also requires the spans to lie in
        // the same order in both builders.
        for (const NavSpan& s : b.spans)
            spans.push_back({s.bottom, s.top, s.flags});
        return spans;
    };
    // The reference holds just the three finite triangles that are also given to the builders
    // below: the floor's two and one facing down at z = 1.
    NavMeshBuilder clean;
    AddFloor(clean, 0, 0, 2, 2, 0);
    clean.AddTriangle(Tri(Vec3(0, 0, 1), Vec3(1, 1, 1), Vec3(0, 1, 1)));
    ASSERT_TRUE(clean.BuildVoxelStage(Hull(), true));

    // Each entry spoils a different axis with a different value. The loop variable picks the
    // entry; the bad point goes into the first corner of one triangle and the third corner of
    // another.
    const Vec3 bad[] = {Vec3(kNaN, 0, 0), Vec3(0, kInf, 0), Vec3(0, 0, -kInf)};
    for (int32_t corner = 0; corner < 3; ++corner) {
        log.lines.clear();
        NavMeshBuilder b;
        b.AddTriangle(Tri(bad[corner], Vec3(0, 1, 0), Vec3(1, 1, 0)));  // first: it would poison the bounds
        AddFloor(b, 0, 0, 2, 2, 0);
        b.AddTriangle(Tri(Vec3(0, 0, 1), Vec3(1, 1, 1), bad[2 - corner]));
        b.AddTriangle(Tri(Vec3(0, 0, 1), Vec3(1, 1, 1), Vec3(0, 1, 1)));
        ASSERT_TRUE(b.BuildVoxelStage(Hull(), true)) << corner;
        EXPECT_TRUE(Logged("5 input tris")) << corner;
        EXPECT_TRUE(Logged("2 input tris with non-finite corners skipped")) << corner;
        EXPECT_TRUE(Logged("voxel map size: 8 x 8")) << corner;
        // Skipped triangles are left out of the bounds and the spans but stay in the input: 1 bad,
        // 2 of floor, 1 bad and 1 finite make 5.
        EXPECT_EQ(b.inputTriangles.count, 5) << corner;
        EXPECT_EQ(b.gridBounds, clean.gridBounds) << corner;
        EXPECT_EQ(spansOf(b), spansOf(clean)) << corner;
    }
}

}  // namespace
