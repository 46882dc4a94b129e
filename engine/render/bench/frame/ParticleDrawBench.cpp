// The particle pass's drawing: 16 emitters of 5,000 particles each in view
// at 160 x 120 on the headless host (llvmpipe with one thread), their quads
// built once by MapRenderer::PrepareParticles, then drawn by
// MapRenderer::RenderParticles (one indexed draw per emitter) beside the
// same quads drawn with one DrawArrays fan per quad (the fallback's cost,
// issued directly on the device), with one material bound per emitter. Each prints frames per
// second (items_per_second) and, from one extra counted frame, draw calls
// per frame; the fans also print how many pixels differ from the indexed
// draws' image (differing_pixels). Goals: one draw per emitter and at least
// 3 times the per-quad frame rate. A program of its own: it needs a host
// (and so the Runtime) of its own size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "app/render/ImmediateGeometry.h"
#include "core/io/FileSystem.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/MapRenderer.h"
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
constexpr int32_t kEffects = 4;
constexpr int32_t kEmittersPerEffect = 4;
constexpr int32_t kParticlesPerEmitter = 5000;
constexpr int32_t kFloatsPerVertex = 5;

const char kVertexShader[] =
    "#version 140\n"
    "uniform mat4 proj;\n"
    "in vec3 pos;\n"
    "in vec4 color;\n"
    "in vec2 uv;\n"
    "out vec4 vertexColour;\n"
    "void main() { vertexColour = color; gl_Position = proj * vec4(pos, 1.0); }\n";
const char kFragmentShader[] =
    "#version 140\n"
    "in vec4 vertexColour;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vertexColour; }\n";
const char kMaterials[] =
    "material \"bench/particle\" { vertex \"Bench/particle.vs\" fragment \"Bench/particle.fs\" blend add nocull "
    "nodepthwrite }\n";

struct BenchScene {
    std::unique_ptr<HeadlessHost> host;
    std::filesystem::path folder;
    std::vector<Ref<Engine::ParticleEffect>> effects;
    std::vector<Ref<RenderVertexBuffer>> quadBuffers;   // per emitter, its quads' vertices
    RenderView view;
    Bitmap indexedImage;
    String failure;
};

BenchScene* g_scene = nullptr;

// The host and the context go before main returns: at exit the main
// thread's own storage would already be gone.
void StopBenchScene()
{
    if (!g_scene)
        return;
    g_scene->quadBuffers.clear();
    if (g_scene->host)
        g_scene->host->Stop();
    HostGlContext::Drop();
    std::filesystem::remove_all(g_scene->folder);
}

