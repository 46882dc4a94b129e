/*
 * Describes the engine's C++ classes to the script engine, which creates them in its own storage
 * and addresses their members by byte offset. Register finds a script name in kClasses and calls
 * that entry's function; the function hands its field list to the RegisterClass template, which
 * gives the engine the size, alignment and the two callbacks first and the fields after. BindOrder
 * serves a later step, the binding of script vtables, and has a list of its own because its order
 * differs from that of kClasses.
 */
#include "engine/objects/EngineNativeClasses.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/object/Object.h"
#include "core/object/Package.h"
#include "engine/objects/Brush.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/Game.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/PathNode.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"
#include "script/vm/ScriptEngine.h"

// The engine classes are not standard-layout; on this compiler offsetof of
// their members is the member's byte offset, which is what scripts address.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace Engine::NativeClass {

namespace {

// One native field: the name that scripts use and where the member lies in the C++ object.
struct Field {
    const char* name;
    int32_t offset;
};

// A field named after its member of the enclosing function's Class.
#define FIELD(member) Field{#member, int32_t(offsetof(Class, member))}

// The class's constructor only, in the script engine's storage.
template <typename T>
void ConstructInPlace(void* memory)
{
    // The memory must hold sizeof(T) bytes aligned to alignof(T), the same two values that
    // RegisterClass gives the script engine for T.
    new (memory) T();
}

// Registers T under the script name with its fields, in their order.
template <typename T>
void RegisterClass(ScriptEngine* engine, const char* scriptName, std::initializer_list<Field> fields)
{
    // The constructor callback is made anew for each T, but one destroy callback serves them all,
    // since it goes through the virtual destructor of Core::Object. A T that does not derive from
    // Core::Object must not be registered here.
    NativeClassBuilder builder = engine->RegisterNativeClass(String(scriptName), int32_t(sizeof(T)), int32_t(alignof(T)),
                                                             &ConstructInPlace<T>, &DestroyNativeObject);
    // An empty list is fine: the class then has its size, alignment and callbacks but no native
    // fields.
    for (const Field& field : fields)
        builder.AddField(String(field.name), field.offset);
}

// Ties a script name to the function that registers the class. The function gets the name back as
// an argument, so the functions below hold no copy of it that could drift from the table.
struct ClassEntry {
    const char* scriptName;
    void (*registerClass)(ScriptEngine* engine, const char* scriptName);
};

// Sets the pattern for the functions below: FIELD expands to a use of Class, so the alias has to
// be in scope wherever FIELD is used.
void RegisterObject(ScriptEngine* engine, const char* scriptName)
{
    using Class = Core::Object;
    // The member outer is written out by hand because scripts know it as parent; FIELD(outer)
    // would publish it under the name outer.
    RegisterClass<Class>(engine, scriptName, {
        FIELD(package),
        Field{"parent", int32_t(offsetof(Class, outer))},
        FIELD(children),
        FIELD(flags),
        FIELD(name),
    });
}

void RegisterPackage(ScriptEngine* engine, const char* scriptName)
{
    // No fields are listed, so no Class alias is needed. The size and alignment are still those of
    // Core::Package itself, which its constructor needs in the script engine's storage.
    RegisterClass<Core::Package>(engine, scriptName, {});
}

void RegisterBackdrop(ScriptEngine* engine, const char* scriptName)
{
    RegisterClass<Backdrop>(engine, scriptName, {});
}

void RegisterPlayerStart(ScriptEngine* engine, const char* scriptName)
{
    RegisterClass<PlayerStart>(engine, scriptName, {});
}

void RegisterActor(ScriptEngine* engine, const char* scriptName)
{
    using Class = Actor;
    // FIELD makes the script's name from the C++ member's name, so renaming a member here also
    // renames the field that scripts see. The offsets come from the compiler, so moving a member
    // within the class needs no change in this list. The fields of Core::Object, such as name and
    // flags, are registered with that class and not repeated.
    RegisterClass<Class>(engine, scriptName, {
        FIELD(tag),
        FIELD(origin),
        FIELD(scale),
        FIELD(angles),
        FIELD(velocity),
        FIELD(attachToActor),
        FIELD(editor),
        FIELD(renderInfo),
        FIELD(ambientSound),
        FIELD(corona),
        FIELD(current_state_delegate),
        FIELD(current_state),
        FIELD(state_wait_counter),
        FIELD(state_stack),
    });
}

void RegisterZoneInfo(ScriptEngine* engine, const char* scriptName)
{
    using Class = ZoneInfo;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(zoneDescription),
        FIELD(screenOverlayColor),
        FIELD(damageType),
        FIELD(damagePerSecond),
        FIELD(actors),
        FIELD(isWater),
        FIELD(isSecret),
    });
}

