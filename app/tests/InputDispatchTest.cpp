/*
 * Checks the path of input from the memory layout of an event to the application's hooks. Names
 * and KeySyms become key codes through tables; events then go into app_ through HandleEvent or its
 * more direct calls. TakeHooks returns the recorded hook calls in order and empties the record, so
 * some tests call it just to drop what their setup caused. window_ plays the window's part and
 * keeps the pointer position, the close requests and the calls made on it.
 */
#include <cstddef>

#include "app/input/KeyCodes.h"
#include "app/os/OsKeySyms.h"
#include "app/tests/AppTestSupport.h"

TEST(InputEvent, FieldsAreConsecutiveWords)
{
    const struct {
        size_t offset;
        size_t index;
    } fields[] = {
        {offsetof(InputEvent, type), 0},        {offsetof(InputEvent, reserved1), 1},
        {offsetof(InputEvent, mouseKind), 2},   {offsetof(InputEvent, x), 3},
        {offsetof(InputEvent, y), 4},           {offsetof(InputEvent, wheel), 5},
        {offsetof(InputEvent, wheelSteps), 6},  {offsetof(InputEvent, button), 7},
        {offsetof(InputEvent, buttonDown), 8},  {offsetof(InputEvent, keyKind), 9},
        {offsetof(InputEvent, key), 10},        {offsetof(InputEvent, character), 11},
        {offsetof(InputEvent, keyDown), 12},    {offsetof(InputEvent, clickState), 13},
        {offsetof(InputEvent, clickIndex), 14}, {offsetof(InputEvent, clickX), 15},
        {offsetof(InputEvent, clickY), 16},     {offsetof(InputEvent, reserved17), 17},
        {offsetof(InputEvent, pad), 18},        {offsetof(InputEvent, padButtons), 19},
        {offsetof(InputEvent, padChanged), 20}, {offsetof(InputEvent, leftTrigger), 21},
        {offsetof(InputEvent, rightTrigger), 22}, {offsetof(InputEvent, leftStickX), 23},
        {offsetof(InputEvent, leftStickY), 24}, {offsetof(InputEvent, rightStickX), 25},
        {offsetof(InputEvent, rightStickY), 26},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.offset, f.index * 4) << "field " << f.index;
    // 27 words of 4 bytes make 108, so there is no padding after the last field either.
    EXPECT_EQ(sizeof(InputEvent), 27u * 4u);
}

TEST(KeyNameTable, FindKeyByAnyAlternative)
{
    // An entry lists its alternatives between bars, and a name must match one of them whole, in
    // upper or lower case: "shft" finds 1, while "Ctr" and the entire "Control|Ctrl" find nothing.
    // The result 0 stands both for "None" and for a name that isn't found.
    const struct {
        const char* name;
        int32_t key;
    } cases[] = {
        {"ctrl", 2},    {"PGDN", 101}, {"shft", 1},    {"~", 10},      {"Num9", 133}, {"F12", 123},
        {"None", 0},    {"Foo", 0},    {"", 0},        {"a", 65},      {"z", 90},     {"0", 48},
        {"f1", 112},    {"num0", 124}, {"NumDot", 140}, {"Return", 13}, {"Ctr", 0},   {"Control|Ctrl", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyNameTable::FindKey(c.name), c.key) << c.name;
}

TEST(KeyNameTable, EntriesAndModifiers)
{
    EXPECT_STREQ(KeyNameTable::Entry(1), "Shift|Shft");
    EXPECT_STREQ(KeyNameTable::Entry(11), "");
    EXPECT_STREQ(KeyNameTable::Entry(141), "");
    EXPECT_STREQ(KeyNameTable::Entry(193), "");
    // A negative key gives an empty string, not null, so the result can be compared or printed
    // directly.
    EXPECT_STREQ(KeyNameTable::Entry(-1), "");
    EXPECT_STREQ(KeyNameTable::Entry(123), "F12");
    EXPECT_STREQ(KeyNameTable::Entry(124), "Num0");
    // Keys 1 to 4 own one bit each, 1 << (key - 1), so key 3 gives 4. The keys on either side, 0
    // and 5, give no bit.
    const uint32_t masks[] = {0, 1, 2, 4, 8, 0};
    for (int32_t key = 0; key < 6; ++key)
        EXPECT_EQ(KeyNameTable::ModifierMask(key), masks[key]) << key;
}

// The targets of the Windows virtual-key translation, which the KeySym table
// stands in for.
TEST(OsKeySyms, ReachesEveryVirtualKeyTargetAndNoOther)
{
    std::vector<int32_t> targets = {8, 9, 13, 1, 2, 3, 6, 27, 32, 100, 101, 97, 96, 16, 14, 17, 15, 98, 99, 4,
                                    137, 135, 136, 140, 138, 134, 103, 59, 61, 44, 45, 46, 47, 10, 91, 92, 93, 39};
    for (int32_t k = 48; k <= 57; ++k)
        targets.push_back(k);
    for (int32_t k = 65; k <= 90; ++k)
        targets.push_back(k);
    for (int32_t k = 124; k <= 133; ++k)
        targets.push_back(k);
    for (int32_t k = 112; k <= 123; ++k)
        targets.push_back(k);
    // Two sets make the check work both ways: a table entry outside wanted fails in the first
    // loop, and a target that no entry reached fails in the second.
    std::vector<bool> wanted(Key::kCount, false);
    for (int32_t t : targets)
        wanted[size_t(t)] = true;
    std::vector<bool> reached(Key::kCount, false);
    for (const OsKeySyms::Translation& t : OsKeySyms::Table()) {
        // These two must stop the test, because the key indexes both vectors below.
        ASSERT_GT(t.key, 0);
        ASSERT_LT(t.key, Key::kCount);
        EXPECT_TRUE(wanted[size_t(t.key)]) << "KeySym 0x" << std::hex << t.keySym << " gives " << std::dec << t.key;
        reached[size_t(t.key)] = true;
        // Looking the KeySym up again would expose two entries that give one KeySym different
        // keys.
        EXPECT_EQ(OsKeySyms::KeyFromKeySym(t.keySym), t.key);
    }
    for (int32_t t : targets)
        EXPECT_TRUE(reached[size_t(t)]) << t;
    // Letters are mapped from their lowercase KeySym: 0x61 gives 65, the uppercase 0x41 gives 0.
    const struct {
        uint32_t keySym;
        int32_t key;
    } spots[] = {{0x61, 65}, {0xFF8D, 13}, {0xFFB9, 133}, {0xFFE5, 0}, {0xFF61, 0}, {0xFF67, 0}, {0xFFEC, 0},
                 {0xFFEB, 4}, {0x60, 10}, {0x41, 0}, {0x21, 0}};
    for (const auto& s : spots)
        EXPECT_EQ(OsKeySyms::KeyFromKeySym(s.keySym), s.key) << std::hex << s.keySym;
}

using InputDispatchTest = AppShellTest;

TEST_F(InputDispatchTest, WheelAccumulatesWholeSteps)
{
    app_->HandleEvent(InputEvent::MouseWheel(0.5f));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"wheel 0.500000"}));
    app_->HandleEvent(InputEvent::MouseWheel(0.5f));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"wheel 0.500000", "steps 1"}));
    EXPECT_EQ(app_->GetWheelAccumulator(), 0.0f);
    // Steps are cut towards zero and the rest is kept: -2.5 gives -2 steps and leaves -0.5 for the
    // next event.
    app_->HandleEvent(InputEvent::MouseWheel(-2.5f));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"wheel -2.500000", "steps -2"}));
    EXPECT_EQ(app_->GetWheelAccumulator(), -0.5f);
}

