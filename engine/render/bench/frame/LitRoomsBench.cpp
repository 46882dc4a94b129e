// The lit "rooms" frame (LitRoomsScene.h: lightmapped floors, fog, two spot
// lights casting shadows, three cubes with ground shadows) with 500 small
// static fixture cubes and 100 point lights, along the rooms' camera path at
// 160 x 120 on the headless host (llvmpipe with one thread), beside the same
// models and point lights submitted naively on the same context: visibility
// as the renderer runs it, the renderer's frame without the models and point
// lights, then one ModelFile::DrawSubmesh per model (the ground shadows
// between the static and the moving cubes, as the renderer places them) and
// one light volume draw per point light with its material bound again. The
// naive models and lights come after the renderer's fog and spot lights, so
// its image differs there; the work is the same.
//
// Each prints frames per second (items_per_second and fps) and, from one
// extra counted pass over the path, per frame: GL calls, draw calls, the CPU
// time of the model pass (MapRenderer::RenderModels of the view, ground
// shadows included) and of the light pass (MapRenderer::
// RenderDynamicLightsDeferred without the spot lights' shadow views, which
// shadow_views_us holds), from the profiler's scopes; the naive run times
// its own loops. The renderer also prints its instanced model and light
// draws beside the goals (the sum over batch keys of ceil(models / 22), and
// ceil(plain point lights / 22)); the naive run prints the renderer's
// frame rate over its own (speedup). Goals: the draws at most the goals, and
// at least 2 times the naive frame rate. A program of its own: it needs a
// host (and so the Runtime) of its own size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "app/render/CommandBufferBase.h"
#include "core/io/FileSystem.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/system/Timer.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/Model.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/InstancedDrawLog.h"
#include "engine/render/tests/LitRoomsScene.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/render/bench/frame/HostFrameBench.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr int32_t kPathFrames = 16;
constexpr int32_t kPerDraw = kModelDrawMaxInstances;
constexpr int32_t kDepthGreater = 4;
constexpr int32_t kWhite = 1;                        // the device's default texture colours
const LitRooms::SceneCounts kCounts{100, 500};

struct BenchScene {
    std::unique_ptr<HeadlessHost> host;
    std::filesystem::path folder;
    LitRooms::Scene scene;
    double rendererFps = 0.0;
    std::string failure;
};

BenchScene* g_scene = nullptr;

// The actors, the host and the context go before main returns: at exit the
// main thread's own storage would already be gone.
void StopBenchScene()
{
    if (!g_scene)
        return;
    g_scene->scene.Release();
    if (g_scene->host)
        g_scene->host->Stop();
    HostGlContext::Drop();
    std::filesystem::remove_all(g_scene->folder);
}

BenchScene& Shared()
{
    static BenchScene* const shared = [] {
        g_scene = new BenchScene;
        BenchScene& bench = *g_scene;
        bench.folder = std::filesystem::temp_directory_path() / "lit-rooms-bench";
        const std::filesystem::path source(ENGINE_RENDER_BENCH_SOURCE_DIR);
        const String saved = FileSystem::GetCurrentDir();
        FileSystem::SetCurrentDir(String((source / "engine/render/content").string().c_str()));
        HostSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.llvmpipeThreads = 1;
        bench.host = std::make_unique<HeadlessHost>(settings);
        String failure;
        if (!bench.host->Start(failure)) {
            bench.failure = failure.CStr();
            bench.host.reset();
        }
        FileSystem::SetCurrentDir(saved);
        if (bench.host && bench.scene.Build(*bench.host, bench.folder, source, kCounts, bench.failure))
            bench.host->RunFrame(LitRooms::CameraAt(0, kPathFrames), 1.0f / 60.0f);   // the precache flushed
        return &bench;
    }();
    return *shared;
}

bool Ready(benchmark::State& state)
{
    BenchScene& bench = Shared();
    if (bench.host && bench.failure.empty())
        return true;
    state.SkipWithError(bench.failure.empty() ? "no host" : bench.failure.c_str());
    return false;
}

// CPU microseconds of the frame's passes.
struct PassTimes {
    double models = 0.0;
    double lights = 0.0;
    double shadowViews = 0.0;
};

void RendererFrame(HeadlessHost& host, const HostCamera& camera, PassTimes*)
{
    HostFrameBench::BeginFrame(host);
    host.GetRuntime()->renderer.RenderScene(camera.ToRenderCamera(kWidth, kHeight),
                                            HostCamera::Viewport(kWidth, kHeight), 0);
    HostFrameBench::EndFrame(host);
}

