// Route following of navigating agents against DetourCrowd: 1,000 agents
// walk straight legs back and forth on a flat 160 x 160 floor, each
// turning back on arrival. The engine's agents get ten-point routes from a
// stand-in navigation system (the avoidance sweep meets nothing, no zone is
// water); only their TickAsync is timed, the walk that the physics step
// would make runs between the timed frames. DetourCrowd's agents, on a
// navigation mesh of the same floor built once with Recast, are timed over
// dtCrowd::update (which also moves them) with separation and obstacle
// avoidance off. Counters: "us_per_agent", the microseconds of one agent's
// update, and "legs_finished", which shows the agents arrive. The goal: the
// engine's agent no slower than DetourCrowd's, which also keeps each
// agent's corridor on the mesh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/bench/EngineBenchModules.h"

#if ENGINE_HAVE_DETOUR_CROWD
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#endif

namespace {

constexpr int32_t kAgents = 1000;
constexpr int32_t kRoutePoints = 10;
constexpr float kFloorHalf = 80.0f;
constexpr float kLegLength = 20.0f;
constexpr float kSpeed = 4.0f;
constexpr float kFrameSeconds = 1.0f / 30.0f;
constexpr float kAgentRadius = 0.5f;
constexpr float kAgentHeight = 2.0f;

// Agent i walks between two ends: a grid point of the floor's middle and
// the point kLegLength away in its own direction.
struct Leg {
    Geom::Vec3 start;
    Geom::Vec3 end;
};

Leg LegOf(int32_t i)
{
    constexpr int32_t kColumns = 40;
    constexpr float kSpacing = 2.5f;
    const Geom::Vec3 start(float(i % kColumns) * kSpacing - 50.0f, float(i / kColumns) * kSpacing - 31.0f, 0.0f);
    const float angle = float(i) * 2.39996f;            // the golden angle: directions spread evenly
    return {start, start + Geom::Vec3(std::cos(angle), std::sin(angle), 0.0f) * kLegLength};
}

// Straight routes of kRoutePoints points; nothing else on the floor.
class StraightRouteWorld final : public Engine::ActorWorld {
public:
    StraightRouteWorld() { SetCurrent(this); }
    ~StraightRouteWorld() override { SetCurrent(nullptr); }

    bool FindRoute(int32_t, const Geom::Vec3& start, const Geom::Vec3& goal, Array<Geom::Vec3>& route, int32_t,
                   int32_t) override
    {
        route.Clear();
        for (int32_t i = 0; i < kRoutePoints; ++i)
            route.Add(start + (goal - start) * (float(i) / float(kRoutePoints - 1)));
        return true;
    }
};

using Clock = std::chrono::steady_clock;

// The figures of a run: its time per agent update and, to show that the
// agents do walk their legs, the legs finished.
void SetCounters(benchmark::State& state, double seconds, int64_t legsFinished)
{
    state.counters["us_per_agent"] = seconds * 1e6 / (double(state.iterations()) * kAgents);
    state.counters["legs_finished"] = double(legsFinished);
}

void NavAgentFollowRoutes(benchmark::State& state)
{
    StartEngineBenchModules();
    StraightRouteWorld world;
    std::vector<Ref<Engine::NavAgent>> agents;
    std::vector<bool> outbound(kAgents, true);
    for (int32_t i = 0; i < kAgents; ++i) {
        Ref<Engine::NavAgent> agent(
            static_cast<Engine::NavAgent*>(ClassDesc::CreateInstance(Engine::NavAgent::StaticClass())));
        agent->movement.origin = agent->origin = LegOf(i).start;
        agent->NavigateTo(LegOf(i).end);
        agents.push_back(agent);
    }
    double timed = 0.0;
    int64_t legsFinished = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        for (Ref<Engine::NavAgent>& agent : agents)
            agent->TickAsync(kFrameSeconds);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        timed += seconds;
        // The walk the physics step would make, and a new leg on arrival.
        for (int32_t i = 0; i < kAgents; ++i) {
            Engine::NavAgent& agent = *agents[size_t(i)];
            const float yaw = agent.movement.angles.x * (3.14159265f / 180.0f);
            agent.velocity = Geom::Vec3(std::cos(yaw), std::sin(yaw), 0.0f) * (agent.controller.forward * kSpeed);
            agent.movement.origin += agent.velocity * kFrameSeconds;
            agent.origin = agent.movement.origin;
            if (!agent.IsNavigating()) {
                ++legsFinished;
                outbound[size_t(i)] = !outbound[size_t(i)];
                agent.NavigateTo(outbound[size_t(i)] ? LegOf(i).end : LegOf(i).start);
            }
        }
    }
    SetCounters(state, timed, legsFinished);
}
BENCHMARK(NavAgentFollowRoutes)->UseManualTime()->Unit(benchmark::kMillisecond);

