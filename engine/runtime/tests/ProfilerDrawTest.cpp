// The profiler view's layout through a recording painter: background,
// header, frame bars, spans with their hash colours, the texts of the modes,
// the tooltip and the highlight. Frames on a 1000 Hz clock at 1920 x 1080
// and zoom 20: one tick is 38.4 px, the frame's start at x = 136.
#include <cmath>
#include <cstring>
#include <random>

#include "app/render/CommandBufferLayouts.h"
#include "core/containers/Hash.h"
#include "engine/runtime/ProfilerLayout.h"
#include "engine/runtime/tests/ProfilerViewTestSupport.h"

namespace {

Image::Color HashColor(const char* label)
{
    const uint32_t h = HashBytesUnaligned(label, std::strlen(label));
    return Image::Color(uint8_t(h >> 16 & 255), uint8_t(h >> 8 & 127), uint8_t(h & 127), 192);
}

Image::Color Lit(Image::Color c)
{
    return Image::Color(uint8_t(c.r | 63), uint8_t(c.g | 63), uint8_t(c.b | 63), uint8_t(c.a | 63));
}

bool HasFill(const RecordingPainter& painter, const Rect& rect, Image::Color color)
{
    for (const RecordingPainter::Fill& fill : painter.fills)
        if (fill.rect == rect && SameColor(fill.color, color))
            return true;
    return false;
}

const Image::Color kBlue(32, 32, 255, 255);

}  // namespace

TEST_F(ProfilerViewTest, DrawsBackgroundHeaderAndBars)
{
    ProfilerRings rings;
    FillSampleFrames(rings);
    ShowOn(rings);
    Profiler::SetMode(3);
    RecordingPainter painter;
    view->Draw(painter);
    ASSERT_FALSE(painter.fills.empty());
    EXPECT_EQ(painter.fills[0].rect, Rect(0, 0, 1920, 1080));
    EXPECT_TRUE(SameColor(painter.fills[0].color, Image::Color(16, 16, 64, 50)));

    const RecordingPainter::Text* header = painter.FindText("frame:");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text, "frame: 100.000 ms max: 150.000 ms profiling level: 3 frame events: 4");
    EXPECT_EQ(header->x, 8.0f);
    EXPECT_EQ(header->y, 0.0f);
    const RecordingPainter::Text* help = painter.FindText(" space=pause");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->y, 1080.0f - 48.0f);
    EXPECT_EQ(help->scale, 2.0f);

    // Four stamps: bars 480 wide, the longest frame 128 high.
    EXPECT_TRUE(HasFill(painter, Rect(0, 59, 480, 85), Image::Color(255, 192, 192, 255)));
    EXPECT_TRUE(HasFill(painter, Rect(480, 59, 480, 85), Image::Color(255, 32, 32, 255)));
    EXPECT_TRUE(HasFill(painter, Rect(960, 16, 480, 128), Image::Color(255, 32, 32, 255)));

    view->helpTime = 0.0f;
    view->paused = true;
    view->cursorX = 700;                             // over the third bar: lightened
    view->cursorY = 100;
    RecordingPainter paused;
    view->Draw(paused);
    EXPECT_TRUE(SameColor(paused.fills[0].color, Image::Color(16, 16, 64, 100)));
    EXPECT_EQ(paused.FindText(" space=pause"), nullptr);
    EXPECT_TRUE(HasFill(paused, Rect(480, 59, 480, 85), Image::Color(255, 127, 127, 255)));

    view->leftButton = true;                         // a held button selects the bar's frame
    RecordingPainter selecting;
    view->Draw(selecting);
    EXPECT_EQ(view->selectedFrame, 1);
    EXPECT_EQ(DescribeRows(view->rows), "main{D 250-260/10}");
    EXPECT_TRUE(HasFill(selecting, Rect(480, 59, 480, 85), Image::Color(255, 192, 192, 255)));
}

