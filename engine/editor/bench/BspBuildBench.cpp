// EdMap::BuildBsp (exact visibility, with portal flow) on a generated map of
// 12 x 12 rooms joined by corridors (1,728 wall polygons in group 0, zone
// portals across every fourth corridor) with 1 and 2 job workers. Each run
// prints the time of the driver's own gathering step (gather_ms) beside the
// whole build; the leaf assignment, the logs and the passes are the tree's.
//
// Goals: the driver's own steps under 5 % of the build, the two-worker
// build at most 0.6 times the one-worker time. The map stands in for the
// 2,000-brush map of the goal, whose CSG build is not part of this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/bench/EditorBenchSupport.h"

namespace {

EditorBenchMap& BspBenchRoomsMap()
{
    static std::unique_ptr<EditorBenchMap> bench;
    if (bench)
        return *bench;
    StartEditorBenchModules();
    bench = std::make_unique<EditorBenchMap>();
    BspRoomGrid::Spec spec;
    spec.columns = spec.rows = 12;
    spec.doorSeed = 5;
    spec.zonePortalEvery = 4;
    for (const Geom::Polygon3& source : BspRoomGrid::Make(spec).polys) {
        EdPoly poly;
        for (const Geom::Vec3& p : source.points) {
            EdVertex v;
            v.Clear();
            v.pos = p;
            poly.verts.Add(v);
        }
        poly.plane = source.plane;
        poly.flags = BspInputFlags(source) | PF_STRUCTURAL;
        poly.UpdateBounds();
        bench->map.groups[0]->polys.Add(poly);
    }
    return *bench;
}

void BM_EdMapBuildBsp(benchmark::State& state)
{
    EdMap& map = BspBenchRoomsMap().map;
    JobSystem::Global()->Start(int32_t(state.range(0)));
    double gatherMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        EdBspInput input;
        map.GatherBspInput(input);
        gatherMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        map.BuildBsp(1, 0, 0);
        benchmark::DoNotOptimize(map.bsp.leafs.count);
    }
    state.counters["gather_ms"] = gatherMs;
    state.counters["leafs"] = double(map.bsp.leafs.count);
    state.counters["visportals"] = double(map.bsp.visportals.count);
    JobSystem::Global()->Start(1);
}
BENCHMARK(BM_EdMapBuildBsp)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
