// Large clipboard texts go between programs in INCR pieces, both ways. The
// peer connection plays the other program.
#include "app/tests/X11TestSupport.h"

#include <X11/Xatom.h>
#include <atomic>
#include <cstdio>

#include "app/os/OsX11Clipboard.h"

class X11ClipboardTest : public X11ServicesTest {
protected:
    // Numbered lines make a lost, doubled or swapped piece show in a comparison, and the two-byte
    // character may fall on a piece's border. Whole lines are added, so the text can be a few
    // bytes longer than asked.
    static std::string LargeText(size_t bytes)
    {
        std::string text;
        for (size_t i = 0; text.size() < bytes; ++i)
            text += "line " + std::to_string(i) + " \xc3\xa9\n";
        return text;
    }
    // The property's bytes, deleting it (an INCR piece read).
    static std::string TakeProperty(::Display* display, ::Window window, ::Atom property, ::Atom& type)
    {
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string bytes;
        // True deletes the property once it has been read to the end, which the owner sees as the
        // request for the next piece. The length counts units of four bytes, enough to take a
        // piece in one read. Only 8-bit data is returned; for the INCR announcement the type alone
        // matters.
        if (XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count,
                               &remaining, &data) == Success && data)
            bytes.assign(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
        if (data)
            XFree(data);
        return bytes;
    }
};

TEST_F(X11ClipboardTest, LargeTextIsServedInPieces)
{
    // Two full chunks and a remainder of a little over 1234 bytes make the three pieces expected
    // below.
    const std::string text = LargeText(size_t(window_->ClipboardChunkBytes()) * 2 + 1234);
    ASSERT_TRUE(app_->SetClipboardText(String(text.c_str())));

    const ::Window requestor = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the conversion is asked for, or the notifications that announce the pieces
    // could be missed.
    XSelectInput(peer_, requestor, PropertyChangeMask);
    const ::Atom property = XInternAtom(peer_, "PEER_PASTE", False);
    const ::Atom incr = XInternAtom(peer_, "INCR", False);
    XConvertSelection(peer_, XInternAtom(peer_, "CLIPBOARD", False), XInternAtom(peer_, "UTF8_STRING", False),
                      property, requestor, CurrentTime);
    XSync(peer_, False);
    XEvent event;
    ASSERT_TRUE(PumpUntil([&] { return XCheckTypedWindowEvent(peer_, requestor, SelectionNotify, &event); }));
    ASSERT_EQ(event.xselection.property, property);
    // The announcement itself changed the property. Left in the queue, that event would be taken
    // for the first piece.
    while (XCheckTypedWindowEvent(peer_, requestor, PropertyNotify, &event)) {
    }                                                        // the size's own change
    ::Atom type = 0;
    TakeProperty(peer_, requestor, property, type);          // the size; deleting it asks for the first piece
    EXPECT_EQ(type, incr);
    std::string received;
    int pieces = 0;
    for (bool ended = false; !ended;) {
        // Reading a piece deletes the property and causes an event too; the state tells those from
        // new pieces.
        ASSERT_TRUE(PumpUntil([&] {
            return XCheckTypedWindowEvent(peer_, requestor, PropertyNotify, &event) &&
                   event.xproperty.state == PropertyNewValue;
        }));
        const std::string piece = TakeProperty(peer_, requestor, property, type);
        XSync(peer_, False);
        // A piece of length zero ends the transfer and is not counted.
        ended = piece.empty();
        received += piece;
        pieces += !ended;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_TRUE(received == text);
    XDestroyWindow(peer_, requestor);
    XSync(peer_, False);
}

// The other owner serves through INCR from a thread of its own (the reader
// blocks in GetClipboardText meanwhile).
TEST_F(X11ClipboardTest, LargeTextOfAnotherOwnerIsGathered)
{
    const std::string text = LargeText(100000);
    std::atomic<bool> owned{false};
    std::atomic<int> pieces{0};
    // The thread opens a connection of its own, so no Display is shared between threads; the two
    // atomics carry the rest.
    std::thread owner([&] {
        ::Display* display = XOpenDisplay(nullptr);
        const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const ::Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const ::Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        // The server must know the new owner before the flag lets the main thread ask for the
        // text.
        XSync(display, False);
        owned = true;
        // Bounds the loop, so that the join below returns even if the reader gives up halfway.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XSelectionRequestEvent request = {};
        size_t offset = 0;
        bool started = false;
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < limit) {
            // XNextEvent would block without an event and the time limit would not be checked.
            if (!XPending(display)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest && !started) {
                request = event.xselectionrequest;
                // The reader's deletions are the signal to go on, so they are selected before the
                // property is written.
                XSelectInput(display, request.requestor, PropertyChangeMask);
                // Xlib takes data of format 32 as an array of long, whatever the size of long is.
                const long size = long(text.size());
                XChangeProperty(display, request.requestor, request.property, XInternAtom(display, "INCR", False), 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
                XEvent reply = {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
                started = true;
            } else if (event.type == PropertyNotify && started && event.xproperty.window == request.requestor &&
                       event.xproperty.atom == request.property && event.xproperty.state == PropertyDelete) {
                // Each deletion asks for one more piece of at most 7000 bytes. Once offset has
                // reached the end, length is 0: the empty property written then tells the reader
                // that the text is complete, and the loop ends.
                const size_t length = std::min<size_t>(7000, text.size() - offset);
                XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data() + offset), int(length));
                XFlush(display);
                offset += length;
                pieces += length != 0;
                done = length == 0;
            }
        }
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    });
    while (!owned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const String got = app_->GetClipboardText();
    owner.join();
    // Rounded up, as the last piece may be short: a little over 100000 bytes makes 15 pieces.
    EXPECT_EQ(pieces.load(), int((text.size() + 6999) / 7000));
    EXPECT_EQ(got.Length(), int32_t(text.size()));
    EXPECT_TRUE(std::string(got.CStr()) == text);
}

TEST_F(X11ClipboardTest, LargeTextReachesXclip)
{
    const std::string text = LargeText(size_t(window_->ClipboardChunkBytes()) + 5000);
    ASSERT_TRUE(app_->SetClipboardText(String(text.c_str())));
    std::string output;
    std::atomic<bool> done{false};
    std::thread paste([&] {
        // Error output is mixed in, so a failing xclip shows as a wrong text. The timeout ends it
        // if it gets no answer.
        FILE* pipe = popen("timeout 20 xclip -selection clipboard -o 2>&1", "r");
        if (pipe) {
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                output.append(buffer, n);
            pclose(pipe);
        }
        // Set even when popen failed, so that the main thread does not pump for the full time.
        done = true;
    });
    // The application serves xclip from this thread, so it has to keep pumping while the other
    // thread blocks in fread.
    PumpUntil([&] { return done.load(); }, 20000);
    paste.join();
    EXPECT_EQ(output.size(), text.size());
    EXPECT_TRUE(output == text);
}
