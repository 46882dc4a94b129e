/*
 * Turns window requests into messages that a window manager picks up from the root window.
 * Maximising, fullscreen and activation share one helper, which fills a client message and flushes
 * it out, while iconifying uses Xlib's own call. Nothing here waits for the manager, so a true
 * result does not mean the window has changed yet.
 */
#include "app/os/OsX11WindowManager.h"

#include <X11/Xatom.h>

#include "app/os/OsX11Property.h"
namespace {

// a, b and c fill the first data words, whose meaning depends on type: for _NET_WM_STATE the
// action and up to two state atoms, for _NET_ACTIVE_WINDOW the source and a timestamp.
bool SendX11RootMessage(::Display* display, ::Window window, const char* type, long a, long b, long c)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = 1;                     // the source: a normal application
    // The event goes to the root, with window only naming the target, because a window manager
    // selects these substructure masks there.
    const bool sent = XSendEvent(display, DefaultRootWindow(display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XFlush(display);
    return sent;
}

}  // namespace

bool X11WindowManager::Iconify(::Display* display, ::Window window)
{
    const bool sent = XIconifyWindow(display, window, DefaultScreen(display)) != 0;
    XFlush(display);
    return sent;
}

bool X11WindowManager::SetMaximized(::Display* display, ::Window window, bool maximized)
{
    constexpr long kRemove = 0;
    constexpr long kAdd = 1;
    return SendX11RootMessage(display, window, "_NET_WM_STATE", maximized ? kAdd : kRemove,
                              long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                              long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
}

bool X11WindowManager::SetFullscreen(::Display* display, ::Window window, bool fullscreen)
{
    constexpr long kRemove = 0;
    constexpr long kAdd = 1;
    return SendX11RootMessage(display, window, "_NET_WM_STATE", fullscreen ? kAdd : kRemove,
                              long(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)), 0);
}

void X11WindowManager::Activate(::Display* display, ::Window window)
{
    if (Supports(display, "_NET_ACTIVE_WINDOW")) {
        SendX11RootMessage(display, window, "_NET_ACTIVE_WINDOW", 1, CurrentTime, 0);
        return;
    }
    // Only a viewable window can take the focus, so the map request goes first.
    XMapRaised(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
}

bool X11WindowManager::HasFocus(::Display* display, ::Window window)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == window;
}

bool X11WindowManager::Supports(::Display* display, const char* hint)
{
    // True looks a name up without creating it: None means no client has interned it, so the hint
    // cannot be listed.
    const ::Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const ::Atom wanted = XInternAtom(display, hint, True);
    if (supported == None || wanted == None)
        return false;
    return X11Property(display, DefaultRootWindow(display), supported, 4096, false, XA_ATOM).HasAtom(wanted);
}
