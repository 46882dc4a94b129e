#pragma once
// X11Property: one read of a window property (XGetWindowProperty) with what
// the server returned; the value is freed when the read goes out of scope.
// A failed request leaves read false and data null.
#include <X11/Xlib.h>

class X11Property {
public:
    // maxLongs: the longest value read, in 32-bit units; deleteAfter removes
    // the property once it was read whole.
    X11Property(::Display* display, ::Window window, ::Atom property, long maxLongs, bool deleteAfter,
                ::Atom requestedType);
    ~X11Property();
    X11Property(const X11Property&) = delete;
    X11Property& operator=(const X11Property&) = delete;

    bool HasAtom(::Atom wanted) const;               // a list of 32-bit atoms holding wanted

    bool read = false;                               // the request succeeded
    ::Atom type = 0;
    int format = 0;                                  // 8, 16 or 32 bits per item
    unsigned long count = 0;                         // items
    unsigned long remaining = 0;                     // bytes left unread
    unsigned char* data = nullptr;
};
