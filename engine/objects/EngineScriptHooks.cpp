/*
 * Connects the script module to the engine classes through three static function pointers, which
 * are set together and cleared together.
 */
#include "engine/objects/EngineScriptHooks.h"

#include "engine/objects/Actor.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"
#include "script/module/ScriptModule.h"

namespace {

void RegisterScriptNatives(ScriptEngine* engine)
{
    // The global natives go first and so take the lowest numbers.
    RegisterGlobalNatives(engine);
    RegisterEngineClasses(engine);
}

void BindEngineClassesToProgram(ScriptEngine* engine)
{
    BindNativeClassVtables(engine);
    // The event indices belong to the program just built, so they are resolved again at every
    // binding.
    Engine::Actor::ResolveScriptEvents();
    Engine::PhysActor::ResolveScriptEvents();
    Engine::ZoneInfo::ResolveScriptEvents();
}

}  // namespace

void BindEngineScriptHooks()
{
    ScriptModule::registerNatives = &RegisterScriptNatives;
    ScriptModule::bindEngineClasses = &BindEngineClassesToProgram;
    ScriptModule::unbindEngineClasses = &UnbindNativeClassVtables;
}

void UnbindEngineScriptHooks()
{
    ScriptModule::registerNatives = nullptr;
    ScriptModule::bindEngineClasses = nullptr;
    ScriptModule::unbindEngineClasses = nullptr;
}
