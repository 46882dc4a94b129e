/*
 * Selects raw XInput2 events on the root window and turns them into relative moves, buttons and
 * wheel notches. Start looks up the extension once, keeps its opcode and selects the events;
 * Handle uses that opcode to recognise them and passes them on while active_ is set. HandleMotion
 * keeps the fractions of moves between events, and Start clears them.
 */
#include "app/os/OsX11RawInput.h"

#include <cmath>

#include "app/application/GameApplication.h"
#include "app/os/OsX11ErrorTrap.h"

X11RawInput::X11RawInput(::Display* display, ::Window root) : display_(display), root_(root) {}

// Turning off sends the same request with an empty mask. error_ takes the result of the latest
// selection, 0 when it succeeded.
bool X11RawInput::SelectRawEvents(bool on)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    X11ErrorTrap trap(display_);
    XISelectEvents(display_, root_, &mask, 1);
    // Selecting events has no reply, so a refusal is seen only after the trap's round trip.
    error_ = trap.FirstError();
    return error_ == 0;
}

bool X11RawInput::Start()
{
    if (active_)
        return true;
    if (opcode_ < 0) {
        int event = 0;
        int error = 0;
        // A failed lookup puts opcode_ back to -1, so the next Start tries again and Handle claims
        // no events meanwhile.
        if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) {
            opcode_ = -1;
            error_ = BadRequest;                     // what the server answers an unknown extension's requests
            return false;
        }
        // A client announcing 2.0 gets no raw events of the master pointer
        // here; 2.1 and later deliver them.
        int major = 2;
        int minor = 2;
        if (XIQueryVersion(display_, &major, &minor) != Success) {
            opcode_ = -1;
            error_ = BadRequest;
            return false;
        }
    }
    carryX_ = carryY_ = 0.0;
    active_ = SelectRawEvents(true);
    return active_;
}

void X11RawInput::Stop()
{
    if (!active_)
        return;
    SelectRawEvents(false);
    active_ = false;
}

bool X11RawInput::Handle(XEvent& event, GameApplication& application)
{
    if (event.type != GenericEvent || opcode_ < 0 || event.xcookie.extension != opcode_)
        return false;
    // The event belongs to XInput even when its data cannot be fetched; there is nothing to free
    // then.
    if (!XGetEventData(display_, &event.xcookie))
        return true;
    // Events still queued when Stop ran are taken and freed, but not passed on.
    if (active_) {
        const XIRawEvent& raw = *static_cast<const XIRawEvent*>(event.xcookie.data);
        switch (event.xcookie.evtype) {
        case XI_RawMotion: HandleMotion(raw, application); break;
        case XI_RawButtonPress: HandleButton(raw.detail, true, application); break;
        case XI_RawButtonRelease: HandleButton(raw.detail, false, application); break;
        default: break;
        }
    }
    XFreeEventData(display_, &event.xcookie);
    return true;
}

void X11RawInput::HandleMotion(const XIRawEvent& raw, GameApplication& application)
{
    // The values follow the mask's set bits in order; valuators 0 and 1 are x and y.
    double dx = 0.0;
    double dy = 0.0;
    int value = 0;
    // If only y moved, bit 0 is clear and raw_values[0] is the y value, so value advances only on
    // set bits. Higher valuators are ignored.
    for (int bit = 0; bit < raw.valuators.mask_len * 8 && bit < 2; ++bit) {
        if (!XIMaskIsSet(raw.valuators.mask, bit))
            continue;
        if (bit == 0)
            dx = raw.raw_values[value];
        else if (bit == 1)
            dy = raw.raw_values[value];
        ++value;
    }
    carryX_ += dx;
    carryY_ += dy;
    // Two moves of 0.6 give 0, with 0.6 carried, then 1 from 1.2, with 0.2 carried. Rounding
    // toward zero treats both directions alike: -1.5 gives -1 and carries -0.5.
    const double wholeX = std::trunc(carryX_);
    const double wholeY = std::trunc(carryY_);
    carryX_ -= wholeX;
    carryY_ -= wholeY;
    if (wholeX != 0.0 || wholeY != 0.0)
        application.HandleEvent(InputEvent::MouseRelativeMove(int32_t(wholeX), int32_t(wholeY)));
}

void X11RawInput::HandleButton(int button, bool down, GameApplication& application)
{
    // X numbers the middle button 2 and the right one 3. A wheel notch arrives as a press and a
    // release of button 4 or 5, so only the press counts.
    switch (button) {
    case 1: application.HandleEvent(InputEvent::MouseButtonEvent(MouseButton::kLeft, down)); break;
    case 3: application.HandleEvent(InputEvent::MouseButtonEvent(MouseButton::kRight, down)); break;
    case 2: application.HandleEvent(InputEvent::MouseButtonEvent(MouseButton::kMiddle, down)); break;
    case 4:
        if (down)
            application.HandleEvent(InputEvent::MouseWheel(1.0f));
        break;
    case 5:
        if (down)
            application.HandleEvent(InputEvent::MouseWheel(-1.0f));
        break;
    default: break;
    }
}
