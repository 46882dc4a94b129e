// Engine::NavAgent's asynchronous tick: the route computation, the walk
// along the route, steering and sidestepping, and the circle tangents.
// Runs on job workers: it writes only this agent's fields, and of another
// actor reads only the origin and the x and y of the velocity, which no
// asynchronous tick writes.
#include <algorithm>
#include <cmath>

#include "core/system/Profiler.h"
#include "engine/objects/NavAgent.h"
#include "geom/Ray.h"

namespace Engine {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kSweepLengthInRadii = 5.0f;           // how far ahead the avoidance sweep looks
constexpr float kSweepWidthInRadii = 0.9f;
// Capsule actors of collision group bit 3, no world geometry, no end-point refinement.
constexpr uint32_t kAvoidanceTraceFlags = 0x40000008;
constexpr float kStillSpeedSquared = 0.01f;           // a hit actor slower than this counts as standing
constexpr float kWaterLift = 2.0f;                    // upward speed that keeps an agent afloat
constexpr float kFullTurnDegrees = 45.0f;             // no forward motion at this angle off or more
constexpr float kTangentEpsilon = 1e-6f;

float DistanceXy(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return Geom::Vec2(a.x - b.x, a.y - b.y).Length();
}

float Sign(float value)
{
    return value > 0.0f ? 1.0f : value < 0.0f ? -1.0f : 0.0f;
}

// Degrees in [0, 360).
float WrapDegrees(float degrees)
{
    const float wrapped = std::fmod(degrees, 360.0f);
    return wrapped < 0.0f ? wrapped + 360.0f : wrapped;
}

}  // namespace

void NavAgent::TickAsync(float seconds)
{
    ProfileScope scope("NavAgent::TickAsync");
    PhysActor::TickAsync(seconds);
    ActorWorld& world = PhysicsWorld();
    Navigation& nav = navigation;
    if (nav.dirtyFlag)
        ComputeRoute(world);
    if (!nav.navigating) {
        nav.stuckTime = 0.0f;
        return;
    }
    if (IsInWater())
        velocity.z = kWaterLift;

    const int32_t startIndex = nav.pathIndex;
    FollowRoute(world, seconds);
    if (nav.pathIndex != startIndex)
        nav.stuckTime = 0.0f;
    if (nav.pathIndex >= nav.path.count) {
        nav.navigating = false;
        controller.forward = 0.0f;
        goalReachedPending = true;
        nav.stuckTime = 0.0f;
    }
}

void NavAgent::ComputeRoute(ActorWorld& world)
{
    Navigation& nav = navigation;
    if (!nav.navigating)
        nav.stuckTime = 0.0f;
    nav.dirtyFlag = false;
    nav.path.Clear();
    nav.navigating = world.FindRoute(nav.hullIndex, movement.origin, nav.goal, nav.path, -1, -1);
    nav.pathIndex = 0;
    if (nav.path.count == 0)
        nav.stuckTime = 0.0f;
}

void NavAgent::FollowRoute(ActorWorld& world, float seconds)
{
    Navigation& nav = navigation;
    // pathIndex may come from a saved game: one below 0 starts at the route's start.
    for (int32_t i = std::max(nav.pathIndex, 0); i < nav.path.count; ++i) {
        if (!IsRoutePointPassed(i)) {
            SteerTowards(world, nav.path[i], seconds);
            return;
        }
        nav.pathIndex = i + 1;
    }
}

bool NavAgent::IsRoutePointPassed(int32_t index) const
{
    const Array<Geom::Vec3>& path = navigation.path;
    const Geom::Vec3& point = path[index];
    const float distance = DistanceXy(point, movement.origin);
    const float radius = collision.radius;
    if (distance <= radius || (index == path.count - 1 && distance <= 2.0f * radius) || index == 0)
        return true;
    // Beyond the end of the leg from the point before it.
    const Geom::Vec3& previous = path[index - 1];
    const Geom::Vec2 leg(point.x - previous.x, point.y - previous.y);
    const Geom::Vec2 walked(movement.origin.x - previous.x, movement.origin.y - previous.y);
    const float legLengthSq = leg.LengthSq();
    return legLengthSq > 0.0f && Dot(leg, walked) / legLengthSq >= 1.0f;
}

