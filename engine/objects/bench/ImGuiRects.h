#pragma once
// Dear ImGui's side of the canvas rectangle benchmark: textured rectangles
// added to an ImDrawList on shared data of its own (no ImGui context, no
// back end), kept out of the unity batches with ImGui's internal header.
#include <cstdint>

struct ImGuiRectList;

ImGuiRectList* StartImGuiRects();
void StopImGuiRects(ImGuiRectList* list);
// The list emptied, then count rectangles of the given corners and colour
// (PrimReserve and PrimRectUV each); answers the vertices it holds.
int32_t RecordImGuiRects(ImGuiRectList* list, const float (*rects)[4], int32_t count, uint32_t color);
