#pragma once
// Engine::Actor: the base of every placeable thing of the engine (brushes,
// movers, lights, models, particle effects, zones, path nodes, physics
// actors, the game object). Its data: a place in the world (origin, angles,
// scale and the two matrices derived from them), editor settings, render
// information (bounds, zone, map leaves, lightmap placement, the model and
// particle effect made from names), an ambient sound, a corona, sound slots,
// script timers and a script state machine.
//
// Ownership: the actor holds a strong reference to its render information's
// model and particle effect; a package load takes those references too
// (their pointer types are strong), so the actor's release on destruction
// always balances. Map leaves, sound slots and the zone are filled by the
// world registration, the sound and the renderer; until they are, the leaf
// list and the slots stay empty. A slot owns its mixer source: the actor
// detaches and frees it on destruction, so the world's audio facade must
// outlive the actors that played sounds.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/ScriptDelegate.h"
#include "geom/Box3.h"
#include "geom/GeomTypeNames.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"
#include "image/Color.h"

class ClassDesc;
class HighLevelAudio;
class MixSource;
class ScriptContext;

namespace Core {
class Package;
}

namespace Engine {

class Model;
class ParticleEffect;
class ZoneInfo;

class Actor : public Core::Object {
public:
    struct EditorVars {
        Name icon;                                    // skin icon name
        float scale = 1.0f;
        float height = 0.0f;
    };

    struct TimerInfo {
        String param;                                 // the script method the timer calls
        float period = 0.0f;                          // seconds between firings
        float counter = 0.0f;                         // seconds until the next firing
        uint32_t flags = 0;                           // bit 0: active
        int32_t loops = 1;                            // firings left; <= 0 repeats without end
    };

    struct RenderInfo {
        ZoneInfo* zone = nullptr;                     // the zone holding the actor's position
        Geom::Box3 box;                               // world bounds; empty
        Geom::Box3 localBox;                          // bounds in the actor's own space; empty
        Array<int32_t> leaves;                        // map leaves registered in, in collection order
        Geom::Box3 registrationBox;                   // the box of the last leaf registration
        int32_t lightmapIndex = -1;
        Geom::Vec4 lightmapOffset{0.0f, 0.0f, 0.0f, 0.0f};
        String modelName;
        String modelMaterialOverride;
        String particleEffectName;
        Ref<Model> model;                             // made from modelName
        Ref<ParticleEffect> particleEffect;           // made from particleEffectName
        // The renderer's frame stamp of the view that last looked at the
        // actor; only the renderer writes it. Not reflected, not saved.
        int32_t visibilityStamp = 0;
    };

    struct AmbientSound {
        String sound;                                 // sound definition name
        float volume = 1.0f;
        float pitch = 1.0f;
    };

    struct Corona {
        String material;
        Image::Color color{255, 255, 255, 255};
        float range = 550.0f;
        float farRange = 500.0f;
        float nearSize = 0.01f;
        float farSize = 20.0f;
        float fadeOut = 0.0f;                         // current visibility
        float fadeTo = 0.0f;                          // the visibility it moves towards
    };

    struct StateStack {
        ScriptDelegate state_delegate;
        Name state_name;
    };

    // A one-shot sound's mixer source and its 3-D settings.
    struct SoundSlot {
        MixSource* source = nullptr;
        float nearRadius = 0.0f;
        float farRadius = 32.0f;
        float volume = 1.0f;
        float pitch = 1.0f;
        float falloff = 1.0f;                         // curve exponent
        float doppler = 1.0f;
        bool is2D = false;
    };
    static constexpr int32_t kSoundSlotCount = 9;     // 0..7 one-shot sounds, 8 the ambient sound

    Actor();
    ~Actor() override;
    // Marks the actor, and its model and particle effect, for deletion.
    void Delete() override;
    // Destroyed directly, the actor still marks its model and particle
    // effect for deletion: they live in the package, not under the actor.
    void Destroy() override;

    // Behaviour a script class deriving from Engine::Actor may override (its
    // script event has the same name). Engine code calls the dispatchers
    // below, never these, on an actor that may belong to a script class.
    virtual void Tick(float seconds);                 // timers, state code, upkeep, then the children
    virtual void TickAsync(float seconds);            // the children's
    virtual void PostTickAsync(float seconds);        // the children's
    virtual void Loaded();                            // derived state brought up to date, then the children
    virtual void MigrateFrom(Actor* previous);
    virtual void Trigger(Actor* instigator);
    virtual void Use(Actor* user);
    virtual void RenderHUD(Core::Object* canvas);
    virtual void UpdateRenderTransform();
    virtual void TextMessage(Actor* sender, const String& text, float value);
    virtual Geom::Vec3 GetEyePos();                   // origin

