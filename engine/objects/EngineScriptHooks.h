#pragma once
// The engine classes' part in the game's script program. The script module
// sits below the engine classes and reaches them through two hooks that
// InitEngineClasses binds (and ShutdownEngineClasses clears):
//   on each new engine   RegisterGlobalNatives, then RegisterEngineClasses
//   after each binding   BindNativeClassVtables, then the script event
//                        indices of Engine::Actor, Engine::PhysActor and
//                        Engine::ZoneInfo
//   on each unbinding    UnbindNativeClassVtables
class ScriptEngine;

void RegisterGlobalNatives(ScriptEngine* engine);     // console variables, math, music, CreateGameObject, ...
void RegisterEngineClasses(ScriptEngine* engine);     // Core::Object, Core::Package and the engine classes
void BindNativeClassVtables(ScriptEngine* engine);    // each engine class's script vtable after a build
// The bindings that still point into this engine's program back to none
// (others, set by someone else, stay), before the program goes.
void UnbindNativeClassVtables(ScriptEngine* engine);

void BindEngineScriptHooks();
void UnbindEngineScriptHooks();
