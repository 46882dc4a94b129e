// Engine code making, constructing and destroying script objects, and
// changing script dynamic arrays, through a context.
#include "script/vm/ScriptContext.h"

#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmScriptObject.h"

// The allocation leaves, from the top: the constructor's address (only when
// it answers a constructor entry), the object, the object again. The
// constructor takes one object word as its argument and installs the
// script vtable; the words are popped afterwards.
void* ScriptContext::NewObjectByName(Name className)
{
    if (!IsReady())
        return nullptr;
    uint32_t* mark = stack.sp;
    stack.Push(className.Index());
    if (AllocateScriptObject(&stack, true) >= 0)
        RunAt(VmPointer(*stack.sp++));
    void* object = VmPointer<void>(stack.sp[0]);
    stack.sp = mark;
    return object;
}

bool ScriptContext::ConstructObject(Name className, void* memory)
{
    if (!IsReady())
        return false;
    uint32_t* mark = stack.sp;
    if (ConstructScriptObjectInPlace(&stack, className, memory) >= 0)
        RunAt(VmPointer(*stack.sp++));
    const bool found = stack.sp[0] != 0;
    stack.sp = mark;
    return found;
}

void ScriptContext::DestructObject(Name className, void* object)
{
    if (!IsReady())
        return;
    const DataType* type = VmFindClass(stack.compiler, className);
    if (type == nullptr || type->destructorFunction < 0)
        return;
    stack.Push(VmAddress(object));
    RunFunction(type->destructorFunction);
    stack.Pop(1);
}

int32_t ScriptContext::ArrayOperation(const DataType* elementType, int32_t operation, DynamicArray* array,
                                      void* pointer, int32_t value)
{
    MutexLock guard(lock);
    return VmArrayOperation(this, elementType, operation, array, pointer, value);
}
