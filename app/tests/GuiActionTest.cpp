/*
 * Registers actions on widgets and checks how a shortcut text becomes a modifier mask plus an
 * ascending key list, and which action a key press then runs. Held keys are faked in app_, and
 * presses enter through gui_->HandleEvent, root_->HandleShortcut or a widget's BroadcastKey. The
 * held keys have to be set before the press, because matching compares them with the entry.
 * Further tests cover what surrounds that path: menus that block matching, look-ups by name and
 * type, polling on each tick, local pointer coordinates, and an action that deletes the widget it
 * belongs to.
 */
#include <gtest/gtest.h>

#include "app/tests/GuiTestSupport.h"

class GuiActionTest : public GuiFixture {
protected:
    // An action whose execute counts into counter.
    static GuiAction Counting(const char* name, const char* shortcut, int* counter)
    {
        GuiAction action;
        action.name = String(name);
        action.shortcut = String(shortcut);
        // The lambda copies the pointer, not the int, so the counter has to outlive every press
        // that can run the action.
        action.execute = Delegate<void()>::FromLambda([counter] { ++*counter; });
        return action;
    }
    // Changes the fake key states without sending an event. Tests that call HandleShortcut
    // directly hold just the modifier this way and pass the pressed key as an argument.
    void Hold(std::initializer_list<int32_t> keys, bool down)
    {
        for (int32_t key : keys)
            app_.keys[key] = down;
    }
    // A key press with the modifiers held, through the GUI system.
    void Chord(std::initializer_list<int32_t> held, int32_t key)
    {
        // The states are set before the press event, and the main key is cleared before its
        // release event, so each event agrees with the key states. Clearing the held keys last
        // leaves nothing down for the next chord.
        Hold(held, true);
        app_.keys[key] = true;
        gui_->HandleEvent(InputEvent::Key(key, true));
        app_.keys[key] = false;
        gui_->HandleEvent(InputEvent::Key(key, false));
        Hold(held, false);
    }

    FakeGuiApplication app_;
};

TEST_F(GuiActionTest, ShortcutTextsBecomeEntries)
{
    // Ctrl counts 2 and Shift 1, so the two give 3 in either order. Case is ignored. Plus, minus,
    // blank and tab all separate parts, which is why "Ctrl+-" ends up with no key. Keys come out
    // ascending: "B+A" gives 65, 66.
    const struct {
        const char* text;
        int32_t modifiers;
        std::vector<int32_t> keys;
    } cases[] = {
        {"Ctrl+Shift+S", 3, {83}},
        {"Shift+Ctrl+S", 3, {83}},
        {"ctrl - s", 2, {83}},
        {"Ctrl+-", 2, {}},
        {"Alt+Win+F1", 12, {112}},
        {"B+A", 0, {65, 66}},
        {"Shft\tCmd+Home", 9, {96}},
    };
    for (const auto& c : cases) {
        GuiAction action;
        action.name = String(c.text);
        action.shortcut = String(c.text);
        root_->AddAction(action);
        // New entries go to the end, so the last one belongs to the current row. Earlier rows
        // stay, which the count of 7 after the loop relies on.
        const ShortcutEntry& entry = root_->shortcuts.Last();
        EXPECT_EQ(entry.name, String(c.text));
        EXPECT_EQ(entry.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(std::vector<int32_t>(entry.keys.begin(), entry.keys.end()), c.keys) << c.text;
    }
    EXPECT_EQ(root_->shortcuts.count, 7);
}

// A failed parse costs the shortcut, not the action: Foo stops the parse and no entry is made, yet
// FindAction still returns the action by its name.
TEST_F(GuiActionTest, AnUnknownKeyNameLeavesTheActionWithoutShortcut)
{
    int runs = 0;
    gui_->AddAction(Counting("open", "Ctrl+Foo+Bar", &runs));
    EXPECT_EQ(logLines_.Count("Couldn't find key code for Foo"), 1);
    EXPECT_EQ(logLines_.Count("Couldn't find key code for Bar"), 0) << "the parse ends at the first unknown part";
    EXPECT_EQ(root_->shortcuts.count, 0);
    ASSERT_NE(gui_->FindAction(String("open")), nullptr);
    gui_->AddAction(Counting("none", "", &runs));
    EXPECT_EQ(root_->shortcuts.count, 0) << "an empty shortcut makes no entry";
}

TEST_F(GuiActionTest, MatchingNeedsTheExactKeysAndModifiers)
{
    int saves = 0;
    gui_->AddAction(Counting("save", "Ctrl+S", &saves));
    Chord({Key::kControl}, 'S');
    EXPECT_EQ(saves, 1);
    // The held keys are now 65 and 83 while the entry lists just 83, so nothing runs. The next
    // chord fails on the mask instead: 3 is held, 2 is wanted.
    Chord({Key::kControl, Key::kA}, 'S');
    EXPECT_EQ(saves, 1) << "a held A is part of the key list";
    Chord({Key::kControl, Key::kShift}, 'S');
    EXPECT_EQ(saves, 1) << "the modifiers must be equal";
    Chord({}, 'S');
    EXPECT_EQ(saves, 1);
    Chord({Key::kControl}, 'S');
    EXPECT_EQ(saves, 2);
}

// An entry carries the name of its action. The Ctrl+S entry outlives the replacement and now leads
// to the second action, so both chords count there: first stays 0 and second reaches 2.
TEST_F(GuiActionTest, ASecondActionOfTheSameNameReplacesTheFirst)
{
    int first = 0, second = 0;
    gui_->AddAction(Counting("save", "Ctrl+S", &first));
    gui_->AddAction(Counting("save", "Ctrl+D", &second));
    EXPECT_EQ(root_->actions.Count(), 1);
    EXPECT_EQ(root_->shortcuts.count, 2);
    Chord({Key::kControl}, 'S');
    Chord({Key::kControl}, 'D');
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
}

TEST_F(GuiActionTest, ADisabledActionConsumesNothing)
{
    LogWidget* focused = AddLogged(root_, "f", 0, 0, 50, 50);
    focused->AddFlags(WF_FOCUSABLE);
    focused->SetFocus();
    int runs = 0;
    bool enabled = false;
    GuiAction action = Counting("save", "Ctrl+S", &runs);
    action.isEnabled = Delegate<bool()>::FromLambda([&enabled] { return enabled; });
    gui_->AddGlobalAction(action);
    // The tick polls isEnabled, so the action is disabled before the key arrives. TakeLog then
    // drops the lines logged while the widget took the focus.
    gui_->Tick(0.0f);
    TakeLog();
    Hold({Key::kControl}, true);
    // A disabled match returns false, so the same press sent through HandleEvent goes on to the
    // focused widget, which logs key 83.
    EXPECT_FALSE(root_->HandleShortcut('S', true, true));
    gui_->HandleEvent(InputEvent::Key('S', true));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"f key 83 down"});
    enabled = true;
    gui_->Tick(0.0f);
    gui_->HandleEvent(InputEvent::Key('S', true));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{}) << "a global shortcut takes the key from the focus";
}

