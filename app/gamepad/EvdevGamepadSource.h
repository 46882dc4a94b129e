#pragma once
// EvdevGamepadSource: the Linux pad source, gamepads among /dev/input/event*
// numbered in discovery order (by device number), up to four. A pad that goes
// away frees its number; an empty number looks for new devices when it is
// read, which the poll loop's retry schedule keeps rare.
#include <cstdint>

#include "app/gamepad/EvdevPadMapper.h"
#include "app/gamepad/GamepadSource.h"
#include "core/text/String.h"

class EvdevGamepadSource : public GamepadSource {
public:
    static constexpr const char* kDeviceFolder = "/dev/input";

    ~EvdevGamepadSource() override;
    GamepadSourceStart Start() override;
    bool GetState(int32_t pad, GamepadState& state) override;

private:
    struct PadDevice {
        int32_t handle = -1;
        String path;
        EvdevPadMapper mapper;
    };

    void Discover();
    bool IsOpen(const String& path) const;
    bool Open(PadDevice& slot, const String& path);

    PadDevice pads_[kPadCount];
};
