// Builtins on objects and references: allocation, the strong and weak
// counts, class tests and checked reference copies, delegate comparison,
// native constructors and destructors, the profiler hooks, the resume label
// of state code and the live-object counter.
//
// Reference protocol of compiled code (the builtins define its meaning):
// releasing a strong reference is *DEC_STRONG, and at 0 the destructor in
// vtable slot 0 followed by *STRONG_ZERO, which drops the one weak count
// held for all strong references (an engine object without script vtable
// is released by the engine instead); releasing a weak reference is *DEC_WEAK;
// a weak variable is read through *FIX_WEAK_REF, so a dead object reads as
// null and its weak count is given back.
#include <cstring>

#include "core/memory/ObjectHeap.h"
#include "core/text/HashedName.h"
#include "script/compiler/NativeRegistry.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmBuiltinHandlers.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

constexpr int32_t kScriptObjectHeaderBytes = int32_t(sizeof(ScriptObject));

// Fills memory as a new instance of the class and pushes it twice, then the
// constructor's address when asked for and present.
int32_t VmPlaceScriptObject(VmStack* stack, const DataType* type, void* memory, bool pushConstructor)
{
    std::memset(memory, 0, size_t(type->size > kScriptObjectHeaderBytes ? type->size : kScriptObjectHeaderBytes));
    auto* object = static_cast<ScriptObject*>(memory);
    object->strongCount = 0;
    object->weakCount = 1;
    stack->Push(VmAddress(object));
    stack->Push(VmAddress(object));
    const int32_t constructor = type->constructorFunction;
    if (pushConstructor && constructor >= 0)
        stack->Push(VmAddress(VmCodeWordAddress(stack, constructor)));
    return constructor;
}

int32_t VmPushNoObject(VmStack* stack)
{
    stack->Push(0);
    stack->Push(0);
    return -1;
}

// obj name -> obj test: pops the Name, leaves the object in slot 0.
template <typename Keep>
const char* VmFilterByClass(VmStack* stack, Keep keep)
{
    const Name className = Name::FromIndex(*stack->sp++);
    ScriptObject* object = VmObjectAt(stack->sp[0]);
    if (object == nullptr || !keep(object, className))
        stack->sp[0] = 0;
    return nullptr;
}

bool VmDelegatesEqual(const uint32_t* sp) { return sp[0] == sp[2] && sp[1] == sp[3]; }

const DataType* VmTypeAt(const VmStack* stack, uint32_t index)
{
    const ScriptCompiler* compiler = stack->compiler;
    if (compiler == nullptr || index >= uint32_t(compiler->types.count))
        return nullptr;
    return compiler->types[int32_t(index)];
}

}  // namespace

uint32_t* VmCodeWordAddress(const VmStack* stack, int32_t index)
{
    // Translated programs run from machine addresses.
    const ScriptCompiler* compiler = stack->compiler;
    if (compiler->jit != nullptr)
        return VmPointer(compiler->jit->CodeAddress(index));
    return compiler->code.items + index;
}

int32_t AllocateScriptObject(VmStack* stack, bool pushConstructor)
{
    const Name className = Name::FromIndex(*stack->sp++);
    const DataType* type = VmFindClass(stack->compiler, className);
    if (type == nullptr)
        return VmPushNoObject(stack);
    const int32_t bytes = type->size > kScriptObjectHeaderBytes ? type->size : kScriptObjectHeaderBytes;
    void* memory = ObjectHeap::Alloc(uint32_t(bytes), uint32_t(type->alignment));
    if (memory == nullptr)
        return VmPushNoObject(stack);
    return VmPlaceScriptObject(stack, type, memory, pushConstructor);
}

int32_t ConstructScriptObjectInPlace(VmStack* stack, Name className, void* memory)
{
    const DataType* type = VmFindClass(stack->compiler, className);
    if (type == nullptr || memory == nullptr)
        return VmPushNoObject(stack);
    return VmPlaceScriptObject(stack, type, memory, true);
}

bool VmObjectReleaseWeak(ScriptObject* object)
{
    if (AtomicDecrement(&object->weakCount) != 0)
        return false;
    ObjectHeap::Free(object);
    return true;
}

