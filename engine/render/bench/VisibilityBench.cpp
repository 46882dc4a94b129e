// The map renderer's visibility on the generated grid of 36 rooms, per
// mode (plain PVS, refined PVS, shadow flood), beside the brute force that
// tests every poly's bounds against the frustum, in one run over the same
// 64 seeded views. Each prints the time per view and the visible polys per
// view (polys_per_view). Goals: the refined mode faster than the brute
// force, with at most a third of its polys.
//
// Then a camera path through the 36-room grid and through a 100-room grid
// at 320 x 240: the dynamic mode at 1, 2 and 4 job workers beside the
// refined mode, each printing the visibility time per view (time_per_view),
// the visible polys and leaves per view, and for the dynamic mode the share
// of the tile walks spent filling the portal cache (cache_share: the walks
// timed with the cache empty and again with it filled). Goals: the dynamic
// mode draws no more polys than the refined mode over the path, and at 4
// workers takes at most twice the refined mode's time per view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/system/CVarTable.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostModules.h"

namespace {

constexpr int32_t kViews = 64;
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// The GL device's basis: engine axes to view axes.
const Geom::Mat4 kGlBasis(Geom::Vec4(0, 0, 1, 0), Geom::Vec4(-1, 0, 0, 0), Geom::Vec4(0, 1, 0, 0),
                          Geom::Vec4(0, 0, 0, 1));

struct Scene {
    Runtime* runtime = nullptr;
    std::vector<RenderView> views;
};

RenderView MakeView(const HostCamera& host, int32_t flags, int32_t width = kWidth, int32_t height = kHeight)
{
    const RenderCamera camera = host.ToRenderCamera(width, height);
    return MakeRenderView(camera, &kGlBasis, HostCamera::Viewport(width, height), flags);
}

// The grid of side x side rooms loaded into the runtime, unless it already is.
bool LoadGrid(Runtime* runtime, int32_t side)
{
    static int32_t loadedSide = 0;
    if (loadedSide == side)
        return true;
    loadedSide = 0;
    const std::string path = (std::filesystem::temp_directory_path() / "visibility_bench_grid.cmap").string();
    FixtureMapBuilder builder;
    if (!FixtureMaps::DescribeGrid(builder, 36, side) || !builder.Build() || !builder.Save(String(path.c_str())) ||
        !runtime->LoadMap(String(path.c_str()), false))
        return false;
    std::filesystem::remove(path);
    loadedSide = side;
    return true;
}

// The grid loaded into a Runtime without a device, and the views: seeded
// eyes inside the rooms, turned every way, tilted up to 30 degrees.
Scene& GetScene()
{
    static Scene scene = [] {
        Scene made;
        HostModules::Start(1);
        made.runtime = Runtime::Create();
        made.runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!LoadGrid(made.runtime, FixtureMaps::kGridSide))
            return made;
        std::mt19937 random(1216);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const MapFile& map = made.runtime->mapFile;
        for (int32_t v = 0; v < kViews; ++v) {
            const Geom::Box3 box = map.leafs[int32_t(random() % uint32_t(map.leafs.count))].bounds;
            HostCamera camera;
            for (int32_t axis = 0; axis < 3; ++axis)
                camera.eye[axis] = box.minv[axis] + 8.0f + unit(random) * (box.maxv[axis] - box.minv[axis] - 16.0f);
            camera.yaw = unit(random) * 360.0f - 180.0f;
            camera.pitch = unit(random) * 60.0f - 30.0f;
            made.views.push_back(MakeView(camera, 0));
        }
        return made;
    }();
    return scene;
}

int32_t VisiblePolyCount(const MapRenderer& map)
{
    int32_t count = map.visibleSkyPolys.count;
    for (const MaterialBucket& bucket : map.materialBuckets)
        count += bucket.visibleCount;
    return count;
}

// mode: 1 plain, 2 refined, 0 the shadow flood.
void RunMode(benchmark::State& state, int32_t mode, int32_t flags)
{
    Scene& scene = GetScene();
    if (scene.views.empty() || !LoadGrid(scene.runtime, FixtureMaps::kGridSide)) {
        state.SkipWithError("the grid did not load");
        return;
    }
    MapRenderer& map = scene.runtime->renderer.mapRenderer;
    const int32_t savedDynamic = CVars::r_dynamicpvs.value;
    const int32_t savedRefine = CVars::r_refinepvs.value;
    CVars::r_dynamicpvs.value = mode == 0 ? 1 : 0;
    CVars::r_refinepvs.value = mode == 2 ? 1 : 0;
    int64_t polys = 0;
    for (auto _ : state)
        for (RenderView view : scene.views) {
            view.flags = flags;
            map.AdvanceFrameStamp();
            map.Visibility(view);
            map.FinishVisibility();
            if (map.pvsMode != mode)
                state.SkipWithError("another mode ran");
            polys += VisiblePolyCount(map);
        }
    CVars::r_dynamicpvs.value = savedDynamic;
    CVars::r_refinepvs.value = savedRefine;
    state.SetItemsProcessed(state.iterations() * kViews);
    state.counters["polys_per_view"] = double(polys) / double(state.iterations() * kViews);
}

void BM_VisibilityPlain(benchmark::State& state)
{
    RunMode(state, 1, 0);
}
BENCHMARK(BM_VisibilityPlain)->Unit(benchmark::kMicrosecond);

void BM_VisibilityRefined(benchmark::State& state)
{
    RunMode(state, 2, 0);
}
BENCHMARK(BM_VisibilityRefined)->Unit(benchmark::kMicrosecond);

