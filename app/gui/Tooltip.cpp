/*
 * Turns a text into translated, trimmed lines and draws them in a box sized to fit. SetText leads
 * to OnTextChanged, which rebuilds the lines; GetPreferredSize measures them and Draw paints them.
 * Both use the same font choice and margins, so the text fits a box that was given the preferred
 * size. Without a GUI system the size is empty and nothing is drawn.
 */
#include "app/gui/Tooltip.h"

#include <algorithm>

#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"

namespace {

constexpr int32_t kTooltipMargin = 2;                     // each side, without a skin frame

}  // namespace

void Tooltip::SetText(const String& s)
{
    // The GUI system sets the text on every tick while the tooltip shows, so an unchanged text
    // must not split the lines and invalidate again.
    if (s == text)
        return;
    text = s;
    OnTextChanged();
}

void Tooltip::SetFont(const String& name)
{
    fontName = name;
    Invalidate();
}

void Tooltip::OnTextChanged()
{
    displayText = TranslationTable::Translate(GetTranslationTable(), text);
    lines = displayText.Split("\r\n", true);
    for (String& line : lines)
        line.TrimRight();
    Invalidate();
}

Canvas2D* Tooltip::ChooseFont(GuiSystem& gui) const
{
    // The style's name serves twice: here as a font name and in GetMargins as the name of a skin
    // frame. Either lookup may fail on its own and has its own fallback.
    Canvas2D* font = gui.FindFont(fontName.IsEmpty() ? gui.styles.tooltip.name : fontName);
    return font ? font : gui.GetDefaultFont();
}

void Tooltip::GetMargins(GuiSystem& gui, Rect& out) const
{
    const SkinFrame* frame = gui.FindFrame(gui.styles.tooltip.name);
    if (!frame) {
        out = Rect(kTooltipMargin, kTooltipMargin, kTooltipMargin, kTooltipMargin);
        return;
    }
    out = Rect(frame->clipOffsets[0], frame->clipOffsets[1], frame->clipOffsets[2], frame->clipOffsets[3]);
}

void Tooltip::GetPreferredSize(Rect& out)
{
    out = Rect();
    GuiSystem* gui = GetGuiSystem();
    if (!gui)
        return;
    Rect margins;
    GetMargins(*gui, margins);
    Canvas2D* font = ChooseFont(*gui);
    int32_t widest = 0;
    int32_t lineHeight = 0;
    if (font) {
        for (const String& line : lines)
            widest = std::max(widest, font->MeasureText(line.CStr(), 1.0f, 0));
        lineHeight = font->GetLineHeight();
    }
    out.w = margins.x + margins.w + widest;
    out.h = margins.y + margins.h + lines.count * lineHeight;
}

void Tooltip::Draw(CommandBufferBase* buffer)
{
    GuiSystem* gui = GetGuiSystem();
    if (!gui)
        return;
    Rect r;
    GetScreenRect(r);
    gui->SelectColorProgram();
    const TooltipStyle& style = gui->styles.tooltip;
    // The skin frame is tried first; the plain box in the style's colours stands in when there is
    // none.
    if (!gui->DrawFrameByName(style.name, r, flags & kWidgetEdgeStyleMask, SkinFrame::kAllSlices))
        DrawFallbackBox(buffer, r, style.background, style.border);
    Canvas2D* font = ChooseFont(*gui);
    if (!font)
        return;
    // The default font is shared with other widgets, so projection and colour are set anew on each
    // draw. A font found by name keeps its own.
    if (font == gui->GetDefaultFont()) {
        font->SetProjection(gui->GetProjection());
        font->SetColor(style.text);
    }
    Rect margins;
    GetMargins(*gui, margins);
    auto* textBuffer = static_cast<CommandBufferPosColorUv2*>(buffer);
    const bool previous = font->SetColorCodes(true);
    const int32_t lineHeight = font->GetLineHeight();
    for (int32_t i = 0; i < lines.count; ++i)
        font->DrawText(*textBuffer, lines[i].CStr(),
                       Geom::Vec2(float(r.x + margins.x), float(r.y + margins.y + i * lineHeight)),
                       Geom::Vec2(1.0f, 1.0f));
    // Restored because the next user of this font may want colour codes drawn as plain text.
    font->SetColorCodes(previous);
}
