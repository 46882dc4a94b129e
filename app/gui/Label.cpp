/*
 * Keeps a source text and the text shown for it, and measures and draws the latter. SetText stores
 * the source and OnTextChanged derives the shown text from it, which GetMinSize and Draw then
 * read. Both need the GUI system for their fonts; GetMinSize measures with its default font,
 * whichever font Draw picks.
 */
#include "app/gui/Label.h"

#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"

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

void Label::OnTextChanged()
{
    // Always derived from the source text, so a changed table does not translate an already
    // translated text.
    displayText = TranslationTable::Translate(GetTranslationTable(), text);
    Invalidate();
}

// Without a GUI system (or its default font) there is nothing to measure with.
void Label::GetMinSize(Rect& out)
{
    out = Rect();
    GuiSystem* gui = GetGuiSystem();
    Canvas2D* font = gui ? gui->GetDefaultFont() : nullptr;
    if (font)
        out = Rect(0, 0, font->MeasureText(displayText.CStr(), 1.0f, 0), font->GetLineHeight());
}

void Label::Draw(CommandBufferBase* buffer)
{
    GuiSystem* gui = GetGuiSystem();
    if (!gui)
        return;
    Rect r;
    GetScreenRect(r);
    gui->SelectColorProgram();
    const LabelStyle& style = gui->styles.label[HasFlags(WF_DISABLED) ? 1 : 0];
    Canvas2D* font = gui->FindFont(fontName.IsEmpty() ? style.name : fontName);
    // A font found by name keeps its own projection and colour unless the label has a colour. The
    // style's font gets both set here on every draw, since other widgets may have changed them.
    if (!font) {
        font = style.font;
        if (!font)
            return;
        font->SetProjection(gui->GetProjection());
        font->SetColor(color.a != 0 ? color : style.text);
    } else if (color.a != 0) {
        font->SetColor(color);
    }
    const int32_t tw = font->MeasureText(displayText.CStr(), 1.0f, 0);
    const int32_t lh = font->GetLineHeight();
    int32_t x = r.x;
    int32_t y = r.y;
    // Centred by half the spare width: at x 10, 100 wide with a text of 40, drawing starts at 40.
    // A text wider than the label sticks out on both sides.
    if (HasFlags(WF_CENTER_X))
        x = r.x + (r.w - tw) / 2;
    if (HasFlags(WF_CENTER_Y))
        y = r.y + (r.h - lh) / 2;
    const bool previous = font->SetColorCodes(colorCodes != 0);
    font->DrawText(*static_cast<CommandBufferPosColorUv2*>(buffer), displayText.CStr(),
                   Geom::Vec2(float(x), float(y)), Geom::Vec2(1.0f, 1.0f));
    // The font is shared, so the switch for colour codes goes back to what it was before this
    // label.
    font->SetColorCodes(previous);
}

void Label::OnMouseButton(int32_t button, bool pressed)
{
    if (TrackButtonOneClick(button, pressed))
        clicked.Invoke(this);
}
