/*
 * Checks how NavMeshBuilder turns triangles into vertical spans in a grid of columns. Some tests
 * run the whole stage through BuildVoxelStage, which sizes the grid from the input and then erodes
 * the walkable area. Others lay out a grid with PrepareGrid and call VoxelizeTriangle on a chosen
 * cell range, so that the effect of one triangle is seen alone. Both read the result back per cell
 * with Column, as bottom, top and flags. The expected numbers rest on cells of 0.25 units and on
 * spans that reach down from the surface by the agent height, 2 by default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"
#include "geom/Polygon3.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Column;
using NavTest::CountSpans;
using NavTest::Hull;
using NavTest::SpanValues;
using NavTest::Tri;
using NavTest::ProgressCall;
using NavTest::ProgressRecorder;
using NavTest::W;

using NavMeshVoxelize = NavTest::NavMeshLogTest;

TEST_F(NavMeshVoxelize, FlatFloorGivesOneSpanPerCellAndErodesOneRing)
{
    NavMeshBuilder b;
    ProgressRecorder progress;
    b.progress = decltype(b.progress)::FromMethod(&progress, &ProgressRecorder::Record);
    AddFloor(b, 0, 0, 10, 10, 0);
    ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));

    EXPECT_TRUE(Logged("2 input tris"));
    EXPECT_TRUE(Logged("voxel map size: 40 x 40"));
    EXPECT_TRUE(LoggedPrefix("voxelized in "));
    // One report per input triangle, made before its share is done: 0 of 2 gives 0, 1 of 2 gives
    // 50. No closing report of 100 is expected.
    const std::vector<ProgressCall> expected = {{0.0f, 0.0f, "voxelizing triangles"},
                                                {50.0f, 0.0f, "voxelizing triangles"}};
    EXPECT_EQ(progress.calls, expected);

    // 10 units at 0.25 per cell make 40 cells a side, and the two triangles share cells along
    // their diagonal, so 1600 also proves that their spans merged there.
    ASSERT_EQ(b.spans.count, 1600);
    int32_t walkable = 0;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const std::vector<SpanValues> column = Column(b, x, y);
            ASSERT_EQ(column.size(), 1u) << x << ", " << y;
            EXPECT_EQ(column[0].bottom, -2.0f);
            EXPECT_EQ(column[0].top, 0.0f);
            // Erosion clears the flag of a border cell but leaves its span in place, so the outer
            // ring still has a column with the same bottom and top.
            const bool outerRing = x == 0 || y == 0 || x == 39 || y == 39;
            EXPECT_EQ(column[0].flags, outerRing ? 0u : SPAN_WALKABLE) << x << ", " << y;
            walkable += column[0].flags == SPAN_WALKABLE;
        }
    }
    EXPECT_EQ(walkable, 1444);  // one pass of erosion: not 1296
    // 38 x 38 = 1444 cells stay walkable and the ring holds the other 1600 - 1444 = 156.
    EXPECT_EQ(CountSpans(b, SPAN_WALKABLE, 0), 156);
}

// A triangle that touches a column only at a corner adds nothing there.
TEST_F(NavMeshVoxelize, SmallTriangleCoversThreeOfFourCells)
{
    NavMeshBuilder b;
    b.AddTriangle(Tri(Vec3(0.25f, 0.25f, 0), Vec3(0.25f, 0.75f, 0), Vec3(0.75f, 0.75f, 0)));
    ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
    // The grid starts at the triangle's lowest corner (0.25, 0.25), so 0.5 units each way give 2
    // cells, and cell (1, 0) spans x 0.5 to 0.75 and y 0.25 to 0.5.
    ASSERT_EQ(b.width, 2);
    ASSERT_EQ(b.height, 2);
    EXPECT_EQ(Column(b, 0, 0).size(), 1u);
    EXPECT_EQ(Column(b, 0, 1).size(), 1u);
    EXPECT_EQ(Column(b, 1, 1).size(), 1u);
    EXPECT_TRUE(Column(b, 1, 0).empty());  // meets the triangle at (0.5, 0.5) only
    EXPECT_EQ(b.spans.count, 3);
}

// An obstacle cell becomes a cone: its own cell one step lower, one more
// step per cell of distance, out to the radius of 2 cells.
TEST(NavMeshObstacleCone, ThirteenCellsWithTopsFallingByDistance)
{
    const NavInputTriangle cover = Tri(Vec3(-10, -10, 0), Vec3(-10, 30, 0), Vec3(30, -10, 0));
    const struct {
        const char* name;
        // With height 0.5 the spans end at -0.5, while the nearest neighbours would have their top
        // at -0.75, below that bottom. Only the centre, with its top at -0.375, is left.
        float agentHeight;
        int32_t cells;
    } rows[] = {{"default height", 2.0f, 13}, {"height 0.5", 0.5f, 1}};
    for (const auto& row : rows) {
        NavMeshBuilder b;
        b.hull.agentHeight = row.agentHeight;
        NavTest::PrepareGrid(b, 9, 9);
        Geom::Polygon3 scratch;
        // The cell range is half-open, so 4, 4 to 5, 5 rasterises the centre cell alone. The
        // triangle covers far more than the grid, so every other span must come from the cone.
        b.VoxelizeTriangle(scratch, 4, 4, 5, 5, cover, false);
        const float bottom = -row.agentHeight;
        std::map<std::pair<int, int>, float> tops;
        // Indexing a map inserts 0 for a missing offset, so the size of tops has to be checked
        // before the first call of topAt.
        auto topAt = [&tops](int dx, int dy) { return tops[std::make_pair(dx, dy)]; };
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 9; ++x) {
                const std::vector<SpanValues> column = Column(b, x, y);
                ASSERT_LE(column.size(), 1u);
                if (column.empty())
                    continue;
                EXPECT_EQ(column[0].bottom, bottom) << row.name;
                EXPECT_EQ(column[0].flags, 0u) << row.name;
                tops[std::make_pair(x - 4, y - 4)] = column[0].top;
            }
        }
        EXPECT_EQ(int32_t(tops.size()), row.cells) << row.name;
        EXPECT_EQ(topAt(0, 0), -0.375f) << row.name;
        if (row.cells == 1)
            continue;
        for (const auto& [offset, top] : tops) {
            const float distance = std::sqrt(float(offset.first * offset.first + offset.second * offset.second));
            EXPECT_LE(distance, 2.0f);
            // Compared exactly, so the formula has to round as the builder's does. At distance 2
            // it gives -0.375 * 3 = -1.125.
            EXPECT_EQ(top, 0.0f - 0.375f * (distance + 1.0f));
        }
        EXPECT_EQ(topAt(1, 0), -0.75f);
        EXPECT_NEAR(topAt(-1, 1), -0.905f, 0.001f);
        EXPECT_EQ(topAt(0, -2), -1.125f);
    }
}

// Cells of the cone outside the grid are left out, the rest are added.
TEST(NavMeshObstacleCone, GridBorderCutsTheCone)
{
    NavMeshBuilder b;
    NavTest::PrepareGrid(b, 3, 3);
    Geom::Polygon3 scratch;
    b.VoxelizeTriangle(scratch, 0, 0, 1, 1, Tri(Vec3(-1, -1, 0), Vec3(-1, 3, 0), Vec3(3, -1, 0)), false);
    EXPECT_EQ(b.spans.count, 6);  // (0,0), (1,0), (2,0), (0,1), (1,1), (0,2)
    // Both cells lie inside the grid but beyond the radius of 2: (1, 2) is about 2.24 cells away
    // and (2, 2) about 2.83.
    EXPECT_TRUE(Column(b, 2, 2).empty());
    EXPECT_TRUE(Column(b, 1, 2).empty());
}

// A walkable surface level with an obstacle wins whatever the input order,
// since walkable triangles are voxelised last.
TEST_F(NavMeshVoxelize, FloorLevelWithAnObstacleStaysWalkable)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 4, 4, 1.0f);
    AddFloor(b, 0, 0, 4, 4, 1.0f, false);
    // 4 units at 0.25 make 16 x 16 = 256 cells, so the grid meets this limit exactly and the build
    // must still succeed.
    b.gridCellLimit = 256;
    ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
    const std::vector<SpanValues> column = Column(b, 8, 8);
    ASSERT_EQ(column.size(), 1u);
    // The obstacle alone would give a top of 1 - 0.375 = 0.625 here; the floor's own surface at 1
    // has to survive the merge.
    EXPECT_EQ(column[0].top, 1.0f);
    EXPECT_EQ(column[0].flags, SPAN_WALKABLE);
}

// A floor with less headroom than Hc above a lower floor merges into one
// span; with more it is a second span of the column.
TEST_F(NavMeshVoxelize, StackedFloorsMergeBelowTheAgentHeight)
{
    // Each floor's span reaches 2 down. At 1.5 the upper one covers -0.5 to 1.5 and overlaps -2 to
    // 0, so they join; at 2.5 it ends at 0.5, clear of the lower top. Columns list the highest
    // span first.
    const struct {
        float upperZ;
        std::vector<SpanValues> column;
    } rows[] = {
        {1.5f, {{-2.0f, 1.5f, SPAN_WALKABLE}}},
        {2.5f, {{0.5f, 2.5f, SPAN_WALKABLE}, {-2.0f, 0.0f, SPAN_WALKABLE}}},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        AddFloor(b, 0, 0, 4, 4, 0.0f);
        AddFloor(b, 0, 0, 4, 4, row.upperZ);
        ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
        EXPECT_EQ(Column(b, 8, 8), row.column) << row.upperZ;
    }
}

// The reference of the voxelisation's row clip: each column clips the whole
// triangle by its four walls. Random walkable triangles, one at a time, with
// corners near cell borders and on them, must give the spans it gives.
TEST(NavMeshRowClip, EqualsFourClipsPerColumn)
{
    std::mt19937 random(77);
    std::uniform_int_distribution<int> quarter(0, 24);
    // The nudge reaches a little over twice the clip tolerance of 1/1152, about 0.00087, so
    // corners fall both within the tolerance of a border and just past it.
    std::uniform_real_distribution<float> nudge(-0.002f, 0.002f);
    auto coordinate = [&](bool onBorder) {
        return float(quarter(random)) * 0.25f + (onBorder ? 0.0f : nudge(random));
    };
    const float epsilon = 1.0f / 1152.0f;
    for (int32_t trial = 0; trial < 150; ++trial) {
        const bool onBorders = trial % 3 == 0;
        NavInputTriangle t = Tri(Vec3(coordinate(onBorders), coordinate(onBorders), nudge(random) * 100.0f),
                                 Vec3(coordinate(onBorders), coordinate(onBorders), nudge(random) * 100.0f),
                                 Vec3(coordinate(onBorders), coordinate(onBorders), nudge(random) * 100.0f));
        NavMeshBuilder b;
        // Corners reach 24 * 0.25 = 6 plus the nudge, and 26 cells cover 6.5, so the high side is
        // never cut off by the grid.
        NavTest::PrepareGrid(b, 26, 26);
        Geom::Polygon3 scratch;
        b.VoxelizeTriangle(scratch, 0, 0, 26, 26, t, true);
        for (int32_t y = 0; y < 26; ++y) {
            for (int32_t x = 0; x < 26; ++x) {
                Geom::Polygon3 p;
                p.points.Add(t.cornerA);
                p.points.Add(t.cornerB);
                p.points.Add(t.cornerC);
                const float xl = float(x) * 0.25f, xh = float(x + 1) * 0.25f;
                const float yl = float(y) * 0.25f, yh = float(y + 1) * 0.25f;
                // The normals point out of the cell and the clip keeps the side where the plane
                // value is not positive: -y + yl <= 0 leaves y >= yl.
                const Geom::Plane3 walls[4] = {{Vec3(0, -1, 0), yl}, {Vec3(1, 0, 0), -xh},
                                               {Vec3(0, 1, 0), -yh}, {Vec3(-1, 0, 0), xl}};
                bool covered = true;
                for (const Geom::Plane3& wall : walls) {
                    p.ClipByPlane(wall, nullptr, epsilon);
                    // A triangle that only touches the cell shrinks to fewer than three points.
                    // The loop stops there, and the column is expected to be empty.
                    covered = covered && p.points.count >= 3;
                    if (!covered)
                        break;
                }
                std::vector<SpanValues> expected;
                if (covered) {
                    float zmin = p.points[0].z, zmax = zmin;
                    for (const Vec3& q : p.points) {
                        zmin = std::min(zmin, q.z);
                        zmax = std::max(zmax, q.z);
                    }
                    // Heights snap outwards to steps of 1/8: a lowest point of -0.07 becomes
                    // -0.125 and, less the agent height of 2, a bottom of -2.125; a highest point
                    // of 0.1 becomes a top of 0.125.
                    expected.push_back({std::floor(zmin * 8.0f) / 8.0f - 2.0f, std::ceil(zmax * 8.0f) / 8.0f, W});
                }
                ASSERT_EQ(Column(b, x, y), expected) << "trial " << trial << " at " << x << ", " << y;
            }
        }
    }
}

}  // namespace
