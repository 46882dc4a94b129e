/*
 * Adapts script calls to the physics actor's methods. Each function reads its operands from the VM
 * stack, calls the method on the current object and writes any result to the slot after the
 * arguments. Calling the method itself and not its Call dispatcher keeps an override from
 * re-entering itself through its parent call. A table pairs the functions with their script names
 * for registration.
 */
#include "engine/objects/PhysActorNatives.h"

#include "engine/objects/NativeSlots.h"
#include "engine/objects/PhysActor.h"

namespace Engine::PhysActorNative {

namespace {

// The cast is unchecked: it relies on the natives being called as methods of a physics actor, with
// the this register set.
PhysActor& Self(VmStack* stack)
{
    return *static_cast<PhysActor*>(stack->thisObject);
}

// Returns the script's own vector, not a copy, so writes through the reference reach the caller.
Geom::Vec3& VectorArgument(VmStack* stack, int32_t index)
{
    return *VmPointer<Geom::Vec3>(Argument(stack, index));
}

// Each name must stand beside its own function: a mismatched pair would read the slots with the
// wrong layout.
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
    {"Engine::PhysActor::TestCapsuleAt", &TestCapsuleAt},
    {"Engine::PhysActor::GetCollidingActors", &GetCollidingActors},
    {"Engine::PhysActor::GetActorsInRadius", &GetActorsInRadius},
    {"Engine::PhysActor::CanSee", &CanSee},
    {"Engine::PhysActor::AdjustProjectile", &AdjustProjectile},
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

// Its arguments stay unread; the entry gives a Landed override a parent to call.
void Landed(VmStack*) {}

void TakeDamage(VmStack* stack)
{
    Self(stack).TakeDamage(ObjectArgument(stack, 1), FloatArgument(stack, 2),
                                      NameArgument(stack, 3));
}

void Jump(VmStack* stack)
{
    Self(stack).Jump(FloatArgument(stack, 1));
}

void ToggleWater(VmStack* stack)
{
    Self(stack).ToggleWater(BoolArgument(stack, 1));
}

void WakeUp(VmStack* stack)
{
    Self(stack).sleeping = false;
}

void IsSleeping(VmStack* stack)
{
    StoreBoolResult(stack, 1, Self(stack).sleeping);
}

void TickPhysics(VmStack* stack)
{
    Self(stack).TickPhysics(FloatArgument(stack, 1));
}

void TestCapsuleAt(VmStack* stack)
{
    // A vector by value fills three slots: the position takes 1 to 3, so the radius is at 4, the
    // height at 5, the flags at 6 and the result at 7.
    const bool overlaps = Self(stack).TestCapsuleAt(VectorValueArgument(stack, 1), FloatArgument(stack, 4),
                                                    FloatArgument(stack, 5), Argument(stack, 6));
    StoreBoolResult(stack, 7, overlaps);
}

void GetCollidingActors(VmStack* stack)
{
    // The script's array is filled in place and cleared first, so earlier contents are lost even
    // when nothing is found.
    Self(stack).GetCollidingActors(ObjectArrayArgument(stack, 1));
}

void GetActorsInRadius(VmStack* stack)
{
    Self(stack).GetActorsInRadius(FloatArgument(stack, 1), ObjectArrayArgument(stack, 2));
}

void CanSee(VmStack* stack)
{
    // The local reference keeps the actor alive until the result has been stored.
    const Ref<Actor> seen = Self(stack).CanSee(NameArgument(stack, 1));
    StoreObjectResult(stack, 2, seen.Get());
}

void AdjustProjectile(VmStack* stack)
{
    // The position takes slots 1 to 3, the direction 4 to 6 and the margin 7, so the result starts
    // at 8.
    const Geom::Vec3 start = Self(stack).AdjustProjectile(VectorValueArgument(stack, 1), VectorValueArgument(stack, 4),
                                                          FloatArgument(stack, 7));
    StoreVectorResult(stack, 8, start);
}

std::span<const Entry> Table()
{
    // The span points at static storage and stays valid after the call.
    return kTable;
}

}  // namespace Engine::PhysActorNative
