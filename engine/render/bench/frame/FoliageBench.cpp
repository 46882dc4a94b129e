// Foliage on a 2048 x 2048 floor of 512 triangles (a room of the fixture
// builder tiled by 128) whose material places the tests' plant cube every
// 1.85 units (about 51,000 plants in view and range), seen at 160 x 120 on
// the headless host (llvmpipe with one thread) from kPathFrames cameras
// circling the centre, r_foliage_range kRange. The triangles in range come from MapRenderer::PrepareFoliage
// once per camera (outside the timings); then:
// - the cull job (MapRenderer::CullPlants) with a warm cache at 1 and 4 job
//   workers, beside the same frames with no cache, every triangle in range
//   built again by MapRenderer::BuildFoliageTri each frame; each prints
//   kept plants per frame, plants per millisecond of culling and a checksum
//   of the kept plants (equal in all four), the builds also triangles built
//   per second (the builds are serialised by foliageLock: no gain from
//   workers is expected);
// - the foliage pass's frame (clear, MapRenderer::RenderFoliage, read back)
//   with instanced draws, beside the same plants drawn one
//   ModelFile::DrawSubmesh per plant and submesh; each prints frames per
//   second (items_per_second) and draw calls per frame, the instanced frame
//   also the bound ceil(plants of a (type, model) pair / 22) per submesh
//   (draw_goal), the per-plant frame the pixels that differ from the
//   instanced image (differing_pixels).
// Goals: the warm cull at least 10 times faster than the builds, at most
// draw_goal draws, at least 2 times the per-plant frame rate. A program of
// its own: it needs a host (and so the Runtime) of its own size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "core/io/FileSystem.h"
#include "core/io/MemoryStream.h"
#include "core/system/CVarTable.h"
#include "core/threads/JobSystem.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/model/tests/ModelBoxFixture.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/RenderView.h"
#include "engine/render/Renderer.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/render/bench/frame/HostFrameBench.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kPathFrames = 4;
constexpr float kFloorSize = 2048.0f;
constexpr float kTileSize = 128.0f;                  // 16 x 16 floor polys of two triangles
constexpr float kRange = 800.0f;
constexpr float kPlantHalf = 2.0f;
constexpr float kPathRadius = 300.0f;
constexpr float kEyeHeight = 24.0f;
constexpr int32_t kDepthLess = 1;

const char kFloorMaterial[] =
    "material \"fixture/grey\" {\n"
    "    vertex \"Fixture/flat.vs\"\n"
    "    fragment \"Fixture/flat.fs\"\n"
    "    constant color 0.5019607843137255 0.5019607843137255 0.5019607843137255 1\n"
    "    foliage {\n"
    "        distance 1.85\n"
    "        plant { model \"fixture/plant\" chance 100 100 angles 0 0 180 scale 0.5 1.5 slope 0 90"
    " color0 0.2 0.6 0.2 }\n"
    "    }\n"
    "}\n";

struct BenchFoliage {
    std::unique_ptr<HeadlessHost> host;
    std::filesystem::path folder;                    // shaders, materials, the plant model and the map
    std::vector<RenderView> views;
    std::vector<std::vector<int32_t>> triangles;     // PrepareFoliage's result per view
    std::vector<std::vector<VisiblePlant>> plants;   // the warm cull's result per view
    std::vector<Bitmap> instancedImages;
    String failure;
};

BenchFoliage* g_foliage = nullptr;

void StopBenchFoliage()
{
    if (!g_foliage)
        return;
    if (g_foliage->host)
        g_foliage->host->Stop();
    HostGlContext::Drop();
    std::filesystem::remove_all(g_foliage->folder);
}

MapRenderer& Map()
{
    return g_foliage->host->GetRuntime()->renderer.mapRenderer;
}