bool IsPointLight(const Engine::Actor& actor)
{
    if (!actor.IsA(Engine::DynamicLight::StaticClass()))
        return false;
    const auto& light = static_cast<const Engine::DynamicLight&>(actor);
    return light.outerConeAngle >= 180.0f && light.radius > 0.0f;
}

// One DrawSubmesh per submesh of each model.
void DrawModelsOneByOne(CommandBufferBase& cb, const std::vector<Engine::Model*>& models, const RenderView& view)
{
    ModelViewData viewData;
    viewData.camera = view.viewMatrix;
    viewData.proj = view.viewProjection;
    ModelDrawParams params;
    params.view = &viewData;
    params.cameraPosition = view.eye;
    for (const Engine::Model* model : models) {
        const float* sample = model->lightSample;
        params.world[0] = model->localToWorld;
        params.lights[0] = ModelLightData{Geom::Vec3(sample[0], sample[1], sample[2]),
                                          Geom::Vec3(sample[3], sample[4], sample[5]),
                                          Geom::Vec3(sample[6], sample[7], sample[8])};
        params.lightmapOffsets[0] = model->renderInfo.lightmapOffset;
        params.lightmapArgument = model->renderInfo.lightmapIndex;
        for (int32_t s = 0; s < model->model->submeshes.count; ++s)
            model->model->DrawSubmesh(s, cb, params);
    }
}

void BindIfUnit(CommandBufferBase& cb, int32_t unit, RenderTexture* texture)
{
    if (unit >= 0 && texture)
        cb.BindTexture(texture->GetKind(), unit, texture);
}

// Each light with "dynamic_light" bound again, its uniforms and its sphere.
void DrawLightsOneByOne(HeadlessHost& host, const std::vector<Engine::DynamicLight*>& lights, const RenderView& view)
{
    Renderer& renderer = host.GetRuntime()->renderer;
    MapRenderer& map = renderer.mapRenderer;
    CommandBufferBase& cb = *host.GetCommandBuffer();
    Material* material = renderer.materialCache.FindMaterial(String("dynamic_light"));
    if (!material)
        return;
    const Geom::Mat3 worldToView = view.viewAxes.ToMat3();
    const Geom::Mat4 viewProjection = view.viewAxes * view.projection;
    Geom::Frustum frustum;
    Geom::Frustum::FromViewProjection(frustum, view.projection);
    Geom::Vec4 ofs;
    Geom::Vec3 corner, cornerDelta;
    MapRenderer::ComputeViewRayUniforms(ofs, corner, cornerDelta, view.projection, frustum, view.viewport);
    RenderTexture* white = host.GetDevice()->GetDefaultTexture(Render::kTexture2D, kWhite);
    cb.SetViewport(view.viewport);
    cb.SetDepthTest(true);
    for (const Engine::DynamicLight* light : lights) {
        if (!material->Bind(cb, MaterialPass::kBase, nullptr))
            return;
        cb.SetDepthFunc(kDepthGreater);
        cb.SetUniformMat3("world_to_view", &worldToView.rows[0].x);
        cb.SetUniformVec3("corner", &corner.x);
        cb.SetUniformVec3("cornerDelta", &cornerDelta.x);
        cb.SetUniformVec4("ofs", &ofs.x);
        BindIfUnit(cb, material->depthUnit, renderer.depthTexture);
        BindIfUnit(cb, material->deferredDiffuseUnit, renderer.sceneTargetTextures[1]);
        BindIfUnit(cb, material->deferredNormalUnit, renderer.sceneTargetTextures[2]);
        BindIfUnit(cb, material->deferredSpecularUnit, renderer.sceneTargetTextures[3]);
        BindIfUnit(cb, material->shadowmapUnit, white);
        const float r = light->radius;
        const Geom::Mat4 place{{r, 0.0f, 0.0f, 0.0f},
                               {0.0f, r, 0.0f, 0.0f},
                               {0.0f, 0.0f, r, 0.0f},
                               {light->origin.x, light->origin.y, light->origin.z, 1.0f}};
        const Geom::Mat4 projection = place * viewProjection;
        cb.SetUniformMat4("proj", &projection.rows[0].x);
        const Geom::Vec3 positionInView = view.viewAxes.TransformPoint(light->origin);
        const Geom::Vec4 radius(light->radius, light->innerRadius, light->cosOuterCone, light->cosInnerCone);
        cb.SetUniformVec4("light_color", &light->color.x);
        cb.SetUniformVec3("light_pos_view", &positionInView.x);
        cb.SetUniformVec4("light_radius", &radius.x);
        map.DrawLightVolume(view, *light, cb);
    }
    cb.SetDepthFunc(3);
    cb.SetDepthWrite(true);
    cb.SetCullMode(Render::kCullFront);
}

