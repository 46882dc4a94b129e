#pragma once
// TypeDesc: the run-time description of one reflected type: a basic value,
// an enum, a struct, a class, an object pointer, a fixed or dynamic array, or
// a value saved through serialization hooks. Descriptors are built during
// single-threaded registration and only read afterwards.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/text/Name.h"
#include "core/text/String.h"

class Lexer;
class Stream;
class StructDesc;

namespace TypeKind {
constexpr int32_t kBool = 1;
constexpr int32_t kByte = 2;
constexpr int32_t kSByte = 3;
constexpr int32_t kUShort = 4;
constexpr int32_t kShort = 5;
constexpr int32_t kUInt = 6;
constexpr int32_t kInt = 7;
constexpr int32_t kULong = 8;
constexpr int32_t kLong = 9;
constexpr int32_t kFloat = 10;
constexpr int32_t kDouble = 11;
constexpr int32_t kName = 12;
constexpr int32_t kString = 13;
constexpr int32_t kEnum = 14;
constexpr int32_t kStruct = 15;
constexpr int32_t kClass = 16;                    // names a class; no value
constexpr int32_t kPointer = 17;                  // pointer to a Core::Object
constexpr int32_t kFixedArray = 18;
constexpr int32_t kHooked4 = 19;                  // serialised by the context's first hooks
constexpr int32_t kDynamicArray = 20;             // Array<T> or StackArray<T,N>
constexpr int32_t kHooked8 = 21;                  // serialised by the context's second hooks
}  // namespace TypeKind

namespace TypeFlags {
constexpr uint32_t kStrongRef = 1;                // pointers: a loaded reference is strong
constexpr uint32_t kWeakRef = 2;                  // pointers: a loaded reference is weak (RefPtr<>)
constexpr uint32_t kFlat = 4;                     // written without member names or value headers
}  // namespace TypeFlags

// Operations of a dynamic array's accessor, (operation, array, buffer, index) -> int32.
namespace ArrayOp {
constexpr int32_t kCount = 0;                     // result: the element count
constexpr int32_t kGet = 1;                       // copies element index into the buffer
constexpr int32_t kStorage = 2;                   // stores the first element's address into the buffer
constexpr int32_t kClear = 3;
constexpr int32_t kInsert = 4;                    // a copy of the buffer's element before index
constexpr int32_t kAppend = 5;                    // result: the new element's index
constexpr int32_t kSetCount = 6;                  // count = index; new elements default-constructed
constexpr int32_t kRemove = 7;                    // order kept
constexpr int32_t kRemoveSwap = 8;                // the last element moves into the hole
constexpr int32_t kRemoveLast = 9;
}  // namespace ArrayOp

// Flags of TypeDesc::Write.
namespace ValueFlags {
constexpr uint32_t kNoHeader = 1;                 // the surroundings give the type: no kind byte, no type name
constexpr uint32_t kNoMemberName = 2;             // members of a flat struct: no name before the value
}  // namespace ValueFlags

using ArrayAccessor = Delegate<int32_t(int32_t operation, void* array, void* buffer, int32_t index)>;

struct EnumItem {
    Name name;
    int32_t value;
};

class TypeDesc {
public:
    TypeDesc() = default;
    TypeDesc(int32_t kind, Name name, int32_t size, int32_t alignment);
    ~TypeDesc();                                               // deletes the owned struct
    TypeDesc(const TypeDesc&) = delete;
    TypeDesc& operator=(const TypeDesc&) = delete;

    // A struct (or enum) type over scope, which it then owns.
    static TypeDesc* FromStruct(StructDesc* scope, Name name, int32_t kind, uint32_t flags);

    TypeDesc* AddEnumItem(const char* itemName, int32_t value);   // returns this, for chaining
    const EnumItem* FindEnumItem(int32_t value) const;         // compared as stored with the type's size
    const EnumItem* FindEnumItem(Name itemName) const;
    int32_t ReadEnumValue(const void* value) const;            // with the type's size: 1, 2 or 4 bytes
    void WriteEnumValue(void* value, int32_t itemValue) const;

    static bool Equals(const TypeDesc* type, const void* a, const void* b);
    String ToString(const void* value, bool expandArrays) const;
    // Parses one value from a definition-mode lexer (a basic value, an enum
    // item); false when the tokens give none or the kind cannot be parsed.
    bool ParseText(void* out, Lexer& lexer) const;

    // The value encoding of object packages; names go through the
    // SerializeContext attached to the stream. Read looks up the types a value
    // names from scope; known gives the header the surroundings imply (null:
    // the header is read). A stored value of another type is skipped and the
    // destination kept. Skip passes over one value; knownKind 0: read the header.
    bool Write(const void* value, Stream& stream, uint32_t flags) const;
    bool Read(StructDesc* scope, void* destination, Stream& stream, const TypeDesc* known) const;
    static bool Skip(Stream& stream, uint8_t knownKind, Name knownName);

    bool IsFlat() const { return (flags & TypeFlags::kFlat) != 0; }
    int32_t ElementCount(const void* value) const;             // fixed and dynamic arrays
    const uint8_t* ElementStorage(const void* value) const;    // fixed and dynamic arrays

    Name name;
    Name nameSpace;                                            // class types: the text before the first ':' or '.'
    int32_t kind = 0;
    uint32_t flags = 0;
    int32_t size = 0;
    int32_t alignment = 0;
    TypeDesc* element = nullptr;                               // array element, pointee
    Array<EnumItem> enumItems;
    StructDesc* structDesc = nullptr;                          // owned
    ArrayAccessor arrayOps;
    Name elementName;                                          // element still to be resolved
};

// The text before the first ':' or '.' of a class name; none without a separator.
Name NamespaceOf(const char* className);