TEST_F(InputDispatchTest, MovesInRelativeModeAreOffsetsFromTheCentre)
{
    app_->HandleEvent(InputEvent::MouseMove(410, 290));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"move 410 290"}));
    window_->pointerX = 400;
    window_->pointerY = 300;
    ASSERT_TRUE(app_->CaptureMouse(true));
    // Drops the hooks of the capture itself, so that just the move is compared below.
    app_->TakeHooks();
    // The same position as before now counts from the centre at 400, 300: 410 - 400 = 10 and 290 -
    // 300 = -10.
    app_->HandleEvent(InputEvent::MouseMove(410, 290));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"relative 10 -10"}));
}

TEST_F(InputDispatchTest, UnknownKindsAreLogged)
{
    InputEvent mouse = InputEvent::Mouse(9);
    app_->HandleEvent(mouse);
    InputEvent other = {};
    other.type = 4;
    app_->HandleEvent(other);
    EXPECT_EQ(log_.Count("unhandled mouse event type: 9"), 1);
    EXPECT_EQ(log_.Count("unhandled event type: 4"), 1);
    EXPECT_TRUE(app_->TakeHooks().empty());
}

TEST_F(InputDispatchTest, AltShortcutsTakeTheKey)
{
    window_->modes.Add(DisplayMode{800, 600, 32, 60, false});
    app_->OnKey(Key::kAlt, true);
    app_->TakeHooks();

    app_->OnKey(Key::kF4, true);                  // Alt+F4 asks to close
    EXPECT_EQ(window_->closeRequests, 1);
    // The shortcut leaves the key's bit clear; if it were set, the next press would pass for a
    // repeat and the shortcut would not fire.
    EXPECT_FALSE(app_->IsKeyDown(Key::kF4));
    EXPECT_TRUE(app_->TakeHooks().empty());

    app_->OnKey(Key::kEnter, true);               // Alt+Enter toggles fullscreen
    EXPECT_TRUE(app_->IsFullscreen());
    EXPECT_FALSE(app_->IsKeyDown(Key::kEnter));
    app_->OnKey(Key::kNumEnter, true);
    EXPECT_FALSE(app_->IsFullscreen());
    EXPECT_FALSE(app_->IsKeyDown(Key::kNumEnter));
    EXPECT_TRUE(app_->TakeHooks().empty());

    app_->OnKey(Key::kAlt, false);
    app_->OnKey(Key::kF4, true);                  // F4 alone is a key
    app_->OnKey(Key::kAlt, true);
    app_->OnKey(Key::kF4, true);                  // its bit is set already: a repeat, not a close
    EXPECT_EQ(window_->closeRequests, 1);
    app_->OnKey(0, true);                         // no key
    // Key 3 is Alt and 115 is F4. The repeated F4 still reaches the hook as a second press, while
    // key 0 leaves no trace.
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"key 3 0", "key 115 1", "key 3 1", "key 115 1"}));
    EXPECT_FALSE(app_->IsKeyDown(0));
}

