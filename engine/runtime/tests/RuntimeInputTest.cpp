// Input routing: what the console and the profiler view claim, what is
// queued for the game object, what each entry answers, and the delivery in
// the next tick.
#include <cstring>

#include "core/system/CVarTable.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

// Adds shortcuts for opening the console and the profiler view and for reading the newest queued
// record, and puts back the mouse CVars that the tests write.
class RuntimeInputTest : public RuntimeTest {
protected:
    // The CVars are globals that outlive the fixture. A sensitivity left at 4, the last row of the
    // scale test, would change the mouse factors other tests expect.
    void TearDown() override
    {
        CVars::i_mouse_sensitivity_ui.value = CVars::i_mouse_sensitivity_ui.GetDefault();
        CVars::i_mouse_vertical_sensitivity_scale_ui.value =
            CVars::i_mouse_vertical_sensitivity_scale_ui.GetDefault();
        RuntimeTest::TearDown();
    }
    // ToggleConsole only starts the slide. One second of Tick carries it to its end, so tests
    // start with the console fully out.
    void OpenConsole()
    {
        runtime->ToggleConsole();
        Console::Get()->Tick(1.0f);
    }
    // Setting the target alpha is enough for IsProfilerOpen to answer true at once; no tick of the
    // view is needed first.
    void OpenProfiler() { ProfilerView::Get()->targetAlpha = 1.0f; }
    // The queue must not be empty, since the index is count - 1. The reference points into the
    // queue, so read it before the queue is changed again.
    const GameInputEvent& LastQueued() { return runtime->inputQueue[runtime->inputQueue.count - 1]; }
};

TEST_F(RuntimeInputTest, AnOpenConsoleTakesKeysAndCharactersAndSwallowsTheMouse)
{
    // A game object exists here, so the empty queue below shows that the console claimed the
    // input, not that there was nobody to receive it.
    MakeGame();
    OpenConsole();
    ASSERT_TRUE(runtime->IsConsoleOpen());
    EXPECT_TRUE(runtime->OnChar('a'));
    EXPECT_TRUE(runtime->OnKey(16, true));           // Left
    EXPECT_TRUE(runtime->OnChar('b'));
    EXPECT_TRUE(runtime->OnMouseMove(5, 5));
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
    EXPECT_STREQ(Console::Get()->line.CStr(), "ab");
    EXPECT_EQ(Console::Get()->caret, 1);

    // Sliding out still counts as open.
    runtime->ToggleConsole();
    // A tenth of a second does not finish the slide, so the console still takes key 65 and nothing
    // reaches the queue. The full second further down hides it completely.
    Console::Get()->Tick(0.1f);
    EXPECT_TRUE(runtime->IsConsoleOpen());
    EXPECT_TRUE(runtime->OnKey(65, true));
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
    Console::Get()->Tick(1.0f);
    EXPECT_FALSE(runtime->IsConsoleOpen());
}

TEST_F(RuntimeInputTest, KeysAndCharactersQueueAndAnswerByTheMenu)
{
    InputProbeGame* game = MakeGame();
    // In play the answer is false, meaning not consumed, while the record is queued all the same.
    // The answer and the queueing are separate results.
    EXPECT_FALSE(runtime->OnKey(32, true));
    EXPECT_EQ(LastQueued().keyCode, 32);
    EXPECT_EQ(LastQueued().keyDown, 1);
    game->paused = 1;
    EXPECT_TRUE(runtime->OnKey(32, false));          // in the menu: consumed, still queued
    EXPECT_EQ(LastQueued().keyDown, 0);
    EXPECT_EQ(runtime->inputQueue.count, 2);

    // Mouse buttons come through OnMouseButton only.
    for (int32_t key : {160, 161, 162})
        runtime->OnKey(key, true);
    // OnKey drops codes 160 to 162, so a button reported through both entries would be queued
    // once, not twice.
    EXPECT_EQ(runtime->inputQueue.count, 2);
    // Button n is queued as key code 159 + n, so button 2 becomes 161. The game is still paused
    // here, yet the answer is false: unlike keys, buttons are not reported as consumed in the
    // menu.
    EXPECT_FALSE(runtime->OnMouseButton(2, true));
    EXPECT_EQ(LastQueued().keyCode, 161);
    EXPECT_EQ(LastQueued().keyDown, 1);

    // A zero character is dropped, so the count stays at the three records already queued: two for
    // key 32 and one for the mouse button.
    EXPECT_FALSE(runtime->OnChar(0));
    EXPECT_EQ(runtime->inputQueue.count, 3);
    EXPECT_FALSE(runtime->OnChar('x'));
    EXPECT_EQ(LastQueued().character, 'x');
    // A character record leaves the key code at 0, which lets a handler tell it from a key press.
    EXPECT_EQ(LastQueued().keyCode, 0);
    EXPECT_EQ(Console::Get()->line.Length(), 0);     // the hidden console saw nothing
}

