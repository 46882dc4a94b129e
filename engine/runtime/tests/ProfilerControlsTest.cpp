// The profiler view's controls: keys, mouse, animation, text scale and the
// pointer's time, on hand-made rings.
#include <cmath>

#include "app/input/KeyCodes.h"
#include "engine/runtime/tests/ProfilerViewTestSupport.h"

// Drives a ProfilerView through its input methods and checks the fields they change. OnKey's
// result tells whether the key was used, and a released key is not. Scrolling, zoom and mode keys
// work without a pause, but moving between frames needs one, and the mouse needs the view both
// shown and paused. The tests write fields such as paused, cursorX and panX directly to reach a
// state, so the order of those writes and the input calls matters. Where rows are compared, the
// key must have rebuilt them from the rings.
TEST_F(ProfilerViewTest, RowScrollKeys)
{
    struct Row {
        int32_t key, firstRow, rowCount, expected;
    };
    // A press moves four rows, held within 0 and rowCount - 1: 9 - 4 gives 5, 3 - 4 stops at 0,
    // and 8 + 4 stops at 9 of 10. With no rows that upper bound would be -1, so the result has to
    // be 0, even from a stale 5.
    for (const Row& row : {Row{Key::kUp, 3, 10, 0}, Row{Key::kUp, 4, 10, 0}, Row{Key::kUp, 9, 10, 5},
                           Row{Key::kDown, 8, 10, 9}, Row{Key::kDown, 2, 10, 6}, Row{Key::kDown, 0, 0, 0},
                           Row{Key::kDown, 5, 0, 0}}) {
        view->rows.Clear();
        view->rows.Resize(row.rowCount);
        view->firstRow = row.firstRow;
        EXPECT_TRUE(view->OnKey(row.key, true));
        EXPECT_EQ(view->firstRow, row.expected) << row.key << " from " << row.firstRow << " of " << row.rowCount;
    }
}

TEST_F(ProfilerViewTest, TabCyclesTheModesAndRebuilds)
{
    ProfilerRings rings;
    FillSampleFrames(rings);
    ShowOn(rings);
    // Spans read as label begin-end/self: the outer A lasts 40 ticks but keeps 30, as the inner A
    // takes 10. Mode 2 orders by full duration, so A with 40 precedes B with 30 though their self
    // times are equal.
    const char* expected[] = {
        "main{A 110-150/30 B 160-190/30 C 195-196/1} main{A 120-130/10}",         // 1 from the start
        "main{A 110-150/30} main{B 160-190/30} main{A 120-130/10} main{C 195-196/1}",  // 2: by total
        "main{A 110-150/30} main{A 120-130/10} main{B 160-190/30} main{C 195-196/1}",  // 0
        "main{A 110-150/30 B 160-190/30 C 195-196/1} main{A 120-130/10}",         // 1 again
    };
    EXPECT_EQ(DescribeRows(view->rows), expected[0]);
    for (int32_t step = 1; step < 4; ++step) {
        EXPECT_TRUE(view->OnKey(Key::kTab, true));
        EXPECT_EQ(view->mode, (1 + step) % 3);
        EXPECT_EQ(DescribeRows(view->rows), expected[step]);
    }
}

TEST_F(ProfilerViewTest, KeysForPanZoomPauseAndLevel)
{
    view->Show();
    view->panX = 12.0f;
    view->panY = -3.0f;
    EXPECT_TRUE(view->OnKey(Key::kEnter, true));
    EXPECT_EQ(view->panX, 0.0f);
    EXPECT_EQ(view->panY, 0.0f);
    view->panX = 5.0f;
    EXPECT_TRUE(view->OnKey(Key::kNumEnter, true));
    EXPECT_EQ(view->panX, 0.0f);

    // Left divides the zoom by 1.1 and Right multiplies by it, so one of each returns to 20, give
    // or take rounding.
    EXPECT_TRUE(view->OnKey(Key::kLeft, true));
    EXPECT_DOUBLE_EQ(view->zoom, 20.0 / 1.1);
    EXPECT_TRUE(view->OnKey(Key::kRight, true));
    EXPECT_DOUBLE_EQ(view->zoom, 20.0);

    EXPECT_TRUE(view->OnKey(Key::kSpace, true));
    EXPECT_TRUE(view->paused);
    EXPECT_FALSE(view->OnKey(Key::kSpace, false));   // released keys are not used
    EXPECT_TRUE(view->paused);
    EXPECT_TRUE(view->OnKey(Key::kSpace, true));
    EXPECT_FALSE(view->paused);

    // Starting at 4 makes the change to 0 visible; a digit key sets the level to its own value.
    Profiler::SetMode(4);
    EXPECT_TRUE(view->OnKey('0', true));
    EXPECT_EQ(Profiler::GetMode(), 0);
    EXPECT_EQ(view->targetAlpha, 1.0f);              // the view stays open
    EXPECT_TRUE(view->OnKey('7', true));
    EXPECT_EQ(Profiler::GetMode(), 7);
    EXPECT_FALSE(view->OnKey('A', true));
    EXPECT_FALSE(view->OnKey(Key::kEscape, true));
}

