/*
 * Lets scripts call an actor's engine operations through the VM stack. A native takes the actor
 * from Self, reads its arguments from their slots, calls the C++ method and writes any result
 * behind the arguments. Natives that share a simple argument list are made from the adapter
 * templates; the rest have functions of their own. kTable pairs both kinds with their script
 * names, and Table hands it out for registration. Slot numbers are written out by hand, so a
 * changed parameter size moves each slot after it.
 */
#include "engine/objects/ActorNatives.h"

#include "engine/objects/NativeSlots.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine::ActorNative {

namespace {

// thisObject must already be a non-null Actor, as the cast does not test it.
Actor& Self(VmStack* stack)
{
    return *static_cast<Actor*>(stack->thisObject);
}

// The trace record's thirteen result slots, from the first one on.
enum RaycastSlot : int32_t {
    // Offsets from the record's first slot. The vectors take three slots each, so the normal is at
    // 4 to 6, the point at 7 to 9, the actor at 10, the object at 11 and hit at 12.
    kRayFraction, kRaySurface, kRayFlagsLow, kRayFlagsHigh, kRayNormal, kRayPoint = kRayNormal + 3,
    kRayActor = kRayPoint + 3, kRayObject, kRayHit, kRaySlotCount
};
static_assert(kRaySlotCount == 13);

constexpr int32_t kChannelMask = 7;                   // the one-shot sound slots 0..7

// Adapters shared by natives of one shape: the actor's operation of that
// name, called virtually where it is virtual (the most derived engine
// implementation, not a script override).
template <void (Actor::*operation)()>
void Run(VmStack* stack)
{
    (Self(stack).*operation)();
}

template <void (Actor::*operation)(float)>
void RunWithFloat(VmStack* stack)
{
    (Self(stack).*operation)(FloatArgument(stack, 1));
}

template <void (Actor::*operation)(float, float)>
void RunWithTwoFloats(VmStack* stack)
{
    (Self(stack).*operation)(FloatArgument(stack, 1), FloatArgument(stack, 2));
}

template <void (Actor::*operation)(Actor*)>
void RunWithActor(VmStack* stack)
{
    (Self(stack).*operation)(ActorArgument(stack, 1));
}

// (vec3) -> vec3
template <Geom::Vec3 (Actor::*transform)(const Geom::Vec3&) const>
void Transform(VmStack* stack)
{
    // The vec3 argument fills slots 1 to 3, which puts the result in 4 to 6.
    StoreVectorResult(stack, 4, (Self(stack).*transform)(VectorValueArgument(stack, 1)));
}

// (bool yawOnly) -> vec3
template <Geom::Vec3 (Actor::*row)(bool) const>
void RotationRow(VmStack* stack)
{
    // The bool takes one slot, so the vec3 result goes in 2 to 4.
    StoreVectorResult(stack, 2, (Self(stack).*row)(BoolArgument(stack, 1)));
}

// Bare names such as &Timer are this namespace's own natives, declared in the header and defined
// below, while &Actor:: names an engine method wrapped by an adapter.
constexpr PhysActorNative::Entry kTable[] = {
    {"Engine::Actor::Timer", &Timer},
    {"Engine::Actor::GetEyePos", &GetEyePos},
    {"Engine::Actor::GetZoneAt", &GetZoneAt},
    {"Engine::Actor::Tick", &RunWithFloat<&Actor::Tick>},
    {"Engine::Actor::GetSaveInfoText", &GetSaveInfoText},
    {"Engine::Actor::ScheduleAsyncTick", &Run<&Actor::ScheduleAsyncTick>},
    {"Engine::Actor::TickAsync", &RunWithFloat<&Actor::TickAsync>},
    {"Engine::Actor::PostTickAsync", &RunWithFloat<&Actor::PostTickAsync>},
    {"Engine::Actor::PlaceDecal", &PlaceDecal},
    {"Engine::Actor::GetActorsWithTag", &GetActorsWithTag},
    {"Engine::Actor::GetActorsOfType", &GetActorsOfType},
    {"Engine::Actor::FindActorByName", &FindActorByName},
    {"Engine::Actor::MigrateFrom", &RunWithActor<&Actor::MigrateFrom>},
    {"Engine::Actor::Trigger", &RunWithActor<&Actor::Trigger>},
    {"Engine::Actor::Use", &RunWithActor<&Actor::Use>},
    {"Engine::Actor::TriggerEvent", &TriggerEvent},
    {"Engine::Actor::UpdateRenderTransform", &Run<&Actor::UpdateRenderTransform>},
    {"Engine::Actor::PlaySound", &PlaySound},
    {"Engine::Actor::TextMessage", &TextMessage},
    {"Engine::Actor::UpdateAmbientSound", &Run<&Actor::UpdateAmbientSound>},
    {"Engine::Actor::UpdateModel", &Run<&Actor::UpdateModel>},
    {"Engine::Actor::UpdateParticleEffect", &Run<&Actor::UpdateParticleEffect>},
    {"Engine::Actor::Loaded", &Run<&Actor::Loaded>},
    {"Engine::Actor::LineOfSight", &LineOfSight},
    {"Engine::Actor::Raycast", &Raycast},
    {"Engine::Actor::WorldToLocal", &Transform<&Actor::WorldToLocal>},
    {"Engine::Actor::WorldToLocalVector", &Transform<&Actor::WorldToLocalVector>},
    {"Engine::Actor::LocalToWorld", &Transform<&Actor::LocalToWorld>},
    {"Engine::Actor::LocalToWorldVector", &Transform<&Actor::LocalToWorldVector>},
    {"Engine::Actor::GetForwardVector", &RotationRow<&Actor::GetForwardVector>},
    {"Engine::Actor::GetLeftVector", &RotationRow<&Actor::GetLeftVector>},
    {"Engine::Actor::GetUpVector", &RotationRow<&Actor::GetUpVector>},
    {"Engine::Actor::RenderHUD", &RenderHUD},
    {"Engine::Actor::ShakeCamera", &RunWithTwoFloats<&Actor::ShakeCamera>},
    {"Engine::Actor::SetTimeScale", &RunWithTwoFloats<&Actor::SetTimeScale>},
};

}  // namespace

