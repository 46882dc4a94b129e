#pragma once
// Engine::NavAgent: a physics actor that walks to a goal over the map's
// navigation mesh along a route from the navigation system, steering by its
// yaw and movement controller and reporting arrival through GoalReached.
// A new agent idles, thinks every 0.1 seconds, and its think timer starts at
// a random phase in [0, 0.1) so that agents made together think apart.
//
// States: idle; route requested (dirtyFlag, set by NavigateTo); following
// (navigating); arrived (goalReachedPending until the next PostTickAsync).
// A failed route returns the agent to idle without GoalReached. stuckTime
// is only reported: the agent never gives up by itself.
//
// Threads: TickAsync runs on a job worker beside other agents' and writes
// only this agent's fields; it reaches the world's route query, box trace
// and zone look-up from there. Tick, PostTickAsync and TickPhysics run on
// the main thread, so GoalReached (and any script override) runs there.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/objects/PhysActor.h"
#include "geom/Plane2.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

namespace Engine {

class NavAgent : public PhysActor {
public:
    struct Navigation {
        float turnSpeed = 180.0f;                     // degrees per second
        Geom::Vec3 goal{0.0f, 0.0f, 0.0f};            // target position
        Array<Geom::Vec3> path;                       // route points from the navigation system
        int32_t pathIndex = 0;                        // the route point being approached
        int32_t hullIndex = 0;                        // navigation hull (agent size)
        float stuckTime = 0.0f;                       // seconds moving less than half the speed
        bool dirtyFlag = false;                       // a new route is to be computed
        bool navigating = false;                      // a route is being followed
    };

    // The two tangents from a point to a circle, in the x-y plane: unit
    // directions from the point (left and right of the direction to the
    // centre) and the lines through the point along them (n = (-dir.y,
    // dir.x) for the left one, (dir.y, -dir.x) for the right one).
    struct CircleTangentPair {
        Geom::Vec2 leftDirection;
        Geom::Vec2 rightDirection;
        Geom::Plane2 leftLine;
        Geom::Plane2 rightLine;
    };

    NavAgent();
    ~NavAgent() override;

    // Asks for a route to target from wherever the agent is when the next
    // TickAsync runs; stuckTime restarts.
    void NavigateTo(const Geom::Vec3& target);
    // A random reachable point for the agent's hull within radius of its
    // movement origin, or of centre; the agent is left as it is.
    Geom::Vec3 PickRandomGoal(float radius, bool option);
    Geom::Vec3 PickRandomGoalAround(const Geom::Vec3& centre, float radius, bool option);
    bool IsNavigating() const { return navigation.navigating; }
    // False when the point is on the centre, inside the circle, or (within
    // 1e-6) on its rim; out is then left alone.
    static bool CircleTangents(const Geom::Vec2& point, const Geom::Vec2& centre, float radius,
                               CircleTangentPair& out);

    // The physics actor's tick, then the asynchronous tick asked for while
    // a route is followed or requested.
    void Tick(float seconds) override;
    // Computes a requested route and steers along it (NavAgentSteering.cpp).
    void TickAsync(float seconds) override;
    // Delivers a pending GoalReached; draws the route when r_nav is set.
    void PostTickAsync(float seconds) override;
    // The physics actor's, then stuckTime: reset when the last movement
    // step moved the agent at least half the distance its speed allows over
    // seconds, else grown by seconds.
    void TickPhysics(float seconds) override;
    virtual void GoalReached();                       // nothing
    // GoalReached of a script class by name on the thread's context, else the operation above.
    void CallGoalReached();

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const NavAgent& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    Navigation navigation;
    bool goalReachedPending = false;                  // GoalReached waits for the next PostTickAsync

private:
    // TickAsync's stages.
    void ComputeRoute(ActorWorld& world);
    // Passes the route points already reached; steers towards the first
    // one that is not.
    void FollowRoute(ActorWorld& world, float seconds);
    bool IsRoutePointPassed(int32_t index) const;
    void SteerTowards(ActorWorld& world, const Geom::Vec3& point, float seconds);
    // Sets the controller's left or right when the sweep ahead meets another actor.
    void AvoidActorAhead(ActorWorld& world);
    void DrawRoute(ActorWorld& world) const;
};

inline const char* ReflectedTypeName(const NavAgent*) { return "Engine::NavAgent"; }
inline const char* ReflectedTypeName(const NavAgent::Navigation*) { return "Engine::NavAgent::Navigation"; }

}  // namespace Engine