// The third argument of HandleShortcut limits matching to global actions. With it set, an open
// modal widget blocks the match; without it, G still runs under the modal widget. So G runs twice
// and L once.
TEST_F(GuiActionTest, GlobalOnlyMatching)
{
    int global = 0, local = 0;
    gui_->AddGlobalAction(Counting("g", "Ctrl+G", &global));
    gui_->AddAction(Counting("l", "Ctrl+L", &local));
    Hold({Key::kControl}, true);
    EXPECT_TRUE(root_->HandleShortcut('G', true, true));
    EXPECT_FALSE(root_->HandleShortcut('L', true, true)) << "not global";
    EXPECT_TRUE(root_->HandleShortcut('L', true, false));
    EXPECT_FALSE(root_->HandleShortcut('G', false, false)) << "a release matches nothing";
    Widget* modal = Place(root_, new Widget(), 0, 0, 10, 10);
    modal->ShowModal();
    EXPECT_FALSE(root_->HandleShortcut('G', true, true)) << "a modal widget is open";
    EXPECT_TRUE(root_->HandleShortcut('G', true, false));
    EXPECT_EQ(global, 2);
    EXPECT_EQ(local, 1);
}

TEST_F(GuiActionTest, AnOpenMenuBlocksMatching)
{
    int runs = 0;
    gui_->AddAction(Counting("s", "Ctrl+S", &runs));
    Widget* menu = Place(root_, new Widget(), 0, 0, 10, 10);
    // An open menu is recognised by type name and visibility: renaming a plain widget is enough to
    // block shortcuts, and hiding it lifts the block.
    menu->typeName = Name("Menu");
    EXPECT_TRUE(gui_->IsMenuOpen());
    Hold({Key::kControl}, true);
    EXPECT_FALSE(root_->HandleShortcut('S', true, false));
    menu->SetVisible(false);
    EXPECT_FALSE(gui_->IsMenuOpen());
    EXPECT_TRUE(root_->HandleShortcut('S', true, false));
}

// The pointer relative to the widget's screen corner, which counts the
// offsets of its ancestors and its own; a widget outside any GUI has none.
TEST_F(GuiActionTest, MouseLocalIsThePointerLessTheScreenCorner)
{
    Widget* outer = Place(root_, new Widget(), 10, 20, 100, 100);
    Widget* inner = Place(outer, new Widget(), 5, 6, 30, 30);
    outer->SetOffset(-3, 4);
    inner->SetOffset(2, 0);
    Move(40, 50);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(inner->GetMouseLocal(x, y));
    // The corner lies at 14,30, so the pointer at 40,50 reads 26,20 inside the inner widget.
    EXPECT_EQ(x, 40 - (10 - 3 + 5 + 2));
    EXPECT_EQ(y, 50 - (20 + 4 + 6));
    Rect offsetRect;
    // This rectangle adds just the widget's own offset to its place in the parent: 5 + 2 = 7 and 6
    // + 0 = 6. The offset of outer plays no part.
    inner->GetOffsetRect(offsetRect);
    EXPECT_EQ(offsetRect, Rect(7, 6, 30, 30));
    Widget loose;
    EXPECT_FALSE(loose.GetMouseLocal(x, y));
}

