/*
 * Runs one game window on an X connection of its own, whether created here or adopted from the
 * caller. Create and Adopt fill a State and meet in SetUpX11Window, which makes the services,
 * shows the window and gives it the focus. PumpEvents then drains the queue and routes each event
 * to the application or to the service it belongs to. A window id of 0 in the State marks a closed
 * window: the pump stops and reports it, while the connection stays open until the destructor.
 * ForwardToInstance works without a window, handing a message to a running instance, whose pump
 * receives it.
 */
#include "app/os/OsX11Window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <climits>
#include <cstring>
#include <ctime>
#include <span>

#include "app/application/GameApplication.h"
#include "app/application/HandOverMessage.h"
#include "app/os/OsKeySyms.h"
#include "app/os/OsKeyText.h"
#include "app/os/OsX11Clipboard.h"
#include "app/os/OsX11Displays.h"
#include "app/os/OsX11DragDrop.h"
#include "app/os/OsX11ErrorTrap.h"
#include "app/os/OsX11Property.h"
#include "app/os/OsX11RawInput.h"
#include "app/os/OsX11WindowManager.h"
#include "core/system/Profiler.h"

// Has no destructor that closes the connection, so failed set-ups and ~X11AppWindow must do so
// themselves. window becomes 0 once it is destroyed or given back, long before display is closed.
struct X11AppWindow::State {
    ::Display* display = nullptr;
    ::Window window = 0;
    ::Atom deleteWindow = 0;
    ::Atom protocols = 0;
    ::Atom handOver = 0;
    XIM inputMethod = nullptr;
    // Stays null when no input method opens or it gives no context; typed text is then read as
    // Latin-1.
    XIC inputContext = nullptr;
    ::Cursor invisibleCursor = 0;
    // The last size known; PumpEvents compares each ConfigureNotify with it to tell a resize from
    // a mere move.
    int32_t width = 0;
    int32_t height = 0;
    bool iconified = false;
    bool adopted = false;                            // the caller's window: never destroyed here
    // Its destructor restores display modes over the connection, so it has to be reset before
    // XCloseDisplay.
    std::unique_ptr<X11Displays> displays;
    std::unique_ptr<X11RawInput> rawInput;
    std::unique_ptr<X11Clipboard> clipboard;
    std::unique_ptr<X11DragDrop> dragDrop;
};

namespace {

// StructureNotifyMask brings the configure, map and unmap events, and PropertyChangeMask those the
// clipboard handles. Client messages and selection events arrive without being selected.
constexpr long kX11WindowEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                     PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                                     PropertyChangeMask;
// Counts pauses of one millisecond each, so the wait lasts about two seconds or somewhat longer.
constexpr int kX11MapWaitMs = 2000;

// The title is stored twice: _NET_WM_NAME as UTF-8 for window managers that read it, and WM_NAME
// with the same bytes. FindX11GameWindow compares the latter through XFetchName, which accepts
// only type STRING, so that type must stay.
void SetX11Title(X11AppWindow::State& s, const char* title)
{
    const ::Atom utf8 = XInternAtom(s.display, "UTF8_STRING", False);
    const ::Atom netName = XInternAtom(s.display, "_NET_WM_NAME", False);
    const int length = int(std::strlen(title));
    XChangeProperty(s.display, s.window, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), length);
    XChangeProperty(s.display, s.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), length);
}

// FindX11GameWindow recognises the game's windows by this class. Xlib only reads the strings, but
// the struct's fields are not const, hence the casts.
void SetX11Class(X11AppWindow::State& s)
{
    XClassHint hint;
    hint.res_name = const_cast<char*>(kGameWindowClass);
    hint.res_class = const_cast<char*>(kGameWindowClass);
    XSetClassHint(s.display, s.window, &hint);
}

