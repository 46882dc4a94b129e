#pragma once
// Engine::NavAgent: a physics actor that walks to a goal over the map's
// navigation mesh along a route from the navigation system, steering by its
// yaw and movement controller and reporting arrival through GoalReached.
// A new agent idles, thinks every 0.1 seconds, and its think timer starts at
// a random phase in [0, 0.1) so that agents made together think apart.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/objects/PhysActor.h"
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

    NavAgent();
    ~NavAgent() override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const NavAgent& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    Navigation navigation;
    bool goalReachedPending = false;                  // GoalReached waits for the next PostTickAsync
};

inline const char* ReflectedTypeName(const NavAgent*) { return "Engine::NavAgent"; }
inline const char* ReflectedTypeName(const NavAgent::Navigation*) { return "Engine::NavAgent::Navigation"; }

}  // namespace Engine
