/*
 * Collects a pad's raw input events into an XInput-form state. Axis ranges must be set before
 * events are applied, because an axis without a range is ignored. Apply routes key and axis events
 * into pending_, and a sync report publishes pending_ to state_ with the next packet number if a
 * button, trigger or stick differs. Changes therefore stay out of State() until a report arrives.
 */
#include "app/gamepad/EvdevPadMapper.h"

#include <algorithm>

namespace {

struct EvdevButtonBit {
    uint16_t code;
    uint16_t mask;                                   // XInput button bit
};

// kButtonTopLeft2 and kButtonTopRight2 have no entry, as ApplyKey uses them for the triggers.
constexpr EvdevButtonBit kEvdevButtonBits[] = {
    {EvdevCode::kButtonDpadUp, 0x1},        {EvdevCode::kButtonDpadDown, 0x2},
    {EvdevCode::kButtonDpadLeft, 0x4},      {EvdevCode::kButtonDpadRight, 0x8},
    {EvdevCode::kButtonStart, 0x10},        {EvdevCode::kButtonSelect, 0x20},
    {EvdevCode::kButtonThumbLeft, 0x40},    {EvdevCode::kButtonThumbRight, 0x80},
    {EvdevCode::kButtonTopLeft, 0x100},     {EvdevCode::kButtonTopRight, 0x200},
    {EvdevCode::kButtonA, 0x1000},          {EvdevCode::kButtonB, 0x2000},
    {EvdevCode::kButtonX, 0x4000},          {EvdevCode::kButtonY, 0x8000},
};

constexpr uint16_t kDpadUpMask = 0x1;
constexpr uint16_t kDpadDownMask = 0x2;
constexpr uint16_t kDpadLeftMask = 0x4;
constexpr uint16_t kDpadRightMask = 0x8;

}  // namespace

void EvdevPadMapper::SetAxisRange(uint16_t axis, EvdevAxisRange range)
{
    if (axis < EvdevCode::kAxisCount)
        ranges_[axis] = range;
}

bool EvdevPadMapper::HasAxis(uint16_t axis) const
{
    // The bound is tested first, so a code of 0x40 or more never indexes ranges_. A true result
    // also means the span is above zero, which the scaling functions need as their divisor.
    return axis < EvdevCode::kAxisCount && ranges_[axis].maximum > ranges_[axis].minimum;
}

void EvdevPadMapper::Apply(const EvdevEvent& event)
{
    switch (event.type) {
    case EvdevCode::kEventKey: ApplyKey(event.code, event.value != 0); break;
    case EvdevCode::kEventAbsolute: ApplyAxis(event.code, event.value); break;
    case EvdevCode::kEventSync:
        if (event.code == EvdevCode::kSyncReport) {
            const uint32_t packet = state_.packet;
            pending_.packet = packet;
            // The packet number is left out of the test. A button pressed and released within one
            // report leaves no difference, so the packet stays the same.
            const bool changed = pending_.buttons != state_.buttons || pending_.leftTrigger != state_.leftTrigger ||
                                 pending_.rightTrigger != state_.rightTrigger ||
                                 pending_.leftThumbX != state_.leftThumbX || pending_.leftThumbY != state_.leftThumbY ||
                                 pending_.rightThumbX != state_.rightThumbX ||
                                 pending_.rightThumbY != state_.rightThumbY;
            if (changed) {
                state_ = pending_;
                state_.packet = packet + 1;
            }
        } else if (event.code == EvdevCode::kSyncDropped) {
            pending_ = state_;                       // the events up to the next report are incomplete
        }
        break;
    default: break;
    }
}

void EvdevPadMapper::SetButton(uint16_t mask, bool down)
{
    pending_.buttons = uint16_t(down ? pending_.buttons | mask : pending_.buttons & ~mask);
}

void EvdevPadMapper::ApplyKey(uint16_t code, bool down)
{
    for (const EvdevButtonBit& bit : kEvdevButtonBits)
        if (bit.code == code)
            SetButton(bit.mask, down);
    // With an analogue axis present the key is ignored here, so its 255 or 0 cannot overwrite the
    // measured pull.
    if (code == EvdevCode::kButtonTopLeft2 && !HasAxis(EvdevCode::kAxisZ))
        pending_.leftTrigger = down ? 255 : 0;
    if (code == EvdevCode::kButtonTopRight2 && !HasAxis(EvdevCode::kAxisRz))
        pending_.rightTrigger = down ? 255 : 0;
}

void EvdevPadMapper::ApplyAxis(uint16_t axis, int32_t value)
{
    if (!HasAxis(axis))
        return;
    switch (axis) {
    case EvdevCode::kAxisX: pending_.leftThumbX = ScaleStick(axis, value, false); break;
    case EvdevCode::kAxisY: pending_.leftThumbY = ScaleStick(axis, value, true); break;
    case EvdevCode::kAxisRx: pending_.rightThumbX = ScaleStick(axis, value, false); break;
    case EvdevCode::kAxisRy: pending_.rightThumbY = ScaleStick(axis, value, true); break;
    case EvdevCode::kAxisZ: pending_.leftTrigger = ScaleTrigger(axis, value); break;
    case EvdevCode::kAxisRz: pending_.rightTrigger = ScaleTrigger(axis, value); break;
    // Both bits are written on each hat event, so 0 releases both, and a jump from -1 to 1 clears
    // left as it sets right.
    case EvdevCode::kAxisHat0X:
        SetButton(kDpadLeftMask, value < 0);
        SetButton(kDpadRightMask, value > 0);
        break;
    case EvdevCode::kAxisHat0Y:
        SetButton(kDpadUpMask, value < 0);
        SetButton(kDpadDownMask, value > 0);
        break;
    default: break;
    }
}

int16_t EvdevPadMapper::ScaleStick(uint16_t axis, int32_t value, bool flip) const
{
    const EvdevAxisRange& range = ranges_[axis];
    // Widened to 64 bits because the span of an int32 range, and its product with 65535, can
    // exceed 32 bits.
    const int64_t span = int64_t(range.maximum) - range.minimum;
    const int64_t clamped = std::clamp<int64_t>(value, range.minimum, range.maximum);
    // 0..span onto -32768..32767, rounded to nearest.
    int64_t scaled = ((clamped - range.minimum) * 65535 + span / 2) / span - 32768;
    // For a range of 0..255, 128 gives 32896 - 32768 = 128, or -128 when flipped. Flipping -32768
    // gives 32768, which the clamp below brings to 32767.
    if (flip)
        scaled = -scaled;
    return int16_t(std::clamp<int64_t>(scaled, -32768, 32767));
}

uint8_t EvdevPadMapper::ScaleTrigger(uint16_t axis, int32_t value) const
{
    const EvdevAxisRange& range = ranges_[axis];
    const int64_t span = int64_t(range.maximum) - range.minimum;
    const int64_t clamped = std::clamp<int64_t>(value, range.minimum, range.maximum);
    // Adding half the span rounds to nearest: for 0..1023, 512 gives (130560 + 511) / 1023 = 128.
    return uint8_t(((clamped - range.minimum) * 255 + span / 2) / span);
}
