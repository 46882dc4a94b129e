/*
 * Turns physics events into deferred calls and, when those run, into calls on the actors they
 * hold. The handlers go through the Call dispatchers, so script overrides are honoured. Water
 * events also switch the movement type afterwards.
 */
#include "engine/objects/PhysActorEvents.h"

#include <utility>

#include "core/system/Core.h"

namespace Engine {

template <typename Event>
void PostPhysicsEvent(Event&& event)
{
    PostDeferredCall.Invoke(DeferredCall::FromLambda(std::forward<Event>(event)));
}

// The template body lives in this source file, so a new event type needs its own line here or
// posting it fails to link.
template void PostPhysicsEvent(LandedEvent&&);
template void PostPhysicsEvent(EnterWaterEvent&&);
template void PostPhysicsEvent(EnterWaterWakeEvent&&);
template void PostPhysicsEvent(LeaveWaterEvent&&);
template void PostPhysicsEvent(BounceEvent&&);
template void PostPhysicsEvent(TouchEvent&&);
template void PostPhysicsEvent(BaseChangedEvent&&);

void LandedEvent::operator()()
{
    actor->CallLanded(ground.Get(), velocity, distance);
}

void EnterWaterEvent::operator()()
{
    // The type is written after the handler, so one set by the script is overwritten.
    actor->CallToggleWater(true);
    actor->movement.type = PhysActor::MT_SWIMMING;
}

void EnterWaterWakeEvent::operator()()
{
    EnterWaterEvent{actor}();
    actor->sleeping = false;
}

void LeaveWaterEvent::operator()()
{
    actor->CallToggleWater(false);
    actor->movement.type = PhysActor::MT_WALKING;
}

void BounceEvent::operator()()
{
    actor->CallBounce(normal);
}

void TouchEvent::operator()()
{
    const uint32_t pending = Core::Object::kFlagDeleteRequested;
    if ((actor && (actor->flags & pending) != 0) || (touched->flags & pending) != 0)
        return;
    touched->CallBump(actor.Get());
    if (actor)
        actor->CallBumpInto(touched.Get());
}

void BaseChangedEvent::operator()()
{
    base->CallBump(actor.Get());
    actor->CallBumpInto(base.Get());
}

}  // namespace Engine
