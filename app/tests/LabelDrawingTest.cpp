// Label::Draw on a recorded buffer with the default font: the style by the
// disabled bit, the custom colour only with a non-zero alpha, centring by
// integer division, and the colour-code setting for this draw alone.
#include <gtest/gtest.h>

#include "app/gui/Label.h"
#include "app/tests/GuiTestSupport.h"

namespace {

// One label to draw, with the number of glyphs it must produce.
struct LabelDrawCase {
    const char* name;
    const char* text;
    uint32_t flags;
    Image::Color color;
    bool colorCodes;
    // Each glyph is written as four vertices, so 2 here means 8 vertices in the buffer.
    int32_t glyphs;
};

}  // namespace

TEST_F(GuiFixture, LabelDrawPlacesAndColoursItsText)
{
    const Image::Color custom(9, 8, 7, 255);
    const LabelDrawCase cases[] = {
        {"plain", "A", 0, Image::Color(), false, 1},
        {"centred across", "A", WF_CENTER_X, Image::Color(), false, 1},
        {"centred down", "A", WF_CENTER_Y, Image::Color(), false, 1},
        {"custom colour", "A", 0, custom, false, 1},
        {"custom colour without alpha", "A", 0, Image::Color(9, 8, 7, 0), false, 1},
        {"disabled", "A", WF_DISABLED, Image::Color(), false, 1},
        {"colour codes", "##", 0, Image::Color(), true, 1},
        {"no colour codes", "##", 0, Image::Color(), false, 2},
    };
    for (const LabelDrawCase& c : cases) {
        auto* label = Place(root_, new Label(), 10, 20, 40, 31);
        label->SetText(String(c.text));
        label->AddFlags(c.flags);
        label->SetColor(c.color);
        label->SetColorCodes(c.colorCodes);
        // The canvas starts with the opposite of the label's setting. A draw that ignored the
        // label's own setting would give the wrong glyph count, and one that failed to restore the
        // canvas would be caught just after it.
        canvas_->SetColorCodes(!c.colorCodes);
        buffer_->BeginFrame(false);
        label->Draw(buffer_.get());
        EXPECT_EQ(canvas_->GetColorCodes(), !c.colorCodes) << c.name << ": the previous setting restored";
        ASSERT_EQ(buffer_->WrittenVertexCount(), 4 * c.glyphs) << c.name;

        // With colour codes on, "##" draws as a single "#", so that is the text to measure. The
        // width matters only in the case with WF_CENTER_X.
        const int32_t tw = canvas_->MeasureText(c.colorCodes ? "#" : c.text, 1.0f, 0);
        const int32_t lh = canvas_->GetLineHeight();
        const int32_t x = (c.flags & WF_CENTER_X) ? 10 + (40 - tw) / 2 : 10;
        // With a line height of 14, for example, the text would start at 20 + 17 / 2 = 28, the
        // half pixel dropped.
        const int32_t y = (c.flags & WF_CENTER_Y) ? 20 + (31 - lh) / 2 : 20;
        // Vertex 0 is the first glyph's top left corner, so it shows where the pen started.
        const PosColorUv2Vertex& v = buffer_->Vertices()[0];
        EXPECT_EQ(v.x, float(x)) << c.name;
        EXPECT_EQ(v.y, float(y + 2)) << c.name << ": the glyph sits 2 below the pen";
        // Zero alpha counts as no custom colour: (9, 8, 7, 0) must give the style's text colour,
        // not an invisible label. Style 1 is the disabled one, style 0 the normal one.
        const Image::Color expected = c.color.a != 0 ? c.color : gui_->styles.label[c.flags & WF_DISABLED ? 1 : 0].text;
        EXPECT_EQ(Image::Color(v.color[0], v.color[1], v.color[2], v.color[3]), expected) << c.name;
        delete label;
    }
}