void BM_VisibilityShadowFlood(benchmark::State& state)
{
    RunMode(state, 0, RenderViewFlags::kShadowView);
}
BENCHMARK(BM_VisibilityShadowFlood)->Unit(benchmark::kMicrosecond);

// The reference: every poly's bounds against the frustum.
void BM_VisibilityBruteForce(benchmark::State& state)
{
    Scene& scene = GetScene();
    if (scene.views.empty()) {
        state.SkipWithError("the grid did not load");
        return;
    }
    if (!LoadGrid(scene.runtime, FixtureMaps::kGridSide)) {
        state.SkipWithError("the grid did not load");
        return;
    }
    const MapFile& map = scene.runtime->mapFile;
    int64_t polys = 0;
    for (auto _ : state)
        for (const RenderView& view : scene.views)
            for (const MapPoly& poly : map.polys)
                polys += view.frustum.IntersectsBox(poly.bounds);
    state.SetItemsProcessed(state.iterations() * kViews);
    state.counters["polys_per_view"] = double(polys) / double(state.iterations() * kViews);
}
BENCHMARK(BM_VisibilityBruteForce)->Unit(benchmark::kMicrosecond);

constexpr int32_t kPathWidth = 320;
constexpr int32_t kPathHeight = 240;

// A walk through every room of the grid, row by row and back along the
// next (a serpentine), the eye at 96 looking toward the next room.
std::vector<RenderView> GridPath(int32_t side)
{
    std::vector<Geom::Vec3> centres;
    for (int32_t j = 0; j < side; ++j)
        for (int32_t k = 0; k < side; ++k) {
            const int32_t i = j % 2 == 0 ? k : side - 1 - k;
            centres.emplace_back(256.0f * float(i) + 128.0f, 256.0f * float(j) + 128.0f, 96.0f);
        }
    std::vector<RenderView> views;
    for (size_t c = 0; c < centres.size(); ++c) {
        const Geom::Vec3 toward = c + 1 < centres.size() ? centres[c + 1] - centres[c] : centres[c] - centres[c - 1];
        HostCamera camera;
        camera.eye = centres[c] - toward * 0.25f;   // back from the centre, so the doorway ahead shows
        camera.yaw = std::atan2(toward.y, toward.x) * 57.29578f;
        views.push_back(MakeView(camera, 0, kPathWidth, kPathHeight));
    }
    return views;
}

// mode 2 (refined) or 3 (dynamic) along the path with that many job workers.
void RunPath(benchmark::State& state, int32_t side, int32_t mode, int32_t workers)
{
    Scene& scene = GetScene();
    if (!scene.runtime || !LoadGrid(scene.runtime, side)) {
        state.SkipWithError("the grid did not load");
        return;
    }
    MapRenderer& map = scene.runtime->renderer.mapRenderer;
    const std::vector<RenderView> views = GridPath(side);
    JobSystem::Global()->Start(workers);
    const int32_t savedDynamic = CVars::r_dynamicpvs.value;
    CVars::r_dynamicpvs.value = mode == 3 ? 1 : 0;
    // The tile walks with the portal cache empty, then again within the
    // same frame with it filled; the fastest of a few tries of each.
    double cacheShare = 0.0;
    if (mode == 3) {
        constexpr int32_t kTries = 5;
        uint64_t cold = 0, warm = 0;
        for (const RenderView& view : views) {
            const int32_t leaf = scene.runtime->mapFile.FindLeaf(view.eye);
            uint64_t fastestCold = UINT64_MAX, fastestWarm = UINT64_MAX;
            for (int32_t t = 0; t < kTries; ++t) {
                map.AdvanceFrameStamp();
                map.cullView = view;
                PreciseStopwatch stopwatch;
                stopwatch.Start();
                map.CollectPVSDynamic(leaf, view, view.frustum);
                fastestCold = std::min(fastestCold, stopwatch.Lap());
                map.CollectPVSDynamic(leaf, view, view.frustum);
                fastestWarm = std::min(fastestWarm, stopwatch.Lap());
            }
            cold += fastestCold;
            warm += fastestWarm;
        }
        cacheShare = cold > 0 ? double(cold - std::min(cold, warm)) / double(cold) : 0.0;
    }
    int64_t polys = 0, leaves = 0;
    for (auto _ : state)
        for (const RenderView& view : views) {
            map.AdvanceFrameStamp();
            map.Visibility(view);
            map.FinishVisibility();
            if (map.pvsMode != mode)
                state.SkipWithError("another mode ran");
            polys += VisiblePolyCount(map);
            leaves += map.visibleLeaves.count;
        }
    CVars::r_dynamicpvs.value = savedDynamic;
    JobSystem::Global()->Start(1);
    const double viewCount = double(state.iterations()) * double(views.size());
    state.SetItemsProcessed(int64_t(viewCount));
    // Seconds per view (printed with its unit prefix).
    state.counters["time_per_view"] = benchmark::Counter(viewCount, benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
    state.counters["polys_per_view"] = double(polys) / viewCount;
    state.counters["leaves_per_view"] = double(leaves) / viewCount;
    if (mode == 3)
        state.counters["cache_share"] = cacheShare;
}

void BM_PathRefined(benchmark::State& state)
{
    RunPath(state, int32_t(state.range(0)), 2, 1);
}
BENCHMARK(BM_PathRefined)->Arg(6)->Arg(10)->ArgName("side")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PathDynamic(benchmark::State& state)
{
    RunPath(state, int32_t(state.range(0)), 3, int32_t(state.range(1)));
}
BENCHMARK(BM_PathDynamic)
    ->ArgsProduct({{6, 10}, {1, 2, 4}})
    ->ArgNames({"side", "workers"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
