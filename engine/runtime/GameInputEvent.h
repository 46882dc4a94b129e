#pragma once
// GameInputEvent: one input the overlays did not claim, queued by the
// Runtime and handed to the game object's OnInputEvent in the next tick.
// The game's scripts read the fields by offset, so order, widths and size
// are part of the script interface.
#include <cstddef>
#include <cstdint>

struct GameInputEvent {
    int32_t gamepad = -1;                            // gamepad index, -1 none
    int32_t stick = -1;                              // gamepad stick index, -1 none
    int32_t button = 0;                              // gamepad button
    float stickX = 0.0f;
    float stickY = 0.0f;
    float mouseX = 0.0f;                             // relative motion, already scaled
    float mouseY = 0.0f;
    float wheel = 0.0f;
    int32_t character = 0;                           // typed character code
    int32_t keyCode = 0;                             // mouse button n is 159 + n
    uint8_t keyDown = 0;                             // 1 pressed, 0 released
    uint8_t buttonDown = 0;                          // gamepad button pressed
};
static_assert(offsetof(GameInputEvent, gamepad) == 0 && offsetof(GameInputEvent, stick) == 4);
static_assert(offsetof(GameInputEvent, button) == 8 && offsetof(GameInputEvent, stickX) == 12);
static_assert(offsetof(GameInputEvent, stickY) == 16 && offsetof(GameInputEvent, mouseX) == 20);
static_assert(offsetof(GameInputEvent, mouseY) == 24 && offsetof(GameInputEvent, wheel) == 28);
static_assert(offsetof(GameInputEvent, character) == 32 && offsetof(GameInputEvent, keyCode) == 36);
static_assert(offsetof(GameInputEvent, keyDown) == 40 && offsetof(GameInputEvent, buttonDown) == 41);
static_assert(sizeof(GameInputEvent) == 44);
