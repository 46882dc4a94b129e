// Engine::Mover's state machine and the events that drive it: touch, use,
// trigger and damage, the timers and shader fade of Tick, and Loaded.
#include <algorithm>

#include "core/system/Profiler.h"
#include "engine/objects/Mover.h"

namespace Engine {

namespace {

// Sound slots: the travel's sounds share one, the answers to users another.
constexpr int32_t kTravelSoundSlot = 0;
constexpr int32_t kResponseSoundSlot = 1;

// The mover shows closed to the portals once it stands still where it is drawn.
constexpr float kAtRestDistanceSq = 1.0000001e-6f;

constexpr float kUseMessageValue = 2.0f;

// The end of a travel: its sound, the state at rest with its timer, and its event.
void ArriveAt(Mover& mover, Mover::MoverState state, const String& sound, float stayTime, Name event)
{
    mover.PlaySound(sound, kTravelSoundSlot);
    mover.moverState = state;
    mover.moverDelay = stayTime;
    mover.UpdateShaderParamTarget();
    // The event comes last, so actors it triggers find the mover already at rest with its timer
    // set.
    mover.TriggerEvent(event);
}

}  // namespace

void Mover::StartOpening()
{
    if (moverState != MOV_CLOSED)
        return;
    // The state and the sound change at once, but TickPhysics holds the mover still while this
    // delay is above zero and Tick counts it down.
    moverDelay = startMoveDelay;
    moverState = MOV_OPENING;
    PlaySound(startOpenSound, kTravelSoundSlot);
    UpdateShaderParamTarget();
}

void Mover::StartClosing()
{
    if (moverState != MOV_OPEN)
        return;
    moverState = MOV_CLOSING;
    PlaySound(startCloseSound, kTravelSoundSlot);
    UpdateShaderParamTarget();
    // The area is blocked as soon as closing starts, not when it ends.
    BlockNavArea(true);
}

void Mover::FinishOpening()
{
    if (moverState != MOV_OPENING)
        return;
    ArriveAt(*this, MOV_OPEN, endOpenSound, stayOpenTime, endOpenEvent);
    // This is the one place where a travel opens the area, so a closing mover that is turned back
    // keeps it blocked until it is fully open.
    BlockNavArea(false);
}

// The navigation area stays blocked while closed.
void Mover::FinishClosing()
{
    if (moverState != MOV_CLOSING)
        return;
    ArriveAt(*this, MOV_CLOSED, endCloseSound, stayClosedTime, endCloseEvent);
}

void Mover::ToggleOpening()
{
    if (moverState == MOV_CLOSED)
        StartOpening();
    else if (moverState == MOV_OPEN)
        StartClosing();
}

void Mover::UpdateShaderParamTarget()
{
    switch (moverState) {
    case MOV_CLOSED: shaderParamTarget = shaderParamClosed; break;
    case MOV_OPEN: shaderParamTarget = shaderParamOpen; break;
    case MOV_OPENING: shaderParamTarget = shaderParamOpening; break;
    case MOV_CLOSING: shaderParamTarget = shaderParamClosing; break;
    }
}

// False during travel, and also for an open mover with stayOpenTime of 0 or more, which is left to
// close by its timer.
bool Mover::CanToggle() const
{
    return moverState == MOV_CLOSED || (moverState == MOV_OPEN && stayOpenTime < 0.0f);
}

void Mover::Bump(PhysActor* other)
{
    Brush::Bump(other);
    if (other != nullptr && CanToggle() && other->IsAName(touchOpenClass))
        ToggleOpening();
}

void Mover::Trigger(Actor* instigator)
{
    if (triggered)
        return;
    // Set before the calls below, so with triggerOnce a trigger that comes back to this mover
    // while they run is already refused.
    triggered = triggerOnce;
    Brush::Trigger(instigator);
    if (moverState == MOV_OPEN) {
        // A timed mover that is triggered while open stays open for the full time again; one
        // without a timer closes. During travel neither branch applies.
        if (stayOpenTime > 0.0f)
            moverDelay = stayOpenTime;
        else if (stayOpenTime < 0.0f)
            ToggleOpening();
    } else if (moverState == MOV_CLOSED) {
        ToggleOpening();
    }
}

void Mover::Use(Actor* user)
{
    Brush::Use(user);
    // No class named (the default) lets nobody use the mover.
    const bool userFits = user != nullptr && !useOpenClass.IsNone() && user->IsAName(useOpenClass);
    // The item is asked for only when a class is named and the user is a PhysActor, which also
    // makes the inventory cast below valid.
    bool carriesKey = useNeedInventoryClass.IsNone() || !user || !user->IsA(PhysActor::StaticClass());
    if (userFits && !carriesKey) {
        const Array<Ref<Core::Object>>& items = static_cast<PhysActor*>(user)->inventory;
        for (int32_t i = 0; i < items.count && !carriesKey; ++i)
            carriesKey = items[i] && items[i]->IsAName(useNeedInventoryClass);
    }
    // Success means the user qualifies, not that the mover moves: the sound and message are given
    // even during travel, when CanToggle refuses.
    const bool success = userFits && carriesKey;
    PlaySound(success ? useSound : useFailSound, kResponseSoundSlot);
    const String& message = success ? useMessage : useFailMessage;
    if (!message.IsEmpty() && user != nullptr)
        user->CallTextMessage(this, message, kUseMessageValue);
    if (success && CanToggle())
        ToggleOpening();
}

void Mover::TakeDamage(Core::Object* instigator, float amount, Name damageType)
{
    Brush::TakeDamage(instigator, amount, damageType);
    // Damage from something that is not an actor still triggers the mover, with a null instigator.
    if (triggerOnDamage)
        Trigger(instigator && instigator->IsA(Actor::StaticClass()) ? static_cast<Actor*>(instigator) : nullptr);
}

void Mover::Tick(float seconds)
{
    ProfileScope scope("Mover::Tick");
    Brush::Tick(seconds);
    // Refreshed every tick because UndoBlockedStep reverses moverState without updating the
    // target.
    UpdateShaderParamTarget();
    // At a fade speed of 32, a tick of 1/64 s closes half the gap; 1/16 s would give 2 and is
    // clamped to 1, so the parameter lands on its target instead of passing it.
    const float fade = std::clamp(shaderParamFadeSpeed * seconds, 0.0f, 1.0f);
    shaderParam += (shaderParamTarget - shaderParam) * fade;

    // A negative delay means no timer is running, which is how a negative stay time holds the
    // mover in place. With a stayOpenTime of 5 and ticks of 0.5 s, the tenth tick reaches 0 and
    // starts closing. StartOpening loads startMoveDelay into the same countdown.
    if (moverDelay >= 0.0f) {
        moverDelay -= seconds;
        if (moverDelay <= 0.0f) {
            if (moverState == MOV_OPEN && stayOpenTime >= 0.0f)
                StartClosing();
            else if (moverState == MOV_CLOSED && stayClosedTime >= 0.0f)
                StartOpening();
        }
    }

    if (blockPortalVisibility) {
        // Three things must hold: closed, not moved by the last physics step, and drawn within
        // about 0.001 units of the physical position. Otherwise the portal would shut while the
        // brush still appears to be moving.
        const bool atRest = moverState == MOV_CLOSED && movement.origin == movement.prevOrigin &&
                            (movement.origin - origin).LengthSq() <= kAtRestDistanceSq;
        BlockPortalVisibility(atRest);
    }
}

void Mover::Loaded()
{
    Brush::Loaded();
    flags |= kFlagSerialPhysics;
    // Adding the origin twice would misplace the path: a keyframe at z 64 on a mover at z 100
    // becomes 164, and a second pass would make it 264.
    if ((flags & kFlagRestoring) == 0) {
        // Map data holds keyframes relative to the mover; a saved game holds them absolute.
        const int32_t used = std::min(numKeyframes, kMaxKeyframes);
        for (int32_t i = 0; i < used; ++i)
            keyframes[i].origin += origin;
        if (ActorWorld* world = ActorWorld::Current()) {
            for (const String* sound : {&startOpenSound, &endOpenSound, &startCloseSound, &endCloseSound, &useSound,
                                        &useFailSound, &blockSound})
                if (!sound->IsEmpty())
                    world->PrecacheSound(*sound);
        }
    }
    // Blocked in the two travelling states as well as when closed, in line with FinishOpening
    // being what opens the area.
    BlockNavArea(moverState != MOV_OPEN);
    UpdateShaderParamTarget();
}

}  // namespace Engine
