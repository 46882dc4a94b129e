/*
 * Exercises the measuring, fitting and drawing of text by Canvas2D against a device that logs its
 * calls as strings instead of rendering. A test binds a font, which creates the glyph quads, page
 * textures and programs, then sets colour, spacing or scale, and then measures or draws. Buffered
 * drawing is checked through the vertices left in a command buffer and, after a flush, through the
 * logged calls; direct drawing is checked through the log alone. Expected positions and widths
 * follow from the glyph metrics and kerning of the fixture font. The canvas points to the font it
 * was given, so a font local to a test must be unbound, or the canvas released, before that font
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/tests/Canvas2DTestSupport.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/system/Core.h"

// Gives each test a fresh canvas, font and logging device, with one command buffer for each of the
// two vertex layouts, so the same text can be drawn into both and compared.
class Canvas2DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        font_ = Ref<Font>(new Font());
        BuildCanvasTestFont(*font_);
        canvas_ = Ref<Canvas2D>(new Canvas2D());
        // The order of attaching fixes the names in the log: the first buffer owns vb0 and ib1,
        // and once both are attached the canvas's own vertex buffer comes out as vb4. The expected
        // call lists spell these names out, so swapping the two lines or adding another buffer
        // here changes them.
        buffer_.SetDevice(&device_, false);
        bufferUv_.SetDevice(&device_, false);
        // Drops what attaching the buffers logged, so a test that starts with SetFont sees the
        // calls of that binding alone.
        device_.calls.clear();
    }
    void TearDown() override
    {
        // Takes down in reverse: the buffers let go of the device, the canvas goes before the font
        // it points to, and Core shuts down last, after the objects made since Init are released.
        buffer_.SetDevice(nullptr, false);
        bufferUv_.SetDevice(nullptr, false);
        canvas_.Reset();
        font_.Reset();
        Core::Shutdown();
    }
    // Binds the fixture font and clears the log, so later expectations list drawing calls without
    // the uploads. It returns void because ASSERT_TRUE can only be used in a void function.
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
        // A fan takes four vertices, so stepping by four lands on its first corner. A character
        // without an image adds no entry: "A V" gives two origins, not three.
        for (int32_t i = 0; i < buffer_.WrittenVertexCount(); i += 4)
            origins.emplace_back(buffer_.Vertices()[i].x, buffer_.Vertices()[i].y);
        return origins;
    }

    // Declared first and therefore destroyed last: members are destroyed in reverse order, so the
    // device outlives the buffers, font and canvas that use it.
    RecordingRenderDevice device_;
    InspectableBufferUv2 buffer_;
    InspectableBufferUv bufferUv_;
    Ref<Font> font_;
    Ref<Canvas2D> canvas_;
};

// The range 'A' to 'B' holds two glyphs of four vertices, hence the buffer of 8. The expected
// order is the glyph quads first, then the page texture, then two programs, each made from a
// shader of kind 0 and one of kind 1.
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
    // Columns are x, y, u, v. The tile (16, 8, 4, 6) with yOffset 3 spans x 0 to 4 and y 3 to 9;
    // its texture coordinates are the tile's edges divided by the page size, so u ends at (16 + 4)
    // / 64 and v at (8 + 6) / 32.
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

// The distance field flag wins over kBindNearest: linear filtering is set although nearest was
// asked for. The flag goes onto the font before the binding, since the filter is chosen while
// SetFont uploads the page.
TEST_F(Canvas2DTest, DistanceFieldFontsFilterLinearly)
{
    font_->SetFlags(Font::kFlagDistanceField);
    ASSERT_TRUE(canvas_->SetFont(font_.Get(), device_, Canvas2D::kBindNearest));
    int32_t filters = 0;
    for (const std::string& call : device_.calls) {
        // The comparison adds 1 or 0, so the sum counts matching calls; the fixture font has one
        // page and so expects exactly one.
        filters += call == "SetTextureFilter(true, 1)";
        EXPECT_NE(call, "SetTextureFilter(false, 0)");
    }
    EXPECT_EQ(filters, 1);
}

// A Font on which Create was never called has no code point range, and SetFont refuses it without
// touching the device. Measuring then gives 0 and drawing writes nothing. The last two lines show
// that a refused binding does not stop a later valid one.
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

// One measurement: the text, the code point taken to follow it (0 for none), the settings, and the
// expected width in whole pixels.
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
        // Spacing and colour codes are set for every row, so no row inherits them from the one
        // before.
        canvas_->SetLetterSpacing(row.spacing);
        canvas_->SetColorCodes(row.colorCodes);
        EXPECT_EQ(Measure(row.text, row.scale, row.next), row.width);
    }
}

namespace {

// The longest leading part that fits, tried byte by byte with MeasureText.
int32_t FittingByMeasuringEachPart(const Canvas2D& canvas, const std::string& text, float scale, int32_t width)
{
    int32_t fits = 0;
    // The whole text is never tried, so the result is at most one byte short of it. For "AVe" at
    // scale 1 and width 20, "A" is 7 and "AV" is 11, which returns 2 although the whole measures
    // 16. The walk stops at the first part that is too wide, even if kerning or negative spacing
    // made a longer one fit again. Empty text gives 0.
    for (size_t n = 1; n < text.size(); ++n) {
        if (canvas.MeasureText(text.substr(0, n).c_str(), scale, 0) > width)
            break;
        fits = int32_t(n);
    }
    return fits;
}

}  // namespace

// Random texts of kerned pairs, colour codes whole and cut, '#' escapes,
// UTF-8 sequences whole, cut and broken, at several scales, spacings and
// widths, with kerning that narrows and kerning that only widens: the one
// walk finds the part that measuring each part finds, and the fitted length
// is the whole text's when the whole measures in width.
TEST_F(Canvas2DTest, FittingPrefixLengthIsWhatMeasuringEachPartFinds)
{
    Font widening;
    BuildCanvasTestFont(widening, false);
    struct Setup {
        Font* font;
        int32_t flags;
    };
    const Setup setups[] = {{font_.Get(), 0}, {font_.Get(), Canvas2D::kBindFixedAdvance}, {&widening, 0}};
    // Pieces also combine across their borders: "#f0" followed by "c" makes a longer colour code,
    // and "\xC3" followed by "A" a broken sequence. "\xFF" can never occur in valid UTF-8.
    const char* const pieces[] = {"A", "V", "e", "d", "W", " ", "X", "#", "##", "#f0", "#c0c0c0", "#c0c0c0#",
                                  "0", "c", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "\xC3", "\xE2\x82", "B"};
    const float kScales[] = {1.0f, 0.5f, 0.25f, 1.5f};
    // The fixed seed repeats the same trials in every run, so a failure can be reproduced.
    std::mt19937 random(11);
    int32_t compared = 0;
    for (const Setup& setup : setups) {
        ASSERT_TRUE(canvas_->SetFont(setup.font, device_, setup.flags));
        for (int32_t trial = 0; trial < 300; ++trial) {
            std::string text;
            const int32_t count = 1 + int32_t(random() % 14);
            for (int32_t k = 0; k < count; ++k)
                text += pieces[random() % std::size(pieces)];
            const float scale = kScales[random() % std::size(kScales)];
            // Gives a spacing from -1 to 2. The cast comes before the subtraction because the
            // generator's result is unsigned and 0 - 1 would wrap.
            canvas_->SetLetterSpacing(int32_t(random() % 4) - 1);
            canvas_->SetColorCodes(random() % 2 == 0);
            const int32_t whole = Measure(text.c_str(), scale);
            // Starts below zero, where not even an empty part fits, and goes up to one past the
            // full width in random steps of 1 to 3, so widths on both sides of the whole are
            // sampled.
            for (int32_t width = -1; width <= whole + 1; width += 1 + int32_t(random() % 3)) {
                SCOPED_TRACE("\"" + text + "\" scale " + std::to_string(scale) + " width " + std::to_string(width));
                const int32_t fitting = FittingByMeasuringEachPart(*canvas_, text, scale, width);
                ASSERT_EQ(canvas_->FittingPrefixLength(text.c_str(), scale, width), fitting);
                // This is where the two methods differ: once the whole text fits, FittedLength
                // returns its full byte length, while FittingPrefixLength still stops at a proper
                // part. "AVe" at width 20 gives 3 and 2.
                ASSERT_EQ(canvas_->FittedLength(text.c_str(), scale, width),
                          whole <= width ? int32_t(text.size()) : fitting);
                ++compared;
            }
        }
    }
    // Guards against the loops passing without testing much, for instance if widths came out so
    // small that hardly any were tried.
    EXPECT_GT(compared, 1500);
    canvas_->SetColorCodes(false);
    canvas_->SetLetterSpacing(0);
    // The last setup left the canvas bound to the local font "widening", which is destroyed when
    // this test returns. Binding the fixture font again keeps the canvas from pointing to it
    // during TearDown.
    Bind(0);
}

// With the last argument true, only the kerning between the previous character and this one is
// added: (A, V) = -2. With false the character's own advance is added too: (V, A) = -1 plus 7 for
// 'A', so the total goes from -2 to 4. Either way "previous" moves on to the new character.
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

// The state a bitmap font's text records, replayed onto the device.
TEST_F(Canvas2DTest, DrawTextRecordsStateAndOneFanPerGlyph)
{
    Bind(0);
    canvas_->SetBlendMode(7);
    canvas_->SetColor(Image::Color(10, 20, 30, 40));
    canvas_->DrawText(buffer_, "A V", Geom::Vec2(3, 5), Geom::Vec2(1, 1));
    // Two fans of four vertices, as the space has no image; the flush below turns them into 12
    // indices, six for each fan.
    EXPECT_EQ(buffer_.WrittenVertexCount(), 8);
    ASSERT_TRUE(buffer_.Flush(true));
    const std::string batch = canvas_->GetBatchProgram()->GetName().CStr();
    const std::string page = canvas_->GetPageTexture(0)->GetName().CStr();
    // The log runs from the binding onwards, so it also shows that DrawText made no device call of
    // its own. Both glyphs lie on one page and share a single DrawIndexed. Program and page names
    // are asked of the canvas because they depend on the order of creation.
    EXPECT_EQ(device_.TakeCalls(),
              (std::vector<std::string>{"SetVertexBuffer(vb0)", "SetVertexBufferData(0, 8)", "SetIndexBuffer(ib1)",
                                        "SetIndexBufferData(0, 12)", "SetBlend(2, 6, 2, 6)", "SetDepthTest(false)",
                                        "SetProgram(" + batch + ")",
                                        "SetUniformMat4(4, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])",
                                        "SetUniformInt(3, 0)", "BindTexture(0, 0, " + page + ")",
                                        "SetVertexBuffer(vb0)", "DrawIndexed(3, 0, 12)"}));
}

// "A V" at (3, 5): A's quad, the space's advance, V's quad, all in the text colour.
TEST_F(Canvas2DTest, DrawTextWritesGlyphQuadsInBothLayouts)
{
    Bind(0);
    canvas_->SetColor(Image::Color(10, 20, 30, 40));
    canvas_->DrawText(buffer_, "A V", Geom::Vec2(3, 5), Geom::Vec2(1, 1));
    canvas_->DrawText(bufferUv_, "A V", Geom::Vec2(3, 5), Geom::Vec2(1, 1));
    ASSERT_EQ(buffer_.WrittenVertexCount(), 8);
    ASSERT_EQ(bufferUv_.WrittenVertexCount(), 8);
    struct Corner {
        float x, y, u, v;
    };
    // 'A' starts at x 3 and spans its tile's 6 pixels, not its advance of 7. The pen then moves 7
    // for 'A' and 4 for the space, which puts 'V' at 14. The top is 5 + yOffset 2 = 7 and the
    // bottom 10 lower. 'V' begins at 8 on the page, hence u from 8 / 64 to 14 / 64.
    const Corner corners[8] = {
        {3, 7, 0, 0},           {9, 7, 6 / 64.0f, 0},          {9, 17, 6 / 64.0f, 10 / 32.0f},  {3, 17, 0, 10 / 32.0f},
        {14, 7, 8 / 64.0f, 0},  {20, 7, 14 / 64.0f, 0},        {20, 17, 14 / 64.0f, 10 / 32.0f}, {14, 17, 8 / 64.0f, 10 / 32.0f},
    };
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const PosColorUv2Vertex& wide = buffer_.Vertices()[i];
        const PosColorUvVertex& narrow = bufferUv_.Vertices()[i];
        EXPECT_FLOAT_EQ(wide.x, corners[i].x);
        EXPECT_FLOAT_EQ(wide.y, corners[i].y);
        EXPECT_EQ(wide.z, 0.0f);
        EXPECT_FLOAT_EQ(wide.u, corners[i].u);
        EXPECT_FLOAT_EQ(wide.v, corners[i].v);
        EXPECT_EQ(wide.u2, 0.0f);
        EXPECT_EQ(wide.v2, 0.0f);
        EXPECT_EQ(std::vector<int>(wide.color, wide.color + 4), (std::vector<int>{10, 20, 30, 40}));
        EXPECT_FLOAT_EQ(narrow.x, corners[i].x);
        EXPECT_FLOAT_EQ(narrow.y, corners[i].y);
        // The narrow layout stores packed integers, so the expected pair goes through the same
        // packing and is compared exactly.
        EXPECT_EQ(narrow.u, PackUnorm16x2(corners[i].u, corners[i].v).u);
        EXPECT_EQ(narrow.v, PackUnorm16x2(corners[i].u, corners[i].v).v);
        EXPECT_EQ(std::vector<int>(narrow.color, narrow.color + 4), (std::vector<int>{10, 20, 30, 40}));
    }
}

// With spacing 1, 'V' starts at 7 + 1 - 2 = 6 and the second 'A' at 6 + 6 + 1 - 1 = 12. With fixed
// advance each step is 9 + 1 = 10 and the kerning drops out. The y of 2 is the glyphs' yOffset.
TEST_F(Canvas2DTest, KerningAndFixedAdvanceMoveThePen)
{
    Bind(0);
    canvas_->SetLetterSpacing(1);
    canvas_->DrawText(buffer_, "AVA", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    EXPECT_EQ(FanOrigins(), (std::vector<std::pair<float, float>>{{0, 2}, {8 - 2, 2}, {6 + 7 - 1, 2}}));
    // Discards the vertices of the first text; otherwise FanOrigins would return both texts
    // together.
    buffer_.BeginFrame(false);
    Bind(Canvas2D::kBindFixedAdvance);
    canvas_->SetLetterSpacing(1);
    canvas_->DrawText(buffer_, "AVA", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    EXPECT_EQ(FanOrigins(), (std::vector<std::pair<float, float>>{{0, 2}, {10, 2}, {20, 2}}));
}

// Text scale 2 doubles the transform: (10, 20) draws at (20, 40); the scale
// argument and a rotation act through the transform's rows.
TEST_F(Canvas2DTest, TransformAndTextScale)
{
    Bind(0);
    canvas_->SetTextScale(2.0f);
    canvas_->DrawText(buffer_, "AV", Geom::Vec2(10, 20), Geom::Vec2(1, 1));
    EXPECT_EQ(FanOrigins(), (std::vector<std::pair<float, float>>{{20, 44}, {20 + 2 * (7 - 2), 44}}));
    buffer_.BeginFrame(false);
    canvas_->SetTextScale(1.0f);
    // Points are row vectors here, so (x, y) becomes (100 - y, 50 + x). The first corner of 'A',
    // (0, 2), lands on (98, 50), and that of 'V', (5, 2), on (98, 55).
    canvas_->DrawTextTransformed(buffer_, "AV", Geom::Mat3({0, 1, 0}, {-1, 0, 0}, {100, 50, 1}));
    EXPECT_EQ(FanOrigins(), (std::vector<std::pair<float, float>>{{98, 50}, {98, 55}}));
    buffer_.BeginFrame(false);
    // The scale acts on offsets from the pen, not on the position: y is 1 + 2 * 0.5 = 2, and 'V'
    // starts at 1 + 5 * 3 = 16.
    canvas_->DrawText(buffer_, "AV", Geom::Vec2(1, 1), Geom::Vec2(3, 0.5f));
    EXPECT_EQ(FanOrigins(), (std::vector<std::pair<float, float>>{{1, 2}, {16, 2}}));
}

// The narrow layout takes the transformed corners of the wide one, its
// texture coordinates packed.
TEST_F(Canvas2DTest, TransformedTextWritesTheSameCornersInBothLayouts)
{
    Bind(0);
    canvas_->SetColor(Image::Color(10, 20, 30, 40));
    const Geom::Mat3 turned({0, 1, 0}, {-1, 0, 0}, {100, 50, 1});
    canvas_->DrawTextTransformed(buffer_, "AV", turned);
    canvas_->DrawTextTransformed(bufferUv_, "AV", turned);
    ASSERT_EQ(buffer_.WrittenVertexCount(), 8);
    ASSERT_EQ(bufferUv_.WrittenVertexCount(), 8);
    EXPECT_EQ(bufferUv_.Stream().count, buffer_.Stream().count);
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const PosColorUv2Vertex& wide = buffer_.Vertices()[i];
        const PosColorUvVertex& narrow = bufferUv_.Vertices()[i];
        EXPECT_EQ(narrow.x, wide.x);
        EXPECT_EQ(narrow.y, wide.y);
        EXPECT_EQ(narrow.u, PackUnorm16x2(wide.u, wide.v).u);
        EXPECT_EQ(narrow.v, PackUnorm16x2(wide.u, wide.v).v);
        EXPECT_EQ(std::vector<int>(narrow.color, narrow.color + 4), (std::vector<int>{10, 20, 30, 40}));
    }
    // The loop only shows that the two layouts agree; these two values tie them to the right
    // place, since the corner (0, 2) turns into (100 - 2, 50 + 0).
    EXPECT_FLOAT_EQ(bufferUv_.Vertices()[0].x, 98.0f);                 // the first glyph's fan origin
    EXPECT_FLOAT_EQ(bufferUv_.Vertices()[0].y, 50.0f);
}

namespace {

// One text with the colour and x expected for each fan drawn; characters that draw nothing have no
// entry.
struct CanvasColorCodeRow {
    const char* text;
    bool colorCodes;
    std::vector<std::vector<int>> fanColors;              // r, g, b, a of each fan
    std::vector<float> fanX;
};

}  // namespace

// A code ends after six hex digits, or earlier at the first other character, which is swallowed.
// "#f0Red" therefore reads f0 as blue 240, loses the 'R' and draws "ed". In "#123456789Ad" the
// digits 7, 8 and 9 come after the code, but the font has no glyphs for them, so 'A' still starts
// at 0. A code replaces red, green and blue and keeps the alpha of 200.
TEST_F(Canvas2DTest, ColorCodes)
{
    const std::vector<int> base = {10, 20, 30, 200};
    const CanvasColorCodeRow rows[] = {
        {"A##B", true, {base, base, base}, {0, 7, 15}},
        {"A##B", false, {base, base, base, base}, {0, 7, 15, 23}},
        {"#ff0000Red", true, {{255, 0, 0, 200}, {255, 0, 0, 200}, {255, 0, 0, 200}}, {0, 7, 12 + 3}},
        {"#f0Red", true, {{0, 0, 240, 200}, {0, 0, 240, 200}}, {0, 5 + 3}},
        {"#F0Red", true, {{0, 0, 240, 200}, {0, 0, 240, 200}}, {0, 5 + 3}},
        {"A#00ff00e#R", true, {base, {0, 255, 0, 200}}, {0, 7}},
        {"#", true, {}, {}},
        {"A#", true, {base}, {0}},
        {"#123456789Ad", true, {{0x12, 0x34, 0x56, 200}, {0x12, 0x34, 0x56, 200}}, {0, 7}},
    };
    for (const CanvasColorCodeRow& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.colorCodes ? " codes" : ""));
        Bind(0);
        canvas_->SetColor(Image::Color(10, 20, 30, 200));
        // False is expected even for rows that switch codes on: it is the earlier setting, which
        // the reset at the end of each pass keeps false.
        EXPECT_FALSE(canvas_->SetColorCodes(row.colorCodes));
        canvas_->DrawText(buffer_, row.text, Geom::Vec2(0, 0), Geom::Vec2(1, 1));
        std::vector<std::vector<int>> colors;
        std::vector<float> xs;
        for (int32_t i = 0; i < buffer_.WrittenVertexCount(); i += 4) {
            const uint8_t* c = buffer_.Vertices()[i].color;
            colors.push_back({c[0], c[1], c[2], c[3]});
            xs.push_back(buffer_.Vertices()[i].x);
        }
        EXPECT_EQ(colors, row.fanColors);
        EXPECT_EQ(xs, row.fanX);
        EXPECT_EQ(canvas_->GetColor(), Image::Color(10, 20, 30, 200));  // the stored colour stays
        buffer_.BeginFrame(false);
        canvas_->SetColorCodes(false);
    }
}

// A glyph whose page is not there advances and draws nothing.
TEST_F(Canvas2DTest, GlyphOnAMissingPageDrawsNothing)
{
    Bind(0);
    // 'X' still moves the pen by its advance of 6, so the second 'A' starts at 7 + 6 = 13.
    canvas_->DrawText(buffer_, "AXA", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    EXPECT_EQ(FanOrigins(), (std::vector<std::pair<float, float>>{{0, 2}, {13, 2}}));
    canvas_->DrawTextDirect(device_, "X", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix. State calls may be logged, but no draw.
    for (const std::string& call : device_.calls)
        EXPECT_EQ(call.rfind("DrawArrays", 0), std::string::npos) << call;
    EXPECT_EQ(Measure("AXA"), 7 + 6 + 7);
}

TEST_F(Canvas2DTest, DistanceFieldTextRecordsItsUniforms)
{
    // Set before Bind, as the binding reads the font's flags.
    font_->SetFlags(Font::kFlagDistanceField);
    Bind(0);
    canvas_->SetColor(Image::Color(255, 0, 0, 255));
    canvas_->SetOutlineColor(Image::Color(0, 0, 255, 255));
    canvas_->DrawText(buffer_, "A", Geom::Vec2(0, 0), Geom::Vec2(2, 4));
    ASSERT_TRUE(buffer_.Flush(true));
    const std::string text = canvas_->GetTextProgram()->GetName().CStr();
    const std::string page = canvas_->GetPageTexture(0)->GetName().CStr();
    std::vector<std::string> calls = device_.TakeCalls();
    ASSERT_GE(calls.size(), 4u);
    // Skips the four calls that upload vertices and indices; the size check above keeps begin() +
    // 4 within the list. Unlike a bitmap font, this text uses the text program and passes its text
    // and outline colours as uniforms, scaled from 0..255 to 0..1.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 4, calls.end()),
              (std::vector<std::string>{
                  "SetBlend(5, 6, 5, 6)", "SetDepthTest(false)", "SetProgram(" + text + ")",
                  "SetUniformMat4(4, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])", "SetUniformInt(3, 0)",
                  "SetUniformMat4(2, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])",
                  "SetUniformVec4(9, [1, 0, 0, 1])", "SetUniformVec4(12, [0, 0, 1, 1])",
                  "SetUniformVec2(5, [0.00195312, 0.00195312])", "SetUniformFloat(6, 0.425)",
                  "BindTexture(0, 0, " + page + ")", "SetVertexBuffer(vb0)", "DrawIndexed(3, 0, 6)"}));
}

// The direct path: state, then per glyph its page, the model-view matrix at
// whole pixels and a fan from the static buffer.
TEST_F(Canvas2DTest, DrawTextDirectCalls)
{
    Bind(0);
    canvas_->SetColorCodes(true);
    canvas_->SetColor(Image::Color(0, 0, 0, 255));
    canvas_->SetBlendMode(1);
    canvas_->DrawTextDirect(device_, "A#00ff00 V", Geom::Vec2(2.75f, 3.5f), Geom::Vec2(1, 1));
    const std::string text = canvas_->GetTextProgram()->GetName().CStr();
    const std::string page = canvas_->GetPageTexture(0)->GetName().CStr();
    // The pen's fractions are cut, not rounded: (2.75, 3.5) becomes (2, 3), and 'V' at 2.75 + 7 +
    // 4 = 13.75 becomes 13. The yOffset is missing from the matrix because the static quads
    // already contain it. A glyph's first vertex is four times its distance from the font's first
    // code point, 4 * 33 = 132 for 'A'. The colour code shows up as a new colour uniform before
    // 'V'.
    EXPECT_EQ(device_.calls,
              (std::vector<std::string>{
                  "SetBlendMode(1)", "SetDepthTest(false)", "SetProgram(" + text + ")", "SetVertexBuffer(vb4)",
                  "SetUniformMat4(4, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])",
                  "SetUniformInt(3, 0)", "SetUniformVec4(9, [0, 0, 0, 1])", "BindTexture(0, 0, " + page + ")",
                  "SetUniformMat4(2, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 0, 1])",
                  "DrawArrays(5, " + std::to_string(4 * ('A' - ' ')) + ", 4)",
                  "SetUniformVec4(9, [0, 1, 0, 1])", "BindTexture(0, 0, " + page + ")",
                  "SetUniformMat4(2, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 13, 3, 0, 1])",
                  "DrawArrays(5, " + std::to_string(4 * ('V' - ' ')) + ", 4)"}));
}

namespace {

// A device that has lost its context: no vertex buffer can be made.
class NoVertexBufferDevice : public RecordingRenderDevice {
public:
    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override
    {
        // The base call logs the attempt; its buffer is not passed on, so the caller sees a failed
        // creation.
        RecordingRenderDevice::CreateVertexBuffer(count, usage, format);
        return nullptr;
    }
};

}  // namespace

// A rebind that fails keeps nothing of the previous font's pages and glyph
// quads, which would be indexed with the new font's glyphs: both paths then
// draw nothing.
TEST_F(Canvas2DTest, AFailedRebindDrawsNothingWithTheOldFontsResources)
{
    Bind(0);
    Font wide;
    ASSERT_TRUE(wide.Create(64, 32, 12, ' ', 0x3a9));
    FontGlyph omega;
    // This glyph lies outside everything the first font made. Its quad would start at vertex 4 *
    // (0x3a9 - 0x20) = 3620, while the range ' ' to 'z' has 91 glyphs and 364 vertices, and its
    // page 1 has no counterpart in a font with one page. Drawing it with leftover resources would
    // read past their end.
    omega.codePoint = 0x3a9;
    omega.advance = 8;
    omega.tile = AtlasTile{Rect(0, 0, 8, 8), 1};
    wide.SetGlyph(omega);
    wide.AddPage(Bitmap(64, 32));
    wide.AddPage(Bitmap(64, 32));
    NoVertexBufferDevice lost;
    EXPECT_FALSE(canvas_->SetFont(&wide, lost, 0));
    EXPECT_EQ(canvas_->GlyphVertices().count, 0);
    // "\xce\xa9" is the UTF-8 form of code point 0x3a9, the glyph set above.
    canvas_->DrawText(buffer_, "\xce\xa9", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    EXPECT_EQ(buffer_.WrittenVertexCount(), 0);
    canvas_->DrawTextDirect(lost, "\xce\xa9", Geom::Vec2(0, 0), Geom::Vec2(1, 1));
    for (const std::string& call : lost.calls)
        EXPECT_EQ(call.rfind("DrawArrays", 0), std::string::npos) << call;
    canvas_.Reset();                                      // before the font it points to
}