// Every widget of the type in the root's tree, in pre-order, hidden ones too.
TEST_F(GuiActionTest, WidgetsAreFoundByTypeThroughTheWholeTree)
{
    EXPECT_EQ(gui_->FindWidgetsByType("Menu").count, 0);
    Widget* outer = Place(root_, new Widget(), 0, 0, 40, 40);
    Widget* inner = Place(outer, new Widget(), 0, 0, 10, 10);
    Widget* other = Place(root_, new Widget(), 50, 0, 10, 10);
    Widget* last = Place(root_, new Widget(), 70, 0, 10, 10);
    // Pre-order puts inner, a child of outer, ahead of last, a later child of the root.
    for (Widget* menu : {outer, inner, last})
        menu->typeName = Name("Menu");
    other->typeName = Name("Panel");
    last->SetVisible(false);
    const Array<Widget*> menus = gui_->FindWidgetsByType("Menu");
    EXPECT_EQ(std::vector<Widget*>(menus.begin(), menus.end()), (std::vector<Widget*>{outer, inner, last}));
    const Array<Widget*> panels = gui_->FindWidgetsByType("Panel");
    EXPECT_EQ(std::vector<Widget*>(panels.begin(), panels.end()), std::vector<Widget*>{other});
}

TEST_F(GuiActionTest, BroadcastReachesEligibleChildrenBeforeTheWidget)
{
    LogWidget* panel = AddLogged(root_, "p", 0, 0, 100, 100);
    AddLogged(panel, "c1", 0, 0, 10, 10);
    AddLogged(panel, "focusable", 10, 0, 10, 10)->AddFlags(WF_FOCUSABLE);
    AddLogged(panel, "disabled", 20, 0, 10, 10)->AddFlags(WF_DISABLED);
    LogWidget* hidden = AddLogged(panel, "hidden", 30, 0, 10, 10);
    hidden->SetVisible(false);
    LogWidget* c2 = AddLogged(panel, "c2", 40, 0, 10, 10);
    int childRuns = 0, panelRuns = 0;
    c2->AddAction(Counting("x", "X", &childRuns));
    panel->AddAction(Counting("x2", "X", &panelRuns));
    app_.keys['X'] = true;
    // Focusable, disabled and hidden children are passed over; c1 and c2 hear the key in child
    // order, then the panel itself. The shortcuts of c2 and the panel both run.
    panel->BroadcastKey('X', true);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c1 key 88 down", "c2 key 88 down", "p key 88 down"}));
    EXPECT_EQ(childRuns, 1);
    EXPECT_EQ(panelRuns, 1) << "a match does not stop the broadcast";
    // No widget has the focus, so the character is broadcast too, and the same children are passed
    // over.
    gui_->HandleEvent(InputEvent::Character('x'));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c1 char 120", "c2 char 120", "p char 120"}));
}

TEST_F(GuiActionTest, EveryTickPollsAndUpdatesTheActions)
{
    Widget* child = Place(root_, new Widget(), 0, 0, 10, 10);
    GuiAction action;
    action.name = String("a");
    int polls = 0;
    std::vector<GuiAction*> updated;
    // Odd polls return true, so checked reads 1 after the first tick and 0 after the second,
    // provided each tick polls once.
    action.isChecked = Delegate<bool()>::FromLambda([&polls] { return ++polls % 2 == 1; });
    action.update = Delegate<void(GuiAction*)>::FromLambda([&updated](GuiAction* a) { updated.push_back(a); });
    child->AddAction(action);
    GuiAction* registered = child->FindAction(String("a"));
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(root_->FindAction(String("a")), nullptr) << "look-ups go upwards only";
    gui_->Tick(0.0f);
    EXPECT_EQ(registered->checked, 1);
    gui_->Tick(0.0f);
    EXPECT_EQ(registered->checked, 0);
    EXPECT_EQ(updated, (std::vector<GuiAction*>{registered, registered}));
    Widget* grandChild = Place(child, new Widget(), 0, 0, 5, 5);
    EXPECT_EQ(grandChild->FindAction(String("a")), registered);
}

// A cancel button whose Escape action deletes its dialog: the broadcast
// touches neither of them again.
TEST_F(GuiActionTest, AShortcutMayDeleteAnAncestorOfItsWidget)
{
    LogWidget* dialog = AddLogged(root_, "d", 0, 0, 100, 100);
    LogWidget* cancel = AddLogged(dialog, "c", 0, 0, 10, 10);
    GuiAction close;
    close.name = String("cancel");
    close.shortcut = String("Escape");
    // Cancel is a child of the dialog, so this delete destroys both while cancel's own action is
    // still executing.
    close.execute = Delegate<void()>::FromLambda([dialog] { delete dialog; });
    cancel->AddAction(close);
    app_.keys[Key::kEscape] = true;
    gui_->HandleEvent(InputEvent::Key(Key::kEscape, true));
    // Cancel hears the key before its shortcut runs. The dialog would be next in the broadcast,
    // but it is gone and logs nothing.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c key 27 down"}));
    EXPECT_EQ(root_->children.count, 0);
}
