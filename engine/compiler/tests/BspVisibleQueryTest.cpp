// The visible-polygon query on room grids with their visibility built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/compiler/tests/BspTestSupport.h"
#include "engine/compiler/tests/BspViewFrustum.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/Frustum.h"
#include "geom/PolygonSide.h"

namespace {

using BspTest::ViewFrustum;
using Geom::Frustum;
using Geom::Plane3;
using Geom::Vec3;

// Build must run before Query: it fills the tree that Query, Holds and the checks read. gtest
// makes a fresh fixture for each test, so a tree is shared only within one test, and one that
// builds more than once calls Reset in between.
class BspVisibleQuery : public BspTest::LoggingTest {
protected:
    // A grid with visibility and each leaf's polygons (numbered as in the
    // grid's list, from numberFrom on).
    void Build(const BspRoomGrid::Spec& spec, int32_t numberFrom = 0)
    {
        const BspRoomGrid::Grid grid = BspRoomGrid::Make(spec);
        // The parameters go in before the tree is built from the grid's polygons.
        BspBuildParams params;
        params.flags = BSP_FULL_BUILD;
        tree.SetParams(params);
        BspTest::BuildTree(tree, grid.polys);
        std::vector<EdPoly> polys(grid.polys.size());
        std::vector<int32_t> indexMap(grid.polys.size());
        // Leafs take EdPoly polygons and not the Polygon3 the grid holds, so each one is converted
        // at the same position i. That keeps polys and indexMap parallel.
        for (size_t i = 0; i < grid.polys.size(); ++i) {
            const Geom::Polygon3& p = grid.polys[i];
            polys[i].Build({p.points.items, size_t(p.points.count)}, PLANE_EPSILON);
            polys[i].flags = BspInputFlags(p);
            // Portal polygons are marked invisible before they are assigned. The sight test at the
            // end skips them for the same reason.
            if (polys[i].flags & PF_PORTAL)
                polys[i].flags |= PF_INVISIBLE;
            // Leafs hold this number, not the position: with numberFrom 6, grid polygon 0 appears
            // as 6. With the default 0 a query's numbers index grid.polys directly.
            indexMap[i] = int32_t(i) + numberFrom;
        }
        // The order matters: the leafs get their polygons, the portal flow runs, and visibility is
        // computed last. After that the leafs' pvs can be tested.
        tree.AssignPolysToLeafs({polys.data(), polys.size()}, {indexMap.data(), indexMap.size()});
        tree.PortalFlow();
        tree.ComputeVisibility(true, false, false);
    }
    std::vector<int32_t> Query(bool refine, Vec3 eye, const Frustum& frustum, int32_t* leafCount = nullptr)
    {
        Array<int32_t> result;
        const int32_t start = tree.FindLeaf(eye, 0);
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns a vector. The query then still runs with the negative start, which gives
        // an empty list.
        EXPECT_GE(start, 0);
        tree.QueryVisiblePolys(result, refine, eye, frustum, start, leafCount, nullptr);
        // A std::vector lets gtest compare whole results, order included, and print them when they
        // differ.
        return std::vector<int32_t>(result.begin(), result.end());
    }
    bool Holds(const std::vector<int32_t>& result, int32_t leaf) const
    {
        // One listed polygon is enough, and a leaf without polygons gives false. As neighbouring
        // leafs can hold the same polygon, true means that something of this leaf is listed, not
        // that the query visited the leaf itself.
        for (int32_t p : tree.leafs[leaf].polys)
            for (int32_t r : result)
                if (r == p)
                    return true;
        return false;
    }

    BspTree tree;
};

TEST_F(BspVisibleQuery, StartLeafOutsideTheLeafsGivesNothing)
{
    Build(BspRoomGrid::Spec());
    Array<int32_t> result;
    // The list and both outputs start with values that differ from the expected ones, so an early
    // return that leaves them untouched fails the checks.
    result.Add(42);
    int32_t leafCount = 7;
    int64_t elapsed = 99;
    const Frustum f = ViewFrustum(Vec3(4.0f, 4.0f, 3.0f), Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), 45.0f);
    // The two nearest invalid starts: one past the last leaf, and the -1 just below the first.
    for (int32_t start : {tree.leafs.count, -1}) {
        tree.QueryVisiblePolys(result, false, Vec3(4.0f, 4.0f, 3.0f), f, start, &leafCount, &elapsed);
        EXPECT_EQ(result.count, 0);
        EXPECT_EQ(leafCount, 0);
        EXPECT_EQ(elapsed, 0);
    }
}

