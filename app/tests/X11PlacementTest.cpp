// Placement requests of the main window. Xvfb runs no window manager: the
// peer connection listens on the root as one would and plays its part.
#include "app/tests/X11TestSupport.h"

// Checks that requests to minimise, maximise, restore, raise and resize the main window reach the
// X server, as seen from a second connection. The base fixture makes the application and its
// window, then SetUp selects substructure events on the root, which is where messages for a window
// manager arrive. A test makes a request on app_ and pumps until peer_ sees the message or the new
// state. TearDown drops the selection and empties the queue, because the peer connection is shared
// with later tests.
class X11PlacementTest : public X11ServicesTest {
protected:
    void SetUp() override
    {
        X11ServicesTest::SetUp();
        // A skip or failure in the base returns from the base's SetUp alone, so it has to be asked
        // for here before peer_ is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        XSelectInput(peer_, DefaultRootWindow(peer_), SubstructureNotifyMask);
        XSync(peer_, False);
    }
    void TearDown() override
    {
        if (peer_) {
            XSelectInput(peer_, DefaultRootWindow(peer_), NoEventMask);
            XSync(peer_, False);
            while (XPending(peer_)) {
                XEvent ignored;
                XNextEvent(peer_, &ignored);
            }
        }
        X11ServicesTest::TearDown();
    }
    // The next client message of type name about the window, as the manager sees it.
    bool ReceiveRootMessage(const char* name, XClientMessageEvent& message)
    {
        const ::Atom type = XInternAtom(peer_, name, False);
        // Events that do not match are thrown away, so messages must be asked for in the order in
        // which they were sent.
        return PumpUntil([&] {
            while (XPending(peer_)) {
                XEvent event;
                XNextEvent(peer_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == type &&
                    event.xclient.window == window_->NativeWindow()) {
                    message = event.xclient;
                    return true;
                }
            }
            return false;
        });
    }
};

TEST_F(X11PlacementTest, MinimiseMaximiseAndRestoreAskTheManager)
{
    XClientMessageEvent message = {};
    ASSERT_TRUE(app_->Minimize());
    ASSERT_TRUE(ReceiveRootMessage("WM_CHANGE_STATE", message));
    EXPECT_EQ(message.data.l[0], IconicState);

    const long vertical = long(XInternAtom(peer_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    const long horizontal = long(XInternAtom(peer_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    const struct {
        bool (GameApplication::*request)();
        long action;                                 // 1 add, 0 remove
    } requests[] = {{&GameApplication::Maximize, 1}, {&GameApplication::Restore, 0}};
    for (const auto& r : requests) {
        SCOPED_TRACE(r.action);
        ASSERT_TRUE((app_.get()->*r.request)());
        // Both axes are expected in one message, so a single receive covers the whole request.
        ASSERT_TRUE(ReceiveRootMessage("_NET_WM_STATE", message));
        EXPECT_EQ(message.data.l[0], r.action);
        EXPECT_EQ(message.data.l[1], vertical);
        EXPECT_EQ(message.data.l[2], horizontal);
    }
}

TEST_F(X11PlacementTest, BringToFrontRestoresAMinimisedWindowOrTakesTheFocus)
{
    const ::Window window = window_->NativeWindow();
    // The manager's answer to a minimise request: the window is unmapped.
    XUnmapWindow(peer_, window);
    XSync(peer_, False);
    // IsMinimized follows the events the window has pumped, so the unmap must be seen before
    // BringToFront can act on it.
    ASSERT_TRUE(PumpUntil([&] { return window_->IsMinimized(); }));
    EXPECT_TRUE(app_->BringToFront());
    ASSERT_TRUE(PumpUntil([&] { return !window_->IsMinimized(); }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(peer_, window, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);

    PumpUntil([&] {
        XWindowAttributes now;
        return XGetWindowAttributes(peer_, window, &now) && now.map_state == IsViewable;
    });
    // Takes the focus away from the window, so that the second BringToFront has something to win
    // back.
    XSetInputFocus(peer_, DefaultRootWindow(peer_), RevertToNone, CurrentTime);
    XSync(peer_, False);
    ASSERT_TRUE(PumpUntil([&] { return !app_->IsActive(); }));
    EXPECT_TRUE(app_->BringToFront());                        // no manager: raised and focused
    EXPECT_TRUE(PumpUntil([&] { return app_->IsActive(); }));
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(peer_, &focus, &revert);
    EXPECT_EQ(focus, window);
}

TEST_F(X11PlacementTest, SetSizeResizesTheClientArea)
{
    app_->SetSize(200, 150);
    // The new size is reported before any event is pumped, while the server's geometry below is
    // waited for.
    EXPECT_EQ(app_->GetWidth(), 200);
    EXPECT_EQ(app_->GetHeight(), 150);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(PumpUntil([&] {
        XGetGeometry(peer_, window_->NativeWindow(), &root, &x, &y, &width, &height, &border, &depth);
        return width == 200 && height == 150;
    }));
}
