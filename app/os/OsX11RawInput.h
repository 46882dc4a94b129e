#pragma once
// X11RawInput: relative mouse input from XInput2's raw events on the root
// window, the counterpart of registered raw mouse input. XI_RawMotion gives a
// relative move (unaccelerated, fractions carried to the next event) when it
// is not zero; XI_RawButtonPress and Release give buttons 1 (left), 2
// (right) and 3 (middle) from X buttons 1, 3 and 2, and presses of buttons 4
// and 5 wheel notches +1 and -1. The caller grabs the pointer into the window.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

class GameApplication;

class X11RawInput {
public:
    X11RawInput(::Display* display, ::Window root);

    bool Start();                                    // false, with Error(), without XInput 2.0
    void Stop();
    bool IsActive() const { return active_; }
    unsigned Error() const { return error_; }        // the X error code of the failed start

    // True when event was one of raw input's; its records go to application.
    bool Handle(XEvent& event, GameApplication& application);

private:
    void HandleMotion(const XIRawEvent& raw, GameApplication& application);
    void HandleButton(int button, bool down, GameApplication& application);
    bool SelectRawEvents(bool on);

    ::Display* display_;
    ::Window root_;
    int opcode_ = -1;                                // XInput's major opcode, -1 before the first start
    bool active_ = false;
    unsigned error_ = 0;
    double carryX_ = 0.0;
    double carryY_ = 0.0;
};
