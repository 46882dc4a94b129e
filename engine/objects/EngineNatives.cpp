// The engine's natives and native classes for the game's scripts.
#include "engine/objects/EngineScriptHooks.h"

void RegisterGlobalNatives(ScriptEngine*) {}

void RegisterEngineClasses(ScriptEngine*) {}

void BindNativeClassVtables(ScriptEngine*) {}
