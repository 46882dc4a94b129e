// Engine::Mover's travel: the eased position along the keyframes, and the
// physics step that places the mover, carries its riders and pushes the
// actors in its way, or turns back when one of them cannot be pushed.
#include <algorithm>
#include <cmath>

#include "core/system/Profiler.h"
#include "engine/objects/Mover.h"

namespace Engine {

namespace {

constexpr Geom::Vec3 kNoMove{0.0f, 0.0f, 0.0f};

// The collision mask of the pushing tests: every group.
constexpr uint32_t kPushMask = 15;

constexpr int32_t kBlockSoundSlot = 1;

// The symmetric ease-in/ease-out of exponent power.
float EaseTravel(float a, float power)
{
    if (power == 1.0f)
        return a;
    return a <= 0.5f ? std::pow(2.0f * a, power) * 0.5f : 1.0f - std::pow(2.0f - 2.0f * a, power) * 0.5f;
}

// The cubic curve from 0 to 1 through the inner control values.
float TravelCurve(float c, const Geom::Vec2& control)
{
    const float d = 1.0f - c;
    return std::clamp(3.0f * c * d * d * control.x + 3.0f * c * c * d * control.y + c * c * c, 0.0f, 1.0f);
}

// Where a rotation by rotation about the mover's origin takes a point at
// offset from it, less the offset.
Geom::Vec3 TurnOffset(const Geom::Vec3& offset, const Geom::Mat3& rotation)
{
    return offset * rotation - offset;
}

Geom::Box3 BoxAt(Geom::Box3 box, const Geom::Vec3& position)
{
    box.Translate(position);
    return box;
}

// Keeps the actor's placement as the start of its render interpolation and
// marks it moved by a mover, before the mover moves it.
void SaveBeforeMove(PhysActor& actor)
{
    actor.startLerpOrigin = actor.movement.origin;
    actor.startLerpAngles = actor.movement.angles;
    actor.flags |= Core::Object::kFlagMovedByMover;
}

}  // namespace

Mover::Travel Mover::EvaluateKeyframes(float seconds) const
{
    Travel travel{interpolationAlpha, -1, 0.0f};
    if (moverState == MOV_OPEN || moverState == MOV_CLOSED)
        return travel;
    // Segment start times, as fractions of the whole travel. Fewer than two
    // keyframes, or durations that add up to nothing, give no path at all.
    const int32_t n = std::min(numKeyframes, kMaxKeyframes);
    if (n < 2)
        return travel;
    float start[kMaxKeyframes + 1];
    start[0] = 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i)
        start[i + 1] = start[i] + std::max(0.0f, keyframes[i].timeScale);
    start[n] = start[n - 1];
    const float total = start[n - 1];
    if (!(total > 0.0f))
        return travel;
    for (int32_t i = 0; i <= n; ++i)
        start[i] /= total;

    const float step = seconds / moveTime;
    const float a = std::clamp(moverState == MOV_OPENING ? interpolationAlpha + step : interpolationAlpha - step,
                               0.0f, 1.0f);
    float h = TravelCurve(EaseTravel(a, moveCurvePower), moveCurve);
    if (a <= 0.0f)
        h = 0.0f;
    else if (a >= 1.0f)
        h = 1.0f;

    int32_t s = n - 1;
    while (s > 0 && !(h >= start[s]))
        --s;
    const float length = s + 1 < n ? start[s + 1] - start[s] : 0.0f;
    const float u = length != 0.0f ? (h - start[s]) / length : 0.0f;
    travel.position = a;
    travel.segment = s;
    travel.fraction = std::clamp(u, 0.0f, 1.0f);
    return travel;
}

