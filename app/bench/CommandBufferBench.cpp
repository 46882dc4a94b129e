// 100,000 textured quads in runs of 100 per texture on a headless 3.2
// context, one frame per iteration:
// - CommandBufferQuads records them into a CommandBufferPosColorUv2 (32-byte
//   vertices: BindTexture per run, then a BeginPrimitive fan per quad) and
//   flushes; a full vertex storage (every 16,384 quads) flushes on its own,
//   and that time, taken between the flush hooks, counts as flushing;
// - ImDrawListQuads adds the same quads to Dear ImGui 1.86's ImDrawList
//   (PushTextureID per run, PrimReserve and PrimRectUV per quad) and renders
//   them with its OpenGL 3 back end (ImGui::Render and RenderDrawData).
// Counters: recording time per quad, flush (or render) time per frame, GL
// calls and draw calls of a frame; the label holds the read-back checksum of
// each path's frame, and a run whose two frames differ fails.
//
// Goals: recording faster per quad than ImDrawList; the flush no slower than
// ImGui's render, with no more draw calls (one per texture run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "app/bench/ImGuiQuads.h"
#include "app/opengl/GlResources.h"
#include "app/bench/BenchGlContext.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/render/CommandBufferLayouts.h"
#include "core/system/Core.h"
#include "image/bitmap/Bitmap.h"

namespace {

constexpr int32_t kQuadCount = 100000;
constexpr int32_t kQuadsPerTexture = 100;
constexpr int32_t kQuadRuns = kQuadCount / kQuadsPerTexture;
constexpr int32_t kQuadTextures = 64;
constexpr int32_t kQuadTarget = 128;
constexpr int32_t kQuadCell = 4;                     // pixels; 32 x 32 cells over the target
constexpr int32_t kQuadCellsPerRow = kQuadTarget / kQuadCell;

constexpr const char* kQuadVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "attribute vec2 uv;\n"
    "varying vec4 shade;\n"
    "varying vec2 coord;\n"
    "void main() { shade = color; coord = uv; gl_Position = vec4(pos, 1.0); }\n";
constexpr const char* kQuadFragmentShader =
    "uniform sampler2D tex;\n"
    "varying vec4 shade;\n"
    "varying vec2 coord;\n"
    "void main() { gl_FragColor = shade * texture2D(tex, coord); }\n";

using QuadClock = std::chrono::steady_clock;

double SecondsSince(QuadClock::time_point start)
{
    return std::chrono::duration<double>(QuadClock::now() - start).count();
}

struct QuadScene {
    std::unique_ptr<HeadlessGlContext> context;
    std::unique_ptr<RenderDeviceGLES20> device;
    Ref<RenderProgram> program;
    std::vector<Ref<RenderTexture>> textures;        // one per run, textures repeat
    std::vector<uint32_t> textureNames;              // the GL names of the same, for ImGui
    std::vector<BenchQuad> quads;
    std::unique_ptr<CommandBufferPosColorUv2> buffer;
    bool imGuiStarted = false;
    uint32_t bufferChecksum = 0;
    uint32_t imGuiChecksum = 0;
    bool ready = false;
    std::string failure;
    QuadClock::time_point flushStart;
    double flushSeconds = 0.0;                       // inside the buffer's flushes, between its hooks
};

// Made at the first benchmark, released at exit before the driver unloads.
QuadScene* gQuadScene = nullptr;

void ReleaseQuadScene()
{
    QuadScene* scene = gQuadScene;
    gQuadScene = nullptr;
    if (!scene)
        return;
    if (scene->imGuiStarted)
        StopImGuiQuads();
    scene->buffer.reset();
    scene->textures.clear();
    scene->program.Reset();
    scene->device.reset();
    scene->context.reset();
    delete scene;
    Core::Shutdown();
}

void MakeQuads(QuadScene& scene)
{
    for (int32_t q = 0; q < kQuadCount; ++q) {
        const int32_t cell = (q * 7) % (kQuadCellsPerRow * kQuadCellsPerRow);
        BenchQuad quad;
        quad.x0 = float(cell % kQuadCellsPerRow * kQuadCell);
        quad.y0 = float(cell / kQuadCellsPerRow * kQuadCell);
        quad.x1 = quad.x0 + kQuadCell;
        quad.y1 = quad.y0 + kQuadCell;
        const uint8_t rgba[4] = {uint8_t(q * 13), uint8_t(q * 29 >> 3), uint8_t(255 - q * 5), 255};
        std::memcpy(&quad.color, rgba, 4);
        scene.quads.push_back(quad);
    }
}

bool MakeQuadTextures(QuadScene& scene)
{
    std::vector<Ref<RenderTexture>> distinct;
    for (int32_t i = 0; i < kQuadTextures; ++i) {
        Ref<RenderTexture> texture(scene.device->CreateTexture(Render::kTexture2D, 4, 4, Render::kFormatRgba));
        Bitmap pixels;
        pixels.Resize(4, 4, Image::Color{uint8_t(255 - i * 3), uint8_t(128 + i), uint8_t(i * 4), 255});
        if (!texture || !scene.device->SetTextureData(0, pixels, Render::kFace2D) ||
            !scene.device->SetTextureFilter(false, 0))
            return false;
        distinct.push_back(texture);
    }
    for (int32_t run = 0; run < kQuadRuns; ++run) {
        // Neighbouring runs never share a texture: every run costs a change.
        const Ref<RenderTexture>& texture = distinct[size_t(run * 7 % kQuadTextures)];
        scene.textures.push_back(texture);
        scene.textureNames.push_back(static_cast<GlTexture*>(texture.Get())->GetGlName());
    }
    return true;
}

void ClearQuadTarget(QuadScene& scene)
{
    const uint8_t gray[4] = {40, 40, 40, 255};
    scene.device->SetClearColor(gray);
    scene.device->Clear(Render::kClearColor);
}

uint32_t QuadFrameChecksum(QuadScene& scene)
{
    Bitmap frame;
    scene.device->ReadPixels(0, 0, kQuadTarget, kQuadTarget, frame);
    uint32_t hash = 2166136261u;                      // FNV-1a over the pixel words
    for (int32_t y = 0; y < frame.Height(); ++y)
        for (int32_t x = 0; x < frame.Width(); ++x)
            hash = (hash ^ frame.Row(y)[x]) * 16777619u;
    return hash;
}

// Pixels to normalised device coordinates, fan order: top left, top right,
// bottom right, bottom left (ImGui's PrimRectUV order).
void RecordQuadsIntoBuffer(QuadScene& scene)
{
    CommandBufferPosColorUv2& buffer = *scene.buffer;
    constexpr float kScale = 2.0f / kQuadTarget;
    buffer.BeginFrame(false);
    buffer.SetProgram(scene.program.Get());
    buffer.SetDepthTest(false);
    for (int32_t run = 0; run < kQuadRuns; ++run) {
        buffer.BindTexture(Render::kTexture2D, 0, scene.textures[size_t(run)].Get());
        const BenchQuad* quad = scene.quads.data() + run * kQuadsPerTexture;
        for (int32_t q = 0; q < kQuadsPerTexture; ++q, ++quad) {
            auto* v = static_cast<PosColorUv2Vertex*>(
                buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(PosColorUv2Vertex)));
            const float left = quad->x0 * kScale - 1.0f;
            const float right = quad->x1 * kScale - 1.0f;
            const float top = 1.0f - quad->y0 * kScale;
            const float bottom = 1.0f - quad->y1 * kScale;
            v[0] = PosColorUv2Vertex{left, top, 0.0f, {}, 0.0f, 0.0f, 0.0f, 0.0f};
            v[1] = PosColorUv2Vertex{right, top, 0.0f, {}, 1.0f, 0.0f, 0.0f, 0.0f};
            v[2] = PosColorUv2Vertex{right, bottom, 0.0f, {}, 1.0f, 1.0f, 0.0f, 0.0f};
            v[3] = PosColorUv2Vertex{left, bottom, 0.0f, {}, 0.0f, 1.0f, 0.0f, 0.0f};
            for (int32_t k = 0; k < 4; ++k)
                std::memcpy(v[k].color, &quad->color, 4);
        }
    }
}

