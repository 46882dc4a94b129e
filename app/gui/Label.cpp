#include "app/gui/Label.h"

Label::Label() { typeName = Name("Label"); }

void Label::SetText(const String& source)
{
    text = source;
    OnTextChanged();
}

void Label::SetColor(Image::Color c)
{
    color = c;
    Invalidate();
}

void Label::SetFont(const String& name)
{
    fontName = name;
    Invalidate();
}

void Label::SetColorCodes(bool on)
{
    colorCodes = on;
    Invalidate();
}

// Without a GUI system there is no translation table: the text shows as it is.
void Label::OnTextChanged()
{
    displayText = text;
    Invalidate();
}

// Without a GUI system there is no font to measure with.
void Label::GetMinSize(Rect& out) { out = Rect(); }

void Label::OnMouseButton(int32_t button, bool pressed)
{
    if (TrackButtonOneClick(button, pressed))
        clicked.Invoke(this);
}