// The fixture and plant shaders, the materials, the plant definitions and
// the cube's model file, in the folder the map loads from.
bool LoadFoliageContent(BenchFoliage& bench)
{
    const std::filesystem::path testdata =
        std::filesystem::path(ENGINE_RENDER_BENCH_SOURCE_DIR) / "engine/runtime/host/testdata";
    std::error_code error;
    std::filesystem::create_directories(bench.folder / "Shaders/Fixture", error);
    std::filesystem::create_directories(bench.folder / "Models", error);
    for (const char* shader : {"flat.vs", "flat.fs", "plant.vs", "plant.fs"})
        std::filesystem::copy_file(testdata / "Shaders/Fixture" / shader, bench.folder / "Shaders/Fixture" / shader,
                                   std::filesystem::copy_options::overwrite_existing, error);
    std::ofstream(bench.folder / "floor.mat") << kFloorMaterial;
    Renderer& renderer = bench.host->GetRuntime()->renderer;
    MaterialCache& cache = renderer.materialCache;
    if (error || !cache.LoadFile(String((testdata / "fixture.mat").string().c_str())) ||
        !cache.LoadFile(String((testdata / "foliage.mat").string().c_str())) ||
        !cache.LoadFile(String((bench.folder / "floor.mat").string().c_str())) ||
        !renderer.modelDefs.LoadFile(String((testdata / "fixture.mdef").string().c_str())))
        return false;
    ModelFile cube;
    ModelBox::Fill(cube, kPlantHalf);
    cube.header.bounds = Geom::Box3(Geom::Vec3(-kPlantHalf, -kPlantHalf, -kPlantHalf),
                                    Geom::Vec3(kPlantHalf, kPlantHalf, kPlantHalf));
    cube.materials[0].name = String("fixture/plant");
    MemoryStream out;
    if (!cube.Save(out))
        return false;
    std::ofstream((bench.folder / "Models/fixture_plant.mdl"), std::ios::binary)
        .write(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
    return true;
}

bool LoadFloor(BenchFoliage& bench)
{
    FixtureMapBuilder builder;
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    FixtureMaps::RoomFaces(faces);
    builder.SetTileSize(kTileSize);
    builder.AddRoom(Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(kFloorSize, kFloorSize, 256)), faces);
    const String path((bench.folder / "floor.cmap").string().c_str());
    if (!builder.Build() || !builder.Save(path))
        return false;
    FileSystem::SetCurrentDir(String(bench.folder.string().c_str()));
    return bench.host->LoadMap(path);
}

// Cameras circling the floor's centre, looking along the circle and a little down.
void MakeViews(BenchFoliage& bench)
{
    const Geom::Mat4 basis = bench.host->GetDevice()->GetBasisMatrix();
    for (int32_t f = 0; f < kPathFrames; ++f) {
        const float turn = float(f) / float(kPathFrames) * 360.0f;
        const float radians = turn * 3.14159265f / 180.0f;
        HostCamera camera;
        camera.eye = Geom::Vec3(kFloorSize * 0.5f + kPathRadius * std::cos(radians),
                                kFloorSize * 0.5f + kPathRadius * std::sin(radians), kEyeHeight);
        camera.yaw = turn + 90.0f;
        camera.pitch = -8.0f;
        bench.views.push_back(MakeRenderView(camera.ToRenderCamera(kWidth, kHeight), &basis,
                                             HostCamera::Viewport(kWidth, kHeight), 0));
    }
}

FoliageView CullView(const RenderView& view)
{
    return FoliageView{view.frustum, view.eye, CVars::r_foliage_range.value};
}

void SetTriangles(int32_t frame)
{
    const std::vector<int32_t>& triangles = g_foliage->triangles[size_t(frame)];
    Array<int32_t>& list = Map().foliageTris;
    list.Clear();
    list.Append(triangles.data(), int32_t(triangles.size()));
}

// The triangles in range of every view, every poly counted as seen by the
// last frame, and the cache warmed with every triangle's plants.
void PrepareViews(BenchFoliage& bench)
{
    MapRenderer& map = Map();
    map.polyStamps.Fill(map.lastFrameStamp);
    for (const RenderView& view : bench.views) {
        map.PrepareFoliage(view.eye, view.frustum);
        bench.triangles.emplace_back(map.foliageTris.begin(), map.foliageTris.end());
    }
    for (int32_t f = 0; f < kPathFrames; ++f) {
        SetTriangles(f);
        map.CullPlants(CullView(bench.views[size_t(f)]));
        map.foliageTriCache.Merge(map.foliageStaging);
    }
    for (int32_t f = 0; f < kPathFrames; ++f) {
        SetTriangles(f);
        map.CullPlants(CullView(bench.views[size_t(f)]));
        bench.plants.emplace_back(map.plantDrawList.begin(), map.plantDrawList.end());
    }
}

