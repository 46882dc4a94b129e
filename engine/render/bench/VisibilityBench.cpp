// The map renderer's visibility on the generated grid of 36 rooms, per
// mode (plain PVS, refined PVS, shadow flood), beside the brute force that
// tests every poly's bounds against the frustum, in one run over the same
// 64 seeded views. Each prints the time per view and the visible polys per
// view (polys_per_view). Goals: the refined mode faster than the brute
// force, with at most a third of its polys.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/system/CVarTable.h"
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

RenderView MakeView(const HostCamera& host, int32_t flags)
{
    const RenderCamera camera = host.ToRenderCamera(kWidth, kHeight);
    return MakeRenderView(camera, &kGlBasis, HostCamera::Viewport(kWidth, kHeight), flags);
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
        const std::string path = (std::filesystem::temp_directory_path() / "visibility_bench_grid.cmap").string();
        FixtureMapBuilder builder;
        if (!FixtureMaps::DescribeGrid(builder, 36) || !builder.Build() || !builder.Save(String(path.c_str())) ||
            !made.runtime->LoadMap(String(path.c_str()), false))
            return made;
        std::filesystem::remove(path);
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
    if (scene.views.empty()) {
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

}  // namespace
