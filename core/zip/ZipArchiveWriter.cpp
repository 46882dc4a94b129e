// Writing archives: entries one after the other, then the central directory
// and the end records.
#include <cstring>

#include "core/io/BufferedStream.h"
#include "core/digest/Crc32Stream.h"
#include "core/system/DateTime.h"
#include "core/compression/DeflateStream.h"
#include "core/io/File.h"
#include "core/zip/ZipArchive.h"
#include "core/zip/ZipRecords.h"

using namespace ZipFormat;

namespace {

constexpr int32_t kCopyPieceSize = 65536;
constexpr int32_t kOutputBufferSize = 8192;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kWriterFlags = 0x0802;            // maximum compression, UTF-8 names
constexpr int32_t kMaxNameLength = 65535;
constexpr int32_t kZip64LocalExtraSize = 20;
constexpr int32_t kZip64CentralExtraSize = 32;
// 65535 in a 16-bit count field stands for a count kept in the zip64 record, so the 65535th entry
// already turns zip64 on.
constexpr int32_t kMaxEntriesWithoutZip64 = 65534;

// The 32-bit form of a size or offset. The choice holds for the whole header, not for each value:
// with an offset of 3000000000, a compressed size of 500 is written as kNeedsZip64 too, and the
// 500 goes in the zip64 block.
uint32_t Field32(uint64_t value, bool zip64) { return zip64 ? kNeedsZip64 : uint32_t(value); }

// The shared fields (ZipRecords.h); `fields` is the local record's start or
// the central record's plus kCentralSharedShift.
void SetSharedHeaderFields(uint8_t* fields, const HeaderFields& h, bool zip64)
{
    using namespace LocalField;
    SetField(fields, kVersionNeeded, kVersion);
    SetField(fields, kFlags, h.flags);
    SetField(fields, kMethod, h.method);
    SetField(fields, kTime, h.time);
    SetField(fields, kDate, h.date);
    SetField(fields, kCrc32, h.crc32);
    SetField(fields, kCompressedSize, Field32(h.compressedSize, zip64));
    SetField(fields, kUncompressedSize, Field32(h.uncompressedSize, zip64));
}

// The start of the zip64 extra block both headers carry: its id, its size and
// the two sizes.
void PutZip64ExtraSizes(RecordWriter& out, int32_t extraSize, const HeaderFields& h)
{
    out.Put16(kZip64ExtraId);
    // The stored size leaves out the block's own id and size: 16 for the local block, 28 for the
    // central one.
    out.Put16(uint32_t(extraSize - 4));
    // Uncompressed before compressed, the reverse of the 32-bit fields: ReadExtraField assigns the
    // values by position, so the order must match the reader's.
    out.Put64(h.uncompressedSize);
    out.Put64(h.compressedSize);
}

// zip64 is the caller's choice and not worked out from h, because AddEntry writes this header
// twice and both must have the same length: 30 bytes, the name, and 20 more with zip64.
void PutLocalHeader(RecordWriter& out, const HeaderFields& h, const String& name, bool zip64)
{
    using namespace LocalField;
    // The array starts uninitialized, so each field of the LocalField table has to be set, here or
    // in SetSharedHeaderFields, or stray bytes reach the archive.
    uint8_t record[kLocalHeaderSize];
    SetField(record, kSignature, kLocalHeaderSignature);
    SetSharedHeaderFields(record, h, zip64);
    SetField(record, kNameLength, uint32_t(name.Length()));
    SetField(record, kExtraLength, zip64 ? kZip64LocalExtraSize : 0);
    out.PutBytes(record, kLocalHeaderSize);
    out.PutBytes(name.CStr(), name.Length());
    if (zip64)
        PutZip64ExtraSizes(out, kZip64LocalExtraSize, h);
}

void PutCentralHeader(RecordWriter& out, const HeaderFields& h, const ZipEntry& entry)
{
    // Worked out anew, unlike the local header's choice: sharing may have moved localHeaderOffset
    // back below the threshold, and with small sizes no zip64 block is needed then.
    const bool zip64 = h.NeedsZip64();
    using namespace CentralField;
    uint8_t record[kCentralHeaderSize];
    SetField(record, kSignature, kCentralHeaderSignature);
    SetField(record, kVersionMadeBy, kVersion);
    SetSharedHeaderFields(record + kCentralSharedShift, h, zip64);
    SetField(record, kNameLength, uint32_t(entry.name.Length()));
    SetField(record, kExtraLength, zip64 ? kZip64CentralExtraSize : 0);
    SetField(record, kCommentLength, 0);
    SetField(record, kDiskNumberStart, 0);
    SetField(record, kInternalAttributes, entry.internalAttributes);
    SetField(record, kExternalAttributes, entry.externalAttributes);
    SetField(record, kLocalHeaderOffset, Field32(h.localHeaderOffset, zip64));
    out.PutBytes(record, kCentralHeaderSize);
    out.PutBytes(entry.name.CStr(), entry.name.Length());
    if (zip64) {
        PutZip64ExtraSizes(out, kZip64CentralExtraSize, h);
        out.Put64(h.localHeaderOffset);
        out.Put32(0);                                // disk number start
    }
}

// The zip64 end record and its locator; the directory starts at start.
void PutZip64EndRecords(RecordWriter& out, uint64_t count, uint64_t size, uint64_t start)
{
    uint8_t end[kZip64EndRecordSize] = {};
    SetField(end, Zip64EndField::kSignature, kZip64EndSignature);
    // The value counts what follows the size field, so the 4-byte signature and the 8-byte field
    // itself are left out: 56 - 12 = 44.
    SetField(end, Zip64EndField::kRecordSize, kZip64EndRecordSize - 12);
    SetField(end, Zip64EndField::kVersionMadeBy, kVersionZip64);
    SetField(end, Zip64EndField::kVersionNeeded, kVersionZip64);
    SetField(end, Zip64EndField::kDiskEntries, count);
    SetField(end, Zip64EndField::kTotalEntries, count);
    SetField(end, Zip64EndField::kDirectorySize, size);
    SetField(end, Zip64EndField::kDirectoryOffset, start);
    out.PutBytes(end, kZip64EndRecordSize);
    uint8_t locator[kZip64LocatorSize] = {};
    SetField(locator, Zip64LocatorField::kSignature, kZip64LocatorSignature);
    // The zip64 end record comes right after the directory: with a directory of 300 bytes at 1000
    // it is at 1300.
    SetField(locator, Zip64LocatorField::kRecordOffset, start + size);
    SetField(locator, Zip64LocatorField::kDiskCount, 1);
    out.PutBytes(locator, kZip64LocatorSize);
}

// Counts above 65535 and offsets above 32 bits are in the zip64 records.
void PutEndRecord(RecordWriter& out, uint64_t count, uint64_t size, uint64_t start)
{
    const uint32_t shortCount = count < 65535 ? uint32_t(count) : 65535;
    uint8_t end[kEndRecordSize] = {};
    SetField(end, EndField::kSignature, kEndSignature);
    SetField(end, EndField::kDiskEntries, shortCount);
    SetField(end, EndField::kTotalEntries, shortCount);
    SetField(end, EndField::kDirectorySize, uint32_t(size));
    // A start of 3000000000 is above kZip64Threshold, so Finish writes the zip64 records, yet it
    // still fits here and is stored as it is.
    SetField(end, EndField::kDirectoryOffset, start > 0xFFFFFFFFu ? kNeedsZip64 : uint32_t(start));
    out.PutBytes(end, kEndRecordSize);
}

}  // namespace

