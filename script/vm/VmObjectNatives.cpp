// The reflective natives of the root class object. The class of an object
// is the DataType in the word before its script vtable; an object whose
// vtable is still null has no class: its names are the none name and
// vtable() answers false without touching it.
#include "script/compiler/CompilerBits.h"
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/VmStack.h"

namespace {

bool VmIsStateClass(const DataType* type) { return (type->aggregateFlags & QualState) != 0; }

// The nearest class, from the object's class up through its parents, from
// which the current class derives.
const DataType* VmCommonAncestor(const DataType* current, const DataType* target)
{
    for (const DataType* t = target; t != nullptr && t->kind == DataType::KindClass; t = t->base.type)
        if (t->IsBaseOf(current))
            return t;
    return nullptr;
}

bool VmSameLayout(const DataType* a, const DataType* b) { return a->size == b->size && a->vtableLength == b->vtableLength; }

// Whether an object of class current may become one of class target: the
// same size and vtable length, and both exactly the layout of their
// nearest common ancestor (no data member declared on either side of it).
bool VmMayChangeClass(const DataType* current, const DataType* target)
{
    if (!VmSameLayout(current, target))
        return false;
    const DataType* ancestor = VmCommonAncestor(current, target);
    return ancestor != nullptr && VmSameLayout(ancestor, current) && !current->ReachesMembersFirst(ancestor) &&
           !target->ReachesMembersFirst(ancestor);
}

}  // namespace

namespace VmNativeOp {

// Switches the object's script vtable and raises the engine's
// onClassChange (which may also change its native class); true then.
void ObjectVtable(VmStack* stack)
{
    void* object = stack->thisObject;
    const DataType* current = VmObjectClass(object);
    const DataType* target = VmFindClass(stack->compiler, Name::FromIndex(stack->sp[1]));
    bool changed = false;
    if (current != nullptr && target != nullptr && target->vtableOffset >= 0 && VmMayChangeClass(current, target)) {
        static_cast<ScriptObject*>(object)->scriptVtable = VmAddress(stack->tables->GlobalBase() + target->vtableOffset);
        if (ScriptEngine* engine = stack->context != nullptr ? stack->context->engine : nullptr)
            engine->onClassChange.Invoke(static_cast<Core::Object*>(object), VmClassName(target));
        changed = true;
    }
    stack->sp[2] = changed ? 1 : 0;
}

void ObjectClassName(VmStack* stack) { stack->sp[1] = VmClassName(VmObjectClass(stack->thisObject)).Index(); }

void ObjectNonStateClassName(VmStack* stack)
{
    const DataType* type = VmObjectClass(stack->thisObject);
    while (type != nullptr && VmIsStateClass(type) && type->base.type != nullptr && type->base.Kind() == DataType::KindClass)
        type = type->base.type;
    stack->sp[1] = VmClassName(type).Index();
}

// Static: the delegate's object word in slot 0, its function in slot 1.
void ObjectClassNameFromDelegate(VmStack* stack)
{
    stack->sp[2] = VmClassName(VmObjectClass(VmPointer<void>(stack->sp[0]))).Index();
}

}  // namespace VmNativeOp
