#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/Canvas2DTestSupport.h"
#include "app/tests/RecordingRenderDevice.h"
#include "core/system/Core.h"

class Canvas2DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        font_ = Ref<Font>(new Font());
        BuildCanvasTestFont(*font_);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        buffer_.SetDevice(&device_, false);
        bufferUv_.SetDevice(&device_, false);
        device_.calls.clear();
    }
    void TearDown() override
    {
        buffer_.SetDevice(nullptr, false);
        bufferUv_.SetDevice(nullptr, false);
        canvas_.Reset();
        font_.Reset();
        Core::Shutdown();
    }
    void Bind(int32_t flags)
    {
        ASSERT_TRUE(canvas_->SetFont(font_.Get(), device_, flags));
        device_.calls.clear();
    }
    int32_t Measure(const char* text, float scale = 1.0f, int32_t next = 0) const
    {
        return canvas_->MeasureText(text, scale, next);
    }
    // The fans recorded since the last flush: first vertex of each.
    std::vector<std::pair<float, float>> FanOrigins() const
    {
        std::vector<std::pair<float, float>> origins;
        for (int32_t i = 0; i < buffer_.WrittenVertexCount(); i += 4)
            origins.emplace_back(buffer_.Vertices()[i].x, buffer_.Vertices()[i].y);
        return origins;
    }

    RecordingRenderDevice device_;
    InspectableBufferUv2 buffer_;
    InspectableBufferUv bufferUv_;
    Ref<Font> font_;
    Ref<Canvas2D> canvas_;
};

TEST_F(Canvas2DTest, SetFontUploadsGlyphsPagesAndPrograms)
{
    Font small;
    ASSERT_TRUE(small.Create(64, 32, 12, 'A', 'B'));
    FontGlyph a;
    a.codePoint = 'A';
    a.tile = AtlasTile{Rect(16, 8, 4, 6), 0};
    a.yOffset = 3;
    small.SetGlyph(a);
    FontGlyph b;
    b.codePoint = 'B';
    b.tile = AtlasTile{Rect(0, 0, 9, 2), -1};
    small.SetGlyph(b);
    small.AddPage(Bitmap(64, 32));
    ASSERT_TRUE(canvas_->SetFont(&small, device_, Canvas2D::kBindNearest));
    EXPECT_EQ(device_.calls, (std::vector<std::string>{
                                 "CreateVertexBuffer(8, 0, 16)", "SetVertexBuffer(vb4)", "SetVertexBufferData(0, 4)",
                                 "CreateTexture(0, 64, 32, 1)", "BindTexture(0, 0, t5)", "SetTextureFilter(false, 0)",
                                 "SetTextureWrap(true, true)", "CreateShader(0)", "CreateShader(1)", "CreateProgram()",
                                 "CreateShader(0)", "CreateShader(1)", "CreateProgram()"}));
    // 'B' has no image: its slots stay zero, yet its tile is the widest.
    EXPECT_EQ(canvas_->GetFixedAdvance(), 9);
    const GlyphVertex* quad = canvas_->GlyphVertices().items;
    ASSERT_EQ(canvas_->GlyphVertices().count, 8);
    const float expected[4][4] = {{0, 3, 16 / 64.0f, 8 / 32.0f},
                                  {4, 3, 20 / 64.0f, 8 / 32.0f},
                                  {4, 9, 20 / 64.0f, 14 / 32.0f},
                                  {0, 9, 16 / 64.0f, 14 / 32.0f}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(quad[k].x, expected[k][0]);
        EXPECT_FLOAT_EQ(quad[k].y, expected[k][1]);
        EXPECT_FLOAT_EQ(quad[k].u, expected[k][2]);
        EXPECT_FLOAT_EQ(quad[k].v, expected[k][3]);
        EXPECT_EQ(quad[4 + k].x, 0.0f);
    }
    canvas_.Reset();                                      // before the font it points to
}

TEST_F(Canvas2DTest, DistanceFieldFontsFilterLinearly)
{
    font_->SetFlags(Font::kFlagDistanceField);
    ASSERT_TRUE(canvas_->SetFont(font_.Get(), device_, Canvas2D::kBindNearest));
    int32_t filters = 0;
    for (const std::string& call : device_.calls) {
        filters += call == "SetTextureFilter(true, 1)";
        EXPECT_NE(call, "SetTextureFilter(false, 0)");
    }
    EXPECT_EQ(filters, 1);
}

