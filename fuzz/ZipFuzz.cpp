// Fuzz target: the ZIP archive reader on arbitrary bytes — the end-record
// search, the zip64 records, the central directory and its extra fields, the
// local headers and the entry streams (stored, deflated, encrypted).
//
// The first byte chooses how the archive is opened: bit 0 puts the open
// position after a prefix of the second byte's length (offsets then count
// from there), bit 1 gives the empty password's keys explicitly, bit 2 sets a
// base folder. The rest is the stream.
//
// Besides the sanitizers' checks it traps when the reader breaks what callers
// rely on: every listed entry is found again by its key, and a stored entry
// read to a successful end delivered exactly its size.
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/zip/ZipArchive.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kMaxEntriesRead = 32;
constexpr int64_t kMaxBytesPerEntry = 1 << 20;

// Reads an entry to its end or to the byte limit.
void ReadEntry(ZipArchive& archive, int32_t index, const ZipKeys* keys, bool cloned)
{
    const ZipEntry* entry = archive.GetEntry(index);
    FuzzCheck(entry != nullptr);
    const String& key = archive.GetEntryKey(index);
    FuzzCheck(archive.FindEntry(key) == entry);
    Ref<Stream> stream = cloned ? archive.OpenEntryCloned(key, keys) : archive.OpenEntry(key, keys);
    if (!stream)
        return;
    uint8_t piece[4096];
    int64_t total = 0;
    while (total < kMaxBytesPerEntry) {
        int32_t got = 0;
        if (!stream->Read(piece, sizeof(piece), got))
            return;
        FuzzCheck(got >= 0 && got <= int32_t(sizeof(piece)));
        if (got == 0) {
            if (entry->method == 0)
                FuzzCheck(uint64_t(total) == entry->uncompressedSize);
            return;
        }
        total += got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 24))
        return 0;
    const uint8_t how = data[0];
    const int32_t prefix = (how & 1) ? data[1] : 0;
    MemoryStream stream = MemoryStream::FromBuffer(data + 2, int32_t(size - 2));
    if (!stream.Seek(prefix, Stream::FromStart))
        return 0;
    ZipArchive archive;
    if (how & 4)
        archive.SetBaseFolder(String("base/"));
    const ZipKeys keys;
    if (!archive.Open(stream))
        return 0;
    archive.GetDirectoryDigest();
    const int32_t count = archive.GetEntryCount();
    FuzzCheck(archive.GetEntry(count) == nullptr);
    for (int32_t i = 0; i < count && i < kMaxEntriesRead; ++i)
        ReadEntry(archive, i, (how & 2) ? &keys : nullptr, (i & 1) != 0);
    archive.Close();
    return 0;
}