TEST_F(ProfilerViewTest, PageKeysMoveTheSelectionOnlyWhilePaused)
{
    ProfilerRings rings;
    FillSampleFrames(rings);
    ShowOn(rings);
    EXPECT_FALSE(view->OnKey(Key::kPageUp, true));
    EXPECT_FALSE(view->OnKey(Key::kPageDown, true));
    EXPECT_EQ(view->selectedFrame, 0);

    // Set only after the rings are handed over, because SetProfilerData is ignored while paused.
    view->paused = true;
    EXPECT_TRUE(view->OnKey(Key::kPageDown, true));
    EXPECT_EQ(view->selectedFrame, 1);
    EXPECT_EQ(DescribeRows(view->rows), "main{D 250-260/10}");
    EXPECT_TRUE(view->OnKey(Key::kPageDown, true));
    EXPECT_TRUE(view->OnKey(Key::kPageDown, true));  // at the last complete frame
    EXPECT_EQ(view->selectedFrame, 2);
    // Frame 2 has no spans, so empty rows prove that D from frame 1 was cleared and not left over.
    EXPECT_TRUE(view->rows.IsEmpty());
    EXPECT_TRUE(view->OnKey(Key::kPageUp, true));
    EXPECT_TRUE(view->OnKey(Key::kPageUp, true));
    EXPECT_TRUE(view->OnKey(Key::kPageUp, true));
    EXPECT_EQ(view->selectedFrame, 0);
    EXPECT_EQ(DescribeRows(view->rows), "main{A 110-150/30 B 160-190/30 C 195-196/1} main{A 120-130/10}");

    // Without stamps there is no frame to select, so the key goes unused even while paused.
    RingQueue<uint64_t> none;
    view->frames = &none;
    EXPECT_FALSE(view->OnKey(Key::kPageDown, true));
}

TEST_F(ProfilerViewTest, MouseIsTakenOnlyWhileShownAndPaused)
{
    view->OnResize(1920, 1080);
    struct Row {
        bool shown, paused;
    };
    // These are the three states other than shown and paused together. Refused input must also
    // leave cursor, zoom and button as they were.
    for (const Row& row : {Row{false, false}, Row{true, false}, Row{false, true}}) {
        row.shown ? view->Show() : view->Hide();
        view->paused = row.paused;
        EXPECT_FALSE(view->OnMouseMove(10, 10));
        EXPECT_FALSE(view->OnMouseWheel(1.0f));
        EXPECT_FALSE(view->OnMouseButton(2, true));
        EXPECT_EQ(view->cursorX, 0);
        EXPECT_EQ(view->zoom, 20.0);
        EXPECT_FALSE(view->rightButton);
    }
    view->Show();
    view->paused = true;
    EXPECT_TRUE(view->OnMouseMove(5000, 30));        // clamped to the screen
    EXPECT_EQ(view->cursorX, 1919);
    EXPECT_EQ(view->cursorY, 30);
    // Moves are relative: 1919 - 6000 and 30 - 100 both stop at 0. No button is held, so the pan
    // stays put.
    EXPECT_TRUE(view->OnMouseMove(-6000, -100));
    EXPECT_EQ(view->cursorX, 0);
    EXPECT_EQ(view->cursorY, 0);
    EXPECT_EQ(view->panX, 0.0f);
    EXPECT_TRUE(view->OnMouseButton(2, true));       // right button drags
    EXPECT_TRUE(view->OnMouseMove(7, 9));
    EXPECT_EQ(view->panX, 7.0f);
    EXPECT_EQ(view->panY, 9.0f);
    EXPECT_TRUE(view->OnMouseButton(2, false));
    EXPECT_TRUE(view->OnMouseButton(1, true));
    EXPECT_TRUE(view->leftButton);
    EXPECT_FALSE(view->rightButton);
}

