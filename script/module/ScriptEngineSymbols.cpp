/*
 * Turns function names, code addresses, method indices and class types into one another for the
 * serializer hooks, with no state but the engine pointer. Lookups go straight to the engine, apart
 * from ScriptClassName, which reads the object's own script vtable.
 */
#include "script/module/ScriptEngineSymbols.h"

#include "core/object/Object.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "script/compiler/DataType.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmVtable.h"

Name ScriptEngineSymbols::FunctionNameAt(uint32_t codeAddress)
{
    return Name::FromString(engine_->GetFunctionNameAt(codeAddress));
}

Name ScriptEngineSymbols::DelegateFunctionName(const Core::Object* object, uint32_t function)
{
    return Name::FromString(engine_->GetDelegateFunctionName(object, function));
}

int32_t ScriptEngineSymbols::FindFunction(Name name)
{
    // The local keeps the characters alive until the lookup has returned.
    const String text = name.ToString();
    return engine_->FindFunction(HashedName(text.CStr(), text.Length()));
}

uint32_t ScriptEngineSymbols::FunctionAddress(int32_t index)
{
    return engine_->GetFunctionAddress(index);
}

int32_t ScriptEngineSymbols::FindMethodIndex(Name method, Name scriptClass, bool isVirtual)
{
    const String text = method.ToString();
    return engine_->FindMethodIndex(HashedName(text.CStr(), text.Length()), scriptClass, isVirtual);
}

Name ScriptEngineSymbols::ScriptClassName(const Core::Object* object)
{
    const uint32_t* vtable = VmVtableOf(object);
    // An object without a script vtable and a vtable without a type both end in the empty Name.
    const DataType* type = vtable != nullptr ? VmVtableType(vtable) : nullptr;
    return type != nullptr ? Name::FromString(type->name) : Name();
}
