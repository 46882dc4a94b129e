// Displays through RandR on the test server: Xvfb offers one output with
// one mode, whose CRTC configuration can be set again.
#include "app/tests/X11TestSupport.h"

#include "app/os/OsX11WindowManager.h"

#include <X11/extensions/Xrandr.h>

class X11DisplaysTest : public X11ServicesTest {
protected:
    // The CRTC of the peer's view of the first active output.
    struct CrtcState {
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        // 0 means that no running CRTC was found; the tests then skip.
        RRMode mode = 0;
    };
    // Asks the server through the peer's connection, so the result does not depend on what the
    // application believes. CRTCs that are switched off have mode 0 and are passed over; without
    // resources the state stays all zero.
    CrtcState FirstCrtc()
    {
        CrtcState state;
        const ::Window root = DefaultRootWindow(peer_);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(peer_, root);
        for (int i = 0; resources && i < resources->ncrtc && state.mode == 0; ++i) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(peer_, resources, resources->crtcs[i]);
            if (crtc && crtc->mode != 0)
                state = {crtc->x, crtc->y, crtc->width, crtc->height, crtc->mode};
            if (crtc)
                XRRFreeCrtcInfo(crtc);
        }
        if (resources)
            XRRFreeScreenResources(resources);
        return state;
    }
};

TEST_F(X11DisplaysTest, OutputsBecomeTheDisplayList)
{
    const int screen = DefaultScreen(peer_);
    const CrtcState crtc = FirstCrtc();
    if (crtc.mode == 0)
        GTEST_SKIP() << "the X server drives no CRTC";
    ASSERT_GE(GameApplication::Displays().count, 1);
    // The list's first entry must describe the same rectangle as the first running CRTC.
    const DisplayRecord& first = GameApplication::Displays()[0];
    EXPECT_EQ(first.x, crtc.x);
    EXPECT_EQ(first.y, crtc.y);
    EXPECT_EQ(first.width, int32_t(crtc.width));
    EXPECT_EQ(first.height, int32_t(crtc.height));
    EXPECT_FALSE(first.name.IsEmpty());
    EXPECT_EQ(app_->GetDisplayCount(), GameApplication::Displays().count);

    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(app_->GetDisplaySize(width, height, 0));     // below 1: the root window
    EXPECT_EQ(width, DisplayWidth(peer_, screen));
    EXPECT_EQ(height, DisplayHeight(peer_, screen));
}

TEST_F(X11DisplaysTest, ModesCarryTheScreenDepthAndTheCurrentSize)
{
    const int screen = DefaultScreen(peer_);
    const CrtcState crtc = FirstCrtc();
    if (crtc.mode == 0)
        GTEST_SKIP() << "the X server drives no CRTC";
    Array<DisplayMode> modes;
    window_->EnumerateDisplayModes(-1, modes);
    ASSERT_GE(modes.count, 1);
    bool current = false;
    for (const DisplayMode& mode : modes) {
        EXPECT_EQ(mode.bitsPerPixel, DefaultDepth(peer_, screen));
        EXPECT_FALSE(mode.rotated);
        EXPECT_GE(mode.refresh, 0);
        // At least one listed mode must have the size the CRTC shows now, or the current setting
        // could not be chosen again.
        current = current || (mode.width == int32_t(crtc.width) && mode.height == int32_t(crtc.height));
    }
    EXPECT_TRUE(current);
    Array<DisplayMode> outside;
    window_->EnumerateDisplayModes(GameApplication::Displays().count + 3, outside);   // an unknown display: the screen
    // For a display past the list's end the result is one mode with the size of the whole screen,
    // not an empty list.
    ASSERT_EQ(outside.count, 1);
    EXPECT_EQ(outside[0].width, DisplayWidth(peer_, screen));
}

TEST_F(X11DisplaysTest, CrtcIsSetAgainAndRestored)
{
    const CrtcState before = FirstCrtc();
    if (before.mode == 0)
        GTEST_SKIP() << "the X server drives no CRTC";
    DisplayMode mode;
    ASSERT_TRUE(app_->FindDisplayMode(int32_t(before.width), int32_t(before.height), 0, mode, false));
    // The mode has the CRTC's present size, so setting it succeeds and must leave the same mode in
    // place, both before and after the restore.
    EXPECT_TRUE(window_->ChangeDisplayMode(-1, mode));
    EXPECT_EQ(FirstCrtc().mode, before.mode);
    window_->RestoreDisplayMode(-1);
    const CrtcState after = FirstCrtc();
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.width, before.width);

    // A width 17 pixels off the current one, 1297 for 1280 for example, is expected to match no
    // mode and must be refused.
    const DisplayMode missing = {int32_t(before.width) + 17, int32_t(before.height), mode.bitsPerPixel, 0, false};
    EXPECT_FALSE(window_->ChangeDisplayMode(0, missing));
    // Displays count from 0 here, so the count itself is the first index that is out of range.
    EXPECT_FALSE(window_->ChangeDisplayMode(GameApplication::Displays().count, mode));
}

TEST_F(X11DisplaysTest, FullscreenAtTheScreenSizeAndTheFallBack)
{
    const CrtcState crtc = FirstCrtc();
    if (crtc.mode == 0)
        GTEST_SKIP() << "the X server drives no CRTC";
    // Fullscreen needs a mode of the window's size, so the window first takes the size the CRTC
    // already has.
    app_->OnResize(int32_t(crtc.width), int32_t(crtc.height));
    ::Display* display = static_cast<::Display*>(window_->NativeDisplay());
    // Takes the focus away from the window, so that the HasFocus check below can only pass through
    // the switch itself. It goes over the window's own connection and thus reaches the server
    // before the requests of SetFullscreen.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(app_->SetFullscreen(true));
    EXPECT_TRUE(app_->IsFullscreen());
    XSync(display, False);
    EXPECT_TRUE(X11WindowManager::HasFocus(display, window_->NativeWindow())) << "the switch brings the window forward";
    EXPECT_EQ(log_.Count("Failed to enter fullscreen mode, falling back to windowed"), 0);
    EXPECT_TRUE(app_->SetFullscreen(false));
    EXPECT_FALSE(app_->IsFullscreen());
    // Leaving fullscreen must give the mode found at the start.
    EXPECT_EQ(FirstCrtc().mode, crtc.mode);

    // No mode is expected to have this size, so the switch falls back to a window. SetFullscreen
    // still returns true; callers learn the outcome from IsFullscreen, and the log gets its one
    // line.
    app_->OnResize(1000, 700);
    EXPECT_TRUE(app_->SetFullscreen(true));
    EXPECT_FALSE(app_->IsFullscreen());
    EXPECT_EQ(log_.Count("Failed to enter fullscreen mode, falling back to windowed"), 1);
}