bool ZipArchive::Create(const String& path)
{
    if (source_ && !Close())
        return false;
    state_ = StateWriting;
    File* file = new File;
    if (!file)
        return false;
    sourceRef_ = file;
    source_ = file;
    baseOffset_ = 0;
    entriesWritten_ = 0;
    zip64Needed_ = false;
    directory_.Clear();
    identicalData_.Clear();
    // Readable too: equal data is only shared after comparing the bytes.
    return file->Open(path, File::ModeRead | File::ModeWrite | File::ModeCreate | File::ModeTruncate, File::ShareRead);
}

void ZipArchive::AddStoredExtension(const String& extension)
{
    // The dot keeps the match to a whole extension: "png" becomes ".png", which "a.png" ends with
    // and "apng" does not.
    storedExtensions_.Add(extension.StartsWith('.') ? extension : "." + extension);
}

bool ZipArchive::AddFile(const String& name, int64_t modifiedTime, Stream& source, bool encrypted)
{
    DateTime time;
    time.FromUnixTime(modifiedTime);
    ZipEntry entry;
    entry.name = name;
    entry.modifiedDate = time.ToDosDate();
    entry.modifiedTime = time.ToDosTime();
    return AddEntry(entry, source, encrypted);
}

// Writes a provisional local header, the data, the same header again with the real values, then
// the central header into directory_, which Finish appends to the output. The source is read only
// once, so its CRC-32 and compressed size are known only after the data is written.
bool ZipArchive::AddEntry(const ZipEntry& entry, Stream& source, bool encrypted)
{
    if (state_ != StateWriting || !source_ || !(source_->GetCaps() & Stream::CapOpen) ||
        entry.name.Length() > kMaxNameLength)
        return false;
    int32_t level = level_;
    for (const String& extension : storedExtensions_)
        if (entry.name.EndsWith(extension))
            level = LevelStored;

    // With shared data several central entries can point at one local header, whose name could fit
    // only one of them, so the local name is left empty.
    const String localName = (options_ & (OptionNoLocalNames | OptionShareIdenticalData)) ? String() : entry.name;
    const int64_t sourceSize = source.Size();
    HeaderFields header{};
    header.flags = uint16_t(kWriterFlags | (encrypted ? kFlagEncrypted : 0));
    header.method = level == LevelStored ? kMethodStored : kMethodDeflated;
    header.time = entry.modifiedTime;
    header.date = entry.modifiedDate;
    // An estimate for the zip64 choice below; WriteEntryData replaces it. A negative size counts
    // as 0, so such a source gets a zip64 block only if the offset already calls for one.
    header.uncompressedSize = sourceSize >= 0 ? uint64_t(sourceSize) : 0;
    const int64_t localOffset = source_->Tell();
    if (localOffset < 0)
        return false;
    header.localHeaderOffset = uint64_t(localOffset);

    const bool zip64Local = header.NeedsZip64();
    RecordWriter record;
    PutLocalHeader(record, header, localName, zip64Local);
    if (!source_->WriteAll(record.Data(), record.Size()))
        return false;
    const uint64_t dataOffset = uint64_t(localOffset) + uint64_t(record.Size());
    if (!WriteEntryData(source, level, header.crc32, header.compressedSize, header.uncompressedSize))
        return false;

    // The header is written again with the final CRC-32 and sizes. It cannot
    // grow: data that outgrew a header written without a zip64 block fails.
    const bool zip64Final = header.NeedsZip64();
    // A larger header would overwrite the first 20 bytes of the data. This is reached when a
    // source without a known size passes 2147483646 bytes, or when compression makes data just
    // under that limit grow past it.
    if (zip64Final && !zip64Local)
        return false;
    // The end of the data is kept before seeking back, because the next entry or the central
    // directory has to go on from there.
    const int64_t end = source_->Tell();
    record.Clear();
    PutLocalHeader(record, header, localName, zip64Local);
    if (end < 0 || !source_->Seek(localOffset, Stream::FromStart) || !source_->WriteAll(record.Data(), record.Size()) ||
        !source_->Seek(end, Stream::FromStart))
        return false;

    if (options_ & OptionShareIdenticalData) {
        uint64_t shared = header.localHeaderOffset;
        if (!ShareIdenticalData(header, dataOffset, shared))
            return false;
        header.localHeaderOffset = shared;
    }
    record.Clear();
    PutCentralHeader(record, header, entry);
    if (!directory_.WriteAll(record.Data(), record.Size()))
        return false;
    ++entriesWritten_;
    if (zip64Local || header.NeedsZip64() || entriesWritten_ > kMaxEntriesWithoutZip64)
        zip64Needed_ = true;
    return true;
}

