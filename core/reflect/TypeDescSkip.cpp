// Passing over stored values without a destination: properties a class no
// longer has, values whose type changed, objects of unregistered classes and
// array elements that do not fit.
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/object/SerializeContext.h"
#include "core/io/Stream.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/reflect/ValueEncoding.h"

namespace ValueEncoding {

namespace {

// Null while no registry exists; FindMandatoryType then logs the type as missing and the skip
// fails.
StructDesc* RootScope()
{
    return ClassRegistry::Get() ? ClassRegistry::Get()->GetRootScope() : nullptr;
}

bool SkipStruct(Stream& stream, bool flat, Name typeName, const TypeDesc* type, int32_t depth)
{
    // The named form describes itself: a member is a Name followed by a value with its own header,
    // and a none Name closes the list. It can therefore be walked without a descriptor, even when
    // the struct's type is gone.
    if (!flat) {
        for (;;) {
            Name member;
            if (!stream.ReadName(member))
                return false;
            if (member.IsNone())
                return true;
            if (!SkipValue(stream, 0, Name(), nullptr, depth + 1))
                return false;
        }
    }
    // A flat struct carries neither names nor headers: only its type knows its form.
    if (!type || type->kind != TypeKind::kStruct)
        type = FindMandatoryType(RootScope(), typeName);
    // Checked again after the lookup, since the stored name may now belong to a type of another
    // kind, whose members would say nothing about these bytes.
    if (!type || type->kind != TypeKind::kStruct)
        return false;
    if (!type->structDesc)
        return true;
    // The order and the kNotSaved test have to match WriteStruct and WriteMember. Flat data has no
    // markers, so one member too many or too few would shift the rest.
    for (const PropertyDesc* member : type->structDesc->properties) {
        if (member->flags & PropertyFlags::kNotSaved)
            continue;
        // KindByte supplies the header that flat data leaves out. An array member still brings its
        // own count and element header, which SkipValue reads.
        if (!member->type || !SkipValue(stream, KindByte(member->type), member->type->name, member->type, depth + 1))
            return false;
    }
    return true;
}

}  // namespace

// A kindByte of 0 means the header is still in the stream; otherwise the caller has it already and
// reading starts at the payload. On failure the stream stays where it stopped, inside the value.
bool SkipValue(Stream& stream, uint8_t kindByte, Name typeName, const TypeDesc* type, int32_t depth)
{
    if (depth > kMaxValueDepth)
        return false;
    if (kindByte == 0) {
        // The header about to be read decides what the value is, so a type passed in is dropped.
        type = nullptr;
        if (!stream.ReadExact(&kindByte, 1))
            return false;
        const int32_t kind = kindByte & kKindMask;
        // Arrays have no type Name after the kind byte. Reading one here would eat into the
        // element count.
        if (kind != TypeKind::kFixedArray && kind != TypeKind::kDynamicArray && !stream.ReadName(typeName))
            return false;
    }
    const int32_t kind = kindByte & kKindMask;
    if (const int32_t bytes = NumberBytes(kind))
        return SkipBytes(stream, bytes);
    switch (kind) {
    case TypeKind::kName:
    case TypeKind::kEnum: {
        Name ignored;
        return stream.ReadName(ignored);              // keeps the dictionary in step
    }
    case TypeKind::kString: {
        uint32_t length = 0;
        return stream.ReadValue(length) && SkipBytes(stream, length);
    }
    case TypeKind::kStruct:
        return SkipStruct(stream, (kindByte & kFlatBit) != 0, typeName, type, depth);
    case TypeKind::kPointer: {
        Name package, object;
        return stream.ReadName(package) && stream.ReadName(object);
    }
    case TypeKind::kFixedArray:
    case TypeKind::kDynamicArray: {
        uint32_t count = 0;
        uint8_t elementKind = 0;
        Name elementName;
        // The depth goes on unchanged because SkipElements adds the 1 for its elements.
        return ReadArrayHeader(stream, count, elementKind, elementName) &&
               SkipElements(stream, count, elementKind, elementName, nullptr, depth);
    }
    case TypeKind::kHooked4:
    case TypeKind::kHooked8: {
        SerializeContext* context = stream.GetContext();
        return context && context->skipHooks[SerializeContext::HookSlot(kind)].Invoke(&stream);
    }
    default:
        return false;                                 // class values and unknown kinds carry no data
    }
}

bool SkipElements(Stream& stream, uint32_t count, uint8_t elementKind, Name elementName, const TypeDesc* elementType,
                  int32_t depth)
{
    const int32_t kind = elementKind & kKindMask;
    // Must come before the flat bit test: WriteArray stores byte elements as one bare block
    // without headers, whatever that bit says.
    if (kind == TypeKind::kByte || kind == TypeKind::kSByte)
        return SkipBytes(stream, count);
    if (!(elementKind & kFlatBit)) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!SkipValue(stream, 0, Name(), nullptr, depth + 1))
                return false;
        }
        return true;
    }
    if (!elementType)
        elementType = FindMandatoryType(RootScope(), elementName);
    if (!elementType)
        return false;
    // Elements of a fixed form go in one step; the others (names, strings,
    // enums, structs holding them) one payload at a time, exactly as written.
    const int32_t fixed = FixedPayloadSize(elementType);
    // One step is allowed only if today's type still has the stored kind and flat bit. A flat
    // struct of an Int and a Float has 8 fixed bytes, so 1000 elements skip 8000.
    if (fixed >= 0 && KindByte(elementType) == elementKind)
        return SkipBytes(stream, int64_t(count) * fixed);
    // A type of another kind is withheld, so SkipValue goes by the stored kind byte alone.
    const TypeDesc* known = elementType->kind == kind ? elementType : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (!SkipValue(stream, elementKind, elementName, known, depth + 1))
            return false;
    }
    return true;
}

}  // namespace ValueEncoding

bool TypeDesc::Skip(Stream& stream, uint8_t knownKind, Name knownName)
{
    return ValueEncoding::SkipValue(stream, knownKind, knownName, nullptr, 0);
}