TEST_F(ProfilerViewTest, ModeOneDrawsSpansWithTheirCutLabels)
{
    ProfilerRings rings;
    FillSampleFrames(rings);
    ShowOn(rings);
    RecordingPainter painter;
    view->Draw(painter);
    EXPECT_TRUE(HasFill(painter, Rect(520, 144, 1536, 16), HashColor("A")));
    EXPECT_TRUE(HasFill(painter, Rect(2440, 144, 1152, 16), HashColor("B")));
    EXPECT_TRUE(HasFill(painter, Rect(3784, 144, 38, 16), HashColor("C")));
    EXPECT_TRUE(HasFill(painter, Rect(904, 160, 384, 16), HashColor("A")));

    const RecordingPainter::Text* whole = painter.FindText("A #c0c0c040");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->text, "A #c0c0c040.000ms");
    EXPECT_EQ(whole->x, 520.0f);
    EXPECT_TRUE(whole->colorCodes);
    const RecordingPainter::Text* cut = painter.FindText("C ");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->text, "C #c");                    // 4 bytes of 8 px fit in 38
    int32_t names = 0;
    for (const RecordingPainter::Text& text : painter.texts)
        names += text.text == "main";
    EXPECT_EQ(names, 1);                             // a name repeats only when it changes
    EXPECT_EQ(painter.FindText("A #c0c0c0##"), nullptr);
    EXPECT_FALSE(painter.colorCodes);                // restored
}

TEST_F(ProfilerViewTest, ModeZeroSummarisesRowsWithSelfOnlyWhereItDiffers)
{
    ProfilerRings rings;
    FillSampleFrames(rings);
    view->mode = 0;
    ShowOn(rings);
    RecordingPainter painter;
    view->Draw(painter);
    // Every span of a row takes the colour of the row's first label.
    EXPECT_TRUE(HasFill(painter, Rect(520, 144, 1536, 16), HashColor("A")));
    EXPECT_TRUE(HasFill(painter, Rect(520, 144, 1152, 16), Image::Color(64, 96, 255, 255)));
    const RecordingPainter::Text* outer = painter.FindText("A #c0c0c0##1 40.000");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->text, "A #c0c0c0##1 40.000 ms self:30.000 ms");
    EXPECT_EQ(outer->x, 520.0f);
    EXPECT_EQ(outer->y, 144.0f);
    const RecordingPainter::Text* inner = painter.FindText("A #c0c0c0##1 10.000");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->text, "A #c0c0c0##1 10.000 ms");
    EXPECT_EQ(inner->y, 160.0f);
    ASSERT_NE(painter.FindText("B #c0c0c0##1 30.000 ms"), nullptr);

    view->mode = 2;                                  // summaries at the timeline's origin
    view->BuildFrame(0, 1);
    RecordingPainter sorted;
    view->Draw(sorted);
    const RecordingPainter::Text* first = sorted.FindText("A #c0c0c0##1 40.000");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 136.0f);
    EXPECT_EQ(first->y, 144.0f);
}

TEST_F(ProfilerViewTest, TooltipAndHighlightWhilePaused)
{
    ProfilerRings rings;
    FillSampleFrames(rings);
    ShowOn(rings);
    view->paused = true;
    view->cursorX = 600;                             // over A [110, 150]
    view->cursorY = 150;
    RecordingPainter painter;
    view->Draw(painter);
    EXPECT_TRUE(HasFill(painter, Rect(520, 144, 1536, 16), Lit(HashColor("A"))));
    ASSERT_EQ(painter.fans.size(), 2u);
    EXPECT_EQ(painter.fans[0].rect.x, 602);          // the shadow, then the pointer
    EXPECT_TRUE(SameColor(painter.fans[0].color, Image::Color(31, 31, 31, 191)));
    EXPECT_EQ(painter.fans[1].rect.x, 600);
    const RecordingPainter::Text* time = painter.FindText("12.");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->text, "12.083ms");               // 464 px at 38.4 px per ms
    EXPECT_EQ(time->x, 620.0f);
    EXPECT_TRUE(HasFill(painter, Rect(620, 150, 64, 16), Image::Color(0, 0, 0, 192)));
    const RecordingPainter::Text* span = painter.FindText("A 40");
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->text, "A 40.000ms (##2 50.000ms total, ##2 50.000ms thread)");
    EXPECT_EQ(span->x, 608.0f);
    EXPECT_EQ(span->y, 170.0f);

    view->leftButton = true;                         // a click highlights the label
    RecordingPainter clicked;
    view->Draw(clicked);
    EXPECT_EQ(std::string(view->highlight.CStr()), "A");
    EXPECT_FALSE(view->leftButton);
    RecordingPainter highlighted;
    view->Draw(highlighted);
    EXPECT_TRUE(HasFill(highlighted, Rect(904, 160, 384, 16), kBlue));
    EXPECT_TRUE(HasFill(highlighted, Rect(520, 144, 1536, 16), Lit(kBlue)));
    view->leftButton = true;                         // a second click clears it
    RecordingPainter cleared;
    view->Draw(cleared);
    EXPECT_TRUE(view->highlight.IsEmpty());
}

