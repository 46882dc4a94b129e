// The map render frame along the grid's camera path (kPathFrames views at
// 160 x 120 on the headless host, llvmpipe with one thread; the grid's
// walls tiled into about 20,000 polys, map_polys, of 40 materials in 4
// vertex buffers), beside the
// same visible polys submitted naively on the same context: visibility as
// the renderer runs it, then one DrawIndexed per poly with its material
// bound per poly, in the order of the renderer's lists. Each prints frames
// per second (items_per_second) and, from one extra counted pass over the
// path, draw calls, GL calls and state calls (GL calls that do not draw)
// per frame; the naive run also prints how many pixels per frame differ
// from the renderer's image (differing_pixels). The renderer runs once more
// without its depth prepass. Goals: at most one draw call per non-empty
// list and pass, at least 3 times fewer GL calls and at least 1.5 times the
// naive frame rate. A program of its own: it needs a host (and so the
// Runtime) of its own size, which the other render benchmarks' program
// already holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "core/io/FileSystem.h"
#include "core/system/CVarTable.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/GridCameraPath.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/render/bench/frame/HostFrameBench.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kPathFrames = 64;
constexpr float kTileSize = 24.0f;                   // about 20,000 polys on the grid
constexpr int32_t kGridMaterials = 40;
constexpr int32_t kRoomsPerVertexBuffer = 9;         // 4 world vertex buffers
constexpr int32_t kDepthLess = 1;

struct BenchFrame {
    std::unique_ptr<HeadlessHost> host;
    std::filesystem::path folder;                    // the fixture shaders and the map
    std::vector<Bitmap> rendererImages;              // of the renderer's counted pass
    String failure;
};

BenchFrame* g_frame = nullptr;

// The host and the context go before main returns: at exit the main
// thread's own storage would already be gone.
void StopBenchFrame()
{
    if (!g_frame)
        return;
    if (g_frame->host)
        g_frame->host->Stop();
    HostGlContext::Drop();
    std::filesystem::remove_all(g_frame->folder);
}

// The fixture materials' shaders where they are looked for ("Shaders/" of
// the current folder when the map loads), the materials known.
bool LoadFixtureMaterials(BenchFrame& bench)
{
    const std::filesystem::path testdata =
        std::filesystem::path(ENGINE_RENDER_BENCH_SOURCE_DIR) / "engine/runtime/host/testdata";
    std::error_code error;
    std::filesystem::create_directories(bench.folder / "Shaders/Fixture", error);
    for (const char* shader : {"flat.vs", "flat.fs"})
        std::filesystem::copy_file(testdata / "Shaders/Fixture" / shader, bench.folder / "Shaders/Fixture" / shader,
                                   std::filesystem::copy_options::overwrite_existing, error);
    const std::filesystem::path grid = bench.folder / "grid.mat";
    std::FILE* file = std::fopen(grid.string().c_str(), "wb");
    const String text = FixtureMaps::GridMaterialsText(kGridMaterials);
    const bool written = file && std::fputs(text.CStr(), file) >= 0;
    if (file)
        std::fclose(file);
    MaterialCache& cache = bench.host->GetRuntime()->renderer.materialCache;
    return !error && written && cache.LoadFile(String(grid.string().c_str()));
}

BenchFrame& Shared()
{
    static BenchFrame* const shared = [] {
        g_frame = new BenchFrame;
        BenchFrame& bench = *g_frame;
        bench.folder = std::filesystem::temp_directory_path() / "map-frame-bench";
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
        FixtureMapBuilder builder;
        const String path((bench.folder / "grid.cmap").string().c_str());
        builder.SetTileSize(kTileSize);
        builder.SetRoomsPerVertexBuffer(kRoomsPerVertexBuffer);
        if (!LoadFixtureMaterials(bench) ||
            !FixtureMaps::DescribeGrid(builder, 36, FixtureMaps::kGridSide, kGridMaterials) || !builder.Build() ||
            !builder.Save(path)) {
            bench.failure = String("the fixture cannot be written");
        } else {
            FileSystem::SetCurrentDir(String(bench.folder.string().c_str()));
            if (!bench.host->LoadMap(path))
                bench.failure = String("the fixture does not load");
            else
                bench.host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);   // the precache flushed
        }
        FileSystem::SetCurrentDir(saved);
        return &bench;
    }();
    return *shared;
}

bool Ready(benchmark::State& state)
{
    BenchFrame& bench = Shared();
    if (bench.host && bench.failure.IsEmpty())
        return true;
    state.SkipWithError(bench.failure.CStr());
    return false;
}

void RendererFrame(HeadlessHost& host, const HostCamera& camera)
{
    HostFrameBench::BeginFrame(host);
    host.GetRuntime()->renderer.RenderScene(camera.ToRenderCamera(kWidth, kHeight),
                                            HostCamera::Viewport(kWidth, kHeight), 0);
    HostFrameBench::EndFrame(host);
}

