#pragma once
// The bodies of the scripts' natives of Core::Object, Core::Package,
// Engine::ZoneInfo, Engine::Light and Engine::Model. Method natives: the
// object is the VM's this register, the arguments start at slot 1 and a
// result follows them; named after a virtual, they run the engine's own.
#include <span>

#include "engine/objects/PhysActorNatives.h"

namespace Engine::ObjectNative {

void Delete(VmStack* stack);                  // virtual Delete
void Attach(VmStack* stack);                  // (object child) -> bool
void Detach(VmStack* stack);                  // (object child) -> bool
void Destroy(VmStack* stack);                 // virtual Destroy
void CreateObject(VmStack* stack);            // Core::Package: (name class, bool detached) -> object

void OnEnter(VmStack* stack);                 // Engine::ZoneInfo: (object actor)
void OnExit(VmStack* stack);                  // Engine::ZoneInfo: (object actor)
void SetDynamicIntensity(VmStack* stack);     // Engine::Light: (float intensity)

void TweenTo(VmStack* stack);                 // Engine::Model: (name anim, float fadeSpeed, bool restart)
void SetAnimSpeed(VmStack* stack);            // (float speed, float fadeSpeed)
void AddBoneLocalTransform(VmStack* stack);   // (name bone, Geom::Mat4 &transform)
void GetAnimPosNormalized(VmStack* stack);    // (name anim) -> float
void GetBonePosWorldspace(VmStack* stack);    // (name bone) -> vec3
void GetBoneDirWorldspace(VmStack* stack);    // (name bone) -> vec3
void GetBoneMatWorldspace(VmStack* stack);    // (name bone) -> Geom::Mat4, sixteen slots row by row
void FindBoneIndex(VmStack* stack);           // (name bone) -> int

// The natives above with their script names, in this order.
std::span<const PhysActorNative::Entry> Table();

}  // namespace Engine::ObjectNative
