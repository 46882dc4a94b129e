// One fixed frame of 2,000 draws on a headless 3.2 context, issued through
// RenderDeviceGLES20 (its cache filters repeated state) and issued straight
// through the entry-point table with every state call made at every draw, as
// code without a cache issues it. No library implements the device's
// contract, so the uncached sequence is the reference: the device must issue
// at most half its GL calls in less processor time per frame, with the same
// pixels (the checksums of the read-back frames are printed beside each).
// Also the time of OpenGLWrapper::LoadEntryPoints.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "app/opengl/GlEntryPoints.h"
#include "app/bench/BenchGlContext.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "core/system/Core.h"
#include "image/bitmap/Bitmap.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kPrograms = 20;
constexpr int kTextures = 50;
constexpr int kUnits = 4;
constexpr int kCells = 256;                           // 16 x 16 quads over the target
constexpr int kTarget = 64;

// One draw of the frame.
struct DrawStep {
    // Index into BenchScene::programs; its parity also picks the vertex buffer, as even programs
    // read QuadVertex and odd ones UvVertex.
    int program;
    int textures[kUnits];
    int blendPreset;                                  // 0 off, 1 alpha, 2 additive
    // Takes the values 0 to 2, passed to SetCullMode as they are and compared with
    // Render::kCullOff and kCullFront on the uncached path.
    int cullMode;
    Rect scissor;                                     // empty: off
    int firstVertex;
};

// The two vertex layouts: position and colour, position and texture coordinates.
struct QuadVertex {
    // 8 bytes of position and 4 of colour, a 12-byte stride; MakeBuffers repeats the colour's
    // offset 8 by hand, so a change here must be made there too.
    float x, y;
    uint8_t r, g, b, a;
};

struct UvVertex {
    float x, y;
    float u, v;
};

// Indexed by layout. Both write the same two varyings, shade and uv, so one fragment shader text
// fits either.
const char* const kLayoutVertexShaders[2] = {
    "attribute vec2 pos;\nattribute vec4 color;\nvarying vec4 shade;\nvarying vec2 uv;\n"
    "void main() { shade = color; uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }\n",
    "attribute vec2 pos;\nattribute vec2 texcoord;\nvarying vec4 shade;\nvarying vec2 uv;\n"
    "void main() { shade = vec4(texcoord, 0.5, 0.75); uv = texcoord; gl_Position = vec4(pos, 0.0, 1.0); }\n"};

// The frame's state and the objects it draws with.
struct BenchScene {
    std::unique_ptr<HeadlessGlContext> context;
    std::unique_ptr<RenderDeviceGLES20> device;
    std::vector<Ref<RenderProgram>> programs;
    Ref<RenderVertexBuffer> buffers[2];
    std::vector<Ref<RenderTexture>> textures;
    std::vector<DrawStep> steps;
    bool ready = false;
    String failure;                                   // why the scene could not be made
};

// Made at the first benchmark and torn down by ReleaseScene at exit, before
// the driver's own exit handlers (registered earlier, so run later) unload it.
BenchScene* gScene = nullptr;

// Only allocates the empty scene; PrepareScene is what fills it, so callers go through that first.
BenchScene& Scene()
{
    if (!gScene)
        gScene = new BenchScene();
    return *gScene;
}

void ReleaseScene()
{
    BenchScene* scene = gScene;
    // Cleared before the teardown, so a repeated call finds nothing to release.
    gScene = nullptr;
    if (!scene)
        return;
    // GL objects go first, then the device that made them, then the context they all live in.
    // Core, initialised before everything else in BuildScene, is shut down last.
    scene->steps.clear();
    scene->textures.clear();
    scene->buffers[0].Reset();
    scene->buffers[1].Reset();
    scene->programs.clear();
    scene->device.reset();
    scene->context.reset();
    delete scene;
    Core::Shutdown();
}

