#pragma once
// GamepadSource: where the poll loop reads pad states, in the form of an
// XInput state. The Linux source reads evdev devices; tests give their own.
#include <cstdint>

struct GamepadState {
    uint32_t packet;                                 // raised on every change
    uint16_t buttons;                                // GamepadButtonMask bits
    uint8_t leftTrigger;                             // 0 to 255
    uint8_t rightTrigger;
    int16_t leftThumbX;
    int16_t leftThumbY;
    int16_t rightThumbX;
    int16_t rightThumbY;
};

enum class GamepadSourceStart {
    kStarted,
    kLibraryMissing,                                 // logged as "unable to load xinput dll"
    kEntryMissing,                                   // logged as "unable to locate XInputGetState"
};

class GamepadSource {
public:
    static constexpr int32_t kPadCount = 4;

    virtual ~GamepadSource() = default;
    virtual GamepadSourceStart Start() = 0;          // main thread, before polling
    // The pad's state; false while the pad does not answer. Called on the
    // polling thread only.
    virtual bool GetState(int32_t pad, GamepadState& state) = 0;
};
