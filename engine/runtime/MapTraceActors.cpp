// The actor parts of the map trace's queries. Candidates come from the actor
// tree: for sweeps and overlap tests the calling thread's override tree when
// it has one (a physics island's), for ray casts always the shared one.
//
// A capsule actor meets the query capsule when the query's centre meets the
// combined capsule: radius max(s, theirs scale) x r + their radius, half
// height (their height - their radius) + h, with s the querying actor's
// entityRadiusScale. A brush actor is queried through its group's trees in
// its own frame: minus its origin, and turned by its angles when it has any.
#include <algorithm>

#include "core/containers/StackArray.h"
#include "core/threads/ThreadLocalBlock.h"
#include "engine/objects/Brush.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"
#include "geom/Sweep.h"

namespace {

using Engine::PhysActor;

// collisionCategory in the low half, collisionMask in the high half.
uint32_t CollisionMaskOf(const PhysActor& actor)
{
    return uint32_t(actor.collision.collisionCategory) | uint32_t(actor.collision.collisionMask) << 16;
}

bool Selected(const PhysActor* actor, uint32_t flags, const Engine::Actor* ignore)
{
    return actor != ignore && (CollisionMaskOf(*actor) & flags) != 0;
}

float RadiusScaleOf(const Engine::Actor* actor)
{
    return actor && actor->IsA(PhysActor::StaticClass())
               ? static_cast<const PhysActor*>(actor)->collision.entityRadiusScale
               : 1.0f;
}

bool IsCapsuleShape(const PhysActor& actor)
{
    return actor.collision.shape == PhysActor::CS_CAPSULE || actor.collision.shape == PhysActor::CS_CAPSULE_TRIGGER;
}

Geom::Capsule CombinedCapsule(const PhysActor& actor, TraceCapsule query, float radiusScale)
{
    const PhysActor::Collision& own = actor.collision;
    return Geom::Capsule{actor.movement.origin,
                         std::max(radiusScale, own.entityRadiusScale) * query.radius + own.radius,
                         (own.height - own.radius) + query.halfHeight};
}

// The time at which the point moving from start along dir enters the
// capsule (negative or kTraceNoHit: never), and the capsule's outward normal there.
float CapsuleEntryTime(const Geom::Capsule& capsule, const Geom::Vec3& start, const Geom::Vec3& dir,
                       Geom::Vec3& normal)
{
    Geom::Vec3 towardsAxis(0.0f, 0.0f, 0.0f), second(0.0f, 0.0f, 0.0f);
    const float t = Geom::Capsule::SweepRelativePoint(capsule.center - start, -dir, capsule.radius,
                                                      capsule.halfHeight, towardsAxis, second);
    normal = -towardsAxis;
    return t;
}

// A hit on an actor: no model point and no flag words (a brush's ray sets
// its polygon's afterwards).
void SetActorHit(TraceHit& hit, float t, int32_t triangle, const Geom::Vec3& normal, PhysActor* actor)
{
    hit.hit = true;
    hit.fraction = t;
    hit.triangle = triangle;
    hit.flags = hit.flags2 = 0;
    hit.point = Geom::Vec3(0.0f, 0.0f, 0.0f);
    hit.normal = normal;
    hit.actor = actor;
}

// The query capsule's box in a turned brush's frame: its axes are the
// world's, seen through the transpose of the brush's rotation.
Geom::OrientedBox3 BrushFrameBox(TraceCapsule capsule, const Geom::Mat3& toBrush)
{
    Geom::OrientedBox3 box;
    box.center = Geom::Vec3(0.0f, 0.0f, 0.0f);
    box.size = Geom::Vec3(capsule.radius, capsule.radius, capsule.radius + capsule.halfHeight);
    box.axes = toBrush;
    return box;
}

}  // namespace

MapTrace::ActorTree& MapTrace::ThreadActorTree()
{
    void* tree = ThreadLocalBlock::Current().overrideActorTree;
    return tree ? *static_cast<ActorTree*>(tree) : actorTree;
}

KdTree3<int32_t>* MapTrace::BrushTree(const PhysActor& actor, bool collision) const
{
    if (!actor.IsA(Engine::Brush::StaticClass()))
        return nullptr;
    const int32_t group = static_cast<const Engine::Brush&>(actor).mapBrush;
    if (group < 0 || group >= map->groups.count)
        return nullptr;
    return collision ? &map->groups[group].collisionTree : &map->groups[group].renderTree;
}

