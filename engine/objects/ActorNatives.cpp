#include "engine/objects/ActorNatives.h"

#include "engine/objects/NativeSlots.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine::ActorNative {

namespace {

Actor& Self(VmStack* stack)
{
    return *static_cast<Actor*>(stack->thisObject);
}

// The trace record's thirteen result slots, from the first one on.
enum RaycastSlot : int32_t {
    kRayFraction, kRaySurface, kRayFlagsLow, kRayFlagsHigh, kRayNormal, kRayPoint = kRayNormal + 3,
    kRayActor = kRayPoint + 3, kRayObject, kRayHit, kRaySlotCount
};
static_assert(kRaySlotCount == 13);

constexpr int32_t kChannelMask = 7;                   // the one-shot sound slots 0..7

constexpr PhysActorNative::Entry kTable[] = {
    {"Engine::Actor::Timer", &Timer},
    {"Engine::Actor::GetEyePos", &GetEyePos},
    {"Engine::Actor::GetZoneAt", &GetZoneAt},
    {"Engine::Actor::Tick", &Tick},
    {"Engine::Actor::GetSaveInfoText", &GetSaveInfoText},
    {"Engine::Actor::ScheduleAsyncTick", &ScheduleAsyncTick},
    {"Engine::Actor::TickAsync", &TickAsync},
    {"Engine::Actor::PostTickAsync", &PostTickAsync},
    {"Engine::Actor::PlaceDecal", &PlaceDecal},
    {"Engine::Actor::GetActorsWithTag", &GetActorsWithTag},
    {"Engine::Actor::GetActorsOfType", &GetActorsOfType},
    {"Engine::Actor::FindActorByName", &FindActorByName},
    {"Engine::Actor::MigrateFrom", &MigrateFrom},
    {"Engine::Actor::Trigger", &Trigger},
    {"Engine::Actor::Use", &Use},
    {"Engine::Actor::TriggerEvent", &TriggerEvent},
    {"Engine::Actor::UpdateRenderTransform", &UpdateRenderTransform},
    {"Engine::Actor::PlaySound", &PlaySound},
    {"Engine::Actor::TextMessage", &TextMessage},
    {"Engine::Actor::UpdateAmbientSound", &UpdateAmbientSound},
    {"Engine::Actor::UpdateModel", &UpdateModel},
    {"Engine::Actor::UpdateParticleEffect", &UpdateParticleEffect},
    {"Engine::Actor::Loaded", &Loaded},
    {"Engine::Actor::LineOfSight", &LineOfSight},
    {"Engine::Actor::Raycast", &Raycast},
    {"Engine::Actor::WorldToLocal", &WorldToLocal},
    {"Engine::Actor::WorldToLocalVector", &WorldToLocalVector},
    {"Engine::Actor::LocalToWorld", &LocalToWorld},
    {"Engine::Actor::LocalToWorldVector", &LocalToWorldVector},
    {"Engine::Actor::GetForwardVector", &GetForwardVector},
    {"Engine::Actor::GetLeftVector", &GetLeftVector},
    {"Engine::Actor::GetUpVector", &GetUpVector},
    {"Engine::Actor::RenderHUD", &RenderHUD},
    {"Engine::Actor::ShakeCamera", &ShakeCamera},
    {"Engine::Actor::SetTimeScale", &SetTimeScale},
};

}  // namespace

void Timer(VmStack* stack)
{
    const ScriptDelegate callback{ObjectArgument(stack, 2), Argument(stack, 3)};
    *stack->At(5) = uint32_t(Self(stack).Timer(FloatArgument(stack, 1), callback, int32_t(Argument(stack, 4))));
}

void GetEyePos(VmStack* stack)
{
    StoreVectorResult(stack, 1, Self(stack).GetEyePos());
}

void GetZoneAt(VmStack* stack)
{
    const Ref<ZoneInfo> zone = Self(stack).GetZoneAt(VectorValueArgument(stack, 1));
    StoreObjectResult(stack, 4, zone.Get());
}

void Tick(VmStack* stack)
{
    Self(stack).Tick(FloatArgument(stack, 1));
}

void GetSaveInfoText(VmStack* stack)
{
    stack->SetStringAt(2, String());
}

void ScheduleAsyncTick(VmStack* stack)
{
    Self(stack).ScheduleAsyncTick();
}

void TickAsync(VmStack* stack)
{
    Self(stack).TickAsync(FloatArgument(stack, 1));
}

