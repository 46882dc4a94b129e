/*
 * Runs polygon soups and one hand-made tree through the portal stages and checks the leaf portals,
 * visportals, zones, zone portals and leaf volumes that come out. Most cases go through BuildTree
 * with BSP_FULL_BUILD, while the hand-made tree is given to Portalize directly. The fixtures keep
 * the logged lines, so stage counts that the tree does not store are read from the log. The
 * cancelling fixture asks the tree to stop from within its progress callback and checks which
 * results stay and which are empty. Many checks name leafs and portals by index and so depend on
 * the order in which the build adds them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspHandTree.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/PolygonSide.h"

namespace {

using BspTest::AxisSquare;
using BspTest::BuildTree;
using BspTest::CubeFaces;
using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

// Packed into a polygon's flags with PF_PORTAL_DAMP_SHIFT and read back as a zone portal's
// damping. It must not be 0, the damping of a portal marked only by propagation, or the two could
// not be told apart.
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

// line is pattern with each '#' standing for a number (digits and points).
bool MatchesLogPattern(const std::string& line, const std::string& pattern)
{
    size_t at = 0;
    for (char c : pattern) {
        if (c != '#') {
            if (at == line.size() || line[at++] != c)
                return false;
            continue;
        }
        const size_t start = at;
        // A '#' takes the longest run of digits and points, so a pattern cannot put either right
        // after it: \"#5\" does not match \"15\", because the '#' has already taken the 5.
        while (at < line.size() && ((line[at] >= '0' && line[at] <= '9') || line[at] == '.'))
            ++at;
        if (at == start)
            return false;
    }
    // The whole line must be used up, so a pattern that is only the start of a line does not
    // match.
    return at == line.size();
}

class BspPortalize : public BspTest::LoggingTest {
protected:
    // The logged lines that match any of patterns, in order.
    std::vector<std::string> Matching(const std::vector<std::string>& patterns) const
    {
        std::vector<std::string> found;
        for (const std::string& line : log.lines)
            for (const std::string& pattern : patterns)
                if (MatchesLogPattern(line, pattern))
                    found.push_back(line);
        return found;
    }
};

TEST_F(BspPortalize, HalvedRoomHasOnePortalTwoVisportalsAndTwoZones)
{
    BspTree tree = FullTree();
    // The shift binds tighter than |, so the damping is moved into place before it joins
    // PF_PORTAL; being uint64_t, it is shifted in 64 bits.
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
    // Either direction of the normal is accepted; only the plane x = 0 is fixed.
    EXPECT_EQ(std::abs(portal.winding.plane.n.x), 1.0f);
    EXPECT_EQ(portal.winding.plane.d, 0.0f);

    for (const Polygon3& face : CubeFaces(true)) {
        Array<Polygon3> fragments;
        tree.MakeBaseWinding(face.plane, fragments[fragments.Add(Polygon3())]);
        tree.ClipPortal(fragments, 0);
        EXPECT_EQ(fragments.count, 0) << "a box face's base winding ends in solid space";
    }

    // The one leaf portal is seen once from each of its leafs, so the two visportals run in
    // opposite directions and have different sides.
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
        // Portal 0 joins the leafs, so the windings added for zone portals 0 and 1 are portals 1
        // and 2.
        EXPECT_EQ(zonePortal.portal, 1 + z);
        ASSERT_EQ(tree.zones[z].zonePortals.count, 1);
        EXPECT_EQ(tree.zones[z].zonePortals[0], z);
        // The winding faces its own zone: that zone's leaf lies in front.
        const BspLeaf& own = tree.leafs[z == tree.leafs[0].zone ? 0 : 1];
        // Zone numbers need not follow leaf numbers, so the leaf in front is looked up by its
        // zone.
        EXPECT_GT(Geom::PlaneDistance(own.bounds.Center(), tree.portals[zonePortal.portal].winding.plane), 0.0f);
        // These windings carry only a shape and join no leafs, hence -1.
        EXPECT_EQ(tree.portals[zonePortal.portal].leafA, -1);
    }
    EXPECT_GE(portal.zonePortal, 0) << "the leaf portal names a zone portal";

    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const BspLeaf& leaf = tree.leafs[i];
        // Each half is a box: 8 corners and 6 planes, five from the cube's faces and one from the
        // divider.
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
        "BSP built in # msec", "BSP stats: max depth # avg depth #", "BSP input: 7 polys",
        "# candidate portal planes extracted", "1 portals extracted", "portalized in # msec",
        "1 zone portals assigned", "built leaf volumes in # msec", "2 visportals found", "2 zones found",
        "0 zone portal fragments merged", "2 final zone portals found"};
    const std::vector<std::string> logged = Matching(expected);
    // Stops here on a missing or extra line, so the loop does not read past the end of logged. The
    // loop then compares pair by pair, which also fixes the order of the stages.
    ASSERT_EQ(logged.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(MatchesLogPattern(logged[i], expected[i])) << logged[i] << " vs " << expected[i];
}

TEST_F(BspPortalize, HintDividerMakesNoZones)
{
    BspTree tree = FullTree();
    // The hint still splits the room into two leafs with a portal between them, but that portal is
    // not a zone portal, so both leafs stay in one zone.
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

// Leaf 0 behind the root's plane x = 0; in front, a node in the same plane
// (or its negation) with leaf 1 behind and leaf 2 in front: the plane's base
// winding reaches all three.
TEST_F(BspPortalize, PlaneRepeatedBelowIsOneCandidateAndAThirdLeafIsReported)
{
    const Plane3 plane(Vec3(1.0f, 0.0f, 0.0f), 0.0f);
    for (float repeat : {1.0f, -1.0f}) {
        SCOPED_TRACE(repeat);
        log.lines.clear();
        BspTree tree;
        tree.bounds = Geom::Box3(Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.0f));
        const int32_t root = BspHandTree::AddNode(tree, plane, -1, false);
        // Leafs are numbered in the order of these calls: 0 behind the root, then 1 behind and 2
        // in front of the lower node.
        BspHandTree::AddLeaf(tree, root, true);
        const int32_t below = BspHandTree::AddNode(tree, repeat > 0.0f ? plane : -plane, root, false);
        BspHandTree::AddLeaf(tree, below, true);
        BspHandTree::AddLeaf(tree, below, false);
        tree.Portalize({});
        EXPECT_TRUE(Logged("1 candidate portal planes extracted"));
        // The area is that of the 2 by 2 winding which the bounds cut from the plane x = 0. The
        // portal keeps leafs 0 and 1, and leaf 2, the third one reached, gets no portal.
        EXPECT_TRUE(Logged("WARNING: portal hits >2 leafs!, surface: 4.0000"));
        ASSERT_EQ(tree.portals.count, 1);
        EXPECT_EQ(tree.portals[0].leafA, 0) << "the first leaf reached";
        EXPECT_EQ(tree.portals[0].leafB, 1);
        EXPECT_EQ(tree.leafs[2].portals.count, 0);
        EXPECT_TRUE(Logged("1 portals extracted"));
    }
}

// Two rooms (x 0..8 and 9..17) joined by two tunnels through the wall
// between them; a zone-portal polygon closes the first tunnel's mouth in
// room A's wall plane.
std::vector<Polygon3> TwoRoomsTwoTunnels()
{
    using BspRoomGrid::AxisRect;
    std::vector<Polygon3> polys;
    // The y ranges of the two tunnels; both run from z 0 to 4, while the rooms are 6 high.
    const float tunnels[2][2] = {{1.0f, 3.0f}, {5.0f, 7.0f}};
    for (float x0 : {0.0f, 9.0f}) {
        const float x1 = x0 + 8.0f;
        polys.push_back(AxisRect(Vec3(x0, 0.0f, 0.0f), Vec3(x1, 8.0f, 0.0f), 2, 1.0f));
        polys.push_back(AxisRect(Vec3(x0, 0.0f, 6.0f), Vec3(x1, 8.0f, 6.0f), 2, -1.0f));
        polys.push_back(AxisRect(Vec3(x0, 0.0f, 0.0f), Vec3(x1, 0.0f, 6.0f), 1, 1.0f));
        polys.push_back(AxisRect(Vec3(x0, 8.0f, 0.0f), Vec3(x1, 8.0f, 6.0f), 1, -1.0f));
        // The outer wall whole; the inner wall around the two mouths.
        const bool west = x0 > 0.0f;
        // Room A (x0 = 0) has its outer wall at x = 0 and its inner wall at 8; room B (x0 = 9) has
        // them at 17 and 9.
        const float outer = west ? x1 : x0, inner = west ? x0 : x1;
        polys.push_back(AxisRect(Vec3(outer, 0.0f, 0.0f), Vec3(outer, 8.0f, 6.0f), 0, west ? -1.0f : 1.0f));
        const float facing = west ? 1.0f : -1.0f;
        const float solid[3][2] = {{0.0f, 1.0f}, {3.0f, 5.0f}, {7.0f, 8.0f}};
        for (const auto& span : solid)
            polys.push_back(AxisRect(Vec3(inner, span[0], 0.0f), Vec3(inner, span[1], 6.0f), 0, facing));
        // Closes the wall above each mouth, from z 4 up to the ceiling at 6; the solid spans
        // before it cover the full height beside the mouths.
        for (const auto& span : tunnels)
            polys.push_back(AxisRect(Vec3(inner, span[0], 4.0f), Vec3(inner, span[1], 6.0f), 0, facing));
    }
    // Each tunnel gets a floor, a ceiling and two side walls; its ends stay open into the rooms.
    for (const auto& span : tunnels) {
        polys.push_back(AxisRect(Vec3(8.0f, span[0], 0.0f), Vec3(9.0f, span[1], 0.0f), 2, 1.0f));
        polys.push_back(AxisRect(Vec3(8.0f, span[0], 4.0f), Vec3(9.0f, span[1], 4.0f), 2, -1.0f));
        polys.push_back(AxisRect(Vec3(8.0f, span[0], 0.0f), Vec3(9.0f, span[0], 4.0f), 1, 1.0f));
        polys.push_back(AxisRect(Vec3(8.0f, span[1], 0.0f), Vec3(9.0f, span[1], 4.0f), 1, -1.0f));
    }
    // Fills the first mouth exactly. The second has no polygon of its own, so it can become a zone
    // portal only through the mark on the first.
    polys.push_back(AxisRect(Vec3(8.0f, 1.0f, 0.0f), Vec3(8.0f, 3.0f, 4.0f), 0, -1.0f,
                             PF_PORTAL | kRoomDamping << PF_PORTAL_DAMP_SHIFT));
    return polys;
}

TEST_F(BspPortalize, MarkSpreadsToPortalsOfTheSameLeafAndPlane)
{
    BspTree tree = FullTree();
    BuildTree(tree, TwoRoomsTwoTunnels());
    EXPECT_TRUE(Logged("2 zone portals assigned")) << "one by its polygon, one by propagation";
    ASSERT_EQ(tree.zones.count, 2);
    // Two mouths, each with one zone portal for either direction.
    ASSERT_EQ(tree.zonePortals.count, 4);
    int32_t damped = 0, undamped = 0;
    for (const BspZonePortal& zonePortal : tree.zonePortals) {
        damped += zonePortal.damping == kRoomDamping;
        undamped += zonePortal.damping == 0;
        EXPECT_EQ(tree.portals[zonePortal.portal].winding.plane.n.x != 0.0f, true);
        // The sign of the distance depends on which way the winding faces, so only its size is
        // checked.
        EXPECT_EQ(std::fabs(tree.portals[zonePortal.portal].winding.plane.d), 8.0f) << "in room A's wall plane";
    }
    EXPECT_EQ(damped, 2) << "the marked mouth, each way";
    EXPECT_EQ(undamped, 2) << "the mouth marked by propagation, each way";
    // Room A is a zone alone; the tunnels and room B the other.
    const int32_t roomA = tree.FindLeaf(Vec3(4.0f, 4.0f, 3.0f), 0);
    const int32_t roomB = tree.FindLeaf(Vec3(13.0f, 4.0f, 3.0f), 0);
    ASSERT_GE(roomA, 0);
    ASSERT_GE(roomB, 0);
    EXPECT_NE(tree.leafs[roomA].zone, tree.leafs[roomB].zone);
    // The point lies inside the second tunnel, x 8 to 9 and y 5 to 7. The tunnel belongs with room
    // B because the zone portals stand at room A's end.
    EXPECT_EQ(tree.leafs[tree.FindLeaf(Vec3(8.5f, 6.0f, 2.0f), 0)].zone, tree.leafs[roomB].zone);
    EXPECT_EQ(tree.zones[tree.leafs[roomA].zone].leafs.Test(roomA), true);
}

TEST_F(BspPortalize, ZonePortalSeparatingNothingIsBadAndMakesNone)
{
    BspRoomGrid::Spec spec;
    spec.zonePortalEvery = 100;   // the first tunnel only: the rooms still meet the other way round
    BspTree tree = FullTree();
    BuildTree(tree, BspRoomGrid::Make(spec).polys);
    EXPECT_TRUE(Logged("1 zone portals assigned"));
    // The marked portal has the same zone on both sides, since the rooms still connect by another
    // way. It is counted as bad, and no leaf portal keeps a zone portal index.
    EXPECT_TRUE(Logged("1 bad zone portal fragments found"));
    EXPECT_EQ(tree.zones.count, 1);
    EXPECT_EQ(tree.zonePortals.count, 0);
    EXPECT_TRUE(Logged("0 final zone portals found"));
    for (const BspPortal& portal : tree.portals)
        EXPECT_EQ(portal.zonePortal, -1);
}

TEST_F(BspPortalize, NoZonePortalPolygonsGiveOneZonePerRegion)
{
    // Two closed rooms apart: two regions.
    std::vector<Polygon3> polys = CubeFaces(true);
    for (const Polygon3& face : CubeFaces(true)) {
        Polygon3 moved = face;
        for (Vec3& p : moved.points)
            p.x += 4.0f;
        // Moving the points leaves the stored plane at the old place, so it has to be computed
        // again.
        moved.plane = moved.ComputePlane();
        polys.push_back(moved);
    }
    BspTree tree = FullTree();
    BuildTree(tree, polys);
    ASSERT_EQ(tree.leafs.count, 2);
    EXPECT_EQ(tree.zones.count, 2);
    EXPECT_EQ(tree.zonePortals.count, 0);
    for (const BspZone& zone : tree.zones)
        EXPECT_EQ(zone.zonePortals.count, 0);
    EXPECT_TRUE(Logged("0 final zone portals found"));
}

// Cancelling from the progress callback at the n-th call of a stage.
class BspPortalizeCancel : public BspTest::LoggingTest {
protected:
    void Progress(const String& label, float percent, float)
    {
        // calls counts only the reports of the chosen stage, from 0, so cancelAt = 2 stops at the
        // third one and -1 never stops.
        if (label == String(stage) && calls++ == cancelAt)
            tree->RequestCancel();
        if (label == String("Portalizing"))
            portalsAtCall.push_back(tree->portals.count);
        (void)percent;
    }
    void Build(BspTree& target, const char* cancelStage, int32_t at)
    {
        // Set before the build starts, because Progress uses tree on its first call. The counters
        // are reset as well, so one test can build several times.
        tree = &target;
        stage = cancelStage;
        cancelAt = at;
        calls = 0;
        portalsAtCall.clear();
        BspBuildParams params;
        params.flags = BSP_FULL_BUILD;
        target.SetParams(params);
        target.progress = BspProgress::FromMethod(this, &BspPortalizeCancel::Progress);
        BspTest::BuildTree(target, grid.polys);
    }

    BspRoomGrid::Grid grid = BspRoomGrid::Make([] {
        BspRoomGrid::Spec spec;
        spec.zonePortalEvery = 2;
        return spec;
    }());
    BspTree* tree = nullptr;
    const char* stage = "";
    int32_t cancelAt = -1;
    int32_t calls = 0;
    std::vector<int32_t> portalsAtCall;
};

TEST_F(BspPortalizeCancel, DuringPortalizingKeepsThePortalsSoFar)
{
    BspTree whole;
    Build(whole, "", -1);
    // A copy, because the next Build clears portalsAtCall.
    const std::vector<int32_t> portalsBefore = portalsAtCall;
    // Entry 3 is read below, and the build must have more than three planes for the cancel to cut
    // anything off.
    ASSERT_GT(portalsBefore.size(), 3u);
    ASSERT_GT(whole.zones.count, 1);

    BspTree cancelled;
    Build(cancelled, "", -1);   // zones and zone portals from an earlier build
    // The earlier builds logged \"portals extracted\" themselves, which would fail the search at
    // the end.
    log.lines.clear();
    Build(cancelled, "Portalizing", 2);
    EXPECT_TRUE(cancelled.IsCancelled());
    // The third plane's portals were added after the callback asked to stop.
    EXPECT_EQ(cancelled.portals.count, portalsBefore[3]);
    // The same input gives the same portals in the same order, so the cancelled list must be the
    // beginning of the whole one.
    for (int32_t i = 0; i < cancelled.portals.count; ++i) {
        EXPECT_EQ(cancelled.portals[i].leafA, whole.portals[i].leafA);
        EXPECT_EQ(cancelled.portals[i].leafB, whole.portals[i].leafB);
    }
    // The earlier build into this tree had filled these arrays, so finding them empty shows that
    // the cancelled build drops old results too.
    EXPECT_EQ(cancelled.visportals.count, 0);
    EXPECT_EQ(cancelled.zonePortals.count, 0);
    EXPECT_EQ(cancelled.zones.count, 0) << "no zone may name the zone portals dropped";
    for (const BspLeaf& leaf : cancelled.leafs)
        EXPECT_EQ(leaf.volumeVerts.count, 0);
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("portals extracted"), std::string::npos) << "no later step ran: " << line;
}

TEST_F(BspPortalizeCancel, DuringLeafVolumesLeavesTheRemainingLeafsWithout)
{
    BspTree tree;
    // The request comes while leaf 3 is reported, and that leaf is still finished: leafs 0 to 3
    // have vertices, those from 4 on none.
    Build(tree, "Leaf volume", 3);
    // More than five leafs are needed so that the loop also meets some without a volume.
    ASSERT_GT(tree.leafs.count, 5);
    for (int32_t i = 0; i < tree.leafs.count; ++i)
        EXPECT_EQ(tree.leafs[i].volumeVerts.count > 0, i <= 3) << "leaf " << i;
    EXPECT_EQ(tree.visportals.count, 0);
    EXPECT_EQ(tree.zonePortals.count, 0);
    // Portalizing had finished before this stage, so its portals stay although the later stages
    // leave nothing.
    EXPECT_GT(tree.portals.count, 0);
}

}  // namespace