double MicrosecondsSince(PreciseStopwatch& stopwatch)
{
    return double(stopwatch.Stop());
}

void NaiveFrame(HeadlessHost& host, const HostCamera& camera, PassTimes* times)
{
    HostFrameBench::BeginFrame(host);
    Renderer& renderer = host.GetRuntime()->renderer;
    MapRenderer& map = renderer.mapRenderer;
    const RenderView view = LitRooms::ViewOf(host, camera);
    map.AdvanceFrameStamp();
    map.Visibility(view);
    map.FinishVisibility();
    std::vector<Engine::Model*> staticModels, movingModels;
    std::vector<Engine::DynamicLight*> lights;
    Array<ModelEntry> casters;
    int32_t kept = 0;
    for (const VisibleActor& entry : map.visibleActors) {
        Engine::Actor* actor = entry.actor;
        if (actor->IsA(Engine::Model::StaticClass())) {
            auto* model = static_cast<Engine::Model*>(actor);
            (model->model->IsStatic() ? staticModels : movingModels).push_back(model);
            if (model->model->groundShadow[0] != model->model->groundShadow[1])
                casters.Add(ModelEntry{model, 0});
        } else if (IsPointLight(*actor)) {
            lights.push_back(static_cast<Engine::DynamicLight*>(actor));
        } else {
            map.visibleActors[kept++] = entry;
        }
    }
    map.visibleActors.SetCount(kept);
    renderer.RenderScene(camera.ToRenderCamera(kWidth, kHeight), view.viewport, RenderViewFlags::kVisibilityStarted);

    CommandBufferBase& cb = *host.GetCommandBuffer();
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    cb.SetViewport(view.viewport);
    cb.SetDepthTest(true);
    DrawModelsOneByOne(cb, staticModels, view);
    if (casters.count > 0) {
        map.RenderGroundShadowModels(casters.items, casters.count);
        map.RenderGroundShadowsDeferred(casters.items, casters.count, view, view.viewMatrix, view.projection,
                                        view.viewport);
    }
    DrawModelsOneByOne(cb, movingModels, view);
    const double models = MicrosecondsSince(stopwatch);
    stopwatch.Start();
    DrawLightsOneByOne(host, lights, view);
    const double lightPass = MicrosecondsSince(stopwatch);
    if (times) {
        times->models += models;
        times->lights += lightPass;
    }
    HostFrameBench::EndFrame(host);
}

// The profiler's scopes of one frame: the view's model passes, and the
// light pass apart from the shadow views (scenes) nested in it.
void AddPassTimes(const Array<ProfilerRecord>& records, PassTimes& times)
{
    struct Open {
        const char* label;
        uint64_t start;
        uint64_t nested;                             // microseconds of nested shadow views
    };
    const auto is = [](const char* label, const char* name) { return label && std::strcmp(label, name) == 0; };
    std::vector<std::pair<const String*, std::vector<Open>>> stacks;
    for (const ProfilerRecord& record : records) {
        std::vector<Open>* stack = nullptr;
        for (auto& [thread, open] : stacks)
            if (thread == record.threadName)
                stack = &open;
        if (!stack)
            stack = &stacks.emplace_back(record.threadName, std::vector<Open>()).second;
        if (record.label) {
            stack->push_back(Open{record.label, record.ticks, 0});
            continue;
        }
        if (stack->empty())
            continue;
        const Open done = stack->back();
        stack->pop_back();
        const uint64_t us = Timer::TicksToMicroseconds(done.start, record.ticks);
        Open* lightPass = nullptr;
        for (Open& open : *stack)
            if (is(open.label, "MapRenderer::RenderDynamicLightsDeferred"))
                lightPass = &open;
        if (is(done.label, "Renderer::RenderScene") && lightPass) {
            lightPass->nested += us;
        } else if (is(done.label, "MapRenderer::RenderDynamicLightsDeferred")) {
            times.lights += double(us - done.nested);
            times.shadowViews += double(done.nested);
        } else if (is(done.label, "MapRenderer::RenderModels") && !lightPass) {
            times.models += double(us);
        }
    }
}

