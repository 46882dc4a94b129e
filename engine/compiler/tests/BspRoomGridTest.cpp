// Portals, leaf volumes and visibility on generated room grids: properties
// that hold for any map, checked on a few small ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/PolygonSide.h"

namespace {

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

// Builds small BspRoomGrid maps with a full build and checks them by properties that follow from
// the geometry, beside the expected zone counts. One test sums the volumes of the leaf cells,
// compares them with the grid's known empty volume and requires portals to lie on faces of both
// their leafs. The other walks the leafs in order and checks that the visportals match the leafs'
// portal lists and are numbered in that same order. The helpers recover faces from a leaf's
// corners and planes, so they need the leaf volumes of the full build.
constexpr float kGridPointSlack = 1e-3f;   // a portal corner may lie this far outside a cell face

struct GridCase {
    const char* name;
    BspRoomGrid::Spec spec;
    int32_t zones;
    int32_t zonePortals;
};

BspRoomGrid::Spec GridSpec(int32_t columns, int32_t rows, int32_t zonePortalEvery)
{
    BspRoomGrid::Spec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.zonePortalEvery = zonePortalEvery;
    spec.zonePortalDamping = 3;
    return spec;
}

// The last number is two for each zone-portal polygon that parts different zones. The 3x2 grid has
// four polygons, one with the same zone on both sides, hence 3 * 2 = 6; the 3x3 grid has two
// zone-wall tunnels in each of three rows, hence 6 * 2 = 12.
const GridCase kGridCases[] = {
    {"one room", GridSpec(1, 1, 0), 1, 0},
    {"2x1 with a zone portal", GridSpec(2, 1, 1), 2, 2},
    {"2x2", GridSpec(2, 2, 0), 1, 0},
    // Zone portals in the tunnels east of rooms (0, 0), (1, 0), (1, 1) and
    // north of (2, 0): (2, 0) and (2, 1) are zones of their own; the first
    // separates two rooms joined the other way round too.
    {"3x2 every second tunnel a zone portal", GridSpec(3, 2, 2), 3, 6},
    // Zone walls east of every column: three strips.
    {"3x3 doorways moved along their walls, zone walls", [] {
         BspRoomGrid::Spec spec = GridSpec(3, 3, 0);
         // With the default spec a doorway is moved by -1, 0 or 1 times its width of 2, so it
         // starts at 1, 3 or 5 and stays within the wall of 8.
         spec.doorSeed = 5;
         spec.zoneWallEvery = 1;
         return spec;
     }(), 3, 12},
};

// The volume of a convex cell from its corners and face planes.
double CellVolume(const BspLeaf& leaf)
{
    if (leaf.volumeVerts.count == 0)
        return 0.0;
    // The cell is cut into pyramids from the mean of its corners, which lies inside as the cell is
    // convex, to each face. For a cell of 8 by 8 by 6, floor and ceiling give 64 * 3 / 3 = 64 each
    // and the four sides 48 * 4 / 3 = 64 each, 384 in all.
    Vec3 centre(0.0f, 0.0f, 0.0f);
    for (const Vec3& v : leaf.volumeVerts)
        centre += v;
    centre = centre / float(leaf.volumeVerts.count);
    double volume = 0.0;
    for (const Plane3& plane : leaf.volumePlanes) {
        std::vector<Vec3> face;
        for (const Vec3& v : leaf.volumeVerts)
            if (std::fabs(Geom::PlaneDistance(v, plane)) <= kGridPointSlack)
                face.push_back(v);
        // A plane that touches the cell only at a corner or an edge has no area to add.
        if (face.size() < 3)
            continue;
        Vec3 fc(0.0f, 0.0f, 0.0f);
        for (const Vec3& v : face)
            fc += v;
        fc = fc / float(face.size());
        const Vec3 u = (face[0] - fc).Normalized();
        const Vec3 w = Geom::Cross(plane.n, u);
        // The corners come in no known order around the face; sorting them by angle about its
        // centre makes the fan below cover the face exactly once.
        std::sort(face.begin(), face.end(), [&](const Vec3& a, const Vec3& b) {
            return std::atan2(Geom::Dot(a - fc, w), Geom::Dot(a - fc, u)) <
                   std::atan2(Geom::Dot(b - fc, w), Geom::Dot(b - fc, u));
        });
        Vec3 twiceArea(0.0f, 0.0f, 0.0f);
        for (size_t k = 0; k < face.size(); ++k)
            twiceArea += Geom::Cross(face[k] - fc, face[(k + 1) % face.size()] - fc);
        // The planes face out of the cell, so the centre's distance is negative and is negated to
        // give the pyramid's height.
        volume += double(twiceArea.Length()) * 0.5 * double(-Geom::PlaneDistance(centre, plane)) / 3.0;
    }
    return volume;
}

bool LiesOnCellFace(const Polygon3& winding, const BspLeaf& leaf)
{
    bool inPlane = false;
    // Either orientation counts, since the leafs on the two sides of a portal have faces that look
    // opposite ways.
    for (const Plane3& face : leaf.volumePlanes)
        inPlane = inPlane || face == winding.plane || face == -winding.plane;
    if (!inPlane)
        return false;
    // The cell is convex, so when all corners lie within it the whole winding does.
    for (const Vec3& p : winding.points)
        for (const Plane3& face : leaf.volumePlanes)
            if (Geom::PlaneDistance(p, face) > kGridPointSlack)
                return false;
    return true;
}

class BspRoomGridTest : public BspTest::LoggingTest {
protected:
    void Build(BspTree& tree, const BspRoomGrid::Grid& grid)
    {
        BspBuildParams params;
        params.flags = BSP_FULL_BUILD;
        tree.SetParams(params);
        BspTest::BuildTree(tree, grid.polys);
    }
};

TEST_F(BspRoomGridTest, CellsFillTheRoomsAndPortalsLieOnCellFaces)
{
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE(c.name);
        const BspRoomGrid::Grid grid = BspRoomGrid::Make(c.spec);
        BspTree tree;
        Build(tree, grid);
        ASSERT_GT(tree.leafs.count, 0);
        double volume = 0.0;
        for (const BspLeaf& leaf : tree.leafs)
            volume += CellVolume(leaf);
        // The tolerance is far smaller than one tunnel: two rooms and their tunnel hold 2 * 384 +
        // 8 = 776, so the sum may be off by about 0.08 while a lost tunnel costs 8.
        EXPECT_NEAR(volume, grid.emptyVolume, grid.emptyVolume * 1e-4);
        for (int32_t p = 0; p < tree.portals.count; ++p) {
            const BspPortal& portal = tree.portals[p];
            if (portal.leafA < 0)
                continue;   // a zone portal's winding
            EXPECT_TRUE(LiesOnCellFace(portal.winding, tree.leafs[portal.leafA])) << "portal " << p;
            EXPECT_TRUE(LiesOnCellFace(portal.winding, tree.leafs[portal.leafB])) << "portal " << p;
        }
        EXPECT_FALSE(Logged("ERROR: leaf bounding box empty"));
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_EQ(tree.zones.count, c.zones);
        EXPECT_EQ(tree.zonePortals.count, c.zonePortals);
    }
}