TEST_F(InputDispatchTest, SynthesisedCharactersFollowTheUsLayout)
{
    // Shift changes letters, digits and punctuation, but not the number pad: 129 types 5 either
    // way. Keys 112 and 7 type nothing.
    const struct {
        int32_t key;
        bool shift;
        int32_t character;                        // 0: none
    } cases[] = {
        {49, true, '!'},  {48, true, ')'},   {65, false, 'a'}, {65, true, 'A'}, {10, false, '`'},
        {10, true, '~'},  {92, false, '\\'}, {92, true, '|'},  {39, false, '\''}, {39, true, '"'},
        {129, false, '5'}, {129, true, '5'}, {137, false, '*'}, {139, false, 13}, {13, true, 13},
        {8, false, 8},    {32, true, 32},    {112, false, 0},   {7, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.shift)
            app_->OnKey(Key::kShift, true);
        // The Shift press was recorded as a key hook, which would spoil the comparison below.
        app_->TakeHooks();
        app_->SynthesiseChar(c.key, true);
        app_->SynthesiseChar(c.key, false);       // nothing on release
        const std::vector<std::string> expected =
            c.character ? std::vector<std::string>{"char " + std::to_string(c.character)} : std::vector<std::string>{};
        EXPECT_EQ(app_->TakeHooks(), expected);
        if (c.shift)
            app_->OnKey(Key::kShift, false);
    }
    app_->TakeHooks();
    // The suppression is used up by one character: 65 types nothing, 66 types b, which is 98.
    app_->SuppressNextChar();
    app_->SynthesiseChar(65, true);
    app_->SynthesiseChar(66, true);
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"char 98"}));
}

TEST_F(InputDispatchTest, ReleasedPointersLeaveTheList)
{
    app_->PostClick(7, 10, 20, ClickState::kPress);
    app_->PostClick(9, 30, 40, ClickState::kPress);
    app_->PostClick(7, 11, 21, ClickState::kRelease);
    app_->PostClick(9, 31, 41, ClickState::kDoubleClick);
    app_->PostClick(9, 32, 42, ClickState::kRelease);
    // The first number is the pointer's place in the list, not its id. Pointers 7 and 9 start at 0
    // and 1; once 7 is released, the list closes up and 9 reports as 0. A release is still
    // reported before its pointer leaves, so a handler must not use the place as a lasting
    // identity.
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"click 0 10 20 1", "click 1 30 40 1", "click 0 11 21 0",
                                                            "double 0 31 41", "click 0 32 42 0"}));
    EXPECT_EQ(app_->GetActivePointerCount(), 0);
}

TEST_F(InputDispatchTest, DeactivationReleasesHeldInput)
{
    app_->OnActivate(true);
    app_->OnKey(65, true);
    app_->OnKey(Key::kShift, true);
    app_->OnMouseButton(MouseButton::kRight, true);
    app_->HandleEvent(InputEvent::MouseWheel(0.25f));
    app_->TakeHooks();
    app_->OnActivate(false);
    // Releases come in a fixed order before the deactivation hook: buttons first, then keys by
    // rising code, so Shift (1) precedes 65 although it was pressed later. The wheel's fraction of
    // 0.25 is dropped without a hook.
    EXPECT_EQ(app_->TakeHooks(),
              (std::vector<std::string>{"button 2 0", "key 1 0", "key 65 0", "activated 0"}));
    EXPECT_EQ(app_->GetWheelAccumulator(), 0.0f);
    EXPECT_FALSE(app_->IsKeyDown(65));
    EXPECT_FALSE(app_->IsMouseButtonDown(MouseButton::kRight));
}

TEST_F(InputDispatchTest, RawInputFailureFallsBackToCentring)
{
    window_->rawInputAvailable = false;
    window_->pointerX = 100;
    window_->pointerY = 50;
    ASSERT_TRUE(app_->CaptureMouse(true));
    EXPECT_EQ(log_.Count("Can't use raw mouse input, falling back to legacy mode (error = 00000bad)"), 1);
    EXPECT_TRUE(app_->GetFlags() & AppFlag::kRawInputUnavailable);
    // Without raw input the pointer is warped to the centre, 400, 300, on capture. Releasing puts
    // it back at 100, 50, where it was when the capture began.
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"capture", "warp 400,300"}));
    window_->calls.clear();
    EXPECT_TRUE(app_->ReleaseMouse());
    EXPECT_EQ(window_->calls, (std::vector<std::string>{"release", "warp 100,50"}));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"captured 1", "captured 0"}));
    EXPECT_FALSE(app_->GetFlags() & (AppFlag::kRelativeMouse | AppFlag::kMouseCaptured));
}
