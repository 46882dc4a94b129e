// The widgets against a real GUI system and a running application: key state
// through the application's handlers, the clipboard through its window (a
// scripted one, so no display is needed).
#include <gtest/gtest.h>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/Label.h"
#include "app/gui/Layout.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/GuiSkinTestSupport.h"
#include "app/tests/GuiTestSupport.h"
#include "audio/tests/FacadeTestSupport.h"

// Hands the keys and characters its handlers see on to the GUI system.
class GuiHostApplication : public GameApplication {
public:
    GuiHostApplication() : GameApplication(nullptr) {}

    // Must be set before events arrive: both handlers dereference it without a null check.
    GuiSystem* gui = nullptr;
    std::vector<int32_t> chars;

    void KeyChanged(int32_t key, bool down) override { gui->HandleEvent(InputEvent::Key(key, down)); }
    void CharTyped(int32_t character) override
    {
        chars.push_back(character);
        gui->HandleEvent(InputEvent::Character(character));
    }
};

// Puts an application with a scripted window in front of the fixture's GUI system. Keys go through
// app_, whose handlers feed them to gui_, while mouse input uses the inherited Press, Move and
// Button helpers. A widget that asks for key state or the clipboard thus finds a running
// application.
class GuiWidgetTest : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        app_ = std::make_unique<GuiHostApplication>();
        app_->gui = gui_.Get();
        auto window = std::make_unique<ScriptedAppWindow>();
        // The bare pointer is taken before the move, because the unique_ptr is handed to the
        // application and the tests still script the window through window_.
        window_ = window.get();
        ASSERT_TRUE(app_->AttachWindow(std::move(window), "gui test", 200, 200, 0));
    }
    void TearDown() override
    {
        // The application goes first because it holds a bare pointer to the GUI system that the
        // base fixture tears down.
        app_.reset();
        GuiFixture::TearDown();
    }
    // A key stroke through the application, as the window reports it: the
    // key, the character it types (unless suppressed), the release.
    void Stroke(int32_t key)
    {
        // The press goes in before the character, so that a widget handling the key can suppress
        // the character it would type.
        app_->HandleEvent(InputEvent::Key(key, true));
        app_->SynthesiseChar(key, true);
        app_->HandleEvent(InputEvent::Key(key, false));
    }
    void Hold(int32_t key, bool down) { app_->HandleEvent(InputEvent::Key(key, down)); }
    void Chord(int32_t modifier, int32_t key)
    {
        Hold(modifier, true);
        Stroke(key);
        Hold(modifier, false);
    }
    // The edit covers x 0 to 100 and y to y + 20, so a click at (10, y + 10) lands inside it.
    Edit* AddEdit(const char* text, int32_t y)
    {
        auto* edit = Place(root_, new Edit(), 0, y, 100, 20);
        edit->SetText(String(text));
        return edit;
    }
    void Click(int32_t x, int32_t y)
    {
        Press(x, y);
        Button(1, false);
    }

    std::unique_ptr<GuiHostApplication> app_;
    ScriptedAppWindow* window_ = nullptr;
};

TEST_F(GuiWidgetTest, FocusingAnEditSelectsAll)
{
    Edit* edit = AddEdit("AVR", 0);
    // The click lands near the left edge, yet the caret ends at 3, after the last letter: gaining
    // the focus selects the whole text instead of placing the caret under the pointer.
    Click(10, 10);
    EXPECT_TRUE(edit->HasFocus());
    EXPECT_EQ(edit->selStart, 0);
    EXPECT_EQ(edit->selEnd, 3);
    EXPECT_EQ(edit->caret, 3);
    EXPECT_EQ(edit->caretVisible, 1);
}

