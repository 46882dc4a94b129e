/*
 * Runs the pad poll on its own thread and hands the results to the owner's hooks as deferred
 * calls. SetEnabled starts the source, makes a poller if there is none and starts the thread;
 * RunPolling then repeats Poll and the sleep it asks for until a stop is requested. While running_
 * is true the thread uses source_ and poller_, so SetSource refuses to replace them.
 */
#include "app/gamepad/GamepadInput.h"

#include "core/system/CVarTable.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/threads/Thread.h"

namespace {

constexpr int32_t kGamepadThreadPriority = -1;      // below normal
constexpr uint32_t kGamepadSleepSliceMs = 10;       // how soon a stop request is seen

}  // namespace

GamepadInput::GamepadInput(std::unique_ptr<GamepadSource> source, const PadHook& connected,
                           const PadHook& disconnected, const EventHook& event)
    : source_(std::move(source)), connectedHook_(connected), disconnectedHook_(disconnected), eventHook_(event)
{
}

GamepadInput::~GamepadInput()
{
    // The posted calls hold a bare this, so they must run before the members go, and after the
    // join, when the thread can post no more.
    SetEnabled(false);
    RunDeferredCalls.Invoke();
    connectedHook_.Reset();
    disconnectedHook_.Reset();
    eventHook_.Reset();
}

bool GamepadInput::SetSource(std::unique_ptr<GamepadSource> source)
{
    if (running_)
        return false;
    // The poller refers to the old source, so it goes first. Its connected mask goes with it,
    // without disconnect notices.
    poller_.reset();
    source_ = std::move(source);
    return true;
}

uint32_t GamepadInput::ConnectedMask() const
{
    return poller_ ? poller_->ConnectedMask() : 0;
}

void GamepadInput::SetEnabled(bool enabled)
{
    if (enabled == running_)
        return;
    if (!enabled) {
        thread_->JoinAndDelete();
        thread_ = nullptr;
        running_ = false;
        return;
    }
    if (!source_)
        return;
    switch (source_->Start()) {
    case GamepadSourceStart::kLibraryMissing: LogLine::Print("unable to load xinput dll"); return;
    case GamepadSourceStart::kEntryMissing: LogLine::Print("unable to locate XInputGetState"); return;
    case GamepadSourceStart::kStarted: break;
    }
    // The poller outlives a disable, so packets, last events and the connected mask carry over to
    // the next enable.
    if (!poller_)
        poller_ = std::make_unique<GamepadPoller>(
            *source_, GamepadPoller::EventSink::FromMethod(this, &GamepadInput::PostEvent),
            GamepadPoller::NoticeSink::FromMethod(this, &GamepadInput::PostNotice));
    Thread* thread = new Thread();
    thread->SetName("gamepad polling");
    // The body gets the local pointer because it may run before thread_ is set below.
    thread->SetBody(Thread::Body::FromLambda([this, thread] { RunPolling(*thread); }));
    if (!thread->Start()) {
        delete thread;
        return;
    }
    thread->SetPriority(kGamepadThreadPriority);
    thread_ = thread;
    running_ = true;
}

void GamepadInput::RunPolling(Thread& thread)
{
    while (!thread.IsStopRequested()) {
        uint32_t sleep = poller_->Poll(CVars::i_gamepad_deadzone.value);
        // An idle round's 1000 ms is taken as 100 slices of 10, so a stop need not wait out the
        // whole second.
        while (sleep > 0 && !thread.IsStopRequested()) {
            const uint32_t slice = sleep < kGamepadSleepSliceMs ? sleep : kGamepadSleepSliceMs;
            Thread::Sleep(slice);
            sleep -= slice;
        }
    }
}

void GamepadInput::PostEvent(const InputEvent& event)
{
    // The reference leads to the poller's stored last event, which a later read of that pad
    // overwrites, hence the capture by value.
    PostDeferredCall.Invoke(DeferredCall::FromLambda([this, event] { eventHook_.Invoke(event); }));
}

void GamepadInput::PostNotice(int32_t pad, bool connected)
{
    PostDeferredCall.Invoke(DeferredCall::FromLambda([this, pad, connected] {
        (connected ? connectedHook_ : disconnectedHook_).Invoke(pad);
    }));
}
