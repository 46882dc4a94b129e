#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/PolygonSide.h"

namespace {

using BspTest::AxisSquare;
using BspTest::BuildTree;
using BspTest::CubeFaces;
using BspTest::Poly;
using BspTest::SpanOf;
using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

using BspTreeBuild = BspTest::LoggingTest;

TEST_F(BspTreeBuild, InwardCubeIsAChainOfSixSplitsAroundOneLeaf)
{
    BspTree tree;
    BuildTree(tree, CubeFaces(true));
    ASSERT_EQ(tree.nodes.count, 7);
    ASSERT_EQ(tree.leafs.count, 1);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const BspNode& node = tree.nodes[i];
        EXPECT_FALSE(node.IsLeafOrEmpty());
        EXPECT_EQ(node.front, i + 1);
        EXPECT_EQ(node.back, -1) << "solid behind every face";
        EXPECT_EQ(node.parent, i - 1);
        EXPECT_EQ(node.leaf, -1);
        EXPECT_GT(Geom::PlaneDistance(Vec3(0.0f, 0.0f, 0.0f), node.plane), 0.0f) << "the interior is in front";
    }
    EXPECT_EQ(tree.nodes[6].leaf, 0);
    EXPECT_EQ(tree.nodes[6].parent, 5);
    EXPECT_EQ(tree.nodes[6].plane, Plane3(Vec3(0.0f, 0.0f, 0.0f), 0.0f));
    EXPECT_EQ(tree.leafs[0].node, 6);
    EXPECT_EQ(tree.splitCount, 0);
    EXPECT_EQ(tree.bounds, Geom::Box3(Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f)));
    EXPECT_EQ(tree.planes.Count(), 12) << "six planes, each with its negation";

    tree.LogStats();
    EXPECT_TRUE(Logged("BSP stats: max depth 6 avg depth 6.0"));
}

TEST_F(BspTreeBuild, OutwardCubeHasASolidInteriorAndSixEmptyLeafs)
{
    BspTree tree;
    BuildTree(tree, CubeFaces(false));
    ASSERT_EQ(tree.nodes.count, 12);
    ASSERT_EQ(tree.leafs.count, 6);
    // Pre-order with the front side first: each split's front leaf comes
    // right after it, its back child after that.
    for (int32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const BspNode& split = tree.nodes[2 * k];
        EXPECT_EQ(split.front, 2 * k + 1);
        EXPECT_EQ(split.back, k < 5 ? 2 * k + 2 : -1);
        EXPECT_EQ(tree.nodes[2 * k + 1].leaf, k);
        EXPECT_EQ(tree.leafs[k].node, 2 * k + 1);
        EXPECT_LT(Geom::PlaneDistance(Vec3(0.0f, 0.0f, 0.0f), split.plane), 0.0f);
    }
    EXPECT_EQ(tree.FindLeaf(Vec3(0.0f, 0.0f, 0.0f), 0), -1) << "the interior is solid";
    tree.LogStats();
    EXPECT_TRUE(Logged("BSP stats: max depth 6 avg depth 3.5"));
}

TEST_F(BspTreeBuild, NothingToSplitLeavesASolidRoot)
{
    struct Case {
        const char* name;
        std::vector<Polygon3> polys;
    } cases[] = {
        {"no polygons", {}},
        {"only degenerate polygons",
         {Poly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), Poly({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}})}},
        // A plane that equals nothing, itself included, is never consumed by a split.
        {"a polygon with an infinite corner", {Poly({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {INFINITY, 0, 0}})}},
    };
    for (const Case& c : cases) {
        BspTree tree;
        BuildTree(tree, CubeFaces(true));
        BuildTree(tree, c.polys, {Vec3(1.0f, 2.0f, 3.0f)});
        ASSERT_EQ(tree.nodes.count, 1) << c.name;
        EXPECT_EQ(tree.leafs.count, 0) << c.name;
        EXPECT_TRUE(tree.nodes[0].IsLeafOrEmpty()) << c.name;
        EXPECT_EQ(tree.nodes[0].leaf, -1) << c.name;
        EXPECT_EQ(tree.nodes[0].plane, Plane3(Vec3(0.0f, 0.0f, 0.0f), 0.0f)) << c.name;
        EXPECT_EQ(tree.FindLeaf(Vec3(0.0f, 0.0f, 0.0f), 0), -1) << c.name;
    }
    log.lines.clear();
    BspTree empty;
    empty.LogStats();
    EXPECT_TRUE(log.lines.empty()) << "no nodes, no statistics";
}

