// The profiler view's pointer and tooltip, while paused: the pointer with
// its shadow, the time under it, and for the span under it its label and
// time with how often the label ran in the frame, in all threads and in
// the span's own.
#include <cstring>

#include "engine/runtime/ProfilerLayout.h"
#include "engine/runtime/ProfilerPainter.h"
#include "engine/runtime/ProfilerView.h"

using namespace ProfilerLayout;

namespace {

// The pointer's outline from its tip, in units of the row height b.
constexpr float kPointerShape[4][2] = {{0.0f, 0.0f}, {1.25f, 0.5f}, {0.8f, 0.8f}, {0.5f, 1.25f}};

void FillPointer(ProfilerPainter& painter, float x, float y, float b, Image::Color color)
{
    float points[4][2];
    for (int32_t k = 0; k < 4; ++k) {
        points[k][0] = x + kPointerShape[k][0] * b;
        points[k][1] = y + kPointerShape[k][1] * b;
    }
    painter.FillFan(points, color);
}

}  // namespace

void ProfilerView::DrawTooltip(ProfilerPainter& painter)
{
    const float s = textScale;
    const float b = kRowHeight * s;
    const float cx = float(cursorX), cy = float(cursorY);
    FillPointer(painter, cx + 2.0f * s, cy + 2.0f * s, b, kPointerShadow);
    FillPointer(painter, cx, cy, b, kWhite);
    text.Format("%0.3lfms", CursorTime());
    DrawTextBox(painter, cx + 1.25f * b, cy);
    if (!hoveredSpan)
        return;

    const ProfilerSpan& hovered = *hoveredSpan;
    const double toMs = 1000.0 / double(ticksPerSecond);
    int32_t count = 0, threadCount = 0;
    uint64_t ticks = 0, threadTicks = 0;
    for (const ProfilerRow& row : rows) {
        const bool sameThread = row.name == hoveredRow->name;
        for (const ProfilerSpan& span : row.spans) {
            if (span.label != hovered.label && std::strcmp(span.label, hovered.label) != 0)
                continue;
            ++count;
            ticks += span.end - span.start;
            if (sameThread) {
                ++threadCount;
                threadTicks += span.end - span.start;
            }
        }
    }
    text.Format("%s %0.3lfms (##%d %0.3lfms total, ##%d %0.3lfms thread)", hovered.label,
                double(hovered.end - hovered.start) * toMs, int(count), double(ticks) * toMs, int(threadCount),
                double(threadTicks) * toMs);
    DrawTextBox(painter, cx + 0.5f * b, cy + 1.25f * b);
}

// The text on a dark box of its measured size, both at scale s.
void ProfilerView::DrawTextBox(ProfilerPainter& painter, float x, float y)
{
    const float s = textScale;
    const char* line = text.CStr();
    const Rect box(RoundHalfAwayExact(x), RoundHalfAwayExact(y),
                   RoundHalfAwayExact(double(painter.MeasureText(line, 1.0f)) * s),
                   RoundHalfAwayExact(double(painter.LineHeight()) * s));
    painter.FillRect(box, kTextBox);
    painter.DrawText(line, x, y, s, kWhite);
}
