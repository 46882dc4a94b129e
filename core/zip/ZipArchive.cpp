// Opening and closing archives, and reading the central directory.
#include "core/zip/ZipArchive.h"

#include "core/io/BufferedStream.h"
#include "core/digest/Md5Stream.h"
#include "core/io/Path.h"
#include "core/zip/ZipRecords.h"

using namespace ZipFormat;

namespace {

constexpr int32_t kDirectoryBufferSize = 8192;

}  // namespace

ZipArchive::ZipArchive() = default;

// The result of Close is lost here, so a caller that must know whether a written archive was
// finished calls Close itself.
ZipArchive::~ZipArchive() { Close(); }

bool ZipArchive::SetBaseFolder(const String& folder)
{
    // ReadDirectory builds the entry keys from the folder, so a change while a source is set would
    // leave the existing keys under the old one.
    if (source_)
        return false;
    baseFolder_ = folder;
    return true;
}

bool ZipArchive::Open(const Ref<Stream>& stream, bool flag)
{
    if (source_ && !Close())
        return false;
    if (!stream)
        return false;
    sourceRef_ = stream;
    return OpenSource(*stream, flag);
}

bool ZipArchive::Open(Stream& stream, bool flag)
{
    if (source_ && !Close())
        return false;
    return OpenSource(stream, flag);
}

bool ZipArchive::OpenSource(Stream& stream, bool flag)
{
    // Seeking is required because the directory is found from the end of the stream, and entries
    // are read by offset.
    if (flag || !(stream.GetCaps() & Stream::CapSeek))
        return false;
    state_ = StateReading;
    baseOffset_ = stream.Tell();
    source_ = &stream;
    entries_.Clear();
    int64_t directoryOffset = 0;
    if (baseOffset_ < 0 || !FindEndRecord(directoryOffset))
        return false;
    // The limit is tested by subtraction because the sum itself could overflow; baseOffset_ is
    // known not to be negative here.
    if (directoryOffset > INT64_MAX - baseOffset_ || !stream.Seek(baseOffset_ + directoryOffset, Stream::FromStart))
        return false;
    directoryPosition_ = baseOffset_ + directoryOffset;
    return ReadDirectory();
}

// The end record lies within the last kEndSearchLimit bytes; the search
// starts at the latest place it can start and moves back one byte at a time.
// Its directory offset comes from the zip64 end record when it says so.
bool ZipArchive::FindEndRecord(int64_t& directoryOffset)
{
    Stream& in = *source_;
    const int64_t size = in.Size();
    if (size < kEndRecordSize)
        return false;
    const int32_t tailSize = int32_t(size < kEndSearchLimit ? size : kEndSearchLimit);
    Array<uint8_t> tail;
    if (!tail.SetCount(tailSize) || !in.Seek(size - tailSize, Stream::FromStart) || !in.ReadExact(tail.items, tailSize))
        return false;
    int32_t found = -1;
    // k is the distance from the end of the tail, so the match nearest the end wins: with tailSize
    // 400, a match at k = 30 gives found = 370.
    for (int32_t k = kEndRecordSize; k <= tailSize && found < 0; ++k)
        if (Get32(tail.items + tailSize - k) == kEndSignature)
            found = tailSize - k;
    if (found < 0)
        return false;
    const auto offset32 = uint32_t(GetField(tail.items + found, EndField::kDirectoryOffset));
    directoryOffset = offset32;
    // Any value but the marker is the offset itself; the marker sends the search on to the zip64
    // records.
    if (offset32 != kNeedsZip64)
        return true;

    // The locator lies right before the end record.
    const int64_t locator = size - tailSize + found - kZip64LocatorSize;
    // One buffer serves both records, so the locator's record offset must be taken out before the
    // zip64 end record overwrites it.
    uint8_t bytes[kZip64EndRecordSize];
    // Without a locator the 32-bit value stands as the offset and the search still succeeds; once
    // its signature has matched, a short read or a bad record is a failure.
    if (locator < 0 || !in.Seek(locator, Stream::FromStart) || !in.ReadExact(bytes, 4) ||
        GetField(bytes, Zip64LocatorField::kSignature) != kZip64LocatorSignature)
        return true;
    if (!in.ReadExact(bytes + 4, kZip64LocatorSize - 4))
        return false;
    const uint64_t recordPosition = GetField(bytes, Zip64LocatorField::kRecordOffset);
    if (recordPosition > uint64_t(INT64_MAX) || !in.Seek(int64_t(recordPosition), Stream::FromStart) ||
        !in.ReadExact(bytes, kZip64EndRecordSize) || GetField(bytes, Zip64EndField::kSignature) != kZip64EndSignature)
        return false;
    const uint64_t offset64 = GetField(bytes, Zip64EndField::kDirectoryOffset);
    if (offset64 > uint64_t(INT64_MAX))
        return false;
    directoryOffset = int64_t(offset64);
    return true;
}

