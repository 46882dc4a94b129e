// Files dropped on the window through XDND: the peer connection is the drag
// source, owning XdndSelection and answering for text/uri-list.
#include "app/tests/X11TestSupport.h"

#include <X11/Xatom.h>

class X11DragDropTest : public X11ServicesTest {
protected:
    // Set in the constructor because the base SetUp reads the settings when it creates the
    // application.
    X11DragDropTest() { createSettings_.flags = AppFlag::kAcceptFiles; }

    void SetUp() override
    {
        X11ServicesTest::SetUp();
        // A return from the base SetUp does not mean that it succeeded. Leaving here keeps source_
        // at 0, and TearDown then skips the source's clean-up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Stands for the dragging program: its id goes into each message, and the replies and data
        // requests come back to it. It needs no mapping, as the drag is played by messages alone.
        source_ = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(peer_, Intern("XdndSelection"), source_, CurrentTime);
        XSync(peer_, False);
    }
    void TearDown() override
    {
        if (source_) {
            XDestroyWindow(peer_, source_);
            XSync(peer_, False);
            // Reads away late replies and requests, so that none of them stay in the peer's queue.
            while (XPending(peer_)) {
                XEvent ignored;
                XNextEvent(peer_, &ignored);
            }
        }
        X11ServicesTest::TearDown();
    }

