// Worked route cases: the shortest paths, failures, blocked areas and the
// corners a path keeps.
#include <algorithm>
#include <vector>

#include "engine/runtime/tests/NavTestSupport.h"

namespace {

// One row of the table in RouteCases. When found is false, path and keeps are not read; the loop
// only checks that the output array came back empty.
struct RouteCase {
    const char* name;
    int32_t hull;
    Geom::Vec3 start, goal;
    bool found;
    std::vector<Geom::Vec3> path;                // the whole path; empty: only its ends and `keeps`
    std::vector<Geom::Vec3> keeps;               // corners the path must keep
};

// Tests the half-open index range [first, first + count), the way a MapNavTriangleRun describes
// its triangles, and stops at the first one that holds the point.
bool OnTriangles(const NavSystem& nav, int32_t hull, const Geom::Vec3& point, int32_t first, int32_t count)
{
    for (int32_t t = first; t < first + count; ++t)
        if (nav.PointInNavTriangle(hull, t, point))
            return true;
    return false;
}

}  // namespace

TEST_F(NavTest, RouteCases)
{
    // The grid lies at z = 0 while path points are carried at z = 1, so mesh corners have to be
    // raised before they can be compared exactly with points of a path.
    const Geom::Vec3 up(0.0f, 0.0f, 1.0f);       // half the agent height
    // The wall in column x = 20 ends at y = 58. Taking its corner from Corner includes the jitter;
    // plain (20, 58) would not compare equal.
    const Geom::Vec3 wallTopLeft = NavGridFixture::Corner(20, 58) + up;
    const Geom::Vec3 lCorner = NavGridFixture::Corner(15, 40) + up;
    // The first and fourth rows share a start and differ only in length. Their goals are about
    // 0.304 and 0.071 away, so the fourth falls under the 0.1 spacing of AppendPathPoint, one
    // point is left, and FindRoute reports failure.
    const RouteCase cases[] = {
        {"start and goal in one triangle", kGrid, {5.2f, 5.6f, 1.0f}, {5.25f, 5.9f, 1.0f}, true,
         {{5.2f, 5.6f, 1.0f}, {5.25f, 5.9f, 1.0f}}, {}},
        {"around the end of a wall", kGrid, {17.5f, 55.5f, 1.0f}, {23.5f, 55.5f, 1.0f}, true, {}, {wallTopLeft}},
        {"hugging an L-shaped wall", kGrid, {10.5f, 38.5f, 1.0f}, {16.5f, 45.5f, 1.0f}, true,
         {{10.5f, 38.5f, 1.0f}, lCorner, {16.5f, 45.5f, 1.0f}}, {lCorner}},
        {"closer than 0.1: one point, no route", kGrid, {5.2f, 5.6f, 1.0f}, {5.25f, 5.65f, 1.0f}, false, {}, {}},
        {"no triangle near the start", kEmpty, {0, 0, 0}, {1, 1, 0}, false, {}, {}},
        {"hull -1", -1, {2.5f, 2.5f, 1.0f}, {12.5f, 7.5f, 1.0f}, false, {}, {}},
        {"hull past the count", kHullCount, {2.5f, 2.5f, 1.0f}, {12.5f, 7.5f, 1.0f}, false, {}, {}},
    };
    for (const RouteCase& c : cases) {
        Array<Geom::Vec3> path;
        path.Add(Geom::Vec3(9, 9, 9));           // emptied in every case
        EXPECT_EQ(nav.FindRoute(c.hull, c.start, c.goal, path), c.found) << c.name;
        if (!c.found) {
            EXPECT_EQ(path.count, 0) << c.name;
            continue;
        }
        // An ASSERT, because path[0] and path.Last() are read next and need points to exist.
        ASSERT_GE(path.count, 2) << c.name;
        EXPECT_EQ(path[0], c.start) << c.name;
        EXPECT_EQ(path.Last(), c.goal) << c.name;
        if (!c.path.empty()) {
            ASSERT_EQ(path.count, int32_t(c.path.size())) << c.name;
            for (int32_t i = 0; i < path.count; ++i)
                EXPECT_EQ(path[i], c.path[size_t(i)]) << c.name << " point " << i;
        }
        for (const Geom::Vec3& corner : c.keeps)
            EXPECT_NE(path.IndexOf(corner), -1) << c.name;
    }
}

