/*
 * Draws textured rectangles through Dear ImGui's background draw list and its OpenGL 3 back end,
 * and can count the GL calls the back end makes for one render. A successful start leaves a
 * private ImGui context current until the stop, which brings back the context found at the start.
 * Within that span a frame is begun, recorded and rendered, in that order. Counting puts shims
 * into the back end's loader table for a single render and then restores the saved table. The
 * counted render uses whichever ImGui context is current, so it also serves frames built by other
 * code.
 */
#include "app/bench/ImGuiQuads.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_opengl3_loader.h>

#include <cstring>

namespace {

// Shared by all shim instantiations and zeroed at the start of each counted render.
int64_t gImGuiGlCalls = 0;
int64_t gImGuiDraws = 0;

using ImGuiGlProcs = decltype(imgl3wProcs.gl);

template <auto Member>
struct ImGuiCountingShim;

// Matching on the member pointer's type deduces the entry point's signature, so Call has exactly
// the type of the table slot it replaces. Each table member gets its own instantiation and with it
// its own original and draws.
template <typename R, typename... A, R (*ImGuiGlProcs::*Member)(A...)>
struct ImGuiCountingShim<Member> {
    static inline R (*original)(A...) = nullptr;
    static inline bool draws = false;
    static R Call(A... args)
    {
        ++gImGuiGlCalls;
        gImGuiDraws += draws;
        return original(args...);
    }
    static void Install(const char* name)
    {
        // The 12-character prefix matches both DrawElements and DrawElementsBaseVertex, the draw
        // entries in the list below.
        draws = std::strncmp(name, "DrawElements", 12) == 0;
        // The slot must hold the real function here: installing over a shim would make original
        // point to Call, which would then call itself without end.
        original = imgl3wProcs.gl.*Member;
        // An entry the loader did not find stays null, so a null test on it still gives the right
        // answer.
        if (original)
            imgl3wProcs.gl.*Member = &Call;
    }
};

// Every entry of the loader's table, in its order.
#define IMGUI_QUADS_GL_PROCS(X)                                                                                      \
    X(ActiveTexture) X(AttachShader) X(BindBuffer) X(BindSampler) X(BindTexture) X(BindVertexArray)              \
    X(BlendEquation) X(BlendEquationSeparate) X(BlendFuncSeparate) X(BufferData) X(BufferSubData) X(Clear)       \
    X(ClearColor) X(CompileShader) X(CreateProgram) X(CreateShader) X(DeleteBuffers) X(DeleteProgram)            \
    X(DeleteShader) X(DeleteTextures) X(DeleteVertexArrays) X(DetachShader) X(Disable) X(DrawElements)           \
    X(DrawElementsBaseVertex) X(Enable) X(EnableVertexAttribArray) X(GenBuffers) X(GenTextures)                  \
    X(GenVertexArrays) X(GetAttribLocation) X(GetError) X(GetIntegerv) X(GetProgramInfoLog) X(GetProgramiv)      \
    X(GetShaderInfoLog) X(GetShaderiv) X(GetString) X(GetStringi) X(GetUniformLocation) X(IsEnabled)             \
    X(LinkProgram) X(PixelStorei) X(PolygonMode) X(ReadPixels) X(Scissor) X(ShaderSource) X(TexImage2D)         \
    X(TexParameteri) X(Uniform1i) X(UniformMatrix4fv) X(UseProgram) X(VertexAttribPointer) X(Viewport)

#define IMGUI_QUADS_INSTALL_SHIM(name) ImGuiCountingShim<&ImGuiGlProcs::name>::Install(#name);

bool gImGuiStarted = false;
// Another benchmark's context (the canvas's, mid-frame) is current again
// once this one stops.
ImGuiContext* gPreviousContext = nullptr;
ImGuiContext* gContext = nullptr;

}  // namespace

bool StartImGuiQuads(int32_t width, int32_t height, std::string& failure)
{
    IMGUI_CHECKVERSION();
    gPreviousContext = ImGui::GetCurrentContext();
    gContext = ImGui::CreateContext();
    // CreateContext keeps an already current context current, so the new one has to be selected
    // explicitly.
    ImGui::SetCurrentContext(gContext);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from reading or writing settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
        ImGui::DestroyContext(gContext);
        ImGui::SetCurrentContext(gPreviousContext);
        failure = "the ImGui OpenGL 3 back end did not start";
        return false;
    }
    gImGuiStarted = true;
    // With 16-bit indices, a draw list of more than 65,536 vertices (16,384 quads) can only be
    // drawn with vertex offsets.
    if ((io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) == 0) {
        failure = "the ImGui back end draws without vertex offsets";
        StopImGuiQuads();
        return false;
    }
    return true;
}

void StopImGuiQuads()
{
    if (!gImGuiStarted)
        return;
    gImGuiStarted = false;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(gContext);
    ImGui::SetCurrentContext(gPreviousContext);
}

void BeginImGuiQuadFrame()
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
}

void RecordImGuiQuads(const BenchQuad* quads, int32_t count, const uint32_t* textures, int32_t runLength)
{
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ImVec2 uv0(0.0f, 0.0f);
    const ImVec2 uv1(1.0f, 1.0f);
    // One texture per run; the last run may be short. With count 10 and runLength 4 the runs are
    // quads 0-3, 4-7 and 8-9, using textures[0] to textures[2]. runLength must be positive or the
    // loop does not advance.
    for (int32_t first = 0, run = 0; first < count; first += runLength, ++run) {
        list->PushTextureID(reinterpret_cast<ImTextureID>(intptr_t(textures[run])));
        const int32_t end = first + runLength < count ? first + runLength : count;
        for (int32_t q = first; q < end; ++q) {
            // Two triangles: six indices over four shared vertices, which PrimRectUV then fills.
            list->PrimReserve(6, 4);
            list->PrimRectUV(ImVec2(quads[q].x0, quads[q].y0), ImVec2(quads[q].x1, quads[q].y1), uv0, uv1,
                             quads[q].color);
        }
        list->PopTextureID();
    }
}

void RenderImGuiQuads()
{
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

ImGuiRenderCounts RenderImGuiQuadsCounted()
{
    // The whole table is copied before the first shim goes in, so one assignment undoes them all.
    const GL3WProcs saved = imgl3wProcs;
    gImGuiGlCalls = 0;
    gImGuiDraws = 0;
    IMGUI_QUADS_GL_PROCS(IMGUI_QUADS_INSTALL_SHIM)
    RenderImGuiQuads();
    imgl3wProcs = saved;
    ImGuiRenderCounts counts;
    counts.glCalls = gImGuiGlCalls;
    counts.drawCalls = gImGuiDraws;
    return counts;
}