Ref<RenderProgram> BuildBenchProgram(RenderDevice& device, int layout, int index)
{
    char fragment[512];
    // The factor (index + 1) / 20 makes each program's source different: index 0 scales the shade
    // by 0.05, index 19 by 1.0.
    std::snprintf(fragment, sizeof(fragment),
                  "uniform sampler2D t0;\nuniform sampler2D t1;\nuniform sampler2D t2;\nuniform sampler2D t3;\n"
                  "varying vec4 shade;\nvarying vec2 uv;\n"
                  "void main() { gl_FragColor = shade * %d.0 / 20.0 + (texture2D(t0, uv) + texture2D(t1, uv)"
                  " + texture2D(t2, uv) + texture2D(t3, uv)) * 0.25; }\n",
                  index + 1);
    Ref<RenderProgram> program(device.CreateProgram());
    RenderShader* vertex = device.CreateShader(RenderShader::kVertex);
    RenderShader* pixel = device.CreateShader(RenderShader::kFragment);
    program->AddDependent(vertex, true);
    program->AddDependent(pixel, true);
    const String vertexText = OpenGLWrapper::PatchVertexShader(kLayoutVertexShaders[layout]);
    const String fragmentText = OpenGLWrapper::PatchFragmentShader(fragment);
    // The chain stops at the first step that fails, and the caller sees an empty Ref.
    if (!vertex->SetSource(vertexText.CStr(), nullptr) || !vertex->Compile() ||
        !pixel->SetSource(fragmentText.CStr(), nullptr) || !pixel->Compile() || !program->AttachShader(vertex) ||
        !program->AttachShader(pixel) || !program->Link())
        return Ref<RenderProgram>();
    // Uniforms are set on the program in use, so it is bound for the loop and unbound afterwards.
    // Sampler values stay with a linked program, so t0 to t3 keep reading units 0 to 3 and neither
    // drawing path has to set them in a frame.
    device.SetProgram(program.Get());
    static constexpr HashedName kSamplers[kUnits] = {"t0", "t1", "t2", "t3"};
    for (int unit = 0; unit < kUnits; ++unit)
        device.SetUniformInt(program->GetUniformLocation(kSamplers[unit]), unit);
    device.SetProgram(nullptr);
    return program;
}

// Fills two buffers with the same 256 cells, one in each vertex layout, so a step's firstVertex is
// valid whichever buffer its program needs. Sizes passed to the device are in vertices: 256 * 6 =
// 1,536.
bool MakeBuffers(BenchScene& scene)
{
    VertexFormat colored;
    *colored.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 2, 0};
    *colored.AddAttribute("color") = VertexAttribute{Render::kAttribNormUnsignedByte, 4, 8};
    colored.SetStride(int32_t(sizeof(QuadVertex)));
    VertexFormat textured;
    *textured.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 2, 0};
    *textured.AddAttribute("texcoord") = VertexAttribute{Render::kAttribFloat, 2, 8};
    textured.SetStride(int32_t(sizeof(UvVertex)));

    std::vector<QuadVertex> quads;
    std::vector<UvVertex> uvQuads;
    for (int cell = 0; cell < kCells; ++cell) {
        // Clip space is 2 wide, so a cell is 1/8 wide, or 4 pixels of the 64. Cell 17 is column 1,
        // row 1 and starts at (-0.875, -0.875).
        const float x0 = -1.0f + float(cell % 16) / 8.0f;
        const float y0 = -1.0f + float(cell / 16) / 8.0f;
        const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};  // counter-clockwise
        for (const auto& corner : corners) {
            const float x = x0 + corner[0] / 8.0f;
            const float y = y0 + corner[1] / 8.0f;
            // The casts wrap modulo 256: cell 40 gets 280 - 256 = 24 as its third colour byte.
            quads.push_back({x, y, uint8_t(cell), uint8_t(255 - cell), uint8_t(cell * 7), 200});
            uvQuads.push_back({x, y, corner[0], corner[1]});
        }
    }
    scene.buffers[0] = scene.device->CreateVertexBuffer(int32_t(quads.size()), Render::kUsageStatic, colored);
    // The upload names no buffer, so it has to come straight after the creation of the one it is
    // meant for.
    if (!scene.buffers[0] || !scene.device->SetVertexBufferData(quads.data(), 0, int32_t(quads.size())))
        return false;
    scene.buffers[1] = scene.device->CreateVertexBuffer(int32_t(uvQuads.size()), Render::kUsageStatic, textured);
    return scene.buffers[1] && scene.device->SetVertexBufferData(uvQuads.data(), 0, int32_t(uvQuads.size()));
}