namespace VmBuiltinOp {

const char* New(VmStack* stack)
{
    AllocateScriptObject(stack, false);
    return nullptr;
}

const char* NewDynamic(VmStack* stack)
{
    AllocateScriptObject(stack, true);
    return nullptr;
}

const char* AddStrong(VmStack* stack)
{
    if (ScriptObject* object = VmObjectAt(stack->sp[0]))
        VmObjectAddStrong(object);
    return nullptr;
}

const char* DecStrong(VmStack* stack)
{
    ScriptObject* object = VmObjectAt(stack->sp[0]);
    if (object != nullptr && object->scriptVtable == 0 && object->nativeVtable != 0) {
        // An engine object of no bound script class has no script destructor
        // to run: the engine tears it down at its last reference, and the
        // compiled code sees one left and skips its own destructor call.
        static_cast<Core::Object*>(static_cast<void*>(object))->Release();
        stack->Push(1u);
        return nullptr;
    }
    stack->Push(object != nullptr ? uint32_t(VmObjectReleaseStrong(object)) : 1u);
    return nullptr;
}

const char* StrongZero(VmStack* stack)
{
    if (ScriptObject* object = VmObjectAt(stack->sp[0]))
        VmObjectReleaseWeak(object);
    stack->sp[0] = 0;
    return nullptr;
}

const char* AddWeak(VmStack* stack)
{
    if (ScriptObject* object = VmObjectAt(stack->sp[0]))
        VmObjectAddWeak(object);
    return nullptr;
}

const char* AddWeakNull(VmStack* stack)
{
    ScriptObject* object = VmObjectAt(stack->sp[0]);
    if (object == nullptr)
        return nullptr;
    if (VmObjectIsAlive(object))
        VmObjectAddWeak(object);
    else
        stack->sp[0] = 0;
    return nullptr;
}

const char* DecWeak(VmStack* stack)
{
    ScriptObject* object = VmObjectAt(stack->sp[0]);
    if (object != nullptr && (VmObjectReleaseWeak(object) || !VmObjectIsAlive(object)))
        stack->sp[0] = 0;
    return nullptr;
}

const char* TestWeakNull(VmStack* stack)
{
    ScriptObject* object = VmObjectAt(stack->sp[0]);
    if (object != nullptr && !VmObjectIsAlive(object))
        stack->sp[0] = 0;
    return nullptr;
}

const char* FixWeakRef(VmStack* stack)
{
    const uint32_t ptr = stack->sp[0];
    if (ptr == 0)
        return nullptr;
    ScriptObject* object = VmObjectAt(VmSlot::Read<uint32_t>(VmPointer<void>(ptr)));
    if (object != nullptr && !VmObjectIsAlive(object)) {
        VmObjectReleaseWeak(object);
        VmSlot::Write<uint32_t>(VmPointer<void>(ptr), 0);
    }
    return nullptr;
}

const char* ConvIsa(VmStack* stack)
{
    const Name className = Name::FromIndex(*stack->sp++);
    stack->sp[0] = VmObjectIsA(VmObjectAt(stack->sp[0]), className) ? 1 : 0;
    return nullptr;
}

const char* IsaNoPop(VmStack* stack)
{
    stack->sp[0] = VmObjectIsA(VmObjectAt(stack->sp[1]), Name::FromIndex(stack->sp[0])) ? 1 : 0;
    return nullptr;
}

const char* FixWeak(VmStack* stack)
{
    return VmFilterByClass(stack, [](ScriptObject* object, Name className) {
        return VmObjectIsAlive(object) && VmObjectIsA(object, className);
    });
}

const char* FixStrong(VmStack* stack)
{
    return VmFilterByClass(stack, [](ScriptObject* object, Name className) { return VmObjectIsA(object, className); });
}

const char* FixAddWeak(VmStack* stack)
{
    return VmFilterByClass(stack, [](ScriptObject* object, Name className) {
        if (!VmObjectIsAlive(object) || !VmObjectIsA(object, className))
            return false;
        VmObjectAddWeak(object);
        return true;
    });
}

const char* FixAddStrong(VmStack* stack)
{
    return VmFilterByClass(stack, [](ScriptObject* object, Name className) {
        if (!VmObjectIsA(object, className))
            return false;
        VmObjectAddStrong(object);
        return true;
    });
}

// d1 d2 -> bool; each delegate is {object, function}, object nearer the top.
const char* CmpDgEq(VmStack* stack)
{
    const bool equal = VmDelegatesEqual(stack->sp);
    stack->sp += 3;
    stack->sp[0] = equal ? 1 : 0;
    return nullptr;
}

const char* CmpDgNe(VmStack* stack)
{
    const bool equal = VmDelegatesEqual(stack->sp);
    stack->sp += 3;
    stack->sp[0] = equal ? 0 : 1;
    return nullptr;
}

const char* NativeCtor(VmStack* stack)
{
    const DataType* type = VmTypeAt(stack, *stack->sp++);
    void* object = VmPointer<void>(stack->sp[0]);
    if (type == nullptr || type->nativeConstruct == nullptr || object == nullptr)
        return nullptr;
    if (type->kind != DataType::KindClass) {
        type->nativeConstruct(object);
        return nullptr;
    }
    // The native part of a class instance shares the object header. Its
    // constructor may initialise those words as its own (Core::Object sets
    // the counts the VM set; a native class on `object` alone may zero or
    // overwrite them), but the counts belong to the VM: lost, the object is
    // never destroyed or never freed.
    auto* header = static_cast<ScriptObject*>(object);
    const int32_t strongCount = header->strongCount;
    const int32_t weakCount = header->weakCount;
    type->nativeConstruct(object);
    header->strongCount = strongCount;
    header->weakCount = weakCount;
    return nullptr;
}

const char* NativeDtor(VmStack* stack)
{
    const DataType* type = VmTypeAt(stack, *stack->sp++);
    void* object = VmPointer<void>(stack->sp[0]);
    if (type != nullptr && type->nativeDestroy != nullptr && object != nullptr)
        type->nativeDestroy(object);
    return nullptr;
}

const char* ProfEnter(VmStack* stack)
{
    const int32_t profileId = int32_t(*stack->sp++);
    if (stack->context != nullptr)
        stack->context->ProfileEnter(profileId);
    return nullptr;
}

const char* ProfExit(VmStack* stack)
{
    const int32_t profileId = int32_t(*stack->sp++);
    if (stack->context != nullptr)
        stack->context->ProfileExit(profileId);
    return nullptr;
}

// name s -> -, with the object in the this register: stores the delegate
// {this, the label function} into the class's current_state_delegate. A
// label the program does not have stores nothing either.
const char* SetStateLabel(VmStack* stack)
{
    String label = std::move(VmSlot::StringAt(stack->sp));
    const Name className = Name::FromIndex(stack->sp[1]);
    stack->sp[0] = 0;
    stack->sp += 2;
    ScriptEngine* engine = stack->context != nullptr ? stack->context->engine : nullptr;
    void* object = stack->thisObject;
    const DataType* type = VmFindClass(stack->compiler, className);
    if (engine == nullptr || object == nullptr || type == nullptr)
        return nullptr;
    const int32_t function = engine->FindFunction(HashedName(label.CStr(), label.Length()));
    const DataType::Member* member = type->FindMember(String("current_state_delegate"));
    if (function == 0 || member == nullptr)
        return nullptr;
    uint8_t* field = static_cast<uint8_t*>(object) + member->offset;
    VmSlot::Write<uint32_t>(field, VmAddress(object));
    VmSlot::Write<uint32_t>(field + 4, engine->GetFunctionAddress(function));
    return nullptr;
}

const char* IncObjCounter(VmStack* stack)
{
    AtomicIncrement(&stack->tables->liveObjects);
    return nullptr;
}

const char* DecObjCounter(VmStack* stack)
{
    AtomicDecrement(&stack->tables->liveObjects);
    return nullptr;
}

}  // namespace VmBuiltinOp
