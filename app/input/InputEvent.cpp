/*
 * Builds input records by value. Each factory starts from a zeroed record, sets the type, then the
 * fields that type uses, so the reserved words and the fields of other types stay 0. The mouse
 * factories for one kind get their type and kind from Mouse and add only their own values.
 */
#include "app/input/InputEvent.h"

InputEvent InputEvent::Mouse(int32_t kind)
{
    InputEvent event = {};
    event.type = InputEventType::kMouse;
    event.mouseKind = kind;
    return event;
}

InputEvent InputEvent::MouseMove(int32_t x, int32_t y)
{
    InputEvent event = Mouse(MouseEventKind::kMove);
    event.x = x;
    event.y = y;
    return event;
}

InputEvent InputEvent::MouseRelativeMove(int32_t dx, int32_t dy)
{
    InputEvent event = Mouse(MouseEventKind::kRelativeMove);
    event.x = dx;
    event.y = dy;
    return event;
}

InputEvent InputEvent::MouseButtonEvent(int32_t button, bool down)
{
    InputEvent event = Mouse(MouseEventKind::kButton);
    event.button = button;
    event.buttonDown = down;
    return event;
}

InputEvent InputEvent::MouseWheel(float notches)
{
    InputEvent event = Mouse(MouseEventKind::kWheel);
    event.wheel = notches;
    return event;
}

InputEvent InputEvent::Key(int32_t key, bool down)
{
    InputEvent event = {};
    event.type = InputEventType::kKeyboard;
    event.keyKind = KeyEventKind::kKey;
    event.key = key;
    event.keyDown = down;
    return event;
}

InputEvent InputEvent::Character(int32_t character)
{
    InputEvent event = {};
    event.type = InputEventType::kKeyboard;
    event.keyKind = KeyEventKind::kCharacter;
    event.character = character;
    return event;
}

InputEvent InputEvent::Click(int32_t index, int32_t x, int32_t y, int32_t state)
{
    // A click has no kind of its own: mouseKind and keyKind stay 0, which equals kMove and kKey,
    // so type has to be tested before either kind.
    InputEvent event = {};
    event.type = InputEventType::kPointerClick;
    event.clickIndex = index;
    event.clickX = x;
    event.clickY = y;
    event.clickState = state;
    return event;
}
