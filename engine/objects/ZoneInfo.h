#pragma once
// Engine::ZoneInfo: one zone of the compiled map: its description, screen
// overlay colour, reverb, water and secret flags, the damage over time it
// deals to the physics actors inside, and the list of actors inside (weak
// references that read null once their actor is destroyed).
// Engine::PlayerStart: a player start, shown with editor height 2.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/WeakRef.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "image/Color.h"

namespace Engine {

class ZoneInfo : public Actor {
public:
    ZoneInfo();
    ~ZoneInfo() override;

    // Deals damagePerSecond once per second of accumulated time to each
    // physics actor inside (the zone as instigator, damageType as the type).
    void Tick(float seconds) override;
    // Registers with the map renderer's zone table at its position.
    void Loaded() override;

    // An actor enters: one more entry (a null one for a null or destroyed actor).
    virtual void OnEnter(Actor* actor);
    // An actor leaves: its first entry is replaced by the last one. Entries
    // of destroyed actors met on the way become null; a null actor matches
    // the first null entry.
    virtual void OnExit(Actor* actor);
    // The script override for an instance of a script class, else the above.
    void CallOnEnter(Actor* actor);
    void CallOnExit(Actor* actor);
    // The event indices of the script class Engine::ZoneInfo (0: it lacks one).
    static void ResolveScriptEvents();
    static inline int32_t onEnterIndex = 0;
    static inline int32_t onExitIndex = 0;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const ZoneInfo& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    String zoneDescription;
    Image::Color screenOverlayColor{0, 0, 0, 0};
    Name damageType;                                  // passed on as TakeDamage's type
    float damagePerSecond = 0.0f;                     // 0: no damage
    float damageCounter = 0.0f;                       // seconds until the next damage
    Array<WeakRef<Actor>> actors;                     // the actors inside; one entry per entry
    bool isWater = false;
    bool isSecret = false;
    String reverbEffectName;
};

class PlayerStart : public Actor {
public:
    PlayerStart();

    static void RegisterClass(bool doRegister);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;
};

inline const char* ReflectedTypeName(const ZoneInfo*) { return "Engine::ZoneInfo"; }
inline const char* ReflectedTypeName(const PlayerStart*) { return "Engine::PlayerStart"; }

}  // namespace Engine
