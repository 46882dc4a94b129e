/*
 * Gives type descriptors their operations on values in memory: enum items are added and found,
 * arrays are measured and located, and two values are compared. Equals recurses through struct
 * members and array elements, with ElementCount and ElementStorage hiding whether an array is
 * fixed or dynamic. Enum values are read, written and matched at the width given by the type's
 * size. A value pointer passed in must point at a value of the described type.
 */
#include "core/reflect/TypeDesc.h"

#include <cstring>

#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"

namespace {

// The bits of an enum value that a field of that size holds: a field of an
// unsigned 1- or 2-byte type stores items above the signed range too.
uint32_t EnumBitsAtSize(int32_t value, int32_t size)
{
    switch (size) {
    // For size 1, an item value of 200 and a field read back as -56 both give 200, so they match.
    case 1: return uint8_t(value);
    case 2: return uint16_t(value);
    default: return uint32_t(value);
    }
}

}  // namespace

TypeDesc::TypeDesc(int32_t kind, Name name, int32_t size, int32_t alignment)
    : name(name), kind(kind), size(size), alignment(alignment)
{
}

TypeDesc::~TypeDesc()
{
    // The element type is not deleted here: array elements and pointees belong to the scopes that
    // list them.
    delete structDesc;
}

TypeDesc* TypeDesc::FromStruct(StructDesc* scope, Name name, int32_t kind, uint32_t flags)
{
    // Size and alignment are copied now; a later change to the scope does not reach the type.
    TypeDesc* type = new TypeDesc(kind, name, scope->size, scope->alignment);
    type->flags = flags;
    type->structDesc = scope;
    return type;
}

TypeDesc* TypeDesc::AddEnumItem(const char* itemName, int32_t value)
{
    enumItems.Add(EnumItem{Name(itemName), value});
    return this;
}

const EnumItem* TypeDesc::FindEnumItem(int32_t value) const
{
    const uint32_t bits = EnumBitsAtSize(value, size);
    // When two items share a value, the one added first is returned.
    for (const EnumItem& item : enumItems) {
        if (EnumBitsAtSize(item.value, size) == bits)
            return &item;
    }
    return nullptr;
}

const EnumItem* TypeDesc::FindEnumItem(Name itemName) const
{
    for (const EnumItem& item : enumItems) {
        if (item.name == itemName)
            return &item;
    }
    return nullptr;
}

int32_t TypeDesc::ReadEnumValue(const void* value) const
{
    switch (size) {
    case 1: return *static_cast<const int8_t*>(value);
    case 2: return *static_cast<const int16_t*>(value);
    default: return *static_cast<const int32_t*>(value);
    }
}

void TypeDesc::WriteEnumValue(void* value, int32_t itemValue) const
{
    switch (size) {
    case 1: *static_cast<int8_t*>(value) = int8_t(itemValue); break;
    case 2: *static_cast<int16_t*>(value) = int16_t(itemValue); break;
    default: *static_cast<int32_t*>(value) = itemValue; break;
    }
}

int32_t TypeDesc::ElementCount(const void* value) const
{
    // The count is read through a byte array whatever the element type, which relies on Array
    // keeping one layout for its element types.
    if (kind == TypeKind::kDynamicArray)
        return static_cast<const Array<uint8_t>*>(value)->count;
    // A 12-byte array of 4-byte elements gives 3; the size test avoids a division by zero.
    if (kind == TypeKind::kFixedArray && element && element->size > 0)
        return size / element->size;
    return 0;
}

const uint8_t* TypeDesc::ElementStorage(const void* value) const
{
    if (kind == TypeKind::kDynamicArray)
        return static_cast<const Array<uint8_t>*>(value)->items;
    return static_cast<const uint8_t*>(value);
}

bool TypeDesc::Equals(const TypeDesc* type, const void* a, const void* b)
{
    switch (type->kind) {
    case TypeKind::kBool:
    case TypeKind::kByte:
    case TypeKind::kSByte:
        return std::memcmp(a, b, 1) == 0;
    case TypeKind::kUShort:
    case TypeKind::kShort:
        return std::memcmp(a, b, 2) == 0;
    case TypeKind::kULong:
    case TypeKind::kLong:
    case TypeKind::kHooked8:
        return std::memcmp(a, b, 8) == 0;
    case TypeKind::kFloat:
        // Compared as numbers, not bits: 0 equals -0, and a NaN makes a value unequal even to
        // itself.
        return *static_cast<const float*>(a) == *static_cast<const float*>(b);
    case TypeKind::kDouble:
        return *static_cast<const double*>(a) == *static_cast<const double*>(b);
    case TypeKind::kString:
        return std::strcmp(static_cast<const String*>(a)->CStr(), static_cast<const String*>(b)->CStr()) == 0;
    case TypeKind::kEnum:
        return std::memcmp(a, b, size_t(type->size)) == 0;
    case TypeKind::kStruct: {
        if (!type->structDesc)
            return true;
        // Going member by member leaves padding bytes out of the comparison.
        for (const PropertyDesc* property : type->structDesc->properties) {
            const uint8_t* pa = static_cast<const uint8_t*>(a) + property->offset;
            const uint8_t* pb = static_cast<const uint8_t*>(b) + property->offset;
            if (!Equals(property->type, pa, pb))
                return false;
        }
        return true;
    }
    case TypeKind::kFixedArray:
    case TypeKind::kDynamicArray: {
        int32_t n = type->ElementCount(a);
        if (n != type->ElementCount(b))
            return false;
        const TypeDesc* element = type->element;
        // Without an element type there is no stride to walk by, so two arrays count as equal just
        // when both are empty.
        if (!element)
            return n == 0;
        const uint8_t* ea = type->ElementStorage(a);
        const uint8_t* eb = type->ElementStorage(b);
        for (int32_t i = 0; i < n; ++i) {
            if (!Equals(element, ea + i * element->size, eb + i * element->size))
                return false;
        }
        return true;
    }
    case TypeKind::kClass:
        return false;
    default:
        return std::memcmp(a, b, 4) == 0;
    }
}

Name NamespaceOf(const char* className)
{
    const char* end = className;
    while (*end && *end != ':' && *end != '.')
        ++end;
    // For Game::Actor the loop stops at the first colon and the result is Game.
    if (!*end)
        return Name();
    return Name::FromString(String(className, end));
}
