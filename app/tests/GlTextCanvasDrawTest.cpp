/*
 * Draws short texts with Canvas2D into a small main target and compares the pixels read back with
 * places and colours worked out by hand. The fonts are built in memory, one of solid rectangles
 * and one holding a distance field, so the expected picture follows from a few numbers. A test
 * builds its font, hands it to Prepare, and then draws through a command buffer or directly on the
 * device. The canvas refers to the test's font and was set up with the fixture's device, so it is
 * released before either goes.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/gui/Canvas2D.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"

namespace {

constexpr int32_t kCanvasTargetWidth = 32;
constexpr int32_t kCanvasTargetHeight = 16;
constexpr uint32_t kCanvasBackground = 0xFF000000u;
constexpr uint32_t kCanvasRed = 0xFFFF0000u;

struct CanvasSolidGlyph {
    int32_t codePoint;
    Rect tile;
    int32_t yOffset;
};

// Glyphs that are solid rectangles on a transparent page, x offset 0 and
// advance equal to their width, so both drawing paths place them alike.
constexpr CanvasSolidGlyph kCanvasSolidGlyphs[] = {
    {'A', {0, 0, 4, 6}, 0},
    {'B', {8, 0, 3, 5}, 1},
};

void BuildSolidGlyphFont(Font& font)
{
    font.Create(32, 16, 8, 'A', 'B');
    Bitmap page(32, 16);
    page.Fill(Image::Color(0, 0, 0, 0));
    for (const CanvasSolidGlyph& solid : kCanvasSolidGlyphs) {
        FontGlyph glyph;
        glyph.codePoint = solid.codePoint;
        glyph.advance = solid.tile.w;
        // The offset of 1 pushes 'B' down one pixel, so in a text drawn at y = 3 it starts in row
        // 4.
        glyph.yOffset = solid.yOffset;
        glyph.tile = AtlasTile{solid.tile, 0};
        font.SetGlyph(glyph);
        page.FillRect(solid.tile, Image::Color(255, 255, 255, 255));
    }
    font.AddPage(page);
}

// Concentric distance field on a 32 x 32 page: 0.5 at radius 8 from the
// centre, 1/32 per pixel, as a field generator stores it.
void BuildDiscFieldFont(Font& font)
{
    font.Create(32, 32, 32, 'O', 'O');
    font.SetFlags(Font::kFlagDistanceField);
    Bitmap page(32, 32);
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const float distance = std::sqrt((x + 0.5f - 16) * (x + 0.5f - 16) + (y + 0.5f - 16) * (y + 0.5f - 16));
            // At radius 8 this gives 0.5, at radius 10.4 it gives 0.5 - 2.4 / 32 = 0.425, and at
            // the corner pixels, 21.9 from the centre, about 0.065, so the clamp cuts nothing on
            // this page.
            const float field = std::clamp(0.5f + (8.0f - distance) / 32.0f, 0.0f, 1.0f);
            page.Row(y)[x] = uint32_t(std::lround(field * 255.0f)) << 24 | 0xFFFFFFu;
        }
    }
    FontGlyph glyph;
    glyph.codePoint = 'O';
    glyph.advance = 32;
    glyph.tile = AtlasTile{Rect(0, 0, 32, 32), 0};
    font.SetGlyph(glyph);
    font.AddPage(page);
}

}  // namespace

class GlTextCanvasDrawTest : public GlDeviceTest {
protected:
    void TearDown() override
    {
        canvas_.Reset();
        GlDeviceTest::TearDown();
    }
    void Prepare(Font& font, int32_t width, int32_t height)
    {
        UseMainTarget(width, height);
        ClearTo(0, 0, 0);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        ASSERT_TRUE(canvas_->SetFont(&font, *device_, Canvas2D::kBindNearest));
        Geom::Mat4 projection;
        // One unit is one pixel and y counts downwards, as the rows of ReadAll do, so a text
        // position is also a pixel position in the picture.
        projection.SetOrtho(0.0f, 0.0f, float(width), float(height), -1.0f, 1.0f);
        canvas_->SetProjection(projection);
        canvas_->SetColor(Image::Color(255, 0, 0, 255));
    }
    // The boxes of "ABA" at (2, 3) in red, black elsewhere.
    void ExpectSolidGlyphBoxes(const char* path)
    {
        SCOPED_TRACE(path);
        // A is 4 wide, so B starts at 2 + 4 = 6 and the second A at 6 + 3 = 9.
        const Rect boxes[3] = {Rect(2, 3, 4, 6), Rect(6, 4, 3, 5), Rect(9, 3, 4, 6)};
        const Bitmap picture = ReadAll(kCanvasTargetWidth, kCanvasTargetHeight);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kCanvasTargetHeight; ++y) {
            for (int32_t x = 0; x < kCanvasTargetWidth; ++x) {
                bool inside = false;
                for (const Rect& box : boxes)
                    inside = inside || box.Contains(x, y);
                const uint32_t expected = inside ? kCanvasRed : kCanvasBackground;
                // The mismatch is tested first, so the counter grows on wrong pixels only; four
                // are printed and the rest still count in the check below.
                if (picture.Row(y)[x] != expected && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.Row(y)[x];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    template <typename Buffer>
    void DrawRecorded(const char* text, const Geom::Vec2& position)
    {
        Buffer buffer;
        buffer.SetDevice(device_.get(), false);
        canvas_->DrawText(buffer, text, position, Geom::Vec2(1, 1));
        ASSERT_TRUE(buffer.Flush(false));
        buffer.SetDevice(nullptr, false);
    }

    Ref<Canvas2D> canvas_;
};

TEST_F(GlTextCanvasDrawTest, BitmapTextIsTheSameOnEveryPath)
{
    Font font;
    BuildSolidGlyphFont(font);
    Prepare(font, kCanvasTargetWidth, kCanvasTargetHeight);
    DrawRecorded<CommandBufferPosColorUv2>("ABA", Geom::Vec2(2, 3));
    ExpectSolidGlyphBoxes("32-byte vertices");

    // Without this clear the boxes of the path before would remain, and a path that drew nothing
    // would pass.
    ClearTo(0, 0, 0);
    DrawRecorded<CommandBufferPosColorUv>("ABA", Geom::Vec2(2, 3));
    ExpectSolidGlyphBoxes("20-byte vertices");

    ClearTo(0, 0, 0);
    canvas_->DrawTextDirect(*device_, "ABA", Geom::Vec2(2, 3), Geom::Vec2(1, 1));
    ExpectSolidGlyphBoxes("direct");
    // The font is a local of this test and ends before TearDown runs, so the canvas that was given
    // its address goes first.
    canvas_.Reset();
}

// Inside the disc the text colour, in the band between the field values
// 0.425 and 0.5 the outline colour, nothing further out; pixels near the
// band's edges, where the five samples mix, are not judged.
TEST_F(GlTextCanvasDrawTest, DistanceFieldTextHasAnOutline)
{
    Font font;
    BuildDiscFieldFont(font);
    Prepare(font, 32, 32);
    canvas_->SetOutlineColor(Image::Color(0, 0, 255, 255));
    DrawRecorded<CommandBufferPosColorUv2>("O", Geom::Vec2(0, 0));
    const Bitmap picture = ReadAll(32, 32);
    int32_t judged[3] = {0, 0, 0};
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const float distance = std::sqrt((x + 0.5f - 16) * (x + 0.5f - 16) + (y + 0.5f - 16) * (y + 0.5f - 16));
            // Field 0.5 at radius 8, 0.425 at radius 10.4.
            uint32_t expected = 0;
            // The limits stay at least 0.7 pixel away from the edges at 8 and 10.4, which keeps
            // mixed pixels out of the exact comparison.
            if (distance < 7.0f)
                expected = kCanvasRed, ++judged[0];
            else if (distance > 8.7f && distance < 9.7f)
                expected = 0xFF0000FFu, ++judged[1];
            else if (distance > 11.5f)
                expected = kCanvasBackground, ++judged[2];
            else
                continue;
            EXPECT_EQ(picture.Row(y)[x], expected) << "pixel " << x << "," << y << " at distance " << distance;
        }
    }
    // By area about 154 pixels lie within radius 7, 58 in the ring and 600 outside, so these
    // floors only catch a loop that judged next to nothing.
    EXPECT_GT(judged[0], 100);
    EXPECT_GT(judged[1], 20);
    EXPECT_GT(judged[2], 100);
    canvas_.Reset();
}