void RegisterMapInfo(ScriptEngine* engine, const char* scriptName)
{
    using Class = MapInfo;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(title),
        FIELD(author),
        FIELD(description),
        FIELD(totalKills),
        FIELD(totalSecrets),
        FIELD(cameraShakeAmount),
        FIELD(cameraShakeTimer),
    });
}

void RegisterLight(ScriptEngine* engine, const char* scriptName)
{
    using Class = Light;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(lightDirection),
        FIELD(lightColor),
        FIELD(lightType),
        FIELD(lightIntensity),
        FIELD(spotInnerAngle),
        FIELD(spotOuterAngle),
        FIELD(lightRadius),
        FIELD(linearFalloff),
    });
}

void RegisterPhysActor(ScriptEngine* engine, const char* scriptName)
{
    using Class = PhysActor;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(collision),
        FIELD(mass),
        FIELD(movement),
        FIELD(controller),
        FIELD(senses),
        FIELD(inventory),
        FIELD(health),
        FIELD(maxHealth),
        FIELD(toThink),
        FIELD(thinkPeriod),
        FIELD(baseActor),
        FIELD(basedActors),
        FIELD(startLerpAngles),
        FIELD(startLerpOrigin),
    });
}

void RegisterBrush(ScriptEngine* engine, const char* scriptName)
{
    using Class = Brush;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(mapBrush),
        FIELD(csgType),
        FIELD(shaderParam),
        FIELD(brushHidden),
    });
}

void RegisterPathNode(ScriptEngine* engine, const char* scriptName)
{
    using Class = PathNode;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(connections),
    });
}

void RegisterModel(ScriptEngine* engine, const char* scriptName)
{
    using Class = Model;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(modelName),
        FIELD(modelMaterialOverride),
        FIELD(modelRenderFlags),
    });
}

void RegisterMover(ScriptEngine* engine, const char* scriptName)
{
    using Class = Mover;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(startOpenSound),
        FIELD(endOpenSound),
        FIELD(startCloseSound),
        FIELD(endCloseSound),
        FIELD(moverState),
        FIELD(shaderParamOpen),
        FIELD(shaderParamClosed),
        FIELD(shaderParamOpening),
        FIELD(shaderParamClosing),
        FIELD(shaderParamFadeSpeed),
        FIELD(numKeyframes),
        FIELD(keyframes),
    });
}

void RegisterDynamicLight(ScriptEngine* engine, const char* scriptName)
{
    using Class = DynamicLight;
    // The fadingOut flag, preFadeColor and the cone cosines that DynamicLight::Tick works with are
    // not published. While lifeTime is above 0, Tick sets color from preFadeColor, so a script's
    // write to color lasts until the next tick once the countdown has begun. With a
    // fadeOutThreshold of 2 and 0.5 seconds left after the subtraction, color becomes a quarter of
    // the saved colour.
    RegisterClass<Class>(engine, scriptName, {
        FIELD(radius),
        FIELD(innerRadius),
        FIELD(innerConeAngle),
        FIELD(outerConeAngle),
        FIELD(coneDirection),
        FIELD(color),
        FIELD(lifeTime),
        FIELD(fadeOutThreshold),
        FIELD(castShadows),
        FIELD(projectedMaterialName),
    });
}