TEST_F(GuiWidgetTest, CopyInOneEditPasteInAnother)
{
    Edit* from = AddEdit("AVR", 0);
    Edit* to = AddEdit("B", 30);
    Click(10, 10);
    Chord(Key::kControl, 'C');
    EXPECT_EQ(window_->clipboard, String("AVR"));
    EXPECT_EQ(from->text, String("AVR"));
    Click(10, 40);
    // Focusing the second edit selected its B too. End drops that selection, so the paste adds
    // after B instead of replacing it, and 1 + 3 characters put the caret at 4.
    Stroke(Key::kEnd);
    Chord(Key::kControl, 'V');
    EXPECT_EQ(to->text, String("BAVR"));
    EXPECT_EQ(to->caret, 4);
    EXPECT_TRUE(app_->chars.empty()) << "each clipboard key suppressed its character";
    Stroke('A');
    EXPECT_EQ(app_->chars, std::vector<int32_t>{'a'}) << "the next character is typed again";
    EXPECT_EQ(to->text, String("BAVRa"));
}

TEST_F(GuiWidgetTest, ShiftInsertPastesShiftDeleteCuts)
{
    Edit* edit = AddEdit("AV", 0);
    window_->clipboard = String("ed");
    Click(10, 10);
    Stroke(Key::kEnd);
    Chord(Key::kShift, Key::kInsert);
    EXPECT_EQ(edit->text, String("AVed"));
    // Shift stays down across three strokes. From the caret at 4 the two Lefts select 2 to 4, the
    // pasted text, and Delete with Shift then cuts it.
    Hold(Key::kShift, true);
    Stroke(Key::kLeft);
    Stroke(Key::kLeft);
    Stroke(Key::kDelete);
    Hold(Key::kShift, false);
    EXPECT_EQ(edit->text, String("AV"));
    EXPECT_EQ(window_->clipboard, String("ed"));
    EXPECT_TRUE(app_->chars.empty());
}

TEST_F(GuiWidgetTest, ControlXWithoutASelectionErasesNothingButNotifies)
{
    Edit* edit = AddEdit("AVR", 0);
    int changes = 0;
    edit->textChanged = Delegate<void(Edit*)>::FromLambda([&changes](Edit*) { ++changes; });
    Click(10, 10);
    Stroke(Key::kEnd);
    window_->clipboard = String("keep");
    Chord(Key::kControl, 'X');
    EXPECT_EQ(edit->text, String("AVR"));
    // The notification comes although the text is the same, so a listener can't take a call as
    // proof of a change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit->caret, 0) << "the caret goes to selStart";
    EXPECT_EQ(window_->clipboard, String("keep"));
    EXPECT_TRUE(app_->chars.empty());
}

TEST_F(GuiWidgetTest, PasswordModeKeepsTheClipboardOut)
{
    Edit* edit = AddEdit("AVR", 0);
    edit->SetPassword(true);
    window_->clipboard = String("keep");
    Click(10, 10);
    Chord(Key::kControl, 'C');
    EXPECT_EQ(window_->clipboard, String("keep"));
    Chord(Key::kControl, 'X');
    EXPECT_EQ(window_->clipboard, String("keep"));
    EXPECT_EQ(edit->text, String("")) << "cut still deletes the selection";
    // The clipboard still holds "keep", so the empty text shows that the paste was refused, not
    // that there was nothing to paste.
    Chord(Key::kControl, 'V');
    EXPECT_EQ(edit->text, String(""));
}

