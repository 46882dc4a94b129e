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

}  // namespace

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
    uint8_t fixed[42];
    if (!in.ReadExact(fixed, 12) || !in.ReadExact(fixed + 12, 12) || !in.ReadExact(fixed + 24, 10) ||
        !in.ReadExact(fixed + 34, 8))
        return false;
    entry.versionMadeBy = Get16(fixed);
    entry.versionNeeded = Get16(fixed + 2);
    entry.flags = Get16(fixed + 4);
    entry.method = Get16(fixed + 6);
    entry.modifiedTime = Get16(fixed + 8);
    entry.modifiedDate = Get16(fixed + 10);
    entry.crc32 = Get32(fixed + 12);
    const uint32_t compressed = Get32(fixed + 16);
    const uint32_t uncompressed = Get32(fixed + 20);
    entry.nameLength = Get16(fixed + 24);
    entry.extraLength = Get16(fixed + 26);
    entry.commentLength = Get16(fixed + 28);
    entry.diskNumberStart = Get16(fixed + 30);
    entry.internalAttributes = Get16(fixed + 32);
    entry.externalAttributes = Get32(fixed + 34);
    const uint32_t offset = Get32(fixed + 38);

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
    // One read: on an unbuffered file each read is a system call, once per entry opened.
    uint8_t fixed[26];
    if (!in.ReadExact(fixed, 26))
        return false;
    header.versionNeeded = Get16(fixed);
    header.flags = Get16(fixed + 2);
    header.method = Get16(fixed + 4);
    header.modifiedTime = Get16(fixed + 6);
    header.modifiedDate = Get16(fixed + 8);
    header.crc32 = Get32(fixed + 10);
    const uint32_t compressed = Get32(fixed + 14);
    const uint32_t uncompressed = Get32(fixed + 18);
    header.nameLength = Get16(fixed + 22);
    header.extraLength = Get16(fixed + 24);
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
    // A size past any real stream would turn negative as an offset.
    return header.compressedSize <= uint64_t(INT64_MAX) && in.Seek(int64_t(header.compressedSize), Stream::FromCurrent);
}

}  // namespace ZipFormat