    // Dispatchers: the script override for an instance of a script class
    // (binding word set and kFlagScriptClass) on the calling thread's script
    // context, else the operation above. Without a context for the thread
    // the operation above runs.
    void CallTick(float seconds);
    void CallTickAsync(float seconds);
    void CallPostTickAsync(float seconds);
    // kFlagRestoring is set during the call when restoring, and clear after it.
    void CallLoaded(bool restoring);
    void CallMigrateFrom(Actor* previous);
    void CallTrigger(Actor* instigator);
    void CallUse(Actor* user);
    void CallRenderHUD(Core::Object* canvas);
    void CallTextMessage(Actor* sender, const String& text, float value);
    Geom::Vec3 CallGetEyePos();
    // The script method "GetSaveInfoText" of a script-class actor; empty otherwise.
    String CallGetSaveInfoText(Core::Object* object);

    // The calling thread's script context when the object is an instance of
    // a script class (binding word set and kFlagScriptClass) and the thread
    // has one; null sends a call to the native operation.
    static ScriptContext* GetDispatchContext(const Core::Object& object);
    // The calling thread's script context; null before the script module
    // starts or on a thread without one.
    static ScriptContext* GetThreadScriptContext();

    // The event indices of the script class Engine::Actor (virtual slots; 0
    // for an event it lacks). Run after every binding of a script program,
    // while no script runs; the dispatchers read them without a lock.
    static void ResolveScriptEvents();
    enum ScriptEvent : int32_t {
        kEventTick, kEventTickAsync, kEventPostTickAsync, kEventLoaded, kEventTrigger,
        kEventGetEyePos, kEventRenderHUD, kEventTextMessage, kEventUse, kEventMigrateFrom,
        kScriptEventCount
    };
    static inline int32_t scriptEventIndices[kScriptEventCount] = {};

    // Starts a timer calling the delegate's method every period seconds,
    // loops times (0 or less: without end), first one period from now.
    // Reuses the first ended timer. Returns its index in timers.
    int32_t Timer(float period, const ScriptDelegate& function, int32_t loops);
    // Plays a sound definition in a slot (0..7, 8 the ambient sound); the
    // slot keeps its source once made and the new sound replaces the old.
    // Unknown names and definitions without samples are logged and leave
    // the slot as it was; nothing plays without the world's audio.
    void PlaySound(const String& sound, int32_t slot);
    // Frees the ambient sound's source, so that the next Tick starts the
    // sound now named in ambientSound.
    void UpdateAmbientSound();
    // Copies the placement into the model shown; a physics actor's model is
    // raised by its collision height times the model's vertical offset.
    void SyncModel();
    // Brings the model and the particle effect shown in line with the
    // names in renderInfo; new ones live in the actor's package.
    void UpdateModel();
    void UpdateParticleEffect();
    // Has the world run TickAsync and PostTickAsync this frame, once.
    void ScheduleAsyncTick();

    // Placement (row vectors times the matrices).
    Geom::Vec3 WorldToLocal(const Geom::Vec3& point) const;
    Geom::Vec3 WorldToLocalVector(const Geom::Vec3& vector) const;
    Geom::Vec3 LocalToWorld(const Geom::Vec3& point) const;
    Geom::Vec3 LocalToWorldVector(const Geom::Vec3& vector) const;
    // Rows of the rotation without roll (and without pitch when yawOnly).
    Geom::Vec3 GetForwardVector(bool yawOnly) const;
    Geom::Vec3 GetLeftVector(bool yawOnly) const;
    Geom::Vec3 GetUpVector(bool yawOnly) const;

    // The world around the actor; without a world these find nothing.
    Ref<ZoneInfo> GetZoneAt(const Geom::Vec3& point) const;
    bool LineOfSight(const Geom::Vec3& from, const Geom::Vec3& to);
    // The trace's record with its hit point; its references are the caller's.
    ActorWorld::HitRecord Raycast(const Geom::Vec3& from, const Geom::Vec3& to, uint32_t mask, Actor* ignore);
    void PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                    float a, float b, float c);
    void TriggerEvent(Name eventTag);                  // Trigger on the tagged actors of the own package
    void GetActorsWithTag(Name actorTag, Array<Ref<Actor>>& out) const;
    void GetActorsOfType(Name className, Array<Ref<Core::Object>>& out) const;
    Ref<Actor> FindActorByName(Name objectName) const;
    void ShakeCamera(float amount, float seconds);     // the larger of old and new, each
    void SetTimeScale(float timeScale, float seconds);

