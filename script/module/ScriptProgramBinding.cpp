// The built program bound to the engine: its script classes, the engine
// classes' script side, its globals and the profiler level; and what a
// rebind, an unbind or a reload does with the previous binding.
#include "app/net/Net.h"
#include "core/object/Object.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "script/module/ScriptClassBinding.h"
#include "script/module/ScriptModule.h"
#include "script/vm/VmDynamicArray.h"

ScriptModule::EngineHook ScriptModule::bindEngineClasses = nullptr;
ScriptModule::EngineHook ScriptModule::unbindEngineClasses = nullptr;

namespace {

// Scripts read and write Core's profiler mode through this global, an array
// reference over that one word.
bool PointProfilerLevelAtProfilerMode(const ScriptEngine* engine)
{
    auto* level = static_cast<ArrayRef*>(engine->FindGlobal(String("__global_prof_level")));
    if (!level) {
        LogLine::Print("Error: couldn't find profiler level script variable!");
        return false;
    }
    level->items = reinterpret_cast<uint8_t*>(Profiler::ModeAddress());
    level->count = 1;
    return true;
}

}  // namespace

bool ScriptModule::BindProgram()
{
    if (!engine || !mainContext) {
        LogLine::Print("error: no script engine to bind a program to");
        return false;
    }
    if (programBound || scriptClasses.count > 0)
        UnbindProgram();
    BindScriptClasses(engine.Get(), scriptClasses, typeCache);
    if (bindEngineClasses)
        bindEngineClasses(engine.Get());
    mainContext->RunGlobalConstructors();
    programBound = true;
    return PointProfilerLevelAtProfilerMode(engine.Get());
}

// The global destructors run only for constructed globals: once per binding.
// The engine classes give back their vtables last, while the engine still
// holds the program they point into: engine code creating objects after the
// program is gone must not hand them its tables.
bool ScriptModule::UnbindProgram()
{
    RetireScriptClasses();
    if (programBound && mainContext)
        mainContext->RunGlobalDestructors();
    programBound = false;
    if (unbindEngineClasses && engine)
        unbindEngineClasses(engine.Get());
    return true;
}

// The classes leave the registry (the next binding registers the new
// layouts under the same names) but their records stay: objects of the old
// program may still point at them.
void ScriptModule::RetireScriptClasses()
{
    for (int32_t i = scriptClasses.count - 1; i >= 0; --i) {
        scriptClasses[i]->Withdraw();
        retiredClasses.Add(scriptClasses[i]);
    }
    scriptClasses.Clear();
    typeCache.Clear();
}

// The program's global objects are destructed before it is dropped (the
// game object first, whose destructor may still use them), so that only
// what something else holds counts as alive. They run outside engineLock: a
// script that breaks there waits for debugger commands. From the contexts'
// release to the new engine the lock is held without a gap, so a debugger
// command sees the old engine or the new one, never none.
void ScriptModule::Reload()
{
    gameObject.Reset();
    UnbindProgram();
    MutexLock guard(engineLock);
    threadContexts.Clear();
    mainContext.Reset();
    SetEngine(nullptr);
    LogLiveObjects();
    Init();
    if (debugServerFlag)
        Net::Shutdown();                            // Init started the network module again; one start is held
}

Core::Object* ScriptModule::CreateGameObject()
{
    Core::Object* created = ClassRegistry::Get()->CreateObject(Name::FromString(CVars::game_class.value));
    gameObject.Reset();
    // An object that is no game is released at once rather than left unowned.
    Ref<Core::Object> candidate(created);
    if (created && created->IsAName(Name("Engine::Game")))
        gameObject = std::move(candidate);
    return gameObject.Get();
}
