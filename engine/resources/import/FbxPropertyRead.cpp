// Reading one property record: the type code picks the payload's form, as
// the table in FbxNode.h gives it.
#include <array>
#include <cstdint>
#include <iterator>

#include "engine/resources/import/FbxInput.h"
#include "engine/resources/import/FbxNode.h"

namespace {

// Fills a property from one record: a type code byte, then a payload whose form the code decides.
// Read looks the code up in a table indexed at compile time and takes a single value itself, or
// hands over to ReadBlob for text and raw bytes and to ReadArray for arrays. A false return can
// leave the property partly set.
enum FbxArrayEncoding : uint32_t {
    FbxArrayRaw = 0,
    FbxArrayZlib = 1,
};

struct FbxTypeCode {
    char code;
    FbxPropertyKind kind;
    uint32_t elementSize;                        // 0 for String and Raw: the payload decides
    bool isArray;
};

// Case matters: upper-case codes are single values or blobs, lower-case ones arrays. A size of 0
// on a non-array row is what sends Read to ReadBlob.
constexpr FbxTypeCode kFbxTypeCodes[] = {
    {'C', FbxPropertyKind::Bool, 1, false},   {'Y', FbxPropertyKind::Int16, 2, false},
    {'I', FbxPropertyKind::Int32, 4, false},  {'L', FbxPropertyKind::Int64, 8, false},
    {'F', FbxPropertyKind::Float, 4, false},  {'D', FbxPropertyKind::Double, 8, false},
    {'S', FbxPropertyKind::String, 0, false}, {'R', FbxPropertyKind::Raw, 0, false},
    {'b', FbxPropertyKind::Bool, 1, true},    {'i', FbxPropertyKind::Int32, 4, true},
    {'l', FbxPropertyKind::Int64, 8, true},   {'f', FbxPropertyKind::Float, 4, true},
    {'d', FbxPropertyKind::Double, 8, true},
};

// Entry + 1 of each type code in kFbxTypeCodes, 0 for codes that are none.
constexpr auto kFbxTypeCodeSlots = [] {
    // Value initialisation makes every unlisted code 0, which is why rows are stored one higher.
    // 'Y' is row 1, so its slot holds 2 and the lookup takes 1 off again.
    std::array<uint8_t, 256> slots{};
    for (size_t i = 0; i < std::size(kFbxTypeCodes); ++i)
        slots[uint8_t(kFbxTypeCodes[i].code)] = uint8_t(i + 1);
    return slots;
}();

const FbxTypeCode* FindFbxTypeCode(uint8_t code)
{
    const uint8_t slot = kFbxTypeCodeSlots[code];
    return slot ? &kFbxTypeCodes[slot - 1] : nullptr;
}

}  // namespace

bool FbxProperty::Read(FbxInput& input)
{
    uint8_t code = 0;
    if (!input.ReadValue(code))
        return false;
    elementSize = 0;
    arrayLength = -1;
    const FbxTypeCode* type = FindFbxTypeCode(code);
    if (!type)
        return false;
    if (type->isArray)
        return ReadArray(input, type->kind, type->elementSize);
    if (type->elementSize == 0)
        return ReadBlob(input, type->kind);
    kind = type->kind;
    elementSize = type->elementSize;
    return data.SetCount(int32_t(elementSize)) && input.Read(data.items, int32_t(elementSize));
}

bool FbxProperty::ReadBlob(FbxInput& input, FbxPropertyKind blobKind)
{
    kind = blobKind;
    uint32_t length = 0;
    if (!input.ReadValue(length))
        return false;
    // The whole payload counts as one element, so Element(0) spans all of it.
    elementSize = length;
    return input.Admits(length, length) && input.ReadBytes(data, length);
}

bool FbxProperty::ReadArray(FbxInput& input, FbxPropertyKind elementKind, uint32_t size)
{
    kind = elementKind;
    elementSize = size;
    data.Clear();
    uint32_t length = 0, encoding = 0, compressedLength = 0;
    if (!input.ReadValue(length) || !input.ReadValue(encoding) || !input.ReadValue(compressedLength))
        return false;
    arrayLength = int32_t(length);
    // The product needs 64 bits: 536870912 doubles take 4294967296 bytes, which would wrap to 0 in
    // 32.
    const uint64_t bytes = uint64_t(length) * size;
    if (encoding == FbxArrayRaw)
        return bytes <= uint64_t(INT32_MAX) && input.Admits(bytes, bytes) && input.ReadBytes(data, uint32_t(bytes));
    if (encoding != FbxArrayZlib)
        return false;
    // The record still succeeds, with data empty and arrayLength as claimed; ElementCount then
    // gives 0.
    if (compressedLength == 0)
        return true;
    // The size checks all come before InflateInto, so a claim above the ratio or above INT32_MAX
    // fails before anything is inflated, and the cast to uint32_t loses nothing.
    return input.Admits(compressedLength, compressedLength) && bytes <= kFbxMaxInflateRatio * compressedLength &&
           bytes <= uint64_t(INT32_MAX) && input.Admits(compressedLength, bytes) &&
           input.InflateInto(compressedLength, data, uint32_t(bytes));
}
