#pragma once
// The bodies of Engine::Actor's natives for scripts (registered with the
// engine classes' other natives, in two groups). Those named after a virtual
// run the most derived engine operation, never the script override, so a
// script class calls them as its parent call.
//
// Method natives: the actor is the VM's this register, the arguments start
// at slot 1 (a vec3 in three slots, a delegate in two), and a result
// follows the arguments (script/vm/VmStack.h).
#include <span>

#include "engine/objects/PhysActorNatives.h"

namespace Engine::ActorNative {

// The first group.
void Timer(VmStack* stack);                   // (float period, delegate callback, int loops) -> int
void GetEyePos(VmStack* stack);               // virtual GetEyePos -> vec3
void GetZoneAt(VmStack* stack);               // (vec3 point) -> object
void Tick(VmStack* stack);                    // virtual Tick (float seconds)
void GetSaveInfoText(VmStack* stack);         // (object, ignored) -> string, always empty
void ScheduleAsyncTick(VmStack* stack);
void TickAsync(VmStack* stack);               // virtual TickAsync (float seconds)
void PostTickAsync(VmStack* stack);           // virtual PostTickAsync (float seconds)
// (string material, vec3 position, vec3 normal, float size, int angle,
// float lifetime, float fadeTime): the normal made unit (zero stays zero).
void PlaceDecal(VmStack* stack);
void GetActorsWithTag(VmStack* stack);        // (name tag, array of actors &out)
void GetActorsOfType(VmStack* stack);         // (name class, array of actors &out)
void FindActorByName(VmStack* stack);         // (name) -> object
void MigrateFrom(VmStack* stack);             // virtual MigrateFrom (object previous)
void Trigger(VmStack* stack);                 // virtual Trigger (object instigator)
void Use(VmStack* stack);                     // virtual Use (object user)
void TriggerEvent(VmStack* stack);            // (name tag)
void UpdateRenderTransform(VmStack* stack);   // virtual UpdateRenderTransform
void PlaySound(VmStack* stack);               // (string sound, int channel): channel taken modulo 8
void TextMessage(VmStack* stack);             // virtual TextMessage (object sender, string text, float value)
void UpdateAmbientSound(VmStack* stack);
void UpdateModel(VmStack* stack);
void UpdateParticleEffect(VmStack* stack);
void Loaded(VmStack* stack);                  // virtual Loaded

// The second group.
void LineOfSight(VmStack* stack);             // (vec3 from, vec3 to) -> bool
// (vec3 start, vec3 end, int mask, object ignore) -> the trace record in
// thirteen slots: fraction, surface index, two surface flag words, normal,
// hit point, hit actor, second object (both strong references), hit.
void Raycast(VmStack* stack);
void WorldToLocal(VmStack* stack);            // (vec3 point) -> vec3
void WorldToLocalVector(VmStack* stack);      // (vec3 vector) -> vec3
void LocalToWorld(VmStack* stack);            // (vec3 point) -> vec3
void LocalToWorldVector(VmStack* stack);      // (vec3 vector) -> vec3
void GetForwardVector(VmStack* stack);        // (bool yawOnly) -> vec3
void GetLeftVector(VmStack* stack);           // (bool yawOnly) -> vec3
void GetUpVector(VmStack* stack);             // (bool yawOnly) -> vec3
void RenderHUD(VmStack* stack);               // virtual RenderHUD (object canvas)
void ShakeCamera(VmStack* stack);             // (float amount, float seconds)
void SetTimeScale(VmStack* stack);            // (float scale, float seconds)

// The natives above with their script names, in this order.
std::span<const PhysActorNative::Entry> Table();

}  // namespace Engine::ActorNative
