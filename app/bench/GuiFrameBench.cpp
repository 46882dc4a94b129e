// One frame of an option panel of 100 rows (each a Label and an Edit or a
// CheckBox, 24 pixels high, the converter's layout) run by GuiSystem: a mouse
// move through HandleEvent, Tick, Draw and the command buffer's flush, on a
// headless 3.2 context; against Dear ImGui 1.86 (the system's 32-bit
// libimgui) building the same rows (Text, InputText or Checkbox) and drawing
// them with its OpenGL 3 back end on the same context, in one run. Reported
// per frame: the time to record (GUI: event, tick and draw into the command
// buffer; ImGui: NewFrame, the widget calls and Render), the whole frame with
// the replay on the device, both as process CPU time (std::clock; the wall
// time of the whole frame is the benchmark's own time), and the GL calls and
// draw calls of one frame. Recording is reported as the mean and as the
// median frame; record_flushes counts the GUI's recordings that replayed part
// of the stream because its storage filled (that GL work lands in the mean).
// Goals: recording no slower than ImGui's, the whole frame within 1.2 times.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/bench/BenchFont.h"
#include "app/bench/CountedGlCalls.h"
#include "app/bench/ImGuiQuads.h"
#include "app/bench/ImGuiWidgets.h"
#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/GuiSystem.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "app/bench/BenchGlContext.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/render/CommandBufferLayouts.h"
#include "core/system/Core.h"

