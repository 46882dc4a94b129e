/*
 * Answers class questions about an object through the DataType that its script vtable leads to,
 * and converts between Names and class DataTypes by way of their text.
 */
#include "script/vm/VmScriptObject.h"

#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmVtable.h"

const DataType* VmObjectClass(const void* object)
{
    if (object == nullptr)
        return nullptr;
    const uint32_t* vtable = VmVtableOf(object);
    return vtable != nullptr ? VmVtableType(vtable) : nullptr;
}

bool VmObjectIsA(const void* object, Name className)
{
    const DataType* type = VmObjectClass(object);
    // Only the low byte of the IsA result counts.
    return type != nullptr && !className.IsNone() && (type->IsA(className.Index()) & 0xFF) != 0;
}

DataType* VmFindClass(const ScriptCompiler* compiler, Name className)
{
    if (compiler == nullptr || className.IsNone())
        return nullptr;
    // A text that the compiler has not interned gives a negative index, so no class is looked up.
    const String text = className.ToString();
    const int32_t interned = compiler->names.FindIndex(StringView(text.CStr(), text.Length()));
    return interned < 0 ? nullptr : compiler->FindClass(compiler->names.KeyAt(interned));
}

Name VmClassName(const DataType* type) { return type != nullptr ? Name::FromString(type->name) : Name(); }
