/*
 * Turns window, keyboard, mouse and gamepad events into input state and notifications. HandleEvent
 * passes an event through PreFilterEvent, which may rewrite mouse events, and DispatchEvent then
 * routes it to a handler that updates the stored state before calling the matching hook.
 * Synthesised characters and pointer clicks enter by the same route. Mouse capture and relative
 * motion are tracked as bits in flags_, with raw input preferred and recentring the pointer as the
 * fallback. ReleaseAllInput winds all of this down, sending releases for whatever is still held.
 */
#include "app/application/GameApplication.h"

#include <cmath>

#include "app/gamepad/GamepadInput.h"
#include "app/input/KeyCodes.h"
#include "core/system/Log.h"

namespace {

// The US layout's characters of the digit row with Shift, from "0" to "9".
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

struct PunctuationKey {
    int32_t key;
    char plain;
    char shifted;
};

constexpr PunctuationKey kPunctuationKeys[] = {
    {Key::kTilde, '`', '~'},        {Key::kComma, ',', '<'},        {Key::kMinus, '-', '_'},
    {Key::kDot, '.', '>'},          {Key::kSlash, '/', '?'},        {Key::kSemicolon, ';', ':'},
    {Key::kEquals, '=', '+'},       {Key::kLeftBracket, '[', '{'},  {Key::kBackslash, '\\', '|'},
    {Key::kRightBracket, ']', '}'}, {Key::kApostrophe, '\'', '"'},
};

// The character a key types on the US layout, 0 for none. Caps lock is not
// considered.
int32_t UsLayoutCharacter(int32_t key, bool shift)
{
    // Numpad digits ignore Shift.
    if (key >= Key::kNum0 && key <= Key::kNum0 + 9)
        return '0' + (key - Key::kNum0);
    // The table is indexed by the digit itself: Shift with 2 reads kShiftedDigits[2], which is
    // '@'.
    if (key >= Key::k0 && key <= Key::k0 + 9)
        return shift ? kShiftedDigits[key - Key::k0] : '0' + (key - Key::k0);
    if (key >= Key::kA && key <= Key::kA + 25)
        return (shift ? 'A' : 'a') + (key - Key::kA);
    for (const PunctuationKey& p : kPunctuationKeys)
        if (p.key == key)
            return shift ? p.shifted : p.plain;
    switch (key) {
    case Key::kBackspace:
    case Key::kTab:
    case Key::kEscape:
    // These key codes serve as their own character codes, so they are returned unchanged.
    case Key::kSpace: return key;
    case Key::kEnter:
    // Both Enter keys type a carriage return.
    case Key::kNumEnter: return 13;
    case Key::kNumPlus: return '+';
    case Key::kNumMinus: return '-';
    case Key::kNumMultiply: return '*';
    case Key::kNumDivide: return '/';
    case Key::kNumDot: return '.';
    default: return 0;
    }
}

}  // namespace

// Takes the event by value because the filter rewrites it in place; the caller's copy stays as it
// was.
void GameApplication::HandleEvent(InputEvent event)
{
    PreFilterEvent(event);
    DispatchEvent(event);
}

void GameApplication::PreFilterEvent(InputEvent& event)
{
    if (event.type != InputEventType::kMouse)
        return;
    if (event.mouseKind == MouseEventKind::kWheel) {
        wheelAccumulator_ += event.wheel;
        // Small wheel movements add up until they make a whole step. With 0.6 stored, an event of
        // 0.7 gives 1.3: the raw event is dispatched here, the event then becomes one step for
        // HandleEvent to dispatch, and 0.3 remains. Below a whole step the raw event simply goes
        // on, so it is delivered once either way.
        if (wheelAccumulator_ <= -1.0f || wheelAccumulator_ >= 1.0f) {
            DispatchEvent(event);
            // Truncation towards zero treats both directions alike: -1.5 gives -1 step and leaves
            // -0.5.
            const int32_t steps = int32_t(std::trunc(wheelAccumulator_));
            event.mouseKind = MouseEventKind::kWheelSteps;
            event.wheelSteps = steps;
            wheelAccumulator_ -= float(steps);
        }
    } else if (event.mouseKind == MouseEventKind::kMove && (flags_ & AppFlag::kRelativeMouse)) {
        event.mouseKind = MouseEventKind::kRelativeMove;
        // Motion is measured from the window's centre, where EnterRelativeMouse puts the pointer:
        // in a window 1280 wide, x = 650 becomes 10.
        event.x -= width_ / 2;
        event.y -= height_ / 2;
    }
}

