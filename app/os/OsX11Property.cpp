/*
 * Reads a property once in the constructor and frees the buffer in the destructor, so a pointer
 * taken from data must not outlive the object.
 */
#include "app/os/OsX11Property.h"

X11Property::X11Property(::Display* display, ::Window window, ::Atom property, long maxLongs, bool deleteAfter,
                         ::Atom requestedType)
{
    read = XGetWindowProperty(display, window, property, 0, maxLongs, deleteAfter ? True : False, requestedType,
                              &type, &format, &count, &remaining, &data) == Success;
}

X11Property::~X11Property()
{
    if (data)
        XFree(data);
}

bool X11Property::HasAtom(::Atom wanted) const
{
    // The format test guards the cast below: 8-bit items read as longs would run past the buffer.
    if (!read || !data || format != 32)
        return false;
    // Xlib hands 32-bit items over as longs.
    const unsigned long* atoms = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}