// The spec's reading without refine and without zones: every pvs leaf whose
// box the widened frustum reaches, its polygons once each, ascending leafs.
std::vector<int32_t> PlainQuery(const BspTree& tree, Vec3 eye, const Frustum& frustum, int32_t start,
                                int32_t& leafCount)
{
    // Works on a copy, as the plane test on the last condition needs the caller's planes unmoved.
    Frustum f = frustum;
    // Plane normals point out of the view, so the apex steps 0.1 outward from plane 0 and the
    // first five planes are moved to pass through it. With normal (-1, 0, 0) and an eye at x = 4,
    // the apex has x = 3.9 and d becomes 3.9. Later planes keep their d.
    const Vec3 apex = eye + f.planes[0].n * 0.1f;
    for (int32_t i = 0; i < 5; ++i)
        f.planes[i].d = -Geom::Dot(f.planes[i].n, apex);
    // Without the apex in the bounds, the overlap test could drop a box that only the widened part
    // reaches.
    f.bounds.AddPoint(apex);
    std::vector<int32_t> result;
    // Sized by polyCount, so this reading fits only trees whose polygons are numbered from 0.
    std::vector<bool> taken(tree.polyCount, false);
    leafCount = 0;
    for (int32_t w = 0; w < tree.leafs.count; ++w) {
        const Geom::Box3& box = tree.leafs[w].bounds;
        if (!tree.leafs[start].pvs.Test(w))
            continue;
        // The start leaf skips both box tests against the widened frustum.
        bool keep = w == start || (BoxesOverlap(box, f.bounds) &&
                                   !BoxInFrontOfAnyPlane(box, {f.planes, size_t(f.planeCount)}));
        // This one holds for the start leaf as well: a box wholly on the outer side of the
        // caller's own plane 0 is dropped, even if the widened frustum reached it.
        keep = keep && BoxPlaneMinDistance(box, frustum.planes[0]) <= 0.0f;
        if (!keep)
            continue;
        ++leafCount;
        for (int32_t p : tree.leafs[w].polys)
            if (!taken[size_t(p)]) {
                // A polygon is listed at the first leaf that holds it, which fixes its place in
                // the list. The caller compares order as well as content.
                taken[size_t(p)] = true;
                result.push_back(p);
            }
    }
    return result;
}

TEST_F(BspVisibleQuery, WithoutRefineTheBoxesOfThePvsDecide)
{
    Build([] {
        BspRoomGrid::Spec spec;
        spec.columns = 3;
        return spec;
    }());
    std::mt19937 random(3);
    // Angles cover the full circle, 0 to 2 pi. The fixed seed repeats the same views on every run.
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    int32_t partial = 0;
    for (int32_t k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        // The eye steps through x = 1, 3, 5 and 7 as k % 4 goes from 0 to 3, at y = 4 and z = 3.
        const Vec3 eye(1.0f + 6.0f * float(k % 4) / 3.0f, 4.0f, 3.0f);
        const float a = angle(random);
        const Frustum f = ViewFrustum(eye, Vec3(std::cos(a), std::sin(a), 0.1f), Vec3(0.0f, 0.0f, 1.0f), 40.0f);
        int32_t leafCount = -1, expectedCount = 0;
        const std::vector<int32_t> result = Query(false, eye, f, &leafCount);
        EXPECT_EQ(result, PlainQuery(tree, eye, f, tree.FindLeaf(eye, 0), expectedCount));
        EXPECT_EQ(leafCount, expectedCount);
        // Counts views that keep more than the start leaf but not the whole grid. If there were
        // few of them, the comparison could pass without the box tests deciding anything.
        partial += expectedCount > 1 && expectedCount < tree.leafs.count;
    }
    EXPECT_GT(partial, 4) << "views that see some leafs and not others";
}