TEST_F(RuntimeInputTest, MouseMotionFollowsTheGameAndTheMenu)
{
    // The vertical scale must touch Y alone. With the default sensitivity's factor of 0.75002, X
    // is 10 * 0.75002 = 7.5002 and Y is -4 * 0.75002 * 2 = -6.00016.
    CVars::i_mouse_vertical_sensitivity_scale_ui.value = 2.0f;
    // Without a game object: queued, not consumed.
    EXPECT_FALSE(runtime->OnMouseMove(10, -4));
    ASSERT_EQ(runtime->inputQueue.count, 1);
    EXPECT_NEAR(LastQueued().mouseX, 7.5002f, 1e-3f);
    EXPECT_NEAR(LastQueued().mouseY, -4 * 0.75002f * 2.0f, 1e-3f);

    // In play the game reads the mouse itself.
    InputProbeGame* game = MakeGame();
    // The count stays at 1: motion in play is neither queued nor consumed, unlike motion without a
    // game object.
    EXPECT_FALSE(runtime->OnMouseMove(10, -4));
    EXPECT_EQ(runtime->inputQueue.count, 1);

    // In the menu: queued and consumed.
    game->paused = 1;
    EXPECT_TRUE(runtime->OnMouseMove(1, 1));
    EXPECT_EQ(runtime->inputQueue.count, 2);
}

TEST_F(RuntimeInputTest, TheMouseScaleFollowsTheClampedSensitivity)
{
    struct Case {
        int32_t sensitivity;
        float scale;
    };
    // The sensitivity is held to 0..20 before it is turned into a factor: 25 gives the same 4.458
    // as 20, and -3 the same 0.22857 as 0. The curve is not linear, as 4, 8 and 20 show.
    const Case cases[] = {{8, 0.75002f}, {0, 0.22857f}, {20, 4.458f}, {25, 4.458f}, {-3, 0.22857f}, {4, 0.41404f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        CVars::i_mouse_sensitivity_ui.value = c.sensitivity;
        // Each row needs an empty queue for the count of 1 below. No game object is made in this
        // test, because one in play would keep the motion out of the queue.
        runtime->inputQueue.Clear();
        runtime->OnMouseMove(1, 1);
        ASSERT_EQ(runtime->inputQueue.count, 1);
        // The tolerance is 1e-4 for factors up to 1 and 1e-3 above that, so that the larger 4.458
        // is not held to a tighter relative error.
        EXPECT_NEAR(LastQueued().mouseX, c.scale, 1e-4f * (c.scale > 1.0f ? 10.0f : 1.0f));
        // Both axes moved by 1 and the vertical scale is at its default, so X and Y must match
        // exactly.
        EXPECT_EQ(LastQueued().mouseY, LastQueued().mouseX);
    }
}

TEST_F(RuntimeInputTest, AnOpenProfilerViewTakesWhatItUsesAndSwallowsTheMouse)
{
    ProfilerView* view = ProfilerView::Get();
    EXPECT_FALSE(runtime->OnKey(' ', true));         // closed: the game's
    EXPECT_FALSE(view->paused);
    ASSERT_EQ(runtime->inputQueue.count, 1);
    // The space key queued while the view was closed has to go, or the empty-queue checks below
    // would fail.
    runtime->inputQueue.Clear();

    OpenProfiler();
    ASSERT_TRUE(runtime->IsProfilerOpen());
    EXPECT_TRUE(runtime->OnKey(' ', true));          // the view's pause key
    EXPECT_TRUE(view->paused);
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
    EXPECT_TRUE(runtime->OnMouseWheel(1.0f));        // paused: the view zooms
    EXPECT_TRUE(runtime->OnMouseMove(3, 3));
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());

    // Running: the view leaves the mouse, yet open it still swallows motion.
    runtime->OnKey(' ', true);
    ASSERT_FALSE(view->paused);
    EXPECT_TRUE(runtime->OnMouseMove(3, 3));
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
    // Keys, wheel and buttons the view does not take still reach the game.
    EXPECT_FALSE(runtime->OnKey('A', true));
    EXPECT_FALSE(runtime->OnMouseWheel(2.0f));
    EXPECT_FALSE(runtime->OnMouseButton(1, true));
    ASSERT_EQ(runtime->inputQueue.count, 3);
    EXPECT_EQ(runtime->inputQueue[0].keyCode, 'A');
    EXPECT_EQ(runtime->inputQueue[1].wheel, 2.0f);
    EXPECT_EQ(runtime->inputQueue[2].keyCode, 160);
}

