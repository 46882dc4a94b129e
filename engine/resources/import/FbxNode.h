#pragma once
// The node tree of a binary FBX file, as read and nothing more: each record is
// an FbxNode with a name, typed FbxProperty values and child nodes. The scene
// layer (engine/resources/import/FbxReader.h, FbxObject.h) finds nodes by
// name and converts their properties on access.
//
// File layout (little-endian; offsets are stream positions):
//
//   0    20 bytes of text, skipped
//   20   00 1A 00 (bytes 20-21 read as one u16 that must be 0x1A00)
//   23   u32 version, kept and never examined
//   27   node records up to a null record; nothing after it is read
//
// Node record, the same 13-byte header whatever the version:
//   u32 end offset, u32 property count, u32 property list length,
//   u8 name length, the name, the properties, then a nested list of records
//   ended by a null record (13 zero bytes) exactly when the end offset minus
//   the position after the name differs from the property list length. The
//   end offset is never used to seek.
//
// Property record: a type code, then its payload.
//
//   code  kind    element size    payload
//   C     Bool    1               1 byte
//   Y     Int16   2               2 bytes
//   I     Int32   4               4 bytes
//   L     Int64   8               8 bytes
//   F     Float   4               IEEE single
//   D     Double  8               IEEE double
//   S     String  payload bytes   u32 n, n bytes (NUL bytes allowed)
//   R     Raw     payload bytes   u32 n, n bytes
//   b i l f d     as C I L F D    u32 array length, u32 encoding, u32
//                                 compressed length; encoding 0: the raw
//                                 elements; 1: one zlib stream (RFC 1950) of
//                                 compressed length bytes
//
// Sizes claimed by the file are checked before anything is allocated for
// them (FbxInput.h); nesting deeper than kFbxMaxNodeLevel fails.
//
// Errors: every failure is a false result without a message.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/OwnedPtrArray.h"
#include "core/containers/StackArray.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "geom/Vec3.h"

class FbxInput;

// Top-level records are level 1; real files reach level 5.
inline constexpr int32_t kFbxMaxNodeLevel = 128;

enum class FbxPropertyKind : uint32_t {
    Bool = 0,
    Int16 = 1,
    Int32 = 2,
    Int64 = 3,
    Float = 4,
    Double = 5,
    String = 6,
    Raw = 7,
};

// One property value or array, the payload bytes as stored. Conversions of
// element i read those bytes in place; an element past the stored bytes (an
// array whose data is shorter than its length) converts to 0 or "".
struct FbxProperty {
    FbxPropertyKind kind = FbxPropertyKind::Bool;
    uint32_t elementSize = 0;                    // bytes per element; String, Raw: the payload's length
    int32_t arrayLength = -1;                    // as the file claims it; -1 for scalars, String and Raw
    StackArray<uint8_t, 8> data;                 // inline for scalars

    bool Read(FbxInput& input);

    // Whole elements to walk: min(array length, elements stored) for arrays,
    // 1 for a stored scalar, String or Raw; never more than the bytes hold.
    int32_t ElementCount() const;

    // Bool is the byte AND 1, Int16 and Int32 are sign-extended, Int64 whole
    // (its low 32 bits for ToInt32), Float and Double towards zero for the
    // integer results, NaN and values out of range giving the type's minimum;
    // String and Raw give 0.
    int32_t ToInt32(int32_t i) const;
    int64_t ToInt64(int32_t i) const;
    float ToFloat(int32_t i) const;
    // Elements 0 to n - 1 as the single conversions give them, in one pass
    // (0 past the stored elements).
    void ToInt32s(int32_t* out, int32_t n) const;
    void ToInt64s(int64_t* out, int32_t n) const;
    void ToFloats(float* out, int32_t n) const;
    // "%d" for Bool, Int16, Int32; "%lld" Int64; "%0.6f" Float; "%0.9lf"
    // Double; String: element 0 is the text up to its first NUL byte; Raw "".
    String ToString(int32_t i) const;
    bool TextEquals(StringView text) const;      // ToString(0) == text, without building the String

private:
    bool ReadBlob(FbxInput& input, FbxPropertyKind blobKind);
    bool ReadArray(FbxInput& input, FbxPropertyKind elementKind, uint32_t size);
    const uint8_t* Element(int32_t i) const;     // null past the stored bytes
};

class FbxNode {
public:
    uint32_t endOffset = 0;
    uint32_t propertyCount = 0;
    uint32_t propertyListLength = 0;
    uint8_t nameLength = 0;
    String name;
    Array<FbxProperty> properties;
    OwnedPtrArray<FbxNode> children;             // in file order
    FbxNode* parent = nullptr;                   // the root for top-level records
    FbxNode* nextSibling = nullptr;              // the next child of the same parent

    FbxNode() = default;
    FbxNode(const FbxNode&) = delete;
    FbxNode& operator=(const FbxNode&) = delete;

    bool ReadHeader(FbxInput& input);
    bool IsNullRecord() const;
    // One whole record (the header too unless already read) at the given
    // level; false on any short read, bad property or nesting too deep.
    bool Read(FbxInput& input, bool headerRead, int32_t level);

    // The first property as int64 when it is an 'L' value, else -1.
    int64_t GetId() const;
    // This node, else the first direct child of that name, else (recursive)
    // the first result of the same search in each child in turn.
    const FbxNode* FindChild(StringView childName, bool recursive) const;
    // The first "P" record, depth first from this node, whose first property's
    // text equals the name; a "P" without properties never matches.
    const FbxNode* FindProperty(StringView propertyName, bool recursive) const;
    // Properties 4, 5 and 6 of the named "P" record when it has more than 6.
    Geom::Vec3 FindVec3(StringView propertyName, const Geom::Vec3& fallback) const;

private:
    bool ReadProperties(FbxInput& input);
    bool ReadChildren(FbxInput& input, int32_t level);  // the nested list, up to its null record
};
