/*
 * Reads the pads round by round and reports only what changed. Poll asks the source for each pad
 * that is not waiting for a retry, ReadPad turns a new packet into an event and compares it with
 * the pad's last one, and comparing the connection mask with the previous round's gives the
 * notices. The sleep Poll returns is also remembered, since ShouldSkip measures the retry wait by
 * it.
 */
#include "app/gamepad/GamepadInput.h"

#include <algorithm>

#include "core/system/Profiler.h"

float ApplyGamepadDeadZone(float value, float deadZone)
{
    // Rescaling makes the output start from 0 at the edge instead of jumping: with a dead zone of
    // 0.2, 0.6 gives 0.4 / 0.8 = 0.5. With a dead zone of 1, inputs from -1 to 1 give 0 and never
    // reach the division.
    if (value > deadZone)
        return (value - deadZone) / (1.0f - deadZone);
    if (value < -deadZone)
        return (value + deadZone) / (1.0f - deadZone);
    return 0.0f;
}

float GamepadThumbValue(int16_t thumb)
{
    return std::clamp(float(thumb) / 32767.0f, -1.0f, 1.0f);
}

GamepadPoller::GamepadPoller(GamepadSource& source, const EventSink& events, const NoticeSink& notices)
    : source_(source), events_(events), notices_(notices)
{
}

bool GamepadPoller::ShouldSkip(PadSlot& slot) const
{
    if (slot.retryCountdown <= 0)
        return false;
    // After a 10 ms sleep the count drops by 1, so a failed pad is read again on the 100th poll
    // after it. After an idle sleep it drops by 100, so the very next poll reads it.
    slot.retryCountdown -= lastSleepMs_ < kIdleSleepMs ? 1 : kRetryPolls;
    return slot.retryCountdown > 0;
}

uint32_t GamepadPoller::Poll(float deadZone)
{
    ProfileScope scope("Gamepad poll");
    uint32_t connected = 0;
    for (int32_t pad = 0; pad < GamepadSource::kPadCount; ++pad) {
        PadSlot& slot = pads_[pad];
        if (ShouldSkip(slot))
            continue;
        GamepadState state;
        if (!source_.GetState(pad, state)) {
            slot.retryCountdown = kRetryPolls;
            continue;
        }
        // Set before the packet test, so a pad at rest still counts as connected. A skipped or
        // failed pad leaves its bit clear.
        connected |= 1u << pad;
        if (state.packet == slot.packet)
            continue;
        slot.packet = state.packet;
        ReadPad(pad, state, deadZone);
    }
    // Notices follow the events of the same poll, so a pad's first event
    // arrives before its connect notice.
    const uint32_t previous = connected_.load(std::memory_order_relaxed);
    if (connected != previous) {
        for (int32_t pad = 0; pad < GamepadSource::kPadCount; ++pad) {
            const uint32_t bit = 1u << pad;
            if ((connected ^ previous) & bit)
                notices_.Invoke(pad, (connected & bit) != 0);
        }
        connected_.store(connected, std::memory_order_relaxed);
    }
    lastSleepMs_ = connected != 0 ? kConnectedSleepMs : kIdleSleepMs;
    return lastSleepMs_;
}

void GamepadPoller::ReadPad(int32_t pad, const GamepadState& state, float deadZone)
{
    InputEvent& event = pads_[pad].last;
    // Copied before the clearing below, because event refers to the stored last event itself.
    const InputEvent old = event;
    event = {};
    event.type = InputEventType::kGamepad;
    event.pad = pad;
    event.padButtons = state.buttons;
    event.leftStickX = ApplyGamepadDeadZone(GamepadThumbValue(state.leftThumbX), deadZone);
    event.leftStickY = ApplyGamepadDeadZone(GamepadThumbValue(state.leftThumbY), deadZone);
    event.rightStickX = ApplyGamepadDeadZone(GamepadThumbValue(state.rightThumbX), deadZone);
    event.rightStickY = ApplyGamepadDeadZone(GamepadThumbValue(state.rightThumbY), deadZone);
    event.leftTrigger = float(state.leftTrigger) / 255.0f;
    event.rightTrigger = float(state.rightTrigger) / 255.0f;
    // Raw 128 is the lowest pull that counts: 128 / 255 is about 0.502, 127 / 255 about 0.498.
    if (event.leftTrigger >= 0.5f)
        event.padButtons |= GamepadButtonMask::kLeftTrigger;
    if (event.rightTrigger >= 0.5f)
        event.padButtons |= GamepadButtonMask::kRightTrigger;
    const bool changed = event.pad != old.pad || event.padButtons != old.padButtons ||
                         event.leftTrigger != old.leftTrigger || event.rightTrigger != old.rightTrigger ||
                         event.leftStickX != old.leftStickX || event.leftStickY != old.leftStickY ||
                         event.rightStickX != old.rightStickX || event.rightStickY != old.rightStickY;
    if (!changed)
        return;
    // Trigger bits take part too: going from 0x1000 to 0x11000 gives 0x10000.
    event.padChanged = event.padButtons ^ old.padButtons;
    events_.Invoke(event);
}
