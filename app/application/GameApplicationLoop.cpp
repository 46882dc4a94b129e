/*
 * Runs the main loop and paces its frames. Each pass waits out the minimum frame time, measures
 * the real one, runs calls posted to the main thread, pumps window events, and then either ticks
 * and presents a frame or idles. BeginFrame decides whether the pass renders and EndFrame obeys
 * that through renderThisFrame_. The loop ends with 0 once the window is gone or PumpEvents
 * returns false.
 */
#include "app/application/GameApplication.h"

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/OpenGLWrapper.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/system/Timer.h"
#include "core/threads/Thread.h"

namespace {

// The precise wait's body: a call the compiler cannot remove.
__attribute__((noinline)) void SpinWhilePacing()
{
    asm volatile("" ::: "memory");
}

}  // namespace

void GameApplication::SetTargetFrameRate(int32_t framesPerSecond)
{
    targetFrameRate_ = framesPerSecond;
    // Whole milliseconds, rounded down: 60 gives 16 and 144 gives 6. Zero turns the limit off.
    minFrameMilliseconds_ = framesPerSecond != 0 ? 1000 / framesPerSecond : 0;
}

void GameApplication::RequestRedraw()
{
    // Raises the count but does not add to it, so repeated requests do not pile up.
    if (redrawFramesLeft_ < kRedrawRequestFrames)
        redrawFramesLeft_ = kRedrawRequestFrames;
}

void GameApplication::BeginFrame()
{
    if (flags_ & AppFlag::kRenderOnDemand) {
        if (redrawFramesLeft_ <= 0) {
            // Only presentation is skipped; RunMainLoop still calls Tick.
            renderThisFrame_ = 0;
            return;
        }
        --redrawFramesLeft_;
    }
    renderThisFrame_ = 1;
}

void GameApplication::EndFrame()
{
    if (!renderThisFrame_ || !(flags_ & AppFlag::kOpenGl) || !window_)
        return;
    ProfileScope scope("GameApplication::EndFrame [SwapBuffers]");
    if (context_.context) {
        // glFinish waits for all GPU work, which makes the fences unnecessary; otherwise they
        // limit how far the CPU runs ahead.
        if (flags_ & AppFlag::kFinishEachFrame) {
            ProfileScope finishScope("OpenGLWrapper::glFinish");
            gl.glFinish();
        } else if (!(flags_ & AppFlag::kNoFences) && OpenGLWrapper::IsVersion32() && gl.glFenceSync &&
                   gl.glClientWaitSync) {
            WaitForOldestFence();
        }
    }
    SwapMainBuffers();
}

void GameApplication::Tick(float seconds)
{
    tickDelegate.Invoke(seconds);
}

void GameApplication::Idle(float seconds)
{
    idleDelegate.Invoke(seconds);
}

void GameApplication::PostToMainThread(const DeferredCall& call)
{
    queue_.Post(call);
}

void GameApplication::DrainMainThreadQueue()
{
    queue_.Drain();
}

// Only a frame the stopwatch reads below the minimum frame time waits: by
// sleeping the difference, or with precise pacing by spinning until the tick
// counter reaches 1 / target rate from the previous frame's start.
bool GameApplication::WaitForFrameStart(uint32_t elapsedMilliseconds, uint64_t previousFrameStart)
{
    // At 60 frames per second the minimum is 16 ms, so a pass that took 10 ms sleeps 6.
    if (int64_t(elapsedMilliseconds) >= minFrameMilliseconds_)
        return false;
    if (!precisePacing_) {
        Thread::Sleep(uint32_t(minFrameMilliseconds_) - elapsedMilliseconds);
    } else if (targetFrameRate_ != 0) {
        // Counting ticks avoids the rounding to milliseconds: a counter of 1,000,000 per second
        // gives 16,666 ticks at 60.
        const uint64_t frameTicks = Timer::Frequency() / uint64_t(targetFrameRate_);
        while (Timer::Ticks() - previousFrameStart < frameTicks)
            SpinWhilePacing();
    }
    return true;
}

float GameApplication::MeasureFrameTime(uint64_t& previousFrameStart)
{
    const uint64_t now = Timer::Ticks();
    // The signed difference turns a counter that stepped back into a small negative time, which
    // RunMainLoop raises to 0.
    const double seconds = double(int64_t(now - previousFrameStart)) / double(Timer::Frequency());
    previousFrameStart = now;
    return float(seconds);
}

int32_t GameApplication::RunMainLoop()
{
    {
        ProfileScope scope("GameApplication::OnEnterMainLoop");
        OnEnterMainLoop();
    }
    Stopwatch stopwatch;
    stopwatch.Start();
    uint64_t previousFrameStart = Timer::Ticks();
    bool first = true;
    for (;;) {
        ProfileScope loopScope("GameApplication::RunMainLoop [Loop]");
        const uint32_t elapsed = stopwatch.Restart();
        // The first pass has no earlier frame to wait for. Restarting after a wait keeps the
        // waiting time out of the next pass's elapsed reading.
        if (!first && WaitForFrameStart(elapsed, previousFrameStart))
            stopwatch.Restart();
        first = false;
        float frameTime = MeasureFrameTime(previousFrameStart);
        {
            ProfileScope scope("GameApplication::RunMainLoop [DrainMainThreadQueue]");
            DrainMainThreadQueue();
        }
        {
            ProfileScope scope("GameApplication::RunMainLoop [EventLoop]");
            // Tested again after pumping, since handling an event may destroy the window.
            if (windowDestroyed_ || !window_ || !window_->PumpEvents(*this) || windowDestroyed_)
                return 0;
        }
        // Recentres the pointer each frame when raw input is not in use.
        if (flags_ & AppFlag::kRelativeMouse)
            EnterRelativeMouse();
        if (frameTime < 0.0f)
            frameTime = 0.0f;
        if (IsActive() || (flags_ & AppFlag::kRunWhileInactive)) {
            ProfileScope scope("GameApplication::RunMainLoop [Frame]");
            BeginFrame();
            Tick(frameTime);
            EndFrame();
        } else {
            Idle(frameTime);
        }
    }
}
