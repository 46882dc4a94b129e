// The engine's natives and native classes for the game's scripts. The
// script engine numbers natives in the order they are registered, so the
// order below is part of the scripts' view of the engine; a native may come
// before its class, since the compiler binds it by name.
#include "engine/objects/EngineScriptHooks.h"

#include <cstring>
#include <span>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/ActorNatives.h"
#include "engine/objects/BrushNatives.h"
#include "engine/objects/EngineNativeClasses.h"
#include "engine/objects/GameNatives.h"
#include "engine/objects/GlobalNatives.h"
#include "engine/objects/MoverNatives.h"
#include "engine/objects/NavAgentNatives.h"
#include "engine/objects/ObjectNatives.h"
#include "engine/objects/PhysActorNatives.h"
#include "engine/objects/Render2DNatives.h"
#include "script/vm/ScriptEngine.h"

namespace {

// One step of the registration: the flag tells whether the name is looked up as a native class or
// as a native function.
struct Registration {
    bool isClass;
    const char* name;
};

// Class and Native just tag a name, so that the table below reads as a plain list of steps.
constexpr Registration Class(const char* name) { return {true, name}; }
constexpr Registration Native(const char* name) { return {false, name}; }

// Natives take their numbers from their place among those registered, so putting in, moving or
// removing a Native line shifts the natives after it. Core::Object::Delete comes before
// Core::Object::Attach, for instance, and a new native between them would push Attach and its
// followers up by one. The global natives are registered before this table, so a new one there
// shifts everything here as well. A Native name that no table holds registers nothing and takes no
// number.
constexpr Registration kRegistrationOrder[] = {
    Class("Core::Object"),
    Native("Core::Object::Delete"),
    Native("Core::Object::Attach"),
    Native("Core::Object::Detach"),
    Native("Engine::Actor::Timer"),
    Native("Engine::Actor::GetEyePos"),
    Native("Engine::Actor::GetZoneAt"),
    Native("Engine::Actor::Tick"),
    Native("Engine::Actor::GetSaveInfoText"),
    Native("Engine::Actor::ScheduleAsyncTick"),
    Native("Engine::Actor::TickAsync"),
    Native("Engine::Actor::PostTickAsync"),
    Native("Engine::Actor::PlaceDecal"),
    Native("Engine::Actor::GetActorsWithTag"),
    Native("Engine::Actor::GetActorsOfType"),
    Native("Engine::Actor::FindActorByName"),
    Native("Engine::Actor::MigrateFrom"),
    Native("Engine::Actor::Trigger"),
    Native("Engine::Actor::Use"),
    Native("Engine::Actor::TriggerEvent"),
    Native("Engine::Actor::UpdateRenderTransform"),
    Native("Engine::Actor::PlaySound"),
    Native("Engine::Actor::TextMessage"),
    Native("Engine::Actor::UpdateAmbientSound"),
    Native("Engine::Actor::UpdateModel"),
    Native("Engine::Actor::UpdateParticleEffect"),
    Native("Engine::Actor::Loaded"),
    Native("Core::Object::Destroy"),
    Class("Core::Package"),
    Native("Core::Package::CreateObject"),
    Class("Engine::Backdrop"),
    Class("Engine::PlayerStart"),
    Class("Engine::Actor"),
    Native("Engine::Actor::LineOfSight"),
    Native("Engine::Actor::Raycast"),
    Native("Engine::Actor::WorldToLocal"),
    Native("Engine::Actor::WorldToLocalVector"),
    Native("Engine::Actor::LocalToWorld"),
    Native("Engine::Actor::LocalToWorldVector"),
    Native("Engine::Actor::GetForwardVector"),
    Native("Engine::Actor::GetLeftVector"),
    Native("Engine::Actor::GetUpVector"),
    Native("Engine::Actor::RenderHUD"),
    Native("Engine::Actor::ShakeCamera"),
    Native("Engine::Actor::SetTimeScale"),
    Native("Engine::ZoneInfo::OnEnter"),
    Native("Engine::ZoneInfo::OnExit"),
    Class("Engine::ZoneInfo"),
    Class("Engine::MapInfo"),
    Class("Engine::Light"),
    Native("Engine::Light::SetDynamicIntensity"),
    Class("Engine::PhysActor"),
    Native("Engine::PhysActor::TestCapsuleAt"),
    Native("Engine::PhysActor::GetCollidingActors"),
    Native("Engine::PhysActor::GetActorsInRadius"),
    Native("Engine::PhysActor::SetBaseActor"),
    Native("Engine::PhysActor::Think"),
    Native("Engine::PhysActor::CanSee"),
    Native("Engine::PhysActor::Bounce"),
    Native("Engine::PhysActor::Bump"),
    Native("Engine::PhysActor::BumpInto"),
    Native("Engine::PhysActor::Landed"),
    Native("Engine::PhysActor::TakeDamage"),
    Native("Engine::PhysActor::AdjustProjectile"),
    Native("Engine::PhysActor::Jump"),
    Native("Engine::PhysActor::ToggleWater"),
    Native("Engine::PhysActor::WakeUp"),
    Native("Engine::PhysActor::IsSleeping"),
    Native("Engine::Mover::Bump"),
    Native("Engine::Mover::Trigger"),
    Native("Engine::Mover::Use"),
    Native("Engine::Mover::Loaded"),
    Native("Engine::Mover::StartOpening"),
    Native("Engine::Mover::StartClosing"),
    // FinishOpening's name is also given to the operation after it
    // (FinishClosing); the first registration of a name wins, so scripts
    // reach FinishOpening and FinishClosing has no native.
    Native("Engine::Mover::FinishOpening"),
    Native("Engine::Mover::ToggleOpening"),
    Native("Engine::PhysActor::TickPhysics"),
    Class("Engine::Brush"),
    Native("Engine::Brush::ShatterGlass"),
    Native("Engine::Brush::BlockPortalVisibility"),
    Native("Engine::Brush::BlockNavArea"),
    Native("Engine::Model::TweenTo"),
    Native("Engine::Model::SetAnimSpeed"),
    Native("Engine::Model::AddBoneLocalTransform"),
    Native("Engine::Model::GetAnimPosNormalized"),
    Native("Engine::Model::GetBonePosWorldspace"),
    Native("Engine::Model::GetBoneDirWorldspace"),
    Native("Engine::Model::GetBoneMatWorldspace"),
    Native("Engine::Model::FindBoneIndex"),
    Class("Engine::PathNode"),
    Class("Engine::Model"),
    Class("Engine::Mover"),
    Class("Engine::DynamicLight"),
    Class("Engine::ParticleEffect"),
    Class("Engine::NavAgent"),
    Native("Engine::NavAgent::GoalReached"),
    Native("Engine::NavAgent::PickRandomGoal"),
    Native("Engine::NavAgent::PickRandomGoalAround"),
    Native("Engine::NavAgent::NavigateTo"),
    Native("Engine::NavAgent::IsNavigating"),
    Class("Engine::Render2D"),
    Native("Engine::Render2D::Material"),
    Native("Engine::Render2D::CustomTexture"),
    Native("Engine::Render2D::ClearCustomTextures"),
    Native("Engine::Render2D::Scale"),
    Native("Engine::Render2D::Color"),
    Native("Engine::Render2D::TextSize"),
    Native("Engine::Render2D::Text"),
    Native("Engine::Render2D::Rect"),
    Native("Engine::Render2D::Line"),
    Native("Engine::Render2D::Clip"),
    Native("Engine::Render2D::Blend"),
    Class("Engine::Game"),
    Native("Engine::Game::IsGamepadConnected"),
    Native("Engine::Game::ScanSaves"),
    Native("Engine::Game::LoadGameFile"),
    Native("Engine::Game::SaveGameFile"),
    Native("Engine::Game::SaveConfig"),
    Native("Engine::Game::GetCanvas"),
    Native("Engine::Game::OnInputEvent"),
    Native("Engine::Game::RenderOverlay"),
    Native("Engine::Game::OpenMenu"),
};

// Works for any entry type that has a name and a function. Entry is deduced from the argument, so
// a table must already be a std::span of const entries; an array or a vector would not compile
// here. Names are compared by content, and the first match wins.
template <typename Entry>
NativeFunction FindIn(std::span<const Entry> table, const char* name)
{
    for (const Entry& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    // Null tells FindInAny to go on to the next table.
    return nullptr;
}

// Searches several tables whose entry types may differ, which is why they come as a parameter pack
// and not as one array. The spans are passed by value, which copies the views and not the entries.
template <typename... Tables>
NativeFunction FindInAny(const char* name, Tables... tables)
{
    // The fold below runs over the tables from left to right. Once found is set, the conditional
    // keeps it and no further table is searched. For a name in the second of eight tables, the
    // first step leaves null, the second stores the function and the other six keep it, so an
    // earlier table wins over a later one.
    NativeFunction found = nullptr;
    ((found = found ? found : FindIn(tables, name)), ...);
    return found;
}

// Resolves a name from kRegistrationOrder. A new table of natives has to be added to this call, or
// its names come back null and RegisterEngineClasses passes them over. The global natives are not
// searched, since RegisterGlobalNatives registers them straight from their own table.
NativeFunction FindEngineNative(const char* name)
{
    return FindInAny(name, Engine::ObjectNative::Table(), Engine::ActorNative::Table(),
                     Engine::PhysActorNative::Table(), Engine::MoverNative::Table(), Engine::BrushNative::Table(), Engine::NavAgentNative::Table(),
                     Engine::Render2DNative::Table(), Engine::GameNative::Table());
}

// Each engine class that has a script class of its name in the engine's
// program, with that class's vtable, in the binding order.
template <typename Visit>
void ForEachNativeClassVtable(ScriptEngine* engine, Visit visit)
{
    ClassRegistry* registry = ClassRegistry::Get();
    // With no class registry there are no descriptors to bind or unbind, so the visitor is not
    // called at all.
    if (!registry)
        return;
    // The same name serves both lookups: the engine's descriptor in the registry and the script
    // class's vtable in this engine's program.
    for (const char* name : Engine::NativeClass::BindOrder()) {
        const Name className(name);
        ClassDesc* engineClass = registry->FindClass(className);
        uint32_t* vtable = engine->FindClassVtable(className);
        // Either side may be missing, for example when the scripts have no class of this name; the
        // pair is then skipped and the loop goes on with the next name.
        if (engineClass && vtable)
            visit(*engineClass, vtable);
    }
}

}  // namespace

void RegisterGlobalNatives(ScriptEngine* engine)
{
    // Here the table's own order sets the numbering; kRegistrationOrder has no part in it.
    for (const VmNativeEntry& entry : Engine::GlobalNative::Table())
        engine->RegisterNativeFunction(String(entry.name), entry.function);
}

void RegisterEngineClasses(ScriptEngine* engine)
{
    // One pass over the mixed list keeps classes and natives interleaved just as the table has
    // them. Splitting it into a loop for classes and one for natives would change the order of the
    // calls that the script engine sees.
    for (const Registration& registration : kRegistrationOrder) {
        if (registration.isClass)
            Engine::NativeClass::Register(engine, registration.name);
        else if (NativeFunction function = FindEngineNative(registration.name))
            engine->RegisterNativeFunction(String(registration.name), function);
    }
}

void BindNativeClassVtables(ScriptEngine* engine)
{
    // The descriptor receives a pointer into this engine's program, so the binding has to be
    // undone with UnbindNativeClassVtables while that program still exists.
    ForEachNativeClassVtable(engine, [](ClassDesc& engineClass, uint32_t* vtable) {
        engineClass.SetInstanceBinding(vtable);
    });
}

// Looks the vtables up afresh instead of remembering what was bound, so the engine must still have
// its program when this runs.
void UnbindNativeClassVtables(ScriptEngine* engine)
{
    ForEachNativeClassVtable(engine, [](ClassDesc& engineClass, uint32_t* vtable) {
        // If a second engine has bound its own vtable to Engine::Actor in the meantime, the
        // pointers differ and that newer binding stays. Clearing without this test would cut the
        // second engine's classes off from their scripts.
        if (engineClass.instanceBinding == vtable)
            engineClass.SetInstanceBinding(nullptr);
    });
}
