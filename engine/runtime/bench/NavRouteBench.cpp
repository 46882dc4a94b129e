// Routes on a generated mesh of about 20,000 triangles (rolling terrain with
// obstacles and a second floor reached by a ramp): 10,000 routes from random
// starts to eight shared goals, as agents converging on a few places do.
//   NavRouteCold   FindRoute with both caches emptied before each route
//   NavRouteWarm   FindRoute after the same routes and a merge
//   PlainAStar     an A* over the same triangle graph written here: per-call
//                  arrays, a std::priority_queue, the corridor only
//   DetourRoute    Detour over the same triangles (polygons of three
//                  vertices, the same links, no detail mesh): findNearestPoly
//                  for both ends, findPath and findStraightPath
// Counters: routes per second, mean path points and length, and for the
// warm run the share of expansions that followed a cached hop. Goals: cold
// within 1.5 times Detour, warm faster than Detour.
#include <benchmark/benchmark.h>

#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "core/system/Core.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/tests/NavTestMeshes.h"

#if ENGINE_HAVE_DETOUR
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#endif

namespace {

// ReportRoutes and PlainAStar multiply the iteration count by this, so World must list exactly
// this many pairs and an iteration must run the whole list.
constexpr int32_t kRoutes = 10000;
// Route i heads for goal i % kGoals, so routes 0, 8 and 16 share one, and 10,000 routes give each
// goal 1,250 starts.
constexpr int32_t kGoals = 8;

// Both points float half the agent height above the surface; the A* and Detour runs lower them by
// one unit before looking up a triangle.
struct RoutePair {
    Geom::Vec3 start;
    Geom::Vec3 goal;
};

// nav is given the address of map, so both sit in one object that World allocates once and never
// moves.
struct RouteWorld {
    MapFile map;
    NavSystem nav;
    std::vector<RoutePair> pairs;
};

// A point on a random triangle's surface, raised by half the agent height.
Geom::Vec3 RandomSurfacePoint(const MapNavMesh& mesh, std::mt19937& random)
{
    // The distribution's bounds are inclusive, hence count - 1; the mesh must hold at least one
    // triangle or the range is invalid.
    std::uniform_int_distribution<int32_t> triangle(0, mesh.triangles.count - 1);
    // Two weights below 0.45 sum to less than 0.9, which leaves corner 0 at least 0.1 and keeps
    // the point off the triangle's edges. Weights 0.2 and 0.3, for example, leave 0.5 for corner
    // 0.
    std::uniform_real_distribution<float> weight(0.05f, 0.45f);
    const MapNavTriangle& t = mesh.triangles[triangle(random)];
    const Geom::Vec3 c0 = mesh.vertices[t.vertices[0]];
    Geom::Vec3 p = c0 + (mesh.vertices[t.vertices[1]] - c0) * weight(random) +
                   (mesh.vertices[t.vertices[2]] - c0) * weight(random);
    p.z += mesh.agentHeight * 0.5f;
    return p;
}

// Built by the first caller and shared by all the benchmarks here, so whatever one of them leaves
// in the mesh's caches is seen by the next.
RouteWorld& World()
{
    static RouteWorld* world = [] {
        Core::Init(nullptr);
        auto* w = new RouteWorld;
        // The mesh is filled in place before nav receives the map, so the list must have its one
        // element first.
        w->map.navMeshes.Resize(1);
        NavTerrainFixture::Build(w->map.navMeshes[0]);
        w->nav.SetMap(&w->map);
        // The fixed seed repeats the same routes in each run. Goals are drawn before starts from
        // one generator, so changing kGoals also changes the starts.
        std::mt19937 random(20000);
        std::vector<Geom::Vec3> goals;
        for (int32_t i = 0; i < kGoals; ++i)
            goals.push_back(RandomSurfacePoint(w->map.navMeshes[0], random));
        for (int32_t i = 0; i < kRoutes; ++i)
            w->pairs.push_back({RandomSurfacePoint(w->map.navMeshes[0], random), goals[size_t(i % kGoals)]});
        return w;
    }();
    return *world;
}

// Sums over all the iterations of a run; ReportRoutes turns them into means per route.
struct PathTotals {
    double points = 0.0;
    double length = 0.0;

