// Script values as one line of text, for the printf family's "%t" and the
// debugger's inspection of variables. The memory may belong to a broken
// program: every read is preceded by asking the kernel whether each page it
// touches is readable, and a class record is followed only when the word
// before an object's vtable holds a class type this compiler registered.
#include "script/compiler/DataType.h"

#include <cinttypes>
#include <cstring>

#include "core/os/OsMemoryProbe.h"
#include "core/text/Name.h"
#include "core/text/StringBuilder.h"
#include "core/text/StringData.h"
#include "core/text/Utf.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// Copies bytes instead of dereferencing, so the address need not be aligned for T. It checks
// nothing: the caller must already know that sizeof(T) bytes are readable.
template <typename T>
T ReadValue(const void* address)
{
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

// Addresses print as eight upper-case hexadecimal digits.
void AppendAddress(StringBuilder& out, uint32_t address)
{
    out.AppendFormat("%08" PRIX32, address);
}

// Script pointers are 32-bit words; widening through uintptr_t gives a valid cast whatever the
// host's pointer size.
const void* AddressOf(uint32_t word)
{
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// The class record of a live object, or null when the word before its
// vtable does not lead to a class type of this compiler.
const DataType* RegisteredClassOf(const void* object, const ScriptCompiler* compiler)
{
    // Relies on the caller having checked the object's first bytes, as FormatPointer does.
    const uint32_t vtable = ReadValue<uint32_t>(static_cast<const uint8_t*>(object) + 4);
    // Zero is ruled out first because vtable - 4 would wrap round to the top of the address space.
    if (vtable == 0 || !compiler || !OsMemory::IsReadable(AddressOf(vtable - 4), 4))
        return nullptr;
    const DataType* record = static_cast<const DataType*>(AddressOf(ReadValue<uint32_t>(AddressOf(vtable - 4))));
    if (!record || !OsMemory::IsReadable(record, sizeof(DataType)))
        return nullptr;
    // The record is still unproven, so its index is only a hint: it must lie within the type
    // table, and the table entry there must be this same address. An arbitrary readable block
    // fails that comparison.
    const int32_t index = ReadValue<int32_t>(&record->typeIndex);
    if (index < 0 || index >= compiler->types.count || compiler->types[index] != record ||
        record->kind != DataType::KindClass)
        return nullptr;
    return record;
}

// A String's text, read through its block only after the block's header
// and text are known to be readable (the handle may be garbage).
void FormatText(StringBuilder& out, uint32_t handle)
{
    if (handle == 0) {
        out.Append("\"\"");
        return;
    }
    const uint8_t* block = static_cast<const uint8_t*>(AddressOf(handle));
    // Two checks are needed, because the length that sets the size of the second is itself stored
    // in the header covered by the first.
    if (!OsMemory::IsReadable(block, StringData::kOverhead)) {
        out.Append("?");
        return;
    }
    const int32_t length = ReadValue<int32_t>(block + offsetof(StringData, length));
    const char* text = reinterpret_cast<const char*>(block + offsetof(StringData, text));
    // A negative length can only come from garbage. The extra byte covers the position just past
    // the text.
    if (length < 0 || !OsMemory::IsReadable(text, ptrdiff_t(length) + 1)) {
        out.Append("?");
        return;
    }
    out.AppendFormat("\"%s\"", String(text, length).Escape().CStr());
}

}  // namespace

// The outermost value is the one whose pointer is followed to an object; nested values are printed
// with follow off.
void DataType::FormatValue(StringBuilder& out, const void* value, int32_t limit, const ScriptCompiler* compiler) const
{
    FormatValueAs(out, value, limit, false, true, compiler);
}

// With inner set, an aggregate omits its braces so that a base's fields merge into the derived
// class's list. With follow set, a pointer also prints its object's fields. Nested calls clear
// follow, so an object whose member points back to itself ends at an address and counts instead of
// recursing forever.
void DataType::FormatValueAs(StringBuilder& out, const void* value, int32_t limit, bool inner, bool follow,
                             const ScriptCompiler* compiler) const
{
    // Nested values come through here too, so this one check covers the direct reads in the cases
    // below. Memory behind a pointer, string or array needs its own check.
    if (!OsMemory::IsReadable(value, size)) {
        out.Append("?");
        return;
    }
    if (kind == KindRawPtr)
        out.Append("raw ");
    else if (kind == KindWeakPtr)
        out.Append("weak ");
    switch (kind) {
    case KindBool:
        out.Append(ReadValue<uint8_t>(value) ? "true" : "false");
        return;
    case KindByte:
        out.AppendFormat("%d", ReadValue<uint8_t>(value));
        return;
    case KindSByte:
        out.AppendFormat("%d", ReadValue<int8_t>(value));
        return;
    case KindShort:
        out.AppendFormat("%d", ReadValue<int16_t>(value));
        return;
    case KindUShort:
        out.AppendFormat("%d", ReadValue<uint16_t>(value));
        return;
    case KindInt:
        out.AppendFormat("%d", ReadValue<int32_t>(value));
        return;
    case KindUInt:
        out.AppendFormat("%u", ReadValue<uint32_t>(value));
        return;
    case KindLong:
        out.AppendFormat("%" PRId64, ReadValue<int64_t>(value));
        return;
    case KindULong:
        out.AppendFormat("%" PRIu64, ReadValue<uint64_t>(value));
        return;
    case KindFloat:
        out.AppendFormat("%g", double(ReadValue<float>(value)));
        return;
    case KindDouble:
        out.AppendFormat("%g", ReadValue<double>(value));
        return;
    case KindChar: {
        char utf8[8] = {};
        // The end passed is one short of the buffer, which starts zeroed, so the encoded character
        // stays terminated for String(utf8).
        Utf8::Encode(ReadValue<int32_t>(value), utf8, utf8 + sizeof(utf8) - 1);
        out.AppendFormat("u'%s'", String(utf8).Escape().CStr());
        return;
    }
    case KindString:
        FormatText(out, ReadValue<uint32_t>(value));
        return;
    case KindNameType: {
        const uint32_t index = ReadValue<uint32_t>(value);
        out.AppendFormat("'%s' #%d", Name::FromIndex(index).ToString().Escape().CStr(), int32_t(index));
        return;
    }
    case KindEnum:
        FormatEnumItem(out, ReadValue<int32_t>(value));
        return;
    case KindRawPtr:
    case KindWeakPtr:
    case KindStrongPtr:
        FormatPointer(out, ReadValue<uint32_t>(value), limit, follow, compiler);
        return;
    case KindFunctionPtr:
    case KindDelegate:
        FormatFunctionValue(out, value);
        return;
    case KindStruct:
    case KindClass:
        FormatAggregate(out, value, limit, inner, compiler);
        return;
    case KindStaticArray:
        // The elements of a static array lie in the value itself, so no pointer is read.
        out.AppendFormat("[%d]{", elementCount);
        FormatElements(out, value, elementCount, limit, compiler);
        return;
    case KindDynamicArray:
    case KindArrayRef: {
        // Both kinds begin with the data pointer and hold the count at offset 4. A garbage count
        // does little harm: -1 prints "[-1]{}", and a huge one is cut off by limit. The data is
        // checked element by element.
        const int32_t count = ReadValue<int32_t>(static_cast<const uint8_t*>(value) + 4);
        out.AppendFormat("[%d]{", count);
        FormatElements(out, AddressOf(ReadValue<uint32_t>(value)), count, limit, compiler);
        return;
    }
    default:
        return;
    }
}

// An enum's items are its members, with the item's value kept in offset. The first match wins when
// items share a value, and a value without an item prints nothing.
void DataType::FormatEnumItem(StringBuilder& out, int32_t itemValue) const
{
    for (const Member& item : members)
        if (item.offset == itemValue) {
            out.AppendString(item.name);
            return;
        }
}

// "%p#%d/%d": the object's address, strong and weak counts; then, when asked,
// its class and fields.
void DataType::FormatPointer(StringBuilder& out, uint32_t pointer, int32_t limit, bool follow,
                             const ScriptCompiler* compiler) const
{
    if (pointer == 0) {
        out.Append("null");
        return;
    }
    const uint8_t* object = static_cast<const uint8_t*>(AddressOf(pointer));
    // Sixteen bytes cover the vtable word at 4 and the counts at 8 and 12 that are read from here
    // on.
    if (!OsMemory::IsReadable(object, 16)) {
        out.Append("?");
        return;
    }
    const int32_t strong = ReadValue<int32_t>(object + 8);
    AppendAddress(out, pointer);
    out.AppendFormat("#%d/%d", strong, ReadValue<int32_t>(object + 12));
    // With no strong reference left, a weak pointer's object is no longer alive, so its fields are
    // not read.
    if (!follow || (kind == KindWeakPtr && strong == 0))
        return;
    const DataType* objectClass = RegisteredClassOf(object, compiler);
    if (!objectClass)
        return;
    out.Append(" ");
    out.AppendString(objectClass->name);
    out.Append(" ");
    // Printed by the object's own class rather than the pointer's declared one, so a pointer to a
    // base also shows the derived fields.
    objectClass->FormatValueAs(out, object, limit, false, false, compiler);
}

void DataType::FormatFunctionValue(StringBuilder& out, const void* value) const
{
    out.AppendString(name.IsEmpty() ? TypeText() : name);
    out.Append(" ");
    const uint32_t first = ReadValue<uint32_t>(value);
    // A zero first word means null for both kinds; a delegate's second word is then not looked at.
    if (first == 0) {
        out.Append("null");
        return;
    }
    if (kind == KindFunctionPtr) {
        out.Append("funptr: ");
        AppendAddress(out, first);
        return;
    }
    out.Append("obj: ");
    AppendAddress(out, first);
    out.Append(" ");
    const uint32_t function = ReadValue<uint32_t>(static_cast<const uint8_t*>(value) + 4);
    // The lowest bit tells the two forms apart: an odd word holds a vtable index above that bit,
    // so 7 means index 3, while an even word is a function address.
    if (function & 1) {
        out.AppendFormat("vtblidx: %d", int32_t(function / 2));
    } else {
        out.Append("funptr: ");
        AppendAddress(out, function);
    }
}

void DataType::FormatAggregate(StringBuilder& out, const void* value, int32_t limit, bool inner,
                               const ScriptCompiler* compiler) const
{
    if (!inner)
        out.Append("{");
    bool separate = false;
    if (base.type && base.type->kind != KindVoid) {
        // A base without fields prints nothing, so the comma before the first own member depends
        // on whether the text actually grew.
        const int32_t before = out.Length();
        // The base part starts at the same address as the whole object, so value is passed on
        // unchanged.
        base.type->FormatValueAs(out, value, limit, true, false, compiler);
        separate = out.Length() > before;
    }
    for (const Member& member : members) {
        if (separate)
            out.Append(", ");
        separate = true;
        out.AppendString(member.name);
        out.Append("=");
        FormatStored(out, member.type, static_cast<const uint8_t*>(value) + member.offset, limit, compiler);
        // Tested after a member is written, so the text can run past limit by that member. The
        // length is that of the whole builder, including what it held before this call, and the
        // dots appear even if the member was the last.
        if (out.Length() > limit) {
            out.Append("...");
            break;
        }
    }
    if (!inner)
        out.Append("}");
}

void DataType::FormatElements(StringBuilder& out, const void* first, int32_t count, int32_t limit,
                              const ScriptCompiler* compiler) const
{
    // A reference element takes one 4-byte word whatever the size of its type; using the type's
    // size would step to wrong addresses.
    const int32_t stride = element.IsReference() ? 4 : element.type->size;
    const uint8_t* at = static_cast<const uint8_t*>(first);
    // A count of zero or less skips the loop and leaves empty braces.
    for (int32_t i = 0; i < count; ++i, at += stride) {
        if (i > 0)
            out.Append(", ");
        FormatStored(out, element, at, limit, compiler);
        if (out.Length() > limit) {
            out.Append("...");
            break;
        }
    }
    // Closes the brace that FormatValueAs opened together with the count.
    out.Append("}");
}

// A member or element: a reference holds the address of its value.
void DataType::FormatStored(StringBuilder& out, const QualType& stored, const void* at, int32_t limit,
                            const ScriptCompiler* compiler)
{
    if (!stored.IsReference()) {
        stored.type->FormatValueAs(out, at, limit, false, false, compiler);
        return;
    }
    // An unreadable slot is treated like a null reference, and both print "?". The target needs no
    // check here, because FormatValueAs tests it before reading.
    const uint32_t target = OsMemory::IsReadable(at, 4) ? ReadValue<uint32_t>(at) : 0;
    if (target == 0)
        out.Append("?");
    else
        stored.type->FormatValueAs(out, AddressOf(target), limit, false, false, compiler);
}
