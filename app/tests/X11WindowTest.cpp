// The main window on a real X server (Xvfb in the test run), with input
// injected through XTest from a second connection. Skips with "no X display"
// where none can be opened.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "app/tests/X11TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The services fixture's window and connection, the connection also
// injecting input through XTest.
class X11ShellTest : public X11ServicesTest {
protected:
    // Set in the constructor because the base's SetUp creates the window from these settings.
    X11ShellTest() { createSettings_.title = "x11 shell test"; }

    void SetUp() override
    {
        int event = 0, error = 0, major = 0, minor = 0;
        // Asked before the base's SetUp, so a skip here leaves no application behind and app_
        // stays null for TearDown.
        if (!Peer() || !XTestQueryExtension(Peer(), &event, &error, &major, &minor))
            GTEST_SKIP() << "no X display";
        X11ServicesTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        injector_ = peer_;
        MovePointer(100, 100);
        // Waits for the hook of this first move, so that it is cleared below and does not turn up
        // in a test's own list.
        PumpUntil([this] { return Has("move 100 100"); });
        app_->TakeHooks();
    }

    // Sends the key that carries the symbol, without modifiers: a test that wants a shifted
    // character presses Shift itself.
    void Key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(injector_, XKeysymToKeycode(injector_, sym), down, CurrentTime);
        // The sync makes the server take the event before the test goes on to pump the window.
        XSync(injector_, False);
    }
    void Button(unsigned int button, bool down)
    {
        XTestFakeButtonEvent(injector_, button, down, CurrentTime);
        XSync(injector_, False);
    }
    void MovePointer(int x, int y)
    {
        XTestFakeMotionEvent(injector_, DefaultScreen(injector_), x, y, CurrentTime);
        XSync(injector_, False);
    }

    ::Display* injector_ = nullptr;
};

TEST_F(X11ShellTest, WindowHasTheClassAndTitle)
{
    XClassHint hint = {};
    ASSERT_TRUE(XGetClassHint(injector_, window_->NativeWindow(), &hint));
    EXPECT_STREQ(hint.res_class, kGameWindowClass);
    // Xlib allocates both strings for the caller, so both are freed.
    XFree(hint.res_name);
    XFree(hint.res_class);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(injector_, window_->NativeWindow(), &name));
    EXPECT_STREQ(name, "x11 shell test");
    XFree(name);
    EXPECT_FALSE(app_->Create(320, 240, 0, "second"));     // one window per application
    EXPECT_STREQ(app_->GetTitle().CStr(), "x11 shell test");
}

TEST_F(X11ShellTest, KeysGiveCodesAndCharacters)
{
    Key(XK_a, true);
    Key(XK_a, false);
    ASSERT_TRUE(PumpUntil([this] { return Has("key 65 0"); }));
    // The key code is that of the capital letter, 65, whatever the modifiers, and the character is
    // the typed one, 97 for a small a. Waiting for the release, the last hook, means the earlier
    // ones are in.
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"key 65 1", "char 97", "key 65 0"}));

    Key(XK_Shift_L, true);
    Key(XK_1, true);
    Key(XK_1, false);
    Key(XK_Shift_L, false);
    ASSERT_TRUE(PumpUntil([this] { return Has("key 1 0"); }));
    // Character 33 is the exclamation mark, so this expects a layout with it above the 1.
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"key 1 1", "key 49 1", "char 33", "key 49 0", "key 1 0"}));
}

TEST_F(X11ShellTest, HeldKeyRepeatsPressesWithoutReleases)
{
    Key(XK_b, true);
    // Long enough for the server's auto-repeat to start.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Key(XK_b, false);
    ASSERT_TRUE(PumpUntil([this] { return Has("key 66 0"); }));
    const std::vector<std::string> hooks = app_->TakeHooks();
    // X reports a repeat as a release and a press in turn. The application should pass on the
    // presses and keep the single real release.
    EXPECT_GT(std::count(hooks.begin(), hooks.end(), "key 66 1"), 1);
    EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "key 66 0"), 1);
}