// Copies source to the output and gives back its CRC-32 and both sizes. Stored data is summed by
// Crc32Stream as it is read, deflated data by the compressor itself.
bool ZipArchive::WriteEntryData(Stream& source, int32_t level, uint32_t& crc, uint64_t& compressedSize,
                                uint64_t& uncompressedSize)
{
    Array<uint8_t> piece;
    if (!piece.SetCount(kCopyPieceSize))
        return false;
    const int64_t total = source.Size();
    int32_t lastPercent = -1;
    uint64_t consumed = 0;
    const int64_t start = source_->Tell();
    if (level == LevelStored) {
        Crc32Stream checked(&source);
        for (;;) {
            int32_t got = 0;
            if (!checked.Read(piece.items, kCopyPieceSize, got))
                return false;
            if (got == 0)
                break;
            if (!source_->WriteAll(piece.items, got))
                return false;
            consumed += uint64_t(got);
            ReportProgress(consumed, total, lastPercent);
        }
        crc = checked.GetCrc();
        compressedSize = uncompressedSize = consumed;
        return true;
    }
    BufferedStream buffered(source_, kOutputBufferSize);
    DeflateStream deflate(&buffered, Deflate::FormatRawCrc, level);
    for (;;) {
        int32_t got = 0;
        if (!source.Read(piece.items, kCopyPieceSize, got))
            return false;
        if (got == 0)
            break;
        if (!deflate.WriteAll(piece.items, got))
            return false;
        consumed += uint64_t(got);
        ReportProgress(consumed, total, lastPercent);
    }
    // Both steps come before Tell, and in this order: Close ends the deflate stream into the
    // buffer, Flush moves what the buffer holds to source_. Measured earlier, compressedSize would
    // come out short.
    if (!deflate.Close() || !buffered.Flush())
        return false;
    const int64_t end = source_->Tell();
    if (start < 0 || end < start)
        return false;
    crc = deflate.Compressor().GetChecksum();
    uncompressedSize = deflate.Compressor().TotalIn();
    compressedSize = uint64_t(end - start);
    return true;
}

