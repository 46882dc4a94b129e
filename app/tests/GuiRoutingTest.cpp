/*
 * Sends synthetic input through the GUI system and checks which widgets hear it, in what order and
 * in which coordinates, while capture, focus, modal widgets and menus redirect it. LogWidgets
 * write their hook calls to one shared log; TakeLog returns and empties it, so a bare TakeLog()
 * drops the lines of the setup. Press moves the pointer and then sends button 1 down, which stays
 * held until Button(1, false). Deletion asked for by a flag waits in queue_ until Drain, while a
 * plain delete acts at once. The later tests check that focus, capture and the modal stack let go
 * of widgets that leave by either way.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tests/GuiTestSupport.h"

using Log_ = std::vector<std::string>;

class GuiRoutingTest : public GuiFixture {};

TEST_F(GuiRoutingTest, CaptureKeepsMovesAndHoverToItself)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    AddLogged(root_, "b", 100, 100, 50, 50);
    Move(10, 10);
    EXPECT_EQ(TakeLog(), (Log_{"a enter", "a move 10,10"}));
    a->Capture(0);
    EXPECT_TRUE(a->HasCapture());
    // Under capture the pointer's move goes to a even outside its bounds, but hover does not pass
    // to b: a gets its leave line and the hover identifier reads 0.
    Move(120, 130);
    EXPECT_EQ(TakeLog(), (Log_{"a leave", "a move 120,130"}));
    EXPECT_EQ(gui_->GetHoverId(), 0);
    // Releasing the capture routes the pointer again at once, without a new move event. The
    // pointer at 120,130 is 20,30 inside b, whose corner is at 100,100.
    a->ReleaseCapture();
    EXPECT_EQ(TakeLog(), (Log_{"b enter", "b move 20,30"}));
    EXPECT_FALSE(a->HasCapture());
}

// A button that is down when the capture ends is remembered in the swallow mask, so that b does
// not get a release for a press it never saw. That release clears the bit, and the next press is
// delivered normally.
TEST_F(GuiRoutingTest, ReleaseOfAButtonHeldOverACaptureReleaseIsSwallowed)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    AddLogged(root_, "b", 100, 100, 50, 50);
    Move(10, 10);
    Button(1, true);
    a->Capture(0);
    Move(110, 110);
    a->ReleaseCapture();
    // Button 1 is the lowest bit of the mask.
    EXPECT_EQ(gui_->GetSwallowMask(), 1u);
    TakeLog();
    Button(1, false);
    EXPECT_EQ(TakeLog(), Log_{}) << "the release reaches no widget";
    EXPECT_EQ(gui_->GetSwallowMask(), 0u);
    Button(1, true);
    EXPECT_EQ(TakeLog(), (Log_{"b button 1 down", "a elsewhere", "b elsewhere"}));
}

TEST_F(GuiRoutingTest, ACaptureReleasedByThePressItselfStillDeliversIt)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    a->captureOnPress = true;
    Press(10, 10);
    EXPECT_TRUE(a->HasCapture());
    // The widget gives up the capture while handling this release, when the button already counts
    // as up. No bit is set in the mask, so the press that follows is not lost.
    Button(1, false);
    EXPECT_FALSE(a->HasCapture());
    EXPECT_EQ(gui_->GetSwallowMask(), 0u) << "the released button is not held";
    TakeLog();
    Button(1, true);
    EXPECT_EQ(TakeLog(), (Log_{"a button 1 down", "a elsewhere"})) << "the press elsewhere goes to every widget";
}

TEST_F(GuiRoutingTest, ModalWidgetFiltersInput)
{
    LogWidget* modal = AddLogged(root_, "m", 0, 0, 100, 100);
    LogWidget* inside = AddLogged(modal, "i", 10, 10, 20, 20);
    LogWidget* outside = AddLogged(root_, "o", 150, 150, 40, 40);
    LogWidget* exempt = AddLogged(root_, "x", 150, 0, 40, 40);
    exempt->AddFlags(WF_MODAL_EXEMPT);
    modal->ShowModal();
    EXPECT_TRUE(gui_->HasModal());
    EXPECT_TRUE(modal->HasFlags(WF_MODAL));
    EXPECT_EQ(TakeLog(), Log_{"m modal begin"});
    EXPECT_TRUE(gui_->IsInputAllowed(inside));
    EXPECT_FALSE(gui_->IsInputAllowed(outside));
    EXPECT_FALSE(gui_->IsInputAllowed(nullptr));

    // The click at 160,160 hits the outside widget, which is neither in the modal widget's subtree
    // nor exempt.
    gui_->HandleEvent(InputEvent::Click(0, 160, 160, ClickState::kPress));
    EXPECT_EQ(TakeLog(), Log_{}) << "a click outside is dropped before the modal's HandleEvent";
    gui_->HandleEvent(InputEvent::Click(0, 15, 16, ClickState::kPress));
    // The click at 15,16 is 5,6 inside the widget at 10,10. After the target has had the input,
    // the modal widget's HandleEvent sees the event as well.
    EXPECT_EQ(TakeLog(), (Log_{"i click 0 5,6 down", "m event"}));

    gui_->HandleEvent(InputEvent::Key(Key::kA, true));
    EXPECT_EQ(TakeLog(), (Log_{"i key 65 down", "m key 65 down", "m event"})) << "broadcast from the modal";

    Press(160, 10);
    // Press sends two events, so "m event" appears twice: after the move and after the button. The
    // elsewhere lines go parent first and in child order, and are not filtered: o hears one
    // although its input is barred.
    EXPECT_EQ(TakeLog(), (Log_{"x enter", "x move 10,10", "m event", "x button 1 down", "m event", "m elsewhere",
                               "i elsewhere", "o elsewhere", "x elsewhere"}))
        << "an exempt widget outside gets input; the press elsewhere reaches the whole tree";
    EXPECT_TRUE(modal->EndModal());
    // The first call took the widget off the stack, so ending it again reports false and logs
    // nothing.
    EXPECT_FALSE(modal->EndModal());
    EXPECT_EQ(TakeLog(), Log_{"m modal end"});
    EXPECT_FALSE(gui_->HasModal());
}

TEST_F(GuiRoutingTest, PressOutsideClosesACloseOnOutsideModal)
{
    int destroyed = 0;
    auto* popup = Place(root_, new CountedWidget(&destroyed), 0, 0, 50, 50);
    LogWidget* modal = AddLogged(root_, "m", 60, 0, 50, 50);
    AddLogged(root_, "o", 150, 150, 40, 40);
    // Ending this popup also removes it from the tree and queues its deletion; the other modal
    // widget just closes and stays a child of the root.
    popup->AddFlags(WF_CLOSE_ON_OUTSIDE | WF_DELETE_ON_MODAL_END);
    modal->AddFlags(WF_CLOSE_ON_OUTSIDE);
    popup->ShowModal();
    modal->ShowModal();
    TakeLog();
    // One press closes one level: the point lies outside both modal widgets, yet the popup below
    // stays open until the second press.
    Press(160, 160);
    EXPECT_EQ(TakeLog(), (Log_{"m event", "m modal end"})) << "the move reached the modal, the press closed it";
    EXPECT_TRUE(gui_->HasModal());
    EXPECT_EQ(gui_->TopModal(), popup);
    Button(1, false);
    Press(160, 160);
    EXPECT_FALSE(gui_->HasModal());
    EXPECT_EQ(popup->parent, nullptr) << "out of the tree at once";
    EXPECT_EQ(destroyed, 0) << "deleted only when the deferred calls run";
    queue_.Drain();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(GuiRoutingTest, FocusRulesOfAPressOfButtonOne)
{
    LogWidget* edit = AddLogged(root_, "e", 0, 0, 100, 40);
    edit->AddFlags(WF_FOCUSABLE);
    LogWidget* part = AddLogged(edit, "p", 60, 0, 20, 20);
    part->AddFlags(WF_PART_OF_FOCUS);
    LogWidget* keeper = AddLogged(root_, "k", 0, 100, 40, 40);
    keeper->AddFlags(WF_KEEP_FOCUS);
    LogWidget* plain = AddLogged(root_, "n", 100, 100, 40, 40);
    LogWidget* other = AddLogged(root_, "f", 150, 0, 40, 40);
    other->AddFlags(WF_FOCUSABLE);

    struct Step {
        int32_t x, y;
        int32_t focusAfter;
        bool focusLost;
    };
    // The rows build on each other. The first gives edit the focus, the next two check that it is
    // kept, and the last needs it still there to be lost.
    const Step steps[] = {
        {10, 10, edit->id, false},    // a focusable widget takes it
        {65, 5, edit->id, false},     // a part of the focused widget keeps it
        {10, 110, edit->id, false},   // so does a keep-focus widget
        {110, 110, 0, true},          // a plain widget clears it
    };
    for (const Step& s : steps) {
        Press(s.x, s.y);
        Button(1, false);
        EXPECT_EQ(gui_->GetFocusId(false), s.focusAfter) << s.x << "," << s.y;
        const Log_ log = TakeLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "e focus lost"), s.focusLost ? 1 : 0) << s.x << "," << s.y;
    }
    // The last row cleared the focus, so edit takes it again before the press on the other
    // focusable widget.
    Press(10, 10);
    TakeLog();
    Press(160, 10);
    const Log_ log = TakeLog();
    const auto lost = std::find(log.begin(), log.end(), "e focus lost");
    const auto gained = std::find(log.begin(), log.end(), "f focus gained");
    // Both lines must be found before their order is compared. A missing gained line would be
    // log.end(), which lies after any entry, and the comparison would pass.
    ASSERT_NE(lost, log.end());
    ASSERT_NE(gained, log.end());
    EXPECT_LT(lost, gained) << "the old widget hears first";
    EXPECT_TRUE(other->HasFocus());
    Button(2, true);
    EXPECT_TRUE(other->HasFocus()) << "only button 1 moves the focus";
    (void)plain;
    (void)part;
    (void)keeper;
}

TEST_F(GuiRoutingTest, WheelTargets)
{
    LogWidget* box = AddLogged(root_, "box", 0, 0, 100, 100);
    AddLogged(box, "inner", 10, 10, 30, 30);
    LogWidget* side = AddLogged(root_, "side", 150, 0, 40, 40);
    Move(20, 20);
    TakeLog();
    gui_->HandleEvent(InputEvent::MouseWheel(2.0f));
    // The wheel goes to the innermost widget under the pointer, and the event then repeats the
    // move at the current position: 20,20 is 10,10 inside inner.
    EXPECT_EQ(TakeLog(), (Log_{"inner wheel 2", "inner move 10,10"}));
    // The flag stops the search for the wheel's target at box, though the pointer is over its
    // child. The move that follows ignores it and still reaches inner.
    box->AddFlags(WF_NO_WHEEL_DESCENT);
    gui_->HandleEvent(InputEvent::MouseWheel(-1.0f));
    EXPECT_EQ(TakeLog(), (Log_{"box wheel -1", "inner move 10,10"}));
    side->Capture(0);
    TakeLog();
    gui_->HandleEvent(InputEvent::MouseWheel(1.0f));
    // A capture outranks the pointer position for the wheel as well. Local coordinates may be
    // negative: 20 - 150 = -130.
    EXPECT_EQ(TakeLog(), (Log_{"side wheel 1", "inner leave", "side move -130,20"}))
        << "nothing is hovered while another widget holds the capture";
}

TEST_F(GuiRoutingTest, RelativeMovesClampAndReachTheCapture)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    Move(10, 10);
    a->Capture(0);
    TakeLog();
    // From 10,10 the move would end at 510,-20. The position is clamped to 199,0, while the delta
    // line keeps the raw 500,-30.
    gui_->HandleEvent(InputEvent::MouseRelativeMove(500, -30));
    int32_t x = 0, y = 0;
    gui_->GetMousePosition(x, y);
    EXPECT_EQ(x, 199);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(TakeLog(), (Log_{"a leave", "a move 199,0", "a delta 500,-30"}));
}

TEST_F(GuiRoutingTest, PointerClicksArriveInLocalCoordinates)
{
    LogWidget* box = AddLogged(root_, "box", 20, 30, 100, 100);
    AddLogged(box, "inner", 10, 10, 30, 30);
    const struct {
        int32_t state;
        const char* expected;
    } cases[] = {
        {ClickState::kPress, "inner click 2 5,6 down"},
        {ClickState::kRelease, "inner click 2 5,6 up"},
        {ClickState::kDoubleClick, "inner double 2 5,6"},
    };
    for (const auto& c : cases) {
        // The corner of inner is at 30,40, the sum of both positions, so 35,46 arrives as 5,6. The
        // click event carries its own position and needs no move first.
        gui_->HandleEvent(InputEvent::Click(2, 35, 46, c.state));
        EXPECT_EQ(TakeLog(), Log_{c.expected});
    }
}

// A press on a widget of type Menu is delivered to it, but the others get no elsewhere call. A
// press on b sends one to both, the menu included.
TEST_F(GuiRoutingTest, APressOnAMenuBroadcastsNoPressElsewhere)
{
    LogWidget* menu = AddLogged(root_, "menu", 0, 0, 50, 50);
    menu->typeName = Name("Menu");
    AddLogged(root_, "b", 100, 0, 50, 50);
    Press(10, 10);
    Log_ log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "b elsewhere"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "menu button 1 down"), 1);
    Button(1, false);
    Press(110, 10);
    log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "menu elsewhere"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "b elsewhere"), 1);
}

TEST_F(GuiRoutingTest, IdentifiersOfWidgetsThatLeftTheTreeReadZero)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    a->AddFlags(WF_FOCUSABLE);
    Press(10, 10);
    // The identifier is copied here because the widget is deleted before it is compared.
    const int32_t id = a->id;
    EXPECT_EQ(gui_->GetFocusId(false), id);
    // Removal leaves the stored focus identifier as it is, and the delete afterwards finds no
    // parent to report to. GetFocusId(true) returns the stored value; with false, an identifier
    // that is no longer in the tree reads 0.
    ASSERT_TRUE(root_->RemoveChild(a));
    delete a;
    EXPECT_EQ(gui_->GetFocusId(false), 0);
    EXPECT_EQ(gui_->GetFocusId(true), id);
    Button(1, false);
    gui_->HandleEvent(InputEvent::Key(Key::kA, true));      // no usable focus: a broadcast, no crash
}

TEST_F(GuiRoutingTest, DeletingTheFocusedOrCapturingWidgetReleasesBoth)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    a->AddFlags(WF_FOCUSABLE);
    Press(10, 10);
    a->Capture(0);
    // The widget is still in the tree here, so its deletion clears the stored identifiers
    // themselves, and even the unchecked reads give 0. Losing the capture with button 1 down sets
    // the mask, as a normal release of the capture does.
    delete a;
    EXPECT_EQ(gui_->GetFocusId(true), 0);
    EXPECT_EQ(gui_->GetCaptureId(true), 0);
    EXPECT_EQ(gui_->GetSwallowMask(), 1u) << "button 1 is still held";
}

TEST_F(GuiRoutingTest, FocusAndCaptureCommands)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    LogWidget* b = AddLogged(root_, "b", 60, 0, 50, 50);
    int32_t captureMode = -1;
    int released = 0;
    gui_->captureChanged = Delegate<void(int32_t)>::FromLambda([&](int32_t mode) { captureMode = mode; });
    // Counts the calls and returns true each time. The count of 1 at the end shows that the
    // release asked for with a's identifier did not call it.
    gui_->captureReleased = Delegate<bool()>::FromLambda([&] { return ++released > 0; });
    a->SetFocus();
    EXPECT_EQ(TakeLog(), Log_{"a focus gained"});
    b->SetFocus();
    EXPECT_EQ(TakeLog(), (Log_{"a focus lost", "b focus gained"}));
    gui_->ClearFocus(a->id);
    EXPECT_TRUE(b->HasFocus()) << "another widget's identifier changes nothing";
    // Clearing the focus is silent, while DropFocus below tells the old widget that it lost the
    // focus.
    b->ClearFocus();
    EXPECT_EQ(TakeLog(), Log_{}) << "clearing with 0 tells nobody";
    EXPECT_EQ(gui_->GetFocusId(true), 0);
    a->SetFocus();
    gui_->DropFocus();
    EXPECT_EQ(TakeLog(), (Log_{"a focus gained", "a focus lost"}));
    gui_->SetCapture(b->id, 7);
    EXPECT_EQ(captureMode, 7);
    gui_->ReleaseCapture(a->id);
    EXPECT_TRUE(b->HasCapture()) << "another widget's release changes nothing";
    gui_->ReleaseCapture(b->id);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(gui_->GetCaptureId(true), 0);
}

TEST_F(GuiRoutingTest, ModalStackOperations)
{
    LogWidget* a = AddLogged(root_, "a", 0, 0, 50, 50);
    LogWidget* b = AddLogged(root_, "b", 60, 0, 50, 50);
    EXPECT_FALSE(gui_->PopModal());
    a->ShowModal();
    b->ShowModal();
    b->ShowModal();
    EXPECT_EQ(TakeLog(), (Log_{"a modal begin", "b modal begin"})) << "a modal widget is pushed once";
    // a lies below b on the stack, so removal works away from the top and b stays in place. A
    // second removal finds nothing and returns false.
    EXPECT_TRUE(gui_->RemoveModal(a));
    EXPECT_FALSE(gui_->RemoveModal(a));
    EXPECT_EQ(gui_->TopModal(), b);
    EXPECT_TRUE(gui_->PopModal());
    EXPECT_EQ(TakeLog(), (Log_{"a modal end", "b modal end"}));
    EXPECT_FALSE(a->HasFlags(WF_MODAL));
    EXPECT_FALSE(b->HasFlags(WF_MODAL));
}

// A modal widget deleted together with its parent leaves the stack with it;
// the next key and click must not reach it (the sanitizer build checks).
TEST_F(GuiRoutingTest, ModalWidgetDeletedWithItsParentLeavesTheStack)
{
    Widget* panel = Place(root_, new Widget(), 0, 0, 100, 100);
    LogWidget* modal = AddLogged(panel, "m", 0, 0, 50, 50);
    AddLogged(modal, "child", 0, 0, 10, 10);
    modal->ShowModal();
    ASSERT_TRUE(gui_->HasModal());
    // The modal widget goes as a child of panel, not by EndModal. Had it stayed on the stack, the
    // key and the click below would be routed through a deleted widget.
    delete panel;
    EXPECT_FALSE(gui_->HasModal());
    TakeLog();
    gui_->HandleEvent(InputEvent::Key(Key::kA, true));
    gui_->HandleEvent(InputEvent::Click(0, 5, 5, ClickState::kPress));
    Press(5, 5);
    EXPECT_EQ(TakeLog(), Log_{});

    Widget* holder = Place(root_, new Widget(), 0, 0, 100, 100);
    LogWidget* second = AddLogged(holder, "s", 0, 0, 50, 50);
    second->ShowModal();
    // Here the parent itself survives and just its children are deleted, which has to clear the
    // stack as well.
    holder->DeleteChildren();
    EXPECT_FALSE(gui_->HasModal());
    gui_->HandleEvent(InputEvent::Key(Key::kA, true));
}

// The GUI system holds its root by reference: hiding it with deletion on
// hide, or ending it as a modal widget deleted on modal end, leaves it alive.
TEST_F(GuiRoutingTest, TheRootIsNeverDeletedByADeferredCall)
{
    root_->AddFlags(WF_DELETE_ON_HIDE | WF_DELETE_ON_MODAL_END);
    root_->SetVisible(false);
    root_->ShowModal();
    EXPECT_TRUE(root_->EndModal());
    // Neither hiding the root nor ending it as modal has queued a deletion, so Drain has nothing
    // to run.
    EXPECT_TRUE(queue_.calls.empty());
    queue_.Drain();
    // The root has to be visible again for the move to hit it. It has no children here, so it is
    // hovered itself, which shows that it still takes input.
    root_->SetVisible(true);
    gui_->HandleEvent(InputEvent::MouseMove(5, 5));
    EXPECT_EQ(gui_->GetHoverId(), root_->id);
}

// A modal widget inside a subtree that leaves the tree (removed, moved to
// a parent outside, or ended with deletion on modal end) leaves the stack:
// the subtree may be deleted later with no parent to find the GUI system.
TEST_F(GuiRoutingTest, ModalWidgetsLeaveTheStackWithTheirSubtree)
{
    LogWidget* outer = AddLogged(root_, "o", 0, 0, 100, 100);
    LogWidget* inner = AddLogged(outer, "i", 0, 0, 50, 50);
    outer->AddFlags(WF_DELETE_ON_MODAL_END);
    outer->ShowModal();
    inner->ShowModal();
    // inner is above outer on the stack and is never ended by itself. Ending outer takes the
    // subtree out of the tree, so inner leaves the stack too and loses its modal flag.
    EXPECT_TRUE(outer->EndModal());
    EXPECT_FALSE(gui_->HasModal());
    EXPECT_FALSE(inner->HasFlags(WF_MODAL));
    queue_.Drain();
    gui_->HandleEvent(InputEvent::Key(Key::kA, true));

    LogWidget* panel = AddLogged(root_, "p", 0, 0, 100, 100);
    LogWidget* modal = AddLogged(panel, "m", 0, 0, 50, 50);
    modal->ShowModal();
    ASSERT_TRUE(root_->RemoveChild(panel));
    EXPECT_FALSE(gui_->HasModal());
    root_->AddChild(panel, 0.0f, -1);
    // Putting panel back into the tree does not restore the modal state, so it is set up again for
    // the move to another parent.
    modal->ShowModal();
    Widget outside;
    // panel still has the root as its parent here, so AddChild moves it. The stack must be updated
    // during the move, since the GUI system cannot be reached from the new parent.
    outside.AddChild(panel, 0.0f, -1);
    EXPECT_FALSE(gui_->HasModal()) << "moved out of the GUI system's tree";
    outside.DeleteChildren();
    gui_->HandleEvent(InputEvent::Key(Key::kA, true));
}

// Deletes a widget from inside its hooks, as a handler closing a dialog does.
class DeletingWidget : public LogWidget {
public:
    using LogWidget::LogWidget;
    // Null by default, and deleting null does nothing, so an ordinary focus loss is just logged.
    Widget* deleteOnFocusLoss = nullptr;
    bool deleteSelfOnPress = false;
    void OnFocusLost() override
    {
        LogWidget::OnFocusLost();
        delete deleteOnFocusLoss;
    }
    void OnMouseButton(int32_t button, bool pressed) override
    {
        // The base call logs the press first. After the delete no member may be touched, so it has
        // to stay the last step, and the widget must come from new.
        LogWidget::OnMouseButton(button, pressed);
        if (deleteSelfOnPress && pressed)
            delete this;
    }
};

// A widget about to take the focus that the old one's focus loss deleted
// gets nothing, by a press or by SetFocus; one that deletes itself on the
// press ends the press without being touched again.
TEST_F(GuiRoutingTest, AWidgetDeletedWhileTakingTheFocusIsNotTouchedAgain)
{
    struct Case {
        const char* name;
        bool byFocusLoss;
        bool bySetFocus;
        Log_ expected;
    };
    // When the focus loss deletes the target, the press stops there: no button line and no
    // elsewhere line follow. When the target deletes itself it has already had focus and button,
    // and the elsewhere call still reaches the remaining widget.
    const Case cases[] = {
        {"press, by focus loss", true, false, {"f focus lost"}},
        {"SetFocus, by focus loss", true, true, {"f focus lost"}},
        {"press, by itself", false, false, {"f focus lost", "t focus gained", "t button 1 down", "f elsewhere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* focused = Place(root_, new DeletingWidget(&log_, "f"), 0, 0, 50, 50);
        focused->AddFlags(WF_FOCUSABLE);
        auto* target = Place(root_, new DeletingWidget(&log_, "t"), 100, 100, 50, 50);
        target->AddFlags(WF_FOCUSABLE);
        Press(10, 10);
        Button(1, false);
        if (c.byFocusLoss)
            focused->deleteOnFocusLoss = target;
        else
            target->deleteSelfOnPress = true;
        // The pointer is moved ahead of TakeLog so that its enter, leave and move lines do not
        // appear in the expected log.
        Move(110, 110);
        TakeLog();
        if (c.bySetFocus)
            gui_->SetFocus(target->id);
        else
            Button(1, true);
        EXPECT_EQ(TakeLog(), c.expected);
        // Just focused is left under the root, because the target was deleted along the way in all
        // three cases.
        EXPECT_EQ(root_->children.count, 1);
        EXPECT_EQ(gui_->GetFocusId(false), 0);
        // Button 1 is let go and the remaining widget deleted, so the next case starts with no
        // held button and an empty root.
        Button(1, false);
        delete focused;
    }
}
