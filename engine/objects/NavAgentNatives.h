#pragma once
// The bodies of the navigating agent's natives for scripts (registered with
// the engine classes' other natives). Each runs the engine operation, never
// a script override, so a script class calls GoalReached as its parent call.
// Slots as in NativeSlots.h.
#include <span>

#include "engine/objects/PhysActorNatives.h"

namespace Engine::NavAgentNative {

void NavigateTo(VmStack* stack);              // (vec3 target)
void PickRandomGoal(VmStack* stack);          // (float radius, bool option) -> vec3
void PickRandomGoalAround(VmStack* stack);    // (vec3 centre, float radius, bool option) -> vec3
void IsNavigating(VmStack* stack);            // -> bool
void GoalReached(VmStack* stack);

// The natives above with their script names, in this order.
std::span<const PhysActorNative::Entry> Table();

}  // namespace Engine::NavAgentNative