void FlushQuadBuffer(QuadScene& scene)
{
    scene.buffer->Flush(false);
    gl.glFinish();
}

void RecordQuadsIntoImGui(QuadScene& scene)
{
    RecordImGuiQuads(scene.quads.data(), kQuadCount, scene.textureNames.data(), kQuadsPerTexture);
}

void RenderQuadsWithImGui(QuadScene&)
{
    RenderImGuiQuads();
    gl.glFinish();
}

bool BuildQuadScene(QuadScene& scene)
{
    Core::Init(nullptr);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    String failure;
    scene.context = CreateBenchGlContext(3, 2, failure);
    std::atexit(&ReleaseQuadScene);                   // after the driver's own exit handlers, so it runs first
    if (!scene.context) {
        scene.failure = std::string("no OpenGL: ") + failure.CStr();
        return false;
    }
    scene.device = std::make_unique<RenderDeviceGLES20>();
    RenderDeviceGLES20& device = *scene.device;
    if (!device.CreateMainFrameBuffer(kQuadTarget, kQuadTarget, false)) {
        scene.failure = "no main target";
        return false;
    }
    device.BindFrameBuffer(nullptr);
    device.SetViewport(Rect(0, 0, kQuadTarget, kQuadTarget));
    scene.program = device.CreateProgram();
    if (!scene.program ||
        !scene.program->CompileAndLink(device, OpenGLWrapper::PatchVertexShader(kQuadVertexShader).CStr(),
                                       OpenGLWrapper::PatchFragmentShader(kQuadFragmentShader).CStr())) {
        scene.failure = "the program did not build";
        return false;
    }
    if (!MakeQuadTextures(scene)) {
        scene.failure = "a texture could not be made";
        return false;
    }
    MakeQuads(scene);
    scene.buffer = std::make_unique<CommandBufferPosColorUv2>();
    scene.buffer->SetDevice(&device, false);
    scene.buffer->beforeFlush.BindLambda([&scene] { scene.flushStart = QuadClock::now(); });
    scene.buffer->afterFlush.BindLambda([&scene] { scene.flushSeconds += SecondsSince(scene.flushStart); });
    scene.imGuiStarted = StartImGuiQuads(kQuadTarget, kQuadTarget, scene.failure);
    if (!scene.imGuiStarted)
        return false;

    // One frame of each, read back: the two must draw the same pixels.
    ClearQuadTarget(scene);
    RecordQuadsIntoBuffer(scene);
    FlushQuadBuffer(scene);
    scene.bufferChecksum = QuadFrameChecksum(scene);
    ClearQuadTarget(scene);
    BeginImGuiQuadFrame();
    RecordQuadsIntoImGui(scene);
    RenderQuadsWithImGui(scene);
    scene.imGuiChecksum = QuadFrameChecksum(scene);
    if (scene.bufferChecksum != scene.imGuiChecksum) {
        scene.failure = "the two frames differ";
        return false;
    }
    return true;
}