TEST_F(ProfilerViewTest, DegenerateInputsDrawSafely)
{
    ProfilerRings rings;
    rings.Stamps({100, 100, 100});                   // no frame has a length
    rings.Scope(true, 100, 100, "A");
    ShowOn(rings);
    RecordingPainter flat;
    view->Draw(flat);
    int32_t bars = 0;
    for (const RecordingPainter::Fill& fill : flat.fills)
        if (fill.rect.y == 144 && SameColor(fill.color, Image::Color(255, 32, 32, 255))) {
            EXPECT_EQ(fill.rect.h, 0);
            ++bars;
        }
    EXPECT_EQ(bars, 1);

    ProfilerRings wide;
    FillSampleFrames(wide);
    ShowOn(wide);
    for (int32_t i = 0; i < 100; ++i)
        view->OnKey('\x10', true);                   // Left
    RecordingPainter zoomedOut;
    view->Draw(zoomedOut);
    for (int32_t i = 0; i < 400; ++i)
        view->OnKey('\x11', true);                   // Right
    RecordingPainter zoomedIn;
    view->Draw(zoomedIn);
    EXPECT_GT(zoomedIn.fills.size(), 4u);

    ShowOn(wide, 1);                                 // a tick is 1.92e9 px at the largest zoom
    view->zoom = ProfilerView::kMaxZoom;
    RecordingPainter farOff;
    view->Draw(farOff);
    for (const RecordingPainter::Fill& fill : farOff.fills)
        EXPECT_NE(fill.rect.h, 16) << "a span drawn at " << fill.rect.x;   // spans are 16 high, bars not

    view->OnResize(0, 0);                            // nothing at all without a screen
    RecordingPainter none;
    view->Draw(none);
    EXPECT_TRUE(none.fills.empty());
    EXPECT_TRUE(none.texts.empty());
    view->OnResize(1920, 1080);
    view->Hide();
    view->Draw(none);
    EXPECT_TRUE(none.fills.empty());
}

// A command buffer that tells how many words it has recorded.
class CountingOverlayBuffer : public CommandBufferPosColorUv2 {
public:
    int32_t RecordedWords() const { return Stream().count; }
};

// The canvas painter sets the overlay's states as it is made: a view with
// nothing to draw makes none.
TEST_F(ProfilerViewTest, AViewWithNothingToDrawSetsNoOverlayState)
{
    CountingOverlayBuffer hidden;
    view->targets.commandBuffer = &hidden;
    view->RenderProfiler();                          // never shown, no data
    ProfilerRings rings;
    FillSampleFrames(rings);
    ShowOn(rings);
    view->alpha = 0.0f;                              // shown, not yet faded in
    view->RenderProfiler();
    EXPECT_EQ(hidden.RecordedWords(), 0);

    CountingOverlayBuffer shown;
    view->targets.commandBuffer = &shown;
    view->alpha = 1.0f;
    view->RenderProfiler();
    EXPECT_GT(shown.RecordedWords(), 0);
    view->targets.commandBuffer = nullptr;
}

// The view's pixel rounding is lround's over the whole range it is used in:
// halves away from zero, the doubles just beside them, the ends of the range.
TEST(ProfilerLayoutTest, RoundIsLroundWithinTheFarPixels)
{
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                  -0.49999999999999994, 1073741823.5, -1073741823.5, 1073741824.0, -1073741824.0,
                                  1073741823.4999999, 3.999999999, -7.25};
    std::mt19937 random(5);
    for (int32_t i = 0; i < 20000; ++i) {
        const double v = (double(random()) - 2147483648.0) / double(1u << (random() % 31));
        values.push_back(v);
        values.push_back(std::nextafter(std::floor(v) + 0.5, 0.0));
        values.push_back(std::floor(v) + 0.5);
    }
    for (const double v : values) {
        if (ProfilerLayout::IsNear(v)) {
            ASSERT_EQ(ProfilerLayout::RoundHalfAwayExact(v), int32_t(std::lround(v))) << v;
        }
    }
}
