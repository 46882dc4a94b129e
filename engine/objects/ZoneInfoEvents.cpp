/*
 * Keeps the zone's actor list and routes enter and exit events. CallOnEnter and CallOnExit call
 * the script by method index when GetDispatchContext gives a context, else the C++ virtual. The
 * indices are static, shared by all zones and 0 until ResolveScriptEvents has found them.
 */
#include <utility>

#include "engine/objects/ScriptEventCall.h"
#include "engine/objects/ZoneInfo.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

void ZoneInfo::OnEnter(Actor* actor)
{
    actors.Add(WeakRef<Actor>(actor));
}

void ZoneInfo::OnExit(Actor* actor)
{
    for (int32_t i = 0; i < actors.count; ++i) {
        Actor* entry = actors[i].Get();
        if (entry == nullptr)
            actors[i].Reset();
        if (entry != actor)
            continue;
        // Order is not kept: removing A from [A, B, C] leaves [C, B]. The last entry is not moved
        // onto itself.
        if (i != actors.count - 1)
            actors[i] = std::move(actors[actors.count - 1]);
        actors.RemoveAt(actors.count - 1);
        return;
    }
}

void ZoneInfo::CallOnEnter(Actor* actor)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, onEnterIndex, this, ScriptEventWord(actor));
    else
        OnEnter(actor);
}

void ZoneInfo::CallOnExit(Actor* actor)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, onExitIndex, this, ScriptEventWord(actor));
    else
        OnExit(actor);
}

void ZoneInfo::ResolveScriptEvents()
{
    // Without a module or engine both indices go back to 0.
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    const Name zoneClass("Engine::ZoneInfo");
    onEnterIndex = engine ? engine->FindMethodIndex("OnEnter", zoneClass, true) : 0;
    onExitIndex = engine ? engine->FindMethodIndex("OnExit", zoneClass, true) : 0;
}

}  // namespace Engine