namespace {

constexpr int32_t kPanelRows = 100;
constexpr int32_t kPanelRowHeight = 24;
constexpr int32_t kPanelWidth = 480;
constexpr int32_t kPanelHeight = kPanelRows * kPanelRowHeight;

using PanelClock = std::chrono::steady_clock;

double PanelSecondsSince(PanelClock::time_point start)
{
    return std::chrono::duration<double>(PanelClock::now() - start).count();
}

struct PanelBenchScene {
    std::unique_ptr<HeadlessGlContext> context;
    std::unique_ptr<RenderDeviceGLES20> device;
    Font font;
    Ref<Canvas2D> canvas;
    std::unique_ptr<CommandBufferPosColorUv2> buffer;
    Ref<GuiSystem> gui;
    bool imGuiStarted = false;
    std::string failure;
};

PanelBenchScene* gPanelScene = nullptr;

void ReleasePanelScene()
{
    PanelBenchScene* scene = gPanelScene;
    gPanelScene = nullptr;
    if (!scene)
        return;
    if (scene->context)
        scene->context->MakeCurrent();
    if (scene->imGuiStarted)
        StopImGuiWidgets();
    scene->gui.Reset();
    if (scene->buffer)
        scene->buffer->SetDevice(nullptr, false);
    scene->buffer.reset();
    scene->canvas.Reset();
    scene->device.reset();
    scene->context.reset();
    delete scene;
    Core::Shutdown();
}

void BuildPanelRows(GuiSystem& gui)
{
    auto* column = new VertLayout(0, 0);
    gui.GetRoot()->AddChild(column, 0.0f, -1);
    column->SetSize(kPanelWidth, kPanelHeight);
    for (int32_t i = 0; i < kPanelRows; ++i) {
        auto* row = new HorzLayout(0, 0);
        column->AddChild(row, -float(kPanelRowHeight), -1);
        char text[32];
        std::snprintf(text, sizeof(text), "Option %d", int(i));
        auto* label = new Label();
        label->SetText(String(text));
        row->AddChild(label, 1.0f, -1);
        if (i % 2 == 0) {
            std::snprintf(text, sizeof(text), "value %d", int(i));
            auto* edit = new Edit();
            edit->SetText(String(text));
            row->AddChild(edit, 1.0f, -1);
        } else {
            auto* box = new CheckBox();
            box->SetText(String("Enabled"));
            row->AddChild(box, 1.0f, -1);
        }
    }
    column->UpdateLayout();
}

PanelBenchScene* PanelScene(benchmark::State& state)
{
    if (!gPanelScene) {
        gPanelScene = new PanelBenchScene();
        PanelBenchScene& scene = *gPanelScene;
        Core::Init(nullptr);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        String failure;
        scene.context = CreateBenchGlContext(3, 2, failure);
        std::atexit(&ReleasePanelScene);
        if (!scene.context) {
            scene.failure = std::string("no OpenGL: ") + failure.CStr();
        } else {
            scene.device = std::make_unique<RenderDeviceGLES20>();
            if (!scene.device->CreateMainFrameBuffer(kPanelWidth, kPanelHeight, false))
                scene.failure = "no main target";
            scene.device->BindFrameBuffer(nullptr);
            scene.device->SetViewport(Rect(0, 0, kPanelWidth, kPanelHeight));
            BuildPrintableBenchFont(scene.font);
            scene.canvas = Ref<Canvas2D>(new Canvas2D());
            if (!scene.canvas->SetFont(&scene.font, *scene.device, Canvas2D::kBindNearest))
                scene.failure = "Canvas2D::SetFont failed";
            scene.buffer = std::make_unique<CommandBufferPosColorUv2>();
            scene.buffer->SetDevice(scene.device.get(), false);
            scene.gui = Ref<GuiSystem>(new GuiSystem(false));
            scene.gui->Init(scene.buffer.get(), scene.canvas.Get(), nullptr);
            Geom::Mat4 projection;
            projection.SetOrtho(0.0f, 0.0f, float(kPanelWidth), float(kPanelHeight), -1.0f, 1.0f);
            scene.gui->SetProjection(projection);
            scene.gui->Resize(kPanelWidth, kPanelHeight);
            BuildPanelRows(*scene.gui);
            scene.imGuiStarted = StartImGuiWidgets(kPanelWidth, kPanelHeight, kPanelRows, scene.failure);
        }
    }
    if (!gPanelScene->failure.empty()) {
        state.SkipWithError(gPanelScene->failure.c_str());
        return nullptr;
    }
    gPanelScene->context->MakeCurrent();
    return gPanelScene;
}

void ClearPanelTarget(PanelBenchScene& scene)
{
    const uint8_t black[4] = {0, 0, 0, 255};
    scene.device->SetClearColor(black);
    scene.device->Clear(Render::kClearColor);
    gl.glFinish();
}

// The pointer moves between two rows every frame, so the hover changes.
int32_t PanelMouseY(int64_t frame) { return frame % 2 == 0 ? 30 : 1230; }

void RecordGuiPanelFrame(PanelBenchScene& scene, int64_t frame)
{
    scene.buffer->SetBlendMode(1);
    scene.gui->HandleEvent(InputEvent::MouseMove(100, PanelMouseY(frame)));
    scene.gui->Tick(1.0f / 60.0f);
    scene.gui->Draw();
}

double PanelCpuSeconds(std::clock_t since) { return double(std::clock() - since) / CLOCKS_PER_SEC; }

// The median frame's recording: a frame whose recording fills the command
// buffer's stream storage replays part of itself on the device there (about
// one frame in seven here), which the mean carries as GL work.
double PanelMedianMs(std::vector<double>& seconds)
{
    if (seconds.empty())
        return 0.0;
    std::nth_element(seconds.begin(), seconds.begin() + std::ptrdiff_t(seconds.size() / 2), seconds.end());
    return seconds[seconds.size() / 2] * 1e3;
}

void ReportPanelFrames(benchmark::State& state, double recording, double whole, int64_t frames, int64_t glCalls,
                       int64_t draws, std::vector<double>& frameRecordings)
{
    state.counters["record_cpu_ms"] = recording * 1e3 / double(frames);
    state.counters["record_median_ms"] = PanelMedianMs(frameRecordings);
    state.counters["frame_cpu_ms"] = whole * 1e3 / double(frames);
    state.counters["gl_calls"] = double(glCalls);
    state.counters["draw_calls"] = double(draws);
}

void BM_GuiSystemPanelFrame(benchmark::State& state)
{
    PanelBenchScene* scene = PanelScene(state);
    if (!scene)
        return;
    int64_t glCalls = 0, draws = 0;
    {
        ClearPanelTarget(*scene);
        CountedGlCalls counted;
        RecordGuiPanelFrame(*scene, 0);
        scene->buffer->Flush(false);
        gl.glFinish();
        glCalls = counted.Count();
        draws = counted.DrawCount();
    }
    double recording = 0.0, whole = 0.0;
    int64_t frames = 0, recordFlushes = 0;
    std::vector<double> frameRecordings;
    for (auto _ : state) {
        ClearPanelTarget(*scene);
        const PanelClock::time_point start = PanelClock::now();
        const std::clock_t cpuStart = std::clock();
        scene->buffer->TakeFlushCount();
        RecordGuiPanelFrame(*scene, frames);
        frameRecordings.push_back(PanelCpuSeconds(cpuStart));
        recording += frameRecordings.back();
        recordFlushes += scene->buffer->TakeFlushCount();
        scene->buffer->Flush(false);
        gl.glFinish();
        whole += PanelCpuSeconds(cpuStart);
        state.SetIterationTime(PanelSecondsSince(start));
        ++frames;
    }
    ReportPanelFrames(state, recording, whole, frames, glCalls, draws, frameRecordings);
    state.counters["record_flushes"] = double(recordFlushes);
}
BENCHMARK(BM_GuiSystemPanelFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ImGuiPanelFrame(benchmark::State& state)
{
    PanelBenchScene* scene = PanelScene(state);
    if (!scene)
        return;
    ClearPanelTarget(*scene);
    BuildImGuiWidgetFrame(100.0f, float(PanelMouseY(0)));
    const ImGuiRenderCounts counts = RenderImGuiQuadsCounted();
    LeaveImGuiWidgetContext();
    gl.glFinish();
    double recording = 0.0, whole = 0.0;
    int64_t frames = 0;
    std::vector<double> frameRecordings;
    for (auto _ : state) {
        ClearPanelTarget(*scene);
        const PanelClock::time_point start = PanelClock::now();
        const std::clock_t cpuStart = std::clock();
        BuildImGuiWidgetFrame(100.0f, float(PanelMouseY(frames)));
        FinishImGuiWidgetFrame();
        frameRecordings.push_back(PanelCpuSeconds(cpuStart));
        recording += frameRecordings.back();
        DrawImGuiWidgetFrame();
        gl.glFinish();
        whole += PanelCpuSeconds(cpuStart);
        state.SetIterationTime(PanelSecondsSince(start));
        ++frames;
    }
    ReportPanelFrames(state, recording, whole, frames, counts.glCalls, counts.drawCalls, frameRecordings);
}
BENCHMARK(BM_ImGuiPanelFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
