/*
 * Sends an engine event on an actor either to its script class or to C++ code. The Call methods
 * ask GetDispatchContext for a script context: with one they call the script method through
 * scriptEventIndices, without one the C++ method runs. ResolveScriptEvents fills those indices, so
 * it has to run before an event is sent to a script. CallGetSaveInfoText differs: it finds its
 * method by name and returns an empty string when there is no context.
 */
#include <bit>
#include <new>

#include "engine/objects/Actor.h"
#include "engine/objects/HeldWhileInScope.h"
#include "engine/objects/ScriptEventCall.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

// Null selects the C++ path in the callers. An object needs both a binding and the script class
// flag, and the result is still null while there is no script module.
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
    // The order must match the kEvent constants, because a name's position here is the position in
    // scriptEventIndices that the Call methods read.
    static constexpr HashedName kEventNames[kScriptEventCount] = {
        "Tick", "TickAsync", "PostTickAsync", "Loaded", "Trigger",
        "GetEyePos", "RenderHUD", "TextMessage", "Use", "MigrateFrom",
    };
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    // With no module or engine each index is set to 0, so none is left over from an earlier
    // engine.
    for (int32_t i = 0; i < kScriptEventCount; ++i)
        scriptEventIndices[i] = engine ? engine->FindMethodIndex(kEventNames[i], Name("Engine::Actor"), true) : 0;
}

// Script code run from a tick (a timer method, the state code, a child's
// tick, a zone's events or damage handlers) may destroy the actor: it is
// held until its tick has returned, so that no class's tick goes on in
// freed memory. An actor that nobody owns yet is not held.
void Actor::CallTick(float seconds)
{
    const HeldWhileInScope held(this);
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventTick], this, ScriptEventWord(seconds));
    else
        Tick(seconds);
}

void Actor::CallTickAsync(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventTickAsync], this, ScriptEventWord(seconds));
    else
        TickAsync(seconds);
}

void Actor::CallPostTickAsync(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventPostTickAsync], this, ScriptEventWord(seconds));
    else
        PostTickAsync(seconds);
}

void Actor::CallLoaded(bool restoring)
{
    // A Loaded hook, and a tick it runs, may destroy its own actor: held
    // until the flag is cleared.
    const HeldWhileInScope held(this);
    if (restoring)
        flags |= kFlagRestoring;
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventLoaded], this);
    else
        Loaded();
    // Cleared on both paths, so the flag does not outlast the Loaded hook.
    flags &= ~kFlagRestoring;
}

void Actor::CallMigrateFrom(Actor* previous)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventMigrateFrom], this, ScriptEventWord(previous));
    else
        MigrateFrom(previous);
}

void Actor::CallTrigger(Actor* instigator)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventTrigger], this, ScriptEventWord(instigator));
    else
        Trigger(instigator);
}

void Actor::CallUse(Actor* user)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventUse], this, ScriptEventWord(user));
    else
        Use(user);
}

void Actor::CallRenderHUD(Core::Object* canvas)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventRenderHUD], this, ScriptEventWord(canvas));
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
    // Arguments are pushed last to first, which leaves sender in slot 0, text in slot 1 and value
    // in slot 2 after the call.
    context->stack.Push(ScriptEventWord(value));
    context->stack.PushString(text);
    context->stack.Push(ScriptEventWord(sender));
    context->CallMethodByIndex(scriptEventIndices[kEventTextMessage], this);
    // The pushed string is a live object, so it is destroyed before sp goes back: moving the
    // pointer alone would release nothing.
    context->stack.DestroyStringAt(1);
    context->stack.sp = savedSp;
}

Geom::Vec3 Actor::CallGetEyePos()
{
    ScriptContext* context = GetDispatchContext(*this);
    if (context == nullptr)
        return GetEyePos();
    uint32_t* const savedSp = context->stack.sp;
    // Room for the returned vec3. With no arguments above it, the result starts right at the stack
    // pointer once the call returns.
    context->stack.PushZeros(3);
    context->CallMethodByIndex(scriptEventIndices[kEventGetEyePos], this);
    const uint32_t* result = context->stack.sp;
    // The words hold float bits: 0x3F800000 becomes 1.0, where a numeric cast would give
    // 1065353216.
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
    // The result slot lies below the argument, so after the call the object is in slot 0 and the
    // string in slot 1.
    context->stack.PushZeros(1);
    context->stack.Push(ScriptEventWord(object));
    context->CallMethod("GetSaveInfoText", this);
    // Copied out first, since the string in the slot is destroyed right after.
    String text = *std::launder(reinterpret_cast<const String*>(context->stack.At(1)));
    context->stack.DestroyStringAt(1);
    context->stack.sp = savedSp;
    return text;
}

}  // namespace Engine