TEST_F(NavTest, GivenTrianglesAreUsedAndOnesTheMeshLacksAreLookedUp)
{
    const Geom::Vec3 start(2.5f, 2.5f, 1.0f), goal(12.5f, 7.5f, 1.0f);
    // The points are at half the agent height, so they are lowered by 1 onto the mesh before the
    // lookup. The ids found here are what FindRoute must arrive at by itself.
    const int32_t startTriangle = nav.FindNearestTriangle(kGrid, start - Geom::Vec3(0, 0, 1));
    const int32_t goalTriangle = nav.FindNearestTriangle(kGrid, goal - Geom::Vec3(0, 0, 1));
    // The triangle count is the first index that is no longer valid.
    const int32_t beyond = Hull(kGrid).triangles.count;
    struct GivenCase {
        int32_t start, goal;
        int32_t corridorStart, corridorEnd;
    };
    // The last row passes the two triangles swapped. The corridor must then run from the goal's
    // triangle to the start's, which shows that a valid id is taken as given even when its point
    // lies elsewhere.
    const GivenCase cases[] = {{-1, -1, startTriangle, goalTriangle},
                               {beyond, beyond + 7, startTriangle, goalTriangle},
                               {goalTriangle, startTriangle, goalTriangle, startTriangle}};
    for (const GivenCase& c : cases) {
        Array<Geom::Vec3> path;
        NavRouteDetails details;
        ASSERT_TRUE(nav.FindRoute(kGrid, start, goal, path, c.start, c.goal, &details));
        EXPECT_EQ(details.corridor[0], c.corridorStart);
        EXPECT_EQ(details.corridor.Last(), c.corridorEnd);
    }
}

TEST_F(NavTest, TheRampJoinsTheStoreysAndTheUpperFloorIsNotTheGround)
{
    // From the ground under the upper floor to the upper floor above it: up the ramp.
    const Geom::Vec3 start(5.5f, 5.5f, 1.0f), goal(5.5f, 5.5f, NavRampFixture::kUpperHeight + 1.0f);
    Array<Geom::Vec3> path;
    NavRouteDetails details;
    ASSERT_TRUE(nav.FindRoute(kRamp, start, goal, path, -1, -1, &details));
    EXPECT_TRUE(details.reachedGoal);
    EXPECT_EQ(path[0], start);
    EXPECT_EQ(path.Last(), goal);
    // The two floors are joined only by the ramp, whose foot is at x = 10. A path that jumped
    // between storeys would stay near x = 5.5, where both its ends are.
    float farthestX = 0.0f;
    for (const Geom::Vec3& p : path)
        farthestX = std::max(farthestX, p.x);
    EXPECT_GE(farthestX, 10.0f);                 // it went to the ramp
    // Start and goal share x and y, so height alone must select the storey.
    EXPECT_EQ(nav.FindNearestTriangle(kRamp, start - Geom::Vec3(0, 0, 1)), details.corridor[0]);
    EXPECT_NE(nav.FindNearestTriangle(kRamp, goal - Geom::Vec3(0, 0, 1)), details.corridor[0]);
}