TEST_F(Canvas2DTest, FontWithoutRangeOrNoFont)
{
    Font empty;
    EXPECT_EQ(canvas_->GetLineHeight(), 0);
    EXPECT_EQ(canvas_->MeasureText("AV", 1.0f, 0), 0);
    EXPECT_FALSE(canvas_->SetFont(&empty, device_, 0));
    EXPECT_TRUE(device_.calls.empty());
    EXPECT_FALSE(canvas_->SetFont(nullptr, device_, 0));
    canvas_->DrawText(buffer_, "A", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    EXPECT_EQ(buffer_.WrittenVertexCount(), 0);
    Bind(0);
    EXPECT_EQ(canvas_->GetLineHeight(), 12);
}

namespace {

struct CanvasMeasureRow {
    const char* text;
    float scale;
    int32_t next;
    int32_t flags;                                        // bind flags
    int32_t spacing;
    bool colorCodes;
    int32_t width;
};

}  // namespace

TEST_F(Canvas2DTest, MeasureText)
{
    const CanvasMeasureRow rows[] = {
        {"", 1.0f, 0, 0, 0, false, 0},
        {"A", 1.0f, 0, 0, 0, false, 7},
        {"AV", 1.0f, 0, 0, 0, false, 7 + 6 - 2},          // the kerning once
        {"AVA", 1.0f, 0, 0, 0, false, 7 + 6 - 2 + 7 - 1},
        {"A", 1.0f, 'V', 0, 0, false, 7 - 2},             // towards the next code point
        {"A", 1.0f, ' ', 0, 0, false, 7},                 // no image, no kerning
        {"A", 1.0f, -1, 0, 0, false, 7},                  // a length of all: nothing added
        {"A V", 1.0f, 0, 0, 0, false, 7 + 4 + 6},         // the space breaks the pair
        {"AV", 1.0f, 0, 0, 2, false, 7 + 2 + 6 + 2 - 2},
        {"AV", 1.0f, 0, Canvas2D::kBindFixedAdvance, 1, false, 2 * (9 + 1)},
        {"A", 1.0f, 'V', Canvas2D::kBindFixedAdvance, 0, false, 9},
        {"A", 0.5f, 0, 0, 0, false, 4},                   // 3.5 away from zero
        {"AAA", 0.5f, 0, 0, 0, false, 11},                // 10.5
        {"e", 0.5f, 0, 0, 0, false, 3},                   // 2.5
        {"Ve", 0.25f, 0, 0, 0, false, 3},                 // 2.75
        {"AV", 0.5f, 0, 0, 0, false, 6},                  // 5.5
        {"#ff0000A", 1.0f, 0, 0, 0, true, 7},
        {"#ff0000A", 1.0f, 0, 0, 0, false, 8 + 7},        // '#' drawn; digits have no record width
        {"A##V", 1.0f, 0, 0, 0, true, 7 + 8 + 6},         // '#' sits between A and V
        {"A#0V", 1.0f, 0, 0, 0, true, 7},                 // V ends the code
        {"A#f0V", 1.0f, 0, 0, 0, true, 7},
        {"A#", 1.0f, 0, 0, 0, true, 7},
        {"\xC3\xA9", 1.0f, 0, 0, 0, false, 0},            // outside the range
    };
    for (const CanvasMeasureRow& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " scale " + std::to_string(row.scale));
        Bind(row.flags);
        canvas_->SetLetterSpacing(row.spacing);
        canvas_->SetColorCodes(row.colorCodes);
        EXPECT_EQ(Measure(row.text, row.scale, row.next), row.width);
    }
}

TEST_F(Canvas2DTest, AdvanceCharWithKerningOnly)
{
    Bind(0);
    Canvas2D::Advance advance{1.0f, 0.0f};
    int32_t previous = 'A';
    canvas_->AdvanceChar('V', previous, advance, true);
    EXPECT_EQ(previous, 'V');
    EXPECT_FLOAT_EQ(advance.total, -2.0f);
    canvas_->AdvanceChar('A', previous, advance, false);
    EXPECT_FLOAT_EQ(advance.total, -2.0f - 1.0f + 7.0f);
}
