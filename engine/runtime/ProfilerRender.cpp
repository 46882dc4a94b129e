// The profiler view's drawing: background, header, help line and frame
// bars here; the timeline and the tooltip beside it.
#include <algorithm>

#include "engine/runtime/ProfilerLayout.h"
#include "engine/runtime/ProfilerPainter.h"
#include "engine/runtime/ProfilerView.h"

using namespace ProfilerLayout;

namespace {

// The longest frame of the ring [ticks].
uint64_t LongestFrame(const RingQueue<uint64_t>& frames)
{
    uint64_t longest = 0;
    for (int32_t i = 0; i + 1 < frames.Count(); ++i)
        longest = std::max(longest, frames.At(i + 1) - frames.At(i));
    return longest;
}

int32_t SpanCount(const Array<ProfilerRow>& rows)
{
    int32_t count = 0;
    for (const ProfilerRow& row : rows)
        count += row.spans.count;
    return count;
}

}  // namespace

// The canvas painter sets the overlay's states and projection when made:
// a hidden view or one without data touches none of them.
void ProfilerView::RenderProfiler()
{
    if (!HasSomethingToDraw())
        return;
    ProfilerCanvasPainter painter(targets, width, height);
    Draw(painter);
}

bool ProfilerView::HasSomethingToDraw() const
{
    return alpha > 0.0f && frames && width > 0 && height > 0 && ticksPerSecond != 0;
}

void ProfilerView::Draw(ProfilerPainter& painter)
{
    if (!HasSomethingToDraw())
        return;
    ProfileScope scope("Profiler::RenderProfiler");
    selectedFrame = std::clamp(selectedFrame, 0, std::max(frames->Count() - 2, 0));
    const float s = textScale;
    const uint8_t backgroundAlpha = uint8_t(RoundHalfAwayExact((paused ? 100.0 : 50.0) * alpha));
    painter.FillRect(Rect(0, 0, width, RoundHalfAwayExact(double(height) * alpha)),
                     Image::Color(16, 16, 64, backgroundAlpha));
    const Image::Color textColor(255, 255, 255, uint8_t(RoundHalfAwayExact(255.0 * alpha)));

    const double perSecond = double(ticksPerSecond);
    const bool selectionValid = selectedFrame + 1 < frames->Count();
    const double selected =
        selectionValid ? double(frames->At(selectedFrame + 1) - frames->At(selectedFrame)) / perSecond : 0.0;
    text.Format("frame: %0.3lf ms max: %0.3lf ms profiling level: %d frame events: %d", selected * 1000.0,
                double(LongestFrame(*frames)) / perSecond * 1000.0, int(Profiler::GetMode()), int(SpanCount(rows)));
    painter.DrawText(text.CStr(), kHeaderX * s, 0.0f, s, textColor);
    if (helpTime > 0.0f)
        painter.DrawText(" space=pause, lmb=highlight/select, rmb=drag, wheel=zoom, tab=mode, 1-9 profiling level",
                         0.0f, float(height) - kHelpFromBottom * s, 2.0f * s, textColor);
    DrawBars(painter);
    DrawTimeline(painter);
}

// One bar per frame, its height the frame's share of the longest one; a
// held left button on a bar selects that frame.
void ProfilerView::DrawBars(ProfilerPainter& painter)
{
    const float s = textScale;
    const int32_t stampCount = frames->Count();
    const uint64_t longest = LongestFrame(*frames);
    const double w = double(width) / double(stampCount);
    const double bottom = kBarsBottom * s;
    double x = 0.0;
    for (int32_t i = 0; i + 1 < stampCount; ++i, x += w) {
        const uint64_t duration = frames->At(i + 1) - frames->At(i);
        const double share = longest > 0 ? std::min(1.0, double(duration) / double(longest)) : 0.0;
        const double top = bottom - share * (kBarsBottom - kBarsTop) * s;
        const Rect bar(RoundHalfAwayExact(x), RoundHalfAwayExact(top), RoundHalfAwayExact(w),
                       RoundHalfAwayExact(bottom - top));
        bool lit = false;
        if (bar.Contains(cursorX, cursorY)) {
            if (leftButton) {
                selectedFrame = i;
                BuildFrame(i, i + 1);
            }
            lit = !leftButton;
        }
        const bool selected = i == selectedFrame;
        painter.FillRect(bar, selected ? (lit ? kSelectedBarLit : kSelectedBar) : (lit ? kBarLit : kBar));
    }
}