bool ZipArchive::ReadDirectory()
{
    // Reading starts where OpenSource left the source, at the first directory record.
    BufferedStream in(source_, kDirectoryBufferSize);
    Path base;
    if (!baseFolder_.IsEmpty())
        base = baseFolder_;
    for (;;) {
        uint8_t signature[4];
        if (!in.ReadExact(signature, 4))
            return false;
        // The signature is already consumed when a record reader runs. Only an end signature ends
        // the loop with success, at once for an archive without entries; running out of data or an
        // unknown signature fails.
        switch (Get32(signature)) {
        case kCentralHeaderSignature: {
            ZipEntry entry;
            if (!ReadCentralHeader(in, entry))
                return false;
            // Only the key gets the base folder in front; entry.name stays as stored.
            String key = entry.name;
            if (!base.IsEmpty()) {
                Path joined(base);
                joined.Append(entry.name);
                key = joined.GetString();
            }
            auto slot = entries_.FindOrAdd(key);
            if (!slot)
                return false;
            slot.Value() = entry;
            break;
        }
        // A local header met between directory records is read and dropped, adding no entry.
        case kLocalHeaderSignature: {
            LocalHeader header;
            if (!ReadLocalHeader(in, header, true))
                return false;
            break;
        }
        case kEndSignature:
        case kZip64EndSignature:
            return true;
        default:
            return false;
        }
    }
}

const ZipEntry* ZipArchive::GetEntry(int32_t index) const
{
    if (index < 0 || index >= entries_.Count())
        return nullptr;
    return &entries_.EntryAt(index).value;
}

const String& ZipArchive::GetEntryKey(int32_t index) const { return entries_.EntryAt(index).key; }

// The result points into entries_, so it must not be used after Close or another Open.
const ZipEntry* ZipArchive::FindEntry(const String& name) const
{
    const int32_t index = entries_.FindIndex(name);
    return index >= 0 ? &entries_.EntryAt(index).value : nullptr;
}

Md5 ZipArchive::GetDirectoryDigest()
{
    if (!source_ || directoryPosition_ < 0)
        return Md5();
    const int64_t saved = source_->Tell();
    Md5Stream digest(source_);
    if (source_->Seek(directoryPosition_, Stream::FromStart)) {
        uint8_t piece[Stream::PieceSize];
        int32_t got = 0;
        // The pieces are thrown away, since reading through digest is what feeds the hash; a
        // failed read ends the loop like the end of the data.
        while (digest.Read(piece, sizeof(piece), got) && got > 0) {
        }
    }
    Md5 result = digest.GetDigest();
    source_->Seek(saved, Stream::FromStart);
    return result;
}

bool ZipArchive::Close()
{
    // Finish must run before the directory records and the source are let go. Its failure is only
    // reported: everything below is still released.
    const bool result = state_ == StateWriting ? Finish() : true;
    entries_.Free();
    directory_.ReleaseStorage();
    identicalData_.Free();
    // The plain pointer is cleared before the reference, whose release may destroy the stream.
    source_ = nullptr;
    sourceRef_.Reset();
    baseOffset_ = -1;
    directoryPosition_ = -1;
    state_ = StateClosed;
    return result;
}