void Mover::TickPhysics(float seconds)
{
    if (seconds == 0.0f)
        return;
    ProfileScope scope("Mover::TickPhysics");
    movement.prevOrigin = movement.origin;
    movement.prevAngles = movement.angles;
    if (moverDelay > 0.0f || moverState == MOV_OPEN || moverState == MOV_CLOSED) {
        velocity = kNoMove;
        return;
    }

    const Travel travel = EvaluateKeyframes(seconds);
    if (travel.segment < 0 && moverRotation == kNoMove)
        return;
    Geom::Vec3 targetOrigin = movement.origin;
    Geom::Vec3 targetAngles = movement.angles;
    if (travel.segment >= 0) {
        interpolationAlpha = travel.position;
        const Keyframe& from = keyframes[travel.segment];
        const Keyframe& to = travel.segment + 1 < std::min(numKeyframes, kMaxKeyframes) ? keyframes[travel.segment + 1]
                                                                                         : from;
        targetOrigin = from.origin + (to.origin - from.origin) * travel.fraction;
        targetAngles = from.angles + (to.angles - from.angles) * travel.fraction;
    }
    movement.origin = targetOrigin;
    movement.angles = targetAngles + moverRotation * seconds;

    const Geom::Vec3 move = movement.origin - movement.prevOrigin;
    const Geom::Vec3 turn = movement.angles - movement.prevAngles;
    const Geom::Mat3 rotation = turn == kNoMove ? Geom::Mat3::Identity : Geom::Mat3::FromAngles(turn.x, turn.y, turn.z);
    UpdateTreeBounds();
    CarryRiders(move, turn, rotation);
    if (!PushActors(move, turn, rotation))
        return;

    if (moverState == MOV_OPENING && interpolationAlpha >= 1.0f)
        FinishOpening();
    if (moverState == MOV_CLOSING && interpolationAlpha <= 0.0f)
        FinishClosing();
    velocity = (movement.origin - movement.prevOrigin) / seconds;
}

void Mover::CarryRiders(const Geom::Vec3& move, const Geom::Vec3& turn, const Geom::Mat3& rotation)
{
    ActorWorld* world = ActorWorld::Current();
    for (int32_t i = 0; i < basedActors.count;) {
        const Ref<PhysActor> rider = basedActors[i].Lock();
        if (!rider) {
            basedActors.RemoveAt(i);
            continue;
        }
        ++i;
        if (rider->movement.type == MT_GHOST)
            continue;
        Geom::Vec3 carry = move + TurnOffset(rider->movement.origin - movement.origin, rotation);
        if (rider->collision.shape == CS_CAPSULE && world != nullptr) {
            const ActorWorld::BoxHit hit = world->TraceBox(rider->ActorBox(), Geom::Ray3(rider->movement.origin, carry),
                                                           1.0f, rider->collision.collisionMask, rider.Get());
            if (hit.hit)
                carry *= hit.fraction;
        }
        SaveBeforeMove(*rider);
        rider->movement.origin += carry;
        rider->movement.angles.x += turn.x;
        rider->sleeping = false;
        rider->UpdateTreeBounds();
    }
}

bool Mover::PushActors(const Geom::Vec3& move, const Geom::Vec3& turn, const Geom::Mat3& rotation)
{
    ActorWorld* world = ActorWorld::Current();
    if (world == nullptr)
        return true;
    Array<Ref<Core::Object>> found;
    world->GetActorsInBox(GetSweptBounds(), found, this);
    for (int32_t i = 0; i < found.count; ++i) {
        PhysActor* actor = PhysActor::FromObject(found[i].Get());
        if (actor == nullptr || actor->collision.shape != CS_CAPSULE || actor->movement.type == MT_GHOST)
            continue;
        const Geom::Box3 box = actor->ActorBox();
        if (!world->TestBox(box, actor->movement.origin, kPushMask, actor))
            continue;
        const Geom::Vec3 push = move + TurnOffset(actor->movement.origin - movement.origin, rotation);
        const Geom::Vec3 pushedTo = actor->movement.origin + push;
        world->UpdateActorBounds(actor->treeSlot, BoxAt(box, pushedTo));
        if (world->TestBox(box, pushedTo, kPushMask, actor)) {
            UndoBlockedStep(*actor);
            return false;
        }
        SaveBeforeMove(*actor);
        actor->movement.angles.x += turn.x;
        actor->movement.origin = pushedTo;
    }
    return true;
}

void Mover::UndoBlockedStep(PhysActor& blocker)
{
    blocker.sleeping = false;
    PlaySound(blockSound, kBlockSoundSlot);
    movement.origin = movement.prevOrigin;
    movement.angles = movement.prevAngles;
    // The trace tree learns where the mover, the blocker and the riders are after all.
    UpdateTreeBounds();
    blocker.UpdateTreeBounds();
    for (int32_t i = 0; i < basedActors.count; ++i) {
        const Ref<PhysActor> rider = basedActors[i].Lock();
        // Ghost riders were not carried, so they have nothing saved to return to.
        if (!rider || rider->movement.type == MT_GHOST)
            continue;
        rider->movement.origin = rider->startLerpOrigin;
        rider->movement.angles = rider->startLerpAngles;
        rider->flags &= ~kFlagMovedByMover;
        rider->UpdateTreeBounds();
    }
    moverState = moverState == MOV_OPENING ? MOV_CLOSING : MOV_OPENING;
}

}  // namespace Engine
