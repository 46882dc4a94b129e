// FindRoute: the A* over one hull's triangles with the route cache's hops,
// the corridor, the hops it teaches the write cache, its portals, and the
// refined path; with the process-wide route timing.
#include <cinttypes>

#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/system/Timer.h"
#include "core/threads/Mutex.h"
#include "engine/resources/map/MapNavMesh.h"
#include "engine/runtime/NavSearchScratch.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

namespace {

struct NavRouteTiming {
    SpinLock lock;
    NavRouteStatistics statistics;
};

NavRouteTiming g_navRouteTiming;

// Route-cache key: (from triangle, goal triangle) as unsigned 32-bit halves;
// the value's low word is the next triangle.
uint64_t NavRouteKey(int32_t from, int32_t goal)
{
    return uint64_t(uint32_t(from)) << 32 | uint32_t(goal);
}

struct NavRouteGoal {
    int32_t triangle;                            // -1: no triangle near the goal
    Geom::Vec3 heuristicPoint;                   // the goal triangle's centroid, else the lowered goal
    Geom::Vec3 asPassed;                         // what "nearest to the goal" measures against
};

// The triangles the search may step to from `triangle`: the cached next hop
// alone when the route cache knows one toward the goal, else all three.
int32_t NavCachedNextHop(const MapNavMesh& mesh, int32_t triangle, int32_t goalTriangle)
{
    if (goalTriangle < 0)
        return -1;
    const int32_t entry = mesh.routeCache.FindIndex(NavRouteKey(triangle, goalTriangle));
    return entry < 0 ? -1 : int32_t(uint32_t(mesh.routeCache.EntryAt(entry).value));
}

void NavRelaxEdges(const MapNavMesh& mesh, NavSearchScratch& scratch, int32_t triangle, const NavRouteGoal& goal,
                   NavRouteDetails* details)
{
    const MapNavTriangleInfo& info = mesh.triangleInfo[triangle];
    const int32_t cachedNext = NavCachedNextHop(mesh, triangle, goal.triangle);
    if (details) {
        ++details->expanded;
        details->expandedAlongCache += cachedNext >= 0;
    }
    const float g = scratch.Node(triangle).g;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t neighbour = info.neighbours[k];
        if (neighbour < 0 || (cachedNext >= 0 && neighbour != cachedNext))
            continue;
        const MapNavTriangleInfo& next = mesh.triangleInfo[neighbour];
        if (next.flags & NavTriangles::kBlockedFlag)
            continue;
        const float throughHere = g + info.neighbourDistances[k];
        NavSearchNode& node = scratch.Node(neighbour);
        if (throughHere < node.g) {
            node.g = throughHere;
            node.f = throughHere + (goal.heuristicPoint - next.centroid).Length();
            node.parent = triangle;
            scratch.open.Push(KeyedIndex{node.f, neighbour});
        }
    }
}

// The end triangle: the goal triangle when the search reaches it, else the
// expanded triangle whose centroid lies nearest the goal.
int32_t NavSearch(const MapNavMesh& mesh, NavSearchScratch& scratch, int32_t start, const NavRouteGoal& goal,
                  NavRouteDetails* details, bool& reachedGoal)
{
    reachedGoal = false;
    NavSearchNode& first = scratch.Node(start);
    first.g = 0.0f;
    first.f = 0.0f;
    scratch.open.Push(KeyedIndex{0.0f, start});
    int32_t nearest = -1;
    float nearestDistanceSq = Geom::NoHit;
    while (!scratch.open.IsEmpty()) {
        const KeyedIndex entry = scratch.open.Pop();
        if (entry.index == goal.triangle) {
            reachedGoal = true;
            return entry.index;
        }
        if (entry.key > scratch.Node(entry.index).f)
            continue;                            // superseded by a cheaper push
        const float distanceSq = (mesh.triangleInfo[entry.index].centroid - goal.asPassed).LengthSq();
        if (distanceSq < nearestDistanceSq) {
            nearestDistanceSq = distanceSq;
            nearest = entry.index;
        }
        NavRelaxEdges(mesh, scratch, entry.index, goal, details);
    }
    return nearest;
}

// The parents from end back to the start, reversed. Parents form a tree
// (each was set by a strictly cheaper path), so the walk ends.
bool NavBuildCorridor(NavSearchScratch& scratch, int32_t end)
{
    scratch.corridor.Clear();
    for (int32_t t = end; t >= 0; t = scratch.Node(t).parent)
        if (scratch.corridor.Add(t) < 0)
            return false;
    scratch.corridor.Reverse();
    return true;
}

