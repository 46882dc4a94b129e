/*
 * Lets scripts call the mover's operations. Each native takes the mover from the VM's this
 * register, turns slot 1 into an actor where an argument is expected, and forwards to the Mover
 * method. Table hands out the names and functions as one list for registration.
 */
#include "engine/objects/MoverNatives.h"

#include "engine/objects/Mover.h"
#include "script/vm/VmStack.h"

namespace Engine::MoverNative {

namespace {

// The cast is unchecked, so these natives may only run with a Mover as the this object.
Mover& Self(VmStack* stack)
{
    return *static_cast<Mover*>(stack->thisObject);
}

// The object in slot 1 as an actor; null for null and for any other object.
Actor* ActorArgument(VmStack* stack)
{
    Core::Object* object = VmPointer<Core::Object>(*stack->At(1));
    return object && object->IsA(Actor::StaticClass()) ? static_cast<Actor*>(object) : nullptr;
}

// Each name must match the script's qualified name, and a new native needs a row here to be found.
constexpr Entry kTable[] = {
    {"Engine::Mover::Bump", &Bump},
    {"Engine::Mover::Trigger", &Trigger},
    {"Engine::Mover::Use", &Use},
    {"Engine::Mover::Loaded", &Loaded},
    {"Engine::Mover::StartOpening", &StartOpening},
    {"Engine::Mover::StartClosing", &StartClosing},
    {"Engine::Mover::FinishOpening", &FinishOpening},
    {"Engine::Mover::ToggleOpening", &ToggleOpening},
};

}  // namespace

// The argument is narrowed twice, to an actor and then to a PhysActor.
void Bump(VmStack* stack)
{
    Self(stack).Bump(PhysActor::FromObject(ActorArgument(stack)));
}

void Trigger(VmStack* stack)
{
    Self(stack).Trigger(ActorArgument(stack));
}

void Use(VmStack* stack)
{
    Self(stack).Use(ActorArgument(stack));
}

void Loaded(VmStack* stack)
{
    Self(stack).Loaded();
}

void StartOpening(VmStack* stack)
{
    Self(stack).StartOpening();
}

void StartClosing(VmStack* stack)
{
    Self(stack).StartClosing();
}

void FinishOpening(VmStack* stack)
{
    Self(stack).FinishOpening();
}

void ToggleOpening(VmStack* stack)
{
    Self(stack).ToggleOpening();
}

// The span refers to a constant table with static lifetime, so callers may keep it.
std::span<const Entry> Table()
{
    return kTable;
}

}  // namespace Engine::MoverNative