TEST_F(GuiWidgetTest, ShiftMovementExtendsTheSelection)
{
    Edit* edit = AddEdit("AVRBe", 0);
    Click(10, 10);
    Stroke(Key::kHome);
    EXPECT_FALSE(edit->HasSelection());
    Stroke(Key::kRight);
    // Each row starts from the state the row before it left; Home and Right have put the caret at
    // 1. A move shifts the end of the selection where the caret was, then orders the pair: in the
    // third row the end at 3 goes to 0, giving 1 and 0, stored as 0 and 1.
    const struct {
        int32_t key;
        int32_t selStart, selEnd, caret;
    } steps[] = {
        {Key::kRight, 1, 2, 2},    // no selection: [old, new]
        {Key::kRight, 1, 3, 3},    // old was selEnd: selEnd moves
        {Key::kHome, 0, 1, 0},     // old was selEnd, new below selStart: put in order
        {Key::kEnd, 1, 5, 5},      // old was not selEnd: selStart moves, then order
        {Key::kLeft, 1, 4, 4},
    };
    Hold(Key::kShift, true);
    for (const auto& s : steps) {
        Stroke(s.key);
        EXPECT_EQ(edit->selStart, s.selStart) << s.key;
        EXPECT_EQ(edit->selEnd, s.selEnd) << s.key;
        EXPECT_EQ(edit->caret, s.caret) << s.key;
    }
    Hold(Key::kShift, false);
    // Without Shift, Right drops the selection from 1 to 4 and leaves the caret at its end, 4,
    // instead of stepping on to 5.
    Stroke(Key::kRight);
    EXPECT_FALSE(edit->HasSelection());
    EXPECT_EQ(edit->caret, 4);
}

TEST_F(GuiWidgetTest, LosingTheFocusAfterAChangeCommitsOnce)
{
    Edit* edit = AddEdit("A", 0);
    Widget* elsewhere = Place(root_, new Widget(), 0, 100, 50, 50);
    int commits = 0;
    edit->committed = Delegate<void(Edit*)>::FromLambda([&commits](Edit*) { ++commits; });
    Click(10, 10);
    Click(10, 110);
    EXPECT_EQ(commits, 0) << "unchanged";
    Click(10, 10);
    // Coming back selected the A again, so the typed character replaces it and the text becomes
    // "b", not "Ab".
    Stroke('B');
    Click(10, 110);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(edit->text, String("b"));
    EXPECT_FALSE(edit->HasFocus());
    EXPECT_EQ(edit->caretVisible, 0);
    (void)elsewhere;
}

TEST_F(GuiWidgetTest, TheCaretBlinksOnlyWhileFocused)
{
    Edit* edit = AddEdit("A", 0);
    Click(10, 10);
    ASSERT_EQ(edit->caretVisible, 1);
    // The ticks add up: the caret still shows at 0.5, is hidden at 0.75 and shows again at 1.5.
    gui_->Tick(0.5f);
    EXPECT_EQ(edit->caretVisible, 1);
    gui_->Tick(0.25f);
    EXPECT_EQ(edit->caretVisible, 0);
    gui_->Tick(0.75f);
    EXPECT_EQ(edit->caretVisible, 1);
    Click(150, 150);
    EXPECT_FALSE(edit->HasFlags(WF_FOCUSED));
    EXPECT_EQ(edit->caretVisible, 0);
    gui_->Tick(0.75f);
    gui_->Tick(0.75f);
    EXPECT_EQ(edit->caretVisible, 0);
}

