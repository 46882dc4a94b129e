// Opening one entry of a read archive as a stream.
#include "core/compression/InflateStream.h"
#include "core/zip/ZipArchive.h"
#include "core/zip/ZipRecords.h"

using namespace ZipFormat;

namespace {

// Owns a stream until it is handed on.
class PendingSource {
public:
    PendingSource(Stream* stream, bool owned) : stream_(stream), owned_(owned) {}
    ~PendingSource()
    {
        if (owned_)
            delete stream_;
    }
    Stream* Release()
    {
        owned_ = false;
        return stream_;
    }

private:
    Stream* stream_;
    bool owned_;
};

}  // namespace

Ref<Stream> ZipArchive::OpenEntry(const String& name, const ZipKeys* keys)
{
    if (!source_ || state_ != StateReading)
        return Ref<Stream>();
    return OpenEntryOn(source_, false, name, keys);
}

Ref<Stream> ZipArchive::OpenEntryCloned(const String& name, const ZipKeys* keys)
{
    if (!source_ || state_ != StateReading)
        return Ref<Stream>();
    Stream* clone = source_->Clone();
    if (!clone)
        return Ref<Stream>();
    return OpenEntryOn(clone, true, name, keys);
}

Ref<Stream> ZipArchive::OpenEntryOn(Stream* stream, bool owned, const String& name, const ZipKeys* keys)
{
    PendingSource pending(stream, owned);
    ZipKeys state;
    if (keys)
        state.Set(keys->words);
    const ZipEntry* entry = FindEntry(name);
    if (!entry)
        return Ref<Stream>();

    // The local signature is neither read nor checked; sizes and the CRC-32
    // come from the central directory.
    const uint64_t offset = entry->localHeaderOffset + 4;
    if (offset < entry->localHeaderOffset || offset > uint64_t(INT64_MAX - baseOffset_) ||
        !stream->Seek(baseOffset_ + int64_t(offset), Stream::FromStart))
        return Ref<Stream>();
    LocalHeader header;
    if (!ReadLocalHeader(*stream, header, false))
        return Ref<Stream>();
    // A size that no stream position can reach is a damaged record, and so
    // is a local method that contradicts the directory: readers that trust
    // one or the other would give different bytes.
    if ((header.method != kMethodStored && header.method != kMethodDeflated) || header.method != entry->method ||
        entry->uncompressedSize > uint64_t(INT64_MAX))
        return Ref<Stream>();

    const bool encrypted = header.flags & kFlagEncrypted;
    if (encrypted) {
        uint8_t check[kEncryptionHeaderSize];
        if (!stream->ReadExact(check, kEncryptionHeaderSize))
            return Ref<Stream>();
        state.Decrypt(check, kEncryptionHeaderSize);
        const uint8_t expected = (header.flags & kFlagDataDescriptor) ? uint8_t(entry->modifiedTime >> 8)
                                                                       : uint8_t(entry->crc32 >> 24);
        if (check[kEncryptionHeaderSize - 1] != expected)
            return Ref<Stream>();
    }

    void* memory = InflateStream::Allocate();
    if (!memory)
        return Ref<Stream>();
    const Inflate::Format format = header.method == kMethodStored ? Inflate::FormatStored : Inflate::FormatRawCrc;
    InflateStream* inflate = new (memory) InflateStream(format);
    Ref<Stream> result(inflate);
    Inflate& decoder = inflate->Decoder();
    decoder.SetExpectedChecksum(entry->crc32);
    // The whole size, also from 2 GiB on: a stored entry copies exactly this many bytes.
    decoder.SetStoredSize(int64_t(entry->uncompressedSize));
    // The entry stream deletes an owned source from here on, even when this fails.
    if (!inflate->SetSource(pending.Release(), encrypted ? state.words : nullptr, owned))
        return Ref<Stream>();
    return result;
}
