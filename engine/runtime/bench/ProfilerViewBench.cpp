// The profiler view's costs:
//   render  RenderProfiler of a paused frame of 2,000 spans over 8 threads
//           in mode 1 (rectangles and cut labels) recorded into a command
//           buffer on the recording device, beside Dear ImGui's draw list
//           adding the same rectangles (AddRectFilled) and labels (AddText)
//           under a clip rectangle of the span; per span, the recording
//           labelled with its checksum (speed-ups keep it).
//   build   BuildFrame over 1,000, 10,000 and 100,000 events per frame in
//           the three modes; the slope of time over events on log-log axes.
// Goals: recording no slower per span than ImGui's draw list; the build's
// slope at most 1.2.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/bench/BenchFont.h"
#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/ChecksummedBuffer.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/containers/Hash.h"
#include "core/system/Core.h"
#include "core/text/String.h"
#include "engine/runtime/ProfilerView.h"

namespace {

constexpr int32_t kThreads = 8;
constexpr int32_t kSpansPerThread = 250;
constexpr uint64_t kTicksPerSecond = 1000000;
constexpr uint64_t kFrameTicks = 16667;
constexpr double kBenchZoom = 600.0;                 // spans some 70 px wide: labels cut to a few bytes
const char* const kBenchLabels[] = {"Renderer::DrawModels", "Physics::Step", "Audio::Mix", "Game::Tick",
                                    "Particles::Update", "Decals::Age", "Nav::Query", "Script::Call"};

// Frame 0 from tick 1000 with perThread top-level scopes on each thread,
// events interleaved in time order; the stamps 1000, 1000 + frame, + 2 frames.
struct BenchRings {
    std::vector<String> names;
    RingQueue<uint64_t> frames;
    RingQueue<ProfilerRecord> events;

