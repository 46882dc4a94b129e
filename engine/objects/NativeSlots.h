#pragma once
// The slots of a method native of the engine's actors, read and written in
// place: the object is the VM's this register, the arguments start at slot
// 1, a vec3 by value takes three slots (x first), a bool is the low byte of
// its slot, a String its handle, and a result follows the arguments
// (script/vm/VmStack.h). The global natives read theirs the same way from
// slot 0.
#include <bit>
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "engine/objects/Actor.h"
#include "geom/Vec3.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace Engine {

inline uint32_t Argument(VmStack* stack, int32_t index)
{
    return *stack->At(index);
}

inline float FloatArgument(VmStack* stack, int32_t index)
{
    return std::bit_cast<float>(Argument(stack, index));
}

inline bool BoolArgument(VmStack* stack, int32_t index)
{
    return (Argument(stack, index) & 0xFFu) != 0;
}

inline Core::Object* ObjectArgument(VmStack* stack, int32_t index)
{
    return VmPointer<Core::Object>(Argument(stack, index));
}

inline Name NameArgument(VmStack* stack, int32_t index)
{
    return Name::FromIndex(Argument(stack, index));
}

// An object argument that is an actor; anything else reads as null.
inline Actor* ActorArgument(VmStack* stack, int32_t index)
{
    Core::Object* object = ObjectArgument(stack, index);
    return object && object->IsA(Actor::StaticClass()) ? static_cast<Actor*>(object) : nullptr;
}

// A script array of object references, passed by reference, has the
// layout of this array.
using ObjectArray = Array<Ref<Core::Object>>;
static_assert(sizeof(ObjectArray) == 12 && sizeof(Ref<Core::Object>) == 4);

inline ObjectArray& ObjectArrayArgument(VmStack* stack, int32_t index)
{
    return *VmPointer<ObjectArray>(Argument(stack, index));
}

// A String argument's handle, in place.
inline String& StringArgument(VmStack* stack, int32_t index)
{
    return VmSlot::StringAt(stack->At(index));
}

inline Geom::Vec3 VectorValueArgument(VmStack* stack, int32_t index)
{
    return Geom::Vec3(FloatArgument(stack, index), FloatArgument(stack, index + 1), FloatArgument(stack, index + 2));
}

inline void StoreFloatResult(VmStack* stack, int32_t index, float value)
{
    *stack->At(index) = std::bit_cast<uint32_t>(value);
}

inline void StoreBoolResult(VmStack* stack, int32_t index, bool value)
{
    *stack->At(index) = value ? 1u : 0u;
}

// The slot keeps one strong reference: the old object is released and the
// new one counted only when they differ.
inline void StoreObjectResult(VmStack* stack, int32_t index, Core::Object* object)
{
    Core::Object* const held = ObjectArgument(stack, index);
    if (held == object)
        return;
    if (held != nullptr)
        held->Release();
    if (object != nullptr)
        object->AddRef();
    *stack->At(index) = VmAddress(object);
}

inline void StoreVectorResult(VmStack* stack, int32_t index, const Geom::Vec3& value)
{
    *stack->At(index) = std::bit_cast<uint32_t>(value.x);
    *stack->At(index + 1) = std::bit_cast<uint32_t>(value.y);
    *stack->At(index + 2) = std::bit_cast<uint32_t>(value.z);
}

}  // namespace Engine
