/*
 * Checks the orders in which a BSP build ranks its data: split candidates by flag, axis and area,
 * polygons by area, and visportals by the zone they look into. The sorts rearrange arrays of
 * indices while the polygons and visportals stay in place, so expected results are written as
 * index lists. Square makes polygons whose area, normal and flags vary independently, which lets a
 * case change one key at a time. Where equal keys leave the order open, only the keys are
 * compared; where the order must be stable, std::stable_sort gives the reference.
 */
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

// A square of the given side in the plane z = 5; plane and flags are set
// apart, since the order reads the area from the points and the axis from
// the plane.
Polygon3 Square(float side, Vec3 normal = Vec3(0.0f, 0.0f, 1.0f), uint32_t flags = 0)
{
    Polygon3 poly;
    for (Vec3 p : {Vec3(0.0f, 0.0f, 5.0f), Vec3(0.0f, side, 5.0f), Vec3(side, side, 5.0f), Vec3(side, 0.0f, 5.0f)})
        poly.points.Add(p);
    poly.plane = Plane3(normal, -5.0f);
    poly.user1 = flags;
    return poly;
}

const Vec3 kUp(0.0f, 0.0f, 1.0f);
const Vec3 kSlanted(0.6f, 0.0f, 0.8f);
const Vec3 kAlmostUp(0.0f, 0.00034526698f, 0.99999994f);   // largest component just below 1

TEST(BspSplitCandidateLess, AxialTest)
{
    struct Case {
        Vec3 n;
        bool axial;
    } cases[] = {
        {{0.0f, 0.0f, 1.0f}, true},   {{0.0f, 0.0f, -1.0f}, true}, {{-1.0f, 0.0f, 0.0f}, true},
        {{0.0f, 1.0f, 0.0f}, true},   {kAlmostUp, false},          {{0.99999994f, 0.0f, 0.0f}, false},
        {kSlanted, false},            {{0.0f, 0.0f, 0.0f}, false}, {{0.5f, 0.5f, 1.0f}, true},
    };
    // One component of exactly 1 or -1 is enough, whatever the others hold, as (0.5, 0.5, 1)
    // shows. There is no tolerance: 0.99999994, the float just below 1, already fails.
    for (const Case& c : cases)
        EXPECT_EQ(IsAxialNormal(c.n), c.axial) << c.n.x << " " << c.n.y << " " << c.n.z;
}

TEST(BspSplitCandidateLess, OrdersByCsgFlagThenAxisThenArea)
{
    struct Case {
        const char* name;
        int32_t buildFlags;
        Polygon3 a, b;
        // The answers for (a, b) and for (b, a). Both false means equal rank; both true would
        // break the strict order a sort relies on.
        bool aFirst, bFirst;
    } cases[] = {
        {"equal area: axial before slanted", 0, Square(2.0f, kUp), Square(2.0f, kSlanted), true, false},
        {"0.99999994 is not axial", 0, Square(1.0f, kUp), Square(3.0f, kAlmostUp), true, false},
        {"two slanted: larger first", 0, Square(3.0f, kAlmostUp), Square(2.0f, kSlanted), true, false},
        {"two axial: larger first", 0, Square(2.0f, kUp), Square(3.0f, kUp), false, true},
        {"equal: neither first", 0, Square(2.0f, kUp), Square(2.0f, kUp), false, false},
        {"full build: no PF_CSG before PF_CSG, though smaller", BSP_FULL_BUILD, Square(1.0f, kUp),
         Square(3.0f, kUp, uint32_t(PF_CSG)), true, false},
        {"full build: no PF_CSG before PF_CSG, though slanted", BSP_FULL_BUILD, Square(1.0f, kSlanted),
         Square(3.0f, kUp, uint32_t(PF_CSG)), true, false},
        {"full build: both PF_CSG fall back to area", BSP_FULL_BUILD, Square(1.0f, kUp, uint32_t(PF_CSG)),
         Square(3.0f, kUp, uint32_t(PF_CSG)), false, true},
        {"bare build ignores PF_CSG", 0, Square(1.0f, kUp), Square(3.0f, kUp, uint32_t(PF_CSG)), false, true},
        {"other flag bits ignored", BSP_FULL_BUILD, Square(1.0f, kUp, ~uint32_t(PF_CSG)),
         Square(3.0f, kUp, 0x1002), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BspSplitCandidateLess(c.buildFlags, c.a, c.b), c.aFirst) << c.name;
        EXPECT_EQ(BspSplitCandidateLess(c.buildFlags, c.b, c.a), c.bFirst) << c.name;
    }
}