// Derives each draw's state from its index alone, so the frame is the same in each run. Every kind
// of state holds for a different number of draws (program 4, blend 6, textures 8, cull 10, scissor
// 12), which leaves repeats for the device's cache to filter. Draw 100 gets program 5, textures
// 12, 25, 38 and 1, blend preset 1, cull mode 1, scissor 2 and first vertex 600.
void MakeSteps(BenchScene& scene)
{
    static const Rect kScissors[3] = {Rect(), Rect(8, 8, 48, 48), Rect(0, 0, 32, 64)};
    for (int d = 0; d < kDraws; ++d) {
        DrawStep step;
        step.program = (d / 4) % kPrograms;
        for (int unit = 0; unit < kUnits; ++unit)
            step.textures[unit] = (d / 8 + unit * 13) % kTextures;
        step.blendPreset = (d / 6) % 3;
        step.cullMode = (d / 10) % 3;
        step.scissor = kScissors[(d / 12) % 3];
        // 2,000 draws over 256 cells cover cells 0 to 207 eight times and the rest seven times, so
        // blending and draw order affect the final pixels.
        step.firstVertex = (d % kCells) * 6;
        scene.steps.push_back(step);
    }
}

// Builds the scene once; false (the benchmark skips) where no context can be made.
bool BuildScene(BenchScene& scene)
{
    Core::Init(nullptr);
    // Has to be set before the context is created; the final 0 keeps a value already in the
    // environment.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    String failure;
    scene.context = CreateBenchGlContext(3, 2, failure);
    std::atexit(&ReleaseScene);                       // after the driver's own exit handlers, so it runs first
    if (!scene.context) {
        scene.failure = String::FromFormat("no OpenGL: %s", failure.CStr());
        return false;
    }
    scene.device = std::make_unique<RenderDeviceGLES20>();
    RenderDeviceGLES20& device = *scene.device;
    if (!device.CreateMainFrameBuffer(kTarget, kTarget, false)) {
        scene.failure = "no main target";
        return false;
    }
    for (int i = 0; i < kPrograms; ++i) {
        // The layout i % 2 must agree with the buffers[step.program % 2] choice in both drawing
        // functions, or a program would look for attributes its buffer lacks.
        scene.programs.push_back(BuildBenchProgram(device, i % 2, i));
        if (!scene.programs.back()) {
            scene.failure = "a program did not build";
            return false;
        }
    }
    for (int i = 0; i < kTextures; ++i) {
        scene.textures.emplace_back(device.CreateTexture(Render::kTexture2D, 4, 4, Render::kFormatRgba));
        Bitmap pixels;
        // A distinct colour per texture, so binding the wrong one shows in the checksum. Only the
        // blue value wraps: texture 49 gives 539 - 512 = 27.
        pixels.Resize(4, 4, Image::Color{uint8_t(i * 5), uint8_t(255 - i * 3), uint8_t(i * 11), 255});
        device.SetTextureData(0, pixels, Render::kFace2D);
        device.SetTextureFilter(false, 0);
    }
    if (!MakeBuffers(scene)) {
        scene.failure = "vertex buffers failed";
        return false;
    }
    MakeSteps(scene);
    return true;
}

// Builds the scene on the first call only. A failed build is not retried: each later benchmark is
// skipped with the same stored reason.
bool PrepareScene(benchmark::State& state)
{
    static bool attempted = false;
    BenchScene& scene = Scene();
    if (!attempted) {
        attempted = true;
        scene.ready = BuildScene(scene);
    }
    if (!scene.ready)
        state.SkipWithError(scene.failure.CStr());
    return scene.ready;
}

