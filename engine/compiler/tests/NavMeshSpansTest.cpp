/*
 * Checks how the navmesh builder stores voxel spans: one array of slots, with a linked list per
 * grid column that starts in cellHeads and runs through next. The tests add spans to a prepared
 * grid, free and reallocate slots, then compress the array, and after each step compare the lists
 * and slot numbers with hand-worked ones. Column (x, y) has the cell index y * width + x. Slot
 * numbers depend on the order of the calls, so reordering AddSpan lines changes the expected
 * values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using NavTest::AddFloor;
using NavTest::Column;
using NavTest::Hull;
using NavTest::SpanValues;

using NavMeshCompress = NavTest::NavMeshLogTest;

using NavTest::W;

// AddSpan's rules on one column: the spans already there (inserted in this
// order, so the last is the head), the new span, the column after it from its
// head, and the slot of each span of that column.
TEST(NavMeshAddSpan, MergeRules)
{
    // A merged span covers both ranges and takes the flags of the higher top; on equal tops the
    // new span's flags win. So {0, 2, 0} with {-1, 1.5, W} gives {-1, 2, 0}, as 2 is above 1.5,
    // while {0, 2, 0} with {1, 2, W} ends walkable.
    const struct {
        const char* name;
        std::vector<SpanValues> existing;
        SpanValues added;
        std::vector<SpanValues> column;
        std::vector<int32_t> slots;
    } rows[] = {
        {"strictly inside changes nothing", {{0, 3, W}}, {1, 2, 0}, {{0, 3, W}}, {0}},
        {"no contact below", {{2, 3, W}}, {0, 1, 0}, {{0, 1, 0}, {2, 3, W}}, {1, 0}},
        {"touching below merges", {{1, 2, 0}}, {0, 1, W}, {{0, 2, 0}}, {0}},
        {"touching above merges", {{0, 1, 0}}, {1, 2, W}, {{0, 2, W}}, {0}},
        {"bridge between two", {{0, 1, W}, {2, 3, 0}}, {1, 2, W}, {{0, 3, 0}}, {0}},
        {"bridge keeps the slot met last", {{2, 3, 0}, {0, 1, W}}, {1, 2, W}, {{0, 3, 0}}, {0}},
        {"walkable level with an obstacle top", {{0, 2, 0}}, {1, 2, W}, {{0, 2, W}}, {0}},
        {"obstacle level with a walkable top", {{0, 2, W}}, {-1, 2, 0}, {{-1, 2, 0}}, {0}},
        {"higher existing top keeps its flags", {{0, 2, 0}}, {-1, 1.5f, W}, {{-1, 2, 0}}, {0}},
        {"equal span takes the new flags", {{0, 2, W}}, {0, 2, 0}, {{0, 2, 0}}, {0}},
        {"equal bottom is not inside", {{0, 3, W}}, {0, 2, 0}, {{0, 3, W}}, {0}},
        {"contains two", {{0, 1, W}, {2, 3, W}, {5, 6, 0}}, {-1, 4, 0}, {{5, 6, 0}, {-1, 4, 0}}, {2, 0}},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        NavTest::PrepareGrid(b, 3, 3);
        // This span takes slot 0, which is why 1 is subtracted from the slots below. It also shows
        // up a merge that reaches into a foreign column.
        b.AddSpan(0, 0, 0.0f, 9.0f, W);  // another column, untouched
        for (const SpanValues& s : row.existing)
            b.AddSpan(1, 2, s.bottom, s.top, uint8_t(s.flags));
        b.AddSpan(1, 2, row.added.bottom, row.added.top, uint8_t(row.added.flags));
        EXPECT_EQ(Column(b, 1, 2), row.column) << row.name;
        std::vector<int32_t> slots;
        // Cell 7 is row 2 * width 3 + column 1. In the row "contains two" the list runs 2, 1, 0
        // before the new span; slots 1 and 0 are swallowed, the last one met is reused, and the
        // slots left are 2, 0.
        for (int32_t i = b.cellHeads[7]; i >= 0; i = b.spans[i].next) {
            slots.push_back(i - 1);
            EXPECT_EQ(b.spans[i].cell, 7);
            EXPECT_EQ(b.spans[i].region, -1);
            EXPECT_EQ(b.spans[i].area, -1);
        }
        EXPECT_EQ(slots, row.slots) << row.name;
        EXPECT_EQ(Column(b, 0, 0), (std::vector<SpanValues>{{0, 9, W}})) << row.name;
    }
}

TEST(NavMeshAddSpan, BridgeFreesTheOtherSlotForTheNextSpan)
{
    NavMeshBuilder b;
    NavTest::PrepareGrid(b, 2, 2);
    b.AddSpan(1, 1, 0, 1, W);   // slot 0
    b.AddSpan(1, 1, 2, 3, 0);   // slot 1, the head
    b.AddSpan(1, 1, 1, 2, W);
    // The list was 1, 0 and the walk meets slot 0 last, so the merged span lives there and slot 1
    // is marked free. The next allocation takes slot 1 again, and the one after it has to grow the
    // array to 3.
    ASSERT_EQ(b.cellHeads[3], 0);
    EXPECT_NE(b.spans[1].flags & SPAN_FREE, 0u);
    EXPECT_EQ(b.AllocSpan(), 1);
    EXPECT_EQ(b.spans[1].flags & SPAN_FREE, 0u);
    EXPECT_EQ(b.AllocSpan(), 2);
    EXPECT_EQ(b.spans.count, 3);
}

TEST(NavMeshAddSpan, ColumnsOutsideTheGridAddNothing)
{
    NavMeshBuilder b;
    NavTest::PrepareGrid(b, 3, 2);
    // Both coordinates need their own check before an index is formed: (3, 0) would give index 3,
    // which is the valid cell of (0, 1), and 3 + 2147483647 would overflow. The smallest int is
    // written as a subtraction because 2147483648 does not fit an int.
    const int32_t cells[][2] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {-2147483647 - 1, 0}, {2147483647, 1}};
    for (const auto& cell : cells)
        b.AddSpan(cell[0], cell[1], 0, 1, W);
    EXPECT_EQ(b.spans.count, 0);
    for (int32_t head : b.cellHeads)
        EXPECT_EQ(head, -1);
}

TEST(NavMeshSpanSlots, FreeingGivesBackTheSmallerIndexAndRelinks)
{
    NavMeshBuilder b;
    NavTest::PrepareGrid(b, 2, 2);
    b.AddSpan(0, 0, 0, 1, W);
    b.AddSpan(0, 0, 2, 3, W);
    b.AddSpan(0, 0, 4, 5, W);   // column 4 -> 2 -> 0 (slots 2, 1, 0)
    b.AddSpan(1, 0, 0, 1, W);   // slot 3
    b.AddSpan(1, 1, 0, 1, W);   // slot 4
    b.FreeSpan(1);              // the middle of the column
    EXPECT_EQ(Column(b, 0, 0), (std::vector<SpanValues>{{4, 5, W}, {0, 1, W}}));
    EXPECT_EQ(b.spans[2].next, 0);
    b.FreeSpan(3);
    EXPECT_TRUE(Column(b, 1, 0).empty());
    // The slots were freed as 1, then 3, so reuse of the latest one first would give 3 here. With
    // both taken, the next slot is a new one at the end, 5.
    EXPECT_EQ(b.AllocSpan(), 1);
    EXPECT_EQ(b.AllocSpan(), 3);
    EXPECT_EQ(b.AllocSpan(), 5);
    // Freeing a column's head moves the head on.
    b.FreeSpan(2);
    EXPECT_EQ(b.cellHeads[0], 0);
}

TEST_F(NavMeshCompress, FloorKeepsItsWalkableSpansInOrder)
{
    NavMeshBuilder b;
    AddFloor(b, 0, 0, 10, 10, 0);
    ASSERT_TRUE(b.BuildVoxelStage(Hull(), true));
    // The order is noted before compression, which moves spans to new slots, so that the packed
    // array can be compared with it entry by entry.
    std::vector<int32_t> walkableCells;
    for (const NavSpan& s : b.spans)
        if (s.flags == W)
            walkableCells.push_back(s.cell);
    // The floor fills 40 x 40 = 1600 columns. The border ring of 156 is not walkable, which leaves
    // 38 x 38 = 1444.
    ASSERT_EQ(walkableCells.size(), 1444u);

    b.CompressSpans();
    EXPECT_TRUE(Logged("156 non-walkable spans freed"));
    EXPECT_TRUE(Logged("compressed spans from 1600 to 1444"));
    ASSERT_EQ(b.spans.count, 1444);
    for (int32_t i = 0; i < b.spans.count; ++i) {
        EXPECT_EQ(b.spans[i].cell, walkableCells[i]) << i;
        EXPECT_EQ(b.spans[i].flags, W) << i;
        EXPECT_EQ(b.spans[i].next, -1) << i;
        EXPECT_EQ(b.cellHeads[b.spans[i].cell], i) << i;
    }
    int32_t emptyColumns = 0;
    for (int32_t head : b.cellHeads)
        emptyColumns += head == -1;
    EXPECT_EQ(emptyColumns, 156);
    // Packing leaves no free slot to reuse, so allocation continues at the end of the array.
    EXPECT_EQ(b.AllocSpan(), 1444);
}

// Column order survives the packing: free slots and obstacles in the middle
// of lists are squeezed out, the remaining links follow the same spans.
TEST_F(NavMeshCompress, ColumnsKeepTheirOrder)
{
    NavMeshBuilder b;
    NavTest::PrepareGrid(b, 2, 1);
    b.AddSpan(0, 0, 0, 1, W);    // 0
    b.AddSpan(1, 0, 0, 1, 0);    // 1, freed as an obstacle
    b.AddSpan(0, 0, 2, 3, 0);    // 2, freed as an obstacle
    b.AddSpan(1, 0, 2, 3, W);    // 3
    b.AddSpan(0, 0, 4, 5, W);    // 4
    b.AddSpan(1, 0, 6, 7, W);    // 5, then freed
    b.FreeSpan(5);
    // Slots 0, 3 and 4 survive and become 0, 1 and 2, so column 0 goes from 4, 2, 0 to 2, 0. Slot
    // 5 was already free: it counts among the 6 slots but not among the 2 obstacles freed.
    b.CompressSpans();
    EXPECT_TRUE(Logged("2 non-walkable spans freed"));
    EXPECT_TRUE(Logged("compressed spans from 6 to 3"));
    EXPECT_EQ(Column(b, 0, 0), (std::vector<SpanValues>{{4, 5, W}, {0, 1, W}}));
    EXPECT_EQ(Column(b, 1, 0), (std::vector<SpanValues>{{2, 3, W}}));
    EXPECT_EQ(b.cellHeads[0], 2);
    EXPECT_EQ(b.spans[2].next, 0);
    EXPECT_EQ(b.cellHeads[1], 1);
}

}  // namespace
