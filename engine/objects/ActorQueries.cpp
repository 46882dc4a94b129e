/*
 * Answers an actor's questions about its level and passes its requests on to the current
 * ActorWorld. Without a world, lookups come back empty, sight counts as clear and decals are
 * skipped. Searches by tag, type or name walk the children of the world's level package in order,
 * while TriggerEvent walks the actor's own package. Found objects are handed out as Ref, which
 * keeps them alive for the caller.
 */
#include <algorithm>

#include "core/containers/StackArray.h"
#include "core/object/Package.h"
#include "engine/objects/Actor.h"
#include "engine/objects/HeldWhileInScope.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine {

namespace {

// Used by LineOfSight alone; Raycast takes its mask from the caller.
constexpr uint32_t kLineOfSightMask = 23;

Core::Package* ActorQueryLevelPackage()
{
    ActorWorld* world = ActorWorld::Current();
    return world ? world->GetLevelPackage() : nullptr;
}

MapInfo* ActorQueryMapInfo()
{
    ActorWorld* world = ActorWorld::Current();
    return world ? world->GetMapInfo() : nullptr;
}

}  // namespace

Ref<ZoneInfo> Actor::GetZoneAt(const Geom::Vec3& point) const
{
    ActorWorld* world = ActorWorld::Current();
    return Ref<ZoneInfo>(world ? world->GetZoneAt(point) : nullptr);
}

bool Actor::LineOfSight(const Geom::Vec3& from, const Geom::Vec3& to)
{
    ActorWorld* world = ActorWorld::Current();
    if (world == nullptr)
        return true;
    // The ray is a start and the full offset to the end, so an obstacle beyond the end point does
    // not block the view. The actor itself is ignored.
    const ActorWorld::HitRecord hit = world->Raycast(from, to - from, 1.0f, kLineOfSightMask, this);
    return !hit.hit;                                  // the record's references go with it
}

ActorWorld::HitRecord Actor::Raycast(const Geom::Vec3& from, const Geom::Vec3& to, uint32_t mask, Actor* ignore)
{
    ActorWorld* world = ActorWorld::Current();
    ActorWorld::HitRecord hit;
    if (world != nullptr)
        hit = world->Raycast(from, to - from, 1.0f, mask, ignore ? ignore : this);
    // Worked out from the fraction whether or not something was hit: from (0,0,0) to (10,0,0) with
    // fraction 0.25 gives (2.5,0,0).
    hit.point = from + (to - from) * hit.fraction;
    return hit;
}

void Actor::PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                       float a, float b, float c)
{
    ActorWorld* world = ActorWorld::Current();
    // The direction is passed on as given; the script native normalizes it before calling.
    if (world != nullptr && !material.IsEmpty() && size > 0.0f)
        world->PlaceDecal(material, position, direction, size, a, b, c);
}

void Actor::TriggerEvent(Name eventTag)
{
    // Without the second test, an empty tag would match each actor that has no tag.
    if (package == nullptr || eventTag.IsNone())
        return;
    // A trigger may destroy, spawn or move actors, this one too: the tagged
    // actors are listed first and each is triggered while it is still in
    // the package, with this actor, their instigator, held to the end.
    Core::Package* const level = package;
    StackArray<Ref<Actor>, 16> tagged;
    for (Core::Object* child : level->children)
        if (child != nullptr && child->IsA(Actor::StaticClass()) && static_cast<Actor*>(child)->tag == eventTag)
            tagged.Add(Ref<Actor>(static_cast<Actor*>(child)));
    const HeldWhileInScope held(this);
    // An actor that an earlier trigger removed from the package is skipped, and one spawned
    // meanwhile is not in the list. This actor is triggered too if it carries the tag.
    for (const Ref<Actor>& actor : tagged)
        if (actor->outer == level)
            actor->CallTrigger(this);
}

void Actor::GetActorsWithTag(Name actorTag, Array<Ref<Actor>>& out) const
{
    // Emptied before the early return, so the caller does not see old entries.
    out.Free();
    const Core::Package* level = ActorQueryLevelPackage();
    if (level == nullptr || actorTag.IsNone())
        return;
    for (Core::Object* child : level->children)
        if (child != nullptr && child->IsA(Actor::StaticClass()) && static_cast<Actor*>(child)->tag == actorTag)
            out.Add(Ref<Actor>(static_cast<Actor*>(child)));
}

void Actor::GetActorsOfType(Name className, Array<Ref<Core::Object>>& out) const
{
    out.Free();
    const Core::Package* level = ActorQueryLevelPackage();
    if (level == nullptr)
        return;
    // There is no test for Actor here: any child that matches the class name is listed.
    for (Core::Object* child : level->children)
        if (child != nullptr && child->IsAName(className))
            out.Add(Ref<Core::Object>(child));
}

Ref<Actor> Actor::FindActorByName(Name objectName) const
{
    const Core::Package* level = ActorQueryLevelPackage();
    if (level == nullptr)
        return Ref<Actor>();
    // The first match wins. A child with the right name that is not an actor is passed over and
    // the search goes on.
    for (Core::Object* child : level->children)
        if (child != nullptr && child->name == objectName && child->IsA(Actor::StaticClass()))
            return Ref<Actor>(static_cast<Actor*>(child));
    return Ref<Actor>();
}

void Actor::ShakeCamera(float amount, float seconds)
{
    if (MapInfo* info = ActorQueryMapInfo()) {
        // Strength and time are raised separately: a shake of 5 with 1 second left, joined by one
        // of 2 for 3 seconds, becomes 5 for 3 seconds.
        info->cameraShakeAmount = std::max(info->cameraShakeAmount, amount);
        info->cameraShakeTimer = std::max(info->cameraShakeTimer, seconds);
    }
}

void Actor::SetTimeScale(float timeScale, float seconds)
{
    if (MapInfo* info = ActorQueryMapInfo())
        info->SetTimeScale(timeScale, seconds);
}

void Actor::ScheduleAsyncTick()
{
    // While the flag is set, further calls return here, so the actor is not added twice.
    if ((flags & kFlagAsyncTickScheduled) != 0)
        return;
    flags |= kFlagAsyncTickScheduled;
    if (ActorWorld* world = ActorWorld::Current())
        world->AddAsyncTickActor(Ref<Actor>(this));
}

}  // namespace Engine
