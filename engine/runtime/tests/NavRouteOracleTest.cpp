// Routes against a Dijkstra over the same triangle graph: 500 random pairs
// on the grid with holes and on the two-storey ramp, caches empty.
#include <algorithm>
#include <queue>
#include <random>
#include <vector>

#include "engine/runtime/tests/NavTestSupport.h"

namespace {

// Cheapest costs from start over unblocked neighbours (1e300: unreachable).
std::vector<double> DijkstraCosts(const MapNavMesh& mesh, int32_t start)
{
    // Costs are kept in double although the stored distances are float, so that long sums add
    // little rounding of their own to the reference.
    std::vector<double> cost(size_t(mesh.triangleInfo.count), 1e300);
    using Entry = std::pair<double, int32_t>;
    // std::greater turns the queue into a min-heap, which makes the cheapest open triangle come
    // out first.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    cost[size_t(start)] = 0.0;
    open.push({0.0, start});
    while (!open.empty()) {
        const auto [c, t] = open.top();
        open.pop();
        // The queue cannot lower an entry in place, so an improved triangle is simply pushed
        // again. If one was pushed at 7 and later at 5, the 5 is handled first and the 7 is
        // dropped here as stale.
        if (c > cost[size_t(t)])
            continue;
        const MapNavTriangleInfo& info = mesh.triangleInfo[t];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t n = info.neighbours[k];
            if (n < 0 || (mesh.triangleInfo[n].flags & 1))
                continue;
            const double through = c + double(info.neighbourDistances[k]);
            if (through < cost[size_t(n)]) {
                cost[size_t(n)] = through;
                open.push({through, n});
            }
        }
    }
    return cost;
}

// Adds the stored distance of the neighbour slot that leads to each next triangle. Two successive
// triangles that are not neighbours add nothing, and a corridor of one triangle costs 0.
double CorridorCost(const MapNavMesh& mesh, const Array<int32_t>& corridor)
{
    double sum = 0.0;
    for (int32_t i = 1; i < corridor.count; ++i) {
        const MapNavTriangleInfo& info = mesh.triangleInfo[corridor[i - 1]];
        for (int32_t k = 0; k < 3; ++k)
            if (info.neighbours[k] == corridor[i])
                sum += double(info.neighbourDistances[k]);
    }
    return sum;
}

}  // namespace

TEST_F(NavTest, RoutesCostWhatDijkstraFindsAndStayOnTheMesh)
{
    // The seed is fixed, so a failing pair number can be reproduced with the same standard
    // library.
    std::mt19937 random(85);
    int32_t reachable = 0, unreachable = 0;
    for (int32_t hull : {kGrid, kRamp}) {
        MapNavMesh& mesh = Hull(hull);
        std::uniform_int_distribution<int32_t> triangle(0, mesh.triangles.count - 1);
        // Two weights together stay below 0.9, which keeps the points off the triangle edges. On
        // an edge the lookup could settle on the neighbour and the corridor[0] check would fail.
        std::uniform_real_distribution<float> weight(0.05f, 0.45f);
        for (int32_t pair = 0; pair < 250; ++pair) {
            // Hops learnt from an earlier pair could steer this search, and the comparison is
            // meant for a search without any.
            mesh.routeCache.Clear();
            mesh.writeCache.Clear();
            const int32_t startTriangle = triangle(random), goalTriangle = triangle(random);
            const Geom::Vec3 start = PointOn(hull, startTriangle, weight(random), weight(random));
            const Geom::Vec3 goal = PointOn(hull, goalTriangle, weight(random), weight(random));
            Array<Geom::Vec3> path;
            NavRouteDetails details;
            // True is expected for unreachable goals too; only details.reachedGoal tells the cases
            // apart.
            ASSERT_TRUE(nav.FindRoute(hull, start, goal, path, -1, -1, &details)) << pair;
            ASSERT_EQ(details.corridor[0], startTriangle) << pair;
            const std::vector<double> cost = DijkstraCosts(mesh, startTriangle);
            EXPECT_EQ(path[0], start);
            if (cost[size_t(goalTriangle)] < 1e300) {
                ++reachable;
                EXPECT_TRUE(details.reachedGoal);
                EXPECT_EQ(details.corridor.Last(), goalTriangle);
                // The relative part allows for float rounding: a cost of 250 may be off by 0.025.
                // The absolute part keeps the tolerance above zero when start and goal share a
                // triangle and the cost is 0.
                EXPECT_NEAR(CorridorCost(mesh, details.corridor), cost[size_t(goalTriangle)],
                            1e-4 * cost[size_t(goalTriangle)] + 1e-6)
                    << "hull " << hull << " pair " << pair;
                EXPECT_EQ(path.Last(), goal) << pair;
            } else {
                ++unreachable;
                EXPECT_FALSE(details.reachedGoal);
                EXPECT_EQ(path.Last(), mesh.triangleInfo[details.corridor.Last()].centroid);
            }
            ASSERT_EQ(details.pathTriangles.count, path.count);
            // Each segment is cast from the triangle recorded for its first point. A result below
            // 1 would mean that a border stops the ray before the next point, so the path would
            // leave the mesh.
            for (int32_t i = 0; i + 1 < path.count; ++i)
                EXPECT_GE(nav.Raycast(hull, details.pathTriangles[i], Geom::Ray3(path[i], path[i + 1] - path[i]), 1.0f,
                                      nullptr, -1),
                          1.0f)
                    << "hull " << hull << " pair " << pair << " segment " << i;
        }
    }
    // Guards against a run in which one of the two branches was hardly used. The ramp mesh is
    // fully connected, so unreachable pairs come from the grid alone, when exactly one end is on
    // the island.
    EXPECT_GT(reachable, 400);
    EXPECT_GT(unreachable, 0);                    // the island was hit
}

TEST_F(NavTest, AnUnreachableGoalEndsAtTheCentroidOfTheReachableTriangleNearestIt)
{
    const MapNavMesh& mesh = Hull(kGrid);
    const Geom::Vec3 start(5.5f, 5.5f, 1.0f);
    const Geom::Vec3 goal(53.5f, 53.5f, 1.0f);   // on the island
    Array<Geom::Vec3> path;
    NavRouteDetails details;
    ASSERT_TRUE(nav.FindRoute(kGrid, start, goal, path, -1, -1, &details));
    EXPECT_FALSE(details.reachedGoal);
    // The nearest reachable centroid, by the goal as passed.
    const std::vector<double> cost = DijkstraCosts(mesh, details.corridor[0]);
    int32_t nearest = -1;
    float nearestDistanceSq = 1e37f;
    for (int32_t t = 0; t < mesh.triangleInfo.count; ++t) {
        const float d = (mesh.triangleInfo[t].centroid - goal).LengthSq();
        // Only triangles with a finite cost from the corridor's start compete. The strict
        // comparison keeps the lower index when two are equally near.
        if (cost[size_t(t)] < 1e300 && d < nearestDistanceSq) {
            nearestDistanceSq = d;
            nearest = t;
        }
    }
    EXPECT_EQ(details.corridor.Last(), nearest);
    EXPECT_EQ(path.Last(), mesh.triangleInfo[nearest].centroid);
}
