// The profiler view's timeline: the selected frame's rows from firstRow on,
// each span a rectangle at its time, coloured by its label's hash; in mode
// 1 the spans carry their label and time cut to their width, in the other
// modes each row ends with a summary of its label, count and time.
#include <cstring>

#include "core/containers/Hash.h"
#include "engine/runtime/ProfilerLayout.h"
#include "engine/runtime/ProfilerPainter.h"
#include "engine/runtime/ProfilerView.h"

using namespace ProfilerLayout;

namespace {

Image::Color LabelColor(const char* label)
{
    const uint32_t h32 = HashBytesUnaligned(label, std::strlen(label));
    return Image::Color(uint8_t(h32 >> 16 & 255), uint8_t(h32 >> 8 & 127), uint8_t(h32 & 127), 192);
}

Image::Color Lightened(Image::Color c)
{
    return Image::Color(uint8_t(c.r | 63), uint8_t(c.g | 63), uint8_t(c.b | 63), uint8_t(c.a | 63));
}

}  // namespace

void ProfilerView::DrawTimeline(ProfilerPainter& painter)
{
    hoveredRow = nullptr;
    hoveredSpan = nullptr;
    for (LabelColorSlot& slot : labelColors)
        slot.label = nullptr;
    const bool codes = painter.SetColorCodes(true);
    if (selectedFrame + 1 < frames->Count()) {
        const uint64_t frameStart = frames->At(selectedFrame);
        const String* lastName = nullptr;
        float rowY = kRowsTop * textScale + panY;
        for (int32_t r = firstRow < 0 ? 0 : firstRow; r < rows.count; ++r)
            if (DrawRow(painter, rows[r], rowY, frameStart, lastName))
                rowY += kRowHeight * textScale;
    }
    if (paused)
        DrawTooltip(painter);
    painter.SetColorCodes(codes);
}

// Spans of a few labels alternate: each label is hashed once per frame
// unless two labels share a slot.
Image::Color ProfilerView::LabelColorOf(const char* label)
{
    const uintptr_t address = uintptr_t(label);
    LabelColorSlot& slot = labelColors[(address ^ address >> 4) % kLabelColorSlots];
    if (slot.label != label)
        slot = LabelColorSlot{label, LabelColor(label)};
    return slot.color;
}

// True when any span of the row had a width: the row then takes its place.
bool ProfilerView::DrawRow(ProfilerPainter& painter, const ProfilerRow& row, float rowY, uint64_t frameStart,
                           const String*& lastName)
{
    const float s = textScale;
    const Image::Color textColor(255, 255, 255, uint8_t(RoundHalfAwayExact(255.0 * alpha)));
    const double ticksPerPixel = double(ticksPerSecond) / (double(width) * zoom);
    // A pan that puts the frame's start or the row far off screen (the wheel
    // scales it by up to the zoom's whole range) leaves nothing of the row to
    // place: no conversion to int is tried.
    const double origin = double(kTimelineX * s + panX);
    if (!IsNear(origin) || !IsNear(rowY))
        return false;
    const int32_t originX = RoundHalfAwayExact(origin);
    const int32_t y = RoundHalfAwayExact(rowY), h = RoundHalfAwayExact(kRowHeight * s);
    uint64_t total = 0, selfTotal = 0;
    int32_t firstX = originX;
    bool drawn = false;
    labelBoxes.Clear();
    for (int32_t i = 0; i < row.spans.count; ++i) {
        const ProfilerSpan& span = row.spans[i];
        total += span.end - span.start;
        selfTotal += span.self;
        const double offset = double(int64_t(span.start - frameStart)) / ticksPerPixel;
        const double length = double(span.end - span.start) / ticksPerPixel;
        if (!IsNear(offset) || !IsNear(length) || !IsNear(originX + offset))
            continue;
        const int32_t x = originX + RoundHalfAwayExact(offset), w = RoundHalfAwayExact(length);
        if (i == 0)
            firstX = x;
        if (w <= 0)
            continue;
        drawn = true;
        const char* label = mode == 1 ? span.label : row.spans[0].label;
        const Rect rect(x, y, w, h);
        Image::Color color = !highlight.IsEmpty() && highlight == label ? kHighlightedSpan : LabelColorOf(label);
        if (rect.Contains(cursorX, cursorY)) {
            color = Lightened(color);
            hoveredRow = &row;
            hoveredSpan = &span;
            if (leftButton) {
                leftButton = false;
                highlight = highlight == label ? String() : String(label);
            }
        }
        painter.FillRect(rect, color);
        if (mode == 1 && h > 0)
            labelBoxes.Add(LabelBox{x, w, &span});
    }
    // Mode 1: the labels after the row's rectangles, each cut to its span.
    for (const LabelBox& box : labelBoxes) {
        const ProfilerSpan& span = *box.span;
        text.Format("%s #c0c0c0%0.3lfms", span.label, double(span.end - span.start) / ticksPerSecond * 1000.0);
        DrawFittedText(painter, box.x, y, box.w);
    }
    if (!drawn)
        return false;
    if (!lastName || !(*lastName == row.name)) {
        painter.DrawText(row.name.CStr(), kHeaderX * s + panX, rowY, s, textColor);
        lastName = &row.name;
    }
    if (mode == 1)
        return true;
    const double toMs = 1000.0 / double(ticksPerSecond);
    const ProfilerSpan& first = row.spans[0];
    if (selfTotal == total) {
        text.Format("%s #c0c0c0##%d %0.3lf ms", first.label, int(row.spans.count), double(total) * toMs);
    } else {
        const double selfLength = double(first.self) / ticksPerPixel;
        if (IsNear(selfLength))
            painter.FillRect(Rect(firstX, y, RoundHalfAwayExact(selfLength), h), kSelfBar);
        text.Format("%s #c0c0c0##%d %0.3lf ms self:%0.3lf ms", first.label, int(row.spans.count),
                    double(total) * toMs, double(selfTotal) * toMs);
    }
    painter.DrawText(text.CStr(), mode == 2 ? kTimelineX * s + panX : float(firstX), rowY, s, textColor);
    return true;
}

// The longest leading part of the text, byte by byte, that fits in w, cut
// in place with a NUL; the next Format replaces the builder's bytes.
void ProfilerView::DrawFittedText(ProfilerPainter& painter, int32_t x, int32_t y, int32_t w)
{
    const float s = textScale;
    const Image::Color textColor(255, 255, 255, uint8_t(RoundHalfAwayExact(255.0 * alpha)));
    char* whole = const_cast<char*>(text.CStr());
    const int32_t fits = painter.FittedLength(whole, s, w);
    if (fits == 0)
        return;
    whole[fits] = '\0';
    painter.DrawText(whole, float(x), float(y), s, textColor);
}
