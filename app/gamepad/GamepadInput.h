#pragma once
// GamepadInput: polls up to four pads on the thread "gamepad polling" and
// posts their events and connection notices to the main thread through
// PostDeferredCall, in posting order; each posted call holds its own copy of
// the event. Polling is off until SetEnabled(true).
//
// The poll (GamepadPoller) reads each answering pad; a new packet whose
// visible values (buttons, triggers, sticks after the dead zone) differ from
// the pad's last event posts an event with padChanged = the XOR of the button
// words. Then the connection changes of that poll are posted. A pad that does
// not answer is retried after 100 polls while some pad answers (10 ms each),
// else once a second.
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/gamepad/GamepadSource.h"
#include "app/input/InputEvent.h"
#include "core/containers/Delegate.h"

class Thread;

namespace GamepadButtonMask {
constexpr uint32_t kLeftTrigger = 0x10000;          // the left trigger at 0.5 or more
constexpr uint32_t kRightTrigger = 0x20000;
}  // namespace GamepadButtonMask

struct GamepadButtonMapping {
    int32_t code;                                    // given to OnGamepadButton
    uint32_t mask;                                   // in padButtons
};

// Codes 15 and 16 are also the trigger numbers of OnGamepadTrigger.
inline constexpr GamepadButtonMapping kGamepadButtonMap[] = {
    {1, 0x1},      {2, 0x2},      {3, 0x4},      {4, 0x8},     {5, 0x10},    {6, 0x20},
    {7, 0x40},     {8, 0x80},     {9, 0x100},    {10, 0x200},  {11, 0x1000}, {12, 0x2000},
    {13, 0x4000},  {14, 0x8000},  {15, GamepadButtonMask::kLeftTrigger}, {16, GamepadButtonMask::kRightTrigger},
};

// (v - d) / (1 - d) above the dead zone d, (v + d) / (1 - d) below -d, else 0.
float ApplyGamepadDeadZone(float value, float deadZone);
// A thumb value scaled to -1 to 1 (-32768 clamped).
float GamepadThumbValue(int16_t thumb);

// The poll loop's state and one round of it, apart from the thread.
class GamepadPoller {
public:
    static constexpr int32_t kRetryPolls = 100;
    static constexpr uint32_t kConnectedSleepMs = 10;
    static constexpr uint32_t kIdleSleepMs = 1000;

    using EventSink = Delegate<void(const InputEvent&)>;
    using NoticeSink = Delegate<void(int32_t pad, bool connected)>;

    GamepadPoller(GamepadSource& source, const EventSink& events, const NoticeSink& notices);
    // One round: reads the pads, hands over events and notices; returns the
    // sleep in milliseconds before the next round.
    uint32_t Poll(float deadZone);
    uint32_t ConnectedMask() const { return connected_.load(std::memory_order_relaxed); }

private:
    struct PadSlot {
        int32_t retryCountdown = 0;
        uint32_t packet = 0;
        InputEvent last = {};
    };

    bool ShouldSkip(PadSlot& slot) const;
    void ReadPad(int32_t pad, const GamepadState& state, float deadZone);

    GamepadSource& source_;
    EventSink events_;
    NoticeSink notices_;
    PadSlot pads_[GamepadSource::kPadCount];
    uint32_t lastSleepMs_ = kIdleSleepMs;
    // Written by the polling thread, read on the main thread; no other data
    // depends on it.
    std::atomic<uint32_t> connected_{0};
};

class GamepadInput {
public:
    using PadHook = Delegate<void(int32_t)>;
    using EventHook = Delegate<bool(const InputEvent&)>;

    GamepadInput(std::unique_ptr<GamepadSource> source, const PadHook& connected, const PadHook& disconnected,
                 const EventHook& event);
    // Stops the thread, then runs the deferred calls so that what was posted
    // is still delivered.
    ~GamepadInput();

    void SetEnabled(bool enabled);
    // Replaces the source while polling is off (false while on).
    bool SetSource(std::unique_ptr<GamepadSource> source);
    bool IsRunning() const { return running_; }
    uint32_t ConnectedMask() const;

private:
    void RunPolling(Thread& thread);
    void PostEvent(const InputEvent& event);
    void PostNotice(int32_t pad, bool connected);

    std::unique_ptr<GamepadSource> source_;
    PadHook connectedHook_;
    PadHook disconnectedHook_;
    EventHook eventHook_;
    std::unique_ptr<GamepadPoller> poller_;
    Thread* thread_ = nullptr;
    bool running_ = false;
};