TEST_F(BspVisibleQuery, EyeAtAPortalTakesItsWholeVisInRefineMode)
{
    Build(BspRoomGrid::Spec([] {
        BspRoomGrid::Spec spec;
        spec.rows = 1;
        return spec;
    }()));
    // A point in room B finds its leaf; a negative index would make Holds read outside the leafs,
    // hence the ASSERT.
    const int32_t roomB = tree.FindLeaf(Vec3(13.0f, 4.0f, 3.0f), 0);
    ASSERT_GE(roomB, 0);
    // Beside the doorway of room A's wall (x = 8, y 3 to 5), looking along
    // the wall: through the portal at such a grazing angle only the tunnel
    // shows, but 0.05 from its plane the eye takes everything the portal sees.
    const Vec3 forward(0.0f, 1.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
    // The eyes lie 0.05 and 0.2 in front of the plane x = 8 and look the same way, so only the
    // distance to the portal can explain different results.
    const Vec3 atPortal(7.95f, 1.0f, 2.0f), offPortal(7.8f, 1.0f, 2.0f);
    EXPECT_TRUE(Holds(Query(true, atPortal, ViewFrustum(atPortal, forward, up, 60.0f)), roomB));
    EXPECT_FALSE(Holds(Query(true, offPortal, ViewFrustum(offPortal, forward, up, 60.0f)), roomB));
    // The same eye and frustum without refine list room B, so its absence above comes from the
    // refining and not from the pvs.
    EXPECT_TRUE(Holds(Query(false, offPortal, ViewFrustum(offPortal, forward, up, 60.0f)), roomB))
        << "the pvs of room A holds room B";
}

TEST_F(BspVisibleQuery, LeafSeenOnlyThroughAZonePortalOutsideTheViewIsMasked)
{
    // Rooms A, B, C in a row; a zone portal in the tunnel between A and B.
    Build([] {
        BspRoomGrid::Spec spec;
        spec.columns = 3;
        spec.rows = 1;
        spec.zonePortalEvery = 2;
        return spec;
    }());
    // Every second tunnel gets a zone portal: the one between A and B has it, the one between B
    // and C does not. That leaves A in one zone and B with C in the other.
    ASSERT_EQ(tree.zones.count, 2);
    const int32_t roomB = tree.FindLeaf(Vec3(13.0f, 4.0f, 3.0f), 0);
    const Vec3 eye(2.0f, 4.0f, 3.0f), up(0.0f, 0.0f, 1.0f);
    // Room B has to be in the pvs, or its absence below would say nothing about the zone portal.
    ASSERT_TRUE(tree.leafs[tree.FindLeaf(eye, 0)].pvs.Test(roomB));
    // Tilted up 45 degrees: the view passes above the doorway (4 high), yet
    // room B's box (6 high) lies partly in it.
    const Frustum above = ViewFrustum(eye, Vec3(1.0f, 0.0f, 1.0f), up, 30.0f);
    const Frustum before = above;
    EXPECT_FALSE(Holds(Query(false, eye, above), roomB));
    EXPECT_EQ(std::memcmp(&before, &above, sizeof(Frustum)), 0) << "the caller's frustum stays as it was";
    // Looking through the doorway, room B is seen.
    EXPECT_TRUE(Holds(Query(false, eye, ViewFrustum(eye, Vec3(1.0f, 0.0f, 0.0f), up, 30.0f)), roomB));
}

TEST_F(BspVisibleQuery, PolygonsOfSeveralLeafsAreListedOnce)
{
    // The zone portal halves the tunnel; both halves hold its four faces.
    Build([] {
        BspRoomGrid::Spec spec;
        spec.rows = 1;
        spec.zonePortalEvery = 1;
        return spec;
    }());
    const Vec3 eye(4.0f, 4.0f, 2.0f);
    int32_t leafCount = 0;
    const std::vector<int32_t> result =
        Query(false, eye, ViewFrustum(eye, Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), 50.0f), &leafCount);
    // Every leaf has to be taken, both halves of the tunnel among them, or no polygon could come
    // up a second time.
    EXPECT_EQ(leafCount, tree.leafs.count);
    // Sorting puts equal numbers side by side, where adjacent_find sees them. The copy leaves the
    // result in its own order.
    std::vector<int32_t> sorted = result;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no polygon twice";
    // Counts listed polygons held by more than one leaf. At least the four tunnel faces must be,
    // otherwise the check for duplicates had nothing to find.
    int32_t shared = 0;
    for (int32_t p : result) {
        int32_t holders = 0;
        for (const BspLeaf& leaf : tree.leafs)
            holders += std::find(leaf.polys.begin(), leaf.polys.end(), p) != leaf.polys.end();
        shared += holders > 1;
    }
    EXPECT_GE(shared, 4);
}

// The BSP driver numbers the world polygons after the six world-box faces it
// leaves out, so the numbers reach past polyCount: every polygon of a seen
// leaf is listed all the same.
TEST_F(BspVisibleQuery, EveryPolygonOfTheSeenLeafsIsListedHoweverItIsNumbered)
{
    for (int32_t numberFrom : {0, 6}) {
        SCOPED_TRACE(numberFrom);
        // Both passes use the same tree, so the first build is cleared before the second.
        tree.Reset();
        Build([] {
            BspRoomGrid::Spec spec;
            spec.rows = 1;
            return spec;
        }(), numberFrom);
        const Vec3 eye(4.0f, 4.0f, 2.0f);
        int32_t leafCount = 0;
        std::vector<int32_t> result =
            Query(false, eye, ViewFrustum(eye, Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), 50.0f), &leafCount);
        ASSERT_EQ(leafCount, tree.leafs.count) << "the view takes every leaf";
        std::vector<int32_t> all;
        for (const BspLeaf& leaf : tree.leafs)
            all.insert(all.end(), leaf.polys.begin(), leaf.polys.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        // Makes sure the case is real: numbered from 6, the highest number is at least polyCount +
        // 5, beyond any table with one entry per polygon counted.
        ASSERT_GE(all.back(), int32_t(tree.polyCount) + numberFrom - 1);
        std::sort(result.begin(), result.end());
        EXPECT_EQ(result, all);
    }
}

