#include <algorithm>

#include "core/object/Package.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine {

namespace {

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
    const ActorWorld::HitRecord hit = world->Raycast(from, to - from, 1.0f, kLineOfSightMask, this);
    return !hit.hit;                                  // the record's references go with it
}

ActorWorld::HitRecord Actor::Raycast(const Geom::Vec3& from, const Geom::Vec3& to, uint32_t mask, Actor* ignore)
{
    ActorWorld* world = ActorWorld::Current();
    ActorWorld::HitRecord hit;
    if (world != nullptr)
        hit = world->Raycast(from, to - from, 1.0f, mask, ignore ? ignore : this);
    hit.point = from + (to - from) * hit.fraction;
    return hit;
}

void Actor::PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                       float a, float b, float c)
{
    ActorWorld* world = ActorWorld::Current();
    if (world != nullptr && !material.IsEmpty() && size > 0.0f)
        world->PlaceDecal(material, position, direction, size, a, b, c);
}

void Actor::TriggerEvent(Name eventTag)
{
    if (package == nullptr || eventTag.IsNone())
        return;
    // A trigger may change the package's children: walk by index.
    for (int32_t i = 0; i < package->children.count; ++i) {
        Core::Object* child = package->children[i];
        if (child != nullptr && child->IsA(Actor::StaticClass()) && static_cast<Actor*>(child)->tag == eventTag)
            static_cast<Actor*>(child)->CallTrigger(this);
    }
}

void Actor::GetActorsWithTag(Name actorTag, Array<Ref<Actor>>& out) const
{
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
    for (Core::Object* child : level->children)
        if (child != nullptr && child->IsAName(className))
            out.Add(Ref<Core::Object>(child));
}

Ref<Actor> Actor::FindActorByName(Name objectName) const
{
    const Core::Package* level = ActorQueryLevelPackage();
    if (level == nullptr)
        return Ref<Actor>();
    for (Core::Object* child : level->children)
        if (child != nullptr && child->name == objectName && child->IsA(Actor::StaticClass()))
            return Ref<Actor>(static_cast<Actor*>(child));
    return Ref<Actor>();
}

void Actor::ShakeCamera(float amount, float seconds)
{
    if (MapInfo* info = ActorQueryMapInfo()) {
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
    if ((flags & kFlagAsyncTickScheduled) != 0)
        return;
    flags |= kFlagAsyncTickScheduled;
    if (ActorWorld* world = ActorWorld::Current())
        world->AddAsyncTickActor(Ref<Actor>(this));
}

}  // namespace Engine
