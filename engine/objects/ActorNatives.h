#pragma once
// The bodies of Engine::Actor's natives for scripts (registered with the
// engine classes' other natives, in two groups). Those named after a virtual
// run the most derived engine operation, never the script override, so a
// script class calls them as its parent call.
//
// Method natives: the actor is the VM's this register, the arguments start
// at slot 1 (a vec3 in three slots, a delegate in two), and a result
// follows the arguments (script/vm/VmStack.h).
//
// The table's natives, in registration order. The first group:
//   Timer (float period, delegate callback, int loops) -> int
//   GetEyePos -> vec3 (virtual)          GetZoneAt (vec3 point) -> object
//   Tick (float seconds) (virtual)       GetSaveInfoText (object, ignored) -> string, empty
//   ScheduleAsyncTick                    TickAsync, PostTickAsync (float seconds) (virtual)
//   PlaceDecal (string material, vec3 position, vec3 normal, float size, int angle,
//               float lifetime, float fadeTime): the normal made unit (zero stays zero)
//   GetActorsWithTag, GetActorsOfType (name, array of actors &out)
//   FindActorByName (name) -> object
//   MigrateFrom, Trigger, Use (object actor) (virtual)
//   TriggerEvent (name tag)              UpdateRenderTransform (virtual)
//   PlaySound (string sound, int channel): the channel taken modulo 8
//   TextMessage (object sender, string text, float value) (virtual)
//   UpdateAmbientSound, UpdateModel, UpdateParticleEffect, Loaded (virtual)
// The second group:
//   LineOfSight (vec3 from, vec3 to) -> bool
//   Raycast (vec3 start, vec3 end, int mask, object ignore) -> the trace
//     record in thirteen slots: fraction, surface index, two surface flag
//     words, normal, hit point, hit actor, second object (both strong
//     references), hit
//   WorldToLocal, WorldToLocalVector, LocalToWorld, LocalToWorldVector (vec3) -> vec3
//   GetForwardVector, GetLeftVector, GetUpVector (bool yawOnly) -> vec3
//   RenderHUD (object canvas) (virtual)
//   ShakeCamera (float amount, float seconds), SetTimeScale (float scale, float seconds)
#include <span>

#include "engine/objects/PhysActorNatives.h"

namespace Engine::ActorNative {

// The natives with bodies of their own; the others share adapters of their shape.
void Timer(VmStack* stack);
void GetEyePos(VmStack* stack);
void GetZoneAt(VmStack* stack);
void GetSaveInfoText(VmStack* stack);
void PlaceDecal(VmStack* stack);
void GetActorsWithTag(VmStack* stack);
void GetActorsOfType(VmStack* stack);
void FindActorByName(VmStack* stack);
void TriggerEvent(VmStack* stack);
void PlaySound(VmStack* stack);
void TextMessage(VmStack* stack);
void LineOfSight(VmStack* stack);
void Raycast(VmStack* stack);
void RenderHUD(VmStack* stack);

// The natives listed above with their script names, in registration order.
std::span<const PhysActorNative::Entry> Table();

}  // namespace Engine::ActorNative
