#include "engine/runtime/ProfilerView.h"

#include <algorithm>

#include "engine/runtime/TextScale.h"

void ProfilerView::SetTargets(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program)
{
    targets = OverlayTargets{commandBuffer, canvas, program};
}

void ProfilerView::OnResize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    textScale = float(OverlayTextScale(newWidth, newHeight));
}

// A whole fade takes a quarter of a second; the help line counts down
// only while the view is fully shown.
void ProfilerView::Tick(float realSeconds)
{
    if (alpha != targetAlpha) {
        const float step = 4.0f * realSeconds;
        alpha = std::clamp(alpha < targetAlpha ? alpha + step : alpha - step, 0.0f, 1.0f);
    } else if (alpha >= 1.0f && helpTime > 0.0f) {
        helpTime -= realSeconds;
    }
}

bool ProfilerView::Toggle()
{
    targetAlpha = alpha = targetAlpha > 0.0f ? 0.0f : 1.0f;
    return targetAlpha > 0.0f;
}

void ProfilerView::Show()
{
    alpha = targetAlpha = 1.0f;
}

void ProfilerView::Hide()
{
    alpha = targetAlpha = 0.0f;
}

// Pixels right of the frame's start, times seconds per pixel.
double ProfilerView::CursorTime() const
{
    const double pixelsPerSecond = double(width) * zoom;
    if (pixelsPerSecond <= 0.0)
        return 0.0;
    return (double(cursorX) - double(panX) - 136.0 * double(textScale)) / pixelsPerSecond * 1000.0;
}