// Waits until the server shows the window, so that it can take the focus.
void WaitUntilViewable(X11AppWindow::State& s)
{
    // Mapping is only a request that a window manager may carry out later, and the server refuses
    // the focus to a window that is not viewable. Polling the attributes leaves the event queue
    // untouched, so the MapNotify is still there for PumpEvents.
    for (int waited = 0; waited < kX11MapWaitMs; ++waited) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(s.display, s.window, &attributes) && attributes.map_state == IsViewable)
            return;
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Keypad keys take their NumLock meaning while NumLock is on.
KeySym UnshiftedKeySym(X11AppWindow::State& s, XKeyEvent& key)
{
    // Index 0 is the key without Shift, so Shift+A is still the A key. The keypad's 7 key has
    // XK_KP_Home at index 0 and XK_KP_7 at index 1: the first is returned with NumLock off, the
    // second with it on.
    const KeySym first = XLookupKeysym(&key, 0);
    if (IsKeypadKey(first) || (first >= XK_KP_Home && first <= XK_KP_Delete)) {
        const KeySym numeric = XLookupKeysym(&key, 1);
        // NumLock is taken to be on Mod2, its usual place in X modifier maps.
        const unsigned int numLock = Mod2Mask;
        if ((key.state & numLock) && IsKeypadKey(numeric))
            return numeric;
    }
    return first;
}

void DispatchX11Characters(X11AppWindow::State& s, XKeyEvent& key, GameApplication& application)
{
    KeySym ignored = 0;
    // Fills the buffer it is given and returns the length, with true when the text did not fit;
    // the length is then the number of bytes needed. The two branches give different encodings, so
    // the choice of encoding below must test the same inputContext.
    const auto lookup = [&](std::span<char> buffer) -> OsKeyText::LookupResult {
        const int size = int(buffer.size());
        if (!s.inputContext)
            return {XLookupString(&key, buffer.data(), size, &ignored, nullptr), false};
        Status status = 0;
        const int length = Xutf8LookupString(s.inputContext, &key, buffer.data(), size, &ignored, &status);
        if (status == XBufferOverflow)
            return {length, true};
        // The other statuses mean a key symbol without text or nothing at all, so the empty result
        // is returned.
        if (status == XLookupChars || status == XLookupBoth)
            return {length, false};
        return {};
    };
    const OsKeyText::Encoding encoding = s.inputContext ? OsKeyText::Encoding::kUtf8 : OsKeyText::Encoding::kLatin1;
    for (int32_t codePoint : OsKeyText::ReadCharacters(lookup, encoding))
        application.HandleEvent(InputEvent::Character(codePoint));
}

void DispatchX11Key(X11AppWindow::State& s, XKeyEvent& key, GameApplication& application)
{
    const bool down = key.type == KeyPress;
    const int32_t code = OsKeySyms::KeyFromKeySym(uint32_t(UnshiftedKeySym(s, key)));
    // A key with no code here can still type a character, so only the key event is skipped.
    if (code != 0)
        application.HandleEvent(InputEvent::Key(code, down));
    // Text belongs to presses; Xutf8LookupString is not defined for releases. The key event goes
    // first, its characters after it.
    if (down)
        DispatchX11Characters(s, key, application);
}

void DispatchX11Button(const XButtonEvent& button, GameApplication& application)
{
    // In raw mode X11RawInput delivers buttons and wheel, so passing these on too would count each
    // click twice.
    if (application.GetFlags() & AppFlag::kRawInput)
        return;
    const bool down = button.type == ButtonPress;
    switch (button.button) {
    case Button1: application.HandleEvent(InputEvent::MouseButtonEvent(MouseButton::kLeft, down)); break;
    case Button3: application.HandleEvent(InputEvent::MouseButtonEvent(MouseButton::kRight, down)); break;
    case Button2: application.HandleEvent(InputEvent::MouseButtonEvent(MouseButton::kMiddle, down)); break;
    // A notch comes as a press and a release; counting only the press gives one step for each
    // notch.
    case Button4:
        if (down)
            application.HandleEvent(InputEvent::MouseWheel(1.0f));
        break;
    case Button5:
        if (down)
            application.HandleEvent(InputEvent::MouseWheel(-1.0f));
        break;
    default: break;                                  // 6 and 7: horizontal wheel, ignored
    }
}