void NavAgent::SteerTowards(ActorWorld& world, const Geom::Vec3& point, float seconds)
{
    const Geom::Vec3& from = movement.origin;
    float desired = std::atan2(point.y - from.y, point.x - from.x) * kDegreesPerRadian;
    if (desired < 0.0f)
        desired += 360.0f;
    const float current = WrapDegrees(movement.angles.x);

    AvoidActorAhead(world);

    float turn = desired - current;
    if (std::fabs(turn) > 180.0f)
        turn = Sign(turn) * (std::fabs(turn) - 360.0f);
    movement.angles.x += Sign(turn) * std::min(std::fabs(turn), std::fabs(navigation.turnSpeed * seconds));
    controller.forward = (kFullTurnDegrees - std::min(std::fabs(turn), kFullTurnDegrees)) / kFullTurnDegrees;
}

void NavAgent::AvoidActorAhead(ActorWorld& world)
{
    controller.left = 0.0f;
    controller.right = 0.0f;
    const float radius = collision.radius;
    const Geom::Vec3 half(kSweepWidthInRadii * radius, kSweepWidthInRadii * radius, collision.height);
    const Geom::Vec3 sweep = velocity.Normalized() * (radius * kSweepLengthInRadii);  // zero when standing
    const ActorWorld::BoxHit hit =
        world.TraceBox(Geom::Box3(-half, half), Geom::Ray3(origin, sweep), 1.0f, kAvoidanceTraceFlags, this);
    Core::Object* const hitObject = hit.actor.Get();
    if (!hit.hit || hitObject == nullptr || !hitObject->IsA(Actor::StaticClass()))
        return;
    const Actor& other = *static_cast<const Actor*>(hitObject);
    Geom::Vec2 way(other.velocity.x, other.velocity.y);
    if (way.LengthSq() < kStillSpeedSquared)
        way = Geom::Vec2(other.origin.x - origin.x, other.origin.y - origin.y);
    const float crossing = way.y * velocity.x - way.x * velocity.y;
    if (crossing < 0.0f)
        controller.left = 1.0f;
    else
        controller.right = 1.0f;
}

bool NavAgent::CircleTangents(const Geom::Vec2& point, const Geom::Vec2& centre, float radius,
                              CircleTangentPair& out)
{
    const Geom::Vec2 toCentre = centre - point;
    const float distance = toCentre.Length();
    if (distance <= kTangentEpsilon || radius > distance + kTangentEpsilon)
        return false;
    // A radius just beyond the distance still passes the test above: its
    // tangent length is taken as 0, so it is refused below.
    const float tangentLength = std::sqrt(std::max(distance * distance - radius * radius, 0.0f));
    if (tangentLength <= kTangentEpsilon)
        return false;
    const Geom::Vec2 ahead = toCentre / distance;
    const float cosine = tangentLength / distance;
    const float sine = radius / distance;
    out.leftDirection = Geom::Vec2(ahead.x * cosine - ahead.y * sine, ahead.x * sine + ahead.y * cosine);
    out.rightDirection = Geom::Vec2(ahead.x * cosine + ahead.y * sine, -ahead.x * sine + ahead.y * cosine);
    const Geom::Vec2 leftNormal(-out.leftDirection.y, out.leftDirection.x);
    const Geom::Vec2 rightNormal(out.rightDirection.y, -out.rightDirection.x);
    out.leftLine = Geom::Plane2(leftNormal, -Dot(leftNormal, point));
    out.rightLine = Geom::Plane2(rightNormal, -Dot(rightNormal, point));
    return true;
}

}  // namespace Engine
