#pragma once
// ProfilerView: the in-game profiler view, a singleton that exists before
// the Runtime's start-up. The Runtime shows and hides it, hands it the
// captured frames (the rings of Runtime::EndFrameProfiler), ticks it and
// routes input to it; Core's Profiler keeps the level and the threads'
// event buffers. This declaration carries what the Runtime reaches; the
// view's drawing, animation and input come with the view itself (until
// then it takes no input and draws nothing).
#include <cstdint>

#include "core/containers/RingQueue.h"
#include "core/system/Profiler.h"
#include "engine/runtime/OverlayTargets.h"
#include "engine/runtime/Singleton.h"

class ProfilerView : public Singleton<ProfilerView> {
public:
    void SetTargets(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program);
    void OnResize(int32_t width, int32_t height);    // textScale as the console's
    void Tick(float realSeconds);
    bool Toggle();                                   // shown <-> hidden; true when now shown
    // The capture to draw: frame start stamps and events, oldest first, in
    // ticks of frequency per second. The rings stay the Runtime's.
    void SetProfilerData(const RingQueue<uint64_t>* frames, const RingQueue<ProfilerRecord>* events,
                         uint64_t frequency);
    void ShiftSelection(int32_t framesDropped);      // the selected frame moves back with its data, not below 0
    void RenderProfiler();

    // Input; each answers whether the view took it.
    bool OnKey(int32_t keyCode, bool pressed);
    bool OnMouseMove(int32_t dx, int32_t dy);
    bool OnMouseWheel(float delta);
    bool OnMouseButton(int32_t button, bool pressed);  // 1 left, 2 right

    float targetAlpha = 0.0f;                        // 0 hidden or 1 shown: the wanted visibility
    float alpha = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    int32_t textScale = 1;
    int32_t selectedFrame = 0;
    bool paused = false;                             // frozen on a frame: capture stops filling the rings
    OverlayTargets targets;
    const RingQueue<uint64_t>* frameHistory = nullptr;
    const RingQueue<ProfilerRecord>* eventHistory = nullptr;
    uint64_t frequency = 0;
};
