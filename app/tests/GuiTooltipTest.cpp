#include <gtest/gtest.h>

#include "app/tests/GuiTestSupport.h"

class GuiTooltipTest : public GuiFixture {
protected:
    void TearDown() override
    {
        tooltip_.Reset();                                 // before its owner goes
        GuiFixture::TearDown();
    }
    bool TooltipShown() const { return gui_->GetTooltip() && gui_->GetTooltip()->HasFlags(WF_VISIBLE); }
    Rect TooltipRect() const
    {
        Rect r;
        gui_->GetTooltip()->GetScreenRect(r);
        return r;
    }
    // A tooltip measured by the GUI system's fonts, outside any tree.
    Tooltip* MakeTooltip()
    {
        tooltip_ = Ref<Tooltip>(new Tooltip());
        tooltip_->SetOwner(gui_.Get());
        return tooltip_.Get();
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
    EXPECT_EQ(TooltipRect(), Rect(10, 44, 4 + 11, 4 + 12)) << "margins 2 and the text's measures";
    gui_->Tick(5.0f);
    EXPECT_EQ(gui_->GetTooltipTimer(), 1.0f) << "held at 1";
}

TEST_F(GuiTooltipTest, FlipsLeftOfThePointerAtTheRightEdge)
{
    Widget* w = Place(root_, new Widget(), 100, 0, 100, 100);
    w->SetTooltip(String("AVAVAV"));
    Move(190, 50);
    gui_->Tick(1.0f);
    ASSERT_TRUE(TooltipShown());
    const Rect r = TooltipRect();
    EXPECT_EQ(r.x, 190 - r.w);
    EXPECT_EQ(r.y, 74);
}

TEST_F(GuiTooltipTest, AButtonPressHidesItUntilTheHoverChanges)
{
    Widget* a = Place(root_, new Widget(), 0, 0, 50, 50);
    Widget* b = Place(root_, new Widget(), 100, 0, 50, 50);
    a->SetTooltip(String("A"));
    b->SetTooltip(String("B"));
    Move(10, 10);
    gui_->Tick(1.0f);
    ASSERT_TRUE(TooltipShown());
    Button(2, true);
    EXPECT_FALSE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltipTimer(), -1.0f);
    gui_->Tick(3.0f);
    EXPECT_FALSE(TooltipShown()) << "the timer does not run below 0";
    Move(110, 10);
    EXPECT_EQ(gui_->GetTooltipTimer(), 0.0f) << "a new hover restarts it";
    gui_->Tick(0.5f);
    EXPECT_FALSE(TooltipShown());
    gui_->Tick(0.5f);
    ASSERT_TRUE(TooltipShown());
    EXPECT_EQ(gui_->GetTooltip()->text, String("B"));
}

TEST_F(GuiTooltipTest, MovingToAnotherTooltipWidgetShowsItAtOnce)
{
    Widget* a = Place(root_, new Widget(), 0, 0, 50, 50);
    Widget* b = Place(root_, new Widget(), 100, 0, 50, 50);
    a->SetTooltip(String("A"));
    b->SetTooltip(String("BB"));
    Move(10, 10);
    gui_->Tick(1.0f);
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
    EXPECT_EQ(twoLines.h, plain.h + 12);
}

TEST_F(GuiTooltipTest, TheSameTextAgainRecomputesNothing)
{
    Tooltip* t = MakeTooltip();
    t->SetText(String("AV\nB"));
    t->lines.Clear();
    t->SetText(String("AV\nB"));
    EXPECT_EQ(t->lines.count, 0);
    t->SetText(String("B"));
    EXPECT_EQ(t->lines.count, 1);
}

TEST_F(GuiTooltipTest, TooltipTextIsTranslated)
{
    TranslationTable table;
    table.texts.FindOrAdd(String("AV")).Value() = String("VA\nA");
    gui_->SetTranslationTable(&table);
    Tooltip* t = MakeTooltip();
    t->SetText(String("AV"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"VA", "A"}));
    gui_->SetTranslationTable(nullptr);
}