// The message comes from another process: at most its bytes, up to the first NUL.
void ReceiveX11HandOver(X11AppWindow::State& s, GameApplication& application)
{
    // The property is deleted as it is read, ready for the next message. The inner block frees
    // Xlib's copy before the application is called. A value that is not in bytes or does not
    // decode is dropped, and the window is then not raised.
    String message;
    {
        const X11Property value(s.display, s.window, s.handOver, X11AppWindow::kMaxHandOverBytes / 4, true,
                                AnyPropertyType);
        if (!value.data || value.format != 8 || !DecodeHandOverMessage(value.data, int32_t(value.count), message))
            return;
    }
    application.OnCopyData(message);
    XMapRaised(s.display, s.window);
    XSetInputFocus(s.display, s.window, RevertToParent, CurrentTime);
}

// Windows of the game class whose title is title, among the top-level ones.
::Window FindX11GameWindow(::Display* display, const char* title)
{
    const ::Window root = DefaultRootWindow(display);
    ::Window* windows = nullptr;
    unsigned long count = 0;
    bool fromList = false;
    // True asks for an existing atom only, so None means no client has ever used the name and
    // there is no list to read.
    const ::Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
        ::Atom type = 0;
        int format = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                               &remaining, &data) == Success && data && format == 32) {
            // This buffer and the one from XQueryTree are both Xlib's, so a single XFree at the
            // end serves either source.
            windows = reinterpret_cast<::Window*>(data);
            fromList = true;
        } else if (data) {
            XFree(data);
        }
    }
    // Without a client list the root's direct children are searched instead. A window manager that
    // wraps windows in frames puts its frames there, which is why the list is preferred.
    if (!fromList) {
        ::Window rootReturn = 0;
        ::Window parent = 0;
        unsigned int children = 0;
        if (!XQueryTree(display, root, &rootReturn, &parent, &windows, &children))
            return 0;
        count = children;
    }
    ::Window found = 0;
    for (unsigned long i = 0; i < count && !found; ++i) {
        XClassHint hint = {};
        // Windows without a class, such as many helper windows, are passed over.
        if (!XGetClassHint(display, windows[i], &hint))
            continue;
        const bool gameClass = hint.res_class && std::strcmp(hint.res_class, kGameWindowClass) == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        char* name = nullptr;
        // The title is fetched only for windows of the right class, which saves a round trip for
        // the others. The loop stops at the first match.
        if (gameClass && XFetchName(display, windows[i], &name) && name) {
            if (std::strcmp(name, title) == 0)
                found = windows[i];
            XFree(name);
        }
    }
    if (windows)
        XFree(windows);
    return found;
}

// An adopted window needs only the atoms: its own WM_PROTOCOLS property is left as its owner set
// it.
void InternX11Protocols(X11AppWindow::State& s)
{
    s.protocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
    s.deleteWindow = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
}

// What a created and an adopted window share: input, the services, shown with the focus.
void SetUpX11Window(X11AppWindow::State& s)
{
    const int screen = DefaultScreen(s.display);
    s.handOver = XInternAtom(s.display, X11AppWindow::kHandOverProperty, False);
    s.clipboard = std::make_unique<X11Clipboard>(s.display, s.window);
    s.dragDrop = std::make_unique<X11DragDrop>(s.display, s.window);
    Bool detectable = False;
    // While a key is held, the server then sends repeated presses without a release between them,
    // so a held key does not look like one being tapped.
    XkbSetDetectableAutoRepeat(s.display, True, &detectable);
    s.inputMethod = XOpenIM(s.display, nullptr, nullptr, nullptr);
    // The style asks for no drawing of composed text by the program. The context is tied to this
    // window, so DestroyX11Window drops it before the window goes.
    if (s.inputMethod)
        s.inputContext = XCreateIC(s.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                   s.window, XNFocusWindow, s.window, nullptr);
    s.displays = std::make_unique<X11Displays>(s.display, RootWindow(s.display, screen));
    s.rawInput = std::make_unique<X11RawInput>(s.display, RootWindow(s.display, screen));
    // The order matters: mapping, waiting until the window is viewable, and only then the focus.
    XMapRaised(s.display, s.window);
    WaitUntilViewable(s);
    XSetInputFocus(s.display, s.window, RevertToParent, CurrentTime);
    XSync(s.display, False);
}

