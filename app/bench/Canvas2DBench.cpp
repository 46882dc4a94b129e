// Text measuring and quad generation of Canvas2D against Dear ImGui 1.86 (the
// system's 32-bit libimgui), in one run, on a 10,000-glyph text of printable
// ASCII with a 16-pixel font: Canvas2D::MeasureText against
// ImFont::CalcTextSizeA, and Canvas2D::DrawText into a CommandBufferPosColorUv2
// against ImDrawList::AddText with ImGui's default font at 16 pixels. Both
// walk UTF-8, look every glyph up and write one quad per glyph; the goal is
// at least ImGui's glyphs per second in both. Also the time of GuiSkin::Load
// plus GuiSystem::UploadSkin for a skin of 40 frames, on a headless 3.2
// context.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/bench/BenchFont.h"
#include "app/gui/Canvas2D.h"
#include "app/gui/GuiSystem.h"
#include "app/bench/BenchGlContext.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/render/CommandBufferLayouts.h"
#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "image/png/PngWrite.h"

namespace {

// All five benchmarks share one lazily built scene, which holds the GL context, the device, both
// fonts, the text and a skin written to a temporary folder. Each fetches the scene before its
// timed loop, so setup is not measured, and skips itself when the scene recorded a failure. The
// text benchmarks run both libraries over the same string and report glyphs per second; the skin
// benchmark loads the written files into a fresh GUI each time. An exit handler takes the scene
// apart.
constexpr int kTextGlyphs = 10000;
constexpr int kSkinFrames = 40;

// Codes run from 32 to 126 and wrap: i = 94 gives '~' and i = 95 a space again. Each character is
// one UTF-8 byte, so the byte count equals the glyph count, and with no line break the text is a
// single line.
std::string PrintableText()
{
    std::string text;
    for (int i = 0; i < kTextGlyphs; ++i)
        text += char(' ' + i % 95);
    return text;
}

// The printable font with a few kerning pairs.
void BuildBenchFont(Font& font)
{
    // Neither pair below is adjacent in PrintableText, where 'A' is followed by 'B' and 'T' by
    // 'U'.
    BuildPrintableBenchFont(font);
    font.SetKerning('A', 'V', -1);
    font.SetKerning('T', 'o', -1);
}

// An empty failure marks a usable scene. The canvas and the buffer are given plain pointers to
// font and device, so these must outlive them. imFont belongs to ImGui's font atlas and goes away
// with the ImGui context.
struct CanvasBenchScene {
    std::unique_ptr<HeadlessGlContext> context;
    std::unique_ptr<RenderDeviceGLES20> device;
    Font font;
    Ref<Canvas2D> canvas;
    std::unique_ptr<CommandBufferPosColorUv2> buffer;
    std::string text = PrintableText();
    ImFont* imFont = nullptr;
    std::filesystem::path skinFolder;
    String failure;
};

CanvasBenchScene* gCanvasScene = nullptr;

// Teardown runs from user to used: the buffer is detached from the device and freed, then the
// canvas, the device and last the context, since GL objects can be deleted only while their
// context exists. Core::Shutdown waits until the scene's own members are gone.
void ReleaseCanvasScene()
{
    CanvasBenchScene* scene = gCanvasScene;
    gCanvasScene = nullptr;
    if (!scene)
        return;
    // The buffer is null when the context could not be made, because setup stops before creating
    // it.
    if (scene->buffer)
        scene->buffer->SetDevice(nullptr, false);
    scene->buffer.reset();
    scene->canvas.Reset();
    scene->device.reset();
    scene->context.reset();
    if (!scene->skinFolder.empty())
        std::filesystem::remove_all(scene->skinFolder);
    ImGui::DestroyContext();
    delete scene;
    Core::Shutdown();
}

// All 40 frames refer to one 24 x 24 image, and the slices 8 + 8 + 8 add up to its side in both
// directions. Existing files are overwritten, so a folder left by an earlier run does no harm.
// Both streams are closed by the time the function returns, so the loader finds complete files.
void WriteBenchSkin(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    Bitmap frame(24, 24);
    frame.Fill(Image::Color(200, 100, 50, 255));
    MemoryStream png;
    PngWrite(6).Write(png, frame, 0);
    std::ofstream(folder / "frame.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.GetData()), png.GetSize());
    std::ofstream skin(folder / "skin.txt");
    skin << "atlas 512 image f { source \"frame.png\" }\n";
    for (int i = 0; i < kSkinFrames; ++i)
        skin << "frame f" << i << " { image f slice_x 8 8 8 slice_y 8 8 8 }\n";
}

// The scene is built once and then returned as it is, even after a failure, so a failed setup is
// not tried again. The library may call a benchmark function several times to settle its iteration
// count, and those calls reuse the scene too.
CanvasBenchScene& CanvasScene()
{
    if (gCanvasScene)
        return *gCanvasScene;
    gCanvasScene = new CanvasBenchScene();
    CanvasBenchScene& scene = *gCanvasScene;
    Core::Init(nullptr);
    // The last argument 0 keeps a value already set in the environment. This has to come before
    // the context is created, when the driver is loaded.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    scene.context = CreateBenchGlContext(3, 2, scene.failure);
    // Exit handlers run in reverse order of registration. Registering after the context is made
    // lets the scene be released before any handlers the driver installed while loading.
    std::atexit(&ReleaseCanvasScene);
    if (!scene.context)
        return scene;
    scene.device = std::make_unique<RenderDeviceGLES20>();
    BuildBenchFont(scene.font);
    scene.canvas = Ref<Canvas2D>(new Canvas2D());
    // A font failure is only recorded; the rest is still built, so teardown finds its ImGui
    // context, and the benchmarks skip on the message.
    if (!scene.canvas->SetFont(&scene.font, *scene.device, 0))
        scene.failure = "Canvas2D::SetFont failed";
    scene.buffer = std::make_unique<CommandBufferPosColorUv2>();
    scene.buffer->SetDevice(scene.device.get(), false);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig config;
    config.SizePixels = 16.0f;
    scene.imFont = io.Fonts->AddFontDefault(&config);
    io.Fonts->Build();
    // NewFrame needs a built font atlas and a valid display size and time step, so these are set
    // first. It also fills the shared draw list data that BM_ImGuiAddText passes to its own list.
    io.DisplaySize = ImVec2(1024, 768);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();

    scene.skinFolder = std::filesystem::temp_directory_path() / "canvas2d-bench-skin";
    WriteBenchSkin(scene.skinFolder);
    return scene;
}

void BM_Canvas2DMeasureText(benchmark::State& state)
{
    CanvasBenchScene& scene = CanvasScene();
    if (!scene.failure.IsEmpty())
        return state.SkipWithError(scene.failure.CStr());
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.canvas->MeasureText(scene.text.c_str(), 1.0f, 0));
    // The invariant rate multiplies the value by the iterations and divides by the time: 10,000
    // glyphs in 100 microseconds read as 100 million per second.
    state.counters["glyphs/s"] = benchmark::Counter(double(kTextGlyphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImGuiCalcTextSize(benchmark::State& state)
{
    CanvasBenchScene& scene = CanvasScene();
    if (!scene.failure.IsEmpty())
        return state.SkipWithError(scene.failure.CStr());
    const char* begin = scene.text.c_str();
    const char* end = begin + scene.text.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.imFont->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, begin, end));
    state.counters["glyphs/s"] = benchmark::Counter(double(kTextGlyphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Canvas2DDrawText(benchmark::State& state)
{
    CanvasBenchScene& scene = CanvasScene();
    if (!scene.failure.IsEmpty())
        return state.SkipWithError(scene.failure.CStr());
    for (auto _ : state) {
        scene.buffer->BeginFrame(false);
        // The text makes at most 10,000 quads, fewer than the 16,384 that fill the buffer's vertex
        // storage, and Flush is not called here, so the loop times quad writing.
        scene.canvas->DrawText(*scene.buffer, scene.text.c_str(), Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(kTextGlyphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImGuiAddText(benchmark::State& state)
{
    CanvasBenchScene& scene = CanvasScene();
    if (!scene.failure.IsEmpty())
        return state.SkipWithError(scene.failure.CStr());
    ImDrawList list(ImGui::GetDrawListSharedData());
    const char* begin = scene.text.c_str();
    const char* end = begin + scene.text.size();
    for (auto _ : state) {
        list._ResetForNewFrame();
        // ImGui leaves out glyphs beyond the clip rectangle. A line of 10,000 glyphs runs far past
        // the 1024-pixel display, so the rectangle is made huge to have the whole text written.
        list.PushClipRect(ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f));
        // AddText asserts that the list's current texture is the atlas of the font it is given.
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.AddText(scene.imFont, 16.0f, ImVec2(0, 0), 0xFFFFFFFFu, begin, end);
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(kTextGlyphs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GuiSkinLoadAndUpload(benchmark::State& state)
{
    CanvasBenchScene& scene = CanvasScene();
    if (!scene.failure.IsEmpty())
        return state.SkipWithError(scene.failure.CStr());
    const Path skinPath(String((scene.skinFolder / "skin.txt").string().c_str()));
    for (auto _ : state) {
        state.PauseTiming();                              // the programs are built once per GUI, not per skin
        // A new GuiSystem per iteration makes every load start from nothing. The reference is
        // dropped at the end of the body with the timer running, so that release counts towards
        // the result, as does reading the files.
        Ref<GuiSystem> gui(new GuiSystem(true));
        gui->Init(scene.buffer.get(), nullptr, nullptr);
        state.ResumeTiming();
        if (!gui->LoadSkin(skinPath))
            return state.SkipWithError("the bench skin did not load");
    }
}

}  // namespace

BENCHMARK(BM_Canvas2DMeasureText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImGuiCalcTextSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Canvas2DDrawText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImGuiAddText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiSkinLoadAndUpload)->Unit(benchmark::kMillisecond);