void MapTrace::SweepActors(TraceHit& hit, const Geom::Box3& box, const Geom::Ray3& ray, uint32_t flags,
                           const Engine::Actor* ignore)
{
    if (!(hit.fraction > 0.0f))
        return;
    StackArray<PhysActor*, kTraceInlineCandidates> candidates;
    ThreadActorTree().Query(SweptCandidateBounds(box, ray, hit.fraction), candidates);
    const TraceCapsule capsule = CapsuleOfBox(box);
    const float radiusScale = RadiusScaleOf(ignore);
    const int32_t context = TraceQueryContext();
    // Triggers are crossed, not met: after the blocking shapes, the one
    // entered last before the stop is reported.
    StackArray<PhysActor*, kTraceInlineCandidates> triggers;
    StackArray<float, kTraceInlineCandidates> triggerTimes;
    for (PhysActor* actor : candidates) {
        if (!Selected(actor, flags, ignore))
            continue;
        if (IsCapsuleShape(*actor) && (flags & kTraceCapsules)) {
            const Geom::Capsule combined = CombinedCapsule(*actor, capsule, radiusScale);
            const bool trigger = actor->collision.shape == PhysActor::CS_CAPSULE_TRIGGER;
            Geom::Vec3 normal(0.0f, 0.0f, 0.0f);
            const float t = trigger && combined.ContainsPoint(ray.c) ? 0.0f
                                                                     : CapsuleEntryTime(combined, ray.c, ray.d, normal);
            if (t < 0.0f || !(t < hit.fraction))
                continue;
            if (trigger) {
                triggers.Add(actor);
                triggerTimes.Add(t);
                continue;
            }
            SetActorHit(hit, t, -1, normal, actor);
        } else if (actor->collision.shape == PhysActor::CS_BRUSH && (flags & kTraceBrushes)) {
            KdTree3<int32_t>* tree = BrushTree(*actor, true);
            if (!tree)
                continue;
            const Geom::Vec3 start = ray.c - actor->movement.origin;
            const int32_t* element = nullptr;
            Geom::Vec3 contact(0.0f, 0.0f, 0.0f);
            float t;
            if (IsTurned(actor->movement.angles)) {
                const Geom::Mat3 toBrush = BrushRotation(actor->movement.angles).Transposed();
                t = tree->SweepOriented(context, flags, BrushFrameBox(capsule, toBrush),
                                        Geom::Ray3(start * toBrush, ray.d * toBrush), hit.fraction, &element,
                                        &contact);
            } else {
                t = tree->Sweep(context, flags, box, Geom::Ray3(start, ray.d), hit.fraction, &element, &contact);
            }
            if (t < 0.0f || !(t < hit.fraction) || !element)
                continue;
            SetActorHit(hit, t, *element, contact, actor);
        }
    }
    float lastEntry = -1.0f;
    for (int32_t i = 0; i < triggers.count; ++i) {
        if (triggerTimes[i] < hit.fraction && triggerTimes[i] >= lastEntry) {
            lastEntry = triggerTimes[i];
            hit.trigger = triggers[i];
        }
    }
}

bool MapTrace::TestActors(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags,
                          const Engine::Actor* ignore)
{
    StackArray<PhysActor*, kTraceInlineCandidates> candidates;
    ThreadActorTree().Query(PlacedCandidateBounds(box, position), candidates);
    const TraceCapsule capsule = CapsuleOfBox(box);
    const float radiusScale = RadiusScaleOf(ignore);
    const int32_t context = TraceQueryContext();
    for (PhysActor* actor : candidates) {
        if (!Selected(actor, flags, ignore))
            continue;
        if (actor->collision.shape == PhysActor::CS_CAPSULE && (flags & kTraceCapsules)) {
            if (CombinedCapsule(*actor, capsule, radiusScale).ContainsPoint(position))
                return true;
        } else if (actor->collision.shape == PhysActor::CS_BRUSH && (flags & kTraceBrushes)) {
            KdTree3<int32_t>* tree = BrushTree(*actor, true);
            if (!tree)
                continue;
            const Geom::Vec3 local = position - actor->movement.origin;
            if (IsTurned(actor->movement.angles)) {
                const Geom::Mat3 toBrush = BrushRotation(actor->movement.angles).Transposed();
                if (tree->TestOverlapOriented(context, flags, BrushFrameBox(capsule, toBrush), local * toBrush))
                    return true;
            } else if (tree->TestOverlap(context, flags, box, local)) {
                return true;
            }
        }
    }
    return false;
}

void MapTrace::RaycastActors(TraceHit& hit, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                             const Engine::Actor* ignore)
{
    StackArray<PhysActor*, kTraceInlineCandidates> candidates;
    actorTree.QueryRay(ray, candidates, maxFraction);
    const int32_t context = TraceQueryContext();
    float maximum = maxFraction;
    for (PhysActor* actor : candidates) {
        if (actor == ignore)
            continue;
        if (KdTree3<int32_t>* tree = BrushTree(*actor, false)) {
            if (!(flags & kTraceBrushes))
                continue;
            Geom::Ray3 local(ray.c - actor->movement.origin, ray.d);
            const bool turned = IsTurned(actor->movement.angles);
            const Geom::Mat3 rotation = turned ? BrushRotation(actor->movement.angles) : Geom::Mat3::Identity;
            if (turned)
                local = Geom::Ray3(rotation.MulColumn(local.c), rotation.MulColumn(local.d));
            const int32_t* element = nullptr;
            const float t =
                tree->RaycastWith(context, flags, local, &element, maximum, TraceRayTriangleTest(rayTriangles.items, flags));
            if (!(t < maximum) || !element)
                continue;
            const MapTriangle& triangle = map->triangles[*element];
            Geom::Vec3 normal = triangle.normal >= 0 ? map->normals[triangle.normal] : Geom::Vec3(0.0f, 0.0f, 0.0f);
            if (turned)
                normal.MulMat3(rotation);
            SetActorHit(hit, maximum = t, *element, normal, actor);
            GetTriangleFlags(*element, hit.flags, hit.flags2);
        } else if (actor->collision.shape == PhysActor::CS_CAPSULE && (flags & kTraceCapsules) &&
                   !actor->IsA(Engine::Brush::StaticClass())) {
            const PhysActor::Collision& own = actor->collision;
            const Geom::Capsule capsule{actor->movement.origin, own.radius, own.height - own.radius};
            Geom::Vec3 normal(0.0f, 0.0f, 0.0f);
            const float t = capsule.ContainsPoint(ray.c) ? 0.0f : CapsuleEntryTime(capsule, ray.c, ray.d, normal);
            if (t < 0.0f || !(t < maximum))
                continue;
            SetActorHit(hit, maximum = t, -1, normal, actor);
        }
    }
}
