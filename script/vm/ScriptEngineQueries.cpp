// The engine's queries of the built program: functions, methods, classes,
// globals, code addresses and lines. They read the program view, which does
// not change after the build, and take no lock.
#include "core/text/StringBuilder.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmVtable.h"

// With the code at base B, B + 12 gives word 3, while B + 13 fails the alignment test and gives
// -1. An odd vtable reference is therefore never taken for a code word.
int32_t ScriptEngine::CodeIndexOf(uint32_t codeAddress) const
{
    if (!program.IsCodeAddress(codeAddress) || (codeAddress & 3) != 0)
        return -1;
    return int32_t((codeAddress - VmAddress(program.code)) / 4);
}

int32_t ScriptEngine::FindFunction(const HashedName& name) const
{
    if (!compiler)
        return 0;
    int32_t start = programInfo.FindFunction(name);
    // The lookup reports a miss as a negative number; it becomes 0, which FindMethodIndex also
    // passes on as absent.
    return start < 0 ? 0 : start;
}

int32_t ScriptEngine::FindMethodIndex(const HashedName& method, Name className, bool virtualCall) const
{
    if (!compiler)
        return 0;
    String classText = className.ToString();
    const DataType* type = programInfo.FindClass(StringView(classText.CStr(), classText.Length()));
    if (type == nullptr)
        return 0;
    HashedName key = method;
    int32_t index = type->FindMethod(key);
    // A function index, an absent method (0) or a slot wanted as such is final. Only a slot with
    // virtualCall false goes on: for Draw of class Shape at slot 3, -3 is dropped and the function
    // "Shape::Draw" is looked up instead, so an implementation the class merely inherits is not
    // found.
    if (index >= 0 || virtualCall)
        return index;
    StringBuilder own(classText.CStr());
    own.Append("::");
    own.AppendView(method.View());
    StringView ownName = own.GetView();
    return FindFunction(HashedName(ownName.text, ownName.length));
}

uint32_t* ScriptEngine::FindClassVtable(Name className) const
{
    if (!compiler || program.globalData == nullptr)
        return nullptr;
    String classText = className.ToString();
    const DataType* type = programInfo.FindClass(StringView(classText.CStr(), classText.Length()));
    // A negative offset marks a class without a vtable; adding it would point before the global
    // data.
    if (type == nullptr || type->vtableOffset < 0)
        return nullptr;
    return reinterpret_cast<uint32_t*>(program.globalData + type->vtableOffset);
}

void* ScriptEngine::FindGlobal(const String& name) const
{
    if (!compiler || program.globalData == nullptr)
        return nullptr;
    int32_t offset = programInfo.FindGlobal(StringView(name.CStr(), name.Length()));
    return offset < 0 ? nullptr : program.globalData + offset;
}

// A vtable slot s is the odd reference 2s + 1; a function index its code address.
uint32_t ScriptEngine::GetFunctionAddress(int32_t functionIndex) const
{
    if (!compiler)
        return 0;
    // Accepts what FindMethodIndex returns: slot 3 arrives as -3 and leaves as 7, and the odd bit
    // tells it from a code address. An index of 0 is not treated as absent here, so rule it out
    // first.
    if (functionIndex < 0)
        return uint32_t(-functionIndex) * 2 + 1;
    if (jit)
        return jit->CodeAddress(functionIndex);
    return VmAddress(program.code) + uint32_t(functionIndex) * 4;
}

String ScriptEngine::GetFunctionNameAt(uint32_t codeAddress) const
{
    // Both routes end in a word index, because programInfo records functions by their first code
    // word even when the program runs as machine code.
    int32_t index = !compiler ? -1 : jit ? jit->FindFunction(codeAddress) : CodeIndexOf(codeAddress);
    const VmFunctionRecord* function = index < 0 ? nullptr : programInfo.FunctionStartingAt(index);
    return function != nullptr ? function->name : String();
}

// Translated code has no map from its addresses back to words: "" in mode 0.
String ScriptEngine::GetFunctionNameContaining(uint32_t codeAddress) const
{
    int32_t index = compiler && !jit ? CodeIndexOf(codeAddress) : -1;
    const VmFunctionRecord* function = index < 0 ? nullptr : programInfo.FunctionContaining(index);
    return function != nullptr ? function->name : String();
}

String ScriptEngine::GetDelegateFunctionName(const void* object, uint32_t function) const
{
    if (!compiler || object == nullptr)
        return String();
    const uint32_t* vtable = VmVtableOf(object);
    const DataType* type = vtable != nullptr ? VmVtableType(vtable) : nullptr;
    if (type == nullptr)
        return String();
    // A machine address names its function through the JIT's entries.
    if (jit && (function & 1) == 0) {
        const int32_t index = jit->FindFunction(function);
        if (index < 0)
            return String();
        // The method lookup is given a word address in place of the machine address: a function
        // starting at word 40 lies 160 bytes into the code. Odd vtable references skip this step.
        function = VmAddress(program.code + index);
    }
    return type->MethodNameOfDelegate(DataType::DelegateValue{object, function}, *compiler);
}

Array<VmLineRecord> ScriptEngine::GetLineRecords(const String& file, int32_t line) const
{
    Array<VmLineRecord> records;
    if (!compiler || mode == kModeJit || mode == kModeRelease)
        return records;
    for (const VmLineRecord& record : programInfo.lines) {
        if (record.line == line && record.file == file)
            records.Add(record);
    }
    return records;
}

// Counted in 4-byte code words, not bytes.
int32_t ScriptEngine::GetCodeSize() const { return compiler ? program.codeCount : 0; }

String ScriptEngine::DisassembleWord(int32_t index) const
{
    // The default context's runner does the decoding, so without that context even a valid index
    // answers an empty string.
    if (!compiler || !defaultContext || index < 0 || index >= program.codeCount)
        return String();
    return defaultContext->runner.Disassemble(index, VmLoadWord(program.code[index]));
}
