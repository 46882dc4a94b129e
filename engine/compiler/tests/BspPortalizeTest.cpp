#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/PolygonSide.h"

namespace {

using BspTest::AxisSquare;
using BspTest::BuildTree;
using BspTest::CubeFaces;
using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

constexpr uint64_t kRoomDamping = 5;

// The cube [-1, 1]^3 facing in, halved at x = 0 by one more polygon.
std::vector<Polygon3> HalvedRoom(uint64_t dividerFlags)
{
    std::vector<Polygon3> polys = CubeFaces(true);
    polys.push_back(AxisSquare(Vec3(0.0f, 0.0f, 0.0f), 0, 1.0f, 1.0f, dividerFlags));
    return polys;
}

BspTree FullTree()
{
    BspBuildParams params;
    params.flags = BSP_FULL_BUILD;
    return BspTree(params);
}

class BspPortalize : public BspTest::LoggingTest {
protected:
    // The logged lines that match any of patterns, in order.
    std::vector<std::string> Matching(const std::vector<std::string>& patterns) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            for (const std::string& pattern : patterns)
                if (std::regex_match(line, std::regex(pattern)))
                    found.push_back(line);
        return found;
    }
};

TEST_F(BspPortalize, HalvedRoomHasOnePortalTwoVisportalsAndTwoZones)
{
    BspTree tree = FullTree();
    BuildTree(tree, HalvedRoom(PF_PORTAL | kRoomDamping << PF_PORTAL_DAMP_SHIFT));
    ASSERT_EQ(tree.leafs.count, 2);
    // One leaf portal, then the two zone-portal windings.
    ASSERT_EQ(tree.portals.count, 3);
    const BspPortal& portal = tree.portals[0];
    EXPECT_EQ(tree.leafs[0].portals.count, 1);
    EXPECT_EQ(tree.leafs[1].portals.count, 1);
    EXPECT_EQ(tree.leafs[0].portals[0], 0);
    EXPECT_EQ(tree.leafs[1].portals[0], 0);
    EXPECT_NE(portal.leafA, portal.leafB);
    EXPECT_EQ(portal.winding.points.count, 4);
    EXPECT_NEAR(portal.winding.Area(), 4.0f, 1e-5f);
    EXPECT_EQ(std::abs(portal.winding.plane.n.x), 1.0f);
    EXPECT_EQ(portal.winding.plane.d, 0.0f);

    for (const Polygon3& face : CubeFaces(true)) {
        Array<Polygon3> fragments;
        tree.MakeBaseWinding(face.plane, fragments[fragments.Add(Polygon3())]);
        tree.ClipPortal(fragments, 0);
        EXPECT_EQ(fragments.count, 0) << "a box face's base winding ends in solid space";
    }

    ASSERT_EQ(tree.visportals.count, 2);
    EXPECT_EQ(tree.visportals[0].fromLeaf, 0);
    EXPECT_EQ(tree.visportals[0].toLeaf, 1);
    EXPECT_EQ(tree.visportals[1].fromLeaf, 1);
    EXPECT_EQ(tree.leafs[0].visportals[0], 0);
    EXPECT_EQ(tree.leafs[1].visportals[0], 1);
    EXPECT_NE(tree.visportals[0].side, tree.visportals[1].side);

    ASSERT_EQ(tree.zones.count, 2);
    EXPECT_NE(tree.leafs[0].zone, tree.leafs[1].zone);
    ASSERT_EQ(tree.zonePortals.count, 2);
    for (int32_t z = 0; z < 2; ++z) {
        SCOPED_TRACE(z);
        const BspZonePortal& zonePortal = tree.zonePortals[z];
        EXPECT_EQ(zonePortal.zone, z);
        EXPECT_EQ(zonePortal.otherZone, 1 - z);
        EXPECT_EQ(zonePortal.damping, kRoomDamping);
        EXPECT_EQ(zonePortal.reversed, 0);
        EXPECT_EQ(zonePortal.portal, 1 + z);
        ASSERT_EQ(tree.zones[z].zonePortals.count, 1);
        EXPECT_EQ(tree.zones[z].zonePortals[0], z);
        // The winding faces its own zone: that zone's leaf lies in front.
        const BspLeaf& own = tree.leafs[z == tree.leafs[0].zone ? 0 : 1];
        EXPECT_GT(Geom::PlaneDistance(own.bounds.Center(), tree.portals[zonePortal.portal].winding.plane), 0.0f);
        EXPECT_EQ(tree.portals[zonePortal.portal].leafA, -1);
    }
    EXPECT_GE(portal.zonePortal, 0) << "the leaf portal names a zone portal";

    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const BspLeaf& leaf = tree.leafs[i];
        EXPECT_EQ(leaf.volumeVerts.count, 8);
        EXPECT_EQ(leaf.volumePlanes.count, 6);
        const float side = leaf.bounds.Center().x < 0.0f ? -1.0f : 1.0f;
        const Geom::Box3 half = side < 0.0f ? Geom::Box3(Vec3(-1.0f, -1.0f, -1.0f), Vec3(0.0f, 1.0f, 1.0f))
                                            : Geom::Box3(Vec3(0.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f));
        EXPECT_EQ(leaf.bounds, half);
        for (const Plane3& plane : leaf.volumePlanes)
            EXPECT_LT(Geom::PlaneDistance(half.Center(), plane), 0.0f) << "the leaf lies behind its faces";
    }

    const std::vector<std::string> expected = {
        "BSP built in [0-9]+ msec", "BSP stats: max depth [0-9]+ avg depth [0-9.]+", "BSP input: 7 polys",
        "[0-9]+ candidate portal planes extracted", "1 portals extracted", "portalized in [0-9]+ msec",
        "1 zone portals assigned", "built leaf volumes in [0-9]+ msec", "2 visportals found", "2 zones found",
        "0 zone portal fragments merged", "2 final zone portals found"};
    const std::vector<std::string> logged = Matching(expected);
    ASSERT_EQ(logged.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(std::regex_match(logged[i], std::regex(expected[i]))) << logged[i] << " vs " << expected[i];
}

TEST_F(BspPortalize, HintDividerMakesNoZones)
{
    BspTree tree = FullTree();
    BuildTree(tree, HalvedRoom(PF_PORTAL | PF_HINT));
    EXPECT_EQ(tree.leafs.count, 2);
    EXPECT_EQ(tree.portals.count, 1);
    EXPECT_EQ(tree.zones.count, 1);
    EXPECT_EQ(tree.zonePortals.count, 0);
    EXPECT_EQ(tree.portals[0].zonePortal, -1);
    EXPECT_TRUE(Logged("0 zone portals assigned"));
    EXPECT_TRUE(Logged("1 zones found"));
    EXPECT_TRUE(Logged("0 final zone portals found"));
}

}  // namespace
