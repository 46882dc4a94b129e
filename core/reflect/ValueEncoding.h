#pragma once
// ValueEncoding: the pieces shared by the value writer, reader and skipper of
// object packages (TypeDesc::Write, TypeDesc::Read, TypeDesc::Skip) and by the
// object reader.
//
// Stored counts are not trusted. Where the stream knows how much it still
// holds (a body loaded into memory), a count is checked against those bytes
// before anything is sized for it; where it does not (a compressed body, a
// body read straight from its stream), storage grows only as elements
// actually arrive. Nesting is bounded so that hostile data cannot exhaust the
// stack.
#include <cstdint>

#include "core/text/Name.h"

class PropertyDesc;
class Stream;
class StructDesc;
class TypeDesc;

namespace ValueEncoding {

constexpr uint8_t kFlatBit = 0x80;                 // in kind bytes: the value is written flat
constexpr uint8_t kKindMask = 0x7F;
constexpr int32_t kMaxValueDepth = 64;             // values inside values
constexpr int32_t kMaxObjectDepth = 1024;          // objects inside objects
constexpr int32_t kFirstPieceBytes = 65536;        // first storage of a dynamic array of unknown extent

uint8_t KindByte(const TypeDesc* type);            // the kind, with the flat bit
int32_t NumberBytes(int32_t kind);                 // payload bytes of kinds 1 to 11; 0 for others
// Bytes of a flat payload of this type when they never vary (basic numbers
// and flat structs made of them); -1 otherwise.
int32_t FixedPayloadSize(const TypeDesc* type);
// The fewest bytes a payload of this type takes, at least 1.
int32_t MinPayloadSize(const TypeDesc* type);
// False when the stream can tell that count items of at least minBytes each do not fit.
bool CountFits(Stream& stream, uint32_t count, int32_t minBytes);
// Stream::Skip that fails at once when the stream can tell the bytes are not there.
bool SkipBytes(Stream& stream, int64_t n);
// The type a stored value names, for flat data whose form only the type knows.
const TypeDesc* FindMandatoryType(StructDesc* scope, Name typeName);  // logs when missing

// One member of a struct or object: left out when flagged not saved, and an
// empty dynamic array when names are written; flags as TypeDesc::Write's.
bool WriteMember(const PropertyDesc& member, const void* base, Stream& stream, uint32_t flags);
// An array's count (logs "Bad array size => aborting" above the signed
// 32-bit range), element kind byte and element type name.
bool ReadArrayHeader(Stream& stream, uint32_t& count, uint8_t& elementKind, Name& elementName);

bool ReadValue(const TypeDesc& type, StructDesc* scope, void* destination, Stream& stream, const TypeDesc* known,
               int32_t depth);
// type, when given, is the stored value's type (else it is looked up when needed).
bool SkipValue(Stream& stream, uint8_t kindByte, Name typeName, const TypeDesc* type, int32_t depth);
bool SkipElements(Stream& stream, uint32_t count, uint8_t elementKind, Name elementName, const TypeDesc* elementType,
                  int32_t depth);

}  // namespace ValueEncoding
