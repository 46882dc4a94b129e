// The navigation mesh's voxel stage (Build's steps 1 to 9: bounds, grid,
// walkability, voxelisation, erosion) against Recast's heightfield stage on the
// same generated triangle soups: rcCreateHeightfield, rcMarkWalkableTriangles,
// rcRasterizeTriangles, the three span filters, rcBuildCompactHeightfield and
// rcErodeWalkableArea (NavMeshBenchSupport.h).
//
// Each iteration runs both, ours timed and Recast beside it, so that the load
// of a shared machine weighs on both alike. Counters: tris; walkable spans,
// peak_MB and (Recast's) ms for both; ratio, our time over Recast's. Recast's
// peak comes from its allocator hooks; ours is the builder's arrays at the
// stage's high point (its end: spans only grow), with the span array's last
// growth counted twice.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/compiler/bench/NavMeshBenchSupport.h"
#include "engine/compiler/tests/NavMeshScene.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

struct NavBenchResult {
    int32_t walkable = 0;
    double peakBytes = 0.0;
    double ms = 0.0;
};

NavBenchResult NavBenchOurs(benchmark::State& state, const NavTest::NavScene& soup)
{
    state.PauseTiming();
    NavMeshBuilder builder;
    for (const NavInputTriangle& t : soup.triangles)
        builder.AddTriangle(t);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    builder.BuildVoxelStage(Engine::MapInfo::NavAgentHull(), true);
    const auto end = std::chrono::steady_clock::now();
    state.PauseTiming();
    NavBenchResult result;
    result.ms = std::chrono::duration<double, std::milli>(end - start).count();
    for (const NavSpan& s : builder.spans)
        result.walkable += (s.flags & (SPAN_FREE | SPAN_WALKABLE)) == SPAN_WALKABLE;
    const double spanBytes = double(builder.spans.SlotCount()) * sizeof(NavSpan);
    result.peakBytes = double(builder.inputTriangles.MemoryUsage() + builder.cellHeads.MemoryUsage()) + spanBytes +
                       spanBytes * 2.0 / 3.0 + double(builder.spanSlots.FreeCount()) * 4.0;
    return result;  // timing stays paused: the builder's destruction is not ours to time
}

#if ENGINE_HAVE_RECAST
// The heightfield stage.
void RecastBenchHeightfield(const NavBench::RecastMesh& mesh, NavBenchResult& result)
{
    const NavBench::RecastCounting counting;
    rcContext context(false);
    NavBench::RecastField field;
    const auto start = std::chrono::steady_clock::now();
    field.Build(mesh, context);
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    result.walkable = 0;
    for (int i = 0; i < field.compact->spanCount; ++i)
        result.walkable += field.compact->areas[i] != RC_NULL_AREA;
    result.peakBytes = double(NavBench::RecastMemory::peak + field.areas.size());
}
#endif

void BM_NavMeshVoxelStage(benchmark::State& state)
{
    const NavTest::NavScene& soup = NavBench::SoupOfSize(state.range(0));
    NavBenchResult ours;
    double oursMs = 0.0;
#if ENGINE_HAVE_RECAST
    const NavBench::RecastMesh mesh(soup);
    NavBenchResult recast;
    double recastMs = 0.0;
#endif
    for (auto _ : state) {
        ours = NavBenchOurs(state, soup);
        oursMs += ours.ms;
#if ENGINE_HAVE_RECAST
        RecastBenchHeightfield(mesh, recast);
        recastMs += recast.ms;
#endif
        state.ResumeTiming();
    }
    state.counters["tris"] = double(soup.triangles.size());
    state.counters["walkable"] = ours.walkable;
    state.counters["peak_MB"] = NavBench::Megabytes(ours.peakBytes);
#if ENGINE_HAVE_RECAST
    state.counters["ref_ms"] = recastMs / double(state.iterations());
    state.counters["ref_walkable"] = recast.walkable;
    state.counters["ref_peak_MB"] = NavBench::Megabytes(recast.peakBytes);
    state.counters["ratio"] = oursMs / recastMs;
#endif
}
BENCHMARK(BM_NavMeshVoxelStage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
