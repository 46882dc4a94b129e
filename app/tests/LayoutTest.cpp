/*
 * Checks how vertical and horizontal layouts divide their length among children and then set their
 * own size. A test adds children with a stretch, calls UpdateLayout and compares the resulting
 * rectangles; the vertical cases come from a table whose first row also serves a second test.
 * Later tests cover hidden rows, wrapping and the rounding helper.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/gui/Layout.h"
#include "app/tests/WidgetTestSupport.h"
#include "image/tests/RectPrinter.h"

namespace {

struct ChildSpec {
    // Negative is a fixed size, so -24 gives 24 pixels. Positive is a weight for sharing the space
    // that is left. Zero keeps the child's minimum, unless a vertical layout has only such
    // children and spare space to give away.
    float stretch;
    int32_t minHeight;
    bool visible;
};

struct VertCase {
    const char* name;
    // In the worked example 100 - 2 * 5 leaves 90, and the fixed child with its gap takes 24 + 2,
    // leaving 64. Each weight of 1 gets 32; the first gives 2 of that to the gap after it and ends
    // at 30, the last keeps 32. The bottom is 63 + 32 + 5 = 100.
    int32_t height, margin, spacing;
    std::vector<ChildSpec> children;
    std::vector<Rect> expected;       // every child's rectangle, hidden ones included
    // The layout's own height after the update: the visible content, the gaps between and both
    // margins. The case with a hidden child gives 1 + 10 + 4 + 10 + 1 = 26.
    int32_t finalHeight;
};

// The layout is 50 wide; children get x 0 and the full width.
const VertCase kVertCases[] = {
    {"worked example", 100, 5, 2, {{-24, 0, true}, {1, 0, true}, {1, 0, true}},
     {{0, 5, 50, 24}, {0, 31, 50, 30}, {0, 63, 50, 32}}, 100},
    {"all stretch 0: the tallest (first of equals) takes the spare", 100, 0, 0,
     {{0, 10, true}, {0, 30, true}, {0, 30, true}},
     {{0, 0, 50, 10}, {0, 10, 50, 60}, {0, 70, 50, 30}}, 100},
    {"a negative tallest takes nothing: the layout shrinks", 100, 0, 0, {{0, 10, true}, {-30, 0, true}},
     {{0, 0, 50, 10}, {0, 10, 50, 30}}, 40},
    {"invisible children take no space and no gap", 100, 1, 4,
     {{-10, 0, true}, {-50, 0, false}, {-10, 0, true}},
     {{0, 1, 50, 10}, {0, 0, 0, 0}, {0, 15, 50, 10}}, 26},
    {"content larger than the layout: it grows", 30, 0, 0, {{-20, 0, true}, {-25, 0, true}},
     {{0, 0, 50, 20}, {0, 20, 50, 25}}, 45},
    {"no visible child: twice the margin", 100, 7, 3, {{-10, 0, false}}, {{0, 0, 0, 0}}, 14},
};

TEST_F(WidgetTest, VertLayoutCases)
{
    for (const VertCase& c : kVertCases) {
        SCOPED_TRACE(c.name);
        // The constructor takes spacing before margin, the reverse of the field order in VertCase.
        VertLayout layout(c.spacing, c.margin);
        layout.SetSize(50, c.height);
        std::vector<Widget*> added;
        for (const ChildSpec& spec : c.children) {
            Widget* child = layout.AddChild(new SizedWidget(0, spec.minHeight), spec.stretch, -1);
            // Must precede UpdateLayout, which skips hidden children when it places them; their
            // rectangles stay at zero.
            child->SetVisible(spec.visible);
            added.push_back(child);
        }
        layout.UpdateLayout();
        for (size_t i = 0; i < added.size(); ++i)
            EXPECT_EQ(added[i]->rect, c.expected[i]) << "child " << i;
        EXPECT_EQ(layout.rect.h, c.finalHeight);
        EXPECT_EQ(layout.rect.w, 50);
    }
}

// Spacing and margin set after construction lay out as given at it; setting
// them asks for no redraw.
TEST_F(WidgetTest, SpacingSetLaterLaysOutAsAtConstruction)
{
    const VertCase& example = kVertCases[0];
    VertLayout layout(0, 0);
    layout.SetSize(50, example.height);
    std::vector<Widget*> added;
    for (const ChildSpec& spec : example.children)
        added.push_back(layout.AddChild(new SizedWidget(0, spec.minHeight), spec.stretch, -1));
    // Building the layout may have marked it dirty, so the flag is cleared first; after that only
    // SetSpacing could set it.
    layout.ClearDirty();
    layout.SetSpacing(example.spacing, example.margin);
    EXPECT_FALSE(layout.HasFlags(WF_DIRTY));
    layout.UpdateLayout();
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(added[i]->rect, example.expected[i]) << "child " << i;
    EXPECT_EQ(layout.rect.h, example.finalHeight);
}

TEST_F(WidgetTest, LayoutsLayOutTheirChildrenRecursively)
{
    VertLayout outer(0, 0);
    outer.SetSize(80, 100);
    auto* hiddenRow = static_cast<HorzLayout*>(outer.AddChild(new HorzLayout(0, 0), -24.0f, -1));
    Widget* inner = hiddenRow->AddChild(new Widget, -30.0f, -1);
    hiddenRow->SetVisible(false);
    // The outer layout does not size a hidden row, so the test does. The inner widget then takes
    // its width of 30 from its own stretch and its height of 24 from this row.
    hiddenRow->SetSize(60, 24);
    outer.UpdateLayout();
    EXPECT_EQ(inner->rect, Rect(0, 0, 30, 24)) << "hidden, yet laid out";
}

TEST_F(WidgetTest, HorzLayoutSharesTheWidthAndShrinksToContent)
{
    // Spacing 2 and margin 3. The margin applies along the row only: the children keep y 0 and the
    // full height of 24.
    HorzLayout row(2, 3);
    row.SetSize(100, 24);
    Widget* fixed = row.AddChild(new Widget, -20.0f, -1);
    Widget* a = row.AddChild(new Widget, 1.0f, -1);
    Widget* b = row.AddChild(new Widget, 3.0f, -1);
    row.UpdateLayout();
    // avail = 94 - 22 = 72: shares 18 - 2 and 54 - 0, rest 0.
    EXPECT_EQ(fixed->rect, Rect(3, 0, 20, 24));
    // Weight 1 of 4 gets 18 of the 72 and gives up 2 for the gap after it. The positions follow as
    // 3, then 3 + 20 + 2 = 25, then 25 + 16 + 2 = 43, and 43 + 54 + 3 closes at 100.
    EXPECT_EQ(a->rect, Rect(25, 0, 16, 24));
    EXPECT_EQ(b->rect, Rect(43, 0, 54, 24));
    EXPECT_EQ(row.rect.w, 100);

    // The spare space goes to the largest child only when its stretch is > 0.
    HorzLayout zeros(0, 0);
    // Unlike the vertical case with all stretches 0, the spare 60 pixels are not handed to the
    // largest child; the row itself drops to 10 + 30.
    zeros.SetSize(100, 10);
    Widget* small = zeros.AddChild(new SizedWidget(10, 0), 0.0f, -1);
    Widget* large = zeros.AddChild(new SizedWidget(30, 0), 0.0f, -1);
    zeros.UpdateLayout();
    EXPECT_EQ(small->rect.w, 10);
    EXPECT_EQ(large->rect.w, 30);
    EXPECT_EQ(zeros.rect.w, 40) << "shrunk to the content";
}

TEST_F(WidgetTest, WrappingHorzLayoutMovesTheOverflowToANewRow)
{
    HorzLayout row(0, 0);
    row.SetWrap(true);
    // With wrap on, the stretch set here is also kept as rowHeight. UpdateLayout overwrites
    // stretch with the total of all rows, so a single row's height has to live apart from it.
    row.SetStretch(-24.0f);
    EXPECT_EQ(row.rowHeight, -24.0f);
    row.SetSize(100, 24);
    Widget* children[3];
    for (Widget*& child : children)
        child = row.AddChild(new Widget, -40.0f, -1);
    // Two children fill 80 of 100 pixels; the third would reach 120, so it starts a second row at
    // x 0, y 24.
    row.UpdateLayout();
    EXPECT_EQ(children[0]->rect, Rect(0, 0, 40, 24));
    EXPECT_EQ(children[1]->rect, Rect(40, 0, 40, 24));
    EXPECT_EQ(children[2]->rect, Rect(0, 24, 40, 24));
    EXPECT_EQ(row.stretch, -48.0f) << "the height of both rows";
    EXPECT_EQ(row.rect.w, 100) << "the width does not change with wrap on";
}

TEST(NearestInt, HalvesGoAwayFromZero)
{
    // The halves tell this rounding from similar ones: half to even would turn 2.5 into 2, and
    // adding 0.5 then flooring would turn -1.5 into -1.
    const struct {
        float v;
        int32_t n;
    } kCases[] = {{0.5f, 1}, {-0.5f, -1}, {1.49f, 1}, {-1.5f, -2}, {-0.0f, 0}, {-24.0f, -24}, {2.5f, 3}};
    for (const auto& c : kCases)
        EXPECT_EQ(NearestInt(c.v), c.n) << c.v;
}

}  // namespace
