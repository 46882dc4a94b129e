/*
 * Lets scripts call NavAgent: a body takes the agent from the stack's this object, reads arguments
 * from slot 1 on and stores a result in the slot after the last one.
 */
#include "engine/objects/NavAgentNatives.h"

#include "engine/objects/NativeSlots.h"
#include "engine/objects/NavAgent.h"

namespace Engine::NavAgentNative {

namespace {

NavAgent& Self(VmStack* stack)
{
    return *static_cast<NavAgent*>(stack->thisObject);
}

constexpr PhysActorNative::Entry kTable[] = {
    {"Engine::NavAgent::NavigateTo", &NavigateTo},
    {"Engine::NavAgent::PickRandomGoal", &PickRandomGoal},
    {"Engine::NavAgent::PickRandomGoalAround", &PickRandomGoalAround},
    {"Engine::NavAgent::IsNavigating", &IsNavigating},
    {"Engine::NavAgent::GoalReached", &GoalReached},
};

}  // namespace

void NavigateTo(VmStack* stack)
{
    Self(stack).NavigateTo(VectorValueArgument(stack, 1));
}

void PickRandomGoal(VmStack* stack)
{
    StoreVectorResult(stack, 3, Self(stack).PickRandomGoal(FloatArgument(stack, 1), BoolArgument(stack, 2)));
}

void PickRandomGoalAround(VmStack* stack)
{
    // A vec3 fills three slots: centre takes 1 to 3, radius 4 and option 5, so the result starts
    // at 6.
    const Geom::Vec3 goal =
        Self(stack).PickRandomGoalAround(VectorValueArgument(stack, 1), FloatArgument(stack, 4), BoolArgument(stack, 5));
    StoreVectorResult(stack, 6, goal);
}

void IsNavigating(VmStack* stack)
{
    StoreBoolResult(stack, 1, Self(stack).IsNavigating());
}

void GoalReached(VmStack* stack)
{
    // Calls the C++ method directly; CallGoalReached would look the script's override up by name,
    // and an override making its parent call would re-enter itself.
    Self(stack).GoalReached();
}

std::span<const PhysActorNative::Entry> Table()
{
    return kTable;
}

}  // namespace Engine::NavAgentNative