BenchFoliage& Shared()
{
    static BenchFoliage* const shared = [] {
        g_foliage = new BenchFoliage;
        BenchFoliage& bench = *g_foliage;
        bench.folder = std::filesystem::temp_directory_path() / "foliage-bench";
        const String saved = FileSystem::GetCurrentDir();
        FileSystem::SetCurrentDir(String((std::string(ENGINE_RENDER_BENCH_SOURCE_DIR) + "/engine/render/content").c_str()));
        HostSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        bench.host = std::make_unique<HeadlessHost>(settings);
        if (!bench.host->Start(bench.failure)) {
            bench.host.reset();
            FileSystem::SetCurrentDir(saved);
            return &bench;
        }
        CVars::r_foliage_range.value = kRange;
        if (!LoadFoliageContent(bench) || !LoadFloor(bench)) {
            bench.failure = String("the foliage floor does not load");
        } else {
            bench.host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);   // the precache flushed
            MakeViews(bench);
            PrepareViews(bench);
        }
        FileSystem::SetCurrentDir(saved);
        return &bench;
    }();
    return *shared;
}

bool Ready(benchmark::State& state)
{
    BenchFoliage& bench = Shared();
    if (bench.host && bench.failure.IsEmpty())
        return true;
    state.SkipWithError(bench.failure.CStr());
    return false;
}

// Order-free sum over the kept plants: the same plants give the same sum.
double Checksum(const Array<VisiblePlant>& kept)
{
    double sum = 0.0;
    for (const VisiblePlant& visible : kept) {
        const Geom::Vec4& foot = visible.cache->plants[visible.plant].transform.rows[3];
        sum += (double(foot.x) + 2.0 * foot.y + 3.0 * foot.z) * visible.scale;
    }
    return sum;
}

// Every path view culled once per iteration at the benchmark's worker count;
// before each cull, when rebuilding, the caches are emptied.
void CullPath(benchmark::State& state, bool rebuild)
{
    if (!Ready(state))
        return;
    MapRenderer& map = Map();
    JobSystem::Global()->Start(int32_t(state.range(0)));
    int64_t kept = 0;
    int64_t built = 0;
    double checksum = 0.0;
    double cullSeconds = 0.0;
    for (auto _ : state) {
        for (int32_t f = 0; f < kPathFrames; ++f) {
            state.PauseTiming();
            SetTriangles(f);
            if (rebuild) {
                map.foliageTriCache.Clear();
                map.foliageStaging.Clear();
            }
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            map.CullPlants(CullView(g_foliage->views[size_t(f)]));
            cullSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            kept += map.plantDrawList.count;
            built += map.foliageStaging.entryMap.Count();
            if (state.iterations() == 0)
                checksum += Checksum(map.plantDrawList);
            state.ResumeTiming();
        }
    }
    JobSystem::Global()->Start(1);
    if (rebuild) {
        // The warm cache back for the benchmarks after.
        map.foliageTriCache.Clear();
        map.foliageStaging.Clear();
        for (int32_t f = 0; f < kPathFrames; ++f) {
            SetTriangles(f);
            map.CullPlants(CullView(g_foliage->views[size_t(f)]));
            map.foliageTriCache.Merge(map.foliageStaging);
        }
    }
    state.counters["plants"] = double(kept) / double(state.iterations() * kPathFrames);
    state.counters["plants_per_ms"] = double(kept) / (cullSeconds * 1000.0);
    state.counters["checksum"] = checksum;
    if (rebuild)
        state.counters["triangles_built_per_s"] = benchmark::Counter(double(built), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kPathFrames);
}

void BM_FoliageCullWarmCache(benchmark::State& state)
{
    CullPath(state, false);
}
BENCHMARK(BM_FoliageCullWarmCache)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FoliageCullRebuildEveryTriangle(benchmark::State& state)
{
    CullPath(state, true);
}
BENCHMARK(BM_FoliageCullRebuildEveryTriangle)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's targets bound and cleared, depth tested as the map passes leave it.
void BeginPlantFrame(HeadlessHost& host)
{
    HostFrameBench::BeginFrame(host);
    CommandBufferPosColorUv& cb = *host.GetCommandBuffer();
    cb.SetDepthTest(true);
    cb.SetDepthWrite(true);
    cb.SetDepthFunc(kDepthLess);
}

