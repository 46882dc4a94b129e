#include <bit>
#include <new>

#include "engine/objects/Actor.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

namespace {

uint32_t ActorDispatchWord(const void* pointer)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Calls the event's override with the words pushed by push (last argument
// first); the stack pointer is back where it was afterwards.
template <typename Push>
void ActorDispatchCall(ScriptContext* context, Actor::ScriptEvent event, Actor* actor, Push&& push)
{
    uint32_t* const savedSp = context->stack.sp;
    push(context->stack);
    context->CallMethodByIndex(Actor::scriptEventIndices[event], actor);
    context->stack.sp = savedSp;
}

}  // namespace

ScriptContext* Actor::GetDispatchContext(const Core::Object& object)
{
    if (object.scriptBinding == nullptr || (object.flags & kFlagScriptClass) == 0)
        return nullptr;
    return GetThreadScriptContext();
}

ScriptContext* Actor::GetThreadScriptContext()
{
    const ScriptModule* module = ScriptModule::Get();
    return module ? module->GetThreadContext() : nullptr;
}

void Actor::ResolveScriptEvents()
{
    static constexpr HashedName kEventNames[kScriptEventCount] = {
        "Tick", "TickAsync", "PostTickAsync", "Loaded", "Trigger",
        "GetEyePos", "RenderHUD", "TextMessage", "Use", "MigrateFrom",
    };
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    for (int32_t i = 0; i < kScriptEventCount; ++i)
        scriptEventIndices[i] = engine ? engine->FindMethodIndex(kEventNames[i], Name("Engine::Actor"), true) : 0;
}

void Actor::CallTick(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventTick, this, [&](VmStack& s) { s.Push(std::bit_cast<uint32_t>(seconds)); });
    else
        Tick(seconds);
}

void Actor::CallTickAsync(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventTickAsync, this, [&](VmStack& s) { s.Push(std::bit_cast<uint32_t>(seconds)); });
    else
        TickAsync(seconds);
}

void Actor::CallPostTickAsync(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventPostTickAsync, this,
                          [&](VmStack& s) { s.Push(std::bit_cast<uint32_t>(seconds)); });
    else
        PostTickAsync(seconds);
}

void Actor::CallLoaded(bool restoring)
{
    if (restoring)
        flags |= kFlagRestoring;
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventLoaded, this, [](VmStack&) {});
    else
        Loaded();
    flags &= ~kFlagRestoring;
}

void Actor::CallMigrateFrom(Actor* previous)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventMigrateFrom, this, [&](VmStack& s) { s.Push(ActorDispatchWord(previous)); });
    else
        MigrateFrom(previous);
}

void Actor::CallTrigger(Actor* instigator)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventTrigger, this, [&](VmStack& s) { s.Push(ActorDispatchWord(instigator)); });
    else
        Trigger(instigator);
}

void Actor::CallUse(Actor* user)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventUse, this, [&](VmStack& s) { s.Push(ActorDispatchWord(user)); });
    else
        Use(user);
}

void Actor::CallRenderHUD(Core::Object* canvas)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        ActorDispatchCall(context, kEventRenderHUD, this, [&](VmStack& s) { s.Push(ActorDispatchWord(canvas)); });
    else
        RenderHUD(canvas);
}

void Actor::CallTextMessage(Actor* sender, const String& text, float value)
{
    ScriptContext* context = GetDispatchContext(*this);
    if (context == nullptr) {
        TextMessage(sender, text, value);
        return;
    }
    uint32_t* const savedSp = context->stack.sp;
    context->stack.Push(std::bit_cast<uint32_t>(value));
    context->stack.PushString(text);
    context->stack.Push(ActorDispatchWord(sender));
    context->CallMethodByIndex(scriptEventIndices[kEventTextMessage], this);
    context->stack.DestroyStringAt(1);
    context->stack.sp = savedSp;
}

Geom::Vec3 Actor::CallGetEyePos()
{
    ScriptContext* context = GetDispatchContext(*this);
    if (context == nullptr)
        return GetEyePos();
    uint32_t* const savedSp = context->stack.sp;
    context->stack.PushZeros(3);
    context->CallMethodByIndex(scriptEventIndices[kEventGetEyePos], this);
    const uint32_t* result = context->stack.sp;
    const Geom::Vec3 eye(std::bit_cast<float>(result[0]), std::bit_cast<float>(result[1]),
                         std::bit_cast<float>(result[2]));
    context->stack.sp = savedSp;
    return eye;
}

String Actor::CallGetSaveInfoText(Core::Object* object)
{
    ScriptContext* context = GetDispatchContext(*this);
    if (context == nullptr)
        return String();
    uint32_t* const savedSp = context->stack.sp;
    context->stack.PushZeros(1);
    context->stack.Push(ActorDispatchWord(object));
    context->CallMethod("GetSaveInfoText", this);
    String text = *std::launder(reinterpret_cast<const String*>(context->stack.At(1)));
    context->stack.DestroyStringAt(1);
    context->stack.sp = savedSp;
    return text;
}

}  // namespace Engine
