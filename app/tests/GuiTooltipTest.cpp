/*
 * Checks when the tooltip appears, where it is placed, and how its text is split, measured and
 * drawn. Timing tests move the pointer over widgets and advance a clock by hand with Tick,
 * watching a timer that rises to 1 while a widget with a tooltip is hovered, falls to 0 elsewhere,
 * and sits at -1 after the tooltip was hidden. Text and drawing tests use a separate tooltip that
 * belongs to no widget tree, so neither hover nor timer plays a part in them.
 */
#include <gtest/gtest.h>

#include "app/tests/GuiTestSupport.h"

class GuiTooltipTest : public GuiFixture {
protected:
    void TearDown() override
    {
        tooltip_.Reset();                                 // before its owner goes
        GuiFixture::TearDown();
    }
    // The GUI system makes its tooltip only when one is needed. A null pointer therefore counts as
    // not shown.
    bool TooltipShown() const { return gui_->GetTooltip() && gui_->GetTooltip()->HasFlags(WF_VISIBLE); }
    Rect TooltipRect() const
    {
        Rect r;
        // Needs an existing tooltip, so tests check TooltipShown first.
        gui_->GetTooltip()->GetScreenRect(r);
        return r;
    }
    // A tooltip measured by the GUI system's fonts, outside any tree.
    Tooltip* MakeTooltip()
    {
        tooltip_ = Ref<Tooltip>(new Tooltip());
        // The owner supplies the fonts and the translation table, so it has to be set before the
        // first text.
        tooltip_->SetOwner(gui_.Get());
        return tooltip_.Get();
    }
    // Two widgets side by side, "A" at (0, 0) and the second text at (100, 0).
    void PlaceTwoTooltipWidgets(const char* second)
    {
        Place(root_, new Widget(), 0, 0, 50, 50)->SetTooltip(String("A"));
        Place(root_, new Widget(), 100, 0, 50, 50)->SetTooltip(String(second));
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const String& line : tooltip_->lines)
            lines.emplace_back(line.CStr());
        return lines;
    }

    Ref<Tooltip> tooltip_;
};

// Time steps are binary fractions, so the sums are exact.
TEST_F(GuiTooltipTest, ShownAfterOneSecondBelowThePointer)
{
    Widget* w = Place(root_, new Widget(), 0, 0, 100, 100);
    w->SetTooltip(String("AV"));
    Move(10, 20);
    gui_->Tick(0.5f);
    gui_->Tick(0.40625f);
    EXPECT_FALSE(TooltipShown()) << "hidden after 0.90625 s";
    EXPECT_FLOAT_EQ(gui_->GetTooltipTimer(), 0.90625f);
    gui_->Tick(0.09375f);
    ASSERT_TRUE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltipTimer(), 1.0f);
    // The box starts 24 pixels below the pointer, at 20 + 24 = 44. Its size is the text's 11 x 12
    // plus a 2-pixel margin on each side, giving 15 x 16.
    EXPECT_EQ(TooltipRect(), Rect(10, 44, 4 + 11, 4 + 12)) << "margins 2 and the text's measures";
    gui_->Tick(5.0f);
    EXPECT_EQ(gui_->GetTooltipTimer(), 1.0f) << "held at 1";
}

TEST_F(GuiTooltipTest, FlipsLeftOfThePointerAtTheRightEdge)
{
    Widget* w = Place(root_, new Widget(), 100, 0, 100, 100);
    w->SetTooltip(String("AVAVAV"));
    // Only 10 pixels remain to the right edge at 200, too few for this text. The box therefore
    // ends at the pointer's x instead of starting there, while its y keeps the usual distance: 50
    // + 24 = 74.
    Move(190, 50);
    gui_->Tick(1.0f);
    ASSERT_TRUE(TooltipShown());
    const Rect r = TooltipRect();
    EXPECT_EQ(r.x, 190 - r.w);
    EXPECT_EQ(r.y, 74);
}