// The plain point lights the view sees, and the visible models of each file.
struct Visible {
    int32_t plainLights = 0;
    int32_t staticModels = 0;
    int32_t movingModels = 0;
};

Visible VisibleOf(HeadlessHost& host, const HostCamera& camera)
{
    const MapRenderer& map = host.GetRuntime()->renderer.mapRenderer;
    const BenchScene& bench = Shared();
    return Visible{LitRooms::LightsOfPass(map, LitRooms::ViewOf(host, camera)).plain,
                   LitRooms::VisibleModelsOf(map, bench.scene.StaticCube()),
                   LitRooms::VisibleModelsOf(map, bench.scene.ShadowCube())};
}

int32_t Batches(int32_t n)
{
    return (n + kPerDraw - 1) / kPerDraw;
}

// One pass over the path under the GL counters and the profiler, per frame.
template <typename Frame>
void CountPath(benchmark::State& state, HeadlessHost& host, Frame frame, bool renderer)
{
    int64_t calls = 0, draws = 0, modelDraws = 0, lightDraws = 0, modelGoal = 0, lightGoal = 0;
    PassTimes times;
    const int32_t savedLevel = Profiler::GetMode();
    for (int32_t f = 0; f < kPathFrames; ++f) {
        const HostCamera camera = LitRooms::CameraAt(f, kPathFrames);
        Profiler::SetMode(renderer ? 1 : 0);
        {
            CountedGlCalls counted;
            InstancedDrawLog log;
            frame(host, camera, &times);
            calls += counted.Count();
            draws += counted.DrawCount();
            modelDraws += int64_t(log.Of(LitRooms::kCubeIndices).size());
            lightDraws += int64_t(log.Of(MapRenderer::kLightVolumeIndexCount).size());
        }
        Profiler::SetMode(savedLevel);
        Profiler::FlushAllThreads();
        Array<ProfilerRecord> records;
        Profiler::TakeEvents(records);
        if (renderer)
            AddPassTimes(records, times);
        const Visible visible = VisibleOf(host, camera);
        if (renderer) {
            lightGoal += Batches(visible.plainLights);
            modelGoal += Batches(visible.staticModels) + Batches(visible.movingModels);
        }
    }
    state.counters["gl_calls"] = double(calls) / kPathFrames;
    state.counters["draw_calls"] = double(draws) / kPathFrames;
    state.counters["models_us"] = times.models / kPathFrames;
    state.counters["light_pass_us"] = times.lights / kPathFrames;
    if (renderer) {
        state.counters["shadow_views_us"] = times.shadowViews / kPathFrames;
        state.counters["model_draws"] = double(modelDraws) / kPathFrames;
        state.counters["model_draw_goal"] = double(modelGoal) / kPathFrames;
        state.counters["light_draws"] = double(lightDraws) / kPathFrames;
        state.counters["light_draw_goal"] = double(lightGoal) / kPathFrames;
    }
}

// Frames per second of the timed passes over the path.
template <typename Frame>
double RunPath(benchmark::State& state, Frame frame)
{
    HeadlessHost& host = *Shared().host;
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int32_t f = 0; f < kPathFrames; ++f, ++frames)
            frame(host, LitRooms::CameraAt(f, kPathFrames), nullptr);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(frames);
    const double fps = elapsed.count() > 0.0 ? double(frames) / elapsed.count() : 0.0;
    state.counters["fps"] = fps;
    return fps;
}

void BM_LitRoomsRenderer(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Shared().rendererFps = RunPath(state, RendererFrame);
    CountPath(state, *Shared().host, RendererFrame, true);
}
BENCHMARK(BM_LitRoomsRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LitRoomsNaive(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const double fps = RunPath(state, NaiveFrame);
    CountPath(state, *Shared().host, NaiveFrame, false);
    if (fps > 0.0 && Shared().rendererFps > 0.0)
        state.counters["speedup"] = Shared().rendererFps / fps;
}
BENCHMARK(BM_LitRoomsNaive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return HostFrameBench::RunBenchmarks(argc, argv, StopBenchScene);
}
