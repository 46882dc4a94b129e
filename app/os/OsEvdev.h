#pragma once
// Linux input devices (evdev) read as gamepads: a device counts as one when it
// reports BTN_GAMEPAD and ABS_X. Devices are opened read-only and
// non-blocking; a handle is -1 when there is none.
#include <cstdint>

#include "app/gamepad/EvdevPadMapper.h"

namespace OsEvdev {

using Handle = int32_t;
constexpr Handle kNone = -1;

Handle OpenGamepad(const char* path);                // kNone when not a readable gamepad
void Close(Handle& handle);                          // then kNone
bool AxisRange(Handle device, uint16_t axis, EvdevAxisRange& range);
// The events waiting, at most capacity of them: their count, 0 when none
// waits, -1 when the device is gone or unreadable.
int32_t ReadEvents(Handle device, EvdevEvent* events, int32_t capacity);

}  // namespace OsEvdev
