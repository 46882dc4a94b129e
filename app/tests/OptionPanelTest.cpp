// The converter's option panel, built as the plugin host builds it: a
// VertLayout(0, 0) of HorzLayout(0, 0) rows added at -24, each with a Label
// and an Edit or a CheckBox added at 1.0, and no GUI system anywhere.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "app/tests/WidgetTestSupport.h"
#include "image/tests/RectPrinter.h"

namespace {

// Borrowed pointers into one row of the tree. The parents own the widgets, so all three dangle
// once the root is deleted.
struct PanelRow {
    HorzLayout* row;
    Label* caption;
    Widget* field;
};

// Has no destructor of its own: whoever receives a Panel must delete root, which takes the rows
// and fields with it.
struct Panel {
    VertLayout* root;
    std::vector<PanelRow> rows;
};

Panel BuildPanel()
{
    Panel panel{new VertLayout(0, 0), {}};
    const struct {
        const char* caption;
        bool isCheckBox;
    } kRows[] = {{"Input file", false}, {"Scale", false}, {"Import movers", true}};
    for (const auto& spec : kRows) {
        // A negative stretch is a fixed size, so -24.0f makes a row 24 pixels high, while 1.0f
        // below gives caption and field equal shares of the width. AddChild hands back the added
        // child as a Widget, hence the casts.
        auto* row = static_cast<HorzLayout*>(panel.root->AddChild(new HorzLayout(0, 0), -24.0f, -1));
        auto* caption = static_cast<Label*>(row->AddChild(new Label, 1.0f, -1));
        caption->SetText(spec.caption);
        // Edit* and CheckBox* have no common type for the conditional operator until one side is
        // cast to Widget*.
        Widget* field = spec.isCheckBox ? static_cast<Widget*>(new CheckBox) : new Edit;
        row->AddChild(field, 1.0f, -1);
        panel.rows.push_back({row, caption, field});
    }
    return panel;
}

// The delegates keep this object's address, so it has to outlive the widgets it is bound to.
struct FieldValues {
    std::vector<String> texts;
    std::vector<bool> checks;
    void TextChanged(Edit* edit) { texts.push_back(edit->GetText()); }
    void CheckChanged(CheckBox*, bool state) { checks.push_back(state); }
};

TEST_F(WidgetTest, OptionPanelTreeAndBindings)
{
    Panel panel = BuildPanel();
    VertLayout* root = panel.root;
    // Masked, so that other flags on the root do not fail the check.
    EXPECT_EQ(root->flags & WF_LAYOUT, WF_LAYOUT);
    EXPECT_EQ(root->rect, Rect(0, 0, 1, 1));
    EXPECT_EQ(root->typeName.ToString(), String("VertLayout"));
    ASSERT_EQ(root->children.count, 3);
    for (size_t i = 0; i < panel.rows.size(); ++i) {
        const PanelRow& r = panel.rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(root->children[int32_t(i)], r.row) << "rows in the order added";
        EXPECT_EQ(r.row->parent, root);
        EXPECT_EQ(r.row->stretch, -24.0f);
        EXPECT_EQ(r.row->rowHeight, -24.0f);
        EXPECT_EQ(r.row->typeName.ToString(), String("HorzLayout"));
        ASSERT_EQ(r.row->children.count, 2);
        EXPECT_EQ(r.row->children[0], r.caption);
        EXPECT_EQ(r.row->children[1], r.field);
        EXPECT_EQ(r.caption->parent, r.row);
        EXPECT_EQ(r.field->parent, r.row);
        EXPECT_EQ(r.caption->stretch, 1.0f);
        EXPECT_EQ(r.field->stretch, 1.0f);
        EXPECT_EQ(r.caption->displayText, r.caption->text);
    }
    // A repeated id would shrink the set: one root and three rows of three widgets make 1 + 3 * 3
    // = 10.
    std::set<int32_t> ids{root->id};
    for (const PanelRow& r : panel.rows)
        ids.insert({r.row->id, r.caption->id, r.field->id});
    EXPECT_EQ(ids.size(), 10u) << "unique";
    // No widget takes id 0, so looking it up finds nothing.
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(root->FindById(0), nullptr);
    EXPECT_EQ(root->FindById(panel.rows[2].field->id), panel.rows[2].field);

    Array<Widget*> edits;
    root->FindByTypeName("Edit", edits);
    EXPECT_EQ(edits.count, 2);
    EXPECT_EQ(edits[0], panel.rows[0].field);

    FieldValues values;
    auto* input = static_cast<Edit*>(panel.rows[0].field);
    auto* movers = static_cast<CheckBox*>(panel.rows[2].field);
    input->textChanged.BindMethod(&values, &FieldValues::TextChanged);
    movers->checkChanged.BindMethod(&values, &FieldValues::CheckChanged);
    // The two escaped bytes are one character in UTF-8. Setting the text raises textChanged once,
    // before SetText returns.
    input->SetText("maps/r\xC3\xB6om.t3d");
    ASSERT_EQ(values.texts.size(), 1u);
    EXPECT_EQ(values.texts[0], String("maps/r\xC3\xB6om.t3d"));
    // The caret lands at the end, counted in characters: the text is 14 bytes long but 13
    // characters.
    EXPECT_EQ(input->caret, 13);
    // SetChecked does not raise checkChanged, so checks stays empty until the event is invoked by
    // hand.
    EXPECT_FALSE(movers->SetChecked(true));
    EXPECT_TRUE(values.checks.empty());
    // The converter fires the change itself after setting the box.
    movers->checkChanged.Invoke(movers, true);
    EXPECT_EQ(values.checks, std::vector<bool>{true});

    // Laid out, each row is 24 pixels high and its two widgets share the width.
    root->SetSize(200, 300);
    root->UpdateLayout();
    EXPECT_EQ(panel.rows[1].row->rect, Rect(0, 24, 200, 24));
    EXPECT_EQ(panel.rows[1].field->rect, Rect(100, 0, 100, 24));
    EXPECT_EQ(root->rect.h, 72) << "fixed rows take no spare space: the panel shrinks to them";

    delete root;
}

// A panel whose widgets own heap blocks beyond themselves.
Widget* BuildFilledPanel()
{
    Panel panel = BuildPanel();
    auto* input = static_cast<Edit*>(panel.rows[0].field);
    input->SetText("a longer text that needs a heap block of its own");
    input->SetAlias("x", "y");
    return panel.root;
}

TEST_F(WidgetTest, DestroyingThePanelDeletesEveryRowAndWidget)
{
    // A first panel warms up what is made once (names, per-thread storage).
    delete BuildFilledPanel();
    // Read after the warm-up panel is gone; otherwise storage that is made once and kept would
    // look like a leak.
    const std::ptrdiff_t before = LiveHeapBytes();
    Widget* layout = BuildFilledPanel();
    delete layout;                                           // through the virtual destructor
    EXPECT_EQ(LiveHeapBytes(), before) << "every widget and its fields freed";
}

// Three rows of two counted widgets give 6. A widget left behind would lower the count and one
// deleted twice would raise it.
TEST_F(WidgetTest, DestroyedChildrenCountedThroughTheTree)
{
    int destroyed = 0;
    auto* root = new VertLayout(0, 0);
    for (int i = 0; i < 3; ++i) {
        Widget* row = root->AddChild(new HorzLayout(0, 0), -24.0f, -1);
        row->AddChild(new CountedWidget(&destroyed), 1.0f, -1);
        row->AddChild(new CountedWidget(&destroyed), 1.0f, -1);
    }
    delete root;
    EXPECT_EQ(destroyed, 6);
}

}  // namespace
