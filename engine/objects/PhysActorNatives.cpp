#include "engine/objects/PhysActorNatives.h"

#include <bit>

#include "engine/objects/PhysActor.h"
#include "script/vm/VmStack.h"

namespace Engine::PhysActorNative {

namespace {

PhysActor& Self(VmStack* stack)
{
    return *static_cast<PhysActor*>(stack->thisObject);
}

uint32_t Argument(VmStack* stack, int32_t index)
{
    return *stack->At(index);
}

float FloatArgument(VmStack* stack, int32_t index)
{
    return std::bit_cast<float>(Argument(stack, index));
}

Core::Object* ObjectArgument(VmStack* stack, int32_t index)
{
    return VmPointer<Core::Object>(Argument(stack, index));
}

Geom::Vec3& VectorArgument(VmStack* stack, int32_t index)
{
    return *VmPointer<Geom::Vec3>(Argument(stack, index));
}

constexpr Entry kTable[] = {
    {"Engine::PhysActor::SetBaseActor", &SetBaseActor},
    {"Engine::PhysActor::Think", &Think},
    {"Engine::PhysActor::Bounce", &Bounce},
    {"Engine::PhysActor::Bump", &Bump},
    {"Engine::PhysActor::BumpInto", &BumpInto},
    {"Engine::PhysActor::Landed", &Landed},
    {"Engine::PhysActor::TakeDamage", &TakeDamage},
    {"Engine::PhysActor::Jump", &Jump},
    {"Engine::PhysActor::ToggleWater", &ToggleWater},
    {"Engine::PhysActor::WakeUp", &WakeUp},
    {"Engine::PhysActor::IsSleeping", &IsSleeping},
    {"Engine::PhysActor::TickPhysics", &TickPhysics},
};

}  // namespace

void SetBaseActor(VmStack* stack)
{
    Self(stack).SetBaseActor(PhysActor::FromObject(ObjectArgument(stack, 1)));
}

void Think(VmStack* stack)
{
    Self(stack).Think();
}

void Bounce(VmStack* stack)
{
    Self(stack).Bounce(VectorArgument(stack, 1));
}

void Bump(VmStack* stack)
{
    Self(stack).Bump(PhysActor::FromObject(ObjectArgument(stack, 1)));
}

void BumpInto(VmStack* stack)
{
    Self(stack).BumpInto(PhysActor::FromObject(ObjectArgument(stack, 1)));
}

void Landed(VmStack*) {}

void TakeDamage(VmStack* stack)
{
    Self(stack).TakeDamage(ObjectArgument(stack, 1), FloatArgument(stack, 2),
                                      Name::FromIndex(Argument(stack, 3)));
}

void Jump(VmStack* stack)
{
    Self(stack).Jump(FloatArgument(stack, 1));
}

void ToggleWater(VmStack* stack)
{
    Self(stack).ToggleWater((Argument(stack, 1) & 0xFFu) != 0);
}

void WakeUp(VmStack* stack)
{
    Self(stack).sleeping = false;
}

void IsSleeping(VmStack* stack)
{
    *stack->At(1) = Self(stack).sleeping ? 1u : 0u;
}

void TickPhysics(VmStack* stack)
{
    Self(stack).TickPhysics(FloatArgument(stack, 1));
}

std::span<const Entry> Table()
{
    return kTable;
}

}  // namespace Engine::PhysActorNative
