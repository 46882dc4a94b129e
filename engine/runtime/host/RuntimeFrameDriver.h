#pragma once
// RuntimeFrameDriver: drives a Runtime through host frames in the order
// engine/runtime/Runtime.h fixes. The runtime's tests and the headless host
// use it; the steps a host fills in (input, physics and views, the
// overlays) are callbacks that run in their places.
#include <cstdint>
#include <functional>

#include "engine/runtime/Runtime.h"

class RuntimeFrameDriver {
public:
    explicit RuntimeFrameDriver(Runtime& runtime) : runtime_(runtime) {}
    RuntimeFrameDriver(const RuntimeFrameDriver&) = delete;
    RuntimeFrameDriver& operator=(const RuntimeFrameDriver&) = delete;

    // One frame with the measured times (seconds).
    void RunFrame(float dt, float realDt)
    {
        runtime_.WaitForEndFrameJob();               // the last frame's, before this frame's tick
        runtime_.AdjustFrameTime(dt, realDt);
        runtime_.BeginFrame(dt, realDt);
        if (input)
            input();
        runtime_.Tick(skipped);
        if (afterTick)
            afterTick();
        runtime_.EndFrame();
        runtime_.DeleteObjects();
        runtime_.EndFrameProfiler();
        ++frames;
    }
    void RunFrames(int32_t count, float dt)
    {
        for (int32_t i = 0; i < count; ++i)
            RunFrame(dt, dt);
    }
    // The last end-of-frame job waited for, before the Runtime loads a map
    // (its destruction waits by itself).
    void Finish() { runtime_.WaitForEndFrameJob(); }

    std::function<void()> input;                     // between BeginFrame and Tick: the input entries
    std::function<void()> afterTick;                 // physics steps, listener, views and overlays
    Engine::Actor* skipped = nullptr;                // the actor Tick leaves out
    int32_t frames = 0;

private:
    Runtime& runtime_;
};
