#pragma once
// CheckBox: a toggle with a caption. Only the user's click (press and
// release of button 1 while the pointer stays over it) flips it and fires
// `checkChanged`; SetChecked stores the state silently.
#include "app/gui/Widget.h"
#include "core/containers/Delegate.h"
#include "image/Color.h"

class CheckBox : public Widget {
public:
    CheckBox() = default;                                 // no type name

    void SetText(const String& caption);                  // then OnTextChanged
    bool SetChecked(bool state);                          // returns the previous state; fires nothing
    void SetColor(Image::Color c);

    void OnTextChanged() override;
    void GetMinSize(Rect& out) override;                  // caption and box with the GUI system's font; 0 x 0 without
    void OnMouseButton(int32_t button, bool pressed) override;
    void Draw(CommandBufferBase* buffer) override;

    Delegate<void(CheckBox*, bool)> checkChanged;         // the box and its new state
    String text;
    String displayText;
    Image::Color color;                                   // used only when its alpha is non-zero
    uint8_t checked = 0;
};
