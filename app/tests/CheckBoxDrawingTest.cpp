// CheckBox::Draw on a recorded buffer with the default font: the style by the
// disabled and checked state, the custom colour only with a non-zero alpha,
// the one-pixel outline of the box, the check mark's two quads and the
// caption to the right of the box.
#include <gtest/gtest.h>

#include <string>

#include "app/gui/CheckBox.h"
#include "app/tests/GuiTestSupport.h"

namespace {

struct CheckBoxDrawCase {
    const char* name;
    uint32_t flags;
    bool checked;
    Image::Color color;
    int32_t style;                                        // record expected for the colour
};

Image::Color VertexColor(const PosColorUv2Vertex& v)
{
    return Image::Color(v.color[0], v.color[1], v.color[2], v.color[3]);
}

}  // namespace

// The test font's line height is 12 and "A" is 7 wide; the box at (10, 20)
// is outlined at (12, 22, 8, 8), its inside starts at (13, 23) and is 6 wide.
TEST_F(GuiFixture, CheckBoxDrawOutlinesMarksAndColours)
{
    const Image::Color custom(9, 8, 7, 255);
    const CheckBoxDrawCase cases[] = {
        {"unchecked", 0, false, Image::Color(), 0},
        {"checked", 0, true, Image::Color(), 2},
        {"disabled: the empty record draws in colour 0", WF_DISABLED, true, Image::Color(), 1},
        {"custom colour", 0, true, custom, -1},
        {"custom colour without alpha", 0, false, Image::Color(9, 8, 7, 0), 0},
    };
    const Rect outline[4] = {{12, 22, 8, 1}, {12, 29, 8, 1}, {12, 23, 1, 6}, {19, 23, 1, 6}};
    const float t = 6 * 0.0625f;
    const float mark[2][4][2] = {{{4, 7}, {6, 9}, {6, 13}, {2, 9}}, {{6, 13}, {6, 9}, {12, 3}, {14, 5}}};
    for (const CheckBoxDrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = Place(root_, new CheckBox(), 10, 20, 60, 16);
        box->SetText(String("A"));
        box->AddFlags(c.flags);
        box->SetChecked(c.checked);
        box->SetColor(c.color);
        buffer_->BeginFrame(false);
        box->Draw(buffer_.get());
        const int32_t quads = 4 + (c.checked ? 2 : 0) + 1;
        ASSERT_EQ(buffer_->WrittenVertexCount(), 4 * quads);
        const PosColorUv2Vertex* v = buffer_->Vertices();
        const Image::Color expected = c.style < 0 ? c.color : gui_->styles.checkBox[c.style].text;
        for (int32_t i = 0; i < 4 * quads; ++i)
            EXPECT_EQ(VertexColor(v[i]), expected) << "vertex " << i;
        for (int32_t k = 0; k < 4; ++k) {
            const Rect& r = outline[k];
            EXPECT_EQ(v[4 * k].x, float(r.x)) << "line " << k;
            EXPECT_EQ(v[4 * k].y, float(r.y)) << "line " << k;
            EXPECT_EQ(v[4 * k + 2].x, float(r.x + r.w)) << "line " << k;
            EXPECT_EQ(v[4 * k + 2].y, float(r.y + r.h)) << "line " << k;
        }
        int32_t next = 16;
        if (c.checked) {
            for (const auto& quad : mark) {
                for (int32_t k = 0; k < 4; ++k) {
                    EXPECT_FLOAT_EQ(v[next + k].x, 13.0f + quad[k][0] * t);
                    EXPECT_FLOAT_EQ(v[next + k].y, 23.0f + quad[k][1] * t);
                }
                next += 4;
            }
        }
        EXPECT_EQ(v[next].x, float(10 + 12 + 2)) << "the caption right of the box";
        EXPECT_EQ(v[next].y, float(20 + 2)) << "the glyph sits 2 below the pen";
        delete box;
    }
}

// Centred both ways, the box and caption move as one: across by
// (w - lh - tw - 2) / 2 and down by (h - lh) / 2, integer divisions.
TEST_F(GuiFixture, CheckBoxDrawCentresBoxAndCaptionTogether)
{
    auto* box = Place(root_, new CheckBox(), 10, 20, 60, 31);
    box->SetText(String("A"));
    box->AddFlags(WF_CENTER_X | WF_CENTER_Y);
    buffer_->BeginFrame(false);
    box->Draw(buffer_.get());
    ASSERT_EQ(buffer_->WrittenVertexCount(), 4 * 5);
    const int32_t x = 10 + (60 - 12 - 7 - 2) / 2;
    const int32_t y = 20 + (31 - 12) / 2;
    const PosColorUv2Vertex* v = buffer_->Vertices();
    EXPECT_EQ(v[0].x, float(x + 2));
    EXPECT_EQ(v[0].y, float(y + 2));
    EXPECT_EQ(v[16].x, float(x + 12 + 2));
    EXPECT_EQ(v[16].y, float(y + 2));
    delete box;
}