bool GameApplication::DispatchEvent(const InputEvent& event)
{
    switch (event.type) {
    case InputEventType::kMouse:
        switch (event.mouseKind) {
        case MouseEventKind::kMove: OnMouseMove(event.x, event.y); break;
        case MouseEventKind::kRelativeMove: OnMouseRelativeMove(event.x, event.y); break;
        case MouseEventKind::kButton: OnMouseButton(event.button, event.buttonDown != 0); break;
        case MouseEventKind::kWheel: OnMouseWheel(event.wheel); break;
        case MouseEventKind::kWheelSteps: OnMouseWheelSteps(event.wheelSteps); break;
        default: LogLine::Printf("unhandled mouse event type: %d", event.mouseKind); break;
        }
        break;
    case InputEventType::kKeyboard:
        if (event.keyKind == KeyEventKind::kKey)
            OnKey(event.key, event.keyDown != 0);
        else if (event.keyKind == KeyEventKind::kCharacter)
            CharTyped(event.character);
        break;
    case InputEventType::kPointerClick: OnClick(event.clickIndex, event.clickX, event.clickY, event.clickState); break;
    case InputEventType::kGamepad:
        // Buttons are reported only when their bit in padChanged is set, whereas triggers and
        // sticks are passed on with every gamepad event.
        for (const GamepadButtonMapping& mapping : kGamepadButtonMap)
            if (event.padChanged & mapping.mask)
                OnGamepadButton(event.pad, mapping.code, (event.padButtons & mapping.mask) != 0);
        OnGamepadTrigger(event.pad, 15, event.leftTrigger);
        OnGamepadTrigger(event.pad, 16, event.rightTrigger);
        OnGamepadStick(event.pad, 0, event.leftStickX, event.leftStickY);
        OnGamepadStick(event.pad, 1, event.rightStickX, event.rightStickY);
        break;
    default: LogLine::Printf("unhandled event type: %d", event.type); break;
    }
    // True for unhandled types as well, so the result does not tell whether anything reacted.
    return true;
}

// Keys are packed 32 to a word: key 70 is bit 6 of word 2. There is no range check here; OnKey
// makes it beforehand.
void GameApplication::SetKeyBit(int32_t key, bool down)
{
    const uint32_t bit = 1u << (key & 31);
    if (down)
        keyBits_[key >> 5] |= bit;
    else
        keyBits_[key >> 5] &= ~bit;
}

void GameApplication::SetButtonBit(int32_t button, bool down)
{
    const uint32_t bit = 1u << button;
    buttonBits_ = down ? buttonBits_ | bit : buttonBits_ & ~bit;
}

// Key 0 counts as no key, and codes outside the table read as up, so callers may pass any value.
bool GameApplication::IsKeyDown(int32_t key) const
{
    if (key <= 0 || key >= Key::kCount)
        return false;
    return (keyBits_[key >> 5] >> (key & 31)) & 1;
}

bool GameApplication::IsMouseButtonDown(int32_t button) const
{
    if (button <= 0 || button >= kMouseButtonCount)
        return false;
    return (buttonBits_ >> button) & 1;
}

void GameApplication::GetMousePosition(int32_t& x, int32_t& y) const
{
    x = mouseX_;
    y = mouseY_;
}

void GameApplication::OnKey(int32_t key, bool down)
{
    if (key <= 0 || key >= Key::kCount)
        return;
    // A press taken as a shortcut returns before SetKeyBit, so it is neither recorded nor passed
    // to KeyChanged.
    if (down && IsKeyDown(Key::kAlt) && !IsKeyDown(key)) {
        if (key == Key::kF4) {
            Close();
            return;
        }
        if (key == Key::kEnter || key == Key::kNumEnter) {
            SetFullscreen(!IsFullscreen());
            return;
        }
    }
    // The bit is set first, so IsKeyDown already agrees with the event inside KeyChanged.
    SetKeyBit(key, down);
    KeyChanged(key, down);
}

void GameApplication::OnMouseButton(int32_t button, bool down)
{
    // A button outside the tracked range still reaches the hook; it just has no stored state.
    if (button > 0 && button < kMouseButtonCount)
        SetButtonBit(button, down);
    MouseButtonChanged(button, down);
}

void GameApplication::OnMouseWheel(float notches)
{
    MouseWheeled(notches);
}

void GameApplication::OnMouseWheelSteps(int32_t steps)
{
    MouseWheelStepped(steps);
}

void GameApplication::OnMouseMove(int32_t x, int32_t y)
{
    mouseX_ = x;
    mouseY_ = y;
    MouseMoved(x, y);
}

void GameApplication::OnMouseRelativeMove(int32_t dx, int32_t dy)
{
    MouseMovedRelative(dx, dy);
}

// Reports changes only: repeating the present state returns without calling the hook.
void GameApplication::OnMouseCapture(bool captured)
{
    if (captured == ((flags_ & AppFlag::kMouseCaptured) != 0))
        return;
    flags_ = captured ? flags_ | AppFlag::kMouseCaptured : flags_ & ~AppFlag::kMouseCaptured;
    MouseCaptureChanged(captured);
}

void GameApplication::OnClick(int32_t index, int32_t x, int32_t y, int32_t state)
{
    // Any state other than a press or double click is reported as a release.
    if (state == ClickState::kDoubleClick)
        DoubleClicked(index, x, y);
    else
        Clicked(index, x, y, state == ClickState::kPress);
}