TEST_F(RuntimeInputTest, GamepadInputIsQueuedWhateverIsOpen)
{
    // The menu, the console and the profiler view are all up at once, the states in which other
    // input gets claimed. Gamepad records must still be queued and answered with false.
    MakeGame()->paused = 1;
    OpenConsole();
    OpenProfiler();
    EXPECT_FALSE(runtime->OnGamepadButton(1, 7, true));
    EXPECT_FALSE(runtime->OnGamepadAxis(0, 1, 0.5f, -0.25f));
    ASSERT_EQ(runtime->inputQueue.count, 2);
    const GameInputEvent& button = runtime->inputQueue[0];
    EXPECT_EQ(button.gamepad, 1);
    // A button record keeps stick at -1, because 0 is a real stick index.
    EXPECT_EQ(button.stick, -1);
    EXPECT_EQ(button.button, 7);
    EXPECT_EQ(button.buttonDown, 1);
    const GameInputEvent& axis = runtime->inputQueue[1];
    EXPECT_EQ(axis.gamepad, 0);
    EXPECT_EQ(axis.stick, 1);
    EXPECT_EQ(axis.stickX, 0.5f);
    EXPECT_EQ(axis.stickY, -0.25f);
}

TEST_F(RuntimeInputTest, EventsBeforeATickReachTheGameInThatTickInOrder)
{
    InputProbeGame* game = MakeGame();
    InitRuntime();
    RuntimeFrameDriver frames(*runtime);
    // This hook runs ahead of the frame's tick, so the five records wait in the queue until the
    // tick hands them over.
    frames.input = [&] {
        runtime->OnKey(65, true);
        runtime->OnChar('q');
        runtime->OnMouseWheel(-1.0f);
        runtime->OnMouseButton(3, false);
        runtime->OnGamepadAxis(2, 0, 1.0f, 0.0f);
    };
    frames.afterTick = [&] {
        // Inside a lambda a failed ASSERT leaves only the lambda; it still guards the indexing
        // below it.
        ASSERT_EQ(game->events.size(), 5u);
        EXPECT_EQ(game->events[0].keyCode, 65);
        EXPECT_EQ(game->events[1].character, 'q');
        EXPECT_EQ(game->events[2].wheel, -1.0f);
        EXPECT_EQ(game->events[3].keyCode, 162);
        EXPECT_EQ(game->events[4].gamepad, 2);
        EXPECT_TRUE(runtime->inputQueue.IsEmpty());
    };
    frames.RunFrame(0.01f, 0.01f);
    frames.Finish();
}