// Only one client may select button presses on a window: the owner of an
// adopted window may have, and this connection then goes without them.
bool SelectX11AdoptedInput(X11AppWindow::State& s)
{
    X11ErrorTrap trap(s.display);
    XWindowAttributes attributes;
    // A window id that does not exist raises an X error; under the trap it becomes a plain failure
    // instead of ending the process.
    if (!XGetWindowAttributes(s.display, s.window, &attributes) || trap.FirstError() != 0)
        return false;
    s.width = attributes.width;
    s.height = attributes.height;
    // When another client already selects button presses, the server refuses the whole mask and
    // not just that bit, so the second call is needed to get the other events. No error was
    // recorded up to here, so one found now comes from this request.
    XSelectInput(s.display, s.window, kX11WindowEventMask);
    if (trap.FirstError() != 0)
        XSelectInput(s.display, s.window, kX11WindowEventMask & ~ButtonPressMask);
    return true;
}

// Runs when the window is closed in PumpEvents and again from the destructor; the second time both
// inputContext and window are empty and nothing is destroyed twice. An adopted window is left
// standing and only its event selection is dropped.
void DestroyX11Window(X11AppWindow::State& s)
{
    if (s.inputContext)
        XDestroyIC(s.inputContext);
    s.inputContext = nullptr;
    if (s.window && s.adopted) {
        X11ErrorTrap trap(s.display);                // the owner may have destroyed it
        XSelectInput(s.display, s.window, NoEventMask);
    } else if (s.window) {
        XDestroyWindow(s.display, s.window);
    }
    // Ends the loop in PumpEvents and makes the methods that test the window refuse from now on.
    s.window = 0;
    XFlush(s.display);
}

}  // namespace

std::unique_ptr<X11AppWindow> X11AppWindow::Create(const char* title, int32_t width, int32_t height,
                                                   String& failure)
{
    auto state = std::make_unique<State>();
    State& s = *state;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) {
        failure = "no X display";
        return nullptr;
    }
    const int screen = DefaultScreen(s.display);
    s.window = XCreateSimpleWindow(s.display, RootWindow(s.display, screen), 0, 0, unsigned(width), unsigned(height),
                                   0, BlackPixel(s.display, screen), BlackPixel(s.display, screen));
    if (!s.window) {
        // State does not close its connection, so each failure after XOpenDisplay has to.
        XCloseDisplay(s.display);
        failure = "no window";
        return nullptr;
    }
    s.width = width;
    s.height = height;
    // Events are selected before the window is mapped, so that its first MapNotify is not missed.
    XSelectInput(s.display, s.window, kX11WindowEventMask);
    SetX11Class(s);
    SetX11Title(s, title);
    InternX11Protocols(s);
    // With this set, the window manager asks by message when the user closes the window; without
    // it, it would cut the program's connection.
    XSetWMProtocols(s.display, s.window, &s.deleteWindow, 1);
    SetUpX11Window(s);
    return std::unique_ptr<X11AppWindow>(new X11AppWindow(std::move(state)));
}

std::unique_ptr<X11AppWindow> X11AppWindow::Adopt(uint32_t window, String& failure)
{
    auto state = std::make_unique<State>();
    State& s = *state;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) {
        failure = "no X display";
        return nullptr;
    }
    // The id comes from the caller and is used on a new connection. Ids are valid across the
    // clients of one server, so the window may belong to another connection or process.
    s.window = ::Window(window);
    s.adopted = true;
    // The zero test comes first, so no request is sent for an empty id.
    if (!window || !SelectX11AdoptedInput(s)) {
        XCloseDisplay(s.display);
        failure = "no window";
        return nullptr;
    }
    InternX11Protocols(s);
    SetUpX11Window(s);
    return std::unique_ptr<X11AppWindow>(new X11AppWindow(std::move(state)));
}

X11AppWindow::X11AppWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11AppWindow::~X11AppWindow()
{
    // Order matters: the input context goes in DestroyX11Window, before its input method is
    // closed, and displays and clipboard are reset while the connection is open. rawInput and
    // dragDrop declare no destructor and can go later with the State.
    State& s = *state_;
    DestroyX11Window(s);
    if (s.invisibleCursor)
        XFreeCursor(s.display, s.invisibleCursor);
    if (s.inputMethod)
        XCloseIM(s.inputMethod);
    s.displays.reset();
    s.clipboard.reset();
    XCloseDisplay(s.display);
}

