// The physics actor's engine operations other than the movement step:
// loading, render smoothing and the think timer, jumping, bounds, damage,
// the base links and the water test.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/random/Random.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/PhysActorEvents.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine {

namespace {

// The first think of loaded actors is spread over a tenth of a second, the
// same spread in every process: one generator seeded with 0 serves all.
float NextThinkPhase()
{
    // The seeding runs once, on the first call. Later calls advance the same sequence, so an
    // actor's phase depends on how many actors were loaded before it.
    static Random generator = [] {
        Random seeded;
        seeded.Seed(0);
        return seeded;
    }();
    // A draw of 0x80000000 scales to 0.5 and so to a phase of 0.05 seconds.
    return float(generator.Next()) * 0x1p-32f * 0.1f;
}

// The IsA test is what makes the static_cast valid; children of other classes are skipped.
template <typename Visit>
void ForEachChildPhysActor(Actor& actor, Visit&& visit)
{
    actor.ForEachChildActor([&](Actor* child) {
        if (child->IsA(PhysActor::StaticClass()))
            visit(static_cast<PhysActor*>(child));
    });
}

// The box holding each centre plus and minus the half extents.
Geom::Box3 BoxAroundBoth(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& half)
{
    Geom::Box3 box;
    for (const Geom::Vec3& centre : {a, b}) {
        box.AddPoint(centre - half);
        box.AddPoint(centre + half);
    }
    return box;
}

}  // namespace

// Both poses start equal, so the interpolation in Tick yields the loaded pose whatever the
// fraction is, instead of gliding in from stale values.
void PhysActor::Loaded()
{
    Actor::Loaded();
    movement.origin = origin;
    movement.prevOrigin = origin;
    movement.angles = angles;
    movement.prevAngles = angles;
    toThink = NextThinkPhase();
}

void PhysActor::Tick(float seconds)
{
    ActorWorld* world = ActorWorld::Current();
    const float between = world ? world->GetPhysicsInterpolation() : 0.0f;
    // A mover places itself directly and names its own start.
    const bool fromStart = (flags & kFlagMovedByMover) != 0;
    const Geom::Vec3 startOrigin = fromStart ? startLerpOrigin : movement.prevOrigin;
    const Geom::Vec3 startAngles = fromStart ? startLerpAngles : movement.prevAngles;
    // With a previous x of 100, a current x of 108 and a fraction of 0.25 the target is 102.
    // Without a world the fraction is 0 and the target is the start pose.
    const Geom::Vec3 targetOrigin = startOrigin + (movement.origin - startOrigin) * between;
    const Geom::Vec3 targetAngles = startAngles + (movement.angles - startAngles) * between;

    const Geom::Vec3 oldOrigin = origin;
    const Geom::Vec3 oldAngles = angles;
    // Each tick closes part of the remaining gap: at 1/64 second a quarter for the origin and half
    // for the angles. The cap of 1 keeps a long frame from overshooting the target.
    origin += (targetOrigin - origin) * std::min(seconds * 16.0f, 1.0f);
    angles += (targetAngles - angles) * std::min(seconds * 32.0f, 1.0f);
    if (origin != oldOrigin || angles != oldAngles)
        UpdateRenderTransform();

    Actor::Tick(seconds);

    // A period of zero or less turns the timer off. There is at most one think per tick: with a
    // period of 0.1 and 0.02 left, a tick of 0.35 leaves -0.23, and the following ticks think
    // again until the timer is positive.
    if (thinkPeriod > 0.0f) {
        toThink -= seconds;
        if (toThink <= 0.0f) {
            toThink += thinkPeriod;                   // the overshoot is kept: the period holds on average
            CallThink();
        }
    }
}

// Children are reached through CallThink, so their own overrides run. A script override of this
// actor's Think that does not call the engine operation cuts its children off from this call.
void PhysActor::Think()
{
    ForEachChildPhysActor(*this, [](PhysActor* child) { child->CallThink(); });
}

void PhysActor::TickPhysics(float seconds)
{
    ForEachChildPhysActor(*this, [seconds](PhysActor* child) { child->CallTickPhysics(seconds); });
}

void PhysActor::Bump(PhysActor*) {}
void PhysActor::BumpInto(PhysActor*) {}
void PhysActor::Bounce(Geom::Vec3&) {}
void PhysActor::ToggleWater(bool) {}

