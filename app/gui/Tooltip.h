#pragma once
// Tooltip: the small multi-line text box a GUI system shows below the
// pointer over a widget with tooltip text. At most one per GUI system, which
// owns it outside the widget tree.
//
// Lines break at every "\r" and every "\n" with empty parts kept (CR LF
// gives an empty line between); trailing blanks of a line do not count.
#include "app/gui/Widget.h"

class Canvas2D;

class Tooltip : public Widget {
public:
    Tooltip() = default;

    void SetText(const String& s);                        // nothing when s is the text already
    void SetFont(const String& name);

    void OnTextChanged() override;                        // translation and the lines
    void GetPreferredSize(Rect& out) override;            // margins, widest line, line count x line height
    void Draw(CommandBufferBase* buffer) override;

    String fontName;                                      // empty: the style's name
    String text;
    Array<String> lines;
    String displayText;

private:
    Canvas2D* ChooseFont(GuiSystem& gui) const;
    void GetMargins(GuiSystem& gui, Rect& out) const;     // left, top, right, bottom as x, y, w, h
};
