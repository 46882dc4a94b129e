/*
 * Rebuilds one reusable ImDrawList on every call, so that recording can be repeated without
 * constructing a list each time.
 */
#include "engine/objects/bench/ImGuiRects.h"

#include <imgui.h>
#include <imgui_internal.h>

struct ImGuiRectList {
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
};

ImGuiRectList* StartImGuiRects()
{
    return new ImGuiRectList();
}

void StopImGuiRects(ImGuiRectList* list)
{
    delete list;
}

int32_t RecordImGuiRects(ImGuiRectList* rects, const float (*corners)[4], int32_t count, uint32_t color)
{
    ImDrawList& list = rects->list;
    list._ResetForNewFrame();
    for (int32_t i = 0; i < count; ++i) {
        const float* r = corners[i];
        list.PrimReserve(6, 4);
        // Entries hold left, top, width and height: {10, 20, 30, 40} spans (10, 20) to (40, 60).
        list.PrimRectUV(ImVec2(r[0], r[1]), ImVec2(r[0] + r[2], r[1] + r[3]), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f),
                        color);
    }
    return list.VtxBuffer.Size;
}
