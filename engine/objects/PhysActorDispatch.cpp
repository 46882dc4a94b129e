// The physics actor's script events: the dispatchers that call the script
// override of an instance of a script class, else the engine operation.
#include "core/system/Profiler.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ScriptEventCall.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

// Looks up the method index of each event for the dispatchers below to use. Without a script
// module or engine every index becomes 0.
void PhysActor::ResolveScriptEvents()
{
    // The order must match the kEvent constants: the loop stores by position and the dispatchers
    // read by constant, so a swapped pair would call the wrong script method.
    static constexpr HashedName kEventNames[kScriptEventCount] = {
        "TickPhysics", "Think", "ToggleWater", "Bump", "BumpInto", "Bounce", "Landed", "Jump", "TakeDamage",
    };
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    for (int32_t i = 0; i < kScriptEventCount; ++i)
        scriptEventIndices[i] = engine ? engine->FindMethodIndex(kEventNames[i], Name("Engine::PhysActor"), true) : 0;
}

// The pattern of the dispatchers here: a context means the script method runs instead of the
// engine operation, never both. An override that still wants the engine's work has to call it
// itself. The profile scope covers either path.
void PhysActor::CallThink()
{
    ProfileScope scope("Event_Think");
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventThink], this);
    else
        Think();
}

// Arguments follow the actor in the order of the script's signature, each converted to a stack
// word.
void PhysActor::CallTickPhysics(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventTickPhysics], this, ScriptEventWord(seconds));
    else
        TickPhysics(seconds);
}

void PhysActor::CallBump(PhysActor* other)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventBump], this, ScriptEventWord(other));
    else
        Bump(other);
}

void PhysActor::CallBumpInto(PhysActor* other)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventBumpInto], this, ScriptEventWord(other));
    else
        BumpInto(other);
}

// The script gets the address of the caller's vector, so what it writes to the normal is seen by
// the caller, as with the engine operation.
void PhysActor::CallBounce(Geom::Vec3& normal)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventBounce], this, ScriptEventWord(&normal));
    else
        Bounce(normal);
}

// Without a script context nothing happens, as there is no engine operation to fall back on. The
// velocity is passed by address, and the ground may be null.
void PhysActor::CallLanded(Core::Object* ground, Geom::Vec3& velocity, float distance)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventLanded], this, ScriptEventWord(ground), ScriptEventWord(&velocity),
                         ScriptEventWord(distance));
}

// The damage type travels as its name index, not as text.
void PhysActor::CallTakeDamage(Core::Object* instigator, float amount, Name damageType)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventTakeDamage], this, ScriptEventWord(instigator), ScriptEventWord(amount),
                         damageType.Index());
    else
        TakeDamage(instigator, amount, damageType);
}

// With an override in place, the velocity changes of Jump happen only if the script calls the
// engine operation.
void PhysActor::CallJump(float strength)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventJump], this, ScriptEventWord(strength));
    else
        Jump(strength);
}

// The flag is widened to a whole word, 1 on entering and 0 on leaving.
void PhysActor::CallToggleWater(bool entering)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptEvent(*context, scriptEventIndices[kEventToggleWater], this, uint32_t(entering));
    else
        ToggleWater(entering);
}

}  // namespace Engine
