#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compiler/tests/NavMeshTestSupport.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;
using NavTest::AddFloor;
using NavTest::Hull;
using NavTest::PlaceRegionMap;
using NavTest::PlaceSpan;
using NavTest::PrepareGrid;

using NavMeshContours = NavTest::NavMeshLogTest;

// An outline point as a grid corner at height 0 (cell 0.25, origin 0).
struct NavCorner {
    int32_t x, y;
    bool junction;
};

std::vector<std::string> NavOutlineText(const Array<NavOutlinePoint>& outline)
{
    std::vector<std::string> text;
    for (const NavOutlinePoint& p : outline)
        text.push_back(std::to_string(p.position.x) + " " + std::to_string(p.position.y) + " " +
                       std::to_string(p.position.z) + (p.flags == OUTLINE_JUNCTION ? " J" : p.flags ? " ?" : ""));
    return text;
}

std::vector<std::string> NavCornerText(const std::vector<NavCorner>& corners)
{
    Array<NavOutlinePoint> outline;
    for (const NavCorner& c : corners)
        outline.Add(NavOutlinePoint{Vec3(0.25f * float(c.x), 0.25f * float(c.y), 0.0f),
                                    c.junction ? OUTLINE_JUNCTION : 0});
    return NavOutlineText(outline);
}

// Regions drawn as text (row 0 first), the contour stage alone on one tile.
TEST_F(NavMeshContours, OutlinesOfPlacedRegions)
{
    const std::vector<std::string> loneCell = {"...", ".a.", "..."};
    const struct {
        const char* name;
        std::vector<std::string> map;
        float simplifyThreshold;
        bool optimise;
        std::vector<std::vector<NavCorner>> outlines;
        int32_t spansLeft;
        const char* optimizeLine;
    } rows[] = {
        {"a lone cell walks its low corner, then +y, +x and -y",
         loneCell,
         0.0f,
         true,
         {{{1, 1, false}, {1, 2, false}, {2, 2, false}, {2, 1, false}}},
         1,
         "optimize: 1 loops"},
        {"a lone cell comes out empty; optimise frees it and passes again",
         loneCell,
         0.5f,
         true,
         {{}},
         0,
         "optimize: 2 loops"},
        {"without optimise an empty outline keeps its span", loneCell, 0.5f, false, {{}}, 1, nullptr},
        {"a 10 x 4 rectangle keeps its corners from the least",
         {"............", ".aaaaaaaaaa.", ".aaaaaaaaaa.", ".aaaaaaaaaa.", ".aaaaaaaaaa.", "............"},
         0.5f,
         true,
         {{{1, 1, false}, {1, 5, false}, {11, 5, false}, {11, 1, false}}},
         40,
         "optimize: 1 loops"},
        // (5, 5) is shared by three regions; where two meet at the void, -1 is the third.
        {"a corner of three regions is a junction in each",
         {"..........", ".aaaabbbb.", ".aaaabbbb.", ".aaaabbbb.", ".aaaabbbb.", ".cccccccc.", ".cccccccc.",
          ".cccccccc.", ".cccccccc.", ".........."},
         0.5f,
         true,
         {{{1, 5, true}, {5, 5, true}, {5, 1, true}, {1, 1, false}},
          {{5, 1, true}, {5, 5, true}, {9, 5, true}, {9, 1, false}},
          {{1, 5, true}, {1, 9, false}, {9, 9, false}, {9, 5, true}, {5, 5, true}}},
         64,
         "optimize: 1 loops"},
        // (5, 5) and (7, 5) end flat edges between a and b only: not junctions, simplified away.
        {"corners between two regions only are no junctions",
         {"............", ".aaaabbbbbb.", ".aaaabbbbbb.", ".aaaabbbbbb.", ".aaaabbbbbb.", ".aaaaaabbbb.",
          ".aaaaaabbbb.", ".aaaaaabbbb.", ".aaaaaabbbb.", "............"},
         0.5f,
         true,
         {{{7, 9, true}, {5, 1, true}, {1, 1, false}, {1, 9, false}},
          {{5, 1, true}, {7, 9, true}, {11, 9, false}, {11, 1, false}}},
         80,
         "optimize: 1 loops"},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        NavMeshBuilder b;
        PlaceRegionMap(b, row.map);
        b.hull.simplifyThreshold = row.simplifyThreshold;
        b.optimise = row.optimise;
        b.tileSize = 64;
        b.BuildContours();
        ASSERT_EQ(b.regions.count, int32_t(row.outlines.size())) << row.name;
        for (int32_t r = 0; r < b.regions.count; ++r) {
            EXPECT_EQ(NavOutlineText(b.regions[r].outline), NavCornerText(row.outlines[size_t(r)]))
                << row.name << ", region " << r;
            EXPECT_EQ(b.regions[r].area, -1) << row.name;
        }
        int32_t live = 0;
        for (const NavSpan& s : b.spans)
            live += (s.flags & SPAN_FREE) == 0;
        EXPECT_EQ(live, row.spansLeft) << row.name;
        if (row.optimizeLine) {
            EXPECT_TRUE(Logged(row.optimizeLine)) << row.name;
        } else {
            EXPECT_FALSE(LoggedPrefix("optimize:")) << row.name;
        }
        EXPECT_FALSE(LoggedPrefix("error:")) << row.name;
        EXPECT_FALSE(Logged("boundary walk error!")) << row.name;
    }
}