uint32_t X11AppWindow::NativeWindow() const
{
    return uint32_t(state_->window);
}

void* X11AppWindow::NativeDisplay() const
{
    return state_->display;
}

// The visual is asked of the server rather than stored, which works for an adopted window too. 0
// means the window is gone or the request failed.
uint32_t X11AppWindow::NativeVisual() const
{
    XWindowAttributes attributes;
    if (!state_->window || !XGetWindowAttributes(state_->display, state_->window, &attributes))
        return 0;
    return uint32_t(XVisualIDFromVisual(attributes.visual));
}

// Called by a second process over a short-lived connection. The result tells whether a running
// instance was found; a size below 1 or above kMaxHandOverBytes sends nothing but does not change
// it.
bool X11AppWindow::ForwardToInstance(const char* title, const char* bytes, int32_t size)
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window window = FindX11GameWindow(display, title);
    if (window && size > 0 && size <= kMaxHandOverBytes) {
        const ::Atom handOver = XInternAtom(display, kHandOverProperty, False);
        // The property goes before the message. The server handles one connection's requests in
        // order, so the bytes are in place when the receiver gets the message. They belong to the
        // receiver's window and outlast this connection.
        XChangeProperty(display, window, handOver, XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes), size);
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = handOver;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(kHandOverTag);
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return window != 0;
}

bool X11AppWindow::PumpEvents(GameApplication& application)
{
    State& s = *state_;
    // The window is tested on each turn because a close handled below destroys it with events
    // still queued.
    while (s.window && XPending(s.display)) {
        XEvent event;
        XNextEvent(s.display, &event);
        // The input method takes the events it needs to compose text; passing them on as well
        // would type the raw keys too.
        if (XFilterEvent(&event, None))
            continue;
        ProfileScope scope("GameWindowProc");
        switch (event.type) {
        case KeyPress:
        case KeyRelease: DispatchX11Key(s, event.xkey, application); break;
        case ButtonPress:
        case ButtonRelease: DispatchX11Button(event.xbutton, application); break;
        case MotionNotify:
            // Raw mode reports movement as relative moves, so absolute positions are held back,
            // here and when the pointer leaves.
            if (!(application.GetFlags() & AppFlag::kRawInput))
                application.HandleEvent(InputEvent::MouseMove(event.xmotion.x, event.xmotion.y));
            break;
        case LeaveNotify:
            // INT_MIN in both axes is a position outside the window, so nothing stays under the
            // pointer after it has left.
            if (!(application.GetFlags() & AppFlag::kRawInput))
                application.HandleEvent(InputEvent::MouseMove(INT_MIN, INT_MIN));
            break;
        case ConfigureNotify:
            // A mere move also sends this event. The size is stored before OnResize, so a repeat
            // with the same size is not reported again.
            if (!s.iconified && (event.xconfigure.width != s.width || event.xconfigure.height != s.height)) {
                s.width = event.xconfigure.width;
                s.height = event.xconfigure.height;
                application.OnResize(s.width, s.height);
            }
            break;
        case GenericEvent: s.rawInput->Handle(event, application); break;
        case SelectionRequest:
        case SelectionClear:
        case PropertyNotify: s.clipboard->Handle(event); break;
        case SelectionNotify: s.dragDrop->Handle(event, application); break;
        case MapNotify: s.iconified = false; break;
        case UnmapNotify: s.iconified = true; break;
        case FocusIn:
        case FocusOut:
            // Grabs move the focus for a moment; only real changes count.
            if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed)
                application.OnActivate(event.type == FocusIn);
            break;
        case ClientMessage:
            // Drag and drop gets the first look and returns false for messages that are not
            // XDND's, which then go on to the tests below.
            if (s.dragDrop->Handle(event, application))
                break;
            // Both the type and the tag must match before the property is read.
            if (event.xclient.message_type == s.handOver && event.xclient.data.l[0] == long(kHandOverTag)) {
                ReceiveX11HandOver(s, application);
                break;
            }
            // When CanClose refuses, the request is dropped and the window stays.
            if (event.xclient.message_type == s.protocols && ::Atom(event.xclient.data.l[0]) == s.deleteWindow &&
                application.CanClose()) {
                application.HandleWindowDestroyed();  // the window still exists, as during WM_DESTROY
                DestroyX11Window(s);
            }
            break;
        default: break;
        }
    }
    return s.window != 0;
}

