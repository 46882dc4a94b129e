// Engine::ZoneInfo at run time: its place in the renderer's zone table and
// the damage it deals over time.
#include "core/system/Log.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine {

// damageCounter keeps the overshoot, so that frames of any length give one
// damage per second of accumulated time.
void ZoneInfo::Tick(float seconds)
{
    Actor::Tick(seconds);
    if (damagePerSecond == 0.0f)
        return;
    damageCounter -= seconds;
    if (damageCounter > 0.0f)
        return;
    damageCounter += 1.0f;
    // A damage handler may make actors enter or leave: walk by index and
    // re-read the count. Each actor is held for its call; entries of
    // destroyed actors become null.
    for (int32_t i = 0; i < actors.count; ++i) {
        const Ref<Actor> actor = actors[i].Lock();
        if (actor && actor->IsA(PhysActor::StaticClass()))
            static_cast<PhysActor*>(actor.Get())->CallTakeDamage(this, damagePerSecond, damageType);
    }
}

void ZoneInfo::Loaded()
{
    ActorWorld* world = ActorWorld::Current();
    if (world != nullptr && !world->AssignZone(this))
        LogLine::Printf("Failed to assign zone %s", name.ToString().CStr());
    Actor::Loaded();
}

}  // namespace Engine