void Timer(VmStack* stack)
{
    // The period is in slot 1, the delegate in 2 and 3, the loops in 4 and the result in 5. The
    // delegate is rebuilt from its object and the word after it.
    const ScriptDelegate callback{ObjectArgument(stack, 2), Argument(stack, 3)};
    *stack->At(5) = uint32_t(Self(stack).Timer(FloatArgument(stack, 1), callback, int32_t(Argument(stack, 4))));
}

void GetEyePos(VmStack* stack)
{
    StoreVectorResult(stack, 1, Self(stack).GetEyePos());
}

void GetZoneAt(VmStack* stack)
{
    // The Ref keeps the zone alive until it has been stored in the result slot.
    const Ref<ZoneInfo> zone = Self(stack).GetZoneAt(VectorValueArgument(stack, 1));
    StoreObjectResult(stack, 4, zone.Get());
}

void GetSaveInfoText(VmStack* stack)
{
    // Slot 1 holds the ignored object. The result still has to be written, because a caller such
    // as CallGetSaveInfoText reads a string from it.
    stack->SetStringAt(2, String());
}

void PlaceDecal(VmStack* stack)
{
    // Material is in slot 1, position in 2 to 4, normal in 5 to 7, and size, angle, lifetime and
    // fade time in 8 to 11. The angle goes through int32_t so that a negative one survives: the
    // word 4294967206 becomes -90 and not a huge positive float.
    Self(stack).PlaceDecal(StringArgument(stack, 1), VectorValueArgument(stack, 2),
                           VectorValueArgument(stack, 5).Normalized(), FloatArgument(stack, 8),
                           float(int32_t(Argument(stack, 9))), FloatArgument(stack, 10), FloatArgument(stack, 11));
}