    BenchRings(int32_t perThread, int32_t depth)
    {
        for (int32_t t = 0; t < kThreads; ++t) {
            char name[32];
            std::snprintf(name, sizeof(name), t == 0 ? "main" : "job thread %d", int(t));
            names.emplace_back(name);
        }
        frames.Push(1000);
        frames.Push(1000 + kFrameTicks);
        frames.Push(1000 + 2 * kFrameTicks);
        const uint64_t slot = std::max<uint64_t>(kFrameTicks / uint64_t(perThread), 2 * uint64_t(depth) + 2);
        for (int32_t i = 0; i < perThread; ++i) {
            const uint64_t base = 1001 + uint64_t(i) * slot;
            for (int32_t level = 0; level < depth; ++level)
                for (int32_t t = 0; t < kThreads; ++t)
                    events.Push(ProfilerRecord{base + uint64_t(level), kBenchLabels[(i + level + t) % 8], &names[t]});
            for (int32_t level = depth - 1; level >= 0; --level)
                for (int32_t t = 0; t < kThreads; ++t)
                    events.Push(ProfilerRecord{base + slot - 1 - uint64_t(level), nullptr, &names[t]});
        }
    }
};

using InspectedBuffer = ChecksummedBuffer<CommandBufferPosColorUv2, PosColorUv2Vertex>;

struct RenderScene {
    RecordingRenderDevice device;
    Font font;
    Ref<Canvas2D> canvas;
    std::unique_ptr<InspectedBuffer> buffer;
    Ref<GuiSystem> gui;
    std::unique_ptr<BenchRings> rings;
    ImFont* imFont = nullptr;
};

RenderScene* gRenderScene = nullptr;

void ReleaseRenderScene()
{
    ProfilerView::Destroy();
    if (gRenderScene) {
        gRenderScene->gui.Reset();
        gRenderScene->buffer->SetDevice(nullptr, false);
        delete gRenderScene;
    }
    ImGui::DestroyContext();
}

RenderScene& Scene()
{
    if (gRenderScene)
        return *gRenderScene;
    Core::Init(nullptr);
    gRenderScene = new RenderScene();
    RenderScene& scene = *gRenderScene;
    std::atexit(&ReleaseRenderScene);
    BuildPrintableBenchFont(scene.font);
    scene.canvas = Ref<Canvas2D>(new Canvas2D());
    scene.canvas->SetFont(&scene.font, scene.device, 0);
    scene.buffer = std::make_unique<InspectedBuffer>();
    scene.buffer->SetDevice(&scene.device, false);
    scene.gui = Ref<GuiSystem>(new GuiSystem(false));
    scene.gui->Init(scene.buffer.get(), scene.canvas.Get(), nullptr);
    scene.rings = std::make_unique<BenchRings>(kSpansPerThread, 1);

    ProfilerView* view = ProfilerView::Create();
    view->OnResize(1920, 1080);
    view->Show();
    view->helpTime = 0.0f;
    view->zoom = kBenchZoom;
    view->SetProfilerData(&scene.rings->frames, &scene.rings->events, kTicksPerSecond);
    view->selectedFrame = 0;
    view->BuildFrame(0, 1);
    view->paused = true;
    view->SetTargets(scene.buffer.get(), scene.canvas.Get(), scene.gui->GetColorProgram());

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig config;
    config.SizePixels = 16.0f;
    scene.imFont = io.Fonts->AddFontDefault(&config);
    io.Fonts->Build();
    io.DisplaySize = ImVec2(1920, 1080);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return scene;
}

int32_t SpanCount()
{
    int32_t spans = 0;
    for (const ProfilerRow& row : ProfilerView::Get()->rows)
        spans += row.spans.count;
    return spans;
}

// One frame's recording, folded at each flush the frame makes when the
// vertex storage fills and at its end.
uint32_t FrameChecksum(RenderScene& scene)
{
    uint32_t sum = 0;
    InspectedBuffer& buffer = *scene.buffer;
    buffer.beforeFlush.BindLambda([&sum, &buffer] { sum = sum * 31u + buffer.PendingChecksum(); });
    buffer.BeginFrame(false);
    ProfilerView::Get()->RenderProfiler();
    buffer.beforeFlush.Reset();
    return sum * 31u + buffer.PendingChecksum();
}

void BM_ProfilerRenderPausedFrame(benchmark::State& state)
{
    RenderScene& scene = Scene();
    ProfilerView* view = ProfilerView::Get();
    for (auto _ : state) {
        scene.buffer->BeginFrame(false);
        view->RenderProfiler();
        benchmark::DoNotOptimize(scene.buffer->Stream().items);
    }
    // Taken once: hashing every repetition would count in per-iteration
    // instruction figures, and the recording is the same each time.
    static const uint32_t checksum = FrameChecksum(scene);
    char label[40];
    std::snprintf(label, sizeof(label), "recording %08x", unsigned(checksum));
    state.SetLabel(label);
    state.counters["per span"] = benchmark::Counter(double(SpanCount()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The same rectangles and labels as the view's mode-1 rows.
void BM_ImGuiDrawListSameSpans(benchmark::State& state)
{
    RenderScene& scene = Scene();
    const ProfilerView* view = ProfilerView::Get();
    const double ticksPerPixel = double(kTicksPerSecond) / (1920.0 * kBenchZoom);
    const uint64_t frameStart = scene.rings->frames.At(0);
    ImDrawList list(ImGui::GetDrawListSharedData());
    char text[256];
    for (auto _ : state) {
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(0, 0), ImVec2(1920, 1080));
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        float y = 144.0f;
        for (const ProfilerRow& row : view->rows) {
            for (const ProfilerSpan& span : row.spans) {
                const float x = 136.0f + std::round(float(double(span.start - frameStart) / ticksPerPixel));
                const float w = std::round(float(double(span.end - span.start) / ticksPerPixel));
                const uint32_t h32 = HashBytesUnaligned(span.label, std::strlen(span.label));
                list.AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 16.0f),
                                   IM_COL32(h32 >> 16 & 255, h32 >> 8 & 127, h32 & 127, 192));
                std::snprintf(text, sizeof(text), "%s %0.3lfms", span.label,
                              double(span.end - span.start) / double(kTicksPerSecond) * 1000.0);
                list.PushClipRect(ImVec2(x, y), ImVec2(x + w, y + 16.0f), true);
                list.AddText(scene.imFont, 16.0f, ImVec2(x, y), 0xFFFFFFFFu, text);
                list.PopClipRect();
            }
            y += 16.0f;
        }
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    state.counters["per span"] = benchmark::Counter(double(SpanCount()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Events per frame: 8 threads x perThread x depth scopes x 2 events.
int32_t PerThreadFor(int32_t events)
{
    return events / (kThreads * 2 * 2);
}

double TimeBuild(ProfilerView& view, int32_t mode, int32_t events)
{
    BenchRings rings(PerThreadFor(events), 2);
    view.mode = mode;
    view.paused = false;
    view.SetProfilerData(&rings.frames, &rings.events, kTicksPerSecond);
    double best = 1e30;
    for (int32_t repeat = 0; repeat < 5; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        view.BuildFrame(0, 1);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    view.frames = nullptr;
    view.events = nullptr;
    return best;
}

void BM_ProfilerBuildFrame(benchmark::State& state)
{
    Scene();
    const int32_t mode = int32_t(state.range(0));
    const int32_t events = int32_t(state.range(1));
    BenchRings rings(PerThreadFor(events), 2);
    ProfilerView view;
    view.mode = mode;
    view.SetProfilerData(&rings.frames, &rings.events, kTicksPerSecond);
    for (auto _ : state)
        view.BuildFrame(0, 1);
    state.counters["per event"] = benchmark::Counter(double(rings.events.Count()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The slope of log time over log events from 1,000 to 100,000, per mode.
void BM_ProfilerBuildFrameSlope(benchmark::State& state)
{
    Scene();
    ProfilerView view;
    for (auto _ : state) {
        for (int32_t mode = 0; mode < 3; ++mode) {
            const double small = TimeBuild(view, mode, 1000);
            const double large = TimeBuild(view, mode, 100000);
            const double slope = std::log(large / small) / std::log(100.0);
            char name[32];
            std::snprintf(name, sizeof(name), "slope mode %d", int(mode));
            state.counters[name] = slope;
        }
    }
}

}  // namespace

BENCHMARK(BM_ProfilerRenderPausedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImGuiDrawListSameSpans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfilerBuildFrame)
    ->ArgsProduct({{0, 1, 2}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfilerBuildFrameSlope)->Iterations(1)->Unit(benchmark::kMillisecond);