TEST_F(GuiWidgetTest, ALabelFiresClickedWhereverItIsReleased)
{
    auto* label = Place(root_, new Label(), 0, 0, 50, 20);
    int clicks = 0;
    label->clicked = Delegate<void(Label*)>::FromLambda([&clicks](Label*) { ++clicks; });
    Press(10, 10);
    EXPECT_TRUE(label->HasCapture());
    // The pointer leaves the 50 by 20 label, but the label holds the capture from the press, so
    // the release still reaches it and counts as a click.
    Move(150, 150);
    Button(1, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(label->HasCapture());
    Press(10, 10);
    // Button 2 goes down and up while button 1 is held. It neither fires the delegate nor ends the
    // press, so the release of button 1 makes the second click.
    Button(2, true);
    Button(2, false);
    Button(1, false);
    EXPECT_EQ(clicks, 2) << "other buttons do nothing";
}

TEST_F(GuiWidgetTest, ACheckBoxTogglesOnlyWhenReleasedOverIt)
{
    auto* box = Place(root_, new CheckBox(), 0, 0, 50, 20);
    std::vector<bool> changes;
    box->checkChanged = Delegate<void(CheckBox*, bool)>::FromLambda([&changes](CheckBox*, bool on) {
        changes.push_back(on);
    });
    Press(10, 10);
    // Unlike the label, the box cares where the pointer is on release: out here it neither toggles
    // nor notifies.
    Move(150, 150);
    EXPECT_FALSE(box->HasFlags(WF_HOVERED)) << "left through the GUI system";
    Button(1, false);
    EXPECT_EQ(box->checked, 0);
    EXPECT_TRUE(changes.empty());
    Press(10, 10);
    Button(1, false);
    EXPECT_EQ(box->checked, 1);
    EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(GuiWidgetTest, MinimumSizesUseTheDefaultFont)
{
    auto* label = new Label();
    auto* box = new CheckBox();
    label->SetText(String("AV"));
    box->SetText(String("AV"));
    Rect size;
    label->GetMinSize(size);
    EXPECT_EQ(size, Rect()) << "outside the tree there is no GUI system";
    // Measuring text needs the GUI system's font, which a widget reaches through the tree. That is
    // why the same label measures empty before this call and 11 by 12 after it.
    root_->AddChild(label, 0.0f, -1);
    root_->AddChild(box, 0.0f, -1);
    label->GetMinSize(size);
    EXPECT_EQ(size, Rect(0, 0, 11, 12));
    box->GetMinSize(size);
    EXPECT_EQ(size, Rect(0, 0, 11 + 12 + 2, 12));
}

TEST_F(GuiWidgetTest, TranslationTableRefreshesTextsAndLayout)
{
    auto* column = Place(root_, new VertLayout(0, 0), 0, 0, 200, 100);
    auto* row = new HorzLayout(0, 0);
    column->AddChild(row, -24.0f, -1);
    auto* label = new Label();
    auto* box = new CheckBox();
    row->AddChild(label, 0.0f, -1);
    row->AddChild(box, 0.0f, -1);
    label->SetText(String("AV"));
    box->SetText(String("B"));
    column->UpdateLayout();
    EXPECT_EQ(label->rect.w, 11);
    Ref<TranslationTable> table(new TranslationTable());
    table->texts.FindOrAdd(String("AV")).Value() = String("AVAV");
    table->texts.FindOrAdd(String("B")).Value() = String("BB");
    // Both the lookup and the new layout happen inside this call: no tick, draw or UpdateLayout
    // runs before the checks.
    gui_->SetTranslationTable(table);
    EXPECT_EQ(label->displayText, String("AVAV"));
    EXPECT_EQ(box->displayText, String("BB"));
    EXPECT_EQ(label->rect.w, 21) << "laid out again at once (AVAV kerned)";

    auto* later = new Label();
    later->SetText(String("AV"));
    row->AddChild(later, 0.0f, -1);
    EXPECT_EQ(later->displayText, String("AV")) << "set outside any GUI system";
    gui_->Draw();
    EXPECT_EQ(later->displayText, String("AVAV")) << "an added widget is translated at the next draw";
    EXPECT_FALSE(later->HasFlags(WF_ADDED));
    gui_->SetTranslationTable(nullptr);
    EXPECT_EQ(label->displayText, String("AV"));
}

TEST_F(GuiWidgetTest, AGrowingWrappedRowRequestsARelayout)
{
    auto* column = Place(root_, new VertLayout(0, 0), 0, 0, 60, 200);
    auto* row = new HorzLayout(0, 0);
    row->SetWrap(true);
    column->AddChild(row, -20.0f, -1);
    // Two widgets of 25 fit into the width of 60; the third would reach 75 and wraps to a second
    // line.
    for (int i = 0; i < 3; ++i)
        row->AddChild(new SizedWidget(25, 10), 0.0f, -1);
    EXPECT_FALSE(gui_->IsRelayoutRequested());
    column->UpdateLayout();
    EXPECT_TRUE(gui_->IsRelayoutRequested());
    // The negative stretch acts as a fixed height. With two lines the row doubles its own from 20
    // to 40 and asks for another pass, in which the column gives it that height.
    EXPECT_EQ(row->stretch, -40.0f);
    gui_->Tick(0.0f);
    EXPECT_FALSE(gui_->IsRelayoutRequested());
    EXPECT_EQ(row->rect.h, 40) << "the parent gave the row the height of both rows";
}

TEST_F(GuiWidgetTest, SkinSounds)
{
    auto* label = Place(root_, new Label(), 0, 0, 50, 20);
    Label orphan;
    EXPECT_FALSE(orphan.PlaySkinSound(kElementButtonEnter)) << "no GUI system";
    EXPECT_FALSE(label->PlaySkinSound(kElementButtonEnter)) << "no skin";
    const std::filesystem::path folder = MakeSkinTestFolder();
    // The skin names enter.wav, but this test writes no such file; the skin still loads and the
    // element still counts as having a sound.
    const std::string skinText = "sound button_enter { source \"enter.wav\" }\n";
    WriteSkinTestBytes(folder / "gui.txt", skinText.data(), skinText.size());
    ASSERT_TRUE(gui_->LoadSkin(Path(String((folder / "gui.txt").string().c_str()))));
    EXPECT_TRUE(label->PlaySkinSound(kElementButtonEnter)) << "nothing plays with a null audio object";
    EXPECT_FALSE(label->PlaySkinSound(kElementButtonExit)) << "no sound of that name";
    EXPECT_FALSE(label->PlaySkinSound(-1));
    EXPECT_FALSE(label->PlaySkinSound(kGuiElementCount));
    std::filesystem::remove_all(folder);
}

// A skin sound plays through the GUI system's audio object exactly as the
// audio object's own call with gain 1.0, pan 0.5 and pitch 1.0 plays it; the
// skin's sounds are loaded with the skin, so the file may go afterwards.
TEST_F(GuiWidgetTest, SkinSoundsPlayCentredAtFullGain)
{
    // The inner scope makes both audio objects go away before Audio::Shutdown runs.
    Audio::Init();
    {
        auto* label = Place(root_, new Label(), 0, 0, 50, 20);
        const std::filesystem::path folder = MakeSkinTestFolder();
        const FacadeTest::Bytes wav = FacadeTest::WavBytes(FacadeTest::Sine(44100, 1000.0, 12000.0), 1, 44100);
        WriteSkinTestBytes(folder / "enter.wav", wav.data(), wav.size());
        const std::string skinText = "sound button_enter { source \"enter.wav\" }\n";
        WriteSkinTestBytes(folder / "gui.txt", skinText.data(), skinText.size());

        HighLevelAudio played(1);
        HighLevelAudio reference(1);
        gui_->Init(buffer_.get(), canvas_.Get(), &played);
        ASSERT_TRUE(gui_->LoadSkin(Path(String((folder / "gui.txt").string().c_str()))));
        ASSERT_TRUE(reference.PlaySound(gui_->FindSoundFile(String("button_enter")), 1.0f, 0.5f, 1.0f));
        std::filesystem::remove(folder / "enter.wav");
        EXPECT_TRUE(label->PlaySkinSound(kElementButtonEnter));
        // Each object mixes the same 4410 twice. The first stretch is thrown away on both, so the
        // two are still in step when the second is compared.
        FacadeTest::Mix(played, 4410);
        FacadeTest::Mix(reference, 4410);
        const std::vector<int16_t> heard = FacadeTest::Mix(played, 4410);
        // Two silent outputs would be equal as well, so the level is checked before the
        // comparison.
        EXPECT_GT(FacadeTest::Rms(heard, 2, 0), 4000.0) << "the tone sounds";
        EXPECT_EQ(heard, FacadeTest::Mix(reference, 4410));
        // The GUI system belongs to the fixture and outlives played, so its pointer is cleared
        // before played leaves the scope.
        gui_->Init(buffer_.get(), canvas_.Get(), nullptr);
        std::filesystem::remove_all(folder);
    }
    Audio::Shutdown();
}
