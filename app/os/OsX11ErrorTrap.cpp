/*
 * Swaps in a handler that keeps the first error code in one global; the XSync calls on entry and
 * exit make sure each error reaches the handler in force when its request was made.
 */
#include "app/os/OsX11ErrorTrap.h"

namespace {

unsigned char g_x11TrappedError = 0;

int RecordX11Error(::Display*, XErrorEvent* error)
{
    if (g_x11TrappedError == 0)
        g_x11TrappedError = error->error_code;
    return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(::Display* display) : display_(display)
{
    XSync(display_, False);
    g_x11TrappedError = 0;
    previous_ = XSetErrorHandler(RecordX11Error);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

unsigned char X11ErrorTrap::FirstError()
{
    XSync(display_, False);
    return g_x11TrappedError;
}