void GameApplication::SynthesiseChar(int32_t key, bool pressed)
{
    if (!pressed)
        return;
    // The request lasts for one key press and is used up even if that key would have typed
    // nothing.
    if (suppressNextChar_) {
        suppressNextChar_ = false;
        return;
    }
    const int32_t character = UsLayoutCharacter(key, IsKeyDown(Key::kShift));
    if (character != 0)
        HandleEvent(InputEvent::Character(character));
}

// Maps arbitrary pointer ids to small indices: with ids 17 and 42 down, in that order, the clicks
// carry 0 and 1. An unknown id is added whatever its state, and a released one is removed after
// its event has been handled, so the handler still sees the entry.
void GameApplication::PostClick(int32_t pointerId, int32_t x, int32_t y, int32_t state)
{
    int32_t index = 0;
    while (index < activePointers_.count && activePointers_[index].id != pointerId)
        ++index;
    if (index == activePointers_.count)
        activePointers_.Add(ActivePointer{pointerId, x, y});
    activePointers_[index].x = x;
    activePointers_[index].y = y;
    HandleEvent(InputEvent::Click(index, x, y, state));
    if (state == ClickState::kRelease)
        activePointers_.RemoveAt(index);
}

bool GameApplication::CaptureMouse(bool relative)
{
    if (!window_)
        return false;
    if (!(flags_ & AppFlag::kMouseCaptured) && window_->CapturePointer())
        OnMouseCapture(true);
    if (relative && !(flags_ & AppFlag::kRelativeMouse))
        EnterRelativeMouse();
    // True whenever there is a window, even if the pointer could not be captured; kMouseCaptured
    // tells the difference.
    return true;
}

void GameApplication::EnterRelativeMouse()
{
    // The main loop calls this every frame in relative mode; with raw input running there is
    // nothing to recentre.
    if (!window_ || (flags_ & AppFlag::kRawInput))
        return;
    int32_t x = 0;
    int32_t y = 0;
    window_->ReadPointer(x, y);
    // The position is saved on first entry alone. Later calls would read a pointer already moved
    // to the centre, and EndMouseCapture could not put it back where the user left it.
    if (!(flags_ & AppFlag::kRelativeMouse)) {
        savedCursorX_ = x;
        savedCursorY_ = y;
        flags_ |= AppFlag::kRelativeMouse;
    }
    // A failed start sets kRawInputUnavailable, which keeps the per-frame calls from trying and
    // logging again.
    if (!(flags_ & AppFlag::kRawInputUnavailable)) {
        if (window_->StartRawInput()) {
            flags_ |= AppFlag::kRawInput;
            return;
        }
        flags_ |= AppFlag::kRawInputUnavailable;
        LogLine::Printf("Can't use raw mouse input, falling back to legacy mode (error = %08x)",
                        window_->RawInputError());
    }
    // Legacy mode: the pointer goes back to the centre every frame, and moves
    // away from it are the relative motion.
    if (x != width_ / 2 || y != height_ / 2)
        window_->WarpPointer(width_ / 2, height_ / 2);
}

// Releasing the capture may fail; the relative mode ends either way.
bool GameApplication::EndMouseCapture()
{
    if (!window_)
        return false;
    const bool released = window_->ReleasePointer();
    if (flags_ & AppFlag::kRelativeMouse) {
        // Cleared before the warp, so that the move event the warp causes is not taken for
        // relative motion.
        flags_ &= ~AppFlag::kRelativeMouse;
        if (flags_ & AppFlag::kRawInput) {
            window_->StopRawInput();
            flags_ &= ~AppFlag::kRawInput;
        }
        window_->WarpPointer(savedCursorX_, savedCursorY_);
    }
    if (released)
        OnMouseCapture(false);
    return released;
}

bool GameApplication::ReleaseMouse()
{
    if (!(flags_ & (AppFlag::kMouseCaptured | AppFlag::kRelativeMouse)))
        return true;
    return EndMouseCapture();
}

// The window is called only on a change. Without a window the choice is just remembered.
bool GameApplication::ShowCursor(bool show)
{
    if (show != cursorShown_) {
        cursorShown_ = show;
        if (window_)
            window_->SetCursorVisible(show);
    }
    return true;
}

void GameApplication::ReleaseAllInput()
{
    EndMouseCapture();
    // EndMouseCapture returns early when there is no window, so the mode bits are cleared here as
    // well.
    flags_ &= ~(AppFlag::kRelativeMouse | AppFlag::kRawInput);
    // Releases go through OnMouseButton so that the hook hears of them; clearing the bits alone
    // would leave listeners with a button held down.
    for (int32_t button = 1; button < kMouseButtonCount; ++button)
        if (IsMouseButtonDown(button))
            OnMouseButton(button, false);
    // Drops a partial step, which would otherwise count towards the next scroll.
    wheelAccumulator_ = 0.0f;
    ReleaseAllKeys();
}

void GameApplication::ReleaseAllKeys()
{
    // Starts at 1 because key 0 is never recorded. As these are releases, OnKey's Alt shortcuts
    // cannot fire.
    for (int32_t key = 1; key < Key::kCount; ++key)
        if (IsKeyDown(key))
            OnKey(key, false);
}
