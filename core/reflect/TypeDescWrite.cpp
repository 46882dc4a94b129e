// Writing reflected values in the package value encoding.
#include "core/system/Log.h"
#include "core/object/Object.h"
#include "core/object/Package.h"
#include "core/reflect/PropertyDesc.h"
#include "core/object/SerializeContext.h"
#include "core/io/Stream.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/reflect/ValueEncoding.h"

namespace {

bool WriteByte(Stream& stream, uint8_t byte)
{
    return stream.WriteAll(&byte, 1);
}

bool WriteStruct(const TypeDesc& type, const void* value, Stream& stream)
{
    const bool flat = type.IsFlat();
    // A flat struct strips its members of names and headers, which leaves their order as the one
    // key to the data. Otherwise the flags are 0, and a member brings its Name and a full header.
    const uint32_t memberFlags = flat ? ValueFlags::kNoHeader | ValueFlags::kNoMemberName : 0;
    if (type.structDesc) {
        for (const PropertyDesc* member : type.structDesc->properties) {
            if (!ValueEncoding::WriteMember(*member, value, stream, memberFlags))
                return false;
        }
    }
    // The none Name ends the member list that SkipStruct walks. A flat struct has no list to end,
    // so with no members it writes nothing at all.
    return flat || stream.WriteName(Name());
}

// A weak reference whose target was torn down is written as null: the
// memory it still points at is no longer an object.
bool WritePointer(const TypeDesc& type, const void* value, Stream& stream)
{
    // Raw, strong and weak fields are all read as one bare object pointer; the type's flags tell
    // them apart.
    const Core::Object* target = *static_cast<const Core::Object* const*>(value);
    if (target && (type.flags & TypeFlags::kWeakRef) && Core::Object::StrongCount(target) == 0)
        target = nullptr;
    // Null still takes two Names, because SkipValue reads two without looking at their content.
    if (!target)
        return stream.WriteName(Name()) && stream.WriteName(Name());
    // An object outside a package is stored with a none Name for the package but keeps its own
    // name, which sets it apart from null.
    const Name package = target->package ? target->package->name : Name();
    return stream.WriteName(package) && stream.WriteName(target->name);
}

bool WriteArray(const TypeDesc& type, const void* value, Stream& stream)
{
    const TypeDesc* element = type.element;
    if (!element)
        return false;
    const int32_t count = type.ElementCount(value);
    // The same order as in ReadArrayHeader. Fixed arrays store their count too, so a skipper needs
    // no knowledge of their extent.
    if (!stream.WriteVarUInt(uint32_t(count)) || !WriteByte(stream, ValueEncoding::KindByte(element)) ||
        !stream.WriteName(element->name))
        return false;
    const uint8_t* storage = type.ElementStorage(value);
    if (element->kind == TypeKind::kByte || element->kind == TypeKind::kSByte)
        return count == 0 || stream.WriteAll(storage, count);
    // This choice and the flat bit in the element kind byte both come from IsFlat, so SkipElements
    // can tell from that bit whether element headers follow.
    const uint32_t flags = element->IsFlat() ? ValueFlags::kNoHeader : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!element->Write(storage + int64_t(i) * element->size, stream, flags))
            return false;
    }
    return true;
}

}  // namespace

bool ValueEncoding::WriteMember(const PropertyDesc& member, const void* base, Stream& stream, uint32_t flags)
{
    if (member.flags & PropertyFlags::kNotSaved)
        return true;
    if (!member.type)
        return false;
    const void* field = static_cast<const uint8_t*>(base) + member.offset;
    const bool named = !(flags & ValueFlags::kNoMemberName);
    // An empty array may be left out only where names are written. In a flat struct of an array
    // and an Int, the Int would otherwise be read as the array's header.
    if (named && member.type->kind == TypeKind::kDynamicArray && member.type->ElementCount(field) == 0)
        return true;
    if (named && !stream.WriteName(member.name))
        return false;
    // kNoMemberName concerned this member's own name and is dropped here; a nested struct works
    // out its members' flags itself in WriteStruct.
    return member.type->Write(field, stream, flags & ValueFlags::kNoHeader);
}

// Writes an optional header and then the payload. An Int takes a kind byte, a type Name and 4
// bytes, or just the 4 bytes under kNoHeader. If it fails, bytes already written stay in the
// stream.
bool TypeDesc::Write(const void* value, Stream& stream, uint32_t writeFlags) const
{
    if (!(writeFlags & ValueFlags::kNoHeader)) {
        if (!WriteByte(stream, ValueEncoding::KindByte(this)))
            return false;
        if (kind != TypeKind::kFixedArray && kind != TypeKind::kDynamicArray && !stream.WriteName(name))
            return false;
    }
    if (const int32_t bytes = ValueEncoding::NumberBytes(kind))
        return stream.WriteAll(value, bytes);
    switch (kind) {
    case TypeKind::kName:
        return stream.WriteName(*static_cast<const Name*>(value));
    case TypeKind::kString:
        return static_cast<const String*>(value)->Write(stream);
    case TypeKind::kEnum: {
        const int32_t itemValue = ReadEnumValue(value);
        // Enums are stored by item name, so items can be renumbered without changing what saved
        // data means. A value without an item has no name to store, and the save stops.
        const EnumItem* item = FindEnumItem(itemValue);
        if (!item) {
            LogLine::Printf("Invalid item value: %d, aborting save", itemValue);
            return false;
        }
        return stream.WriteName(item->name);
    }
    case TypeKind::kStruct:
        return WriteStruct(*this, value, stream);
    case TypeKind::kPointer:
        return WritePointer(*this, value, stream);
    case TypeKind::kFixedArray:
    case TypeKind::kDynamicArray:
        return WriteArray(*this, value, stream);
    case TypeKind::kHooked4:
    case TypeKind::kHooked8: {
        SerializeContext* context = stream.GetContext();
        return context && context->saveHooks[SerializeContext::HookSlot(kind)].Invoke(value, &stream);
    }
    default:
        return false;                              // class values and unknown kinds cannot be saved
    }
}
