// The profiler capture: every frame's events and start stamp kept for the
// profiler view, at most the last kProfileWindowSeconds of the time the
// view was shown and running. Only the main thread touches the rings.
#include "core/system/Timer.h"
#include "core/threads/Thread.h"
#include "engine/runtime/ProfilerView.h"
#include "engine/runtime/Runtime.h"

// The Core profiler's level when capture was last switched off, restored
// when it is switched on again.
static int32_t g_savedProfilerLevel = 1;

void Runtime::EndFrameProfiler()
{
    if (!profiling)
        return;
    ProfileScope scope("Runtime::EndFrameProfiler");
    Profiler::FlushAllThreads();
    Profiler::TakeEvents(frameEvents);
    ProfilerView* view = ProfilerView::Get();
    if (!view || view->targetAlpha <= 0.0f || view->paused)
        return;                                      // hidden or frozen: the frame's events are dropped

    for (const ProfilerRecord& event : frameEvents)
        eventHistory.Push(event);
    frameEvents.Clear();
    const uint64_t frequency = Timer::Frequency();
    const uint64_t window = kProfileWindowSeconds * frequency;
    view->SetProfilerData(&frameHistory, &eventHistory, frequency);
    const uint64_t now = Timer::Ticks();
    frameHistory.Push(now);
    if (now - profileStartTime >= window) {
        profileStartTime = now - window;
        int32_t framesPopped = 0;
        PopProfileHistory(framesPopped);
        view->ShiftSelection(framesPopped);
    }
}

// Stamps are compared as signed differences, so a clock that wrapped
// still orders them.
void Runtime::PopProfileHistory(int32_t& framesPopped)
{
    while (!eventHistory.IsEmpty() && int64_t(eventHistory.At(0).ticks - profileStartTime) < 0)
        eventHistory.Pop();
    for (framesPopped = 0; !frameHistory.IsEmpty() && int64_t(frameHistory.At(0) - profileStartTime) < 0;
         ++framesPopped)
        frameHistory.Pop();
}

int32_t Runtime::TrimProfileHistory()
{
    int32_t framesPopped = 0;
    PopProfileHistory(framesPopped);
    return framesPopped;
}

void Runtime::EndFrameAndSleep()
{
    EndFrameProfiler();
    Thread::Sleep(20);
}

void Runtime::ToggleProfiler()
{
    ProfilerView* view = ProfilerView::Get();
    if (view)
        SetProfiling(view->Toggle(), -1);
}

void Runtime::SetProfiling(bool on, int32_t level)
{
    if (on == profiling)
        return;
    if (!on)
        g_savedProfilerLevel = Profiler::GetMode();
    Profiler::SetMode(on ? (level < 0 ? g_savedProfilerLevel : level) : 0);
    Profiler::ClearEvents();
    profiling = on;
    profileStartTime = Timer::Ticks();
    eventHistory.Clear();
    frameHistory.Clear();
    if (on)
        if (ProfilerView* view = ProfilerView::Get())
            view->paused = false;
}

bool Runtime::IsProfilerOpen() const
{
    const ProfilerView* view = ProfilerView::Get();
    return view && view->targetAlpha > 0.0f;
}

uint64_t Runtime::GetTimerFrequency() const
{
    return Timer::Frequency();
}
