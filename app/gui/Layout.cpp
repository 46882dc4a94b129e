// Layout and the size distribution that both arranging layouts share.
#include "app/gui/Layout.h"

#include <cstring>

#include "app/gui/GuiSystem.h"
#include "app/gui/LayoutSizes.h"

int32_t NearestInt(float v)
{
    // The sign bit is copied out of the float, so 2.5 gives 3, -2.5 gives -3, and the cast's
    // truncation does the rounding.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return int32_t((bits >> 31) != 0 ? v - 0.5f : v + 0.5f);
}

Layout::Layout(int32_t gap, int32_t border) : spacing(gap), margin(border) {}

void Layout::SetSpacing(int32_t gap, int32_t border)
{
    spacing = gap;
    margin = border;
}

void Layout::SetBackground(Image::Color color)
{
    background = color;
    Invalidate();
}

void Layout::Draw(CommandBufferBase* buffer)
{
    GuiSystem* gui = GetGuiSystem();
    if (!gui || background.a == 0)
        return;
    Rect r;
    GetScreenRect(r);
    if (r.w <= 0 || r.h <= 0)
        return;
    gui->SelectColorProgram();
    FillRect(buffer, r, background);
}

void LayoutSizes::Collect(const Widget& layout, int32_t spacing)
{
    for (Widget* child : layout.children)
        if (child->HasFlags(WF_VISIBLE))
            slots.Add({child, 0, spacing});
    // Spacing lies between children, so three children have two gaps.
    if (slots.count > 0)
        slots.Last().gap = 0;
}

// With length 200, margin 10, spacing 5 and stretches -50, 1 and 2, the fixed child takes 55 of
// 180 and leaves 125. The shares are 42, of which 5 is the gap, and 83, so the sizes are 50, 37
// and 83 and nothing is spare.
void LayoutSizes::Distribute(int32_t length, int32_t margin, Axis axis)
{
    int32_t avail = length - 2 * margin;
    float sum = 0.0f;
    for (LayoutSlot& slot : slots) {
        const float s = slot.child->stretch;
        if (s > 0.0f) {
            sum += s;
        } else {
            if (s < 0.0f) {
                slot.size = -NearestInt(s);
            } else {
                Rect min;
                slot.child->GetMinSize(min);
                slot.size = axis == Axis::kVertical ? min.h : min.w;
            }
            avail -= slot.size + slot.gap;
        }
    }
    int32_t rest = avail;
    for (LayoutSlot& slot : slots) {
        if (slot.child->stretch > 0.0f) {
            // The share includes the gap after the child. The sum is above 0 here, as this child's
            // own stretch went into it.
            slot.size = NearestInt(float(avail) * slot.child->stretch / sum) - slot.gap;
            rest -= slot.size + slot.gap;
        }
    }
    // Fixed sizes that overrun the length leave a negative rest, which must not shrink the largest
    // child.
    GiveExtra(rest > 0 ? rest : 0, axis);
}

void LayoutSizes::GiveExtra(int32_t extra, Axis axis)
{
    if (slots.count == 0)
        return;
    LayoutSlot* largest = &slots[0];
    for (LayoutSlot& slot : slots)
        if (slot.size > largest->size)
            largest = &slot;
    // Only the largest child is considered: if its factor rules it out, the extra stays unused
    // rather than going to the next one.
    const float s = largest->child->stretch;
    if (axis == Axis::kVertical ? s >= 0.0f : s > 0.0f)
        largest->size += extra;
}