TEST_F(BspTreeBuild, BuildClearsTheCancelRequestAndCopiesItsInput)
{
    BspTree tree;
    tree.RequestCancel();
    const std::vector<Polygon3> faces = CubeFaces(true);
    BuildTree(tree, faces);
    EXPECT_EQ(tree.cancel, 0);
    EXPECT_EQ(tree.nodes.count, 7);
    for (const Polygon3& face : faces)
        EXPECT_EQ(face.user0, 0u) << "the caller's polygons are not numbered";
}

TEST_F(BspTreeBuild, PlanesSnapToEarlierLargerPlanes)
{
    // A polygon within 1/1152 of the plane of a larger one takes that plane,
    // or its negation stored with it when it faces the other way; its points
    // stay where they are.
    const float offset = 0.0005f;
    const Polygon3 large = AxisSquare(Vec3(0, 0, 0), 2, 4.0f);
    struct Case {
        const char* name;
        float z;
        float facing;
        bool snaps;
    } cases[] = {
        {"same facing, within the epsilon", offset, 1.0f, true},
        {"opposite facing, within the epsilon", offset, -1.0f, true},
        {"same facing, beyond the epsilon", 0.002f, 1.0f, false},
    };
    for (const Case& c : cases) {
        BspTree tree;
        Array<Polygon3> polys;
        polys.Add(AxisSquare(Vec3(0, 0, c.z), 2, 1.0f, c.facing));  // smaller, but listed first
        polys.Add(large);
        const Polygon3 small = polys[0];
        tree.SnapInputPlanes(polys);
        EXPECT_EQ(polys[1].plane, large.plane) << c.name;
        if (c.snaps) {
            EXPECT_EQ(polys[0].plane, c.facing > 0 ? large.plane : -large.plane) << c.name;
            EXPECT_EQ(tree.planes.Count(), 2) << c.name;
        } else {
            EXPECT_EQ(polys[0].plane, small.plane) << c.name;
            EXPECT_EQ(tree.planes.Count(), 4) << c.name;
        }
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(polys[0].points[k], small.points[k]) << c.name;
        // Insertion order: the larger plane first, each followed by its negation.
        EXPECT_EQ(tree.planes.KeyAt(0), large.plane) << c.name;
        EXPECT_EQ(tree.planes.KeyAt(1), -large.plane) << c.name;
    }

    // Through a whole build the snapped polygon is consumed by the large
    // one's split, and its points still count for the bounds.
    BspTree tree;
    BuildTree(tree, {AxisSquare(Vec3(0, 0, offset), 2, 1.0f), large});
    EXPECT_EQ(tree.nodes.count, 2);
    EXPECT_EQ(tree.bounds.maxv.z, offset);
}

