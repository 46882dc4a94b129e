#pragma once
// NavSystem: the navigation queries of the game runtime over the map's
// navigation meshes, one MapNavMesh per agent hull (hull = its index in the
// map's navMeshes).
//
// A hull's two sizes: the stored agent radius is the horizontal search step
// of the nearest-triangle search; points are lowered by half the agent
// height before they are matched to triangles, and path corners are raised
// by as much. Triangles run clockwise seen from above, so edge k (corner k
// to k + 1) has its outward normal on the left of (-e.y, e.x), and a portal
// through edge k has corner k on the left.
//
// Routes: an A* over triangles (edge cost = the neighbour distance of the
// route data, heuristic = the straight distance to the goal), then a string
// pulled through the corridor's portals (Funnel) and every skippable corner
// removed (RefinePath, shortcuts tested with Raycast). A route toward a goal
// triangle that earlier routes reached follows the route cache's next hop
// instead of expanding all edges; new hops go to the write cache, which the
// runtime merges once per frame (MapNavMesh::MergeWriteCache).
//
// Concurrency: FindRoute, the nearest-triangle queries, Raycast and
// PickRandomPoint run on any number of threads at once. The search state is
// per thread (NavSearchScratch); searches only read the route cache and
// write under the write cache's lock. SetAreaEnabled, merging and clearing
// belong to the main thread and never overlap searches (the runtime orders
// them). 1e37 (Geom::NoHit) stands for "none" in distances and fractions.
#include <cstdint>

#include "core/containers/Array.h"
#include "geom/Ray.h"
#include "geom/Vec3.h"

class MapFile;
class MapNavMesh;

// One step of the corridor handed to Funnel; both ids name the triangle the
// portal leads into.
struct NavPortal {
    Geom::Vec3 left;
    Geom::Vec3 right;
    int32_t leftTriangle;
    int32_t rightTriangle;
};

// What one FindRoute did, for tests and debug views.
struct NavRouteDetails {
    Array<int32_t> corridor;                     // triangles from the start to the end triangle
    Array<int32_t> pathTriangles;                // per path point: the triangle refinement recorded
    int32_t expanded = 0;                        // triangles expanded
    int32_t expandedAlongCache = 0;              // of which along a cached next hop only
    bool reachedGoal = false;                    // false: the route ends at the triangle nearest the goal
};

// The process-wide route timing (microseconds).
struct NavRouteStatistics {
    int64_t recentSum = 0;                       // of the last `recentCount` routes; restarts after 100
    int32_t recentCount = 0;
    int64_t longest = 0;
};

class NavSystem {
public:
    static constexpr float kColumnHalfWidth = 0.05f;      // FindNearestTriangleFast's column
    static constexpr float kColumnHalfHeight = 1e10f;
    static constexpr float kVerticalHitTolerance = 0.0001f;
    static constexpr float kPathPointMergeDistanceSq = 0.010000001f;
    static constexpr float kPointsEqualDistanceSq = 1e-6f;
    static constexpr int32_t kRandomPointTries = 32;
    static constexpr int32_t kRoutesPerStatisticsSum = 100;

    void SetMap(MapFile* newMap);                // the runtime's map (null: no navigation)
    int32_t HullCount() const;
    MapNavMesh* GetHull(int32_t hull) const;     // null outside [0, HullCount())

    // Nearest-triangle queries (NavQueries.cpp): -1 when no unblocked
    // triangle is near.
    int32_t FindNearestTriangleFast(int32_t hull, const Geom::Vec3& point) const;
    int32_t FindNearestTriangle(int32_t hull, const Geom::Vec3& point) const;

    // Routes (NavRoutes.cpp). Empties path, then fills it from start to goal
    // (or to the centroid of the reachable triangle nearest the goal). A
    // triangle of -1 (or one the mesh lacks) is the one nearest to its
    // lowered point. False, path empty: bad hull, no start triangle, or
    // fewer than two path points.
    bool FindRoute(int32_t hull, const Geom::Vec3& start, const Geom::Vec3& goal, Array<Geom::Vec3>& path,
                   int32_t startTriangle = -1, int32_t goalTriangle = -1, NavRouteDetails* details = nullptr);
    static NavRouteStatistics GetRouteStatistics();

    // Areas (NavAreas.cpp): the triangles of run `area` of every hull that
    // has it blocked (not enabled) or opened at once; each such hull's route
    // and write caches are emptied later on the main thread (PostDeferredCall).
    void SetAreaEnabled(int32_t area, bool enabled);

    // A random point of the hull's mesh within radius of centre (after 32
    // tries, the last one drawn); with reachableOnly only on triangles
    // reachable from the one nearest centre. (0, 0, 0) for a bad hull, centre
    // when no triangle is near it (NavRandomPoint.cpp).
    Geom::Vec3 PickRandomPoint(int32_t hull, const Geom::Vec3& centre, float radius, bool reachableOnly) const;

    // Path refinement (NavFunnel.cpp, NavRefine.cpp).
    static void Funnel(const Array<NavPortal>& portals, Array<Geom::Vec3>& points, Array<int32_t>& triangleIds);
    void RefinePath(int32_t hull, Array<Geom::Vec3>& points, Array<int32_t>& triangleIds) const;
    // The 2-D walk of ray over the mesh from startTriangle: 1e37 when the ray
    // up to maxFraction lies on walkable mesh, else the fraction where it
    // leaves; 0 for a vertical ray or when targetTriangle (>= 0) was never
    // crossed. wallNormal (may be null) gets the normal of the wall hit. A
    // ray from a corner of startTriangle that points outside it starts in
    // the triangle around that corner it points into.
    float Raycast(int32_t hull, int32_t startTriangle, const Geom::Ray3& ray, float maxFraction,
                  Geom::Vec3* wallNormal, int32_t targetTriangle) const;
    // Appends unless the point lies within 0.1 of the last one.
    static void AppendPathPoint(Array<Geom::Vec3>& points, Array<int32_t>& triangleIds, const Geom::Vec3& point,
                                int32_t triangle);

    // Geometry (NavGeometry.cpp).
    static bool PointInTriangle2D(const Geom::Vec3 (&corners)[3], const Geom::Vec3& point);  // a corner is inside
    static float PointTriangleDistance(const Geom::Vec3& point, const Geom::Vec3& c0, const Geom::Vec3& c1,
                                       const Geom::Vec3& c2);
    static float TriArea2D(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c);
    static bool PointsEqual(const Geom::Vec3& a, const Geom::Vec3& b);
    bool PointInNavTriangle(int32_t hull, int32_t triangle, const Geom::Vec3& point) const;
    // The portal from triangle into its neighbour: the shared edge, both ends
    // raised by half the agent height, tagged with the neighbour. False when
    // they share no edge.
    bool MakePortal(int32_t hull, int32_t triangle, int32_t neighbour, NavPortal& portal) const;

    MapFile* map = nullptr;                      // not owned; its navMeshes are the hulls
};