void RegisterParticleEffect(ScriptEngine* engine, const char* scriptName)
{
    using Class = ParticleEffect;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(particleEffectName),
        FIELD(simulateAlways),
        FIELD(paused),
        FIELD(autoDelete),
    });
}

void RegisterNavAgent(ScriptEngine* engine, const char* scriptName)
{
    using Class = NavAgent;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(navigation),
    });
}

void RegisterRender2D(ScriptEngine* engine, const char* scriptName)
{
    using Class = Render2D;
    RegisterClass<Class>(engine, scriptName, {
        FIELD(resolution),
    });
}

void RegisterGame(ScriptEngine* engine, const char* scriptName)
{
    using Class = Game;
    // The canvas made by Game::Init is not a field; the registration order in EngineNatives.cpp
    // has a native named Engine::Game::GetCanvas.
    RegisterClass<Class>(engine, scriptName, {
        FIELD(frameTime),
        FIELD(frameRealTime),
        FIELD(paused),
        FIELD(playing),
        FIELD(backgroundMapFile),
        FIELD(startMapFile),
        FIELD(difficulty),
    });
}

// Register searches this table by name, so the order of its entries has no effect. The names must
// match those marked as classes in the registration order of EngineNatives.cpp, letter for letter.
constexpr ClassEntry kClasses[] = {
    {"Core::Object", &RegisterObject},
    {"Core::Package", &RegisterPackage},
    {"Engine::Backdrop", &RegisterBackdrop},
    {"Engine::PlayerStart", &RegisterPlayerStart},
    {"Engine::Actor", &RegisterActor},
    {"Engine::ZoneInfo", &RegisterZoneInfo},
    {"Engine::MapInfo", &RegisterMapInfo},
    {"Engine::Light", &RegisterLight},
    {"Engine::PhysActor", &RegisterPhysActor},
    {"Engine::Brush", &RegisterBrush},
    {"Engine::PathNode", &RegisterPathNode},
    {"Engine::Model", &RegisterModel},
    {"Engine::Mover", &RegisterMover},
    {"Engine::DynamicLight", &RegisterDynamicLight},
    {"Engine::ParticleEffect", &RegisterParticleEffect},
    {"Engine::NavAgent", &RegisterNavAgent},
    {"Engine::Render2D", &RegisterRender2D},
    {"Engine::Game", &RegisterGame},
};

#undef FIELD

// Holds the same names as kClasses in another order: Engine::Actor is third here and fifth there,
// and Engine::Model comes last. A class left out here would still be registered, but the vtable
// binding would pass it over.
constexpr const char* kBindOrder[] = {
    "Core::Object",     "Core::Package",          "Engine::Actor",        "Engine::ZoneInfo",
    "Engine::Backdrop", "Engine::PlayerStart",    "Engine::MapInfo",      "Engine::Light",
    "Engine::PhysActor", "Engine::Brush",         "Engine::PathNode",     "Engine::Mover",
    "Engine::ParticleEffect", "Engine::DynamicLight", "Engine::NavAgent", "Engine::Render2D",
    "Engine::Game",     "Engine::Model",
};
static_assert(std::size(kBindOrder) == 18);

}  // namespace

void Register(ScriptEngine* engine, const char* scriptName)
{
    // The loop does not stop at a match, but the names in kClasses are unique, so at most one
    // class is registered per call.
    for (const ClassEntry& entry : kClasses)
        if (std::strcmp(entry.scriptName, scriptName) == 0)
            entry.registerClass(engine, scriptName);
}

void DestroyNativeObject(void* object)
{
    // The cast from void* does not adjust the address, so Core::Object has to lie at the very
    // start of every registered class. Giving such a class another base in front of it would make
    // this call use a wrong address.
    if (object != nullptr)
        static_cast<Core::Object*>(object)->~Object();
}

std::span<const char* const> BindOrder()
{
    // The span views a constant array with static storage, so callers may keep it as long as the
    // program runs.
    return kBindOrder;
}

}  // namespace Engine::NativeClass
