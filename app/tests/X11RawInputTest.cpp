// Relative mouse mode through XInput2 raw events, injected with XTest.
#include "app/tests/X11TestSupport.h"

#include <X11/extensions/XTest.h>

// Captures the mouse and checks which hooks the application records for motion, buttons and the
// wheel, and what changes on release. SetUp moves the pointer to 100, 100 and clears the hooks, so
// tests start from a known place. They inject on peer_, sync it so that the server has the events,
// and pump the window until the expected hook appears.
class X11RawInputTest : public X11ServicesTest {
protected:
    void SetUp() override
    {
        X11ServicesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(peer_, &event, &error, &major, &minor))
            GTEST_SKIP() << "no XTest";
        XTestFakeMotionEvent(peer_, DefaultScreen(peer_), 100, 100, CurrentTime);
        XSync(peer_, False);
        PumpUntil([this] { return Has("move 100 100"); });
        app_->TakeHooks();
    }
    // The condition never holds, so this pumps for about 300 ms and gives unwanted hooks time to
    // arrive before a test checks that there are none.
    void Settle() { PumpUntil([] { return false; }, 300); }
};

TEST_F(X11RawInputTest, RelativeMotionButtonsAndWheelComeFromRawEvents)
{
    ASSERT_TRUE(app_->CaptureMouse(true));
    ASSERT_TRUE(app_->GetFlags() & AppFlag::kRawInput);
    // The recorder has listened since before the window was created, so start-up must have logged
    // nothing either.
    EXPECT_EQ(log_.lines.size(), 0u);
    Settle();
    app_->TakeHooks();

    XTestFakeRelativeMotionEvent(peer_, 5, -3, CurrentTime);
    XSync(peer_, False);
    ASSERT_TRUE(PumpUntil([this] { return Has("relative 5 -3"); }));
    Settle();
    for (const std::string& hook : app_->TakeHooks())
        EXPECT_NE(hook.rfind("move ", 0), 0u) << hook;        // core motion gives nothing

    // X counts the middle button as 2 and the right one as 3, while the hooks have them the other
    // way round.
    const struct {
        unsigned int xButton;
        const char* down;
        const char* up;                                      // null: no release event
    } buttons[] = {{1, "button 1 1", "button 1 0"}, {3, "button 2 1", "button 2 0"},
                   {2, "button 3 1", "button 3 0"}, {4, "wheel 1.000000", nullptr}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.xButton);
        XTestFakeButtonEvent(peer_, b.xButton, True, CurrentTime);
        XTestFakeButtonEvent(peer_, b.xButton, False, CurrentTime);
        XSync(peer_, False);
        ASSERT_TRUE(PumpUntil([&] { return Has(b.down) && (!b.up || Has(b.up)); }));
        Settle();
        const std::vector<std::string> hooks = app_->TakeHooks();
        EXPECT_EQ(hooks.size(), 2u);                         // press and release, or notch and step
    }
}

TEST_F(X11RawInputTest, ReleasingPutsThePointerBack)
{
    ASSERT_TRUE(app_->CaptureMouse(true));
    XTestFakeRelativeMotionEvent(peer_, 20, 7, CurrentTime);
    XSync(peer_, False);
    ASSERT_TRUE(PumpUntil([this] { return Has("relative 20 7"); }));
    ASSERT_TRUE(app_->ReleaseMouse());
    EXPECT_FALSE(app_->GetFlags() & (AppFlag::kRawInput | AppFlag::kRelativeMouse));
    int32_t x = 0;
    int32_t y = 0;
    window_->ReadPointer(x, y);
    // Back at the place from before the capture, without the 20, 7 moved meanwhile. The next
    // motion of 4, 4 therefore ends at 104, 104.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);

    // Raw events stop with the mode: motion is a plain move again.
    app_->TakeHooks();
    XTestFakeRelativeMotionEvent(peer_, 4, 4, CurrentTime);
    XSync(peer_, False);
    ASSERT_TRUE(PumpUntil([this] { return Has("move 104 104"); }));
    EXPECT_FALSE(Has("relative 4 4"));
}