    void Add(const Geom::Vec3* path, int32_t count)
    {
        // An empty path adds nothing, and a path of one point adds a point but no length, since
        // segments are counted from index 1.
        points += count;
        for (int32_t i = 1; i < count; ++i)
            length += (path[i] - path[i - 1]).Length();
    }
    // Detour's corners: three floats each (the axis order leaves lengths alone).
    void AddCorners(const float* corners, int32_t count)
    {
        points += count;
        // Three corners make two segments, between the floats at offsets 0 and 3 and then 3 and 6.
        for (int32_t i = 1; i < count; ++i) {
            const float* a = corners + 3 * (i - 1);
            const float* b = corners + 3 * i;
            length += Geom::Vec3(b[0] - a[0], b[1] - a[1], b[2] - a[2]).Length();
        }
    }
};

// Call it after the timing loop, when the iteration count is final: three iterations make 30,000
// routes, the divisor for both means.
void ReportRoutes(benchmark::State& state, const PathTotals& totals)
{
    const double routes = double(state.iterations()) * kRoutes;
    state.counters["routes_per_s"] = benchmark::Counter(routes, benchmark::Counter::kIsRate);
    state.counters["points_per_route"] = totals.points / routes;
    state.counters["length_per_route"] = totals.length / routes;
}

// Both caches have to go, or hops left by an earlier route could still serve the next one.
void ClearCaches(MapNavMesh& mesh)
{
    mesh.routeCache.Clear();
    mesh.writeCache.Clear();
}

void NavRouteCold(benchmark::State& state)
{
    RouteWorld& world = World();
    MapNavMesh& mesh = world.map.navMeshes[0];
    Array<Geom::Vec3> path;
    PathTotals totals;
    for (auto _ : state)
        for (const RoutePair& pair : world.pairs) {
            // Clearing happens inside the timed loop, so its cost is part of the cold figure.
            ClearCaches(mesh);
            world.nav.FindRoute(0, pair.start, pair.goal, path);
            totals.Add(path.items, path.count);
        }
    // The last route has written to the shared mesh's caches again; empty them for the next
    // benchmark.
    ClearCaches(mesh);
    ReportRoutes(state, totals);
}
BENCHMARK(NavRouteCold)->Unit(benchmark::kMillisecond);

void NavRouteWarm(benchmark::State& state)
{
    RouteWorld& world = World();
    MapNavMesh& mesh = world.map.navMeshes[0];
    Array<Geom::Vec3> path;
    // Priming is untimed: start from empty caches, run the whole list once, then merge what those
    // routes wrote. The library may call this function several times, and each call primes afresh.
    ClearCaches(mesh);
    for (const RoutePair& pair : world.pairs)
        world.nav.FindRoute(0, pair.start, pair.goal, path);
    mesh.MergeWriteCache();
    PathTotals totals;
    for (auto _ : state) {
        for (const RoutePair& pair : world.pairs) {
            world.nav.FindRoute(0, pair.start, pair.goal, path);
            totals.Add(path.items, path.count);
        }
        // This merge is timed, so the warm figure carries one merge per 10,000 routes.
        mesh.MergeWriteCache();
    }
    // A separate pass after the timing gathers the expansion counts, which keeps the cost of
    // filling in details out of routes_per_s.
    double expanded = 0.0, alongCache = 0.0;
    for (const RoutePair& pair : world.pairs) {
        NavRouteDetails details;
        world.nav.FindRoute(0, pair.start, pair.goal, path, -1, -1, &details);
        expanded += details.expanded;
        alongCache += details.expandedAlongCache;
    }
    // The share is a fraction: 200 cached out of 500 expansions give 0.4. The test covers routes
    // that expanded nothing at all.
    state.counters["cached_expansions"] = expanded > 0.0 ? alongCache / expanded : 0.0;
    // Read the entry count before the caches are cleared below.
    state.counters["route_cache_entries"] = mesh.routeCache.Count();
    ClearCaches(mesh);
    ReportRoutes(state, totals);
}
BENCHMARK(NavRouteWarm)->Unit(benchmark::kMillisecond);

// The textbook A*: every array reset per call, corridor only.
int32_t PlainAStarCorridor(const MapNavMesh& mesh, int32_t start, int32_t goal)
{
    // start and goal index these arrays unchecked, so both must be valid triangle indices.
    const size_t n = size_t(mesh.triangleInfo.count);
    // 1e37 stands for "not reached", so the first real cost found for a triangle replaces it.
    std::vector<float> g(n, 1e37f);
    std::vector<int32_t> parent(n, -1);
    using Entry = std::pair<float, int32_t>;
    // std::greater puts the smallest estimate on top; equal estimates fall back to the lower
    // triangle index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    const Geom::Vec3 target = mesh.triangleInfo[goal].centroid;
    g[size_t(start)] = 0.0f;
    // The start is alone in the queue, so its priority has no effect and the distance to the
    // target is left out.
    open.push({0.0f, start});
    while (!open.empty()) {
        // A triangle may be queued more than once. Its cheapest entry comes out first, and a later
        // one finds no neighbour to improve, so no closed list is needed.
        const int32_t t = open.top().second;
        open.pop();
        // The search stops when the goal is popped rather than when it is first reached, as a
        // cheaper way in may still be queued.
        if (t == goal)
            break;
        const MapNavTriangleInfo& info = mesh.triangleInfo[t];
        for (int32_t k = 0; k < 3; ++k) {
            // A negative index means no neighbour across that edge, and triangles with the lowest
            // flag bit set are never entered.
            const int32_t nb = info.neighbours[k];
            if (nb < 0 || (mesh.triangleInfo[nb].flags & 1))
                continue;
            const float through = g[size_t(t)] + info.neighbourDistances[k];
            // With 4.0 so far and 1.5 to the neighbour, 5.5 replaces a known 6.0 but not a known
            // 5.0.
            if (through < g[size_t(nb)]) {
                g[size_t(nb)] = through;
                parent[size_t(nb)] = t;
                open.push({through + (target - mesh.triangleInfo[nb].centroid).Length(), nb});
            }
        }
    }
    // Walks the parents from the goal to the triangle whose parent is -1, counting both ends. A
    // goal that equals the start, or was not reached, gives 1.
    int32_t length = 0;
    for (int32_t t = goal; t >= 0; t = parent[size_t(t)])
        ++length;
    return length;
}

void PlainAStar(benchmark::State& state)
{
    RouteWorld& world = World();
    const MapNavMesh& mesh = world.map.navMeshes[0];
    // Triangles are looked up before the timing, so this run measures the search alone, while the
    // FindRoute and Detour runs also pay for locating both ends.
    std::vector<std::pair<int32_t, int32_t>> ends;
    for (const RoutePair& pair : world.pairs)
        ends.push_back({world.nav.FindNearestTriangle(0, pair.start - Geom::Vec3(0, 0, 1)),
                        world.nav.FindNearestTriangle(0, pair.goal - Geom::Vec3(0, 0, 1))});
    double corridor = 0.0;
    for (auto _ : state)
        for (const auto& [start, goal] : ends)
            corridor += PlainAStarCorridor(mesh, start, goal);
    state.counters["routes_per_s"] = benchmark::Counter(double(state.iterations()) * kRoutes,
                                                        benchmark::Counter::kIsRate);
    state.counters["corridor_per_route"] = corridor / (double(state.iterations()) * kRoutes);
}
BENCHMARK(PlainAStar)->Unit(benchmark::kMillisecond);

#if ENGINE_HAVE_DETOUR

// Detour is y-up: (x, y, z) here is (x, z, y) there. Mirrored so, the
// triangles keep their corner order and links.
constexpr float kDetourCell = 0.01f;

// A null navMesh is the one sign that setup failed; DetourRoute tests it before using query.
struct DetourWorld {
    dtNavMesh* navMesh = nullptr;
    dtNavMeshQuery* query = nullptr;
};

DetourWorld& Detour()
{
    static DetourWorld* detour = [] {
        auto* d = new DetourWorld;
        const MapNavMesh& mesh = World().map.navMeshes[0];
        Geom::Box3 bounds;
        for (const Geom::Vec3& v : mesh.vertices)
            bounds.AddPoint(v);
        // Detour takes vertices as 16-bit cell counts from the lower bound. At 0.01 units a cell,
        // 12.34 units becomes 1234, and the mesh may span at most 655.35 units along an axis.
        std::vector<unsigned short> verts;
        for (const Geom::Vec3& v : mesh.vertices) {
            verts.push_back((unsigned short)std::lround((v.x - bounds.minv.x) / kDetourCell));
            verts.push_back((unsigned short)std::lround((v.z - bounds.minv.z) / kDetourCell));
            verts.push_back((unsigned short)std::lround((v.y - bounds.minv.y) / kDetourCell));
        }
        // Six values per triangle, corners then neighbours: corners 4, 7, 9 with neighbours 2, -1,
        // 5 are stored as 4, 7, 9, 2, 0xffff, 5.
        std::vector<unsigned short> polys;
        // The default query filter rejects polygons whose flags are all zero, so each gets a bit.
        std::vector<unsigned short> flags(size_t(mesh.triangles.count), 1);
        std::vector<unsigned char> areas(size_t(mesh.triangles.count), 0);
        for (const MapNavTriangle& t : mesh.triangles) {
            for (int32_t vertex : t.vertices)
                polys.push_back((unsigned short)vertex);
            // Detour reads a neighbour with the top bit set as a border, so 0xffff marks a wall
            // and triangle indices must stay below 32,768.
            for (int32_t nb : t.neighbours)
                polys.push_back(nb < 0 ? 0xffff : (unsigned short)nb);
        }
        // Zeroed parameters leave the detail mesh empty, and Detour then makes its own from the
        // polygons.
        dtNavMeshCreateParams params{};
        params.verts = verts.data();
        params.vertCount = mesh.vertices.count;
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = mesh.triangles.count;
        params.nvp = 3;
        params.walkableHeight = mesh.agentHeight;
        params.walkableRadius = mesh.agentRadius;
        params.walkableClimb = 0.5f;
        params.bmin[0] = bounds.minv.x;
        params.bmin[1] = bounds.minv.z;
        params.bmin[2] = bounds.minv.y;
        params.bmax[0] = bounds.maxv.x;
        params.bmax[1] = bounds.maxv.z;
        params.bmax[2] = bounds.maxv.y;
        // The cell sizes must equal the step used to quantise the vertices, or Detour would scale
        // the mesh wrongly.
        params.cs = kDetourCell;
        params.ch = kDetourCell;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (dtCreateNavMeshData(&params, &data, &size)) {
            d->navMesh = dtAllocNavMesh();
            // With DT_TILE_FREE_DATA the mesh takes over data and frees it, so it is not freed
            // here.
            if (dtStatusFailed(d->navMesh->init(data, size, DT_TILE_FREE_DATA))) {
                dtFreeNavMesh(d->navMesh);
                d->navMesh = nullptr;
            }
        }
        d->query = dtAllocNavMeshQuery();
        // A missing mesh is tested first, so the query is never initialised with null. The pool of
        // 65,535 search nodes is well above the mesh's triangle count.
        if (!d->navMesh || dtStatusFailed(d->query->init(d->navMesh, 65535)))
            d->navMesh = nullptr;
        return d;
    }();
    return *detour;
}

void DetourRoute(benchmark::State& state)
{
    DetourWorld& detour = Detour();
    if (!detour.navMesh) {
        state.SkipWithError("Detour could not take the mesh");
        return;
    }
    const dtQueryFilter filter;
    // Detour's axis order applies here too: the search box reaches 2 units up and down and 1 unit
    // sideways.
    const float halfExtents[3] = {1.0f, 2.0f, 1.0f};
    constexpr int32_t kMaxPath = 4096;
    std::vector<dtPolyRef> corridor(kMaxPath), straightRefs(kMaxPath);
    std::vector<float> straight(3 * kMaxPath);
    std::vector<unsigned char> straightFlags(kMaxPath);
    PathTotals totals;
    int64_t partial = 0;
    for (auto _ : state)
        for (const RoutePair& pair : World().pairs) {
            const float start[3] = {pair.start.x, pair.start.z - 1.0f, pair.start.y};
            const float goal[3] = {pair.goal.x, pair.goal.z - 1.0f, pair.goal.y};
            // When no polygon lies in the box the reference stays 0, findPath fails and both
            // counts remain 0, so the route adds nothing to the totals.
            dtPolyRef startRef = 0, goalRef = 0;
            float startPoint[3], goalPoint[3];
            detour.query->findNearestPoly(start, halfExtents, &filter, &startRef, startPoint);
            detour.query->findNearestPoly(goal, halfExtents, &filter, &goalRef, goalPoint);
            int corridorCount = 0, straightCount = 0;
            const dtStatus status = detour.query->findPath(startRef, goalRef, startPoint, goalPoint, &filter,
                                                           corridor.data(), &corridorCount, kMaxPath);
            // findPath returns a corridor towards the goal even when it cannot get there. Such
            // routes would shorten the mean length unnoticed, so they are counted.
            partial += (status & DT_PARTIAL_RESULT) != 0;
            detour.query->findStraightPath(startPoint, goalPoint, corridor.data(), corridorCount, straight.data(),
                                           straightFlags.data(), straightRefs.data(), &straightCount, kMaxPath);
            totals.AddCorners(straight.data(), straightCount);
        }
    ReportRoutes(state, totals);
    // This is a sum over all iterations, not a mean: two partial routes in the list show as 6
    // after three iterations.
    state.counters["partial"] = double(partial);
}
BENCHMARK(DetourRoute)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
