/*
 * Works out how many bytes stored values take and checks counts and skips against what a stream
 * still holds. One measure gives an exact size where it cannot vary, the other a lower bound for
 * judging a count before storage is sized for it. Both descend into the saved members of flat
 * structs, so they have to agree with what the value writer emits. Failure comes back as false,
 * null or -1, and a missing type or an oversized array count is also logged.
 */
#include "core/reflect/ValueEncoding.h"

#include <algorithm>

#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/reflect/PropertyDesc.h"
#include "core/io/Stream.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"

namespace ValueEncoding {

namespace {

// The true minimum, which is 0 for an empty flat struct and for hooked values.
int64_t MinPayload(const TypeDesc* type)
{
    if (const int32_t bytes = NumberBytes(type->kind))
        return bytes;
    switch (type->kind) {
    case TypeKind::kName:
    case TypeKind::kEnum:
        return 1;                                      // a dictionary index
    case TypeKind::kString:
        return 4;                                      // the length
    case TypeKind::kPointer:
        return 2;                                      // two Names
    case TypeKind::kFixedArray:
    case TypeKind::kDynamicArray:
        return 3;                                      // count, element kind, element Name
    case TypeKind::kStruct: {
        if (!type->IsFlat())
            return 1;                                  // the closing none Name
        int64_t sum = 0;
        if (type->structDesc) {
            // Flat members follow one another without headers, so their minimums add up: an Int
            // and a String need at least 4 + 4 = 8 bytes.
            for (const PropertyDesc* member : type->structDesc->properties) {
                if (!(member->flags & PropertyFlags::kNotSaved) && member->type)
                    sum += MinPayload(member->type);
            }
        }
        return sum;
    }
    default:
        return 0;
    }
}

}  // namespace

uint8_t KindByte(const TypeDesc* type)
{
    // The bit lies outside kKindMask, so both parts can be recovered: a flat type of kind 7 gives
    // 0x87.
    return uint8_t((type->kind & kKindMask) | (type->IsFlat() ? kFlatBit : 0));
}

int32_t NumberBytes(int32_t kind)
{
    switch (kind) {
    case TypeKind::kBool:
    case TypeKind::kByte:
    case TypeKind::kSByte:
        return 1;
    case TypeKind::kUShort:
    case TypeKind::kShort:
        return 2;
    case TypeKind::kUInt:
    case TypeKind::kInt:
    case TypeKind::kFloat:
        return 4;
    case TypeKind::kULong:
    case TypeKind::kLong:
    case TypeKind::kDouble:
        return 8;
    default:
        // 0 doubles as "not a number", which callers use as the test for going on to the other
        // kinds.
        return 0;
    }
}

int32_t FixedPayloadSize(const TypeDesc* type)
{
    if (const int32_t bytes = NumberBytes(type->kind))
        return bytes;
    if (type->kind != TypeKind::kStruct || !type->IsFlat())
        return -1;
    int64_t sum = 0;
    if (type->structDesc) {
        for (const PropertyDesc* member : type->structDesc->properties) {
            if (member->flags & PropertyFlags::kNotSaved)
                continue;
            // One member of varying size, or without a type, makes the whole struct vary.
            // Otherwise sizes add up without padding: an Int and a Double give 12.
            const int32_t bytes = member->type ? FixedPayloadSize(member->type) : -1;
            if (bytes < 0)
                return -1;
            sum += bytes;
        }
    }
    // A sum too large for the result counts as varying, which sends SkipElements to its element
    // loop.
    return sum > INT32_MAX ? -1 : int32_t(sum);
}

int32_t MinPayloadSize(const TypeDesc* type)
{
    // The lower limit of 1 keeps a type with an empty payload from making every count seem to fit.
    return int32_t(std::clamp<int64_t>(MinPayload(type), 1, INT32_MAX));
}

bool CountFits(Stream& stream, uint32_t count, int32_t minBytes)
{
    const int64_t left = stream.BytesLeft();
    // A negative BytesLeft means the stream cannot tell, and the count passes. The 64-bit product
    // cannot overflow; 1000 items of 4 bytes fail with 3999 left.
    return left < 0 || uint64_t(count) * uint64_t(std::max(1, minBytes)) <= uint64_t(left);
}

bool SkipBytes(Stream& stream, int64_t n)
{
    if (n < 0)
        return false;
    const int64_t left = stream.BytesLeft();
    if (left >= 0 && n > left)
        return false;
    return stream.Skip(n);
}

const TypeDesc* FindMandatoryType(StructDesc* scope, Name typeName)
{
    if (!scope && ClassRegistry::Get())
        scope = ClassRegistry::Get()->GetRootScope();
    const TypeDesc* type = scope ? scope->FindType(typeName) : nullptr;
    if (!type)
        LogLine::Printf("Mandatory type %s not found => aborting", typeName.ToString().CStr());
    return type;
}

bool ReadArrayHeader(Stream& stream, uint32_t& count, uint8_t& elementKind, Name& elementName)
{
    if (!stream.ReadVarUInt(count))
        return false;
    // Element counts and indexes are int32_t elsewhere, so a larger count would turn negative
    // there.
    if (count > uint32_t(INT32_MAX)) {
        LogLine::Print("Bad array size => aborting");
        return false;
    }
    return stream.ReadExact(&elementKind, 1) && stream.ReadName(elementName);
}

}  // namespace ValueEncoding
