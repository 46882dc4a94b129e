// Another client's window adopted as the main window: events come through
// it, its class and title stay, and it outlives the application.
#include "app/tests/X11TestSupport.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The order around the base class matters: the window must exist before the base SetUp creates the
// application on it, and is destroyed only after the base TearDown has ended the application.
class X11AdoptTest : public X11ServicesTest {
protected:
    void SetUp() override
    {
        ::Display* peer = Peer();
        if (peer) {
            owned_ = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 200, 100, 0, 0, 0);
            XStoreName(peer, owned_, "owner's window");
            // The application uses another connection, so the server must have the window before
            // its id is handed over.
            XSync(peer, False);
            createSettings_.existingWindow = uint32_t(owned_);
        }
        X11ServicesTest::SetUp();
    }
    void TearDown() override
    {
        X11ServicesTest::TearDown();
        if (owned_) {
            XDestroyWindow(peer_, owned_);
            XSync(peer_, False);
        }
    }

    ::Window owned_ = 0;
};

TEST_F(X11AdoptTest, EventsComeThroughTheAdoptedWindow)
{
    EXPECT_EQ(window_->NativeWindow(), uint32_t(owned_));
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(peer_, owned_, &name));
    EXPECT_STREQ(name, "owner's window");
    XFree(name);
    // Faked keys go to the window with the focus, so they are sent only once the application is
    // active.
    ASSERT_TRUE(PumpUntil([this] { return app_->IsActive(); }));

    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(peer_, &event, &error, &major, &minor))
        GTEST_SKIP() << "no XTest";
    app_->TakeHooks();
    XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, XK_b), True, CurrentTime);
    XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, XK_b), False, CurrentTime);
    XSync(peer_, False);
    // The key hook reports 66, the code of a capital B, while the character is 98, a small b, as
    // no Shift is held.
    ASSERT_TRUE(PumpUntil([this] { return Has("key 66 0"); }));
    EXPECT_TRUE(Has("char 98"));
}

TEST_F(X11AdoptTest, AdoptedWindowOutlivesTheApplication)
{
    EndApplication();
    XWindowAttributes attributes;
    EXPECT_TRUE(XGetWindowAttributes(peer_, owned_, &attributes));
}

TEST_F(X11AdoptTest, MissingWindowFailsTheCreation)
{
    // One application per process: the fixture's goes first.
    EndApplication();
    app_ = std::make_unique<RecordingApplication>();
    Log::Get()->AddCallback(callback_);
    // An id that was valid once: after the sync the server no longer knows it, so adopting it must
    // fail.
    const ::Window gone = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(peer_, gone);
    XSync(peer_, False);
    AppCreateSettings settings = {"adopt nothing", 10, 10, 0, 0, uint32_t(gone)};
    EXPECT_FALSE(app_->Create(settings));
    EXPECT_FALSE(app_->HasWindow());
    EXPECT_EQ(log_.Count("Failed to create main window!"), 1);
}
