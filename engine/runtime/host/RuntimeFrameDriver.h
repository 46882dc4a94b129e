#pragma once
// RuntimeFrameDriver: drives a Runtime through host frames in the order
// engine/runtime/Runtime.h fixes. The runtime's tests and the headless host
// use it; the steps a host fills in (input, views, the overlays) are
// callbacks that run in their places. Each frame starts the renderer's frame
// statistics from zero: they are per-frame counters, and the first scene of
// a frame (what the navigation-mesh overlay keys on) is scene 0 every frame.
//
// Physics runs at a fixed rate after the tick: the frame's game time (the
// Runtime's frameDt) is banked, and every whole physicsStep of it is one
// TickPhysics, at most kMaxPhysicsSteps a frame (time beyond them is dropped,
// so that one slow frame does not make every later one slower); what is left
// becomes the interpolation fraction.
#include <cstdint>
#include <functional>

#include "engine/runtime/Runtime.h"

class RuntimeFrameDriver {
public:
    explicit RuntimeFrameDriver(Runtime& runtime) : runtime_(runtime) {}
    RuntimeFrameDriver(const RuntimeFrameDriver&) = delete;
    RuntimeFrameDriver& operator=(const RuntimeFrameDriver&) = delete;

    // One frame with the measured times (seconds). The frame statistics start
    // from zero, so they read as this frame's once it ends.
    void RunFrame(float dt, float realDt)
    {
        runtime_.WaitForEndFrameJob();               // the last frame's, before this frame's tick
        runtime_.ResetFrameStats();
        runtime_.AdjustFrameTime(dt, realDt);
        runtime_.BeginFrame(dt, realDt);
        if (input)
            input();
        runtime_.Tick(skipped);
        RunPhysicsSteps();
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
    std::function<void()> afterTick;                 // listener, views and overlays
    Engine::Actor* skipped = nullptr;                // the actor Tick leaves out
    int32_t frames = 0;
    float physicsStep = Runtime::kFixedStep;         // seconds of game time per TickPhysics
    int32_t physicsSteps = 0;                        // TickPhysics calls so far

private:
    static constexpr int32_t kMaxPhysicsSteps = 4;

    void RunPhysicsSteps()
    {
        if (!(physicsStep > 0.0f))
            return;
        physicsTime_ += runtime_.frameDt;
        int32_t steps = 0;
        while (physicsTime_ >= physicsStep && steps < kMaxPhysicsSteps) {
            runtime_.TickPhysics(physicsStep);
            physicsTime_ -= physicsStep;
            ++steps;
        }
        if (physicsTime_ >= physicsStep)
            physicsTime_ = 0.0f;
        physicsSteps += steps;
        runtime_.SetInterpolationAlpha(physicsTime_ / physicsStep);
    }

    float physicsTime_ = 0.0f;                       // game time not yet stepped
    Runtime& runtime_;
};
