#pragma once
// Dear ImGui's side of the quad benchmark (CommandBufferBench.cpp): the same
// quads added to an ImDrawList and drawn by its OpenGL 3 back end on the
// current context. Apart from the engine's code because the back end's GL
// loader defines gl* names that clash with the engine's entry-point table.
#include <cstdint>
#include <string>

struct BenchQuad {
    float x0, y0, x1, y1;                            // pixels, rows from the top
    uint32_t color;                                  // bytes R, G, B, A in memory
};

struct ImGuiRenderCounts {
    int64_t glCalls = 0;
    int64_t drawCalls = 0;
};

// Context, fonts and back end on the current GL context; false with the reason.
bool StartImGuiQuads(int32_t width, int32_t height, std::string& failure);
void StopImGuiQuads();
void BeginImGuiQuadFrame();
// textures[r] (GL texture names) for the r-th run of runLength quads.
void RecordImGuiQuads(const BenchQuad* quads, int32_t count, const uint32_t* textures, int32_t runLength);
// ImGui::Render and the back end's draw of its data.
void RenderImGuiQuads();
// The same, counting the back end's GL calls and draws.
ImGuiRenderCounts RenderImGuiQuadsCounted();
