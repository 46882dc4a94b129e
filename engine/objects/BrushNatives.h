#pragma once
// The bodies of the brush's natives for scripts (registered with the engine
// classes' other natives). Each runs the engine operation of its name.
// Slots as in NativeSlots.h; a Name is its index.
#include <span>

#include "engine/objects/PhysActorNatives.h"

namespace Engine::BrushNative {

void ShatterGlass(VmStack* stack);            // (Name shardClass, vec3 hitPos, vec3 hitDir, float shardSize)
void BlockPortalVisibility(VmStack* stack);   // (bool block)
void BlockNavArea(VmStack* stack);            // (bool block)

// The natives above with their script names, in this order.
std::span<const PhysActorNative::Entry> Table();

}  // namespace Engine::BrushNative