TEST_F(X11ShellTest, PointerButtonsWheelAndLeaving)
{
    MovePointer(10, 20);
    ASSERT_TRUE(PumpUntil([this] { return Has("move 10 20"); }));
    app_->TakeHooks();
    // In X's numbers this is left, right, middle, which the hooks report as 1, 2, 3.
    for (unsigned int button : {1u, 3u, 2u}) {
        Button(button, true);
        Button(button, false);
    }
    Button(4, true);
    Button(4, false);
    ASSERT_TRUE(PumpUntil([this] { return Has("steps 1"); }));
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"button 1 1", "button 1 0", "button 2 1", "button 2 0",
                                                            "button 3 1", "button 3 0", "wheel 1.000000", "steps 1"}));
    // Outside the 320 by 240 window. Leaving is reported as a move to INT_MIN on both axes.
    MovePointer(600, 500);
    const std::string left = "move " + std::to_string(INT_MIN) + " " + std::to_string(INT_MIN);
    EXPECT_TRUE(PumpUntil([&] { return Has(left); }));
}

TEST_F(X11ShellTest, CloseAsksCanCloseThenEndsTheLoop)
{
    app_->allowClose = false;
    ASSERT_TRUE(app_->Close());
    PumpUntil([] { return false; });              // two seconds of events
    EXPECT_NE(window_->NativeWindow(), 0u);
    EXPECT_FALSE(Has("destroy"));

    app_->allowClose = true;
    int drained = 0;
    // Posted before the loop runs, so the count shows that the loop carries out deferred calls,
    // and this one once.
    PostDeferredCall.Invoke(DeferredCall::FromLambda([&drained] { ++drained; }));
    ASSERT_TRUE(app_->Close());
    EXPECT_EQ(app_->RunMainLoop(), 0);
    EXPECT_EQ(drained, 1);
    EXPECT_TRUE(Has("destroy"));
}

TEST_F(X11ShellTest, AltF4Closes)
{
    Key(XK_Alt_L, true);
    Key(XK_F4, true);
    Key(XK_F4, false);
    Key(XK_Alt_L, false);
    EXPECT_TRUE(PumpUntil([this] { return Has("destroy"); }));
    // 115 is the code of F4: the press that closes the window is not handed on as a key.
    EXPECT_FALSE(Has("key 115 1"));
}

TEST_F(X11ShellTest, LosingTheFocusReleasesHeldInput)
{
    Key(XK_c, true);
    Button(1, true);
    ASSERT_TRUE(PumpUntil([this] { return Has("button 1 1"); }));
    app_->TakeHooks();
    XSetInputFocus(injector_, DefaultRootWindow(injector_), RevertToNone, CurrentTime);
    XSync(injector_, False);
    ASSERT_TRUE(PumpUntil([this] { return Has("activated 0"); }));
    // What was held is released first and the loss of focus is reported last, so the application
    // is still active when it gets the releases.
    EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"button 1 0", "key 67 0", "activated 0"}));
    // The server still counts both as held. Letting go here keeps them from being down in the next
    // test.
    Button(1, false);
    Key(XK_c, false);
}

TEST_F(X11ShellTest, HandOverReachesTheRunningInstance)
{
    EXPECT_TRUE(app_->ForwardToRunningInstance("x11 shell test", "open level 2"));
    ASSERT_TRUE(PumpUntil([this] { return Has("copy open level 2"); }));
    app_->TakeHooks();
    EXPECT_TRUE(app_->ForwardToRunningInstance("", ""));       // own title; an empty message only looks
    EXPECT_FALSE(app_->ForwardToRunningInstance("another title", "x"));
    // Waits out the full default time, as an absent message can be shown only by giving it the
    // chance to arrive.
    PumpUntil([] { return false; });
    EXPECT_TRUE(app_->TakeHooks().empty());
}

