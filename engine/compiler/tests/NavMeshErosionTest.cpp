#include <gtest/gtest.h>

#include <vector>

#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Box3;
using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;

using NavMeshAreas = NavTest::NavMeshLogTest;

// A 7 x 7 field of walkable spans of top 0 with one non-walkable span in the
// middle: its eight neighbours lose SPAN_WALKABLE when its top is within
// 2·S = 0.75 of theirs. The outer ring always does (the grid border).
TEST(NavMeshErosion, ObstacleOfAboutTheSameHeightErodesItsNeighbours)
{
    const struct {
        float obstacleTop;
        bool neighboursKept;
    } rows[] = {{0.5f, false}, {0.75f, false}, {-0.75f, false}, {0.875f, true}, {-0.875f, true}};
    for (const auto& row : rows) {
        NavMeshBuilder b;
        NavTest::PrepareGrid(b, 7, 7);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 7; ++x)
                if (x != 3 || y != 3)
                    b.AddSpan(x, y, -2.0f, 0.0f, SPAN_WALKABLE);
        b.AddSpan(3, 3, -2.0f, row.obstacleTop, 0);
        b.ErodeWalkable();
        for (const NavSpan& s : b.spans) {
            const int32_t x = s.cell % 7, y = s.cell / 7;
            const bool border = x == 0 || y == 0 || x == 6 || y == 6;
            const bool neighbour = x >= 2 && x <= 4 && y >= 2 && y <= 4 && s.cell != 24;
            const bool walkable = s.cell != 24 && !border && (!neighbour || row.neighboursKept);
            EXPECT_EQ(s.flags, walkable ? SPAN_WALKABLE : 0u) << row.obstacleTop << " at " << x << ", " << y;
        }
    }
}

// An obstacle anywhere in the neighbour's column counts, not only its head.
TEST(NavMeshErosion, ObstacleBehindAColumnHeadCounts)
{
    for (const uint32_t lowerFlags : {0u, SPAN_WALKABLE}) {
        NavMeshBuilder b;
        NavTest::PrepareGrid(b, 3, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                b.AddSpan(x, y, -2.0f, 0.0f, uint8_t(x == 2 && y == 1 ? lowerFlags : SPAN_WALKABLE));
        b.AddSpan(2, 1, 5.0f, 6.0f, SPAN_WALKABLE);  // the column's head
        EXPECT_EQ(b.IsNearObstacle(b.spans[b.cellHeads[4]]), lowerFlags == 0) << lowerFlags;
    }
}

TEST_F(NavMeshAreas, BoxesGiveTheirIdsToTheSpansTheyReach)
{
    const struct {
        const char* name;
        std::vector<Box3> boxes;
        int32_t expectedId;     // in the cells of [12, 24] x [12, 24]
    } rows[] = {
        {"box at the floor", {Box3(Vec3(4, 4, -1), Vec3(5, 5, 1))}, 0},
        {"box above the floor", {Box3(Vec3(4, 4, 1), Vec3(5, 5, 2))}, -1},
        {"later box wins", {Box3(Vec3(4, 4, -1), Vec3(5, 5, 1)), Box3(Vec3(4, 4, 0), Vec3(5, 5, 0))}, 1},
        {"empty box", {Box3()}, -1},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        AddFloor(b, 0, 0, 10, 10, 0);
        for (const Box3& box : row.boxes)
            b.AddArea(box);
        ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
        b.ApplyAreaBoxes();
        int32_t reached = 0;
        for (const NavSpan& s : b.spans) {
            const int32_t x = s.cell % 40, y = s.cell / 40;
            const bool inside = x >= 12 && x <= 24 && y >= 12 && y <= 24;
            EXPECT_EQ(s.area, inside ? row.expectedId : -1) << row.name << " at " << x << ", " << y;
            reached += s.area >= 0;
        }
        EXPECT_EQ(reached, row.expectedId >= 0 ? 13 * 13 : 0) << row.name;
    }
}

// Overlapping boxes: the later box wins where both reach, the earlier keeps
// the rest.
TEST_F(NavMeshAreas, OverlapGoesToTheLaterBox)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 10, 10, 0);
    b.AddArea(Box3(Vec3(1, 1, -1), Vec3(6, 6, 1)));
    b.AddArea(Box3(Vec3(4, 4, -1), Vec3(5, 5, 1)));
    ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
    b.ApplyAreaBoxes();
    EXPECT_EQ(b.spans[b.cellHeads[20 * 40 + 20]].area, 1);
    EXPECT_EQ(b.spans[b.cellHeads[8 * 40 + 8]].area, 0);
    EXPECT_EQ(b.spans[b.cellHeads[30 * 40 + 30]].area, -1);
}

}  // namespace
