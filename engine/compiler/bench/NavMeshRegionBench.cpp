// The navigation mesh's region and contour stages (Build's steps 10 to 13:
// macro regions, area ids, the partition into tiles and the outlines) against
// Recast's rcBuildRegionsMonotone, the partition closest to our strips (min
// region area 256 cells, our minRegionSurface; merge area 0), and
// rcBuildContours (max error 2 cells, our simplifyThreshold of 0.5; max edge
// length 0) on the compact heightfield of the same soups. Neither side's
// voxel stage is timed.
//
// And the macro-region stage alone on combs of 5,000 and 50,000 teeth (one
// label each, joined by a bar in the row after them): ten times the teeth
// should cost about ten times the time, not a hundred.
//
// Counters: regions and non-empty outlines on both sides; ms and (Recast's)
// ref_ms per iteration; ratio, our time over Recast's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/compiler/bench/NavMeshBenchSupport.h"
#include "engine/compiler/tests/NavMeshScene.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

double NavRegionBenchMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One side's totals over the iterations and its counts from the last one.
struct NavRegionBenchSide {
    double ms = 0.0;
    int32_t regions = 0;
    int32_t outlines = 0;
};

// Ours: the voxel stage untimed, then steps 10 to 13. Called with the timing
// running; returns with it paused, the builder freed.
void NavRegionBenchOurs(benchmark::State& state, const NavTest::NavScene& soup, NavRegionBenchSide& side)
{
    state.PauseTiming();
    NavMeshBuilder builder;
    for (const NavInputTriangle& t : soup.triangles)
        builder.AddTriangle(t);
    builder.BuildVoxelStage(Engine::MapInfo::NavAgentHull(), true);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    builder.BuildRegionStage();
    builder.BuildContourStage();
    side.ms += NavRegionBenchMs(start);
    state.PauseTiming();
    side.regions = builder.regions.count;
    side.outlines = 0;
    for (const NavRegion& r : builder.regions)
        side.outlines += r.outline.count > 0;
}

#if ENGINE_HAVE_RECAST
// Recast: the heightfield stage untimed, then the regions and contours.
// Called and returning with the timing paused.
void NavRegionBenchRecast(benchmark::State& state, const NavBench::RecastMesh& mesh, NavRegionBenchSide& side)
{
    rcContext context(false);
    NavBench::RecastField field;
    field.Build(mesh, context);
    rcContourSet* contours = rcAllocContourSet();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    rcBuildRegionsMonotone(&context, *field.compact, 0, 256, 0);
    rcBuildContours(&context, *field.compact, 2.0f, 0, *contours);
    side.ms += NavRegionBenchMs(start);
    state.PauseTiming();
    side.regions = field.compact->maxRegions;
    side.outlines = contours->nconts;
    rcFreeContourSet(contours);
}
#endif

void BM_NavMeshRegionStages(benchmark::State& state)
{
    const NavTest::NavScene& soup = NavBench::SoupOfSize(state.range(0));
    NavRegionBenchSide ours;
#if ENGINE_HAVE_RECAST
    const NavBench::RecastMesh mesh(soup);
    NavRegionBenchSide recast;
#endif
    for (auto _ : state) {
        NavRegionBenchOurs(state, soup, ours);
#if ENGINE_HAVE_RECAST
        NavRegionBenchRecast(state, mesh, recast);
#endif
        state.ResumeTiming();
    }
    const double iterations = double(state.iterations());
    state.counters["tris"] = double(soup.triangles.size());
    state.counters["regions"] = ours.regions;
    state.counters["outlines"] = ours.outlines;
    state.counters["ms"] = ours.ms / iterations;
#if ENGINE_HAVE_RECAST
    state.counters["ref_regions"] = recast.regions;
    state.counters["ref_outlines"] = recast.outlines;
    state.counters["ref_ms"] = recast.ms / iterations;
    state.counters["ratio"] = ours.ms / recast.ms;
#endif
}
BENCHMARK(BM_NavMeshRegionStages)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// teeth one cell wide and four long in every other column of rows 0 to 3,
// the bar across row 4; spans placed directly, walkable at height 0.
void NavRegionBenchComb(NavMeshBuilder& b, int32_t teeth)
{
    b.width = 2 * teeth - 1;
    b.height = 5;
    b.cellHeads.Resize(b.width * b.height, -1);
    auto place = [&b](int32_t x, int32_t y) {
        const int32_t cell = y * b.width + x;
        b.cellHeads[cell] = b.spans.Add(NavSpan{-2.0f, 0.0f, -1, cell, -1, -1, SPAN_WALKABLE});
    };
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t t = 0; t < teeth; ++t)
            place(2 * t, y);
    for (int32_t x = 0; x < b.width; ++x)
        place(x, 4);
    b.spanSlots.Reset(b.spans.count);
}

void BM_NavMeshCombMacroRegions(benchmark::State& state)
{
    int32_t spans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            NavMeshBuilder builder;
            builder.hull.minRegionSurface = 0.0f;
            NavRegionBenchComb(builder, int32_t(state.range(0)));
            spans = builder.spans.count;
            state.ResumeTiming();
            builder.BuildMacroRegions();
            state.PauseTiming();
        }  // the builder is freed outside the timing
        state.ResumeTiming();
    }
    state.counters["spans"] = spans;
}
BENCHMARK(BM_NavMeshCombMacroRegions)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
