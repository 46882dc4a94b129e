// Engine::ZoneInfo and Engine::PlayerStart: construction and reflected
// properties.
#include "engine/objects/ZoneInfo.h"

#include "engine/objects/Registration.h"

namespace Engine {

ZoneInfo::ZoneInfo() = default;

ZoneInfo::~ZoneInfo() = default;

void ZoneInfo::RegisterClass(bool doRegister)
{
    RegisterEngineClass<ZoneInfo>(doRegister, "Engine::ZoneInfo", Actor::StaticClass(), 1, &RegisterProperties);
}

// Memory order, except that actors comes last.
void ZoneInfo::RegisterProperties(ClassDesc* classDesc, const ZoneInfo& z)
{
    // The two values that change as the zone runs, damageCounter (in Tick) and actors (in OnEnter
    // and OnExit), are registered with 0 where the others have 1. A new field has to be added here
    // to be reflected.
    classDesc->AddProperty(&z, &z.zoneDescription, "zoneDescription", 1, nullptr)
        .AddProperty(&z, &z.screenOverlayColor, "screenOverlayColor", 1, nullptr)
        .AddProperty(&z, &z.damageType, "damageType", 1, nullptr)
        .AddProperty(&z, &z.damagePerSecond, "damagePerSecond", 1, nullptr)
        .AddProperty(&z, &z.damageCounter, "damageCounter", 0, nullptr)
        .AddProperty(&z, &z.isWater, "isWater", 1, nullptr)
        .AddProperty(&z, &z.isSecret, "isSecret", 1, nullptr)
        .AddProperty(&z, &z.reverbEffectName, "reverbEffectName", 1, nullptr)
        .AddProperty(&z, &z.actors, "actors", 0, nullptr);
}

// Changes only editor settings inherited from Actor; the class adds no instance fields of its own.
PlayerStart::PlayerStart()
{
    editor.icon = Name();
    editor.scale = 1.0f;
    editor.height = 2.0f;
}

void PlayerStart::RegisterClass(bool doRegister)
{
    // No property callback, since there are no fields beyond Actor's to describe.
    RegisterEngineClass<PlayerStart>(doRegister, "Engine::PlayerStart", Actor::StaticClass(), 1, nullptr);
}

}  // namespace Engine