// Puts the context back to its defaults after a frame, the same for both
// paths, so the next frame (of either) starts from what the device's reset
// cache assumes.
void RestoreDefaults()
{
    gl.glDisable(Gl::kBlend);
    gl.glDisable(Gl::kCullFace);
    gl.glDisable(Gl::kScissorTest);
    for (GLenum unit = 0; unit < kUnits; ++unit) {
        gl.glActiveTexture(Gl::kTexture0 + unit);
        gl.glBindTexture(Gl::kTexture2D, 0);
    }
    // The loop leaves the last unit active; unit 0 is the GL default.
    gl.glActiveTexture(Gl::kTexture0);
    // Attribute enables belong to locations, not programs, so unbinding the program would leave
    // them on.
    for (GLuint location = 0; location < 4; ++location)
        gl.glDisableVertexAttribArray(location);
    gl.glUseProgram(0);
    gl.glBindBuffer(Gl::kArrayBuffer, 0);
}

// Calls the table directly on both paths, so their frames begin alike. glClear obeys the scissor
// test, so this relies on RestoreDefaults having turned it off; otherwise only the last draw's box
// would be cleared.
void StartFrame(float gray)
{
    gl.glViewport(0, 0, kTarget, kTarget);
    gl.glClearColor(gray, gray, gray, 1.0f);
    gl.glClear(Gl::kColorBufferBit);
}

void DrawThroughDevice(BenchScene& scene)
{
    RenderDeviceGLES20& device = *scene.device;
    // RestoreDefaults changed GL behind the device's back at the end of the previous frame.
    // Without the reset the cache could take a state as still set and drop a call that is needed.
    device.ResetState();
    StartFrame(0.25f);
    device.SetViewport(Rect(0, 0, kTarget, kTarget));
    for (const DrawStep& step : scene.steps) {
        device.SetProgram(scene.programs[size_t(step.program)].Get());
        device.SetVertexBuffer(scene.buffers[step.program % 2].Get());
        for (int unit = 0; unit < kUnits; ++unit)
            device.BindTexture(Render::kTexture2D, unit, scene.textures[size_t(step.textures[unit])].Get());
        device.SetBlendMode(step.blendPreset);
        device.SetCullMode(step.cullMode);
        device.SetScissor(step.scissor);
        device.DrawArrays(Render::kTriangles, step.firstVertex, 6);
    }
    // Waits for the rendering to end, so a frame's work is not carried into the next iteration or
    // the readback.
    gl.glFinish();
    RestoreDefaults();
}