// Every step of the corridor is a hop toward its last triangle; the ones
// the route cache lacks go to the write cache, under one taking of its lock.
void NavStoreRouteHops(MapNavMesh& mesh, const Array<int32_t>& corridor)
{
    const int32_t last = corridor.Last();
    bool locked = false;
    for (int32_t i = 1; i < corridor.count; ++i) {
        const uint64_t key = NavRouteKey(corridor[i - 1], last);
        if (mesh.routeCache.Contains(key))
            continue;
        if (!locked) {
            mesh.writeCacheLock.Lock();
            locked = true;
        }
        auto hop = mesh.writeCache.FindOrAdd(key);
        if (hop)
            hop.Value() = uint32_t(corridor[i]);
    }
    if (locked)
        mesh.writeCacheLock.Unlock();
}

void NavRecordRouteTime(int64_t microseconds)
{
    bool longest = false;
    {
        SpinLockScope scope(g_navRouteTiming.lock);
        NavRouteStatistics& statistics = g_navRouteTiming.statistics;
        if (statistics.recentCount == NavSystem::kRoutesPerStatisticsSum) {
            statistics.recentCount = 0;
            statistics.recentSum = 0;
        }
        statistics.recentSum += microseconds;
        ++statistics.recentCount;
        if (microseconds > statistics.longest) {
            statistics.longest = microseconds;
            longest = true;
        }
    }
    if (longest)
        LogLine::Printf("longest FindRoute took %" PRId64 " usec", microseconds);
}

}  // namespace

bool NavSystem::FindRoute(int32_t hull, const Geom::Vec3& start, const Geom::Vec3& goal, Array<Geom::Vec3>& path,
                          int32_t startTriangle, int32_t goalTriangle, NavRouteDetails* details)
{
    ProfileScope scope("NavSystem::FindRoute");
    const uint64_t startTicks = Timer::Ticks();
    path.Clear();
    if (details)
        *details = NavRouteDetails();
    MapNavMesh* mesh = GetHull(hull);
    if (!mesh)
        return false;
    const float halfHeight = NavTriangles::HalfHeight(*mesh);
    const Geom::Vec3 lowering(0.0f, 0.0f, halfHeight);
    const Geom::Vec3 loweredGoal = goal - lowering;
    // A triangle the mesh does not have is looked up like -1.
    if (startTriangle >= mesh->triangles.count)
        startTriangle = -1;
    if (goalTriangle >= mesh->triangles.count)
        goalTriangle = -1;
    if (startTriangle < 0)
        startTriangle = FindNearestTriangle(hull, start - lowering);
    if (startTriangle < 0)
        return false;
    if (goalTriangle < 0)
        goalTriangle = FindNearestTriangle(hull, loweredGoal);
    const NavRouteGoal target{goalTriangle,
                              goalTriangle >= 0 ? mesh->triangleInfo[goalTriangle].centroid : loweredGoal, goal};

    NavSearchScratch& scratch = NavSearchScratch::Current();
    if (!scratch.BeginSearch(mesh->triangles.count))
        return false;
    bool reachedGoal = false;
    const int32_t end = NavSearch(*mesh, scratch, startTriangle, target, details, reachedGoal);
    if (end < 0 || !NavBuildCorridor(scratch, end))
        return false;
    NavStoreRouteHops(*mesh, scratch.corridor);

    Array<NavPortal>& portals = scratch.portals;
    portals.Clear();
    portals.Add(NavPortal{start, start, startTriangle, startTriangle});
    for (int32_t i = 1; i < scratch.corridor.count; ++i) {
        NavPortal portal;
        if (MakePortal(hull, scratch.corridor[i - 1], scratch.corridor[i], portal))
            portals.Add(portal);
    }
    const Geom::Vec3 endPoint = reachedGoal ? goal : mesh->triangleInfo[end].centroid;
    portals.Add(NavPortal{endPoint, endPoint, end, end});

    Funnel(portals, path, scratch.pathTriangles);
    RefinePath(hull, path, scratch.pathTriangles);
    if (details) {
        details->corridor.Assign(scratch.corridor);
        details->pathTriangles.Assign(scratch.pathTriangles);
        details->reachedGoal = reachedGoal;
    }
    NavRecordRouteTime(int64_t(Timer::TicksToMicroseconds(startTicks, Timer::Ticks())));
    return !path.IsEmpty();
}

NavRouteStatistics NavSystem::GetRouteStatistics()
{
    SpinLockScope scope(g_navRouteTiming.lock);
    return g_navRouteTiming.statistics;
}
