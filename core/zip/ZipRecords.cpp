#include "core/zip/ZipRecords.h"

#include <cstring>

#include "core/io/Stream.h"
#include "core/zip/ZipArchive.h"

namespace ZipFormat {

namespace {

// The 64-bit values of a zip64 block that replace 32-bit fields holding
// kNeedsZip64, in the order the block stores them.
struct Zip64Fields {
    uint64_t* values[3];
    int32_t count = 0;

    void Add(uint64_t& value, bool wanted)
    {
        if (wanted)
            values[count++] = &value;
    }
};

// Walks the blocks of an extra field; they must fill it exactly.
bool ReadExtraField(Stream& in, int32_t length, Zip64Fields& fields)
{
    int32_t consumed = 0;
    while (consumed < length) {
        if (length - consumed < 4)
            return false;
        uint8_t header[4];
        if (!in.ReadExact(header, 4))
            return false;
        const uint16_t id = Get16(header);
        const int32_t size = Get16(header + 2);
        consumed += 4 + size;
        if (consumed > length)
            return false;
        if (id != kZip64ExtraId) {
            if (!in.Seek(size, Stream::FromCurrent))
                return false;
            continue;
        }
        uint8_t block[65535];
        if (!in.ReadExact(block, size))
            return false;
        // A value missing from the block stops taking further values.
        for (int32_t i = 0; i < fields.count && 8 * (i + 1) <= size; ++i)
            *fields.values[i] = Get64(block + 8 * i);
    }
    return true;
}

// The shared header fields (ZipRecords.h) into a ZipEntry or a LocalHeader;
// the 32-bit sizes as stored (kNeedsZip64: in the zip64 block).
template <typename Header>
void ZipGetSharedHeaderFields(const uint8_t* fields, Header& out, uint32_t& compressed, uint32_t& uncompressed)
{
    using namespace LocalField;
    out.versionNeeded = uint16_t(GetField(fields, kVersionNeeded));
    out.flags = uint16_t(GetField(fields, kFlags));
    out.method = uint16_t(GetField(fields, kMethod));
    out.modifiedTime = uint16_t(GetField(fields, kTime));
    out.modifiedDate = uint16_t(GetField(fields, kDate));
    out.crc32 = uint32_t(GetField(fields, kCrc32));
    compressed = uint32_t(GetField(fields, kCompressedSize));
    uncompressed = uint32_t(GetField(fields, kUncompressedSize));
}

}  // namespace

uint64_t GetField(const uint8_t* record, RecordField field)
{
    const uint8_t* at = record + field.offset;
    return field.size == 2 ? Get16(at) : field.size == 4 ? Get32(at) : Get64(at);
}

void SetField(uint8_t* record, RecordField field, uint64_t value)
{
    for (int32_t i = 0; i < field.size; ++i)
        record[field.offset + i] = uint8_t(value >> (8 * i));
}

void RecordWriter::Put(uint64_t value, int32_t n)
{
    uint8_t bytes[8];
    for (int32_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    PutBytes(bytes, n);
}

void RecordWriter::PutBytes(const void* bytes, int32_t n)
{
    if (n > 0)
        bytes_.Append(static_cast<const uint8_t*>(bytes), n);
}

bool ReadCentralHeader(Stream& in, ZipEntry& entry)
{
    using namespace CentralField;
    // The signature was read by the caller; the record is laid out from it.
    uint8_t record[kCentralHeaderSize];
    if (!in.ReadExact(record + 4, kCentralHeaderSize - 4))
        return false;
    entry.versionMadeBy = uint16_t(GetField(record, kVersionMadeBy));
    uint32_t compressed = 0;
    uint32_t uncompressed = 0;
    ZipGetSharedHeaderFields(record + kCentralSharedShift, entry, compressed, uncompressed);
    entry.nameLength = uint16_t(GetField(record, kNameLength));
    entry.extraLength = uint16_t(GetField(record, kExtraLength));
    entry.commentLength = uint16_t(GetField(record, kCommentLength));
    entry.diskNumberStart = uint16_t(GetField(record, kDiskNumberStart));
    entry.internalAttributes = uint16_t(GetField(record, kInternalAttributes));
    entry.externalAttributes = uint32_t(GetField(record, kExternalAttributes));
    const auto offset = uint32_t(GetField(record, kLocalHeaderOffset));

    Array<char> name;
    if (!name.SetCount(entry.nameLength) || !in.ReadExact(name.items, entry.nameLength))
        return false;
    entry.name = String(name.items, entry.nameLength);

    entry.compressedSize = compressed;
    entry.uncompressedSize = uncompressed;
    entry.localHeaderOffset = offset;
    Zip64Fields fields;
    fields.Add(entry.uncompressedSize, uncompressed == kNeedsZip64);
    fields.Add(entry.compressedSize, compressed == kNeedsZip64);
    fields.Add(entry.localHeaderOffset, offset == kNeedsZip64);
    return ReadExtraField(in, entry.extraLength, fields) && in.Seek(entry.commentLength, Stream::FromCurrent);
}

bool ReadLocalHeader(Stream& in, LocalHeader& header, bool skipData)
{
    using namespace LocalField;
    // One read: on an unbuffered file each read is a system call, once per
    // entry opened. The signature was read by the caller.
    uint8_t record[kLocalHeaderSize];
    if (!in.ReadExact(record + 4, kLocalHeaderSize - 4))
        return false;
    uint32_t compressed = 0;
    uint32_t uncompressed = 0;
    ZipGetSharedHeaderFields(record, header, compressed, uncompressed);
    header.nameLength = uint16_t(GetField(record, kNameLength));
    header.extraLength = uint16_t(GetField(record, kExtraLength));
    if (!in.Skip(header.nameLength))
        return false;

    header.compressedSize = compressed;
    header.uncompressedSize = uncompressed;
    Zip64Fields fields;
    fields.Add(header.uncompressedSize, uncompressed == kNeedsZip64);
    fields.Add(header.compressedSize, compressed == kNeedsZip64);
    if (!ReadExtraField(in, header.extraLength, fields))
        return false;
    header.dataPosition = in.Tell();
    if (!skipData)
        return true;
    // A size past any real stream would turn negative as an offset, or
    // overflow the position it is added to.
    return header.dataPosition >= 0 && header.compressedSize <= uint64_t(INT64_MAX - header.dataPosition) &&
           in.Seek(int64_t(header.compressedSize), Stream::FromCurrent);
}

}  // namespace ZipFormat