    ::Atom Intern(const char* name) { return XInternAtom(peer_, name, False); }
    // The first data word names the source window in the messages sent here; the meaning of the
    // other four depends on the type.
    void Send(const char* type, long l1, long l2, long l3 = 0, long l4 = 0)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_->NativeWindow();
        event.xclient.message_type = Intern(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(source_);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(peer_, window_->NativeWindow(), False, NoEventMask, &event);
        XSync(peer_, False);
    }
    // Plays the source until a message of type arrives (answering data
    // requests with list meanwhile).
    bool ReceiveAtSource(const char* type, XClientMessageEvent& message, const std::string& list, int ms = 3000)
    {
        // The target asks for the data before it reports the end of the drop, so requests must be
        // answered while waiting. Messages of other types are read and dropped.
        const ::Atom wanted = Intern(type);
        return PumpUntil(
            [&] {
                while (XPending(peer_)) {
                    XEvent event;
                    XNextEvent(peer_, &event);
                    if (event.type == SelectionRequest)
                        AnswerRequest(event.xselectionrequest, list);
                    if (event.type == ClientMessage && event.xclient.message_type == wanted) {
                        message = event.xclient;
                        // Events behind the wanted message stay queued for the next call.
                        return true;
                    }
                }
                return false;
            },
            ms);
    }
    void AnswerRequest(const XSelectionRequestEvent& request, const std::string& list)
    {
        XEvent reply = {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that the conversion was refused. It stays for each target
        // except text/uri-list.
        reply.xselection.property = None;
        if (request.target == Intern("text/uri-list")) {
            // The data is written before the notification goes out, so the requestor finds it when
            // the event arrives.
            XChangeProperty(peer_, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(peer_, request.requestor, False, NoEventMask, &reply);
        XSync(peer_, False);
    }

    ::Window source_ = 0;
};

TEST_F(X11DragDropTest, WindowIsAwareOfVersionFive)
{
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(peer_, window_->NativeWindow(), Intern("XdndAware"), 0, 1, False, XA_ATOM, &type,
                                 &format, &count, &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(count, 1u);
    // Xlib returns 32-bit items as longs, so the version is read as one.
    EXPECT_EQ(*reinterpret_cast<const long*>(data), 5);
    XFree(data);
}

TEST_F(X11DragDropTest, DroppedUriListReachesOnDropFilesInOrder)
{
    const struct {
        const char* name;
        bool typeList;                               // the types in XdndTypeList instead of the message
    } ways[] = {{"types in the message", false}, {"types in XdndTypeList", true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const long uriList = long(Intern("text/uri-list"));
        if (way.typeList) {
            // The message has room for three types, and text/uri-list is not among those three.
            // The target finds it only by reading the property on the source window.
            const ::Atom types[] = {Intern("text/plain"), Intern("STRING"), Intern("TEXT"), Intern("UTF8_STRING"),
                                    Intern("text/uri-list")};
            XChangeProperty(peer_, source_, Intern("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(types), 5);
            // The top byte carries the protocol version, and the lowest bit says that there are
            // more than three types: 0x05000001.
            Send("XdndEnter", (5L << 24) | 1, long(Intern("text/plain")), long(Intern("STRING")), long(Intern("TEXT")));
        } else {
            Send("XdndEnter", 5L << 24, long(Intern("text/plain")), uriList);
        }
        // The pointer position is packed as x in the upper and y in the lower 16 bits, so this is
        // (10, 20).
        Send("XdndPosition", 0, (10L << 16) | 20, CurrentTime, long(Intern("XdndActionCopy")));
        XClientMessageEvent status = {};
        ASSERT_TRUE(ReceiveAtSource("XdndStatus", status, ""));
        EXPECT_EQ(::Window(status.data.l[0]), window_->NativeWindow());
        // The lowest bit is the target's consent; the last word names the action it will take.
        EXPECT_EQ(status.data.l[1] & 1, 1);
        EXPECT_EQ(::Atom(status.data.l[4]), Intern("XdndActionCopy"));

        Send("XdndDrop", 0, CurrentTime);
        XClientMessageEvent finished = {};
        // Of the five lines two survive: the comment, the http address and the file of another
        // host are left out. The empty host and localhost both mean this machine, and %20 becomes
        // a space.
        ASSERT_TRUE(ReceiveAtSource("XdndFinished", finished,
                                    "# dragged\r\nfile:///tmp/a%20b.map\r\nhttp://example.org/x\r\n"
                                    "file://localhost/home/u/c.txt\r\nfile://otherhost/d\r\n"));
        EXPECT_EQ(finished.data.l[1] & 1, 1);
        EXPECT_EQ(::Atom(finished.data.l[2]), Intern("XdndActionCopy"));
        // The source may hear of the end before the hook is recorded, so the test waits for it.
        // Taking the hooks also empties them for the second way.
        ASSERT_TRUE(PumpUntil([this] { return !app_->hooks.empty(); }));
        EXPECT_EQ(app_->TakeHooks(), (std::vector<std::string>{"drop /tmp/a b.map /home/u/c.txt"}));
    }
}

TEST_F(X11DragDropTest, OtherTypesAreRefused)
{
    Send("XdndEnter", 5L << 24, long(Intern("text/plain")), long(Intern("image/png")));
    Send("XdndPosition", 0, (10L << 16) | 20, CurrentTime, long(Intern("XdndActionCopy")));
    XClientMessageEvent status = {};
    ASSERT_TRUE(ReceiveAtSource("XdndStatus", status, ""));
    EXPECT_EQ(status.data.l[1] & 1, 0);
    // Without consent no action is named either.
    EXPECT_EQ(status.data.l[4], 0);
    // The source drops in spite of the refusal. The target must still answer with XdndFinished, or
    // a source would wait for it, but with the success bit clear and without calling the hook.
    Send("XdndDrop", 0, CurrentTime);
    XClientMessageEvent finished = {};
    ASSERT_TRUE(ReceiveAtSource("XdndFinished", finished, "file:///tmp/x\r\n"));
    EXPECT_EQ(finished.data.l[1] & 1, 0);
    EXPECT_TRUE(app_->TakeHooks().empty());
}

TEST_F(X11DragDropTest, LeaveEndsTheDragAndAnEmptyListDropsNothing)
{
    Send("XdndEnter", 5L << 24, long(Intern("text/uri-list")));
    Send("XdndLeave", 0, 0);
    Send("XdndDrop", 0, CurrentTime);                         // after the leave: ignored
    XClientMessageEvent message = {};
    // Nothing should come, so the wait runs to its end; a short limit keeps the test quick.
    EXPECT_FALSE(ReceiveAtSource("XdndFinished", message, "file:///tmp/x\r\n", 300));

    // This drag drops without any position message before it, and is still finished. Its list
    // names no local file, so it ends as a failure and the hook is not called.
    Send("XdndEnter", 5L << 24, long(Intern("text/uri-list")));
    Send("XdndDrop", 0, CurrentTime);
    ASSERT_TRUE(ReceiveAtSource("XdndFinished", message, "http://example.org/only\r\n"));
    EXPECT_EQ(message.data.l[1] & 1, 0);
    EXPECT_TRUE(app_->TakeHooks().empty());
}

TEST_F(X11DragDropTest, WithoutTheFlagTheWindowIsNoTarget)
{
    window_->AcceptDroppedFiles(false);
    // The window's connection has sent the deletion; the server takes it in its own time.
    EXPECT_TRUE(PumpUntil([&] {
        ::Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(peer_, window_->NativeWindow(), Intern("XdndAware"), 0, 1, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data);
        if (data)
            XFree(data);
        // Without the property the call hands back no data, which shows that the window no longer
        // offers itself.
        return data == nullptr;
    }));
    // A source that sends its messages all the same must get no answer.
    Send("XdndEnter", 5L << 24, long(Intern("text/uri-list")));
    Send("XdndPosition", 0, (10L << 16) | 20, CurrentTime, long(Intern("XdndActionCopy")));
    XClientMessageEvent status = {};
    EXPECT_FALSE(ReceiveAtSource("XdndStatus", status, "", 300));
}
