// DataType records: storage, names and type text, member and method look-ups,
// ancestor ids.
#include "script/compiler/DataType.h"

#include <iterator>

#include "core/containers/Sort.h"
#include "core/memory/Pool.h"
#include "core/text/Name.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

constinit PoolShards gDataTypePool("DataType", sizeof(DataType), 16, 8);

// Indexed directly by Kind, so the order must follow the enum. The assertion below checks only the
// number of names; two swapped entries would still compile.
constexpr const char* kDataKindNames[] = {
    "void", "bool", "byte", "sbyte", "short", "ushort", "char", "enum", "int", "uint", "long", "ulong",
    "float", "double", "name", "raw ptr", "function ptr", "string", "delegate", "null", "weak ptr",
    "strong ptr", "struct", "class", "static array", "dynamic array", "array ref",
};
static_assert(std::size(kDataKindNames) == DataType::KindCount);

}  // namespace

// Both references are set explicitly because a default QualType refers to the none record, which
// is still being built here.
DataType::DataType(NoneTag) : element(this, 0), base(this, 0) {}

// A larger request, as from a derived class, gets null instead of an undersized slot. Being
// noexcept, a null result makes the new-expression skip the constructor and yield null, so callers
// must check it.
void* DataType::operator new(size_t size) noexcept
{
    return size <= sizeof(DataType) ? gDataTypePool.Alloc() : nullptr;
}

void DataType::operator delete(void* record)
{
    gDataTypePool.Free(record);
}

DataType* DataType::None()
{
    static DataType none{NoneTag{}};
    return &none;
}

const char* DataType::KindName(int32_t kind)
{
    return kind >= 0 && kind < KindCount ? kDataKindNames[kind] : "unknown";
}

String DataType::TypeText() const
{
    switch (kind) {
    case KindEnum:
    case KindStruct:
    case KindClass:
        return name;
    case KindInt:
        // An item of an enum Color reads "int in Color".
        return base.Kind() == KindEnum ? "int in " + base.Text() : String("int");
    case KindRawPtr:
        return "raw " + element.Text();
    case KindWeakPtr:
        return "weak " + element.Text();
    // A strong pointer adds no prefix, so its text alone does not tell it from its target.
    case KindStrongPtr:
        return element.Text();
    case KindFunctionPtr:
    case KindDelegate:
        return !name.IsEmpty() ? name : String(KindName(kind));
    case KindStaticArray:
        // Four ints read "[4](int)".
        return String::FromFormat("[%d](", elementCount) + element.Text() + ")";
    case KindDynamicArray:
        return "array<" + element.Text() + ">";
    case KindArrayRef:
        return "[](" + element.Text() + ")";
    default:
        if (kind >= KindVoid && kind < KindCount)
            return KindName(kind);
        return String::FromFormat("%p", static_cast<const void*>(this));
    }
}

// The nearest declaration wins, so a member hides one of the same name in a base. The result
// points into the declaring type's own member array.
const DataType::Member* DataType::FindMember(const String& memberName) const
{
    for (const DataType* t = this; t && t->kind != KindVoid; t = t->base.type)
        for (const Member& member : t->members)
            if (member.name == memberName)
                return &member;
    return nullptr;
}

int32_t DataType::FindMethod(HashedName& methodName) const
{
    // Hashed once up front, so the look-up in each base can reuse it.
    methodName.CacheHash();
    for (const DataType* t = this; t && t->kind != KindVoid; t = t->base.type)
        if (const int32_t* index = const_cast<DataType*>(t)->methods.FindValue(methodName))
            return *index;
    return 0;
}

String DataType::MethodName(int32_t index) const
{
    if (index == 0)
        return String();
    // A linear reverse search; if a type and its base both hold the index, the name from the more
    // derived type is returned.
    for (const DataType* t = this; t && t->kind != KindVoid; t = t->base.type)
        for (const auto& entry : t->methods)
            if (entry.value == index)
                return entry.key;
    return String();
}

String DataType::MethodNameOfDelegate(const DelegateValue& delegate, const ScriptCompiler& compiler) const
{
    if (!delegate.object)
        return String();
    int32_t index;
    // The low bit selects the form. Word 7 is slot 3 and becomes index -3; an even word 40 bytes
    // past the start of the code becomes index 10.
    if (delegate.function & 1)
        index = -int32_t(delegate.function / 2);
    else
        index = int32_t((delegate.function - uint32_t(reinterpret_cast<uintptr_t>(compiler.code.items))) / 4);
    return MethodName(index);
}

// Pointer records are made in families: the siblings of a raw or weak pointer
// start with its strong form, those of a strong pointer with its weak form.
DataType* DataType::GetPointerVariant(int32_t pointerKind)
{
    if (kind != KindRawPtr && kind != KindWeakPtr && kind != KindStrongPtr)
        return nullptr;
    if (kind == pointerKind)
        return this;
    // The pair leaves out the record's own kind: raw holds strong, weak; weak holds strong, raw;
    // strong holds weak, raw. A weak pointer asked for raw therefore takes entry 1. Any other
    // requested kind also lands on entry 1, so pass only pointer kinds.
    const bool firstSibling = (pointerKind == KindStrongPtr && (kind == KindRawPtr || kind == KindWeakPtr)) ||
                              (pointerKind == KindWeakPtr && kind == KindStrongPtr);
    return siblings[firstSibling ? 0 : 1];
}

// The walk climbs from the argument and compares records by address, so a type counts as its own
// base.
bool DataType::IsBaseOf(const DataType* other) const
{
    for (const DataType* t = other; t && t->kind != KindVoid; t = t->base.type)
        if (t == this)
            return true;
    return false;
}

// Binary search that needs the unsigned ascending order made by BuildAncestorIds; an empty list
// finds nothing. Only the low byte carries the answer: id 0x1234 gives 0x1201 when found and
// 0x1200 otherwise, so testing the whole result against zero would mislead.
uint32_t DataType::IsA(uint32_t id) const
{
    int32_t low = 0;
    int32_t high = ancestorIds.count - 1;
    bool found = false;
    while (low <= high && !found) {
        const int32_t middle = (low + high) / 2;
        const uint32_t at = uint32_t(ancestorIds[middle]);
        found = at == id;
        if (at < id)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return (id & ~0xffu) | (found ? 1u : 0u);
}

// Tells whether a type with data members comes before other on the way up the bases. It is false
// when both are the same type, and true when other is never met.
bool DataType::ReachesMembersFirst(const DataType* other) const
{
    for (const DataType* t = this; t && t->kind != KindVoid; t = t->base.type) {
        if (t == other)
            return false;
        if (!t->members.IsEmpty())
            return true;
    }
    return true;
}

// Names and base links must be final before this runs, since the ids are derived from them.
void DataType::BuildAncestorIds()
{
    ancestorIds.Clear();
    classId = int32_t(Name::FromString(name).Index());
    ancestorIds.Add(classId);
    for (const DataType* t = base.type; t && t->kind == KindClass; t = t->base.type)
        ancestorIds.Add(int32_t(Name::FromString(t->name).Index()));
    // The comparison is unsigned to match IsA; a signed order would put ids from 0x80000000 up
    // first and break its search.
    if (ancestorIds.count > 1)
        QuickSort(ancestorIds.items, 0, ancestorIds.count - 1,
                  [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
}
