#pragma once
// InputEvent: the one input record of the system, 27 consecutive 32-bit
// fields. A producer sets the type, the reserved field 1 (0) and the fields of
// its type; consumers read only those. Booleans are 32-bit words (0 or 1), so
// the layout is the same for every producer; the gamepad producer zeroes the
// whole record first.
#include <cstddef>
#include <cstdint>

namespace InputEventType {
constexpr int32_t kMouse = 1;
constexpr int32_t kKeyboard = 2;
constexpr int32_t kPointerClick = 3;
constexpr int32_t kGamepad = 5;
}  // namespace InputEventType

namespace MouseEventKind {
constexpr int32_t kMove = 0;                 // x, y in client pixels
constexpr int32_t kRelativeMove = 1;         // x, y as dx, dy
constexpr int32_t kButton = 2;               // button, buttonDown
constexpr int32_t kWheel = 3;                // wheel in notches
constexpr int32_t kWheelSteps = 4;           // wheelSteps, whole notches
}  // namespace MouseEventKind

namespace KeyEventKind {
constexpr int32_t kKey = 0;                  // key, keyDown
constexpr int32_t kCharacter = 1;            // character
}  // namespace KeyEventKind

namespace ClickState {
constexpr int32_t kPress = 0;
constexpr int32_t kRelease = 1;
constexpr int32_t kDoubleClick = 2;
}  // namespace ClickState

namespace MouseButton {
constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kMiddle = 3;
}  // namespace MouseButton

struct InputEvent {
    int32_t type;
    int32_t reserved1;
    int32_t mouseKind;
    int32_t x;                               // move: client x; relative move: dx
    int32_t y;                               // move: client y; relative move: dy
    float wheel;                             // notches (one detent = 1.0)
    int32_t wheelSteps;
    int32_t button;                          // MouseButton
    int32_t buttonDown;
    int32_t keyKind;
    int32_t key;                             // engine key code, 0 to 192
    int32_t character;                       // a Unicode code point
    int32_t keyDown;
    int32_t clickState;                      // ClickState
    int32_t clickIndex;                      // position in the active-pointer list
    int32_t clickX;
    int32_t clickY;
    int32_t reserved17;
    int32_t pad;                             // 0 to 3
    uint32_t padButtons;                     // gamepad button bits
    uint32_t padChanged;                     // bits that differ from the pad's previous event
    float leftTrigger;                       // 0 to 1
    float rightTrigger;
    float leftStickX;                        // -1 to 1 after the dead zone
    float leftStickY;
    float rightStickX;
    float rightStickY;

    static InputEvent Mouse(int32_t kind);
    static InputEvent MouseMove(int32_t x, int32_t y);
    static InputEvent MouseRelativeMove(int32_t dx, int32_t dy);
    static InputEvent MouseButtonEvent(int32_t button, bool down);
    static InputEvent MouseWheel(float notches);
    static InputEvent Key(int32_t key, bool down);
    static InputEvent Character(int32_t character);
    static InputEvent Click(int32_t index, int32_t x, int32_t y, int32_t state);
};

static_assert(sizeof(InputEvent) == 108);
static_assert(offsetof(InputEvent, mouseKind) == 8);
static_assert(offsetof(InputEvent, wheel) == 20);
static_assert(offsetof(InputEvent, buttonDown) == 32);
static_assert(offsetof(InputEvent, key) == 40);
static_assert(offsetof(InputEvent, keyDown) == 48);
static_assert(offsetof(InputEvent, clickY) == 64);
static_assert(offsetof(InputEvent, pad) == 72);
static_assert(offsetof(InputEvent, padChanged) == 80);
static_assert(offsetof(InputEvent, leftStickX) == 92);
static_assert(offsetof(InputEvent, rightStickY) == 104);
