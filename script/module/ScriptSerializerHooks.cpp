// The script module's serializer hooks: script function pointers and
// delegates written by name and bound again by name after a load.
//
//   function pointer   one Name: the function starting at the address (none for null)
//   delegate           Names of the object's package and of the object, the
//                      method's Name, and a bool (the function value names a
//                      virtual slot); three none names and false without an object
#include <cstring>

#include "core/io/Stream.h"
#include "core/object/Object.h"
#include "core/object/Package.h"
#include "core/object/SerializeContext.h"
#include "core/system/Log.h"
#include "script/module/ScriptModule.h"
#include "script/module/ScriptSymbols.h"

namespace {

uint32_t ReadCodeAddress(const void* value)
{
    uint32_t address;
    std::memcpy(&address, value, sizeof(address));
    return address;
}

void WriteCodeAddress(void* destination, uint32_t address)
{
    std::memcpy(destination, &address, sizeof(address));
}

}  // namespace

bool ScriptModule::SaveFunctionPointer(const void* value, Stream* stream)
{
    const uint32_t address = ReadCodeAddress(value);
    if (address == 0)
        return stream->WriteName(Name());
    // A pointer whose function has no name would come back null: refuse it.
    const Name name = symbols ? symbols->FunctionNameAt(address) : Name();
    return !name.IsNone() && stream->WriteName(name);
}

bool ScriptModule::LoadFunctionPointer(void* destination, Stream* stream)
{
    Name name;
    if (!stream->ReadName(name))
        return false;
    // A null pointer is complete as read; only a named one waits for binding.
    WriteCodeAddress(destination, 0);
    if (name.IsNone())
        return true;
    return stream->GetContext()->scriptFixups.Add(ScriptFixup{destination, name, 1, 0}) >= 0;
}

bool ScriptModule::SaveDelegate(const void* value, Stream* stream)
{
    const auto* delegate = static_cast<const ScriptDelegateValue*>(value);
    if (!delegate->object)
        return stream->WriteName(Name()) && stream->WriteName(Name()) && stream->WriteName(Name()) &&
               stream->WriteBool(false);
    const Name method = symbols ? symbols->DelegateFunctionName(delegate->object, delegate->function) : Name();
    if (method.IsNone())
        return false;
    const Core::Package* package = delegate->object->package;
    return stream->WriteName(package ? package->name : Name()) && stream->WriteName(delegate->object->name) &&
           stream->WriteName(method) && stream->WriteBool((delegate->function & 1) != 0);
}

bool ScriptModule::LoadDelegate(void* destination, Stream* stream)
{
    auto* delegate = static_cast<ScriptDelegateValue*>(destination);
    Name package, object, method;
    bool isVirtual = false;
    if (!stream->ReadName(package) || !stream->ReadName(object) || !stream->ReadName(method) ||
        !stream->ReadBool(isVirtual))
        return false;
    *delegate = ScriptDelegateValue{nullptr, 0};
    if (package.IsNone() && object.IsNone())
        return true;
    SerializeContext* context = stream->GetContext();
    const PointerFixup objectFixup{reinterpret_cast<void**>(&delegate->object), package, object, 0};
    return context->fixups.Add(objectFixup) >= 0 &&
           context->scriptFixups.Add(ScriptFixup{destination, method, 0, uint8_t(isVirtual ? 1 : 0)}) >= 0;
}

bool ScriptModule::SkipFunctionPointer(Stream* stream)
{
    Name name;
    return stream->ReadName(name);
}

bool ScriptModule::SkipDelegate(Stream* stream)
{
    Name name;
    bool flag = false;
    return stream->ReadName(name) && stream->ReadName(name) && stream->ReadName(name) && stream->ReadBool(flag);
}

uint32_t ScriptModule::ResolveFunction(Name name)
{
    const int32_t index = symbols ? symbols->FindFunction(name) : 0;
    return index >= 1 ? symbols->FunctionAddress(index) : 0;
}

bool ScriptModule::ResolveDelegate(ScriptDelegateValue& delegate, Name method, bool isVirtual)
{
    if (!delegate.object || !symbols)
        return false;
    const Name scriptClass = symbols->ScriptClassName(delegate.object);
    if (scriptClass.IsNone())
        return false;
    const int32_t index = symbols->FindMethodIndex(method, scriptClass, isVirtual);
    if (index == 0)
        return false;
    delegate.function = symbols->FunctionAddress(index);
    return true;
}

void ScriptModule::ResolveScriptFixups(SerializeContext* context)
{
    for (const ScriptFixup& fixup : context->scriptFixups) {
        if (fixup.isFunctionPointer) {
            const uint32_t address = ResolveFunction(fixup.name);
            WriteCodeAddress(fixup.destination, address);
            if (address == 0)
                LogLine::Printf("function fixup failed for %s", fixup.name.ToString().CStr());
            continue;
        }
        auto* delegate = static_cast<ScriptDelegateValue*>(fixup.destination);
        if (!ResolveDelegate(*delegate, fixup.name, fixup.isVirtual != 0)) {
            *delegate = ScriptDelegateValue{nullptr, 0};
            LogLine::Printf("delegate fixup failed for function %s", fixup.name.ToString().CStr());
        }
    }
    context->scriptFixups.Clear();
}