// On grids with zone portals: a polygon of which a point lies in the view
// and in sight of the eye (by the segment test) is listed, with and without
// refine, however the zone portals narrow the view.
TEST_F(BspVisibleQuery, PolygonsInSightAreListedThroughZonePortals)
{
    // The check goes one way: a polygon in sight must be listed, while extra polygons in the list
    // are no failure.
    const BspRoomGrid::Spec base = [] {
        BspRoomGrid::Spec spec;
        spec.columns = 3;
        spec.rows = 3;
        return spec;
    }();
    BspRoomGrid::Spec everyTunnel = base, moved = base, walls = base;
    everyTunnel.zonePortalEvery = 1;
    moved.zonePortalEvery = 2;
    moved.doorSeed = 4;
    walls.zoneWallEvery = 1;
    walls.doorSeed = 8;
    for (const BspRoomGrid::Spec& spec : {everyTunnel, moved, walls}) {
        tree.Reset();
        Build(spec);
        // Without zone portals nothing would narrow the view, and the spec would test nothing new.
        ASSERT_GT(tree.zonePortals.count, 0);
        // Build keeps its grid to itself, so it is made again here. The test relies on equal specs
        // giving equal grids, as i must mean the same polygon in both.
        const BspRoomGrid::Grid grid = BspRoomGrid::Make(spec);
        std::mt19937 random(13);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), weight(0.01f, 1.0f);
        int32_t seen = 0;
        for (int32_t view = 0; view < 60; ++view) {
            // Views go round the rooms in turn, with the eye kept at least 0.5 from the room's
            // lower corner in x and y.
            const Geom::Box3& room = grid.rooms[size_t(view) % grid.rooms.size()];
            const Vec3 eye(room.minv.x + 0.5f + 7.0f * unit(random), room.minv.y + 0.5f + 7.0f * unit(random),
                           0.5f + 5.0f * unit(random));
            const float a = 6.2831853f * unit(random);
            const Frustum f = ViewFrustum(eye, Vec3(std::cos(a), std::sin(a), unit(random) - 0.5f),
                                          Vec3(0.0f, 0.0f, 1.0f), 20.0f + 40.0f * unit(random));
            for (bool refine : {false, true}) {
                const std::vector<int32_t> result = Query(refine, eye, f);
                for (size_t i = 0; i < grid.polys.size(); ++i) {
                    const Geom::Polygon3& poly = grid.polys[i];
                    if (BspInputFlags(poly) & PF_PORTAL)
                        continue;   // invisible
                    // Up to six random points are tried, as one point may be hidden while another
                    // part of the polygon is in sight.
                    for (int32_t k = 0; k < 6; ++k) {
                        Vec3 q(0.0f, 0.0f, 0.0f);
                        float total = 0.0f;
                        for (const Vec3& p : poly.points) {
                            const float w = weight(random);
                            q += p * w;
                            total += w;
                        }
                        // Positive weights put the average inside a convex polygon, and their
                        // minimum of 0.01 keeps total above zero. The 0.05 along the normal lifts
                        // the point off the surface, so that the polygon itself does not block the
                        // segment.
                        q = q / total + poly.plane.n * 0.05f;
                        bool inView = tree.FindLeaf(q, 0) >= 0 && !tree.SegmentBlocked(eye, q, 0, nullptr);
                        // Inside means a negative distance to every plane. The margin leaves out
                        // points on the border: one at -0.005 does not count as in view.
                        for (int32_t p = 0; p < f.planeCount && inView; ++p)
                            inView = Geom::PlaneDistance(q, f.planes[p]) < -0.01f;
                        if (!inView)
                            continue;
                        ++seen;
                        EXPECT_NE(std::find(result.begin(), result.end(), int32_t(i)), result.end())
                            << "polygon " << i << " in sight" << (refine ? ", refined" : "") << " view " << view;
                        // One point in sight settles the polygon, so seen counts polygons per view
                        // and mode, not points.
                        break;
                    }
                }
            }
        }
        // Shows that enough polygons were in sight for the expectation above to have been tested
        // at all.
        EXPECT_GT(seen, 100);
    }
}

}  // namespace
