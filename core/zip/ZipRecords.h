#pragma once
// The records of the ZIP format (PKWARE APPNOTE) as the archive reader and
// writer share them: signatures, fixed sizes, little-endian field access and
// the readers of the central-directory and local headers. Internal to
// ZipArchive.
#include <cstddef>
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

// A fixed field of a header record: its offset from the record's start (the
// signature) and its width in bytes. The reader and the writer both take the
// layout from the tables below.
struct RecordField {
    int32_t offset;
    int32_t size;                                    // 2, 4 or 8
};

uint64_t GetField(const uint8_t* record, RecordField field);
void SetField(uint8_t* record, RecordField field, uint64_t value);

// The local file header; the name and the extra field follow it.
namespace LocalField {
inline constexpr RecordField kSignature{0, 4};
inline constexpr RecordField kVersionNeeded{4, 2};
inline constexpr RecordField kFlags{6, 2};
inline constexpr RecordField kMethod{8, 2};
inline constexpr RecordField kTime{10, 2};
inline constexpr RecordField kDate{12, 2};
inline constexpr RecordField kCrc32{14, 4};
inline constexpr RecordField kCompressedSize{18, 4};
inline constexpr RecordField kUncompressedSize{22, 4};
inline constexpr RecordField kNameLength{26, 2};
inline constexpr RecordField kExtraLength{28, 2};
inline constexpr RecordField kAll[] = {kSignature, kVersionNeeded, kFlags, kMethod, kTime, kDate,
                                       kCrc32, kCompressedSize, kUncompressedSize, kNameLength, kExtraLength};
}  // namespace LocalField

// The central-directory header; the name, the extra field and the comment follow it.
namespace CentralField {
inline constexpr RecordField kSignature{0, 4};
inline constexpr RecordField kVersionMadeBy{4, 2};
inline constexpr RecordField kVersionNeeded{6, 2};
inline constexpr RecordField kFlags{8, 2};
inline constexpr RecordField kMethod{10, 2};
inline constexpr RecordField kTime{12, 2};
inline constexpr RecordField kDate{14, 2};
inline constexpr RecordField kCrc32{16, 4};
inline constexpr RecordField kCompressedSize{20, 4};
inline constexpr RecordField kUncompressedSize{24, 4};
inline constexpr RecordField kNameLength{28, 2};
inline constexpr RecordField kExtraLength{30, 2};
inline constexpr RecordField kCommentLength{32, 2};
inline constexpr RecordField kDiskNumberStart{34, 2};
inline constexpr RecordField kInternalAttributes{36, 2};
inline constexpr RecordField kExternalAttributes{38, 4};
inline constexpr RecordField kLocalHeaderOffset{42, 4};
inline constexpr RecordField kAll[] = {kSignature,        kVersionMadeBy,     kVersionNeeded,      kFlags,
                                       kMethod,           kTime,              kDate,               kCrc32,
                                       kCompressedSize,   kUncompressedSize,  kNameLength,         kExtraLength,
                                       kCommentLength,    kDiskNumberStart,   kInternalAttributes, kExternalAttributes,
                                       kLocalHeaderOffset};
}  // namespace CentralField

// The fields the local and the central header share, version needed to the
// uncompressed size: the same order and widths, the central header's two
// bytes later (after its version made by). Code that handles them once takes
// the local offsets from the local record's start or the central one's plus
// the shift.
inline constexpr int32_t kCentralSharedShift = 2;

constexpr bool CentralSharesLocalFields()
{
    // Local fields 1..8 (version needed .. uncompressed size) are central fields 2..9.
    for (int32_t i = 1; i <= 8; ++i) {
        const RecordField local = LocalField::kAll[i];
        const RecordField central = CentralField::kAll[i + 1];
        if (central.offset != local.offset + kCentralSharedShift || central.size != local.size)
            return false;
    }
    return true;
}
static_assert(CentralSharesLocalFields());

// The end of central directory record; the archive comment follows it.
namespace EndField {
inline constexpr RecordField kSignature{0, 4};
inline constexpr RecordField kDiskNumber{4, 2};
inline constexpr RecordField kDirectoryDisk{6, 2};
inline constexpr RecordField kDiskEntries{8, 2};
inline constexpr RecordField kTotalEntries{10, 2};
inline constexpr RecordField kDirectorySize{12, 4};
inline constexpr RecordField kDirectoryOffset{16, 4};
inline constexpr RecordField kCommentLength{20, 2};
inline constexpr RecordField kAll[] = {kSignature,   kDiskNumber,    kDirectoryDisk,   kDiskEntries,
                                       kTotalEntries, kDirectorySize, kDirectoryOffset, kCommentLength};
}  // namespace EndField

// The zip64 end of central directory record, without an extensible data sector.
namespace Zip64EndField {
inline constexpr RecordField kSignature{0, 4};
inline constexpr RecordField kRecordSize{4, 8};          // the bytes after this field
inline constexpr RecordField kVersionMadeBy{12, 2};
inline constexpr RecordField kVersionNeeded{14, 2};
inline constexpr RecordField kDiskNumber{16, 4};
inline constexpr RecordField kDirectoryDisk{20, 4};
inline constexpr RecordField kDiskEntries{24, 8};
inline constexpr RecordField kTotalEntries{32, 8};
inline constexpr RecordField kDirectorySize{40, 8};
inline constexpr RecordField kDirectoryOffset{48, 8};
inline constexpr RecordField kAll[] = {kSignature,     kRecordSize,    kVersionMadeBy, kVersionNeeded, kDiskNumber,
                                       kDirectoryDisk, kDiskEntries,   kTotalEntries,  kDirectorySize, kDirectoryOffset};
}  // namespace Zip64EndField

// The zip64 end of central directory locator, right before the end record.
namespace Zip64LocatorField {
inline constexpr RecordField kSignature{0, 4};
inline constexpr RecordField kRecordDisk{4, 4};
inline constexpr RecordField kRecordOffset{8, 8};        // of the zip64 end record
inline constexpr RecordField kDiskCount{16, 4};
inline constexpr RecordField kAll[] = {kSignature, kRecordDisk, kRecordOffset, kDiskCount};
}  // namespace Zip64LocatorField

// Each table lists its fields in order, without gaps, up to the record's size.
template <size_t N>
constexpr bool FieldsTile(const RecordField (&fields)[N], int32_t recordSize)
{
    int32_t at = 0;
    for (const RecordField& field : fields) {
        if (field.offset != at || (field.size != 2 && field.size != 4 && field.size != 8))
            return false;
        at += field.size;
    }
    return at == recordSize;
}
static_assert(FieldsTile(LocalField::kAll, kLocalHeaderSize));
static_assert(FieldsTile(CentralField::kAll, kCentralHeaderSize));
static_assert(FieldsTile(EndField::kAll, kEndRecordSize));
static_assert(FieldsTile(Zip64EndField::kAll, kZip64EndRecordSize));
static_assert(FieldsTile(Zip64LocatorField::kAll, kZip64LocatorSize));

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