// The property as another program may write it: its bytes only, up to the
// first NUL; an empty one delivers nothing.
TEST_F(X11ShellTest, HandOverPropertyIsReadWithinItsBytes)
{
    const ::Window window = window_->NativeWindow();
    const ::Atom property = XInternAtom(injector_, X11AppWindow::kHandOverProperty, False);
    // The explicit lengths matter for the second case: without one the string would end at its
    // zero byte and the bytes "cd" would never be written.
    const struct {
        std::string bytes;
        const char* delivered;                    // null: nothing
    } cases[] = {{std::string("hello", 5), "copy hello"}, {std::string("ab\0cd", 5), "copy ab"}, {"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Format 8 makes the count one of bytes, and no closing zero is written. The reader has to
        // take the length from the property.
        XChangeProperty(injector_, window, property, XInternAtom(injector_, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                        int(c.bytes.size()));
        // The property is written first and the message follows on the same connection, so the
        // text is in place when the window hears of it.
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = property;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 0xFADE;
        XSendEvent(injector_, window, False, NoEventMask, &event);
        XSync(injector_, False);
        if (c.delivered) {
            EXPECT_TRUE(PumpUntil([&] { return Has(c.delivered); }));
        } else {
            PumpUntil([] { return false; });
        }
        const std::vector<std::string> hooks = app_->TakeHooks();
        // One hook for a delivered text, and none at all for the empty property.
        EXPECT_EQ(hooks.size(), c.delivered ? 1u : 0u);
    }
}

// Runs command through the shell and returns what it printed, while the
// caller keeps pumping (the command may ask this window for the clipboard).
class X11CommandRun {
public:
    explicit X11CommandRun(std::string command)
        : thread_([this, command] {
              // If the shell cannot be started the output stays empty and the run still counts as
              // done, so a waiting caller is not held up.
              FILE* pipe = popen(command.c_str(), "r");
              if (pipe) {
                  char buffer[256];
                  size_t n = 0;
                  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                      output_.append(buffer, n);
                  pclose(pipe);
              }
              // Set after the last write to output_. A caller that has seen Done() return true may
              // therefore read Output() without a lock.
              done_ = true;
          })
    {
    }
    // Blocks until the command ends, with nobody pumping the window meanwhile, so callers wait for
    // Done() first. The timeout in their commands bounds the wait when that fails.
    ~X11CommandRun() { thread_.join(); }
    bool Done() const { return done_; }
    const std::string& Output() const { return output_; }

private:
    std::string output_;
    std::atomic<bool> done_{false};
    // Declared last because the thread starts at once and writes to the two members above, which
    // must exist by then.
    std::thread thread_;
};

TEST_F(X11ShellTest, ClipboardTextReachesOtherProgramsAndBack)
{
    // Contains a two-byte and a three-byte UTF-8 character, so a conversion to a narrower encoding
    // would show.
    const std::string text = "h\xc3\xa9llo \xe2\x9c\x93";
    ASSERT_TRUE(app_->SetClipboardText(String(text.c_str())));
    {
        X11CommandRun paste("timeout 10 xclip -selection clipboard -o 2>&1");
        // xclip gets the text from this window, which can answer only while its events are pumped.
        ASSERT_TRUE(PumpUntil([&] { return paste.Done(); }));
        EXPECT_EQ(paste.Output(), text);
    }
    EXPECT_EQ(std::string(app_->GetClipboardText().CStr()), text);   // own text while owning

    // Another owner: xclip serves one request and leaves.
    {
        // xclip goes to the background to serve: nothing holds the pipe.
        X11CommandRun copy("printf 'from xclip' | timeout 10 xclip -selection clipboard -i -loops 1 >/dev/null 2>&1");
        // The loop keeps asking because it cannot know when xclip has taken the clipboard. It
        // stops at the first match, as xclip serves a single request and a further read could come
        // back without the text.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        String got;
        while (got != "from xclip" && std::chrono::steady_clock::now() < limit) {
            window_->PumpEvents(*app_);
            got = app_->GetClipboardText();
        }
        EXPECT_STREQ(got.CStr(), "from xclip");
        // Lets the command finish while events are still pumped, before the destructor joins its
        // thread.
        PumpUntil([&] { return copy.Done(); });
    }
    EXPECT_TRUE(app_->SetClipboardText(String()));
    EXPECT_TRUE(app_->GetClipboardText().IsEmpty());
}