void InstancedFrame(HeadlessHost& host, int32_t frame)
{
    BeginPlantFrame(host);
    const std::vector<VisiblePlant>& plants = g_foliage->plants[size_t(frame)];
    MapRenderer& map = Map();
    map.plantDrawList.Clear();
    map.plantDrawList.Append(plants.data(), int32_t(plants.size()));
    map.RenderFoliage(g_foliage->views[size_t(frame)]);
    HostFrameBench::EndFrame(host);
}

// The same plants with the pass's colours, matrices, light and fade, one
// draw per plant and submesh.
void PerPlantFrame(HeadlessHost& host, int32_t frame)
{
    BeginPlantFrame(host);
    const RenderView& view = g_foliage->views[size_t(frame)];
    ModelViewData viewData;
    viewData.camera = view.viewMatrix;
    viewData.proj = view.viewProjection;
    ModelDrawParams params;
    params.view = &viewData;
    params.colorFlag = 1;
    params.lightmapArgument = -1;
    CommandBufferPosColorUv& cb = *host.GetCommandBuffer();
    for (const VisiblePlant& visible : g_foliage->plants[size_t(frame)]) {
        const FoliagePlantInstance& plant = visible.cache->plants[visible.plant];
        viewData.color0 = Geom::Vec4(visible.type->color0.x, visible.type->color0.y, visible.type->color0.z, 1.0f);
        viewData.color1 = Geom::Vec4(visible.type->color1.x, visible.type->color1.y, visible.type->color1.z, 1.0f);
        params.world[0] = plant.transform;
        for (int32_t row = 0; row < 3; ++row)
            params.world[0].rows[row] = params.world[0].rows[row] * visible.scale;
        params.lights[0] = {plant.lighting.direction, plant.lighting.directionalColour, plant.lighting.ambientColour};
        params.fades[0] = Geom::Vec2(0.0f, plant.phase);
        for (int32_t submesh = 0; submesh < visible.model->submeshes.count; ++submesh)
            visible.model->DrawSubmesh(submesh, cb, params);
    }
    HostFrameBench::EndFrame(host);
}

// ceil(plants of each (type, model) pair / 22) draws per submesh.
double DrawGoal(const std::vector<VisiblePlant>& plants)
{
    std::map<std::pair<const void*, const ModelFile*>, int32_t> pairs;
    for (const VisiblePlant& visible : plants)
        ++pairs[{visible.type, visible.model}];
    double draws = 0.0;
    for (const auto& [pair, count] : pairs)
        draws += double((count + kModelDrawMaxInstances - 1) / kModelDrawMaxInstances * pair.second->submeshes.count);
    return draws;
}

template <typename Frame>
void DrawPath(benchmark::State& state, Frame frame, std::vector<Bitmap>& images)
{
    HeadlessHost& host = *g_foliage->host;
    for (auto _ : state)
        for (int32_t f = 0; f < kPathFrames; ++f)
            frame(host, f);
    int64_t draws = 0;
    int64_t plants = 0;
    images.clear();
    for (int32_t f = 0; f < kPathFrames; ++f) {
        {
            CountedGlCalls counted;
            frame(host, f);
            draws += counted.DrawCount();
        }
        plants += int64_t(g_foliage->plants[size_t(f)].size());
        images.push_back(host.ReadPixels(0));
    }
    state.counters["draw_calls"] = double(draws) / kPathFrames;
    state.counters["plants"] = double(plants) / kPathFrames;
    state.SetItemsProcessed(state.iterations() * kPathFrames);
}

void BM_FoliageDrawInstanced(benchmark::State& state)
{
    if (!Ready(state))
        return;
    DrawPath(state, InstancedFrame, g_foliage->instancedImages);
    double goal = 0.0;
    for (const std::vector<VisiblePlant>& plants : g_foliage->plants)
        goal += DrawGoal(plants);
    state.counters["draw_goal"] = goal / kPathFrames;
}
BENCHMARK(BM_FoliageDrawInstanced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FoliageDrawPerPlant(benchmark::State& state)
{
    if (!Ready(state))
        return;
    std::vector<Bitmap> images;
    DrawPath(state, PerPlantFrame, images);
    const std::vector<Bitmap>& instanced = g_foliage->instancedImages;
    state.counters["differing_pixels"] = HostFrameBench::DifferingPixelsPerFrame(images, instanced);
}
BENCHMARK(BM_FoliageDrawPerPlant)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return HostFrameBench::RunBenchmarks(argc, argv, StopBenchFoliage);
}
