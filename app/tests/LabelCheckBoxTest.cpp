/*
 * Drives a label and a check box by calling their mouse and hover methods directly, in the order a
 * real click would. Each test binds a handler to the widget's delegate and compares what the
 * handler saw with the widget's state after each step. The order of calls is the subject here: a
 * click counts on release, and for the check box only while it is hovered.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/gui/CheckBox.h"
#include "app/gui/Label.h"
#include "app/tests/WidgetTestSupport.h"
#include "image/tests/RectPrinter.h"

namespace {

struct ClickLog {
    int labelClicks = 0;
    std::vector<bool> checkStates;
    void LabelClicked(Label*) { ++labelClicks; }
    void CheckChanged(CheckBox*, bool state) { checkStates.push_back(state); }
};

TEST_F(WidgetTest, LabelWithoutAGuiSystem)
{
    Label label;
    EXPECT_EQ(label.typeName.ToString(), String("Label"));
    label.SetText("Linked texture mapping");
    EXPECT_EQ(label.displayText, label.text);
    // Starts non-zero, so the zeros expected below must have been written by GetMinSize.
    Rect min(9, 9, 9, 9);
    label.GetMinSize(min);
    EXPECT_EQ(min, Rect(0, 0, 0, 0));

    ClickLog log;
    label.clicked.BindMethod(&log, &ClickLog::LabelClicked);
    label.OnMouseButton(1, true);
    EXPECT_EQ(log.labelClicks, 0) << "the press only captures";
    label.OnMouseButton(1, false);
    EXPECT_EQ(log.labelClicks, 1);
    for (int32_t button : {2, 3}) {
        label.OnMouseButton(button, true);
        label.OnMouseButton(button, false);
    }
    EXPECT_EQ(log.labelClicks, 1) << "other buttons do nothing";
}

TEST_F(WidgetTest, CheckBoxTogglesOnlyOnAHoveredRelease)
{
    CheckBox box;
    EXPECT_EQ(box.typeName, Name()) << "no type name";
    ClickLog log;
    box.checkChanged.BindMethod(&log, &ClickLog::CheckChanged);

    // SetChecked returns the state before the call: false, then true, then true again. The box
    // ends unchecked, which the click steps below start from.
    EXPECT_FALSE(box.SetChecked(true));
    EXPECT_TRUE(box.SetChecked(true));
    EXPECT_TRUE(log.checkStates.empty()) << "SetChecked fires nothing";
    EXPECT_TRUE(box.SetChecked(false));

    // Hover ends between press and release, so this release must neither toggle nor notify.
    box.OnHoverEnter();
    box.OnMouseButton(1, true);
    box.OnHoverLeave();
    box.OnMouseButton(1, false);
    EXPECT_EQ(box.checked, 0) << "released away from the box";
    EXPECT_TRUE(log.checkStates.empty());

    box.OnHoverEnter();
    box.OnMouseButton(1, true);
    box.OnMouseButton(1, false);
    EXPECT_EQ(box.checked, 1);
    EXPECT_EQ(log.checkStates, std::vector<bool>{true});
    box.OnMouseButton(3, true);
    box.OnMouseButton(3, false);
    EXPECT_EQ(log.checkStates.size(), 1u) << "only button 1";

    box.SetText("Import movers");
    EXPECT_EQ(box.displayText, String("Import movers"));
    Rect min(1, 1, 1, 1);
    box.GetMinSize(min);
    EXPECT_EQ(min, Rect(0, 0, 0, 0));
}

// A handler closing the dialog deletes the box inside its own click.
TEST_F(WidgetTest, CheckBoxDeletedByItsHandlerIsNotTouchedAgain)
{
    auto* box = new CheckBox;
    bool deleted = false;
    // Runs inside OnMouseButton(1, false), so that call must not use the widget's members once the
    // handler returns. The test has no delete of its own because the handler has already freed the
    // box.
    box->checkChanged.BindLambda([&deleted](CheckBox* self, bool) {
        deleted = true;                                     // before: this closure goes with the widget
        delete self;
    });
    box->OnHoverEnter();
    box->OnMouseButton(1, true);
    box->OnMouseButton(1, false);
    EXPECT_TRUE(deleted);
}

}  // namespace