TEST_F(BspTreeBuild, WeldingDropsDegeneratePolygonsByMovingTheLastOne)
{
    BspTree tree;
    Array<Polygon3> polys;
    polys.Add(Poly({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));           // collinear
    polys.Add(AxisSquare(Vec3(0, 0, 0), 2, 1.0f));
    polys.Add(AxisSquare(Vec3(5, 0, 0), 0, 1.0f));
    polys.Add(Poly({{0, 0, 9}, {0, 0, 9}, {1, 0, 9}, {1, 0, 9}}));  // repeated points
    polys.Add(AxisSquare(Vec3(0, 7, 0), 1, 1.0f));
    for (int32_t i = 0; i < polys.count; ++i)
        polys[i].user0 = uint32_t(i);
    tree.WeldInput(polys);
    ASSERT_EQ(polys.count, 3);
    EXPECT_EQ(polys[0].user0, 4u);
    EXPECT_EQ(polys[1].user0, 1u);
    EXPECT_EQ(polys[2].user0, 2u);
    EXPECT_EQ(tree.welder.Count(), 12 + 4) << "the dropped polygons' points were welded too";
}

TEST_F(BspTreeBuild, LargeNodesOfferAtMostThreeAxisPlanes)
{
    // 300 small squares and 300 points: 600 > 512, so the three axis planes
    // through the point nearest the centre join the 128 polygon planes, the
    // first time only.
    std::vector<Polygon3> polys;
    std::vector<Vec3> points;
    for (int32_t i = 0; i < 300; ++i) {
        polys.push_back(AxisSquare(Vec3(float(i % 20) * 3.0f, float(i / 20) * 3.0f, float(i % 7)), 2, 0.5f));
        points.push_back(Vec3(float(i % 13), float(i % 17), 40.0f + float(i % 5)));
    }
    BspTree tree;
    Array<BspSplitPlane> candidates;
    tree.GatherSplitPlanes(SpanOf(polys), SpanOf(points), candidates);
    ASSERT_EQ(candidates.count, 131);
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_TRUE(candidates[i].fromPolygon);
    for (int32_t axis = 0; axis < 3; ++axis) {
        const BspSplitPlane& axial = candidates[128 + axis];
        EXPECT_FALSE(axial.fromPolygon);
        EXPECT_EQ(axial.plane.n[axis], 1.0f);
        EXPECT_EQ(axial.plane.n[(axis + 1) % 3], 0.0f);
    }
    EXPECT_EQ(tree.planes.Count(), 6);
    tree.GatherSplitPlanes(SpanOf(polys), SpanOf(points), candidates);
    EXPECT_EQ(candidates.count, 128) << "axis planes already in the set are not offered again";

    points.resize(212);  // 512: not a large node
    BspTree small;
    small.GatherSplitPlanes(SpanOf(polys), SpanOf(points), candidates);
    EXPECT_EQ(candidates.count, 128);
}

TEST_F(BspTreeBuild, AxisPlanesThroughThePointNearestTheCentre)
{
    // Box of everything: (0, 0, 0) to (10, 10, 10); the polygon point
    // (4, 5, 5) is nearest the centre and wins over the later point at the
    // same distance (6, 5, 5).
    std::vector<Polygon3> polys(600, Poly({{0, 0, 0}, {10, 0, 0}, {10, 10, 10}}));
    polys[0] = Poly({{4, 5, 5}, {0, 0, 0}, {10, 0, 0}});
    std::vector<Vec3> points = {Vec3(6, 5, 5)};
    BspTree tree;
    Array<BspSplitPlane> candidates;
    tree.GatherSplitPlanes(SpanOf(polys), SpanOf(points), candidates);
    ASSERT_EQ(candidates.count, 128 + 3);
    EXPECT_EQ(candidates[128].plane, Plane3(Vec3(1, 0, 0), -4.0f));
    EXPECT_EQ(candidates[129].plane, Plane3(Vec3(0, 1, 0), -5.0f));
    EXPECT_EQ(candidates[130].plane, Plane3(Vec3(0, 0, 1), -5.0f));
}

TEST_F(BspTreeBuild, AxisPlanesThatDivideNoPolygonAreNeverScored)
{
    // Two squares facing +z at z = 0 and z = 1, both at x in [1, 3]; ten
    // points on either side of x = 0. The polygon plane z = 0 costs
    // |21 - 0| - 8 = 13; the axis plane x = 0 would cost |12 - 10| = 2 on
    // the points, but it has both squares in front and splits nothing.
    const std::vector<Polygon3> polys = {AxisSquare(Vec3(2, 0, 0), 2, 1.0f), AxisSquare(Vec3(2, 0, 1), 2, 1.0f)};
    std::vector<Vec3> points;
    for (int32_t i = 0; i < 10; ++i) {
        points.push_back(Vec3(-5.0f, float(i), 0.5f));
        points.push_back(Vec3(5.0f, float(i), 0.5f));
    }
    BspTree tree;
    const BspSplitPlane polygonPlane{polys[0].plane, true, false};
    const BspSplitPlane xAxis{Plane3(Vec3(1, 0, 0), 0.0f), false, false};
    const BspSplitPlane dividing{Plane3(Vec3(0, 0, 1), -0.5f), false, false};
    const BspPlaneSides sides = BspTree::CountPlaneSides(SpanOf(polys), SpanOf(points), polygonPlane.plane);
    EXPECT_EQ(sides.front, 21);
    EXPECT_EQ(sides.back, 0);
    EXPECT_EQ(sides.onPlane, 1);
    EXPECT_EQ(sides.spanning, 0);
    const BspPlaneSides xSides = BspTree::CountPlaneSides(SpanOf(polys), SpanOf(points), xAxis.plane);
    EXPECT_EQ(xSides.front, 12);
    EXPECT_EQ(xSides.back, 10);

    const BspSplitPlane skipped[] = {polygonPlane, xAxis};
    EXPECT_EQ(tree.ChooseSplitPlane(SpanOf(polys), SpanOf(points), skipped), 0);
    // The axis plane z = 0.5 has one square on each side: scored, and the
    // points lying in it make it the cheapest.
    const BspSplitPlane scored[] = {polygonPlane, xAxis, dividing};
    EXPECT_EQ(tree.ChooseSplitPlane(SpanOf(polys), SpanOf(points), scored), 2);
    // The same plane offered as a polygon plane is always scored.
    const BspSplitPlane asPolygon[] = {polygonPlane, {xAxis.plane, true, false}};
    EXPECT_EQ(tree.ChooseSplitPlane(SpanOf(polys), SpanOf(points), asPolygon), 1);
}

TEST_F(BspTreeBuild, TheFirstOfEqualCostsWins)
{
    // Facing squares at z = 0 (+z) and z = 1 (-z): each has the other in
    // front and costs |1 - 0| - 8 = -7.
    const std::vector<Polygon3> polys = {AxisSquare(Vec3(0, 0, 0), 2, 1.0f), AxisSquare(Vec3(0, 0, 1), 2, 1.0f, -1.0f)};
    BspTree tree;
    const BspSplitPlane a{polys[0].plane, true, false}, b{polys[1].plane, true, false};
    const BspSplitPlane ab[] = {a, b}, ba[] = {b, a};
    EXPECT_EQ(tree.ChooseSplitPlane(SpanOf(polys), {}, ab), 0);
    EXPECT_EQ(tree.ChooseSplitPlane(SpanOf(polys), {}, ba), 0);

    // In a build the candidate order decides: the larger square comes first.
    struct Case {
        float sizeA, sizeB;
        int32_t rootFrom;
    } cases[] = {{2.0f, 1.0f, 0}, {1.0f, 2.0f, 1}};
    for (const Case& c : cases) {
        const std::vector<Polygon3> sized = {AxisSquare(Vec3(0, 0, 0), 2, c.sizeA),
                                             AxisSquare(Vec3(0, 0, 1), 2, c.sizeB, -1.0f)};
        BspTree built;
        BuildTree(built, sized);
        EXPECT_EQ(built.nodes[0].plane, sized[size_t(c.rootFrom)].plane) << c.rootFrom;
    }
}

TEST_F(BspTreeBuild, FullBuildsSplitByNonCsgPolygonsFirst)
{
    // The larger square carries PF_CSG: a bare tree splits by it first, a full
    // build by the smaller square without the flag.
    const std::vector<Polygon3> polys = {AxisSquare(Vec3(0, 0, 0), 2, 3.0f, 1.0f, PF_CSG),
                                         AxisSquare(Vec3(0, 0, 1), 2, 1.0f, -1.0f)};
    BspTree bare;
    BuildTree(bare, polys);
    EXPECT_EQ(bare.nodes[0].plane, polys[0].plane);
    BspBuildParams full;
    full.flags = BSP_FULL_BUILD;
    BspTree fullTree(full);
    BuildTree(fullTree, polys);
    EXPECT_EQ(fullTree.nodes[0].plane, polys[1].plane);
}

TEST_F(BspTreeBuild, PortalAndHintPolygonsBehindASplitter)
{
    // A solid splitter with only a hint polygon behind it leaves solid space
    // there; a portal splitter keeps what lies behind it.
    const Polygon3 hintBehind = AxisSquare(Vec3(0, 0, -2), 2, 1.0f, 1.0f, PF_HINT);
    {
        BspTree tree;
        BuildTree(tree, {AxisSquare(Vec3(0, 0, 0), 2, 2.0f), hintBehind});
        ASSERT_EQ(tree.nodes.count, 2);
        EXPECT_EQ(tree.nodes[0].back, -1);
        EXPECT_EQ(tree.nodes[1].leaf, 0);
    }
    {
        BspTree tree;
        BuildTree(tree, {AxisSquare(Vec3(0, 0, 0), 2, 2.0f, 1.0f, PF_PORTAL), hintBehind});
        // 0 portal split: front leaf 1, back 2 = hint split: front leaf 3,
        // back leaf 4 (behind a hint there is no solid space).
        ASSERT_EQ(tree.nodes.count, 5);
        EXPECT_EQ(tree.nodes[0].front, 1);
        EXPECT_EQ(tree.nodes[0].back, 2);
        EXPECT_EQ(tree.nodes[2].front, 3);
        EXPECT_EQ(tree.nodes[2].back, 4);
        EXPECT_EQ(tree.nodes[4].leaf, 2);
        EXPECT_EQ(tree.leafs[2].node, 4);
    }
    {
        // A portal alone: an empty leaf on either side.
        BspTree tree;
        BuildTree(tree, {AxisSquare(Vec3(0, 0, 0), 2, 2.0f, 1.0f, PF_PORTAL)});
        ASSERT_EQ(tree.nodes.count, 3);
        EXPECT_EQ(tree.nodes[tree.nodes[0].back].leaf, 1);
    }
    {
        // A solid polygon behind the solid splitter keeps the back side.
        BspTree tree;
        BuildTree(tree, {AxisSquare(Vec3(0, 0, 0), 2, 2.0f), AxisSquare(Vec3(0, 0, -2), 2, 1.0f)});
        EXPECT_EQ(tree.nodes[0].back, 2);
    }
}

TEST_F(BspTreeBuild, SpanningPolygonsAreCutIntoTwoPieces)
{
    BspTree tree;
    const Plane3 split(Vec3(1, 0, 0), 0.0f);
    Polygon3 spanning = AxisSquare(Vec3(0, 0, 3), 2, 1.0f, 1.0f, PF_PORTAL | PF_PORTAL_DAMP_MASK);
    spanning.user0 = 17;
    Array<Polygon3> polys;
    polys.Add(spanning);
    polys.Add(AxisSquare(Vec3(0, 0, 0), 0, 1.0f));                  // in the plane: consumed
    polys.Add(AxisSquare(Vec3(0, 0, 0), 0, 1.0f, -1.0f));           // in the negated plane: consumed
    polys.Add(AxisSquare(Vec3(0.0005f, 5, 0), 0, 1.0f));            // within the epsilon: consumed
    polys.Add(AxisSquare(Vec3(4, 0, 0), 0, 1.0f));                  // in front
    polys.Add(AxisSquare(Vec3(-4, 0, 0), 0, 1.0f));                 // behind
    const std::vector<Vec3> points = {Vec3(0.0008f, 0, 0), Vec3(2, 0, 0), Vec3(-2, 0, 0), Vec3(-0.0008f, 1, 1)};
    Array<Polygon3> front, back;
    Array<Vec3> frontPoints, backPoints;
    tree.PartitionBySplitPlane(split, polys, SpanOf(points), front, back, frontPoints, backPoints);
    EXPECT_EQ(polys.count, 0);
    EXPECT_EQ(tree.splitCount, 1);
    ASSERT_EQ(front.count, 2);
    ASSERT_EQ(back.count, 2);
    for (const Polygon3* piece : {&front[0], &back[0]}) {
        EXPECT_EQ(piece->points.count, 4);
        EXPECT_EQ(piece->plane, spanning.plane);
        EXPECT_EQ(piece->user0, 17u);
        EXPECT_EQ(BspInputFlags(*piece), PF_PORTAL | PF_PORTAL_DAMP_MASK);
    }
    for (const Vec3& p : front[0].points)
        EXPECT_GE(p.x, 0.0f);
    for (const Vec3& p : back[0].points)
        EXPECT_LE(p.x, 0.0f);
    EXPECT_EQ(front[1].points[0].x, 4.0f);
    EXPECT_EQ(back[1].points[0].x, -4.0f);
    EXPECT_EQ(tree.welder.Count(), 2) << "the two crossings, shared by both pieces";
    ASSERT_EQ(frontPoints.count, 1);
    ASSERT_EQ(backPoints.count, 1);
    EXPECT_EQ(frontPoints[0], Vec3(2, 0, 0));
    EXPECT_EQ(backPoints[0], Vec3(-2, 0, 0));

    // In a build: the big x = 0 square splits first and cuts the small one.
    BspTree built;
    BuildTree(built, {AxisSquare(Vec3(0, 0, 0), 0, 5.0f), AxisSquare(Vec3(0, 0, 2), 2, 1.0f)});
    EXPECT_EQ(built.splitCount, 1);
    EXPECT_EQ(built.nodes[0].plane, AxisSquare(Vec3(0, 0, 0), 0, 5.0f).plane);
    EXPECT_EQ(built.nodes[1].plane, AxisSquare(Vec3(0, 0, 2), 2, 1.0f).plane) << "the front piece kept its plane";
}

TEST_F(BspTreeBuild, AddPlaneUnique)
{
    const Plane3 p(Vec3(0, 0, 1), -2.0f);
    // Tilted planes through (0, 0, 2) at their point nearest the origin.
    const Vec3 tilted = Vec3(0.1f, 0.0f, 1.0f).Normalized();   // dot with +z 0.995
    const Vec3 steep = Vec3(0.2f, 0.0f, 1.0f).Normalized();    // dot 0.981
    struct Case {
        const char* name;
        Plane3 plane;
        bool present;
    } cases[] = {
        {"the plane itself", p, true},
        {"its exact negation", -p, true},
        {"-0 in place of +0", Plane3(Vec3(-0.0f, 0, 1), -2.0f), true},
        {"near: within 1/1152 at the point nearest the origin", Plane3(Vec3(0, 0, 1), -2.0008f), true},
        {"near: tilted by 0.995", Plane3(tilted, -2.0f / tilted.z), true},
        {"parallel beyond 1/1152", Plane3(Vec3(0, 0, 1), -2.001f), false},
        {"tilted by 0.981", Plane3(steep, -2.0f / steep.z), false},
        {"near the stored negation", Plane3(Vec3(0, 0, -1), 2.0008f), true},
        {"facing away beyond 1/1152", Plane3(Vec3(0, 0, -1), 2.001f), false},
    };
    for (const Case& c : cases) {
        BspTree tree;
        EXPECT_FALSE(tree.AddPlaneUnique(p));
        ASSERT_EQ(tree.planes.Count(), 2);
        EXPECT_EQ(tree.AddPlaneUnique(c.plane), c.present) << c.name;
        if (c.present) {
            EXPECT_EQ(tree.planes.Count(), 2) << c.name;
        } else {
            ASSERT_EQ(tree.planes.Count(), 4) << c.name;
            EXPECT_EQ(tree.planes.KeyAt(2), c.plane) << c.name;
            EXPECT_EQ(tree.planes.KeyAt(3), -c.plane) << c.name;
            EXPECT_TRUE(tree.AddPlaneUnique(c.plane)) << c.name;
        }
    }
}

TEST_F(BspTreeBuild, NodesArePreOrderedFrontFirst)
{
    // A at z = 0 splits first; B (x = 0, above) splits the front side, C
    // (y = 0, below) the back side.
    const std::vector<Polygon3> polys = {AxisSquare(Vec3(0, 0, 0), 2, 5.0f), AxisSquare(Vec3(0, 0, 2), 0, 1.0f),
                                         AxisSquare(Vec3(0, 0, -2), 1, 1.0f)};
    BspTree tree;
    BuildTree(tree, polys);
    struct Expected {
        int32_t leaf, front, back, parent;
    } expected[] = {{-1, 1, 3, -1}, {-1, 2, -1, 0}, {0, -1, -1, 1}, {-1, 4, -1, 0}, {1, -1, -1, 3}};
    ASSERT_EQ(tree.nodes.count, 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(tree.nodes[i].leaf, expected[i].leaf) << i;
        EXPECT_EQ(tree.nodes[i].front, expected[i].front) << i;
        EXPECT_EQ(tree.nodes[i].back, expected[i].back) << i;
        EXPECT_EQ(tree.nodes[i].parent, expected[i].parent) << i;
    }
    EXPECT_EQ(tree.nodes[0].plane, polys[0].plane);
    EXPECT_EQ(tree.nodes[1].plane, polys[1].plane);
    EXPECT_EQ(tree.nodes[3].plane, polys[2].plane);
}

}  // namespace