// A handler that starts a new game object: the old one lives until its
// handler returns, and queued records after it go to the new one.
TEST_F(RuntimeInputTest, AGameReplacedWhileHandlingARecordOutlivesItsHandler)
{
    InputProbeGame* first = MakeGame();
    InitRuntime();
    InputProbeGame* second = nullptr;
    // The counter is static and shared between tests, so it is zeroed before the game object is
    // replaced.
    InputProbeGame::destroyedWhileHandling = 0;
    // MakeGame replaces the game object while the runtime is still inside a call to the old one.
    // After that only second may be used; first is gone once its handler returns.
    first->whileHandling = [&] {
        if (!second)
            second = MakeGame();
    };
    RuntimeFrameDriver frames(*runtime);
    frames.input = [&] {
        for (int32_t key : {65, 66, 67})
            runtime->OnKey(key, true);
    };
    frames.afterTick = [&] {
        EXPECT_EQ(InputProbeGame::destroyedWhileHandling, 0);
        ASSERT_NE(second, nullptr);
        // Key 65 goes to the first game, whose handler creates the second. Keys 66 and 67 must
        // then reach the second, so delivery has to look up the game object for each record.
        EXPECT_EQ(second->keyCodes, (std::vector<int32_t>{66, 67}));
    };
    frames.RunFrame(0.01f, 0.01f);
    frames.Finish();

    // The same past the queue.
    InputProbeGame* third = nullptr;
    second->whileHandling = [&] {
        if (!third)
            third = MakeGame();
    };
    // SendInputEvent calls the game directly, so it has to keep the old object alive by itself and
    // cannot rely on the queue's delivery to do so.
    GameInputEvent event;
    runtime->SendInputEvent(event);
    EXPECT_EQ(InputProbeGame::destroyedWhileHandling, 0);
    EXPECT_NE(third, nullptr);
}

TEST_F(RuntimeInputTest, AGameReplacedInItsOwnTickOutlivesTheTick)
{
    InputProbeGame* first = MakeGame();
    InitRuntime();
    InputProbeGame* second = nullptr;
    InputProbeGame::destroyedWhileHandling = 0;
    first->whileTicking = [&] {
        if (!second)
            second = MakeGame();
    };
    RuntimeFrameDriver frames(*runtime);
    frames.input = [&] { runtime->OnKey(70, true); };
    frames.afterTick = [&] {
        EXPECT_EQ(InputProbeGame::destroyedWhileHandling, 0);
        ASSERT_NE(second, nullptr);
        // Key 70 was queued before the tick, yet the replacement gets it: the game's own tick runs
        // before the queue is delivered.
        EXPECT_EQ(second->keyCodes, (std::vector<int32_t>{70}));  // the queue goes to the new game
    };
    frames.RunFrame(0.01f, 0.01f);
    frames.Finish();
}

TEST_F(RuntimeInputTest, SendInputEventBypassesTheQueue)
{
    GameInputEvent event;
    event.keyCode = 13;
    // The record is dropped, not kept for later: the game made next sees one event, the one from
    // the second call.
    runtime->SendInputEvent(event);                  // no game object: nothing
    InputProbeGame* game = MakeGame();
    runtime->SendInputEvent(event);
    ASSERT_EQ(game->events.size(), 1u);
    EXPECT_EQ(game->events[0].keyCode, 13);
    EXPECT_TRUE(runtime->inputQueue.IsEmpty());
}

// The scripts read the record by offset.
TEST_F(RuntimeInputTest, QueuedFieldsLandAtTheirOffsets)
{
    runtime->OnGamepadAxis(3, 1, 0.5f, 0.25f);
    runtime->OnKey(17, true);
    // Both addresses are taken after the last push, so the queue does not change while they are in
    // use.
    const auto* axis = reinterpret_cast<const uint8_t*>(&runtime->inputQueue[0]);
    const auto* key = reinterpret_cast<const uint8_t*>(&runtime->inputQueue[1]);
    // Copying with memcpy reads the bytes without the alignment and aliasing rules that a cast
    // pointer would have to meet.
    auto intAt = [](const uint8_t* p, int offset) {
        int32_t v;
        std::memcpy(&v, p + offset, 4);
        return v;
    };
    auto floatAt = [](const uint8_t* p, int offset) {
        float v;
        std::memcpy(&v, p + offset, 4);
        return v;
    };
    EXPECT_EQ(intAt(axis, 0), 3);
    EXPECT_EQ(intAt(axis, 4), 1);
    EXPECT_EQ(floatAt(axis, 12), 0.5f);
    EXPECT_EQ(floatAt(axis, 16), 0.25f);
    // The key record still holds -1 in its gamepad and stick fields, so a script reading offsets 0
    // and 4 can tell that no gamepad was involved.
    EXPECT_EQ(intAt(key, 0), -1);
    EXPECT_EQ(intAt(key, 4), -1);
    EXPECT_EQ(intAt(key, 36), 17);
    EXPECT_EQ(key[40], 1);
    EXPECT_EQ(key[41], 0);
}

}  // namespace