#if ENGINE_HAVE_DETOUR_CROWD

// The floor as a single-tile navigation mesh (Recast's y is up), or null.
dtNavMesh* BuildFloorNavMesh()
{
    const float verts[] = {-kFloorHalf, 0, -kFloorHalf, -kFloorHalf, 0, kFloorHalf,
                           kFloorHalf,  0, kFloorHalf,  kFloorHalf,  0, -kFloorHalf};
    const int tris[] = {0, 1, 2, 0, 2, 3};
    rcConfig config{};
    config.cs = 0.3f;
    config.ch = 0.2f;
    config.walkableSlopeAngle = 45.0f;
    config.walkableHeight = int(std::ceil(kAgentHeight / config.ch));
    config.walkableClimb = 2;
    config.walkableRadius = int(std::ceil(kAgentRadius / config.cs));
    config.maxEdgeLen = 40;
    config.maxSimplificationError = 1.3f;
    config.minRegionArea = 64;
    config.mergeRegionArea = 400;
    config.maxVertsPerPoly = 6;
    config.detailSampleDist = 1.8f;
    config.detailSampleMaxError = 0.2f;
    rcCalcBounds(verts, 4, config.bmin, config.bmax);
    config.bmax[1] += 1.0f;
    rcCalcGridSize(config.bmin, config.bmax, config.cs, &config.width, &config.height);

    rcContext context(false);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* polys = rcAllocPolyMesh();
    rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
    unsigned char areas[2] = {};
    bool built = rcCreateHeightfield(&context, *solid, config.width, config.height, config.bmin, config.bmax,
                                     config.cs, config.ch);
    rcMarkWalkableTriangles(&context, config.walkableSlopeAngle, verts, 4, tris, 2, areas);
    built = built && rcRasterizeTriangles(&context, verts, 4, tris, areas, 2, *solid, config.walkableClimb) &&
            rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb, *solid, *compact) &&
            rcErodeWalkableArea(&context, config.walkableRadius, *compact) &&
            rcBuildDistanceField(&context, *compact) &&
            rcBuildRegions(&context, *compact, 0, config.minRegionArea, config.mergeRegionArea) &&
            rcBuildContours(&context, *compact, config.maxSimplificationError, config.maxEdgeLen, *contours) &&
            rcBuildPolyMesh(&context, *contours, config.maxVertsPerPoly, *polys) &&
            rcBuildPolyMeshDetail(&context, *polys, *compact, config.detailSampleDist, config.detailSampleMaxError,
                                  *detail);
    dtNavMesh* navMesh = nullptr;
    if (built) {
        for (int i = 0; i < polys->npolys; ++i)
            polys->flags[i] = 1;
        dtNavMeshCreateParams params{};
        params.verts = polys->verts;
        params.vertCount = polys->nverts;
        params.polys = polys->polys;
        params.polyAreas = polys->areas;
        params.polyFlags = polys->flags;
        params.polyCount = polys->npolys;
        params.nvp = polys->nvp;
        params.detailMeshes = detail->meshes;
        params.detailVerts = detail->verts;
        params.detailVertsCount = detail->nverts;
        params.detailTris = detail->tris;
        params.detailTriCount = detail->ntris;
        params.walkableHeight = kAgentHeight;
        params.walkableRadius = kAgentRadius;
        params.walkableClimb = 0.4f;
        rcVcopy(params.bmin, polys->bmin);
        rcVcopy(params.bmax, polys->bmax);
        params.cs = config.cs;
        params.ch = config.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (dtCreateNavMeshData(&params, &data, &size)) {
            navMesh = dtAllocNavMesh();
            if (dtStatusFailed(navMesh->init(data, size, DT_TILE_FREE_DATA))) {
                dtFree(data);
                dtFreeNavMesh(navMesh);
                navMesh = nullptr;
            }
        }
    }
    rcFreePolyMeshDetail(detail);
    rcFreePolyMesh(polys);
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(compact);
    rcFreeHeightField(solid);
    return navMesh;
}