    // The actor children of the object tree, in child order.
    template <typename Visit>
    void ForEachChildActor(Visit&& visit);

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const Actor& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    Name tag;                                         // shared by actors addressed together
    Geom::Vec3 origin{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    Geom::Vec3 angles{0.0f, 0.0f, 0.0f};              // degrees: about Z, then pitch, then roll
    uint32_t transformHash = 0;                       // placement at the last transform update; 0 forces one

private:
    // The placement behind transformHash, beside what it copies, so that an
    // unchanged actor is found by comparing bytes on few cache lines rather
    // than by hashing.
    struct HashedPlacement {
        Geom::Vec3 origin{0.0f, 0.0f, 0.0f};
        float scale = 0.0f;
        Geom::Vec3 angles{0.0f, 0.0f, 0.0f};
        Geom::Box3 localBox;
    };
    HashedPlacement hashedPlacement_;

public:
    Geom::Vec3 velocity{0.0f, 0.0f, 0.0f};
    Core::Object* attachToActor = nullptr;            // for scripts only
    Geom::Mat4 localToWorld = Geom::Mat4::Identity;
    Geom::Mat4 worldToLocal = Geom::Mat4::Identity;
    Array<TimerInfo> timers;
    EditorVars editor;
    RenderInfo renderInfo;
    AmbientSound ambientSound;
    Corona corona;
    SoundSlot soundSlots[kSoundSlotCount];
    ScriptDelegate current_state_delegate;            // state code run every tick
    Name current_state;
    float state_wait_counter = -1.0f;                 // seconds waited; negative when not counting
    StackArray<StateStack, 4> state_stack;
    float audioDamping = 0.0f;                        // 0 none, 1 silent
    float targetAudioDamping = 0.0f;

private:
    void CreateModel();
    void DeleteShown();                               // marks the model and particle effect
    // Tick's sound upkeep: the ambient sound started, the playing 3-D
    // sounds placed with the damping of the zone around the actor.
    void TickSounds(HighLevelAudio& audio, ActorWorld& world);
    void PlaceSound(HighLevelAudio& audio, const SoundSlot& slot, float volumeFactor, float pitchFactor);
    // Detaches the slot's source from its mixer and frees it.
    void FreeSoundSource(int32_t slot);
    // True when origin, scale, angles and the local box hold the bytes last
    // hashed; an unchanged actor costs only this comparison.
    bool PlacementAsHashed() const;
    // Steps after the hash of UpdateRenderTransform for a changed placement.
    void ApplyChangedPlacement();
    // Brings the leaf list in line with the registration box; stays ascending.
    void RegisterInLeaves(ActorWorld* world);

    // The rotation times the scale of hashedPlacement_, kept for the moves
    // that leave both alone; valid once a transform update has made it.
    Geom::Mat3 scaledRotation_ = Geom::Mat3::Identity;
    bool scaledRotationValid_ = false;
};

// The object as an actor; null when it is none or null.
inline Actor* AsActor(Core::Object* object)
{
    return object && object->IsA(Actor::StaticClass()) ? static_cast<Actor*>(object) : nullptr;
}

inline const char* ReflectedTypeName(const Actor*) { return "Engine::Actor"; }
inline const char* ReflectedTypeName(const Actor::EditorVars*) { return "Engine::Actor::EditorVars"; }
inline const char* ReflectedTypeName(const Actor::TimerInfo*) { return "Engine::Actor::TimerInfo"; }
inline const char* ReflectedTypeName(const Actor::RenderInfo*) { return "Engine::Actor::RenderInfo"; }
inline const char* ReflectedTypeName(const Actor::AmbientSound*) { return "Engine::Actor::AmbientSound"; }
inline const char* ReflectedTypeName(const Actor::Corona*) { return "Engine::Actor::Corona"; }
inline const char* ReflectedTypeName(const Actor::StateStack*) { return "Engine::Actor::StateStack"; }

template <typename Visit>
void Actor::ForEachChildActor(Visit&& visit)
{
    for (int32_t i = 0; i < children.count; ++i)
        if (Core::Object* child = children[i]; child && child->IsA(Actor::StaticClass()))
            visit(static_cast<Actor*>(child));
}

}  // namespace Engine
