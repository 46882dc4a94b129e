#pragma once
// The records of the ZIP format (PKWARE APPNOTE) as the archive reader and
// writer share them: signatures, fixed sizes, little-endian field access and
// the readers of the central-directory and local headers. Internal to
// ZipArchive.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

class Stream;
struct ZipEntry;

namespace ZipFormat {

inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr int32_t kLocalHeaderSize = 30;
inline constexpr int32_t kCentralHeaderSize = 46;
inline constexpr int32_t kEndRecordSize = 22;
inline constexpr int32_t kZip64EndRecordSize = 56;
inline constexpr int32_t kZip64LocatorSize = 20;
inline constexpr int32_t kEndSearchLimit = 65558;    // the end record plus the longest comment, and one
inline constexpr int32_t kEncryptionHeaderSize = 12;

inline constexpr uint16_t kZip64ExtraId = 1;
inline constexpr uint64_t kZip64Threshold = 0x7FFFFFFE;  // the writer puts larger values in the zip64 block
inline constexpr uint32_t kNeedsZip64 = 0xFFFFFFFF;  // a 32-bit field whose value is in the zip64 block

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;
inline constexpr uint16_t kFlagEncrypted = 1;
inline constexpr uint16_t kFlagDataDescriptor = 8;

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }
inline uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

// Appends little-endian fields to a byte array.
class RecordWriter {
public:
    void Put16(uint32_t value) { Put(value, 2); }
    void Put32(uint32_t value) { Put(value, 4); }
    void Put64(uint64_t value) { Put(value, 8); }
    void PutBytes(const void* bytes, int32_t n);
    const uint8_t* Data() const { return bytes_.items; }
    int32_t Size() const { return bytes_.count; }
    void Clear() { bytes_.Clear(); }

private:
    void Put(uint64_t value, int32_t n);

    Array<uint8_t> bytes_;
};

// The fields that a written entry's local and central headers share.
struct HeaderFields {
    uint16_t flags;
    uint16_t method;
    uint16_t time;
    uint16_t date;
    uint32_t crc32;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint64_t localHeaderOffset;

    bool NeedsZip64() const
    {
        return compressedSize > kZip64Threshold || uncompressedSize > kZip64Threshold || localHeaderOffset > kZip64Threshold;
    }
};

// A local header as read; sizes already taken from its zip64 block.
struct LocalHeader {
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t modifiedTime = 0;
    uint16_t modifiedDate = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    int64_t dataPosition = -1;
};

// Both read the record after its signature; false on a short read or a
// malformed extra field.
bool ReadCentralHeader(Stream& in, ZipEntry& entry);
// skipData: seek past the compressed data; otherwise the stream stays at it.
bool ReadLocalHeader(Stream& in, LocalHeader& header, bool skipData);

}  // namespace ZipFormat
