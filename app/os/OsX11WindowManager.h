#pragma once
// Requests about a top-level window to the window manager (ICCCM and EWMH):
// minimise with XIconifyWindow, maximise, fullscreen and restore through
// _NET_WM_STATE,
// bring to front through _NET_ACTIVE_WINDOW where the manager supports it,
// else by raising the window and giving it the focus. Each request is true
// when it was sent; the manager decides what happens.
#include <X11/Xlib.h>

namespace X11WindowManager {

bool Iconify(::Display* display, ::Window window);
bool SetMaximized(::Display* display, ::Window window, bool maximized);
// A manager ignores _NET_WM_STATE written on a window it already manages.
bool SetFullscreen(::Display* display, ::Window window, bool fullscreen);
void Activate(::Display* display, ::Window window);
bool HasFocus(::Display* display, ::Window window);
bool Supports(::Display* display, const char* hint);     // listed in the root's _NET_SUPPORTED

}  // namespace X11WindowManager