// A point of the engine's floor in Recast's axes.
void ToRecast(const Geom::Vec3& p, float* out)
{
    out[0] = p.x;
    out[1] = p.z;
    out[2] = p.y;
}

bool RequestLeg(dtCrowd& crowd, int32_t agent, const Geom::Vec3& target)
{
    float point[3], nearest[3];
    ToRecast(target, point);
    dtPolyRef polygon = 0;
    crowd.getNavMeshQuery()->findNearestPoly(point, crowd.getQueryHalfExtents(), crowd.getFilter(0), &polygon,
                                            nearest);
    return polygon != 0 && crowd.requestMoveTarget(agent, polygon, nearest);
}

void DetourCrowdFollowRoutes(benchmark::State& state)
{
    dtNavMesh* navMesh = BuildFloorNavMesh();
    dtCrowd* crowd = dtAllocCrowd();
    if (navMesh == nullptr || !crowd->init(kAgents, kAgentRadius, navMesh)) {
        state.SkipWithError("the floor's navigation mesh could not be built");
        dtFreeCrowd(crowd);
        dtFreeNavMesh(navMesh);
        return;
    }
    dtCrowdAgentParams params{};
    params.radius = kAgentRadius;
    params.height = kAgentHeight;
    params.maxAcceleration = 8.0f;
    params.maxSpeed = kSpeed;
    params.collisionQueryRange = kAgentRadius * 12.0f;
    params.pathOptimizationRange = kAgentRadius * 30.0f;
    params.updateFlags = DT_CROWD_ANTICIPATE_TURNS;      // no separation, no obstacle avoidance
    std::vector<bool> outbound(kAgents, true);
    bool placed = true;
    for (int32_t i = 0; i < kAgents; ++i) {
        float start[3];
        ToRecast(LegOf(i).start, start);
        placed = placed && crowd->addAgent(start, &params) == i && RequestLeg(*crowd, i, LegOf(i).end);
    }
    if (!placed)
        state.SkipWithError("an agent could not be placed");
    // Every agent has its path before the timing starts.
    for (int32_t frame = 0; frame < 200; ++frame)
        crowd->update(kFrameSeconds, nullptr);

    double timed = 0.0;
    int64_t legsFinished = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        crowd->update(kFrameSeconds, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
        timed += seconds;
        for (int32_t i = 0; i < kAgents; ++i) {
            const dtCrowdAgent* agent = crowd->getAgent(i);
            if (dtVdist2DSqr(agent->npos, agent->targetPos) < kAgentRadius * kAgentRadius) {
                ++legsFinished;
                outbound[size_t(i)] = !outbound[size_t(i)];
                RequestLeg(*crowd, i, outbound[size_t(i)] ? LegOf(i).end : LegOf(i).start);
            }
        }
    }
    SetCounters(state, timed, legsFinished);
    dtFreeCrowd(crowd);
    dtFreeNavMesh(navMesh);
}
BENCHMARK(DetourCrowdFollowRoutes)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace
