#pragma once
// Label: one line of text, the caption of every option row. Its displayed
// text is its source text (a GUI system's translation table may replace it);
// pressing and releasing mouse button 1 on it fires `clicked`.
#include "app/gui/Widget.h"
#include "core/containers/Delegate.h"
#include "image/Color.h"

class Label : public Widget {
public:
    Label();                                              // type name "Label"

    void SetText(const String& source);                   // then OnTextChanged
    void SetColor(Image::Color c);
    void SetFont(const String& name);
    void SetColorCodes(bool on);

    void OnTextChanged() override;
    void GetMinSize(Rect& out) override;                  // measured with the GUI system's font; 0 x 0 without
    void OnMouseButton(int32_t button, bool pressed) override;
    void Draw(CommandBufferBase* buffer) override;

    Delegate<void(Label*)> clicked;                       // on the release of button 1, wherever the pointer is
    String fontName;                                      // empty: the style's font
    String text;
    String displayText;
    Image::Color color;                                   // used only when its alpha is non-zero
    uint8_t colorCodes = 0;                               // inline colour codes interpreted while drawing
};