// Every state call at every draw, straight through the table.
void DrawUncached(BenchScene& scene)
{
    // Indexed by blend preset. Preset 0 turns blending off below, so its row just keeps the other
    // two at their index.
    static constexpr GLenum kBlendFactors[3][2] = {
        {Gl::kZero, Gl::kZero}, {Gl::kSrcAlpha, Gl::kOneMinusSrcAlpha}, {Gl::kOne, Gl::kOne}};
    StartFrame(0.25f);
    // With two attributes a step makes 18 to 21 calls: 2 for program and buffer, 4 for attributes,
    // 8 for textures, 1 or 2 each for blending, culling and scissor, and the draw.
    for (const DrawStep& step : scene.steps) {
        // The casts reach the GL names behind the engine's objects; they hold because
        // RenderDeviceGLES20 created these objects.
        auto* program = static_cast<GlProgram*>(scene.programs[size_t(step.program)].Get());
        auto* buffer = static_cast<GlVertexBuffer*>(scene.buffers[step.program % 2].Get());
        gl.glUseProgram(program->GetGlName());
        gl.glBindBuffer(Gl::kArrayBuffer, buffer->Storage().name);
        for (const auto& active : program->Attributes()) {
            const VertexAttribute& attribute = buffer->Format().Find(active.key);
            const bool normalized = attribute.type == Render::kAttribNormUnsignedByte;
            // glVertexAttribPointer records the buffer bound at that moment, so the bind above
            // must come first; the last argument is then a byte offset into it. Normalized bytes
            // arrive as 0 to 1, so the alpha 200 reads as about 0.78.
            gl.glVertexAttribPointer(GLuint(active.value), attribute.components,
                                     normalized ? Gl::kUnsignedByte : Gl::kFloat, normalized ? Gl::kTrue : Gl::kFalse,
                                     buffer->GetStride(), reinterpret_cast<const void*>(intptr_t(attribute.offset)));
            gl.glEnableVertexAttribArray(GLuint(active.value));
        }
        for (int unit = 0; unit < kUnits; ++unit) {
            gl.glActiveTexture(Gl::kTexture0 + GLenum(unit));
            gl.glBindTexture(Gl::kTexture2D,
                             static_cast<GlTexture*>(scene.textures[size_t(step.textures[unit])].Get())->GetGlName());
        }
        if (step.blendPreset == 0) {
            gl.glDisable(Gl::kBlend);
        } else {
            gl.glEnable(Gl::kBlend);
            const GLenum* factors = kBlendFactors[step.blendPreset];
            gl.glBlendFuncSeparate(factors[0], factors[1], factors[0], factors[1]);
        }
        if (step.cullMode == Render::kCullOff) {
            gl.glDisable(Gl::kCullFace);
        } else {
            gl.glEnable(Gl::kCullFace);
            gl.glCullFace(step.cullMode == Render::kCullFront ? Gl::kFront : Gl::kBack);
        }
        if (step.scissor.IsEmpty()) {
            gl.glDisable(Gl::kScissorTest);
        } else {
            // Rect counts rows from the top, GL from the bottom. The box with y 8 and h 48 gives
            // 64 - 8 - 48 = 8.
            gl.glScissor(step.scissor.x, kTarget - step.scissor.y - step.scissor.h, step.scissor.w, step.scissor.h);
            gl.glEnable(Gl::kScissorTest);
        }
        gl.glDrawArrays(Gl::kTriangles, step.firstVertex, 6);
    }
    gl.glFinish();
    RestoreDefaults();
}

// Reads the frame back through the device for both paths. Each step depends on the hash so far, so
// pixel positions count as well as values; the multiplication wraps modulo 2^32.
uint32_t FrameChecksum(BenchScene& scene)
{
    Bitmap frame;
    scene.device->ReadPixels(0, 0, kTarget, kTarget, frame);
    uint32_t hash = 2166136261u;                      // FNV-1a over the pixel words
    for (int32_t y = 0; y < frame.Height(); ++y)
        for (int32_t x = 0; x < frame.Width(); ++x)
            hash = (hash ^ frame.Row(y)[x]) * 16777619u;
    return hash;
}

// The drawing function is a template argument, so both paths share one measuring procedure and
// differ only in how they issue the frame.
template <void (*DrawFrame)(BenchScene&)>
void RunFrames(benchmark::State& state)
{
    if (!PrepareScene(state))
        return;
    BenchScene& scene = Scene();
    int64_t calls = 0;
    {
        // One frame is counted outside the timed loop, and the scope's end removes the shims
        // before the readback and the timing. The count includes 22 calls common to both paths: 3
        // in StartFrame, glFinish and 18 in RestoreDefaults.
        CountedGlCalls counted;
        DrawFrame(scene);
        calls = counted.Count();
    }
    const uint32_t checksum = FrameChecksum(scene);
    for (auto _ : state)
        DrawFrame(scene);
    state.counters["gl_calls"] = double(calls);
    state.SetLabel(String::FromFormat("frame checksum %08x", checksum).CStr());
}

void BM_FrameThroughDevice(benchmark::State& state)
{
    RunFrames<&DrawThroughDevice>(state);
}
BENCHMARK(BM_FrameThroughDevice)->Unit(benchmark::kMillisecond);

void BM_FrameUncached(benchmark::State& state)
{
    RunFrames<&DrawUncached>(state);
}
BENCHMARK(BM_FrameUncached)->Unit(benchmark::kMillisecond);

void BM_LoadEntryPoints(benchmark::State& state)
{
    // The scene is needed only for its context, whose display LoadEntryPoints takes.
    if (!PrepareScene(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenGLWrapper::LoadEntryPoints(Scene().context->GetDisplay()));
}
BENCHMARK(BM_LoadEntryPoints)->Unit(benchmark::kMicrosecond);

}  // namespace