bool PrepareQuadScene(benchmark::State& state)
{
    static bool attempted = false;
    if (!gQuadScene)
        gQuadScene = new QuadScene();
    if (!attempted) {
        attempted = true;
        gQuadScene->ready = BuildQuadScene(*gQuadScene);
    }
    if (!gQuadScene->ready) {
        char checksums[80] = "";
        if (gQuadScene->bufferChecksum != gQuadScene->imGuiChecksum)
            std::snprintf(checksums, sizeof(checksums), " (checksums: command buffer %08x, ImGui %08x)",
                          gQuadScene->bufferChecksum, gQuadScene->imGuiChecksum);
        const std::string message = gQuadScene->failure + checksums;
        state.SkipWithError(message.c_str());
    }
    return gQuadScene->ready;
}


void ReportQuadFrames(benchmark::State& state, double recording, double flushing, int64_t frames, int64_t glCalls,
                      int64_t draws)
{
    state.counters["record_ns_per_quad"] = recording * 1e9 / double(frames * kQuadCount);
    state.counters["flush_ms"] = flushing * 1e3 / double(frames);
    state.counters["gl_calls"] = double(glCalls);
    state.counters["draw_calls"] = double(draws);
    char label[96];
    std::snprintf(label, sizeof(label), "checksums: command buffer %08x, ImGui %08x", gQuadScene->bufferChecksum,
                  gQuadScene->imGuiChecksum);
    state.SetLabel(label);
}

void BM_CommandBufferQuads(benchmark::State& state)
{
    if (!PrepareQuadScene(state))
        return;
    QuadScene& scene = *gQuadScene;
    int64_t glCalls = 0;
    int64_t draws = 0;
    {
        ClearQuadTarget(scene);
        CountedGlCalls counted;
        RecordQuadsIntoBuffer(scene);
        FlushQuadBuffer(scene);
        glCalls = counted.Count();
        draws = counted.DrawCount();
    }
    double recording = 0.0;
    double flushing = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        ClearQuadTarget(scene);
        gl.glFinish();
        scene.flushSeconds = 0.0;
        const QuadClock::time_point start = QuadClock::now();
        RecordQuadsIntoBuffer(scene);
        const double recordingWithFlushes = SecondsSince(start);
        const double midFrameFlushes = scene.flushSeconds;
        FlushQuadBuffer(scene);
        const double frame = SecondsSince(start);
        recording += recordingWithFlushes - midFrameFlushes;
        flushing += frame - (recordingWithFlushes - midFrameFlushes);
        state.SetIterationTime(frame);
        ++frames;
    }
    ReportQuadFrames(state, recording, flushing, frames, glCalls, draws);
}
BENCHMARK(BM_CommandBufferQuads)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ImDrawListQuads(benchmark::State& state)
{
    if (!PrepareQuadScene(state))
        return;
    QuadScene& scene = *gQuadScene;
    ClearQuadTarget(scene);
    BeginImGuiQuadFrame();
    RecordQuadsIntoImGui(scene);
    const ImGuiRenderCounts counts = RenderImGuiQuadsCounted();
    gl.glFinish();
    double recording = 0.0;
    double flushing = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        ClearQuadTarget(scene);
        gl.glFinish();
        BeginImGuiQuadFrame();
        const QuadClock::time_point start = QuadClock::now();
        RecordQuadsIntoImGui(scene);
        const QuadClock::time_point recorded = QuadClock::now();
        RenderQuadsWithImGui(scene);
        const double frameRender = SecondsSince(recorded);
        recording += std::chrono::duration<double>(recorded - start).count();
        flushing += frameRender;
        state.SetIterationTime(SecondsSince(start));
        ++frames;
    }
    ReportQuadFrames(state, recording, flushing, frames, counts.glCalls, counts.drawCalls);
}
BENCHMARK(BM_ImDrawListQuads)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
