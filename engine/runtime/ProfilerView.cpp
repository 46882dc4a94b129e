#include "engine/runtime/ProfilerView.h"

#include "engine/runtime/StandInJournal.h"
#include "engine/runtime/TextScale.h"

void ProfilerView::SetTargets(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program)
{
    targets = OverlayTargets{commandBuffer, canvas, program};
    StandInJournal::Note("ProfilerView::SetTargets");
}

void ProfilerView::OnResize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    textScale = OverlayTextScale(newWidth, newHeight);
}

void ProfilerView::Tick(float realSeconds)
{
    StandInJournal::Note("ProfilerView::Tick %g", double(realSeconds));
}

bool ProfilerView::Toggle()
{
    targetAlpha = alpha = targetAlpha > 0.0f ? 0.0f : 1.0f;
    return targetAlpha > 0.0f;
}

void ProfilerView::SetProfilerData(const RingQueue<uint64_t>* frames, const RingQueue<ProfilerRecord>* events,
                                   uint64_t newFrequency)
{
    frameHistory = frames;
    eventHistory = events;
    frequency = newFrequency;
}

void ProfilerView::ShiftSelection(int32_t framesDropped)
{
    selectedFrame = selectedFrame > framesDropped ? selectedFrame - framesDropped : 0;
    StandInJournal::Note("ProfilerView::ShiftSelection %d", int(framesDropped));
}

void ProfilerView::RenderProfiler() {}

bool ProfilerView::OnKey(int32_t, bool)
{
    return false;
}

bool ProfilerView::OnMouseMove(int32_t, int32_t)
{
    return false;
}

bool ProfilerView::OnMouseWheel(float)
{
    return false;
}

bool ProfilerView::OnMouseButton(int32_t, bool)
{
    return false;
}
