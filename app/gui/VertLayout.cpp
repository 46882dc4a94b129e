/*
 * Stacks the children from top to bottom at the layout's full width, then sets its own height to
 * fit the stack.
 */
#include "app/gui/Layout.h"
#include "app/gui/LayoutSizes.h"

VertLayout::VertLayout(int32_t gap, int32_t border) : Layout(gap, border)
{
    typeName = Name("VertLayout");
    flags |= WF_LAYOUT;
    rect = Rect(0, 0, 1, 1);
}

void VertLayout::UpdateLayout()
{
    LayoutSizes sizes;
    sizes.Collect(*this, spacing);
    sizes.Distribute(rect.h, margin, LayoutSizes::Axis::kVertical);
    int32_t y = margin;
    for (const LayoutSlot& slot : sizes.slots) {
        // Size goes first: SetPosition ignores a widget smaller than 1 x 1.
        slot.child->SetSize(rect.w, slot.size);
        slot.child->SetPosition(0, y);
        y += slot.size + slot.gap;
    }
    rect.h = y + margin;
    Invalidate();
    Widget::UpdateLayout();
}
