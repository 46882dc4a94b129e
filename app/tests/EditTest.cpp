/*
 * Exercises the Edit text field by calling its input handlers directly and comparing the text,
 * caret, selection and fired delegates. The fixture binds an EditEvents recorder to one Edit, and
 * Start puts that widget into a known state with an empty event list before each scenario.
 * Character and key handling are table-driven, and the remaining tests cover selection, direct
 * operations, read-only mode, focus, blinking and deletion from within a delegate. Caret and
 * selection positions count characters, not UTF-8 bytes, throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gui/Edit.h"
#include "app/tests/WidgetTestSupport.h"

namespace {

constexpr int32_t kLeft = 16, kRight = 17, kC = 67, kV = 86, kX = 88, kHome = 96, kEnd = 97, kInsert = 98,
                  kDelete = 99;
constexpr int32_t kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27;

// Records the delegates in the order they fire.
struct EditEvents {
    std::vector<std::string> fired;
    // The text is copied at the moment of firing, so intermediate states show up as entries of
    // their own.
    void TextChanged(Edit* edit) { fired.push_back("text:" + std::string(edit->GetText().CStr())); }
    void Committed(Edit*) { fired.push_back("committed"); }
    void Cancelled(Edit*) { fired.push_back("cancelled"); }
    void Tab(Edit*) { fired.push_back("tab"); }
    void Mouse(Edit*, int32_t button) { fired.push_back("mouse:" + std::to_string(button)); }
};

class EditTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        edit_ = new Edit;
        // The delegates hold the address of events_, a fixture member, which is still alive when
        // TearDown deletes the edit.
        edit_->textChanged.BindMethod(&events_, &EditEvents::TextChanged);
        edit_->committed.BindMethod(&events_, &EditEvents::Committed);
        edit_->cancelled.BindMethod(&events_, &EditEvents::Cancelled);
        edit_->tabPressed.BindMethod(&events_, &EditEvents::Tab);
        edit_->mousePressed.BindMethod(&events_, &EditEvents::Mouse);
    }
    void TearDown() override
    {
        // The widget goes before the base fixture takes down what WidgetTest::SetUp prepared.
        delete edit_;
        WidgetTest::TearDown();
    }

    // Text with a selection and the caret, and nothing fired yet.
    void Start(const char* text, int32_t selStart, int32_t selEnd, int32_t caret)
    {
        // SetText must come first: it moves the caret to the end, clears the selection, stores
        // savedText and fires textChanged. The later lines overwrite the positions, and the clear
        // drops that event.
        edit_->SetText(text);
        edit_->selStart = selStart;
        edit_->selEnd = selEnd;
        edit_->caret = caret;
        events_.fired.clear();
    }
    void Type(const char32_t* codePoints)
    {
        // Stops at the terminating zero, so U+0000 can't be sent this way.
        for (const char32_t* c = codePoints; *c; ++c)
            edit_->OnChar(int32_t(*c));
    }
    std::string Text() const { return edit_->GetText().CStr(); }

    Edit* edit_ = nullptr;
    EditEvents events_;
};

TEST_F(EditTest, NewEditAndSetText)
{
    EXPECT_EQ(edit_->flags, 0x842u);
    EXPECT_EQ(edit_->typeName.ToString(), String("Edit"));
    edit_->SetText("h\xC3\xA9llo \xE2\x82\xAC");            // "héllo €": 7 characters, 10 bytes
    ASSERT_EQ(events_.fired.size(), 1u) << "textChanged exactly once";
    EXPECT_EQ(edit_->caret, 7) << "at the character count";
    EXPECT_EQ(edit_->savedText, edit_->text);
    EXPECT_EQ(edit_->selStart, 0);
    EXPECT_EQ(edit_->selEnd, 0);
}

TEST_F(EditTest, TypingIntoASelectionFiresTwice)
{
    Start("abc", 0, 0, 1);
    edit_->OnChar(kEnter);                                  // commits and selects all
    EXPECT_EQ(events_.fired, std::vector<std::string>{"committed"});
    EXPECT_EQ(edit_->selEnd, 3);
    events_.fired.clear();
    edit_->OnChar('z');
    // Typing over a selection is a deletion followed by an insertion, and each one fires. A
    // textChanged listener must therefore cope with the empty text in between.
    EXPECT_EQ(events_.fired, (std::vector<std::string>{"text:", "text:z"}));
    EXPECT_EQ(edit_->caret, 1);
    EXPECT_FALSE(edit_->HasSelection());
}

struct CharCase {
    const char* name;
    const char* text;
    int32_t selStart, selEnd, caret;
    std::u32string typed;
    const char* expectedText;
    int32_t expectedCaret;
    std::vector<std::string> fired;
};

// In the first case the caret at 0 wins over the selection, so nothing is deleted. In the euro
// case the caret is at 2, and backspace removes three bytes but moves the caret by one. The
// literals are split before "b" because b is a hex digit and would otherwise be read as part of
// the escape.
const CharCase kCharCases[] = {
    {"backspace at 0 does nothing, even with a selection", "abc", 0, 2, 0, U"\b", "abc", 0, {}},
    {"backspace with a selection deletes it", "abcd", 1, 3, 3, U"\b", "ad", 1, {"text:ad"}},
    {"backspace erases the character before the caret", "abc", 0, 0, 2, U"\b", "ac", 1, {"text:ac"}},
    {"a multi-byte character is one step", "a\xE2\x82\xAC" "b", 0, 0, 2, U"\b", "ab", 1, {"text:ab"}},
    {"a multi-byte character goes in", "ab", 0, 0, 1, U"\u00E9", "a\xC3\xA9" "b", 2, {"text:a\xC3\xA9" "b"}},
    {"tab fires tabPressed only", "x", 0, 0, 1, U"\t", "x", 1, {"tab"}},
    {"other control characters are ignored", "x", 0, 0, 1, U"\x01\x1F", "x", 1, {}},
};

TEST_F(EditTest, CharacterCases)
{
    for (const CharCase& c : kCharCases) {
        SCOPED_TRACE(c.name);
        // Resets the shared edit, so a case doesn't depend on the one before it.
        Start(c.text, c.selStart, c.selEnd, c.caret);
        Type(c.typed.c_str());
        EXPECT_EQ(Text(), c.expectedText);
        EXPECT_EQ(edit_->caret, c.expectedCaret);
        EXPECT_EQ(events_.fired, c.fired);
    }
}

TEST_F(EditTest, EscapeRestoresTheSavedTextAndSelectsAll)
{
    Start("saved", 0, 0, 5);
    // Typing leaves savedText at "saved", which is what Escape goes back to. The restored text is
    // announced before cancelled, so a cancelled handler already sees it.
    Type(U"!!");
    events_.fired.clear();
    edit_->OnChar(kEscape);
    EXPECT_EQ(Text(), "saved");
    EXPECT_EQ(edit_->selStart, 0);
    EXPECT_EQ(edit_->selEnd, 5);
    EXPECT_EQ(events_.fired, (std::vector<std::string>{"text:saved", "cancelled"}));
}

struct KeyCase {
    const char* name;
    const char* text;
    int32_t selStart, selEnd, caret;
    int32_t key;
    const char* expectedText;
    int32_t expectedCaret, expectedSelStart, expectedSelEnd;
    // A count is enough here: the Delete cases fire once, even when there is nothing to erase, and
    // the other keys fire nothing.
    int firedCount;
};

// Without a GUI system no modifier is down: Delete erases forward, the
// movement keys drop the selection, and the clipboard keys do nothing.
const KeyCase kKeyCases[] = {
    {"delete at the end changes nothing but fires", "abc", 0, 0, 3, kDelete, "abc", 3, 0, 0, 1},
    {"delete erases at the caret", "abc", 0, 0, 1, kDelete, "ac", 1, 0, 0, 1},
    {"delete erases a selection", "abcd", 1, 3, 3, kDelete, "ad", 1, 0, 0, 1},
    {"delete erases a multi-byte character", "\xC3\xA9x", 0, 0, 0, kDelete, "x", 0, 0, 0, 1},
    {"left with a selection lands on selStart", "abcdef", 2, 4, 4, kLeft, "abcdef", 2, 0, 0, 0},
    {"right with a selection lands on selEnd", "abcdef", 2, 4, 2, kRight, "abcdef", 4, 0, 0, 0},
    {"right at the end with the caret at selEnd stays at selEnd", "abcdef", 2, 6, 6, kRight, "abcdef", 6, 0, 0, 0},
    {"right at the end with the caret elsewhere goes to selStart", "abcdef", 2, 5, 6, kRight, "abcdef", 2, 0, 0, 0},
    {"left at 0 clamps", "abc", 0, 0, 0, kLeft, "abc", 0, 0, 0, 0},
    {"home drops the selection", "abc", 1, 2, 2, kHome, "abc", 0, 0, 0, 0},
    {"end goes past multi-byte characters", "\xC3\xA9\xC3\xA9", 0, 0, 0, kEnd, "\xC3\xA9\xC3\xA9", 2, 0, 0, 0},
    {"C without control does nothing", "abc", 0, 3, 1, kC, "abc", 1, 0, 3, 0},
    {"V without control does nothing", "abc", 0, 3, 1, kV, "abc", 1, 0, 3, 0},
    {"X without control does nothing", "abc", 0, 3, 1, kX, "abc", 1, 0, 3, 0},
    {"insert alone does nothing", "abc", 0, 3, 1, kInsert, "abc", 1, 0, 3, 0},
    {"an unlisted key does nothing", "abc", 0, 3, 1, 40, "abc", 1, 0, 3, 0},
};

TEST_F(EditTest, KeyCases)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        Start(c.text, c.selStart, c.selEnd, c.caret);
        edit_->OnKeyDown(c.key, true);
        EXPECT_EQ(Text(), c.expectedText);
        EXPECT_EQ(edit_->caret, c.expectedCaret);
        EXPECT_EQ(edit_->selStart, c.expectedSelStart);
        EXPECT_EQ(edit_->selEnd, c.expectedSelEnd);
        EXPECT_EQ(int(events_.fired.size()), c.firedCount);
        // Starts over so that the release is tested from the case's original state, not from what
        // the press left behind.
        Start(c.text, c.selStart, c.selEnd, c.caret);
        edit_->OnKeyDown(c.key, false);
        EXPECT_EQ(edit_->caret, c.caret) << "releases do nothing";
    }
}

TEST_F(EditTest, ExtendSelection)
{
    Start("abcdef", 0, 0, 2);
    // The first argument names the end to move and the second where it goes. From no selection
    // this gives 2 to 4; the following calls make it 2 to 5, 0 to 5, and finally 0 to 1.
    edit_->ExtendSelection(2, 4);
    EXPECT_EQ(edit_->selStart, 2);
    EXPECT_EQ(edit_->selEnd, 4);
    edit_->ExtendSelection(4, 5);                          // moves the end it started from
    EXPECT_EQ(edit_->selEnd, 5);
    edit_->ExtendSelection(2, 0);                          // the other end
    EXPECT_EQ(edit_->selStart, 0);
    edit_->ExtendSelection(5, 1);                          // crosses over: put in order
    EXPECT_EQ(edit_->selStart, 0);
    EXPECT_EQ(edit_->selEnd, 1);
}

TEST_F(EditTest, DirectOperations)
{
    Start("abc", 0, 0, 2);
    // With nothing selected the call still moves the caret from 2 to selStart, which is 0, and
    // still fires textChanged. A caller that wants neither has to check HasSelection first.
    edit_->DeleteSelection();
    EXPECT_EQ(Text(), "abc") << "no selection: nothing erased";
    EXPECT_EQ(edit_->caret, 0) << "caret to selStart";
    EXPECT_EQ(events_.fired.size(), 1u);

    Start("ab", 0, 0, 1);
    edit_->InsertText("\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_EQ(Text(), "a\xE2\x82\xAC\xE2\x82\xAC" "b");
    // The caret moves on by the two characters inserted, 1 + 2 = 3, although they take six bytes.
    EXPECT_EQ(edit_->caret, 3);

    Start("ab", 0, 0, 1);
    edit_->SetPassword(true);
    // The password check belongs to InsertText and not to OnChar, so typing takes a path that this
    // mode doesn't block.
    edit_->InsertText("zz");
    EXPECT_EQ(Text(), "ab") << "password mode inserts nothing";
    edit_->OnChar('z');
    EXPECT_EQ(Text(), "azb") << "typed characters still go in";
    edit_->SetPassword(false);
}

TEST_F(EditTest, ReadOnlyIgnoresEveryKeyAndCharacter)
{
    Start("abc", 0, 3, 1);
    edit_->AddFlags(WF_READONLY);
    const int32_t keys[] = {kLeft, kRight, kHome, kEnd, kDelete, kC, kV, kX, kInsert};
    for (int32_t key : keys)
        edit_->OnKeyDown(key, true);
    // Sends a letter, backspace, tab, Enter and Escape. Read-only mode stops them before the
    // delegates too, so not even tabPressed, committed or cancelled fires.
    Type(U"z\b\t\r\x1B");
    edit_->InsertText("q");
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(edit_->caret, 1);
    EXPECT_EQ(edit_->selEnd, 3);
    EXPECT_TRUE(events_.fired.empty());
}

TEST_F(EditTest, FocusAndMouse)
{
    Start("abc", 0, 0, 0);
    edit_->OnFocusGained();
    EXPECT_TRUE(edit_->HasFlags(WF_FOCUSED));
    EXPECT_EQ(edit_->selEnd, 3);
    EXPECT_EQ(edit_->caret, 3);
    // Gaining focus selected all of "abc", so this one character replaces it and leaves "d".
    Type(U"d");
    events_.fired.clear();
    // The commit also stores "d" as savedText, so the next focus round, with no typing, has
    // nothing to commit.
    edit_->OnFocusLost();
    EXPECT_EQ(events_.fired, std::vector<std::string>{"committed"}) << "changed since the focus came";
    EXPECT_EQ(edit_->savedText, String("d"));
    EXPECT_FALSE(edit_->HasFlags(WF_FOCUSED));
    EXPECT_EQ(edit_->caretVisible, 0);
    events_.fired.clear();
    edit_->OnFocusGained();
    edit_->OnFocusLost();
    EXPECT_TRUE(events_.fired.empty()) << "unchanged: no commit";

    edit_->OnMouseButton(2, true);
    // A press and release pair is reported once, not twice.
    edit_->OnMouseButton(2, false);
    EXPECT_EQ(events_.fired, std::vector<std::string>{"mouse:2"});
}

TEST_F(EditTest, CaretBlinksOnlyWhileFocused)
{
    Start("abc", 0, 0, 0);
    edit_->caretVisible = 1;
    edit_->OnTick(1.0f);
    EXPECT_EQ(edit_->caretVisible, 1) << "not focused";
    // The tick before this was made without focus and must not count towards the blink.
    edit_->OnFocusGained();
    edit_->OnTick(0.5f);
    EXPECT_EQ(edit_->caretVisible, 1);
    edit_->OnTick(0.5f);
    EXPECT_EQ(edit_->caretVisible, 0);
    // The two ticks add up to 1.0, and the caret switches during the second. The 0.25 left over
    // fits an interval of 0.75 whose remainder is carried on rather than reset to zero, so uneven
    // ticks don't make the blinking drift.
    EXPECT_FLOAT_EQ(edit_->blinkTime, 0.25f);
}

// An inline rename field deletes itself when the focus loss commits it.
TEST_F(EditTest, CommitOnFocusLossMayDeleteTheEdit)
{
    // A separate widget, because TearDown deletes edit_ and would free it a second time.
    auto* edit = new Edit;
    bool deleted = false;
    edit->committed.BindLambda([&deleted](Edit* self) {
        deleted = true;                                     // before: this closure goes with the widget
        delete self;
    });
    edit->SetText("old");
    edit->OnFocusGained();
    // The text has to change while focused; otherwise the focus loss doesn't commit, and the
    // lambda that frees the widget never runs.
    edit->OnChar('x');
    // The widget is gone once committed returns, so OnFocusLost has to finish its own work on the
    // members before firing it. The test, too, must not touch edit after this call, and so checks
    // the local flag.
    edit->OnFocusLost();
    EXPECT_TRUE(deleted);
}

}  // namespace
