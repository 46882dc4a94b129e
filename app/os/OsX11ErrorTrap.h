#pragma once
// X11ErrorTrap: while one lives, X protocol errors are recorded instead of
// ending the process (Xlib's default handler exits). Requests that may fail
// for reasons outside the program (a vanished peer window, a refused mode)
// run under a trap. Main thread only; traps do not nest.
#include <X11/Xlib.h>

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(::Display* display);       // flushes earlier requests first
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    unsigned char FirstError();                      // after a round trip: the first error code, 0 when none

private:
    ::Display* display_;
    int (*previous_)(::Display*, XErrorEvent*);
};
