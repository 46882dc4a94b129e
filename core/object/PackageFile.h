#pragma once
// PackageFile: the layout of a saved Core::Package (Package::Save,
// Package::Load). All numbers are little-endian.
//
//   header      PackageHeader (16 bytes)
//   name        uint32 byte length, bytes
//   body size   uint64, only when sizedBody > 0
//   body        compressed as a zlib stream when flags has kFlagCompressed:
//                 uint32 record count R
//                 R times: uint32 next number, Name base, uint32 free count K, K Names
//                 objectCount objects (ClassDesc::SaveObject)
//
// The records and the objects each have a SerializeContext of their own, so
// the Name dictionary starts afresh at the first object.
#include <cstdint>

namespace PackageFile {

constexpr uint32_t kMagic = 0x1A676B70;          // "pkg" 0x1A
constexpr uint32_t kFlagCompressed = 1;
constexpr int32_t kCompressionLevel = 9;
constexpr int32_t kMinRecordBytes = 9;           // next number, a one-byte Name, free count
constexpr int32_t kMinObjectBytes = 3;           // class Name, child count, end Name

struct PackageHeader {
    uint32_t magic;
    uint32_t objectCount;                        // top-level objects
    uint32_t sizedBody;                          // written as 1; > 0: the body size precedes the body
    uint32_t flags;
};
static_assert(sizeof(PackageHeader) == 16);

}  // namespace PackageFile