TEST(BspSplitCandidateLess, SortsANodesPolygonsThroughQuickSortBy)
{
    const std::vector<Polygon3> polys = {
        Square(1.0f, kSlanted),                     // 0
        Square(4.0f, kUp, uint32_t(PF_CSG)),         // 1
        Square(2.0f, kUp),                          // 2
        Square(5.0f, kSlanted),                     // 3
        Square(3.0f, kUp),                          // 4
        Square(6.0f, kSlanted, uint32_t(PF_CSG)),    // 5
    };
    struct Case {
        int32_t buildFlags;
        // Bare build: the axial squares 1, 4, 2 with sides 4, 3, 2, then the slanted 5, 3, 0 with
        // sides 6, 5, 1. Full build: the squares without PF_CSG come first, axial 4, 2 and slanted
        // 3, 0, then those with it, axial 1 and slanted 5.
        std::vector<int32_t> order;
    } cases[] = {
        {0, {1, 4, 2, 5, 3, 0}},
        {BSP_FULL_BUILD, {4, 2, 3, 0, 1, 5}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> indices(polys.size());
        std::iota(indices.begin(), indices.end(), 0);
        // The last index is inclusive, hence size - 1. No two squares rank equal, so the expected
        // order does not depend on the sort being stable.
        QuickSortBy(indices.data(), 0, int32_t(indices.size()) - 1, [&](int32_t a, int32_t b) {
            return BspSplitCandidateLess(c.buildFlags, polys[size_t(a)], polys[size_t(b)]);
        });
        EXPECT_EQ(indices, c.order) << c.buildFlags;
    }
}

TEST(SortPolysByArea, LargestFirstAndStableAmongEqualAreas)
{
    // 16: insertion only; 17: two runs merged; 10,000: runs of 5,000, longer
    // than the merge buffer's 3,500 indices, so they merge by rotation.
    for (int32_t n : {0, 1, 5, 16, 17, 100, 10000}) {
        std::mt19937 random{uint32_t(n)};
        std::vector<Polygon3> polys;
        // Only four sides, so areas of 1, 4, 9 and 16: larger inputs are full of ties, and an
        // unstable sort would show.
        for (int32_t i = 0; i < n; ++i)
            polys.push_back(Square(float(1 + random() % 4)));
        Array<int32_t> order;
        ASSERT_TRUE(SortPolysByArea(polys, order));

        std::vector<int32_t> reference(static_cast<size_t>(n));
        std::iota(reference.begin(), reference.end(), 0);
        std::stable_sort(reference.begin(), reference.end(),
                         [&](int32_t a, int32_t b) { return polys[size_t(a)].Area() > polys[size_t(b)].Area(); });
        EXPECT_EQ(std::vector<int32_t>(order.begin(), order.end()), reference) << n;
        // With n = 0 the loop does not run, so order[0] is not read from an empty array.
        for (const Polygon3& poly : polys)
            EXPECT_GE(polys[size_t(order[0])].Area(), poly.Area()) << n;
    }
}

TEST(SortPolysByArea, RefillsTheOrder)
{
    const std::vector<Polygon3> polys = {Square(1.0f), Square(3.0f), Square(2.0f), Square(3.0f)};
    Array<int32_t> order;
    // A stale entry that must be gone afterwards. Squares 1 and 3 tie at area 9 and keep their
    // input order, ahead of 2 and 0.
    order.Add(99);
    ASSERT_TRUE(SortPolysByArea(polys, order));
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.end()), (std::vector<int32_t>{1, 3, 2, 0}));
}

TEST(SortVisPortalsByZone, OrdersByTheZoneAcrossThePortal)
{
    // Leaf zones 2, 0, 1; each visportal looks from one leaf into another,
    // and only the leaf it looks into counts.
    BspTree tree;
    tree.leafs.Resize(3);
    const int32_t zones[] = {2, 0, 1};
    for (int32_t i = 0; i < 3; ++i)
        tree.leafs[i].zone = zones[i];
    struct Link {
        int32_t from, to;
    } links[] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 2}, {2, 1}};
    for (const Link& link : links) {
        BspVisPortal visportal;
        // Consecutive visportals share a portal: 0 and 1 get portal 0, 2 and 3 portal 1. Each pair
        // links the same two leafs in opposite directions.
        visportal.portal = tree.visportals.count / 2;
        visportal.fromLeaf = link.from;
        visportal.toLeaf = link.to;
        tree.visportals.Add(std::move(visportal));
    }
    std::vector<int32_t> order = {0, 1, 2, 3, 4, 5};
    // In input order the visportals look into zones 2, 0, 2, 1, 1, 0. Both bounds are inclusive.
    SortVisPortalsByZone(order.data(), 0, 5, tree);
    std::vector<int32_t> across;
    for (int32_t v : order)
        across.push_back(tree.leafs[tree.visportals[v].toLeaf].zone);
    EXPECT_EQ(across, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
    // The zones alone would also match if one index were doubled and another lost, so this checks
    // that each index is still there once.
    std::vector<int32_t> sortedOrder = order;
    std::sort(sortedOrder.begin(), sortedOrder.end());
    EXPECT_EQ(sortedOrder, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

    // A sub-range only: the entries around it stay.
    std::vector<int32_t> part = {5, 0, 4, 2, 1};
    // Sorts only the entries 0, 4, 2, which look into zones 2, 1, 2. Visportal 4 comes first; 0
    // and 2 tie and may stand either way round, so only their zones are checked.
    SortVisPortalsByZone(part.data(), 1, 3, tree);
    EXPECT_EQ(part[0], 5);
    EXPECT_EQ(part[4], 1);
    EXPECT_EQ(part[1], 4) << "the only one looking into zone 1";
    EXPECT_EQ(tree.leafs[tree.visportals[part[2]].toLeaf].zone, 2);
    EXPECT_EQ(tree.leafs[tree.visportals[part[3]].toLeaf].zone, 2);
}

}  // namespace