// Invokes progress_ only when the whole percent changes; last starts at -1, so 0 is reported as
// well. Of 1000000 bytes, 65536 give 6 and 131072 give 13. Without a known total nothing is
// reported.
void ZipArchive::ReportProgress(uint64_t consumed, int64_t total, int32_t& last)
{
    if (total <= 0)
        return;
    const int32_t percent = int32_t(consumed * 100 / uint64_t(total));
    if (percent != last) {
        last = percent;
        progress_.Invoke(percent);
    }
}

// Equal CRC-32 and sizes do not make equal data: the bytes of each earlier
// candidate are compared before its copy replaces the new one.
bool ZipArchive::ShareIdenticalData(const HeaderFields& header, uint64_t dataOffset, uint64_t& sharedOffset)
{
    DataKey key{};
    // Method and flags are part of the key because a shared local header has to agree with each
    // central header that points to it.
    key.crc32 = header.crc32;
    key.method = header.method;
    key.flags = header.flags;
    key.compressedSize = header.compressedSize;
    key.uncompressedSize = header.uncompressedSize;
    for (int32_t i = identicalData_.FindIndex(key); i >= 0; i = identicalData_.NextEqual(i)) {
        const DataCopy& copy = identicalData_.EntryAt(i).value;
        bool same = false;
        if (!SameBytes(copy.dataOffset, dataOffset, header.compressedSize, same))
            return false;
        if (same) {
            // The duplicate goes: the output ends again where this entry began.
            sharedOffset = copy.localHeaderOffset;
            return source_->Seek(int64_t(header.localHeaderOffset), Stream::FromStart) && source_->Truncate();
        }
    }
    auto slot = identicalData_.Insert(key);
    if (!slot)
        return false;
    slot.Value() = DataCopy{header.localHeaderOffset, dataOffset};
    return true;
}

// Compares two ranges of the output piece by piece, up to the first difference, then puts the
// position back where it was, so that writing can go on. An empty range counts as equal. The
// return value tells only whether seeking and reading worked; the answer is in same.
bool ZipArchive::SameBytes(uint64_t a, uint64_t b, uint64_t size, bool& same)
{
    const int64_t end = source_->Tell();
    uint8_t left[Stream::PieceSize];
    uint8_t right[Stream::PieceSize];
    same = true;
    for (uint64_t done = 0; done < size && same;) {
        const int32_t n = int32_t(size - done < uint64_t(Stream::PieceSize) ? size - done : Stream::PieceSize);
        if (!source_->Seek(int64_t(a + done), Stream::FromStart) || !source_->ReadExact(left, n) ||
            !source_->Seek(int64_t(b + done), Stream::FromStart) || !source_->ReadExact(right, n))
            return false;
        same = memcmp(left, right, size_t(n)) == 0;
        done += uint64_t(n);
    }
    return source_->Seek(end, Stream::FromStart);
}

bool ZipArchive::Finish()
{
    if (!source_ || !(source_->GetCaps() & Stream::CapOpen))
        return false;
    const int64_t start = source_->Tell();
    if (start < 0)
        return false;
    if (uint64_t(start) > kZip64Threshold)
        zip64Needed_ = true;
    // Taken before the end records are appended to directory_, since the stored size covers the
    // central headers alone.
    const uint64_t size = uint64_t(directory_.GetSize());
    const uint64_t count = uint64_t(entriesWritten_);
    RecordWriter record;
    if (zip64Needed_)
        PutZip64EndRecords(record, count, size, uint64_t(start));
    PutEndRecord(record, count, size, uint64_t(start));
    // The end records join directory_ so that one copy carries everything to the output; the
    // rewind makes that copy begin at the first central header.
    if (!directory_.WriteAll(record.Data(), record.Size()) || !directory_.Rewind() ||
        !source_->CopyFrom(directory_, -1))
        return false;
    // A close that fails may have lost data: the archive is not whole then.
    return source_->Close();
}