// Health has no floor here and reaching zero triggers nothing; a negative amount heals.
void PhysActor::TakeDamage(Core::Object*, float amount, Name)
{
    health -= amount;
}

// The actor is woken before the checks, so even a refused jump ends its sleep.
void PhysActor::Jump(float strength)
{
    sleeping = false;
    // Leaving a ladder needs no ground: a strength of 400 adds 100 along the ladder normal and
    // sets no upward speed.
    if (movement.type == MT_CLIMBING) {
        velocity += movement.ladderNormal * strength * 0.25f;
        movement.type = MT_WALKING;
        return;
    }
    if (movement.type == MT_SWIMMING || !movement.onGround)
        return;
    // Only the base's horizontal velocity is inherited. The vertical speed is then overwritten,
    // not added to, so earlier vertical motion does not change the jump.
    if (Ref<PhysActor> base = baseActor.Lock()) {
        velocity.x += base->velocity.x;
        velocity.y += base->velocity.y;
    }
    velocity.z = strength;
}

Geom::Box3 PhysActor::GetSweptBounds()
{
    switch (collision.shape) {
    case CS_BRUSH: {
        Geom::Box3 now = renderInfo.localBox;
        Geom::Box3 before = renderInfo.localBox;
        now.Translate(movement.origin);
        before.Translate(movement.prevOrigin);
        now.AddBox(before);
        return now;
    }
    // The collision height acts as a half extent: a height of 40 spans 80 units around the centre.
    case CS_CAPSULE:
    case CS_CAPSULE_TRIGGER:
        return BoxAroundBoth(movement.origin, movement.prevOrigin,
                             Geom::Vec3(collision.radius, collision.radius, collision.height));
    case CS_NONE:
        break;
    }
    return Geom::Box3();
}

Geom::Box3 PhysActor::GetMoveBounds(float seconds)
{
    // With speed 200, 0.1 seconds, a controller speed of at most 1 and a step size of 8, reach is
    // 28. A velocity x of 100 and a radius of 16 then give a half width of (10 + 16 + 28) * 3 =
    // 162.
    const float reach = std::fabs(movement.speed * seconds) * std::max(1.0f, controller.speed) +
                        std::fabs(movement.stepSize);
    const float radius = std::fabs(collision.radius);
    const Geom::Vec3 half((std::fabs(velocity.x * seconds) + radius + reach) * 3.0f,
                          (std::fabs(velocity.y * seconds) + radius + reach) * 3.0f,
                          (std::fabs(velocity.z * seconds) + std::fabs(collision.height) + reach) * 3.0f);
    return BoxAroundBoth(movement.origin, movement.prevOrigin, half);
}

// Keeps baseActor and the base's basedActors list in agreement, so neither should be changed
// alone. Null detaches. Setting the current base again returns early, which prevents a duplicate
// rider entry and a second event.
void PhysActor::SetBaseActor(PhysActor* base)
{
    const Ref<PhysActor> oldBase = baseActor.Lock();
    if (oldBase.Get() == base)
        return;
    if (oldBase) {
        // By the stored pointer: an actor being destroyed can no longer be locked.
        Array<WeakRef<PhysActor>>& riders = oldBase->basedActors;
        for (int32_t i = 0; i < riders.count; ++i) {
            if (riders[i].Peek() != this)
                continue;
            // The last rider fills the gap, so the order of the list is not kept.
            riders[i] = std::move(riders.Last());
            riders.RemoveAt(riders.count - 1);
            break;
        }
        oldBase->sleeping = false;
    }
    baseActor = base;
    if (base != nullptr) {
        base->basedActors.Add(WeakRef<PhysActor>(this));
        base->sleeping = false;
        // Posted once both links are in place; detaching posts no event.
        PostPhysicsEvent(BaseChangedEvent{Ref<PhysActor>(this), Ref<PhysActor>(base)});
    }
}

void PhysActor::UpdateTreeBounds()
{
    if (ActorWorld* world = ActorWorld::Current())
        world->UpdateActorBounds(treeSlot, GetSweptBounds());
}

bool PhysActor::IsInWater() const
{
    // Tests one point, the physics origin and not the smoothed render origin. Outside any zone the
    // answer is false.
    const Ref<ZoneInfo> zone = GetZoneAt(movement.origin);
    return zone && zone->isWater;
}

}  // namespace Engine