void WriteText(const std::filesystem::path& path, const char* text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Effects straight ahead of the default camera, their particles spread over
// a cone a little wider than the view; the quads built once. The effects are
// made outside any object heap and kept to the end of the process.
void MakeEffects(BenchScene& scene)
{
    const Geom::Vec3 eye = FixtureMaps::DefaultCamera().eye;
    uint32_t seed = 1216;
    const auto unit = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    for (int32_t e = 0; e < kEffects; ++e) {
        Ref<Engine::ParticleEffect> effect(new Engine::ParticleEffect);
        effect->origin = eye + Geom::Vec3(200.0f + 100.0f * float(e), 0, 0);
        effect->renderInfo.localBox = Geom::Box3(Geom::Vec3(0, -1000, -1000), Geom::Vec3(1000, 1000, 1000));
        effect->emitters.Resize(kEmittersPerEffect);
        for (Engine::ParticleEffect::EmitterState& emitter : effect->emitters) {
            emitter.material = String("bench/particle");
            emitter.stretch = 0.05f;
            emitter.particles.Resize(kParticlesPerEmitter);
            for (Engine::ParticleEffect::Particle& p : emitter.particles) {
                const float depth = effect->origin.x - eye.x + unit() * 100.0f;
                p.position = eye + Geom::Vec3(depth, (unit() * 2.4f - 1.2f) * depth, (unit() * 1.8f - 0.9f) * depth);
                p.velocity = Geom::Vec3(unit() - 0.5f, unit() - 0.5f, unit()) * 20.0f;
                p.r = unit() * 0.25f;
                p.g = unit() * 0.25f;
                p.b = unit() * 0.25f;
                p.a = 1.0f;
                p.size = 1.0f + unit() * 4.0f;
                p.angle = unit() * 360.0f;
                p.texScaleU = p.texScaleV = 1.0f;
            }
        }
        scene.effects.push_back(effect);
    }
}

BenchScene& Shared()
{
    static BenchScene* const shared = [] {
        g_scene = new BenchScene;
        BenchScene& scene = *g_scene;
        scene.folder = std::filesystem::temp_directory_path() / "particle-draw-bench";
        WriteText(scene.folder / "Shaders/Bench/particle.vs", kVertexShader);
        WriteText(scene.folder / "Shaders/Bench/particle.fs", kFragmentShader);
        WriteText(scene.folder / "particles.mat", kMaterials);
        const String saved = FileSystem::GetCurrentDir();
        FileSystem::SetCurrentDir(
            String((std::string(ENGINE_RENDER_BENCH_SOURCE_DIR) + "/engine/render/content").c_str()));
        HostSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        scene.host = std::make_unique<HeadlessHost>(settings);
        if (!scene.host->Start(scene.failure)) {
            scene.host.reset();
            FileSystem::SetCurrentDir(saved);
            return &scene;
        }
        FileSystem::SetCurrentDir(String(scene.folder.string().c_str()));
        Renderer& renderer = scene.host->GetRuntime()->renderer;
        Material* material = nullptr;
        if (renderer.materialCache.LoadFile(String((scene.folder / "particles.mat").string().c_str())))
            material = renderer.materialCache.FindMaterial(String("bench/particle"));
        if (!material || !renderer.materialCache.LoadMaterial(*scene.host->GetDevice(), *material, false))
            scene.failure = String("the particle material does not load");
        FileSystem::SetCurrentDir(saved);
        const RenderCamera camera = FixtureMaps::DefaultCamera().ToRenderCamera(kWidth, kHeight);
        scene.view = MakeRenderView(camera, &scene.host->GetDevice()->GetBasisMatrix(),
                                    HostCamera::Viewport(kWidth, kHeight), 0);
        MakeEffects(scene);
        MapRenderer& map = renderer.mapRenderer;
        map.visibleParticleEffects.Clear();
        for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
            map.visibleParticleEffects.Add(effect.Get());
        map.PrepareParticles(scene.view);
        RenderDevice& device = *scene.host->GetDevice();
        for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
            for (const Engine::ParticleEffect::EmitterState& emitter : effect->emitters) {
                const int32_t n = emitter.vertices.count / kFloatsPerVertex;
                Ref<RenderVertexBuffer> buffer(
                    n > 0 ? device.CreateVertexBuffer(n, Render::kUsageStatic, PosColorUvVertexFormat()) : nullptr);
                if (!buffer || !device.SetVertexBuffer(buffer.Get()) ||
                    !device.SetVertexBufferData(emitter.vertices.items, 0, n))
                    scene.failure = String("the quads do not upload");
                scene.quadBuffers.push_back(buffer);
            }
        return &scene;
    }();
    return *shared;
}

bool Ready(benchmark::State& state)
{
    BenchScene& scene = Shared();
    if (scene.host && scene.failure.IsEmpty())
        return true;
    state.SkipWithError(scene.failure.CStr());
    return false;
}

void IndexedFrame(BenchScene& scene)
{
    HostFrameBench::BeginFrame(*scene.host, 1);
    scene.host->GetRuntime()->renderer.mapRenderer.RenderParticles(scene.view);
    HostFrameBench::EndFrame(*scene.host);
}

// The same quads, one DrawArrays fan each, issued on the device from a
// buffer per emitter filled once: the material's state and "proj" set
// through the command buffer, flushed keeping its state before the
// emitter's draws.
void PerQuadFrame(BenchScene& scene)
{
    HostFrameBench::BeginFrame(*scene.host, 1);
    Renderer& renderer = scene.host->GetRuntime()->renderer;
    RenderDevice& device = *scene.host->GetDevice();
    CommandBufferPosColorUv& cb = *scene.host->GetCommandBuffer();
    cb.SetViewport(scene.view.viewport);
    size_t slot = 0;
    for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
        for (const Engine::ParticleEffect::EmitterState& emitter : effect->emitters) {
            RenderVertexBuffer* buffer = scene.quadBuffers[slot++].Get();
            Material* material = renderer.materialCache.FindMaterial(emitter.material);
            if (!buffer || !material || !material->Bind(cb, MaterialPass::kBase, nullptr))
                continue;
            cb.SetUniformMat4("proj", &scene.view.viewProjection.rows[0].x);
            cb.Flush(true);                           // the material's state stays on the device
            device.SetVertexBuffer(buffer);
            const int32_t n = emitter.vertices.count / kFloatsPerVertex;
            for (int32_t q = 0; q < n / 4; ++q)
                device.DrawArrays(Render::kTriangleFan, 4 * q, 4);
        }
    HostFrameBench::EndFrame(*scene.host);
}

template <typename Frame>
void Run(benchmark::State& state, Frame frame)
{
    BenchScene& scene = Shared();
    frame(scene);                                     // programs compiled, buffers sized
    for (auto _ : state)
        frame(scene);
    state.SetItemsProcessed(state.iterations());
    {
        CountedGlCalls counted;
        frame(scene);
        state.counters["draw_calls"] = double(counted.DrawCount());
    }
    int64_t quads = 0;
    for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
        for (const Engine::ParticleEffect::EmitterState& emitter : effect->emitters)
            quads += emitter.vertices.count / (4 * kFloatsPerVertex);
    state.counters["quads"] = double(quads);
}

void BM_ParticleDrawIndexed(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Run(state, IndexedFrame);
    Shared().indexedImage = Shared().host->ReadPixels(0);
}
BENCHMARK(BM_ParticleDrawIndexed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ParticleDrawPerQuad(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Run(state, PerQuadFrame);
    const Bitmap image = Shared().host->ReadPixels(0);
    const Bitmap& indexed = Shared().indexedImage;
    state.counters["differing_pixels"] = double(HostFrameBench::DifferingPixels(image, indexed));
}
BENCHMARK(BM_ParticleDrawPerQuad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    return HostFrameBench::RunBenchmarks(argc, argv, StopBenchScene);
}