void PostTickAsync(VmStack* stack)
{
    Self(stack).PostTickAsync(FloatArgument(stack, 1));
}

void PlaceDecal(VmStack* stack)
{
    Self(stack).PlaceDecal(StringArgument(stack, 1), VectorValueArgument(stack, 2),
                           VectorValueArgument(stack, 5).Normalized(), FloatArgument(stack, 8),
                           float(int32_t(Argument(stack, 9))), FloatArgument(stack, 10), FloatArgument(stack, 11));
}

void GetActorsWithTag(VmStack* stack)
{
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
    Self(stack).GetActorsOfType(NameArgument(stack, 1), ObjectArrayArgument(stack, 2));
}

void FindActorByName(VmStack* stack)
{
    const Ref<Actor> found = Self(stack).FindActorByName(NameArgument(stack, 1));
    StoreObjectResult(stack, 2, found.Get());
}

void MigrateFrom(VmStack* stack)
{
    Self(stack).MigrateFrom(ActorArgument(stack, 1));
}

void Trigger(VmStack* stack)
{
    Self(stack).Trigger(ActorArgument(stack, 1));
}

void Use(VmStack* stack)
{
    Self(stack).Use(ActorArgument(stack, 1));
}

void TriggerEvent(VmStack* stack)
{
    Self(stack).TriggerEvent(NameArgument(stack, 1));
}

void UpdateRenderTransform(VmStack* stack)
{
    Self(stack).UpdateRenderTransform();
}

void PlaySound(VmStack* stack)
{
    Self(stack).PlaySound(StringArgument(stack, 1), int32_t(Argument(stack, 2)) & kChannelMask);
}

void TextMessage(VmStack* stack)
{
    Self(stack).TextMessage(ActorArgument(stack, 1), StringArgument(stack, 2), FloatArgument(stack, 3));
}

void UpdateAmbientSound(VmStack* stack)
{
    Self(stack).UpdateAmbientSound();
}

void UpdateModel(VmStack* stack)
{
    Self(stack).UpdateModel();
}

void UpdateParticleEffect(VmStack* stack)
{
    Self(stack).UpdateParticleEffect();
}

void Loaded(VmStack* stack)
{
    Self(stack).Loaded();
}

void LineOfSight(VmStack* stack)
{
    StoreBoolResult(stack, 7, Self(stack).LineOfSight(VectorValueArgument(stack, 1), VectorValueArgument(stack, 4)));
}

void Raycast(VmStack* stack)
{
    const ActorWorld::HitRecord hit = Self(stack).Raycast(VectorValueArgument(stack, 1), VectorValueArgument(stack, 4),
                                                          Argument(stack, 7), ActorArgument(stack, 8));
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

void WorldToLocal(VmStack* stack)
{
    StoreVectorResult(stack, 4, Self(stack).WorldToLocal(VectorValueArgument(stack, 1)));
}

void WorldToLocalVector(VmStack* stack)
{
    StoreVectorResult(stack, 4, Self(stack).WorldToLocalVector(VectorValueArgument(stack, 1)));
}

void LocalToWorld(VmStack* stack)
{
    StoreVectorResult(stack, 4, Self(stack).LocalToWorld(VectorValueArgument(stack, 1)));
}

void LocalToWorldVector(VmStack* stack)
{
    StoreVectorResult(stack, 4, Self(stack).LocalToWorldVector(VectorValueArgument(stack, 1)));
}

void GetForwardVector(VmStack* stack)
{
    StoreVectorResult(stack, 2, Self(stack).GetForwardVector(BoolArgument(stack, 1)));
}

void GetLeftVector(VmStack* stack)
{
    StoreVectorResult(stack, 2, Self(stack).GetLeftVector(BoolArgument(stack, 1)));
}

void GetUpVector(VmStack* stack)
{
    StoreVectorResult(stack, 2, Self(stack).GetUpVector(BoolArgument(stack, 1)));
}

void RenderHUD(VmStack* stack)
{
    Self(stack).RenderHUD(ObjectArgument(stack, 1));
}

void ShakeCamera(VmStack* stack)
{
    Self(stack).ShakeCamera(FloatArgument(stack, 1), FloatArgument(stack, 2));
}

void SetTimeScale(VmStack* stack)
{
    Self(stack).SetTimeScale(FloatArgument(stack, 1), FloatArgument(stack, 2));
}

std::span<const PhysActorNative::Entry> Table()
{
    return kTable;
}

}  // namespace Engine::ActorNative
