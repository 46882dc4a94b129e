#pragma once
// The bodies of the physics actor's natives for scripts (registered with the
// engine classes' other natives). Each runs the engine operation, never the
// script override, so a script class calls them as its parent call.
//
// Method natives: the actor is the VM's this register, the arguments start
// at slot 1, a Geom::Vec3 by reference is one slot holding its address, and
// a result follows the arguments (script/vm/VmStack.h).
#include <cstdint>
#include <span>

#include "script/vm/VmNative.h"

namespace Engine::PhysActorNative {

void SetBaseActor(VmStack* stack);            // (Engine::PhysActor base or null)
void Think(VmStack* stack);
void Bounce(VmStack* stack);                  // (Vec3 &normal)
void Bump(VmStack* stack);                    // (object other)
void BumpInto(VmStack* stack);                // (object other)
void Landed(VmStack* stack);                  // (object ground, Vec3 &velocity, float distance): nothing
void TakeDamage(VmStack* stack);              // (object instigator, float amount, name damageType)
void Jump(VmStack* stack);                    // (float strength)
void ToggleWater(VmStack* stack);             // (bool entering)
void WakeUp(VmStack* stack);
void IsSleeping(VmStack* stack);              // -> bool
void TickPhysics(VmStack* stack);             // (float seconds)
// The spatial queries; an object result is stored as a strong reference.
void TestCapsuleAt(VmStack* stack);           // (vec3 position, float radius, float height, int flags) -> bool
void GetCollidingActors(VmStack* stack);      // (array of objects &out)
void GetActorsInRadius(VmStack* stack);       // (float radius, array of objects &out)
void CanSee(VmStack* stack);                  // (name class) -> object
void AdjustProjectile(VmStack* stack);        // (vec3 position, vec3 direction, float margin) -> vec3

struct Entry {
    const char* name;                         // the script's qualified name
    NativeFunction function;
};
// The natives above with their script names, in this order.
std::span<const Entry> Table();

}  // namespace Engine::PhysActorNative