// The renderer's visible polys, each drawn on its own with its material
// bound again, lists in the renderer's order and ascending.
void NaiveFrame(HeadlessHost& host, const HostCamera& camera)
{
    HostFrameBench::BeginFrame(host);
    Renderer& renderer = host.GetRuntime()->renderer;
    MapRenderer& map = renderer.mapRenderer;
    const MapFile& file = host.GetRuntime()->mapFile;
    RenderDevice& device = *host.GetDevice();
    const RenderView view = MakeRenderView(camera.ToRenderCamera(kWidth, kHeight), &device.GetBasisMatrix(),
                                           HostCamera::Viewport(kWidth, kHeight), 0);
    map.AdvanceFrameStamp();
    map.Visibility(view);
    map.FinishVisibility();
    CommandBufferPosColorUv& cb = *host.GetCommandBuffer();
    cb.SetDepthTest(true);
    cb.SetDepthWrite(true);
    cb.SetDepthFunc(kDepthLess);
    cb.SetCullMode(Render::kCullFront);
    for (MaterialBucket& bucket : map.materialBuckets) {
        Material* material = renderer.materialCache.FindMaterial(file.strings[bucket.materialIndex]);
        if (bucket.visibleCount == 0 || !material)
            continue;
        for (Array<int32_t>& list : bucket.drawLists) {
            std::sort(list.begin(), list.end());
            for (const int32_t p : list) {
                const MapPoly& poly = file.polys[p];
                const MapBufferRecord& record = map.mapBuffers[poly.vertexBuffer];
                if (!material->Bind(cb, MaterialPass::kBase, material))
                    continue;
                cb.SetUniformMat4("view", &view.viewMatrix.rows[0].x);
                cb.SetUniformMat4("proj", &view.viewProjection.rows[0].x);
                cb.SetUniformMat4("model", &Geom::Mat4::Identity.rows[0].x);
                cb.SetUniformMat3("model_vector", &Geom::Mat3::Identity.rows[0].x);
                cb.SetUniformMat4("model_view", &view.viewMatrix.rows[0].x);
                cb.SetVertexBuffer(record.vertexBuffer.Get());
                cb.SetIndexBuffer(record.indexBuffer.Get());
                cb.DrawIndexed(Render::kTriangles, map.polyFirstIndex[p], 3 * int32_t(poly.numTriangles));
            }
        }
    }
    HostFrameBench::EndFrame(host);
}

// Non-empty draw lists of the last visibility run.
int32_t NonEmptyLists(const MapRenderer& map)
{
    int32_t lists = 0;
    for (const MaterialBucket& bucket : map.materialBuckets)
        for (const Array<int32_t>& list : bucket.drawLists)
            lists += !list.IsEmpty();
    return lists;
}

// One pass over the path under the GL counters, per frame; each frame's image kept.
template <typename Frame>
void CountPath(benchmark::State& state, HeadlessHost& host, Frame frame, std::vector<Bitmap>& images)
{
    int64_t calls = 0;
    int64_t draws = 0;
    int64_t lists = 0;
    images.clear();
    for (int32_t f = 0; f < kPathFrames; ++f) {
        {
            CountedGlCalls counted;
            frame(host, GridCameraPath::CameraAt(f, kPathFrames));
            calls += counted.Count();
            draws += counted.DrawCount();
        }
        lists += NonEmptyLists(host.GetRuntime()->renderer.mapRenderer);
        images.push_back(host.ReadPixels(0));
    }
    const MapFile& file = host.GetRuntime()->mapFile;
    state.counters["gl_calls"] = double(calls) / kPathFrames;
    state.counters["draw_calls"] = double(draws) / kPathFrames;
    state.counters["state_calls"] = double(calls - draws) / kPathFrames;
    state.counters["lists"] = double(lists) / kPathFrames;
    state.counters["map_polys"] = double(file.polys.count);
    state.counters["map_materials"] = double(file.strings.count);
    state.counters["map_buffers"] = double(file.vertexBufferSizes.count);
}

template <typename Frame>
void RunPath(benchmark::State& state, Frame frame)
{
    HeadlessHost& host = *Shared().host;
    for (auto _ : state)
        for (int32_t f = 0; f < kPathFrames; ++f)
            frame(host, GridCameraPath::CameraAt(f, kPathFrames));
    state.SetItemsProcessed(state.iterations() * kPathFrames);
}

void BM_FrameRenderer(benchmark::State& state)
{
    if (!Ready(state))
        return;
    RunPath(state, RendererFrame);
    CountPath(state, *Shared().host, RendererFrame, Shared().rendererImages);
}
BENCHMARK(BM_FrameRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The renderer without the depth prepass: what the second rasterisation
// of the opaque world costs on a software rasteriser.
void BM_FrameRendererNoPrepass(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const int32_t saved = CVars::r_depth_prepass.value;
    CVars::r_depth_prepass.value = 0;
    std::vector<Bitmap> images;
    RunPath(state, RendererFrame);
    CountPath(state, *Shared().host, RendererFrame, images);
    CVars::r_depth_prepass.value = saved;
}
BENCHMARK(BM_FrameRendererNoPrepass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameNaive(benchmark::State& state)
{
    if (!Ready(state))
        return;
    RunPath(state, NaiveFrame);
    std::vector<Bitmap> images;
    CountPath(state, *Shared().host, NaiveFrame, images);
    const std::vector<Bitmap>& rendered = Shared().rendererImages;
    state.counters["differing_pixels"] = HostFrameBench::DifferingPixelsPerFrame(images, rendered);
}
BENCHMARK(BM_FrameNaive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return HostFrameBench::RunBenchmarks(argc, argv, StopBenchFrame);
}
