// Reading one property record: the type code picks the payload's form, as
// the table in FbxNode.h gives it.
#include <cstdint>

#include "engine/resources/import/FbxInput.h"
#include "engine/resources/import/FbxNode.h"

namespace {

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

constexpr FbxTypeCode kFbxTypeCodes[] = {
    {'C', FbxPropertyKind::Bool, 1, false},   {'Y', FbxPropertyKind::Int16, 2, false},
    {'I', FbxPropertyKind::Int32, 4, false},  {'L', FbxPropertyKind::Int64, 8, false},
    {'F', FbxPropertyKind::Float, 4, false},  {'D', FbxPropertyKind::Double, 8, false},
    {'S', FbxPropertyKind::String, 0, false}, {'R', FbxPropertyKind::Raw, 0, false},
    {'b', FbxPropertyKind::Bool, 1, true},    {'i', FbxPropertyKind::Int32, 4, true},
    {'l', FbxPropertyKind::Int64, 8, true},   {'f', FbxPropertyKind::Float, 4, true},
    {'d', FbxPropertyKind::Double, 8, true},
};

const FbxTypeCode* FindFbxTypeCode(uint8_t code)
{
    for (const FbxTypeCode& entry : kFbxTypeCodes)
        if (uint8_t(entry.code) == code)
            return &entry;
    return nullptr;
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

// Exactly n bytes: growth steps would overshoot the final size by up to half.
bool FbxProperty::SizeData(int32_t n)
{
    return data.Reserve(n) && data.SetCount(n);
}

bool FbxProperty::ReadBlob(FbxInput& input, FbxPropertyKind blobKind)
{
    kind = blobKind;
    uint32_t length = 0;
    if (!input.ReadValue(length))
        return false;
    elementSize = length;
    if (length > uint32_t(INT32_MAX) || !input.Admits(length, length) || !SizeData(int32_t(length)))
        return false;
    return length == 0 || input.Read(data.items, int32_t(length));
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
    const uint64_t bytes = uint64_t(length) * size;
    if (encoding == FbxArrayRaw) {
        if (bytes > uint64_t(INT32_MAX) || !input.Admits(bytes, bytes) || !SizeData(int32_t(bytes)))
            return false;
        return bytes == 0 || input.Read(data.items, int32_t(bytes));
    }
    if (encoding != FbxArrayZlib)
        return false;
    if (compressedLength == 0)
        return true;
    if (!input.Admits(compressedLength, compressedLength) || bytes > kFbxMaxInflateRatio * compressedLength ||
        !input.Admits(compressedLength, bytes) || bytes > uint64_t(INT32_MAX) || !SizeData(int32_t(bytes)))
        return false;
    return input.InflateInto(compressedLength, data.items, uint32_t(bytes));
}
