// The movement step: the common start, the shapes and helpers every mode
// uses, and the modes other than walking (climbing, swimming, flying,
// bouncing). Walking is in PhysActorWalk.cpp.
//
// The step runs on a job worker inside its island's job: it changes only
// its own actor, the base links and the island's tree, and posts whatever
// scripts should see (PhysActorEvents.h).
#include <algorithm>

#include "engine/editor/PolyFlags.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/PhysActorEvents.h"

namespace Engine {

namespace {

// Bounds both the trace loop and the touched array in StepBouncing. A pass stores at most one
// actor, so the array cannot overflow.
constexpr int32_t kBouncePasses = 4;
constexpr float kClimbFloorNormalZ = 0.708f;          // fixed: not the actor's slope limit

// A world without a map, for a step taken while no world is installed.
class MaplessWorld final : public ActorWorld {};

// Scaled about the box's own origin (the actor's position).
Geom::Box3 ScaledBox(const Geom::Box3& box, float factor)
{
    return Geom::Box3(box.minv * factor, box.maxv * factor);
}

}  // namespace

// The modes call the result without a null check; with no current world they get the shared
// mapless one.
ActorWorld& PhysActor::PhysicsWorld()
{
    static MaplessWorld mapless;
    ActorWorld* world = ActorWorld::Current();
    return world ? *world : mapless;
}

void PhysActor::Step(float seconds)
{
    // Saved before the mode moves the actor, because the modes compare the new origin with it
    // before letting the actor sleep.
    movement.prevOrigin = movement.origin;
    movement.prevAngles = movement.angles;
    const bool noClip = movement.type == MT_GHOST || collision.shape == CS_NONE;
    switch (movement.type) {
    case MT_CLIMBING:
        StepClimbing(seconds);
        break;
    case MT_FLYING:
        StepFlying(seconds);
        break;
    case MT_SWIMMING:
        StepSwimming(seconds);
        break;
    case MT_BOUNCING:
        StepBouncing(seconds);
        break;
    case MT_WALKING:
        StepWalking(seconds, noClip);
        break;
    case MT_NONE:
    case MT_BRUSH:
    case MT_GHOST:
        // A ghost always passes this test. MT_NONE and MT_BRUSH pass it only with CS_NONE; with a
        // shape they stay where they are.
        if (noClip)
            StepWalking(seconds, noClip);
        break;
    }
    // Children step after their parent has finished its own move, with the same step time.
    ForEachChildActor([seconds](Actor* child) {
        if (child->IsA(StaticClass()))
            static_cast<PhysActor*>(child)->Step(seconds);
    });
}

// Opposite controls cancel out. Forward and left together can exceed length 1, so the modes pass
// the sum through AtMostUnitLength before using it.
Geom::Vec3 PhysActor::InputDirection(bool yawOnly) const
{
    return GetForwardVector(yawOnly) * (controller.forward - controller.backward) +
           GetLeftVector(yawOnly) * (controller.left - controller.right);
}

// Shorter vectors keep their length, so partial input stays partial, and a zero vector is never
// normalized.
Geom::Vec3 PhysActor::AtMostUnitLength(Geom::Vec3 v)
{
    if (v.Length() > 1.0f)
        v.Normalize();
    return v;
}

// Input, velocity or a changed position wakes the actor, all by exact comparison. On true the
// calling mode must return at once, leaving the actor untouched.
bool PhysActor::StaysAsleep(const Geom::Vec3& wish)
{
    if (!sleeping)
        return false;
    if (wish == kZeroVector && velocity == kZeroVector && movement.origin == sleepOrigin)
        return true;
    sleeping = false;
    return false;
}

// Adds only the speed missing along wish, so it never slows an actor already faster that way. For
// a unit wish, speed 8, 5 already reached, acceleration 10 and 0.02 s, it adds 3 * 0.2 = 0.6. The
// cap at 1 keeps a long step from overshooting.
void PhysActor::Accelerate(const Geom::Vec3& wish, float speed, float seconds)
{
    const float missing = std::max(speed - Dot(velocity, wish), 0.0f);
    velocity += wish * (missing * std::min(movement.acceleration * seconds, 1.0f));
}

// The box is centred on the origin, so collision.height is a half height: height 1 spans -1 to 1.
Geom::Box3 PhysActor::ActorBox() const
{
    const Geom::Vec3 half(collision.radius, collision.radius, collision.height);
    return Geom::Box3(Min(-half, half), Max(-half, half));
}

Geom::Box3 PhysActor::FootCube() const
{
    const Geom::Vec3 half(collision.radius, collision.radius, collision.radius);
    return Geom::Box3(Min(-half, half), Max(-half, half));
}

// Lowers the foot cube so that its bottom meets the bottom of ActorBox. With height 1 and radius
// 0.25 the centre is at -0.75 and the bottom at -1.
Geom::Vec3 PhysActor::FootOffset() const
{
    return Geom::Vec3(0.0f, 0.0f, -(collision.height - collision.radius));
}

// Leaves velocity alone. The caller must see that it is zero, or StaysAsleep wakes the actor in
// the next step.
void PhysActor::FallAsleep()
{
    sleepOrigin = movement.origin;
    sleeping = true;
}

// Takes the speed and distance from the start of the step, since AirMove has already cleared
// offGroundDistance when it calls this.
void PhysActor::PostLanded(Core::Object* ground, const Geom::Vec3& velocityAtStart, float distanceAtStart)
{
    PostPhysicsEvent(LandedEvent{Ref<PhysActor>(this), Ref<PhysActor>(FromObject(ground)), velocityAtStart,
                                 distanceAtStart});
}

// Keeps no record of earlier posts, so the event repeats in each step that reaches this call in
// water. Bouncing passes true, walking false.
void PhysActor::PostInWaterEvent(bool wake)
{
    if (!IsInWater())
        return;
    if (wake)
        PostPhysicsEvent(EnterWaterWakeEvent{Ref<PhysActor>(this)});
    else
        PostPhysicsEvent(EnterWaterEvent{Ref<PhysActor>(this)});
}

void PhysActor::StepClimbing(float seconds)
{
    ActorWorld& world = PhysicsWorld();
    const uint32_t mask = collision.collisionMask;
    const Geom::Vec3 wish = AtMostUnitLength(InputDirection(false));
    if (StaysAsleep(wish))
        return;

    const Geom::Vec3 climb = wish * (TopSpeed() * 0.5f);
    // The cap at 1 stops the actor in steps of 0.1 s or longer instead of reversing it; a 0.02 s
    // step removes a fifth.
    velocity -= velocity * std::min(seconds * 10.0f, 1.0f);
    movement.offGroundDistance = 0.0f;
    const Geom::Vec3 n = movement.ladderNormal;
    // Drops the part of the move into or away from the ladder: with n (1, 0, 0), a climb of (-2,
    // 0, 3) becomes (0, 0, 3).
    const Geom::Vec3 alongLadder = climb - n * Dot(climb, n);

    const Geom::Vec3 start = movement.origin;
    movement.origin = world.SweepAndTouch(ActorBox(), Geom::Ray3(start, alongLadder), velocity, seconds, mask, this,
                                          nullptr);
    movement.ladderMoveDistance += (movement.origin - start).Length();
    world.UpdateActorBounds(islandTreeSlot, GetSweptBounds());

    // Probes from the position before the move, so passing the ladder's end is noticed one step
    // later.
    const ActorWorld::BoxHit ladder = world.TraceBox(ActorBox(), Geom::Ray3(start, n * -0.1f), 1.0f, mask, this);
    bool leaves = !ladder.hit || (ladder.surfaceFlags & PF_LADDER) == 0;
    if (!leaves && Dot(climb, n) > 0.0f) {
        // Pushing away from the ladder steps off it onto a floor below.
        const ActorWorld::BoxHit floor = world.TraceBox(ScaledBox(ActorBox(), 0.99f),
                                                        Geom::Ray3(start, Geom::Vec3(0.0f, 0.0f, -0.1f)), 1.0f, mask,
                                                        this);
        leaves = floor.hit && floor.normal.z > kClimbFloorNormalZ;
    }
    if (leaves)
        movement.type = MT_WALKING;
}

void PhysActor::StepSwimming(float seconds)
{
    ActorWorld& world = PhysicsWorld();
    const uint32_t mask = collision.collisionMask;
    Geom::Vec3 upward = InputDirection(false);
    // Jump adds a sixteenth of the top speed to the wish, 0.5 for a top speed of 8, before the
    // length is limited.
    upward.z += (controller.jump ? 1.0f : 0.0f) * TopSpeed() * 0.0625f;
    const Geom::Vec3 wish = AtMostUnitLength(upward);
    if (StaysAsleep(wish))
        return;

    // Without canSwim the target speed is 0, so input can only brake motion that runs against it.
    Accelerate(wish, (movement.canSwim ? TopSpeed() : 0.0f) * 0.75f, seconds);
    velocity -= velocity * std::min(seconds * 10.0f, 1.0f);      // water drag
    movement.offGroundDistance = 0.0f;

    const Geom::Vec3 start = movement.origin;
    movement.origin = world.SweepAndTouch(ActorBox(), Geom::Ray3(start, velocity), velocity, seconds, mask, this,
                                          nullptr);
    world.UpdateActorBounds(islandTreeSlot, GetSweptBounds());
    const ActorWorld::BoxHit bottom = world.TraceBox(ActorBox(), Geom::Ray3(movement.origin, Geom::Vec3(0.0f, 0.0f, -0.05f)),
                                                     1.0f, mask, this);
    if (!bottom.hit)
        velocity.z -= seconds * 0.125f * kGravity;
    if (movement.origin == start)
        velocity = kZeroVector;

    if (!IsInWater()) {
        // At an edge the swimmer climbs out onto it.
        const float wishLength = wish.Length();
        // The probe reaches 0.1 ahead whatever the wish's length. Dividing by 1 for a zero wish
        // avoids a division by zero.
        const Geom::Vec3 ahead = wish * (0.1f / (wishLength > 0.0f ? wishLength : 1.0f));
        const ActorWorld::BoxHit edge = world.TraceBox(ActorBox(), Geom::Ray3(start, ahead), 1.0f, mask, this);
        // Set after this step's sweep, so the upward push moves the actor from the next step on.
        if (edge.hit && movement.origin.z >= start.z)
            velocity.z = 8.0f;
        PostPhysicsEvent(LeaveWaterEvent{Ref<PhysActor>(this)});
    } else if (bottom.hit && movement.origin == start && movement.origin == movement.prevOrigin && velocity == kZeroVector) {
        FallAsleep();
    }
}

void PhysActor::StepFlying(float seconds)
{
    ActorWorld& world = PhysicsWorld();
    const Geom::Vec3 wish = AtMostUnitLength(InputDirection(false));
    if (StaysAsleep(wish))
        return;

    Accelerate(wish, TopSpeed(), seconds);
    const Geom::Vec3 start = movement.origin;
    const Geom::Vec3 move = velocity * seconds;
    const ActorWorld::BoxHit hit = world.TraceBox(ActorBox(), Geom::Ray3(start, move), 1.0f, collision.collisionMask,
                                                  this);
    movement.origin += move * hit.fraction;           // stops at the first contact, without sliding
    world.UpdateActorBounds(islandTreeSlot, GetSweptBounds());
    // Also true for a flyer pressed against a wall. It may fall asleep there, but held input wakes
    // it in the next step.
    if (movement.origin == start) {
        velocity = kZeroVector;
        if (movement.origin == movement.prevOrigin)
            FallAsleep();
    }
}

void PhysActor::StepBouncing(float seconds)
{
    ActorWorld& world = PhysicsWorld();
    const uint32_t mask = collision.collisionMask;
    const Geom::Vec3 wish = AtMostUnitLength(InputDirection(false));
    if (StaysAsleep(wish))
        return;
    Accelerate(wish, TopSpeed(), seconds);

    const Geom::Vec3 start = movement.origin;
    // The share of the step still to travel: after a hit at 0.3, the reflected velocity gets the
    // other 0.7.
    float remaining = 1.0f;
    bool bouncePosted = false;
    Core::Object* touched[kBouncePasses] = {};
    int32_t touchedCount = 0;
    for (int32_t pass = 0; pass < kBouncePasses && remaining > 0.0f; ++pass) {
        const Geom::Vec3 move = velocity * seconds;
        const ActorWorld::BoxHit hit = world.TraceBox(ActorBox(), Geom::Ray3(movement.origin, move), remaining, mask,
                                                      this);
        movement.origin += move * hit.fraction;
        world.UpdateActorBounds(islandTreeSlot, GetSweptBounds());
        if (!hit.hit)
            break;
        remaining -= hit.fraction;

        Core::Object* other = hit.actor.Get();
        // Posts one TouchEvent per actor and step, even when several passes hit the same one.
        if (other != nullptr && std::find(touched, touched + touchedCount, other) == touched + touchedCount) {
            touched[touchedCount++] = other;
            if (PhysActor* physOther = FromObject(other))
                PostPhysicsEvent(TouchEvent{Ref<PhysActor>(this), Ref<PhysActor>(physOther)});
        }
        // Tested before the reflection, so the incoming speed counts. Only the first contact that
        // is fast enough posts.
        if (!bouncePosted && velocity.Length() >= movement.bounceVelocity) {
            PostPhysicsEvent(BounceEvent{Ref<PhysActor>(this), hit.normal});
            bouncePosted = true;
        }

        const Geom::Vec3 n = hit.normal;
        const float nn = Dot(n, n);
        // Mirrors velocity at the surface; dividing by nn allows a normal that is not unit length.
        // With n (0, 0, 1), (3, 0, -4) becomes (3, 0, 4), and restitution 0.5 then gives (1.5, 0,
        // 2). A zero normal gives no direction, so the actor stops.
        velocity = nn != 0.0f ? velocity - n * (2.0f * Dot(velocity, n) / nn) : kZeroVector;
        velocity *= movement.restitution;
    }

    // A distance times a time: the threshold shrinks with the step as well.
    const bool resting = (movement.origin - start).Length() * seconds <= 0.0001f;
    velocity.z -= seconds * kGravity;

    const ActorWorld::BoxHit ground = world.TraceBox(ActorBox(), Geom::Ray3(movement.origin, Geom::Vec3(0.0f, 0.0f, -0.0125f)),
                                                     1.0f, mask, this);
    const bool grounded = ground.hit && (ground.normal.z >= 0.7f || ground.normal == kZeroVector);
    // Any hit becomes the base, even ground too steep to count as grounded; no hit clears it.
    SetBaseActor(ground.hit ? FromObject(ground.actor.Get()) : nullptr);
    if (grounded && resting) {
        FallAsleep();
        // Gravity was added just above, so without this the actor would wake in the next step.
        velocity = kZeroVector;
    }
    PostInWaterEvent(true);
}

}  // namespace Engine
