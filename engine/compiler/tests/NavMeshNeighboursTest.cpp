/*
 * Neighbour lookups between spans are checked on a hand-filled 3 x 3 grid, without running a
 * build. Each table row places one span to ask about and some others, runs one query and compares
 * the slots it answers, so the order of insertion matters: it fixes the slot numbers that the row
 * expects. A second test asks the same questions of a builder that has no grid.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using NavTest::W;

// All stands for the query that collects walkable neighbours on the four sides; the others ask for
// one direction and pass a bound.
enum class NavQuery { All, PosX, PosY, NegY };

struct PlacedSpan {
    int32_t col, row;
    float bottom, top;
    uint32_t flags;
};

// On a 3 x 3 grid: the span asked about (slot 0, top 0) at (col, row), the
// other spans in slots 1, 2, ... in the order given, and the slots the query
// answers (none for -1).
TEST(NavMeshNeighbours, Queries)
{
    const struct {
        const char* name;
        int32_t col, row;
        std::vector<PlacedSpan> placed;
        NavQuery query;
        // For +x and +y the bound is one past the last column or row allowed: from column 1, bound
        // 3 reaches column 2 and bound 2 does not. For -y it is the lowest row still allowed: from
        // row 1, bound 0 reaches row 0 and bound 1 does not. The query of all sides ignores it.
        int32_t bound;
        std::vector<int32_t> expected;
    } rows[] = {
        {"a step of 0.375 connects", 1, 1, {{2, 1, -2, 0.375f, W}}, NavQuery::PosX, 3, {1}},
        {"a step down of 0.375 connects", 1, 1, {{2, 1, -2, -0.375f, W}}, NavQuery::PosX, 3, {1}},
        {"a step of 0.5 does not", 1, 1, {{2, 1, -2, 0.5f, W}}, NavQuery::PosX, 3, {}},
        {"an obstacle does not", 1, 1, {{2, 1, -2, 0, 0}}, NavQuery::PosX, 3, {}},
        {"four in the order -y, -x, +x, +y", 1, 1,
         {{1, 2, -2, 0, W}, {2, 1, -2, 0, W}, {0, 1, -2, 0, W}, {1, 0, -2, 0, W}}, NavQuery::All, 0, {4, 3, 2, 1}},
        {"diagonals are no neighbours", 1, 1, {{0, 0, -2, 0, W}, {2, 2, -2, 0, W}}, NavQuery::All, 0, {}},
        {"gaps are left out", 1, 1, {{2, 1, -2, 0, W}, {1, 0, -2, 0.5f, W}}, NavQuery::All, 0, {1}},
        {"at the corner of the grid", 0, 0, {{1, 0, -2, 0, W}, {0, 1, -2, 0, W}}, NavQuery::All, 0, {1, 2}},
        {"an obstacle first in the column is passed over", 1, 1, {{2, 1, -2, 0, W}, {2, 1, 0.1f, 0.3f, 0}},
         NavQuery::PosX, 3, {1}},
        {"the first walkable span in the column wins", 1, 1, {{2, 1, -2, 0, W}, {2, 1, 0.125f, 0.25f, W}},
         NavQuery::PosX, 3, {2}},
        {"+x at the end column", 1, 1, {{2, 1, -2, 0, W}}, NavQuery::PosX, 2, {}},
        {"+x at the grid edge", 2, 1, {}, NavQuery::PosX, 10, {}},
        {"+y before the end row", 1, 1, {{1, 2, -2, 0, W}}, NavQuery::PosY, 3, {1}},
        {"+y at the end row", 1, 1, {{1, 2, -2, 0, W}}, NavQuery::PosY, 2, {}},
        {"+y at the grid edge", 1, 2, {}, NavQuery::PosY, 10, {}},
        {"-y at its bound row", 1, 1, {{1, 0, -2, 0, W}}, NavQuery::NegY, 0, {1}},
        {"-y below its bound row", 1, 1, {{1, 0, -2, 0, W}}, NavQuery::NegY, 1, {}},
        {"-y at the grid edge", 1, 0, {}, NavQuery::NegY, -5, {}},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        NavTest::PrepareGrid(b, 3, 3);
        // Added before the others so that it takes slot 0.
        b.AddSpan(row.col, row.row, -2.0f, 0.0f, W);
        for (const PlacedSpan& p : row.placed)
            b.AddSpan(p.col, p.row, p.bottom, p.top, uint8_t(p.flags));
        // Had two spans of one column been merged, the slot numbers in the table would no longer
        // fit, so this is settled before any query.
        ASSERT_EQ(b.spans.count, int32_t(row.placed.size()) + 1) << row.name;
        const NavSpan& span = b.spans[0];
        std::vector<int32_t> found;
        if (row.query == NavQuery::All) {
            int32_t neighbours[4];
            // The answers are packed at the front of the array and only the returned count of
            // entries is meaningful; the rest stays uninitialised.
            found.assign(neighbours, neighbours + b.GetWalkableNeighbours(span, neighbours));
        } else {
            const int32_t index = row.query == NavQuery::PosX   ? b.GetNeighbourPosX(span, row.bound)
                                  : row.query == NavQuery::PosY ? b.GetNeighbourPosY(span, row.bound)
                                                                : b.GetNeighbourNegY(span, row.bound);
            // A lone -1 becomes an empty list, so both kinds of query compare against the same
            // form of expectation.
            if (index >= 0)
                found.push_back(index);
        }
        EXPECT_EQ(found, row.expected) << row.name;
    }
}

// Without a grid (a new builder, a refused build) there are no neighbours.
TEST(NavMeshNeighbours, NoGridNoNeighbours)
{
    NavMeshBuilder b;
    NavSpan span;
    // The cell number is nonzero and the bounds below are wide, so that the missing grid is the
    // reason for the refusals and not the bounds.
    span.cell = 5;
    span.flags = W;
    int32_t neighbours[4];
    EXPECT_EQ(b.GetWalkableNeighbours(span, neighbours), 0);
    EXPECT_EQ(b.GetNeighbourPosX(span, 10), -1);
    EXPECT_EQ(b.GetNeighbourPosY(span, 10), -1);
    EXPECT_EQ(b.GetNeighbourNegY(span, -10), -1);
    EXPECT_FALSE(b.IsNearObstacle(span));
}

}  // namespace
