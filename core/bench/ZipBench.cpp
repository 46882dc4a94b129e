// Opening an archive of 10,000 deflated script-like entries and reading every
// entry whole, from a file and from memory, against minizip (zlib's contrib
// reader, the system's 32-bit library) doing the same in the same program.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/zip/ZipArchive.h"

namespace {

// Times two zip readers on one generated archive, each reading it from a file and from memory.
// Archive() builds the archive on its first call and hands the same object to the four benchmarks,
// which test its ok flag before their timed loops. The engine's runs go through OpenAndReadAll and
// minizip's through MinizipReadAll; both fail unless the entry count equals kEntries. For its
// memory run minizip calls back into the Memory functions, which serve BenchArchive's bytes.
// Report turns the iterations into rates.
constexpr int32_t kEntries = 10000;

// The archive, written once per run by the engine's writer at level 6.
struct BenchArchive {
    std::string path;
    std::string bytes;
    // Sum of the uncompressed entry sizes, from which Report derives the byte rate.
    int64_t plainBytes = 0;
    // Set last, so it stays false when a step of the constructor returns early.
    bool ok = false;

    BenchArchive()
    {
        // The random number makes it unlikely that two runs at once write to, or remove, the same
        // file.
        path = (std::filesystem::temp_directory_path() / ("engine-zip-bench-" + std::to_string(std::random_device()()) + ".zip")).string();
        ZipArchive archive;
        if (!archive.Create(String(path.c_str())))
            return;
        archive.SetLevel(6);
        // The fixed seed gives the generator the same sequence in each run.
        std::mt19937 random(17);
        std::string text;
        char line[160];
        for (int32_t i = 0; i < kEntries; ++i) {
            text.clear();
            // 4 to 43 lines of at most 60 characters, so an entry stays under 3 KB and a line fits
            // its buffer.
            const int lines = 4 + int(random() % 40);
            for (int n = 0; n < lines; ++n) {
                std::snprintf(line, sizeof(line), "    local v%u = Vector3(%u, %u.%02u) + m_item%d; // step %d\n",
                              unsigned(random() % 50), unsigned(random() % 1000), unsigned(random() % 10),
                              unsigned(random() % 100), i, n);
                text += line;
            }
            plainBytes += int64_t(text.size());
            MemoryStream source = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
            // A hundred entries share a folder: entry 1234 becomes Plugins/Pack12/Item1234.script.
            const std::string name = "Plugins/Pack" + std::to_string(i / 100) + "/Item" + std::to_string(i) + ".script";
            if (!archive.AddFile(String(name.c_str()), 1700000000, source, false))
                return;
        }
        // The archive has to be closed before the file is read back, so that bytes holds the
        // finished archive.
        if (!archive.Close())
            return;
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = true;
    }
    ~BenchArchive() { std::remove(path.c_str()); }
};

// The static is built once and destroyed at program exit, when its destructor removes the file.
// The benchmarks call this ahead of their loops, so building it is not timed.
const BenchArchive& Archive()
{
    static const BenchArchive archive;
    return archive;
}

// Opens the archive on the stream and reads each entry to its end.
bool OpenAndReadAll(Stream& source)
{
    ZipArchive archive;
    if (!archive.Open(source))
        return false;
    static char piece[65536];
    for (int32_t i = 0; i < archive.GetEntryCount(); ++i) {
        Ref<Stream> entry = archive.OpenEntry(archive.GetEntryKey(i), nullptr);
        if (!entry)
            return false;
        int32_t got = 0;
        // The end shows as a successful read with got at 0, so an entry takes one more call after
        // its last data.
        do {
            if (!entry->Read(piece, sizeof(piece), got))
                return false;
        } while (got > 0);
    }
    return archive.GetEntryCount() == kEntries;
}

void Report(benchmark::State& state)
{
    // Counts plain bytes, not archive bytes, so the rate is that of the output both readers
    // produce.
    state.SetBytesProcessed(int64_t(state.iterations()) * Archive().plainBytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}

void BM_ZipOpenAndReadAllFromFile(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    for (auto _ : state) {
        // Constructed inside the loop so that opening the file is timed, as unzOpen64 is in the
        // minizip run.
        File file(String(Archive().path.c_str()), "r");
        if (!OpenAndReadAll(file))
            state.SkipWithError("read failed");
    }
    Report(state);
}

void BM_ZipOpenAndReadAllFromMemory(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    const std::string& bytes = Archive().bytes;
    for (auto _ : state) {
        MemoryStream memory = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        if (!OpenAndReadAll(memory))
            state.SkipWithError("read failed");
    }
    Report(state);
}

// minizip over the archive's bytes in memory: its file functions on a buffer.
struct MemoryFile {
    const std::string* bytes;
    // Never exceeds the size of bytes: MemorySeek refuses such a target and MemoryRead stops at
    // the end.
    uint64_t position;
};

// The opaque pointer is the archive's string; the name minizip passes is ignored. MemoryClose
// frees the cursor made here, not the string.
voidpf MemoryOpen(voidpf opaque, const void*, int) { return new MemoryFile{static_cast<const std::string*>(opaque), 0}; }

uLong MemoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryFile& file = *static_cast<MemoryFile*>(stream);
    const uint64_t left = file.bytes->size() - file.position;
    // A read near the end is cut short: with 10 bytes left, a request for 20 copies 10 and returns
    // 10.
    const uLong count = uLong(size < left ? size : left);
    std::memcpy(buffer, file.bytes->data() + file.position, count);
    file.position += count;
    return count;
}

ZPOS64_T MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    MemoryFile& file = *static_cast<MemoryFile*>(stream);
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                          : origin == ZLIB_FILEFUNC_SEEK_CUR ? file.position
                                                             : file.bytes->size();
    // A target exactly at the end is allowed. One beyond it fails and leaves the position alone,
    // which keeps MemoryRead's subtraction from wrapping.
    if (base + offset > file.bytes->size())
        return -1;
    file.position = base + offset;
    return 0;
}