void GetActorsWithTag(VmStack* stack)
{
    // Collected in a typed array first, as the script's array holds Core::Object references. These
    // references also keep the found actors alive while Free drops the old contents, which may
    // include the same actors.
    Array<Ref<Actor>> tagged;
    Self(stack).GetActorsWithTag(NameArgument(stack, 1), tagged);
    ObjectArray& out = ObjectArrayArgument(stack, 2);
    out.Free();
    out.Reserve(tagged.count);
    for (const Ref<Actor>& actor : tagged)
        out.Add(Ref<Core::Object>(actor.Get()));
}

void GetActorsOfType(VmStack* stack)
{
    // The element types match here, so the script's array is filled directly; the actor's method
    // empties it first.
    Self(stack).GetActorsOfType(NameArgument(stack, 1), ObjectArrayArgument(stack, 2));
}

void FindActorByName(VmStack* stack)
{
    const Ref<Actor> found = Self(stack).FindActorByName(NameArgument(stack, 1));
    StoreObjectResult(stack, 2, found.Get());
}

void TriggerEvent(VmStack* stack)
{
    Self(stack).TriggerEvent(NameArgument(stack, 1));
}

void PlaySound(VmStack* stack)
{
    // The mask brings any channel into 0 to 7: 9 becomes 1 and -1 becomes 7.
    Self(stack).PlaySound(StringArgument(stack, 1), int32_t(Argument(stack, 2)) & kChannelMask);
}

void TextMessage(VmStack* stack)
{
    // The same order of sender, text and value that CallTextMessage lays out on the stack.
    Self(stack).TextMessage(ActorArgument(stack, 1), StringArgument(stack, 2), FloatArgument(stack, 3));
}

void LineOfSight(VmStack* stack)
{
    // Two vec3 arguments fill slots 1 to 6, so the bool goes in 7.
    StoreBoolResult(stack, 7, Self(stack).LineOfSight(VectorValueArgument(stack, 1), VectorValueArgument(stack, 4)));
}

void Raycast(VmStack* stack)
{
    // The record lives to the end of the function, so its actor and object references hold until
    // both are stored.
    const ActorWorld::HitRecord hit = Self(stack).Raycast(VectorValueArgument(stack, 1), VectorValueArgument(stack, 4),
                                                          Argument(stack, 7), ActorArgument(stack, 8));
    // Start in 1 to 3, end in 4 to 6, mask in 7 and ignore in 8 leave slot 9 for the record, whose
    // hit ends up in 9 + 12 = 21. The surface flags are split into two words, low half first:
    // 0x100000002 is stored as 2, then 1.
    constexpr int32_t first = 9;
    StoreFloatResult(stack, first + kRayFraction, hit.fraction);
    *stack->At(first + kRaySurface) = uint32_t(hit.surface);
    *stack->At(first + kRayFlagsLow) = uint32_t(hit.surfaceFlags);
    *stack->At(first + kRayFlagsHigh) = uint32_t(hit.surfaceFlags >> 32);
    StoreVectorResult(stack, first + kRayNormal, hit.normal);
    StoreVectorResult(stack, first + kRayPoint, hit.point);
    StoreObjectResult(stack, first + kRayActor, hit.actor.Get());
    StoreObjectResult(stack, first + kRayObject, hit.object.Get());
    StoreBoolResult(stack, first + kRayHit, hit.hit);
}

void RenderHUD(VmStack* stack)
{
    Self(stack).RenderHUD(ObjectArgument(stack, 1));
}

std::span<const PhysActorNative::Entry> Table()
{
    // The span views a constant with static storage, so it stays valid after the call.
    return kTable;
}

}  // namespace Engine::ActorNative
