#include "app/gui/CheckBox.h"

void CheckBox::SetText(const String& caption)
{
    text = caption;
    OnTextChanged();
}

bool CheckBox::SetChecked(bool state)
{
    const bool previous = checked != 0;
    checked = state;
    return previous;
}

void CheckBox::SetColor(Image::Color c)
{
    color = c;
    Invalidate();
}

// Without a GUI system there is no translation table: the caption shows as it is.
void CheckBox::OnTextChanged()
{
    displayText = text;
    Invalidate();
}

// Without a GUI system there is no font to measure with.
void CheckBox::GetMinSize(Rect& out) { out = Rect(); }

void CheckBox::OnMouseButton(int32_t button, bool pressed)
{
    if (!TrackButtonOneClick(button, pressed))
        return;
    // A release away from the box (the hover left meanwhile) changes nothing.
    if (!HasFlags(WF_HOVERED))
        return;
    checked = !checked;
    checkChanged.Invoke(this, checked != 0);
    Invalidate();
}