// The area of the region's first cell (row order) becomes the region's area.
TEST_F(NavMeshContours, TheRegionTakesTheAreaOfItsFirstCell)
{
    NavMeshBuilder b;
    PlaceRegionMap(b, {"......", ".aaaa.", ".aaaa.", ".aaaa.", "......"});
    b.spans[b.cellHeads[1 * 6 + 1]].area = 3;
    b.tileSize = 64;
    b.BuildContours();
    EXPECT_EQ(b.regions[0].area, 3);
}

// Whole builds: one floor inside a tile, and one across the tile border at x = 16.
TEST_F(NavMeshContours, FloorOutlines)
{
    const struct {
        float floorWidth;
        std::vector<std::vector<std::string>> outlines;
    } rows[] = {
        {10.0f, {{"0.250000 0.250000 0.000000", "0.250000 9.750000 0.000000", "9.750000 9.750000 0.000000",
                  "9.750000 0.250000 0.000000"}}},
        {20.0f,
         {{"16.000000 9.750000 0.000000 J", "16.000000 0.250000 0.000000 J", "0.250000 0.250000 0.000000",
           "0.250000 9.750000 0.000000"},
          {"16.000000 0.250000 0.000000 J", "16.000000 9.750000 0.000000 J", "19.750000 9.750000 0.000000",
           "19.750000 0.250000 0.000000"}}},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        AddFloor(b, 0, 0, row.floorWidth, 10, 0);
        b.Build(Hull(), true);
        ASSERT_EQ(b.regions.count, int32_t(row.outlines.size())) << row.floorWidth;
        for (int32_t r = 0; r < b.regions.count; ++r)
            EXPECT_EQ(NavOutlineText(b.regions[r].outline), row.outlines[size_t(r)]) << row.floorWidth << ", " << r;
    }
}

// A span placed for the corner tables: column, top, flags and region.
struct NavCornerSpan {
    int32_t x, y;
    float top;
    uint32_t flags;
    int32_t region;
};

// tops 0.3x + 0.15y over 3 x 3 columns, the measured span in the middle (index 4):
// summed in float, corners 2 and 3 would come out one unit in the last place off.
std::vector<NavCornerSpan> NavSlope()
{
    std::vector<NavCornerSpan> spans;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            spans.push_back({x, y, 0.3f * float(x) + 0.15f * float(y), SPAN_WALKABLE, 0});
    return spans;
}

// Corner heights: the mean, in double, of the span's top and the tops that
// touch each corner. Each row names the placed spans that count per corner.
TEST_F(NavMeshContours, CornerHeightsAverageTheSurfacesAtEachCorner)
{
    std::vector<NavCornerSpan> tooHigh = NavSlope(), notWalkable = NavSlope(), otherRegions = NavSlope();
    tooHigh[5].top = tooHigh[4].top + 2.0f;       // exactly agentHeight above: left out
    tooHigh[7].top = tooHigh[4].top - 1.875f;     // within it: counts
    notWalkable[1].flags = 0;
    for (NavCornerSpan& s : otherRegions)
        s.region = s.x + 3 * s.y;
    std::vector<NavCornerSpan> twoInAColumn = NavSlope();
    twoInAColumn.push_back({1, 0, 9.0f, SPAN_WALKABLE, 0});  // the column's head, out of reach
    const struct {
        const char* name;
        int32_t width, height;
        std::vector<NavCornerSpan> spans;
        int32_t measured;
        std::vector<int32_t> counted[4];
    } rows[] = {
        {"slope", 3, 3, NavSlope(), 4, {{4, 0, 1, 3}, {4, 1, 2, 5}, {4, 3, 6, 7}, {4, 5, 7, 8}}},
        {"beyond agentHeight", 3, 3, tooHigh, 4, {{4, 0, 1, 3}, {4, 1, 2}, {4, 3, 6, 7}, {4, 7, 8}}},
        {"not walkable", 3, 3, notWalkable, 4, {{4, 0, 3}, {4, 2, 5}, {4, 3, 6, 7}, {4, 5, 7, 8}}},
        {"any region", 3, 3, otherRegions, 4, {{4, 0, 1, 3}, {4, 1, 2, 5}, {4, 3, 6, 7}, {4, 5, 7, 8}}},
        {"the first span in reach", 3, 3, twoInAColumn, 4, {{4, 0, 1, 3}, {4, 1, 2, 5}, {4, 3, 6, 7}, {4, 5, 7, 8}}},
        {"at the grid's corner", 3, 3, NavSlope(), 0, {{0}, {0, 1}, {0, 3}, {0, 1, 3, 4}}},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        PrepareGrid(b, row.width, row.height);
        std::vector<int32_t> index;
        for (const NavCornerSpan& s : row.spans)
            index.push_back(PlaceSpan(b, s.x, s.y, s.top, s.region, s.flags));
        float heights[4];
        b.CornerHeights(b.spans[index[size_t(row.measured)]], heights);
        for (int32_t q = 0; q < 4; ++q) {
            double sum = 0.0;
            for (const int32_t k : row.counted[q])
                sum += double(row.spans[size_t(k)].top);
            EXPECT_EQ(heights[q], float(sum / double(row.counted[q].size()))) << row.name << ", corner " << q;
        }
    }
}

