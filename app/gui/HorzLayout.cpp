#include <cmath>

#include "app/gui/GuiSystem.h"
#include "app/gui/Layout.h"
#include "app/gui/LayoutSizes.h"

HorzLayout::HorzLayout(int32_t gap, int32_t border) : Layout(gap, border)
{
    typeName = Name("HorzLayout");
    flags |= WF_LAYOUT;
    rect = Rect(0, 0, 1, 1);
}

void HorzLayout::UpdateLayout()
{
    LayoutSizes sizes;
    sizes.Collect(*this, spacing);
    sizes.Distribute(rect.w, margin, LayoutSizes::Axis::kHorizontal);
    int32_t x = margin;
    const int32_t rowH = NearestInt(std::fabs(rowHeight));
    for (const LayoutSlot& slot : sizes.slots) {
        slot.child->SetSize(slot.size, wrap ? rowH : rect.h);
        slot.child->SetPosition(x, 0);
        x += slot.size + slot.gap;
    }
    if (wrap)
        Wrap(rect.w);
    else
        rect.w = x + margin;
    Invalidate();
    Widget::UpdateLayout();
}

void HorzLayout::SetSize(int32_t w, int32_t h)
{
    if (w == rect.w && h == rect.h)
        return;
    Widget::SetSize(w, h);
    Wrap(w);
}

void HorzLayout::SetStretch(float factor)
{
    rowHeight = factor;
    Widget::SetStretch(factor);
}

void HorzLayout::Wrap(int32_t width)
{
    if (!wrap)
        return;
    stretch = rowHeight;
    // x starts past the width, so the first child that sticks out opens a
    // row below the first; the children that fit keep their places. The
    // stretch then tells a vertical parent the height of all rows, and the
    // GUI system lays everything out again so the parent hears of it.
    int32_t x = width + 1;
    int32_t y = 0;
    bool wrapped = false;
    for (Widget* child : children) {
        Rect r;
        child->GetOffsetRect(r);
        if (r.x + r.w <= width)
            continue;
        wrapped = true;
        const int32_t rowH = NearestInt(std::fabs(rowHeight));
        if (x + r.w > width) {
            y += rowH;
            x = margin;
            stretch -= float(rowH);
        }
        child->SetPosition(x, y);
        x += spacing + r.w;
    }
    GuiSystem* gui = GetGuiSystem();
    if (wrapped && gui && NearestInt(std::fabs(stretch)) != rect.h)
        gui->RequestRelayout();
}
