// The physics actor's script events: the dispatchers that call the script
// override of an instance of a script class, else the engine operation.
#include <bit>

#include "core/system/Profiler.h"
#include "engine/objects/PhysActor.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

namespace Engine {

namespace {

uint32_t PhysDispatchWord(const void* pointer)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

uint32_t PhysDispatchWord(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Calls the event's override with the given words, the first argument at
// the lowest address; the stack pointer is back where it was afterwards.
template <typename... Words>
void PhysDispatchCall(ScriptContext* context, PhysActor::ScriptEvent event, PhysActor* actor, Words... words)
{
    uint32_t* const savedSp = context->stack.sp;
    const uint32_t arguments[] = {0u, words...};
    for (int32_t i = int32_t(sizeof...(Words)); i >= 1; --i)
        context->stack.Push(arguments[i]);
    context->CallMethodByIndex(PhysActor::scriptEventIndices[event], actor);
    context->stack.sp = savedSp;
}

}  // namespace

void PhysActor::ResolveScriptEvents()
{
    static constexpr HashedName kEventNames[kScriptEventCount] = {
        "TickPhysics", "Think", "ToggleWater", "Bump", "BumpInto", "Bounce", "Landed", "Jump", "TakeDamage",
    };
    const ScriptModule* module = ScriptModule::Get();
    const ScriptEngine* engine = module ? module->engine.Get() : nullptr;
    for (int32_t i = 0; i < kScriptEventCount; ++i)
        scriptEventIndices[i] = engine ? engine->FindMethodIndex(kEventNames[i], Name("Engine::PhysActor"), true) : 0;
}

void PhysActor::CallThink()
{
    ProfileScope scope("Event_Think");
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventThink, this);
    else
        Think();
}

void PhysActor::CallTickPhysics(float seconds)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventTickPhysics, this, PhysDispatchWord(seconds));
    else
        TickPhysics(seconds);
}

void PhysActor::CallBump(PhysActor* other)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventBump, this, PhysDispatchWord(other));
    else
        Bump(other);
}

void PhysActor::CallBumpInto(PhysActor* other)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventBumpInto, this, PhysDispatchWord(other));
    else
        BumpInto(other);
}

void PhysActor::CallBounce(Geom::Vec3& normal)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventBounce, this, PhysDispatchWord(&normal));
    else
        Bounce(normal);
}

void PhysActor::CallLanded(Core::Object* ground, Geom::Vec3& velocity, float distance)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventLanded, this, PhysDispatchWord(ground), PhysDispatchWord(&velocity),
                         PhysDispatchWord(distance));
}

void PhysActor::CallTakeDamage(Core::Object* instigator, float amount, Name damageType)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventTakeDamage, this, PhysDispatchWord(instigator), PhysDispatchWord(amount),
                         damageType.Index());
    else
        TakeDamage(instigator, amount, damageType);
}

void PhysActor::CallJump(float strength)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventJump, this, PhysDispatchWord(strength));
    else
        Jump(strength);
}

void PhysActor::CallToggleWater(bool entering)
{
    if (ScriptContext* context = GetDispatchContext(*this))
        PhysDispatchCall(context, kEventToggleWater, this, uint32_t(entering));
    else
        ToggleWater(entering);
}

}  // namespace Engine
