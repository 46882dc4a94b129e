// The engine's natives and native classes for the game's scripts.
#include "engine/objects/EngineScriptHooks.h"

#include "engine/objects/GlobalNatives.h"
#include "script/vm/ScriptEngine.h"

void RegisterGlobalNatives(ScriptEngine* engine)
{
    for (const Engine::GlobalNative::Entry& entry : Engine::GlobalNative::Table())
        engine->RegisterNativeFunction(String(entry.name), entry.function);
}

void RegisterEngineClasses(ScriptEngine*) {}

void BindNativeClassVtables(ScriptEngine*) {}
