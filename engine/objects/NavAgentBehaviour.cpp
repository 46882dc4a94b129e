// Engine::NavAgent's main-thread side: the scripts' requests, the tick that
// schedules route following, the delivery of GoalReached with the route's
// debug lines, and the stuck timer.
#include "core/system/CVarTable.h"
#include "engine/objects/NavAgent.h"
#include "script/vm/ScriptContext.h"

namespace Engine {

namespace {

constexpr Image::Color kVelocityLineColor{255, 255, 0, 255};
constexpr Image::Color kRouteLineColor{255, 0, 0, 255};
constexpr Image::Color kNextPointLineColor{255, 255, 255, 255};
// A step shorter than this share of the distance the speed allows counts as stuck.
constexpr float kStuckMoveShare = 0.5f;

}  // namespace

void NavAgent::NavigateTo(const Geom::Vec3& target)
{
    navigation.goal = target;
    navigation.dirtyFlag = true;
    navigation.stuckTime = 0.0f;
}

Geom::Vec3 NavAgent::PickRandomGoal(float radius, bool option)
{
    return PickRandomGoalAround(movement.origin, radius, option);
}

Geom::Vec3 NavAgent::PickRandomGoalAround(const Geom::Vec3& centre, float radius, bool option)
{
    return PhysicsWorld().PickRandomNavPoint(navigation.hullIndex, centre, radius, option);
}

void NavAgent::Tick(float seconds)
{
    PhysActor::Tick(seconds);
    if (navigation.navigating || navigation.dirtyFlag)
        ScheduleAsyncTick();
}

void NavAgent::PostTickAsync(float seconds)
{
    PhysActor::PostTickAsync(seconds);
    if (goalReachedPending) {
        goalReachedPending = false;
        CallGoalReached();
    }
    if (navigation.navigating && CVars::r_nav.value != 0)
        DrawRoute(PhysicsWorld());
}

void NavAgent::GoalReached() {}

void NavAgent::CallGoalReached()
{
    if (ScriptContext* context = GetDispatchContext(*this))
        context->CallMethod("GoalReached", this);
    else
        GoalReached();
}

void NavAgent::DrawRoute(ActorWorld& world) const
{
    const Array<Geom::Vec3>& path = navigation.path;
    world.DebugLine(movement.origin, movement.origin + velocity, kVelocityLineColor);
    for (int32_t i = 1; i < path.count; ++i)
        world.DebugLine(path[i - 1], path[i], kRouteLineColor);
    const int32_t next = navigation.pathIndex;
    if (next >= 0 && next < path.count)
        world.DebugLine(movement.origin, path[next], kNextPointLineColor);
}

// The runtime runs this before the step, so the move measured is the last
// step's: the step keeps its starting point in prevOrigin.
void NavAgent::TickPhysics(float seconds)
{
    PhysActor::TickPhysics(seconds);
    const float moved = (movement.origin - movement.prevOrigin).Length();
    if (moved >= movement.speed * seconds * kStuckMoveShare)
        navigation.stuckTime = 0.0f;
    else
        navigation.stuckTime += seconds;
}

}  // namespace Engine