TEST_F(NavTest, ABlockedAreaIsOutOfRoutesQueriesAndRandomPointsAtOnceAndItsCachesGoLater)
{
    MapNavMesh& mesh = Hull(kGrid);
    // The second area row laid down by the grid fixture: 19 squares from x = 21 to 39, thus 38
    // triangles. It spans the whole gap between the two walls, so no route can slip past its ends.
    const MapNavTriangleRun run = mesh.runs[1];  // row 30 between the walls
    const Geom::Vec3 below(30.5f, 28.5f, 1.0f), above(30.5f, 32.5f, 1.0f), inArea(30.5f, 30.5f, 0.0f);
    Array<Geom::Vec3> open, detour;
    ASSERT_TRUE(nav.FindRoute(kGrid, below, above, open));
    EXPECT_EQ(open.count, 2);
    mesh.MergeWriteCache();
    // Must be above zero, or the cache checks after the area is disabled would pass without
    // anything having been cleared.
    const int32_t cachedHops = mesh.routeCache.Count();
    ASSERT_GT(cachedHops, 0);
    const int32_t underArea = nav.FindNearestTriangle(kGrid, inArea);
    EXPECT_GE(underArea, run.firstTriangle);
    EXPECT_LT(underArea, run.firstTriangle + run.triangleCount);

    // Blocking the triangles takes effect at once, while the caches are dropped by a deferred
    // call. Until RunDeferredCalls the old hops are still there, as the unchanged count shows.
    nav.SetAreaEnabled(1, false);
    EXPECT_EQ(PendingDeferredCalls(), 1);        // only the grid has area 1
    EXPECT_EQ(mesh.routeCache.Count(), cachedHops);
    RunDeferredCalls();
    EXPECT_EQ(mesh.routeCache.Count(), 0);
    // A bucket count of 0 means the table gave up its storage too, not just its entries.
    EXPECT_EQ(mesh.routeCache.BucketCount(), 0);
    EXPECT_EQ(mesh.writeCache.Count(), 0);

    NavRouteDetails details;
    ASSERT_TRUE(nav.FindRoute(kGrid, below, above, detour, -1, -1, &details));
    EXPECT_TRUE(details.reachedGoal);
    EXPECT_GT(detour.count, 2);                  // around through the passages
    for (int32_t t : details.corridor)
        EXPECT_TRUE(t < run.firstTriangle || t >= run.firstTriangle + run.triangleCount) << t;
    const int32_t nearest = nav.FindNearestTriangle(kGrid, inArea);
    EXPECT_TRUE(nearest < run.firstTriangle || nearest >= run.firstTriangle + run.triangleCount);
    const int32_t under = nav.FindNearestTriangleFast(kGrid, inArea);
    EXPECT_TRUE(under < run.firstTriangle || under >= run.firstTriangle + run.triangleCount) << under;
    // The radius covers the entire mesh, so no draw is turned down for distance and the blocked
    // row would be a candidate if its flags were ignored.
    for (int32_t i = 0; i < 200; ++i) {
        const Geom::Vec3 p = nav.PickRandomPoint(kGrid, below, 1e6f, true);
        EXPECT_FALSE(OnTriangles(nav, kGrid, p, run.firstTriangle, run.triangleCount)) << i;
    }

    // The detour search has learnt hops of its own, so the pending calls run before the route is
    // searched again. The direct path of two points must then return.
    nav.SetAreaEnabled(1, true);
    RunDeferredCalls();
    ASSERT_TRUE(nav.FindRoute(kGrid, below, above, detour));
    EXPECT_EQ(detour.count, 2);
}

TEST_F(NavTest, AreasOutsideAHullOrItsTrianglesChangeNothing)
{
    MapNavMesh& mesh = Hull(kGrid);
    // The run claims five triangles but only its first two exist. The flag check at the end covers
    // those two as well: a run that leaves the mesh is rejected whole, not clipped.
    mesh.runs.Add(MapNavTriangleRun{mesh.triangles.count - 2, 5, 1.0f, 0});   // made in memory, past the end
    nav.SetAreaEnabled(mesh.runs.count - 1, false);
    nav.SetAreaEnabled(-1, false);
    nav.SetAreaEnabled(99, false);
    EXPECT_EQ(PendingDeferredCalls(), 0);
    for (const MapNavTriangle& t : mesh.triangles)
        EXPECT_EQ(t.flags, 0);
}
