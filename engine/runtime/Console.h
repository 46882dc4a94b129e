#pragma once
// Console: the in-game console, a singleton that exists before the
// Runtime's start-up, which hands it the drawing targets, resizes it and
// ticks it. This declaration carries what the Runtime drives; drawing,
// line editing and the slide animation come with the console itself.
#include <cstdint>

#include "engine/runtime/OverlayTargets.h"
#include "engine/runtime/Singleton.h"

class Console : public Singleton<Console> {
public:
    void SetDevice(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program);
    // textScale: 1 when the smaller side is below 1024 pixels, else that side / 1024 (whole numbers).
    void SetSize(int32_t width, int32_t height);
    void Tick(float realSeconds);

    OverlayTargets targets;
    int32_t width = 0;
    int32_t height = 0;
    float textScale = 1.0f;
};
