// Walking, the movement mode of MT_WALKING and of noClip movement: the
// ground probe with its steep-slope test and base link, friction and
// Landed on the ground, air control, the step move over stairs or the air
// move with its landing probe, ladders, gravity and sleep.
#include <algorithm>

#include "engine/objects/PhysActor.h"
#include "engine/objects/PhysActorEvents.h"

namespace Engine {

namespace {

constexpr Geom::Vec3 kGroundProbe{0.0f, 0.0f, -0.05f};
constexpr float kStuckOnSlope = 0.035f;               // a foot cube sliding less stands on the slope

}  // namespace

struct PhysActor::WalkState {
    Geom::Vec3 velocityAtStart;                       // for LandedEvent
    float distanceAtStart;
    bool onGround = false;
    bool steepHit = false;                            // the probe hit ground too steep to stand on
    bool landedPosted = false;
    Ref<Core::Object> ground;                         // the probe's hit actor
};

void PhysActor::StepWalking(float seconds, bool noClip)
{
    Geom::Vec3 wish = AtMostUnitLength(InputDirection(!noClip));
    if (StaysAsleep(wish))
        return;

    ActorWorld& world = PhysicsWorld();
    WalkState walk;
    walk.velocityAtStart = velocity;
    walk.distanceAtStart = movement.offGroundDistance;
    float wishSpeed = TopSpeed();
    movement.onGround = false;
    if (!noClip)
        ProbeGround(world, walk);
    movement.onGround = walk.onGround;

    if (walk.onGround) {
        StandOnGround(seconds, walk);
        if (velocity.z <= 0.0f)
            wish -= movement.groundNormal * Dot(wish, movement.groundNormal);
    }
    if (noClip) {
        movement.origin += wish * wishSpeed * seconds;
        return;
    }
    if (!walk.onGround)
        wishSpeed *= walk.steepHit ? 1.0f - std::min(movement.offGroundDistance * 2.0f, 1.0f) * 0.9f : 0.5f;
    wish = AtMostUnitLength(wish);
    Accelerate(wish, wishSpeed, seconds);

    const Geom::Vec3 start = movement.origin;
    if (velocity != kZeroVector) {
        Geom::Vec3 ladder = kZeroVector;
        const bool nearGround = walk.onGround || movement.offGroundDistance <= 3.0f * movement.stepSize;
        const Geom::Vec3 end = nearGround ? StepMove(world, seconds, ladder) : AirMove(world, seconds, walk, ladder);
        movement.origin = end;
        world.UpdateActorBounds(islandTreeSlot, GetSweptBounds());
        if (!walk.onGround)
            movement.offGroundDistance += (end - start).Length();
        if (movement.canClimb && ladder != kZeroVector) {
            movement.ladderNormal = ladder;
            movement.offGroundDistance = 0.0f;
            movement.type = MT_CLIMBING;
        }
    }
    if (movement.origin == start)
        velocity = kZeroVector;

    if (!walk.onGround)
        velocity.z -= seconds * kGravity;
    else if (movement.origin == start && movement.origin == movement.prevOrigin && velocity == kZeroVector)
        FallAsleep();
    PostInWaterEvent(false);
}

// The foot cube probes 0.05 down. Ground too steep to stand on still
// holds the actor when the cube cannot slide down it; the hit actor (or
// none) becomes the base.
void PhysActor::ProbeGround(ActorWorld& world, WalkState& walk)
{
    const uint32_t mask = collision.collisionMask;
    const Geom::Vec3 footStart = movement.origin + FootOffset();
    ActorWorld::BoxHit probe = world.TraceBox(FootCube(), Geom::Ray3(footStart, kGroundProbe), 1.0f, mask, this);
    if (!probe.hit) {
        SetBaseActor(nullptr);
        return;
    }
    if (probe.normal.z > movement.slopeLimit) {
        walk.onGround = true;
        movement.groundNormal = probe.normal;
    } else {
        walk.steepHit = true;
        const Geom::Vec3 hitPoint = footStart + kGroundProbe * probe.fraction;
        Geom::Vec3 scratch = kZeroVector;
        const Geom::Vec3 slid = world.SweepAndTouch(FootCube(), Geom::Ray3(hitPoint, kGroundProbe), scratch, 1.0f,
                                                    mask | ActorWorld::kSweepNoTouch, this, nullptr);
        if ((slid - hitPoint).Length() < kStuckOnSlope) {
            walk.onGround = true;
            movement.groundNormal = Geom::Vec3(0.0f, 0.0f, 1.0f);
            movement.offGroundDistance = 0.0f;
        }
    }
    walk.ground = std::move(probe.actor);
    SetBaseActor(FromObject(walk.ground.Get()));
}

// Landing after a fall, then friction.
void PhysActor::StandOnGround(float seconds, WalkState& walk)
{
    if (movement.offGroundDistance > 0.0f) {
        PostLanded(walk.ground.Get(), walk.velocityAtStart, walk.distanceAtStart);
        walk.landedPosted = true;
    }
    velocity -= velocity * std::min(seconds * 10.0f, 1.0f);
    movement.offGroundDistance = 0.0f;
}

// Up by the step size, across, and down again (twice as far unless
// rising), so that stairs and small drops keep the walker on them.
Geom::Vec3 PhysActor::StepMove(ActorWorld& world, float seconds, Geom::Vec3& ladder)
{
    const uint32_t mask = collision.collisionMask;
    const Geom::Vec3 start = movement.origin;
    const ActorWorld::BoxHit up = world.TraceBox(ActorBox(), Geom::Ray3(start, Geom::Vec3(0.0f, 0.0f, 1.0f)),
                                                 movement.stepSize, mask, this);
    const Geom::Vec3 raised = start + Geom::Vec3(0.0f, 0.0f, up.fraction);
    const Geom::Vec3 moved = world.SweepAndTouch(ActorBox(), Geom::Ray3(raised, velocity), velocity, seconds, mask,
                                                 this, &ladder);
    const float drop = velocity.z <= 0.01f ? 2.0f * movement.stepSize : movement.stepSize;
    const ActorWorld::BoxHit down = world.TraceBox(ActorBox(), Geom::Ray3(moved, Geom::Vec3(0.0f, 0.0f, -1.0f)), drop,
                                                   mask, this);
    return moved - Geom::Vec3(0.0f, 0.0f, down.fraction);
}

// A plain sweep, then a second probe that may land the actor (its ground
// actor goes to Landed; the base is left as it is).
Geom::Vec3 PhysActor::AirMove(ActorWorld& world, float seconds, WalkState& walk, Geom::Vec3& ladder)
{
    const uint32_t mask = collision.collisionMask;
    const Geom::Vec3 end = world.SweepAndTouch(ActorBox(), Geom::Ray3(movement.origin, velocity), velocity, seconds,
                                               mask, this, &ladder);
    const ActorWorld::BoxHit probe = world.TraceBox(FootCube(), Geom::Ray3(end + FootOffset(), kGroundProbe), 1.0f,
                                                    mask, this);
    if (probe.hit && probe.normal.z > movement.slopeLimit) {
        walk.onGround = true;
        movement.onGround = true;
        movement.offGroundDistance = 0.0f;
        if (!walk.landedPosted) {
            PostLanded(probe.actor.Get(), walk.velocityAtStart, walk.distanceAtStart);
            walk.landedPosted = true;
        }
    }
    return end;
}

}  // namespace Engine
