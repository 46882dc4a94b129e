// Edit: drawing, with the horizontal scroll that keeps the caret in view.
#include <algorithm>

#include "app/gui/Edit.h"

#include "app/gui/GuiSystem.h"
#include "app/gui/Layout.h"
#include "app/render/CommandBufferLayouts.h"

namespace {

constexpr int32_t kEditMargin = 2;                        // each side, without a skin frame
constexpr int32_t kBlendAlpha = 1;
constexpr int32_t kBlendInvert = 8;

// The characters first .. first + count - 1 of s.
String EditCharRange(const String& s, int32_t first, int32_t count)
{
    // Both ends are character boundaries, so a multi-byte character is not cut in half.
    const int32_t begin = s.ByteOffsetOfChar(first);
    return s.Mid(begin, s.ByteOffsetOfChar(first + count) - begin);
}

}  // namespace

void Edit::Draw(CommandBufferBase* buffer)
{
    GuiSystem* gui = GetGuiSystem();
    if (!gui)
        return;
    String shown = text;
    if (password) {
        shown = String();
        // One star per character keeps caret and selection positions, which count characters of
        // the real text, valid in the shown string as well.
        for (int32_t i = 0; i < CharCount(); ++i)
            shown += "*";
    }
    Rect r;
    GetScreenRect(r);
    gui->SelectColorProgram();
    const EditStyle& style = gui->styles.edit[HasFlags(WF_DISABLED) ? 1 : 0];
    // The frame serves twice: it draws the background, and its clip offsets become the text
    // margins below. Without one, a plain box and the fixed margin take over.
    const SkinFrame* frame = gui->DrawFrameByName(style.name, r, flags & kWidgetEdgeStyleMask, SkinFrame::kAllSlices);
    if (!frame)
        DrawFallbackBox(buffer, r, style.background, style.border);
    Canvas2D* font = gui->FindFont(fontName.IsEmpty() ? style.name : fontName);
    if (!font) {
        font = gui->GetDefaultFont();
        if (!font)
            return;
        font->SetProjection(gui->GetProjection());
        // Only the fallback font gets the style's text colour here; a font found by name keeps the
        // colour it has.
        font->SetColor(style.text);
    }
    const int32_t left = frame ? frame->clipOffsets[0] : kEditMargin;
    const int32_t top = frame ? frame->clipOffsets[1] : kEditMargin;
    const int32_t right = frame ? frame->clipOffsets[2] : kEditMargin;
    const int32_t bottom = frame ? frame->clipOffsets[3] : kEditMargin;
    const int32_t tw = font->MeasureText(shown.CStr(), 1.0f, 0);
    const int32_t cw = font->MeasureText(EditCharRange(shown, 0, caret).CStr(), 1.0f, 0);
    const int32_t ww = font->MeasureText("W", 1.0f, 0);
    const int32_t lh = font->GetLineHeight();

    // The caret has moved out on the left: scroll so that it stands one "W" from the text's left
    // edge, which keeps some of the preceding text visible. A caret at 40 with a "W" of 10 gives a
    // scroll of 30.
    if (cw - scroll < left + right)
        scroll = std::max(cw - ww, 0);
    // The caret has moved out on the right: with a width of 100, margins of 2 and the caret at
    // 150, the scroll becomes 150 + 4 - 100 + 1 = 55. The caret then stands at 95, just inside the
    // 96 pixels available.
    if (r.w - (left + right) < cw - scroll)
        scroll = std::max(cw + left + right - r.w + 1, 0);
    // Text that fits as a whole is not scrolled; this also undoes a scroll left over from a longer
    // text.
    if (r.w - (left + right) >= tw)
        scroll = 0;

    const float x = float(HasFlags(WF_CENTER_X) ? r.x + (r.w - tw) / 2 : r.x + left - scroll);
    const float y = float(HasFlags(WF_CENTER_Y) ? r.y + (r.h - lh) / 2 : r.y + top);
    auto* textBuffer = static_cast<CommandBufferPosColorUv2*>(buffer);
    const Geom::Vec2 unit(1.0f, 1.0f);
    if (HasSelection()) {
        const String before = EditCharRange(shown, 0, selStart);
        const String selected = EditCharRange(shown, selStart, selEnd - selStart);
        const String after = EditCharRange(shown, selEnd, CharCount() - selEnd);
        font->DrawText(*textBuffer, before.CStr(), Geom::Vec2(x, y), unit);
        const int32_t sx = font->MeasureText(before.CStr(), 1.0f, 0);
        const int32_t sw = font->MeasureText(selected.CStr(), 1.0f, 0);
        // Text was drawn since the last fill, so the colour program is selected again before the
        // selection's rectangle.
        gui->SelectColorProgram();
        FillRect(buffer, Rect(NearestInt(x + float(sx)), r.y + top, sw, r.h - top - bottom), style.selection);
        font->SetColor(style.selectedText);
        font->DrawText(*textBuffer, selected.CStr(), Geom::Vec2(x + float(sx), y), unit);
        // The part behind the selection is in the style's text colour, also
        // with a skin font whose own colour drew the part before it.
        font->SetColor(style.text);
        font->DrawText(*textBuffer, after.CStr(), Geom::Vec2(x + float(sx + sw), y), unit);
    } else {
        font->DrawText(*textBuffer, shown.CStr(), Geom::Vec2(x, y), unit);
    }
    if (caretVisible) {
        gui->SelectColorProgram();
        buffer->SetBlendMode(kBlendInvert);
        FillRect(buffer, Rect(NearestInt(x + float(cw)), r.y + top, 1, r.h - top - bottom),
                 Image::Color(255, 255, 255, 255));
        // The blend mode is state of the buffer; without this, whatever is drawn next would
        // inherit the caret's mode.
        buffer->SetBlendMode(kBlendAlpha);
    }
}
