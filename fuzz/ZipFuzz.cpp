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
// rely on: every listed entry is found again by its key, a stored entry read
// to a successful end delivered exactly its size, and an entry rewound after
// it was read (to its end, to a failure or to the byte limit) reads the same
// bytes with the same outcome again.
#include <cstddef>
#include <cstdint>

#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "core/zip/ZipArchive.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kMaxEntriesRead = 32;
constexpr int64_t kMaxBytesPerEntry = 1 << 20;

// The slicing tables of CRC32 are filled by Core start-up, which this target
// does not run; without them every entry of more than a few bytes would fail
// its CRC-32 check and no read would reach a successful end.
const bool g_crcTablesReady = (Crc32InitTables(), true);

// How one pass over an entry went: the bytes delivered (their count and
// CRC-32) and how it stopped.
struct Pass {
    enum Outcome { End, Failed, Limit } outcome = End;
    int64_t total = 0;
    uint32_t crc = 0;
    bool operator==(const Pass&) const = default;
};

// Reads an entry to its end, a failure or the byte limit.
Pass ReadThrough(Stream& stream, const ZipEntry& entry)
{
    Pass pass;
    uint8_t piece[4096];
    while (pass.total < kMaxBytesPerEntry) {
        int32_t got = 0;
        if (!stream.Read(piece, sizeof(piece), got)) {
            pass.outcome = Pass::Failed;
            return pass;
        }
        FuzzCheck(got >= 0 && got <= int32_t(sizeof(piece)));
        if (got == 0) {
            if (entry.method == 0)
                FuzzCheck(uint64_t(pass.total) == entry.uncompressedSize);
            return pass;
        }
        pass.crc = CRC32(piece, uint32_t(got), pass.crc);
        pass.total += got;
    }
    pass.outcome = Pass::Limit;
    return pass;
}

// Reads an entry, then again after a rewind, which restarts its data and
// its decryption.
void ReadEntry(ZipArchive& archive, int32_t index, const ZipKeys* keys, bool cloned)
{
    const ZipEntry* entry = archive.GetEntry(index);
    FuzzCheck(entry != nullptr);
    const String& key = archive.GetEntryKey(index);
    FuzzCheck(archive.FindEntry(key) == entry);
    Ref<Stream> stream = cloned ? archive.OpenEntryCloned(key, keys) : archive.OpenEntry(key, keys);
    if (!stream)
        return;
    const Pass first = ReadThrough(*stream, *entry);
    FuzzCheck(stream->Rewind());
    FuzzCheck(ReadThrough(*stream, *entry) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 24))
        return 0;
    if (!g_crcTablesReady)
        __builtin_trap();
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
