/*
 * Sets up and tears down the compiler state and keeps its registries of types, classes and
 * interned names. The constructor numbers the builtin kinds, puts two fixed words at the start of
 * the code, then registers the builtins and interns two special names. RegisterType either adds a
 * record to the owned list or folds it into an earlier one of the same name. Classes are found by
 * text address, so names must pass through Intern before FindClass or AddClass sees them.
 */
#include "script/compiler/ScriptCompiler.h"

#include <iterator>

#include "script/vm/VmOpcodes.h"

namespace {

struct BuiltinTypeRow {
    int32_t kind;
    int32_t alignment;
    int32_t size;
};

// In registration order: the function pointer comes before the delegate and
// the three pointer kinds, which share its (empty) name and so its record.
constexpr BuiltinTypeRow kBuiltinTypeRows[] = {
    {DataType::KindBool, 1, 1},        {DataType::KindByte, 1, 1},          {DataType::KindSByte, 1, 1},
    {DataType::KindShort, 2, 2},       {DataType::KindUShort, 2, 2},        {DataType::KindChar, 4, 4},
    {DataType::KindInt, 4, 4},         {DataType::KindUInt, 4, 4},          {DataType::KindLong, 8, 8},
    {DataType::KindULong, 8, 8},       {DataType::KindFloat, 4, 4},         {DataType::KindDouble, 8, 8},
    {DataType::KindEnum, 4, 4},        {DataType::KindNameType, 4, 4},          {DataType::KindString, 4, 4},
    {DataType::KindNull, 4, 4},        {DataType::KindFunctionPtr, 4, 4},   {DataType::KindDelegate, 4, 8},
    {DataType::KindRawPtr, 4, 4},      {DataType::KindStrongPtr, 4, 4},     {DataType::KindWeakPtr, 4, 4},
};
static_assert(std::size(kBuiltinTypeRows) == 21);

// An int counts only when its base type is an enum; a plain int record gets a new id each time.
bool IsSharedByName(const DataType& type)
{
    switch (type.kind) {
    case DataType::KindStaticArray:
    case DataType::KindDynamicArray:
    case DataType::KindArrayRef:
    case DataType::KindRawPtr:
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr:
    case DataType::KindFunctionPtr:
    case DataType::KindDelegate:
        return true;
    case DataType::KindInt:
        return type.base.Kind() == DataType::KindEnum;
    default:
        return false;
    }
}

}  // namespace

ScriptCompiler::ScriptCompiler(bool jit) : jitMode(jit ? 1 : 0)
{
    for (int32_t kind = 0; kind < DataType::KindCount; ++kind)
        builtinTypes[kind].kind = kind;
    // Added directly, not through Emit; the label after each word keeps later emitted words from
    // fusing with it.
    code.Add(VmWord(VmOp::halt));
    MarkLabel(false);
    code.Add(VmWord(VmOp::ret));
    MarkLabel(false);
    globalCtorPos = code.count;
    RegisterBuiltinTypes();
    initName = Intern("__init");
    copyName = Intern("__copy");
}

ScriptCompiler::~ScriptCompiler()
{
    for (DataType* type : types)
        delete type;
}

void ScriptCompiler::RegisterBuiltinTypes()
{
    // Each builtin takes the id of its registered copy. The first 16 rows get ids 0 to 15 and the
    // function pointer 16; the four rows after it find that record by name, so their copies are
    // deleted and they take 16 too.
    for (const BuiltinTypeRow& row : kBuiltinTypeRows) {
        DataType& builtin = builtinTypes[row.kind];
        builtin.alignment = row.alignment;
        builtin.size = row.size;
        if (row.kind == DataType::KindString)
            builtin.element = QualType(&builtinTypes[DataType::KindChar]);
        DataType* copy = new DataType(builtin);
        if (copy)
            builtin.typeIndex = RegisterType(copy)->typeIndex;
    }
}

// Takes ownership and may delete the argument at once, so a caller must go on with the returned
// record only.
DataType* ScriptCompiler::RegisterType(DataType* owned)
{
    if (IsSharedByName(*owned)) {
        auto entry = typesByName.FindOrAdd(owned->name);
        if (entry.Value()) {
            delete owned;
            return entry.Value();
        }
        entry.Value() = owned;
    }
    owned->typeIndex = types.Add(owned);
    return owned;
}

DataType* ScriptCompiler::FindClass(const String& internedName) const
{
    DataType* const* found = const_cast<ScriptCompiler*>(this)->classes.FindValue(internedName.CStr());
    return found ? *found : nullptr;
}

void ScriptCompiler::AddClass(const String& internedName, DataType* type)
{
    // A second class under the same name replaces the first in the lookup; the replaced record
    // stays in types.
    classes.FindOrAdd(internedName.CStr()).Value() = type;
}

void ScriptCompiler::BindClassVtable(int32_t offset)
{
    bindVtableHeader.Invoke(tables.GlobalBase() + offset);
}

String ScriptCompiler::Intern(StringView text)
{
    const int32_t found = names.FindIndex(text);
    if (found >= 0)
        return names.KeyAt(found);
    return names.KeyAt(names.Add(String(text)));
}
