/*
 * Connects script calls to the C++ methods of objects, packages, zones, lights and models. The
 * table pairs a script name with a body, and the body casts the stack's this object to its class,
 * reads the arguments from slot 1 on and forwards them. A result goes to the slot after the last
 * argument, so changing a parameter list moves the result slot too, and the script declaration
 * must match.
 */
#include "engine/objects/ObjectNatives.h"

#include <cstring>

#include "core/object/ObjectTree.h"
#include "core/object/Package.h"
#include "engine/objects/Light.h"
#include "engine/objects/Model.h"
#include "engine/objects/NativeSlots.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine::ObjectNative {

namespace {

template <typename T>
T& Self(VmStack* stack)
{
    // The cast is not checked at run time: T has to be the class named in the table entry of the
    // body that uses it.
    return *static_cast<T*>(stack->thisObject);
}

constexpr PhysActorNative::Entry kTable[] = {
    {"Core::Object::Delete", &Delete},
    {"Core::Object::Attach", &Attach},
    {"Core::Object::Detach", &Detach},
    {"Core::Object::Destroy", &Destroy},
    {"Core::Package::CreateObject", &CreateObject},
    {"Engine::ZoneInfo::OnEnter", &OnEnter},
    {"Engine::ZoneInfo::OnExit", &OnExit},
    {"Engine::Light::SetDynamicIntensity", &SetDynamicIntensity},
    {"Engine::Model::TweenTo", &TweenTo},
    {"Engine::Model::SetAnimSpeed", &SetAnimSpeed},
    {"Engine::Model::AddBoneLocalTransform", &AddBoneLocalTransform},
    {"Engine::Model::GetAnimPosNormalized", &GetAnimPosNormalized},
    {"Engine::Model::GetBonePosWorldspace", &GetBonePosWorldspace},
    {"Engine::Model::GetBoneDirWorldspace", &GetBoneDirWorldspace},
    {"Engine::Model::GetBoneMatWorldspace", &GetBoneMatWorldspace},
    {"Engine::Model::FindBoneIndex", &FindBoneIndex},
};

}  // namespace

void Delete(VmStack* stack)
{
    Self<Core::Object>(stack).Delete();
}

void Attach(VmStack* stack)
{
    Core::Object& parent = Self<Core::Object>(stack);
    Core::Object* child = ObjectArgument(stack, 1);
    // The ancestry test comes first and short-circuits, so AddChild never runs for a child that is
    // the parent itself or above it, which would close a loop in the tree. Attaching an object to
    // its own child stores false.
    StoreBoolResult(stack, 2, !Core::IsSelfOrAncestor(child, &parent) && parent.AddChild(child));
}

void Detach(VmStack* stack)
{
    StoreBoolResult(stack, 2, Self<Core::Object>(stack).RemoveChild(ObjectArgument(stack, 1)));
}

void Destroy(VmStack* stack)
{
    Self<Core::Object>(stack).Destroy();
}

void CreateObject(VmStack* stack)
{
    Core::Object* created = Self<Core::Package>(stack).CreateObject(NameArgument(stack, 1), BoolArgument(stack, 2));
    StoreObjectResult(stack, 3, created);
}

void OnEnter(VmStack* stack)
{
    Self<ZoneInfo>(stack).OnEnter(ActorArgument(stack, 1));
}

void OnExit(VmStack* stack)
{
    Self<ZoneInfo>(stack).OnExit(ActorArgument(stack, 1));
}

void SetDynamicIntensity(VmStack* stack)
{
    Self<Light>(stack).SetDynamicIntensity(FloatArgument(stack, 1));
}

void TweenTo(VmStack* stack)
{
    Self<Model>(stack).TweenTo(NameArgument(stack, 1), FloatArgument(stack, 2), BoolArgument(stack, 3));
}

void SetAnimSpeed(VmStack* stack)
{
    Self<Model>(stack).SetAnimSpeed(FloatArgument(stack, 1), FloatArgument(stack, 2));
}

void AddBoneLocalTransform(VmStack* stack)
{
    // The matrix is passed by reference: slot 2 holds a VM pointer to it, not its sixteen values.
    Self<Model>(stack).AddBoneLocalTransform(NameArgument(stack, 1), *VmPointer<Geom::Mat4>(Argument(stack, 2)));
}

void GetAnimPosNormalized(VmStack* stack)
{
    StoreFloatResult(stack, 2, Self<Model>(stack).GetAnimPosNormalized(NameArgument(stack, 1)));
}

void GetBonePosWorldspace(VmStack* stack)
{
    StoreVectorResult(stack, 2, Self<Model>(stack).GetBonePosWorldspace(NameArgument(stack, 1)));
}

void GetBoneDirWorldspace(VmStack* stack)
{
    StoreVectorResult(stack, 2, Self<Model>(stack).GetBoneDirWorldspace(NameArgument(stack, 1)));
}

void GetBoneMatWorldspace(VmStack* stack)
{
    const Geom::Mat4 matrix = Self<Model>(stack).GetBoneMatWorldspace(NameArgument(stack, 1));
    static_assert(sizeof(matrix) == 16 * sizeof(uint32_t));
    // The matrix is copied whole, 64 bytes into slots 2 to 17, so the caller must have reserved
    // sixteen result slots; the assertion above ties the copy to that count.
    std::memcpy(stack->At(2), &matrix, sizeof(matrix));
}

// The index is stored as raw 32-bit slot contents, so a negative value would keep its bit pattern
// and read back unchanged as an int.
void FindBoneIndex(VmStack* stack)
{
    *stack->At(2) = uint32_t(Self<Model>(stack).FindBoneIndex(NameArgument(stack, 1)));
}

std::span<const PhysActorNative::Entry> Table()
{
    // The span refers to a constant array with static storage, so callers may keep it.
    return kTable;
}

}  // namespace Engine::ObjectNative