TEST_F(GuiTooltipTest, AButtonPressHidesItUntilTheHoverChanges)
{
    PlaceTwoTooltipWidgets("B");
    Move(10, 10);
    gui_->Tick(1.0f);
    ASSERT_TRUE(TooltipShown());
    // Button 2 is used, so hiding is not tied to the button that clicks.
    Button(2, true);
    EXPECT_FALSE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltipTimer(), -1.0f);
    gui_->Tick(3.0f);
    EXPECT_FALSE(TooltipShown()) << "the timer does not run below 0";
    Move(110, 10);
    EXPECT_EQ(gui_->GetTooltipTimer(), 0.0f) << "a new hover restarts it";
    // Half a second is not enough after the restart. The timer has to climb from 0 to 1 again,
    // which the second half completes.
    gui_->Tick(0.5f);
    EXPECT_FALSE(TooltipShown());
    gui_->Tick(0.5f);
    ASSERT_TRUE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltip()->text, String("B"));
}

// Hiding stops the timer below 0: nothing shows over the same widget until
// the hover moves on.
TEST_F(GuiTooltipTest, HidingStopsTheTimerUntilTheHoverChanges)
{
    gui_->HideTooltip();
    EXPECT_EQ(gui_->GetTooltip(), nullptr) << "nothing made to be hidden";
    EXPECT_EQ(gui_->GetTooltipTimer(), -1.0f);
    gui_->Tick(0.25f);
    // With nothing hovered, a negative timer is brought back to 0. Over a widget with a tooltip it
    // stays at -1, as the later part of this test relies on.
    EXPECT_EQ(gui_->GetTooltipTimer(), 0.0f) << "nothing hovered: the timer falls to 0 and stops";

    PlaceTwoTooltipWidgets("B");
    Move(10, 10);
    gui_->Tick(1.0f);
    ASSERT_TRUE(TooltipShown());
    gui_->HideTooltip();
    EXPECT_FALSE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltipTimer(), -1.0f);
    gui_->Tick(2.0f);
    EXPECT_FALSE(TooltipShown());
    Move(110, 10);
    gui_->Tick(1.0f);
    ASSERT_TRUE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltip()->text, String("B"));
}

TEST_F(GuiTooltipTest, MovingToAnotherTooltipWidgetShowsItAtOnce)
{
    PlaceTwoTooltipWidgets("BB");
    Move(10, 10);
    gui_->Tick(1.0f);
    // The first tooltip is showing, so the timer stands at 1 and is not reset by this move. A
    // single short tick is then enough, where a new hover after hiding needs a full second.
    Move(110, 10);
    gui_->Tick(0.0625f);
    ASSERT_TRUE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltip()->text, String("BB"));
    EXPECT_EQ(TooltipRect().x, 110);
}

TEST_F(GuiTooltipTest, TheTimerFallsWhileNothingWithATooltipIsHovered)
{
    Widget* a = Place(root_, new Widget(), 0, 0, 50, 50);
    a->SetTooltip(String("A"));
    Move(10, 10);
    gui_->Tick(1.0f);
    // Outside the widget, which ends at 50. The timer runs backwards from 1, first to 1 - 0.25 =
    // 0.75, and the longer step after it stops at 0.
    Move(150, 150);
    gui_->Tick(0.25f);
    EXPECT_FALSE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltipTimer(), 0.75f);
    gui_->Tick(2.0f);
    EXPECT_EQ(gui_->GetTooltipTimer(), 0.0f);
}

TEST_F(GuiTooltipTest, LinesBreakAtEveryCarriageReturnAndLineFeed)
{
    Tooltip* t = MakeTooltip();
    // A carriage return followed by a line feed counts as two breaks, so "a\r\nb" has an empty
    // line in the middle. A break at the end or the start also yields an empty line, while blanks
    // at the end of the text are dropped.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb", {"a", "", "b"}},
        {"x\n", {"x", ""}},
        {"AV \t", {"AV"}},
        {"\rA", {"", "A"}},
    };
    for (const auto& c : cases) {
        t->SetText(String(c.text));
        EXPECT_EQ(Lines(), c.lines) << c.text;
    }
}

TEST_F(GuiTooltipTest, PreferredSizeCountsLinesAndIgnoresTrailingBlanks)
{
    Tooltip* t = MakeTooltip();
    Rect plain, blanks, twoLines;
    t->SetText(String("AV"));
    t->GetPreferredSize(plain);
    t->SetText(String("AV \t  "));
    t->GetPreferredSize(blanks);
    t->SetText(String("AV\n"));
    t->GetPreferredSize(twoLines);
    EXPECT_EQ(plain, Rect(0, 0, 15, 16));
    EXPECT_EQ(blanks, plain);
    // The break at the end adds an empty second line, and that costs a full line height: 16 + 12 =
    // 28.
    EXPECT_EQ(twoLines.h, plain.h + 12);
}