// Junctions: the distinct ids of the span, the three columns around the
// corner (their surface's region, -1 for none) and -1 for any column beyond
// the grid; more than two make a junction.
TEST_F(NavMeshContours, JunctionsCountTheRegionsAroundACorner)
{
    auto regionsOf = [](std::vector<int32_t> regions, std::vector<float> tops = {}) {
        std::vector<NavCornerSpan> spans;
        for (int32_t k = 0; k < 9; ++k)
            if (regions[size_t(k)] != -2)
                spans.push_back({k % 3, k / 3, tops.empty() ? 0.0f : tops[size_t(k)], SPAN_WALKABLE,
                                 regions[size_t(k)]});
        return spans;
    };
    const struct {
        const char* name;
        std::vector<NavCornerSpan> spans;  // -2: an empty column
        int32_t measuredX, measuredY;
        bool junction[4];
    } rows[] = {
        {"one region all round", regionsOf({0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, 1, {false, false, false, false}},
        {"three regions at corner 3", regionsOf({0, 0, 0, 0, 0, 1, 0, 2, 2}), 1, 1, {false, false, false, true}},
        {"two regions and the void", regionsOf({0, 0, 0, 0, 0, 0, 0, 1, -2}), 1, 1, {false, false, false, true}},
        {"a surface out of reach is the void",
         regionsOf({0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 2.0f}),
         1,
         1,
         {false, false, false, true}},
        {"a column beyond the grid counts at every corner",
         regionsOf({0, 0, 0, 0, 0, 0, 0, 0, 0}),
         0,
         1,
         {false, false, false, false}},
        // Corner 3 lies inside the grid, yet the columns beyond it count there too.
        {"beyond the grid, with a second region",
         regionsOf({0, 0, 0, 1, 0, 0, 0, 0, 0}),
         0,
         0,
         {false, false, true, true}},
    };
    for (const auto& row : rows) {
        NavMeshBuilder b;
        PrepareGrid(b, 3, 3);
        for (const NavCornerSpan& s : row.spans)
            PlaceSpan(b, s.x, s.y, s.top, s.region, s.flags);
        const NavSpan& measured = b.spans[b.cellHeads[row.measuredY * 3 + row.measuredX]];
        for (int32_t q = 0; q < 4; ++q)
            EXPECT_EQ(b.IsCornerJunction(measured, q), row.junction[q]) << row.name << ", corner " << q;
    }
}

// Outline heights on a slope: each corner the mean that CornerHeights gives
// for the span it is measured from, so neighbouring regions agree.
TEST_F(NavMeshContours, OutlineHeightsFollowASlope)
{
    NavMeshBuilder b;
    PrepareGrid(b, 6, 5);
    for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 1; x < 5; ++x)
            PlaceSpan(b, x, y, 0.3f * float(x) + 0.15f * float(y), x < 3 ? 0 : 1);
    b.regions.Resize(2);
    b.hull.simplifyThreshold = 0.0f;
    b.tileSize = 64;
    b.BuildContours();
    // Corner (3, 2), where the regions meet mid-edge: the mean of (2..3, 1..2).
    const double shared = (double(0.3f * 2.0f + 0.15f * 1.0f) + double(0.3f * 3.0f + 0.15f * 1.0f) +
                           double(0.3f * 2.0f + 0.15f * 2.0f) + double(0.3f * 3.0f + 0.15f * 2.0f)) /
                          4.0;
    int32_t found = 0;
    for (const NavRegion& r : b.regions) {
        for (const NavOutlinePoint& p : r.outline) {
            if (p.position.x == 0.75f && p.position.y == 0.5f) {
                EXPECT_EQ(p.position.z, float(shared));
                ++found;
            }
        }
    }
    EXPECT_EQ(found, 2);
}

}  // namespace
