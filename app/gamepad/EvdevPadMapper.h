#pragma once
// EvdevPadMapper: turns a Linux gamepad's input events (evdev) into the
// XInput-form state the poll loop reads. Codes are the kernel's (fixed by
// its ABI, checked against the system header by the evdev layer).
//
// Buttons by their kernel names (BTN_A is A, BTN_X is X, as xpad reports an
// Xbox pad); the d-pad from BTN_DPAD_* or the first hat; sticks from ABS_X,
// ABS_Y, ABS_RX, ABS_RY scaled from the axis range to signed 16 bits with Y
// pointing up as XInput's; triggers from ABS_Z and ABS_RZ scaled to 0..255,
// or BTN_TL2 and BTN_TR2 as full or no pull on pads without those axes. A
// report (SYN_REPORT) that changed the state raises the packet number.
#include <cstdint>

#include "app/gamepad/GamepadSource.h"

namespace EvdevCode {
constexpr uint16_t kEventSync = 0x00;
constexpr uint16_t kEventKey = 0x01;
constexpr uint16_t kEventAbsolute = 0x03;
constexpr uint16_t kSyncReport = 0;
constexpr uint16_t kSyncDropped = 3;

constexpr uint16_t kButtonA = 0x130;
constexpr uint16_t kButtonB = 0x131;
constexpr uint16_t kButtonX = 0x133;
constexpr uint16_t kButtonY = 0x134;
constexpr uint16_t kButtonTopLeft = 0x136;
constexpr uint16_t kButtonTopRight = 0x137;
constexpr uint16_t kButtonTopLeft2 = 0x138;
constexpr uint16_t kButtonTopRight2 = 0x139;
constexpr uint16_t kButtonSelect = 0x13a;
constexpr uint16_t kButtonStart = 0x13b;
constexpr uint16_t kButtonThumbLeft = 0x13d;
constexpr uint16_t kButtonThumbRight = 0x13e;
constexpr uint16_t kButtonDpadUp = 0x220;
constexpr uint16_t kButtonDpadDown = 0x221;
constexpr uint16_t kButtonDpadLeft = 0x222;
constexpr uint16_t kButtonDpadRight = 0x223;

constexpr uint16_t kAxisX = 0x00;
constexpr uint16_t kAxisY = 0x01;
constexpr uint16_t kAxisZ = 0x02;
constexpr uint16_t kAxisRx = 0x03;
constexpr uint16_t kAxisRy = 0x04;
constexpr uint16_t kAxisRz = 0x05;
constexpr uint16_t kAxisHat0X = 0x10;
constexpr uint16_t kAxisHat0Y = 0x11;
constexpr uint16_t kAxisCount = 0x40;
}  // namespace EvdevCode

struct EvdevEvent {
    uint16_t type;
    uint16_t code;
    int32_t value;
};

struct EvdevAxisRange {
    int32_t minimum = 0;
    int32_t maximum = 0;                             // equal to minimum: the axis is absent
};

class EvdevPadMapper {
public:
    void SetAxisRange(uint16_t axis, EvdevAxisRange range);
    void Apply(const EvdevEvent& event);
    const GamepadState& State() const { return state_; }

private:
    void ApplyKey(uint16_t code, bool down);
    void ApplyAxis(uint16_t axis, int32_t value);
    void SetButton(uint16_t mask, bool down);
    bool HasAxis(uint16_t axis) const;
    // value within the range as -32768..32767 (flip: Y up) or 0..255.
    int16_t ScaleStick(uint16_t axis, int32_t value, bool flip) const;
    uint8_t ScaleTrigger(uint16_t axis, int32_t value) const;

    EvdevAxisRange ranges_[EvdevCode::kAxisCount];
    GamepadState state_ = {};
    GamepadState pending_ = {};
};
