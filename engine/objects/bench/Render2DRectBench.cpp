// 10,000 rectangles a run recorded by the scripts' canvas: the
// Engine::Render2D::Rect native, as a script calls it, into a
// CommandBufferPosColorUv on a headless context's device with a linked
// canvas program, so every rectangle sets its "proj" (the flush after each
// run is not timed), against Dear ImGui 1.86 adding as many textured
// rectangles to an ImDrawList (PrimReserve and PrimRectUV). Each side must
// hold four vertices per rectangle after a run.
//
// Goal: the canvas records at least as fast as ImDrawList. The canvas's
// label is a checksum of one run's recorded words, side values, vertices
// and indices: a faster recording must keep it.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/opengl/HeadlessGlContext.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/ChecksummedBuffer.h"
#include "core/containers/Hash.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/Render2D.h"
#include "engine/objects/Render2DNatives.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/objects/tests/CanvasProgramText.h"
#include "script/vm/VmStack.h"

#if ENGINE_HAVE_IMGUI
#include "engine/objects/bench/ImGuiRects.h"
#endif

namespace {

constexpr int32_t kRects = 10000;
constexpr int32_t kTarget = 256;

using InspectedBuffer = ChecksummedBuffer<CommandBufferPosColorUv, PosColorUvVertex>;

std::vector<std::array<float, 4>> BenchRects()
{
    std::vector<std::array<float, 4>> rects;
    for (int32_t i = 0; i < kRects; ++i)
        rects.push_back({float(i * 7 % kTarget), float(i * 13 % kTarget), float(4 + i % 9), float(3 + i % 5)});
    return rects;
}

struct CanvasScene {
    std::unique_ptr<HeadlessGlContext> context;
    std::unique_ptr<RenderDeviceGLES20> device;
    Ref<RenderProgram> program;
    InspectedBuffer buffer;
    Ref<Engine::Render2D> canvas;
    std::string failure;

    CanvasScene()
    {
        StartEngineBenchModules();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        String reason;
        context = HeadlessGlContext::Create(2, 1, reason);
        if (!context) {
            failure = std::string("no OpenGL: ") + reason.CStr();
            return;
        }
        device = std::make_unique<RenderDeviceGLES20>();
        if (!device->CreateMainFrameBuffer(kTarget, kTarget, false)) {
            failure = "no frame buffer";
            return;
        }
        program = Ref<RenderProgram>(device->CreateProgram());
        const String vertexText = OpenGLWrapper::PatchVertexShader(String(kCanvasVertexShader));
        const String fragmentText = OpenGLWrapper::PatchFragmentShader(String(kCanvasFragmentShader));
        if (!program || !program->CompileAndLink(*device, vertexText.CStr(), fragmentText.CStr())) {
            failure = "the canvas program does not link";
            return;
        }
        buffer.SetDevice(device.get(), false);
        canvas = Ref<Engine::Render2D>(
            static_cast<Engine::Render2D*>(ClassDesc::CreateInstance(Engine::Render2D::StaticClass())));
        canvas->SetTargets(&buffer, nullptr, program.Get());
        canvas->SetViewport(kTarget, kTarget);
    }
    ~CanvasScene()
    {
        canvas.Reset();
        buffer.SetDevice(nullptr, false);
        program.Reset();
        device.reset();
    }
};

// The rectangles as a script passes them: position, size and the ignored
// width, one slot each, the first argument in slot 1.
void RecordCanvasRects(Engine::Render2D& canvas, VmStack& stack, const std::vector<std::array<float, 4>>& rects)
{
    uint32_t* const empty = stack.sp;
    stack.thisObject = &canvas;
    for (const auto& rect : rects) {
        stack.Push(0u);
        for (int32_t k = 3; k >= 0; --k)
            stack.Push(std::bit_cast<uint32_t>(rect[size_t(k)]));
        stack.Push(0u);
        Engine::Render2DNative::Rect(&stack);
        stack.sp = empty;
    }
}

void CanvasRecordsRects(benchmark::State& state)
{
    static CanvasScene scene;
    if (!scene.failure.empty()) {
        state.SkipWithError(scene.failure.c_str());
        return;
    }
    const auto rects = BenchRects();
    VmStack stack{64};
    static const uint32_t checksum = [&] {
        scene.buffer.BeginFrame(false);
        RecordCanvasRects(*scene.canvas, stack, rects);
        const uint32_t sum = scene.buffer.PendingChecksum();
        scene.buffer.Flush(false);
        return sum;
    }();
    for (auto _ : state) {
        scene.buffer.BeginFrame(false);
        RecordCanvasRects(*scene.canvas, stack, rects);
        state.PauseTiming();
        const bool flushed = scene.buffer.Flush(false);
        state.ResumeTiming();
        if (!flushed) {
            state.SkipWithError("the flush failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRects);
    state.SetLabel("checksum " + std::to_string(checksum));
}
BENCHMARK(CanvasRecordsRects)->Unit(benchmark::kMicrosecond);

#if ENGINE_HAVE_IMGUI
void ImDrawListRecordsRects(benchmark::State& state)
{
    const auto rects = BenchRects();
    ImGuiRectList* list = StartImGuiRects();
    const auto* corners = reinterpret_cast<const float(*)[4]>(rects.data());
    for (auto _ : state) {
        if (RecordImGuiRects(list, corners, kRects, 0xFF3366CCu) != 4 * kRects) {
            state.SkipWithError("ImDrawList holds another vertex count");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRects);
    StopImGuiRects(list);
}
BENCHMARK(ImDrawListRecordsRects)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