// Sends the window the message a window manager would send, so the close takes the same path
// through PumpEvents, with CanClose still able to refuse. True means the request was sent, not
// that the window is closed.
bool X11AppWindow::RequestClose()
{
    State& s = *state_;
    if (!s.window)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = s.window;
    event.xclient.message_type = s.protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(s.deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(s.display, s.window, False, NoEventMask, &event) != 0;
    XFlush(s.display);
    return sent;
}

// Only pushes buffered requests out to the server; no picture is exchanged here.
void X11AppWindow::SwapBuffers()
{
    XFlush(state_->display);
}

void X11AppWindow::EnterFullscreenStyle(int32_t x, int32_t y, int32_t width, int32_t height)
{
    State& s = *state_;
    const ::Atom wmState = XInternAtom(s.display, "_NET_WM_STATE", False);
    const ::Atom fullscreen = XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False);
    // The property for a window not managed (yet), the message for one that is.
    XChangeProperty(s.display, s.window, wmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    X11WindowManager::SetFullscreen(s.display, s.window, true);
    // Position and size are also set directly, so they do not depend on a window manager acting on
    // the fullscreen state.
    XMoveResizeWindow(s.display, s.window, x, y, unsigned(width), unsigned(height));
    XFlush(s.display);
}

void X11AppWindow::ApplyWindowedStyle(bool resizable, int32_t width, int32_t height)
{
    State& s = *state_;
    const ::Atom wmState = XInternAtom(s.display, "_NET_WM_STATE", False);
    XDeleteProperty(s.display, s.window, wmState);
    X11WindowManager::SetFullscreen(s.display, s.window, false);
    XSizeHints* hints = XAllocSizeHints();
    // XAllocSizeHints returns a zeroed struct. For a resizable window it is written with no flags,
    // which lifts limits left by an earlier fixed size; a fixed 800x600 gets 800x600 as both
    // minimum and maximum.
    if (hints) {
        if (!resizable) {
            // The fixed-size style: the window manager keeps this size.
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
        }
        XSetWMNormalHints(s.display, s.window, hints);
        XFree(hints);
    }
    // Comes after the hints, so that limits from a former fixed size do not hold the window back.
    XResizeWindow(s.display, s.window, unsigned(width), unsigned(height));
    XFlush(s.display);
}

// Returns once the request is sent. The stored size and OnResize follow when PumpEvents sees the
// ConfigureNotify.
bool X11AppWindow::SetClientSize(int32_t width, int32_t height)
{
    State& s = *state_;
    if (!s.window)
        return false;
    XResizeWindow(s.display, s.window, unsigned(width), unsigned(height));
    XFlush(s.display);
    return true;
}

bool X11AppWindow::Minimize()
{
    return state_->window && X11WindowManager::Iconify(state_->display, state_->window);
}

bool X11AppWindow::Maximize()
{
    State& s = *state_;
    if (!s.window)
        return false;
    // An iconified window is unmapped, so it is mapped first and its state changed afterwards.
    // iconified itself changes only when the MapNotify is pumped.
    if (s.iconified)
        XMapWindow(s.display, s.window);
    return X11WindowManager::SetMaximized(s.display, s.window, true);
}

bool X11AppWindow::Restore()
{
    State& s = *state_;
    if (!s.window)
        return false;
    if (s.iconified)
        XMapRaised(s.display, s.window);
    return X11WindowManager::SetMaximized(s.display, s.window, false);
}

// Reflects the map and unmap events pumped so far, so it can lag behind the screen until
// PumpEvents runs.
bool X11AppWindow::IsMinimized()
{
    return state_->iconified;
}

bool X11AppWindow::HasFocus()
{
    return state_->window && X11WindowManager::HasFocus(state_->display, state_->window);
}

void X11AppWindow::Activate()
{
    if (state_->window)
        X11WindowManager::Activate(state_->display, state_->window);
}

// This is the whole X screen, which spans the monitors when several are joined into one.
bool X11AppWindow::GetDesktopSize(int32_t& width, int32_t& height)
{
    State& s = *state_;
    const int screen = DefaultScreen(s.display);
    width = DisplayWidth(s.display, screen);
    height = DisplayHeight(s.display, screen);
    return true;
}

void X11AppWindow::ListDisplays(Array<DisplayRecord>& displays)
{
    state_->displays->List(displays);
}

void X11AppWindow::EnumerateDisplayModes(int32_t display, Array<DisplayMode>& modes)
{
    state_->displays->Modes(display, modes);
}

bool X11AppWindow::ChangeDisplayMode(int32_t display, const DisplayMode& mode)
{
    return state_->displays->Change(display, mode);
}

// The display index is not used: each CRTC changed so far goes back to its saved setup.
void X11AppWindow::RestoreDisplayMode(int32_t)
{
    state_->displays->RestoreAll();
}

bool X11AppWindow::CapturePointer()
{
    State& s = *state_;
    // Naming the window as the one to confine to keeps the pointer inside it. With owner events
    // off, positions are reported relative to this window. The grab fails while another client
    // holds the pointer or the window is not viewable.
    return XGrabPointer(s.display, s.window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                        GrabModeAsync, GrabModeAsync, s.window, None, CurrentTime) == GrabSuccess;
}

bool X11AppWindow::ReleasePointer()
{
    XUngrabPointer(state_->display, CurrentTime);
    // Flushed so that the pointer is free at once rather than when the next requests happen to go
    // out.
    XFlush(state_->display);
    return true;
}

bool X11AppWindow::StartRawInput()
{
    return state_->rawInput->Start();
}

uint32_t X11AppWindow::RawInputError()
{
    return state_->rawInput->Error();
}

void X11AppWindow::StopRawInput()
{
    state_->rawInput->Stop();
}

// Coordinates are relative to the window's top left corner, so a pointer outside gives negative
// values or values beyond its size.
void X11AppWindow::ReadPointer(int32_t& x, int32_t& y)
{
    State& s = *state_;
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(s.display, s.window, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    x = windowX;
    y = windowY;
}

void X11AppWindow::WarpPointer(int32_t x, int32_t y)
{
    State& s = *state_;
    // With no source window the pointer moves wherever it is now; x and y are relative to the
    // window, as in ReadPointer. The server reports the jump as ordinary motion, so a MotionNotify
    // can follow.
    XWarpPointer(s.display, None, s.window, 0, 0, 0, 0, x, y);
    XFlush(s.display);
}

bool X11AppWindow::SetClipboardText(const String& text)
{
    // The clipboard works through the window, so once that is gone text is refused here and an
    // empty String is returned below.
    return state_->window && state_->clipboard->SetText(text);
}

String X11AppWindow::GetClipboardText()
{
    return state_->window ? state_->clipboard->GetText() : String();
}

void X11AppWindow::AcceptDroppedFiles(bool accept)
{
    if (state_->window)
        state_->dragDrop->SetAccepting(accept);
}

int32_t X11AppWindow::ClipboardChunkBytes() const
{
    return state_->clipboard->ChunkBytes();
}

void X11AppWindow::SetCursorVisible(bool visible)
{
    State& s = *state_;
    if (visible) {
        XUndefineCursor(s.display, s.window);
    } else {
        // Made at the first hiding and kept for later ones; the destructor frees it.
        if (!s.invisibleCursor) {
            const char empty = 0;
            // A single clear bit serves as both image and mask. A clear mask bit draws nothing, so
            // the colour does not matter. The pixmap can be freed at once because the cursor does
            // not depend on it afterwards.
            const Pixmap pixmap = XCreateBitmapFromData(s.display, s.window, &empty, 1, 1);
            XColor black = {};
            s.invisibleCursor = XCreatePixmapCursor(s.display, pixmap, pixmap, &black, &black, 0, 0);
            XFreePixmap(s.display, pixmap);
        }
        XDefineCursor(s.display, s.window, s.invisibleCursor);
    }
    XFlush(s.display);
}