TEST_F(ProfilerViewTest, WheelZoomKeepsTheTimeUnderThePointer)
{
    view->OnResize(1920, 1080);
    view->Show();
    view->paused = true;
    view->panX = 24.0f;
    view->cursorX = 136 + 24;                        // the timeline's origin
    // Time 0 lies at x = 136 + panX = 160, right under the pointer, so zooming about it may not
    // change the pan. One notch multiplies the zoom by 1.3.
    EXPECT_TRUE(view->OnMouseWheel(1.0f));
    EXPECT_EQ(view->panX, 24.0f);
    EXPECT_DOUBLE_EQ(view->zoom, 20.0 * 1.3);

    view->cursorX = 600;
    const double before = view->CursorTime();
    // Two notches back divide by 1.3 squared, 1.69. The pointer's 440 px from time 0 shrink to
    // about 260, so panX has to grow from 24 to about 204 to hold the time.
    EXPECT_TRUE(view->OnMouseWheel(-2.0f));
    EXPECT_DOUBLE_EQ(view->zoom, 20.0 * 1.3 / 1.69);
    EXPECT_NEAR(view->CursorTime(), before, 1e-6);
}

TEST_F(ProfilerViewTest, CursorTimeAndTextScale)
{
    struct Row {
        int32_t width, height;
        float scale;
    };
    for (const Row& row : {Row{1920, 1080, 1.0f}, Row{2560, 2560, 2.0f}, Row{800, 600, 1.0f}}) {
        view->OnResize(row.width, row.height);
        EXPECT_EQ(view->textScale, row.scale) << row.width << " x " << row.height;
        view->panX = 10.0f;
        // The 136 px before the timeline scale with the text, but panX does not: at scale 2, time
        // 0 is at 272 + 10.
        view->cursorX = int32_t(136 * row.scale) + 10;
        EXPECT_DOUBLE_EQ(view->CursorTime(), 0.0);
        view->cursorX += 96;
        // At zoom 20 the screen's width spans 50 ms whatever the text scale, so 96 px are 2.5 ms
        // at 1920 wide and 1.875 ms at 2560.
        EXPECT_DOUBLE_EQ(view->CursorTime(), 96.0 / (row.width * 20.0) * 1000.0);
    }
}

TEST_F(ProfilerViewTest, TickFadesThenCountsTheHelpDown)
{
    view->Toggle();                                  // shown at once
    EXPECT_EQ(view->alpha, 1.0f);
    view->Tick(0.5f);
    EXPECT_FLOAT_EQ(view->helpTime, 19.5f);
    view->targetAlpha = 0.0f;
    // Alpha moves by 4 per second, so 0.125 s takes it from 1 to 0.5, and the help time stands
    // still during the fade.
    view->Tick(0.125f);
    EXPECT_FLOAT_EQ(view->alpha, 0.5f);
    EXPECT_FLOAT_EQ(view->helpTime, 19.5f);
    // A long step stops at the target, where 0.5 - 4 would be far below 0.
    view->Tick(1.0f);
    EXPECT_EQ(view->alpha, 0.0f);
    view->targetAlpha = 1.0f;
    view->Tick(0.1f);
    EXPECT_FLOAT_EQ(view->alpha, 0.4f);
    // At alpha 0.4 the view is still fading in, yet Toggle treats it as shown and hides it without
    // a fade.
    EXPECT_TRUE(view->Toggle() == false);            // hidden: both go to 0
    EXPECT_EQ(view->alpha, 0.0f);
    EXPECT_EQ(view->targetAlpha, 0.0f);
}

TEST_F(ProfilerViewTest, ZoomStaysWithinItsRange)
{
    // Enough presses to run past the bound, so exact equality shows a clamp. The keys work here
    // without Show.
    for (int32_t i = 0; i < 1000; ++i)
        view->OnKey(Key::kLeft, true);
    EXPECT_EQ(view->zoom, ProfilerView::kMinZoom);
    for (int32_t i = 0; i < 2000; ++i)
        view->OnKey(Key::kRight, true);
    EXPECT_EQ(view->zoom, ProfilerView::kMaxZoom);
    // Otherwise the wheel would be refused and the NaN check would pass without testing anything.
    view->Show();
    view->paused = true;
    // Ordered comparisons with NaN are false, so a plain range clamp can let it through, and
    // positions computed from a NaN zoom would be NaN too.
    view->OnMouseWheel(NAN);
    EXPECT_EQ(view->zoom, ProfilerView::kMaxZoom);
}
