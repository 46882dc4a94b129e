// Engine::PhysActor's spatial queries for scripts: the capsule test, the
// overlapping actors, the actors within a radius, sight and the start of a
// projectile.
#include <cmath>

#include "engine/objects/PhysActor.h"
#include "geom/Ray.h"
#include "geom/Sweep.h"

namespace Engine {

namespace {

Geom::Box3 CapsuleQueryBox(float radius, float height)
{
    const Geom::Vec3 extent(std::fabs(radius), std::fabs(radius), std::fabs(height));
    return Geom::Box3(-extent, extent);
}

}  // namespace

bool PhysActor::TestCapsuleAt(const Geom::Vec3& position, float radius, float height, uint32_t flags)
{
    ActorWorld* world = ActorWorld::Current();
    return world != nullptr && world->TestBox(CapsuleQueryBox(radius, height), position, flags, this);
}

// A brush is searched with the box of its collision sizes too, not its render box.
void PhysActor::GetCollidingActors(Array<Ref<Core::Object>>& out)
{
    out.Clear();
    ActorWorld* world = ActorWorld::Current();
    if (world == nullptr || collision.shape == CS_NONE)
        return;
    Geom::Box3 box = CapsuleQueryBox(collision.radius, collision.height);
    box.Translate(movement.origin);
    world->GetActorsInBox(box, out, this);
}

void PhysActor::GetActorsInRadius(float radius, Array<Ref<Core::Object>>& out)
{
    out.Clear();
    ActorWorld* world = ActorWorld::Current();
    if (world == nullptr || (collision.shape != CS_CAPSULE && collision.shape != CS_BRUSH))
        return;
    const Geom::Vec3& centre = movement.origin;
    world->GetActorsInRadius(Geom::Vec4(centre.x, centre.y, centre.z, radius), out, this);
}

Ref<Actor> PhysActor::CanSee(Name className)
{
    ActorWorld* world = ActorWorld::Current();
    if (world == nullptr)
        return Ref<Actor>();
    const Geom::Vec3 eye = origin + Geom::Vec3(0.0f, 0.0f, collision.height);
    const Geom::Vec3 view = GetForwardVector(false) * senses.sightRange;
    return world->CanSee(className, eye, view, senses.fov, this);
}

Geom::Vec3 PhysActor::AdjustProjectile(const Geom::Vec3& position, const Geom::Vec3& direction, float margin) const
{
    const Geom::Capsule grown{movement.origin, collision.radius + margin,
                              collision.height - collision.radius + margin};
    if (!grown.ContainsPoint(position))
        return position;
    const float length = direction.Length();
    const Geom::Vec3 n = direction / (length == 0.0f ? 1.0f : length);
    // From a point surely outside along the line of fire, back to where the line leaves the capsule.
    const Geom::Vec3 start = position + n * (grown.radius + grown.halfHeight);
    const float t = Geom::Capsule::SegmentParameter(start - grown.center, -n, grown.radius, grown.halfHeight);
    return t == Geom::NoHit ? position : start - n * t;
}

}  // namespace Engine
