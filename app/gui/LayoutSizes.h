#pragma once
// The size distribution of the arranging layouts, in three passes over the
// visible children: fixed and minimum sizes first, then the shares of the
// positive stretch factors, then the spare space to the largest child.
#include <cstdint>

#include "app/gui/Widget.h"

struct LayoutSlot {
    Widget* child;
    int32_t size;                                         // along the layout direction, pixels
    int32_t gap;                                          // spacing after it; 0 for the last
};

struct LayoutSizes {
    enum class Axis { kVertical, kHorizontal };

    void Collect(const Widget& layout, int32_t spacing);  // the visible children, in order
    // length: the layout's size along axis. The largest child takes the spare
    // space when its stretch is >= 0 in a vertical layout, > 0 in a
    // horizontal one.
    void Distribute(int32_t length, int32_t margin, Axis axis);

    Array<LayoutSlot> slots;

private:
    void GiveExtra(int32_t extra, Axis axis);
};
