#pragma once
// Layout containers: Layout (spacing, margin, background colour) and its two
// arranging forms. VertLayout stacks its visible children top to bottom at
// its full width; HorzLayout places them left to right at its full height,
// and with wrap on moves children that stick out onto further rows.
//
// Sizes along the layout direction come from the children's stretch factors:
// a negative factor is a fixed size of its absolute value in pixels, 0 the
// child's minimum size, and the positive factors share what is left. Spare
// space goes to the largest child (the first of equal ones) unless its
// factor rules that out. A layout's own size along its direction becomes
// its content's (margins included) after UpdateLayout.
#include <cstdint>

#include "app/gui/Widget.h"
#include "image/Color.h"

// v + 0.5 truncated for a clear sign bit, v - 0.5 truncated for a set one:
// halves go away from zero.
int32_t NearestInt(float v);

class Layout : public Widget {
public:
    Layout(int32_t gap, int32_t border);                  // spacing, margin in pixels

    void SetSpacing(int32_t gap, int32_t border);         // no invalidation
    void SetBackground(Image::Color color);
    void Draw(CommandBufferBase* buffer) override;        // the background, when it has alpha

    int32_t spacing = 0;                                  // between two consecutive visible children
    int32_t margin = 0;                                   // before the first and after the last child
    Image::Color background;                              // filled behind the children when alpha != 0
};

class VertLayout : public Layout {
public:
    VertLayout(int32_t gap, int32_t border);              // WF_LAYOUT, rectangle 0, 0, 1, 1
    void UpdateLayout() override;
};

class HorzLayout : public Layout {
public:
    HorzLayout(int32_t gap, int32_t border);              // WF_LAYOUT, rectangle 0, 0, 1, 1
    void UpdateLayout() override;
    void SetSize(int32_t w, int32_t h) override;          // also re-wraps
    void SetStretch(float factor) override;               // also the row height

    void SetWrap(bool on) { wrap = on; }                  // no invalidation
    // Moves the children that stick out past width onto new rows; the stretch
    // then reports the height of all rows (negative).
    void Wrap(int32_t width);

    float rowHeight = 0.0f;                               // the stretch before wrapping
    uint8_t wrap = 0;
};