int MemoryClose(voidpf, voidpf stream)
{
    delete static_cast<MemoryFile*>(stream);
    return 0;
}

int MemoryError(voidpf, voidpf) { return 0; }

// Opens the archive with minizip and reads each entry to its end.
bool MinizipReadAll(unzFile archive)
{
    if (!archive)
        return false;
    static char piece[65536];
    int32_t entries = 0;
    bool ok = true;
    // The loop stops on the end of the list and on an error alike; the final count tells an early
    // stop from a full pass.
    for (int status = unzGoToFirstFile(archive); ok && status == UNZ_OK; status = unzGoToNextFile(archive)) {
        ok = unzOpenCurrentFile(archive) == UNZ_OK;
        int got = 0;
        while (ok && (got = unzReadCurrentFile(archive, piece, sizeof(piece))) > 0) {
        }
        // A negative got is a read error. Closing an entry that was read whole also reports a CRC
        // mismatch.
        ok = ok && got == 0 && unzCloseCurrentFile(archive) == UNZ_OK;
        ++entries;
    }
    // The handle is closed here on success and failure, so callers pass it in and forget it.
    unzClose(archive);
    return ok && entries == kEntries;
}

void BM_MinizipOpenAndReadAllFromFile(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    for (auto _ : state)
        if (!MinizipReadAll(unzOpen64(Archive().path.c_str())))
            state.SkipWithError("minizip failed");
    Report(state);
}

void BM_MinizipOpenAndReadAllFromMemory(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    // Zeroed first, so the write callback stays null; the archive is only read.
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    // The cast drops const only because the field is a plain void pointer; the callbacks do not
    // modify the string.
    functions.opaque = const_cast<std::string*>(&Archive().bytes);
    for (auto _ : state)
        if (!MinizipReadAll(unzOpen2_64("memory", &functions)))
            state.SkipWithError("minizip failed");
    Report(state);
}

}  // namespace

// Whichever benchmark runs first builds the archive, before its loop, so running a subset does not
// move that cost into a timing.
BENCHMARK(BM_ZipOpenAndReadAllFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipOpenAndReadAllFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinizipOpenAndReadAllFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinizipOpenAndReadAllFromMemory)->Unit(benchmark::kMillisecond);
