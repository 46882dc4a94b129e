#include <utility>

#include "engine/objects/ZoneInfo.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

namespace {

void ZoneEventDispatch(ZoneInfo* zone, int32_t eventIndex, Actor* actor)
{
    ScriptContext* context = Actor::GetDispatchContext(*zone);
    uint32_t* const savedSp = context->stack.sp;
    context->stack.Push(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(actor)));
    context->CallMethodByIndex(eventIndex, zone);
    context->stack.sp = savedSp;
}

}  // namespace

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
        if (i != actors.count - 1)
            actors[i] = std::move(actors[actors.count - 1]);
        actors.RemoveAt(actors.count - 1);
        return;
    }
}

void ZoneInfo::CallOnEnter(Actor* actor)
{
    if (GetDispatchContext(*this) != nullptr)
        ZoneEventDispatch(this, onEnterIndex, actor);
    else
        OnEnter(actor);
}

void ZoneInfo::CallOnExit(Actor* actor)
{
    if (GetDispatchContext(*this) != nullptr)
        ZoneEventDispatch(this, onExitIndex, actor);
    else
        OnExit(actor);
}

void ZoneInfo::ResolveScriptEvents()
{
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    const Name zoneClass("Engine::ZoneInfo");
    onEnterIndex = engine ? engine->FindMethodIndex("OnEnter", zoneClass, true) : 0;
    onExitIndex = engine ? engine->FindMethodIndex("OnExit", zoneClass, true) : 0;
}

}  // namespace Engine