TEST_F(GuiTooltipTest, TheSameTextAgainRecomputesNothing)
{
    Tooltip* t = MakeTooltip();
    t->SetText(String("AV\nB"));
    // Emptied behind the tooltip's back. If the same text were split again the lines would return,
    // so a count of 0 proves that the call ended early.
    t->lines.Clear();
    t->SetText(String("AV\nB"));
    EXPECT_EQ(t->lines.count, 0);
    t->SetText(String("B"));
    EXPECT_EQ(t->lines.count, 1);
}

TEST_F(GuiTooltipTest, TooltipTextIsTranslated)
{
    TranslationTable table;
    // The translation contains a line break that the original lacks, which shows that the text is
    // translated first and split afterwards.
    table.texts.FindOrAdd(String("AV")).Value() = String("VA\nA");
    gui_->SetTranslationTable(&table);
    Tooltip* t = MakeTooltip();
    t->SetText(String("AV"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"VA", "A"}));
    // The table is a local variable and the GUI system lives on until TearDown, so it must let go
    // of the pointer here.
    gui_->SetTranslationTable(nullptr);
}

// Without a skin frame: the fill inside a one-pixel border, then each line
// at the 2-pixel margins in the style's text colour, colour codes read while
// drawing ("##" is one "#") and switched back off afterwards.
TEST_F(GuiTooltipTest, DrawsTheFallbackBoxAndTheLinesWithColourCodes)
{
    gui_->styles.tooltip.text = Image::Color(1, 2, 3, 255);
    gui_->styles.tooltip.background = Image::Color(4, 5, 6, 255);
    gui_->styles.tooltip.border = Image::Color(7, 8, 9, 255);
    Tooltip* tooltip = MakeTooltip();
    tooltip->SetText(String("A\n##"));
    Rect size;
    tooltip->GetPreferredSize(size);
    // The tooltip is in no tree, so nothing lays it out. Size and position have to be set before
    // drawing.
    tooltip->SetSize(size.w, size.h);
    tooltip->SetPosition(10, 20);
    const int32_t w = size.w, h = size.h;
    // Switched off beforehand so the restored state differs from the one used while drawing. Codes
    // must be on in between, or "##" would give two glyph quads instead of one.
    canvas_->SetColorCodes(false);
    buffer_->BeginFrame(false);
    tooltip->Draw(buffer_.get());
    EXPECT_FALSE(canvas_->GetColorCodes()) << "the previous setting restored";

    struct Quad {
        Rect r;
        Image::Color c;
    };
    const Image::Color fill = gui_->styles.tooltip.background, border = gui_->styles.tooltip.border;
    // The four border strips meet without overlapping: the top takes the full width, the sides
    // start one pixel lower, and the bottom fills the gap between them. The first letter is at x
    // 10 + 2 = 12 and y 20 + 2 + 2 = 24, from margin and glyph offset.
    const Quad quads[] = {
        {Rect(11, 21, w - 2, h - 2), fill},        {Rect(10, 20, w, 1), border},
        {Rect(10, 21, 1, h - 1), border},          {Rect(10 + w - 1, 21, 1, h - 1), border},
        {Rect(11, 20 + h - 1, w - 2, 1), border},
        {Rect(12, 24, 6, 10), gui_->styles.tooltip.text},        // "A" at the margins (glyph y offset 2)
        {Rect(12, 24 + 12, 7, 10), gui_->styles.tooltip.text},   // one "#" a line height below
    };
    // Checked before the loop, which reads four vertices for each expected quad.
    ASSERT_EQ(buffer_->WrittenVertexCount(), 4 * int32_t(std::size(quads)));
    for (size_t i = 0; i < std::size(quads); ++i) {
        const PosColorUv2Vertex* v = buffer_->Vertices() + 4 * i;
        EXPECT_EQ(Rect(int32_t(v[0].x), int32_t(v[0].y), int32_t(v[2].x - v[0].x), int32_t(v[2].y - v[0].y)),
                  quads[i].r)
            << i;
        EXPECT_EQ(Image::Color(v[0].color[0], v[0].color[1], v[0].color[2], v[0].color[3]), quads[i].c) << i;
    }
}
