/*
 * Keeps a toggle's caption and state, flips the state on a click and draws box, check mark and
 * caption. A new caption passes through translation, and the translated text is what measuring and
 * drawing use. A click changes the state, asks for a redraw and then notifies the listener. The
 * minimum size and the drawing rely on the same layout, a square one line high, a gap of 2 and the
 * caption, so the two must change together.
 */
#include "app/gui/CheckBox.h"

#include "app/gui/GuiSystem.h"
#include "app/gui/Layout.h"
#include "app/render/CommandBufferLayouts.h"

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

void CheckBox::OnTextChanged()
{
    displayText = TranslationTable::Translate(GetTranslationTable(), text);
    Invalidate();
}

// Without a GUI system (or its default font) there is nothing to measure with.
void CheckBox::GetMinSize(Rect& out)
{
    out = Rect();
    GuiSystem* gui = GetGuiSystem();
    Canvas2D* font = gui ? gui->GetDefaultFont() : nullptr;
    if (!font)
        return;
    const int32_t lh = font->GetLineHeight();
    out = Rect(0, 0, font->MeasureText(displayText.CStr(), 1.0f, 0) + lh + 2, lh);
}

void CheckBox::OnMouseButton(int32_t button, bool pressed)
{
    if (!TrackButtonOneClick(button, pressed))
        return;
    // A release away from the box (the hover left meanwhile) changes nothing.
    if (!HasFlags(WF_HOVERED))
        return;
    checked = !checked;
    Invalidate();
    checkChanged.Invoke(this, checked != 0);              // last: it may delete the box
}

namespace {

// The check mark's two quads, corner offsets in sixteenths of the box.
constexpr float kCheckMarkQuads[2][4][2] = {{{4, 7}, {6, 9}, {6, 13}, {2, 9}}, {{6, 13}, {6, 9}, {12, 3}, {14, 5}}};

// Both quads share the edge from (6, 9) to (6, 13), so they join without a gap. The argument t is
// the length of one sixteenth.
void WriteCheckMark(CommandBufferBase& buffer, float bx, float by, float t, Image::Color c)
{
    for (const auto& quad : kCheckMarkQuads)
        if (!FillShape(buffer, quad, bx, by, t, c))
            return;
}

}  // namespace

void CheckBox::Draw(CommandBufferBase* buffer)
{
    GuiSystem* gui = GetGuiSystem();
    if (!gui)
        return;
    Rect r;
    GetScreenRect(r);
    gui->SelectColorProgram();
    // Disabled wins over checked: a disabled box that is checked takes entry 1, not entry 2.
    const CheckBoxStyle& style = gui->styles.checkBox[HasFlags(WF_DISABLED) ? 1 : checked ? 2 : 0];
    Canvas2D* font = gui->FindFont(style.name);
    if (!font) {
        font = gui->GetDefaultFont();
        if (!font)
            return;
        font->SetProjection(gui->GetProjection());
    }
    const Image::Color c = color.a != 0 ? color : style.text;
    font->SetColor(c);
    const int32_t tw = font->MeasureText(displayText.CStr(), 1.0f, 0);
    const int32_t lh = font->GetLineHeight();
    int32_t x = r.x;
    int32_t y = r.y;
    if (HasFlags(WF_CENTER_X))
        x += (r.w - lh - tw - 2) / 2;
    if (HasFlags(WF_CENTER_Y))
        y += (r.h - lh) / 2;
    const Rect box(NearestInt(float(x + 2)), NearestInt(float(y + 2)), lh - 4, lh - 4);
    if (box.w >= 1) {
        FillRect(buffer, Rect(box.x, box.y, box.w, 1), c);
        FillRect(buffer, Rect(box.x, box.y + box.h - 1, box.w, 1), c);
        // The side edges leave out the top and bottom rows, so a translucent colour is not blended
        // twice in the corners.
        FillRect(buffer, Rect(box.x, box.y + 1, 1, box.h - 2), c);
        FillRect(buffer, Rect(box.x + box.w - 1, box.y + 1, 1, box.h - 2), c);
    }
    // The mark is fitted inside the one-pixel outline. With a line height of 20 the box is 16
    // wide, its interior 14, and one sixteenth is 0.875 pixels.
    if (checked)
        WriteCheckMark(*buffer, float(box.x + 1), float(box.y + 1), float(box.w - 2) * 0.0625f, c);
    font->DrawText(*static_cast<CommandBufferPosColorUv2*>(buffer), displayText.CStr(),
                   Geom::Vec2(float(x + lh + 2), float(y)), Geom::Vec2(1.0f, 1.0f));
}