TEST_F(BspRoomGridTest, VisportalsCrossTheirLeafsPortalsInOrder)
{
    for (const GridCase& c : kGridCases) {
        SCOPED_TRACE(c.name);
        BspTree tree;
        Build(tree, BspRoomGrid::Make(c.spec));
        // Runs on across the leafs, so each visportal index must appear exactly once and in
        // sequence; the comparison after the loop rules out any left over.
        int32_t next = 0;
        for (int32_t l = 0; l < tree.leafs.count; ++l) {
            const BspLeaf& leaf = tree.leafs[l];
            // Fatal on a mismatch, because the loop below uses one index for both lists.
            ASSERT_EQ(leaf.portals.count, leaf.visportals.count);
            for (int32_t k = 0; k < leaf.visportals.count; ++k) {
                EXPECT_EQ(leaf.visportals[k], next++) << "grouped by leaf, in leaf order";
                const BspVisPortal& visportal = tree.visportals[leaf.visportals[k]];
                EXPECT_EQ(visportal.fromLeaf, l);
                EXPECT_EQ(visportal.portal, leaf.portals[k]);
                EXPECT_EQ(visportal.side, leaf.portalSides.Test(k) ? 1 : 0);
                // The side bit: 1 when the from-leaf lies behind the portal plane.
                const float d = Geom::PlaneDistance(leaf.bounds.Center(), tree.portals[visportal.portal].winding.plane);
                EXPECT_EQ(visportal.side, d < 0.0f ? 1 : 0);
            }
        }
        EXPECT_EQ(next, tree.visportals.count);
    }
}

}  // namespace
