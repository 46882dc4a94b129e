/*
 * Checks that ZipArchive lists, finds, opens and decodes entries correctly, and that it refuses
 * archives it cannot read. Most tests take a fixture archive and compare it with its manifest:
 * name.names holds the entry names in order, and name.expected/N the bytes of entry N.
 * ExpectArchive runs that comparison through ExpectEntries, while MemoryArchive wraps bytes that a
 * test may cut, damage or build by hand first. For entries of gigabytes, HugeStoredArchive keeps
 * only the headers in memory and produces the data as it is read.
 */
#include "core/zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/tests/ZipTestSupport.h"

namespace {

using ZipTest::ReadFile;
using ZipTest::ReadLines;
using ZipTest::ReadRest;

// Feeds the bytes up to the terminating zero, in order, on top of whatever state the keys already
// have. Start from fresh ZipKeys for each password.
void SetPassword(ZipKeys& keys, const char* password)
{
    for (const char* c = password; *c; ++c)
        keys.Update(uint8_t(*c));
}

// An archive over bytes held by the test.
struct MemoryArchive {
    // Members are initialised in the order of their declaration, so bytes must stay declared
    // before stream, which is built from its address. The parameter has been moved from by then,
    // so stream has to use bytes.
    explicit MemoryArchive(std::string data) : bytes(std::move(data)), stream(MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()))) {}
    // The archive is taken to begin at the stream's current position. Seeking first makes that
    // position explicit and lets a test call Open again with another start.
    bool Open(int64_t at = 0)
    {
        stream.Seek(at, Stream::FromStart);
        return archive.Open(stream);
    }
    // Destruction runs the other way round: the archive goes first, while its stream and the bytes
    // still exist.
    std::string bytes;
    MemoryStream stream;
    ZipArchive archive;
};

// Each entry of the archive, in order, against the fixture's manifest.
void ExpectEntries(ZipArchive& archive, const TestFolder& fixtures, const std::string& name, bool cloned)
{
    const std::vector<std::string> names = ReadLines(fixtures / (name + ".names"));
    // A failed ASSERT leaves this helper only, not the test that called it. Here it keeps the loop
    // from running past either list.
    ASSERT_EQ(archive.GetEntryCount(), int32_t(names.size())) << name;
    for (int32_t i = 0; i < int32_t(names.size()); ++i) {
        const ZipEntry* entry = archive.GetEntry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->name.CStr()), names[size_t(i)]) << name;
        const std::string expected = ReadFile(fixtures / (name + ".expected/" + std::to_string(i)));
        // Both routes must give the same bytes: one reads through the archive's own source, the
        // other through a clone of it.
        Ref<Stream> stream = cloned ? archive.OpenEntryCloned(entry->name, nullptr) : archive.OpenEntry(entry->name, nullptr);
        ASSERT_TRUE(stream) << name << " " << names[size_t(i)];
        // A stream of an empty entry reports -1 instead of 0.
        EXPECT_EQ(stream->Size(), expected.empty() ? -1 : int64_t(expected.size()));
        // Starting from false means that ReadRest has to set it for the check below to pass.
        bool ok = false;
        EXPECT_EQ(ReadRest(*stream, ok), expected) << name << " " << names[size_t(i)];
        EXPECT_TRUE(ok) << name << " " << names[size_t(i)];
    }
}

// Each entry through the archive's own source and through clones, with the
// archive on a file and in memory.
void ExpectArchive(const TestFolder& fixtures, const std::string& name)
{
    // Adds the archive's name to each failure reported from the helpers, which many archives
    // share.
    SCOPED_TRACE(name);
    ZipArchive fromFile;
    ASSERT_TRUE(fromFile.Open(Ref<Stream>(new File(fixtures.Path(name + ".zip"), "r"))));
    EXPECT_EQ(fromFile.GetState(), ZipArchive::StateReading);
    ExpectEntries(fromFile, fixtures, name, false);
    ExpectEntries(fromFile, fixtures, name, true);

    // For the archive in memory only the cloned route is run.
    MemoryArchive memory(ReadFile(fixtures / (name + ".zip")));
    ASSERT_TRUE(memory.Open());
    ExpectEntries(memory.archive, fixtures, name, true);
}

// Written by Python's zipfile or record by record; the expected bytes are
// unzip -p's where Info-ZIP is installed.
TEST(ZipArchive, EveryEntryReadsBackFromFileAndMemory)
{
    // The macro provides the fixtures pointer that the rest of the test uses.
    REQUIRE_ZIP_FIXTURES();
    for (const char* name : {"stored", "deflated", "folders", "plugins", "comment", "far-end-ok", "zip64"})
        ExpectArchive(*fixtures, name);
}

// Written by Info-ZIP's zip: stored (-0), deflated (-9), with folder entries
// (-r), zip64 (-fz), a 65,535-byte comment, and bytes before the archive with
// the offsets adjusted (-A). Expected: unzip -p's bytes.
TEST(ZipArchive, InfoZipArchivesGiveUnzipsBytes)
{
    REQUIRE_ZIP_FIXTURES();
    // These archives depend on tools that may not be installed, so their absence skips the test
    // instead of failing it.
    if (!fixtures->Exists("infozip-stored.zip"))
        GTEST_SKIP() << "Info-ZIP's zip, unzip or zipinfo is not installed";
    for (const char* name : {"infozip-stored", "infozip-deflated", "infozip-folders", "infozip-zip64",
                             "infozip-comment", "infozip-prefixed"})
        ExpectArchive(*fixtures, name);
    MemoryArchive folders(ReadFile(*fixtures / "infozip-folders.zip"));
    ASSERT_TRUE(folders.Open());
    const ZipEntry* folder = folders.archive.FindEntry(String("empty-folder/"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->uncompressedSize, 0u);
    // -fz wrote zip64 end records, and the reader found the directory through them.
    EXPECT_NE(ReadFile(*fixtures / "infozip-zip64.zip").find("PK\x06\x06"), std::string::npos);
}

TEST(ZipArchive, DirectoryEntriesAreListedLikeFiles)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "folders.zip"));
    ASSERT_TRUE(memory.Open());
    const ZipEntry* folder = memory.archive.FindEntry(String("Plugins/Brush/"));
    // The trailing slash is part of the folder's key: the same name without it, just below, finds
    // nothing.
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->uncompressedSize, 0u);
    EXPECT_EQ(memory.archive.FindEntry(String("Plugins/Brush")), nullptr);
    EXPECT_EQ(memory.archive.FindEntry(String("plugins/brush/circle.script")), nullptr);   // exact case only
    EXPECT_EQ(memory.archive.FindEntry(String("Plugins\\Brush\\Circle.script")), nullptr);
    // Opening by name follows the same exact rule as FindEntry, so one letter in the wrong case is
    // enough to miss.
    EXPECT_FALSE(memory.archive.OpenEntry(String("Plugins/brush/Circle.script"), nullptr));
}

TEST(ZipArchive, BytesBeforeTheArchive)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "prefixed.zip"));
    // The offsets stored in this archive count from its own first byte, which lies at position
    // 1000 of the stream.
    ASSERT_TRUE(memory.Open(1000));
    ExpectEntries(memory.archive, *fixtures, "prefixed", false);
    // From the start of the stream every offset is 1000 bytes short.
    EXPECT_FALSE(memory.Open(0));
}

TEST(ZipArchive, EndRecordBeyondTheSearchRangeDoesNotOpen)
{
    REQUIRE_ZIP_FIXTURES();
    ZipArchive archive;
    // The same object is used twice: a failed Open must leave it able to open another archive.
    EXPECT_FALSE(archive.Open(Ref<Stream>(new File(fixtures->Path("far-end-bad.zip"), "r"))));
    EXPECT_TRUE(archive.Open(Ref<Stream>(new File(fixtures->Path("far-end-ok.zip"), "r"))));
}

TEST(ZipArchive, DuplicateNameKeepsFirstPlaceAndLaterValues)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "duplicates.zip"));
    ASSERT_TRUE(memory.Open());
    // Two entries remain although a.txt is recorded twice. Its place is index 0, from the first
    // record, while its data, read below, is that of the later one.
    ASSERT_EQ(memory.archive.GetEntryCount(), 2);
    EXPECT_EQ(memory.archive.GetEntry(0)->name, "a.txt");
    EXPECT_EQ(memory.archive.GetEntry(1)->name, "b.txt");
    // An index on either side of the range gives null, so a caller can probe without checking the
    // count.
    EXPECT_EQ(memory.archive.GetEntry(2), nullptr);
    EXPECT_EQ(memory.archive.GetEntry(-1), nullptr);
    Ref<Stream> stream = memory.archive.OpenEntry(String("a.txt"), nullptr);
    ASSERT_TRUE(stream);
    bool ok = false;
    EXPECT_EQ(ReadRest(*stream, ok), "second");
    EXPECT_TRUE(ok);
}

TEST(ZipArchive, WrongCrcFailsAtTheEndOfTheData)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "bad-crc.zip"));
    ASSERT_TRUE(memory.Open());
    Ref<Stream> stream = memory.archive.OpenEntry(String("checked.txt"), nullptr);
    ASSERT_TRUE(stream);
    // The entry has to be larger than 32768 bytes: the lower bound below is an unsigned
    // subtraction and would wrap to a huge number for a smaller one.
    const int64_t size = stream->Size();
    // Starts as true, so the failure has to be reported by ReadRest itself.
    bool ok = true;
    const std::string bytes = ReadRest(*stream, ok, 1000);
    EXPECT_FALSE(ok);
    // The check runs when the last piece of the data is decoded: everything
    // before that ring's worth read fine, and correctly.
    EXPECT_GE(bytes.size(), size_t(size) - 32768);
    // The damaged entry holds the same data as entry 3 of the deflated fixture, so whatever was
    // delivered before the failure can be compared with that.
    EXPECT_EQ(bytes, ReadFile(*fixtures / "deflated.expected/3").substr(0, bytes.size()));
    // A CRC failure concerns its own entry only; another one in the same archive still opens and
    // reads.
    Ref<Stream> fine = memory.archive.OpenEntry(String("fine.txt"), nullptr);
    ASSERT_TRUE(fine);
    EXPECT_EQ(ReadRest(*fine, ok), "fine");
    EXPECT_TRUE(ok);
}

TEST(ZipArchive, UnknownMethodsAreListedButDoNotOpen)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "methods.zip"));
    ASSERT_TRUE(memory.Open());
    ASSERT_EQ(memory.archive.GetEntryCount(), 3);
    // The directory is read without regard to whether a method can be decoded, so the entry is
    // found and shows its number. Only opening it fails.
    EXPECT_EQ(memory.archive.FindEntry(String("bzip2.txt"))->method, 12);
    EXPECT_EQ(memory.archive.FindEntry(String("lzma.txt"))->method, 14);
    EXPECT_FALSE(memory.archive.OpenEntry(String("bzip2.txt"), nullptr));
    EXPECT_FALSE(memory.archive.OpenEntry(String("lzma.txt"), nullptr));
    Ref<Stream> stored = memory.archive.OpenEntry(String("stored.txt"), nullptr);
    ASSERT_TRUE(stored);
    bool ok = false;
    EXPECT_EQ(ReadRest(*stored, ok), "method test stored.txt");
}

TEST(ZipArchive, LocalMethodContradictingTheDirectoryDoesNotOpen)
{
    REQUIRE_ZIP_FIXTURES();
    std::string bytes = ReadFile(*fixtures / "methods.zip");
    // The offset comes from a first, untouched archive, whose scope ends before the bytes are
    // changed.
    uint64_t local = 0;
    {
        MemoryArchive memory(bytes);
        ASSERT_TRUE(memory.Open());
        local = memory.archive.FindEntry(String("stored.txt"))->localHeaderOffset;
    }
    // The method follows the 4-byte signature, the 2-byte version and the 2-byte flags, so its low
    // byte is at offset 8. The zero confirms that the entry is stored and that the right byte is
    // about to change.
    ASSERT_EQ(bytes[size_t(local) + 8], 0);
    bytes[size_t(local) + 8] = 8;  // the local header now claims deflate
    MemoryArchive memory(bytes);
    // The directory is intact, so the archive itself still opens. The contradiction appears when
    // OpenEntry compares it with the local header.
    ASSERT_TRUE(memory.Open());
    EXPECT_FALSE(memory.archive.OpenEntry(String("stored.txt"), nullptr));
}

// Without the right keys an entry either does not open (the check byte) or,
// once in 256 headers, opens and then fails its CRC-32.
void ExpectRejected(ZipArchive& archive, const String& name, const ZipKeys* keys)
{
    Ref<Stream> stream = archive.OpenEntry(name, keys);
    // Refusal at the check byte is the usual outcome, and nothing is left to read then.
    if (!stream)
        return;
    bool ok = true;
    ReadRest(*stream, ok);
    EXPECT_FALSE(ok) << name.CStr();
}

TEST(ZipArchive, EncryptedEntriesNeedTheirKeys)
{
    REQUIRE_ZIP_FIXTURES();
    ZipKeys secret;
    SetPassword(secret, "secret");
    // Differs from the right password only in the case of its first letter.
    ZipKeys wrong;
    SetPassword(wrong, "Secret");
    std::vector<std::string> names = {"encrypted"};
    if (fixtures->Exists("infozip-encrypted.zip"))
        names.push_back("infozip-encrypted");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        MemoryArchive memory(ReadFile(*fixtures / (name + ".zip")));
        ASSERT_TRUE(memory.Open());
        const std::vector<std::string> entries = ReadLines(*fixtures / (name + ".names"));
        for (size_t i = 0; i < entries.size(); ++i) {
            const String entry(entries[i].c_str());
            Ref<Stream> stream = memory.archive.OpenEntry(entry, &secret);
            ASSERT_TRUE(stream) << entries[i];
            bool ok = false;
            EXPECT_EQ(ReadRest(*stream, ok, 777), ReadFile(*fixtures / (name + ".expected/" + std::to_string(i))));
            EXPECT_TRUE(ok);
            // Rewinding restarts the keys with the data.
            ASSERT_TRUE(stream->Rewind());
            EXPECT_EQ(ReadRest(*stream, ok), ReadFile(*fixtures / (name + ".expected/" + std::to_string(i))));
            EXPECT_TRUE(ok);
            // These run after a successful read of the same entry, so keys used earlier must not
            // linger in the archive and let a later call succeed.
            ExpectRejected(memory.archive, entry, nullptr);
            ExpectRejected(memory.archive, entry, &wrong);
        }
    }
    MemoryArchive empty(ReadFile(*fixtures / "empty-password.zip"));
    ASSERT_TRUE(empty.Open());
    Ref<Stream> stream = empty.archive.OpenEntryCloned(String("open.txt"), nullptr);
    ASSERT_TRUE(stream);
    bool ok = false;
    EXPECT_EQ(ReadRest(*stream, ok), "empty password\n");
    EXPECT_TRUE(ok);
}

TEST(ZipArchive, BaseFolderPrefixesEveryKey)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "stored.zip"));
    // The folder is normalised: "packs/./base/" gives keys that start with "packs/base/".
    ASSERT_TRUE(memory.archive.SetBaseFolder(String("packs/./base/")));
    ASSERT_TRUE(memory.Open());
    // The prefix is fixed while the archive is open, because the keys already contain it. After
    // Close, at the end of the test, it can be set again.
    EXPECT_FALSE(memory.archive.SetBaseFolder(String("other")));
    const ZipEntry* entry = memory.archive.FindEntry(String("packs/base/data/random.bin"));
    ASSERT_NE(entry, nullptr);
    // Only the lookup key carries the prefix; the entry keeps the name stored in the archive.
    EXPECT_EQ(entry->name, "data/random.bin");
    EXPECT_EQ(memory.archive.FindEntry(String("data/random.bin")), nullptr);
    EXPECT_TRUE(memory.archive.OpenEntry(String("packs/base/readme.txt"), nullptr));
    EXPECT_TRUE(memory.archive.Close());
    EXPECT_EQ(memory.archive.GetEntryCount(), 0);
    EXPECT_EQ(memory.archive.GetState(), ZipArchive::StateClosed);
    EXPECT_TRUE(memory.archive.SetBaseFolder(String()));
}

// A stream that reads but cannot seek.
class ForwardOnly : public MemoryStream {
public:
    // Leaves out CapSeek. The inherited Seek still exists, so the caps are what tells a caller not
    // to use it.
    uint32_t GetCaps() const override { return CapOpen | CapRead; }
};

TEST(ZipArchive, OpenRefusesTheFlagAndUnseekableStreams)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "stored.zip"));
    // The flag alone causes the refusal: the same stream opens without it at the end of the test.
    EXPECT_FALSE(memory.archive.Open(memory.stream, true));
    ForwardOnly forward;
    EXPECT_FALSE(memory.archive.Open(forward));
    EXPECT_TRUE(memory.Open());
}

TEST(ZipArchive, DirectoryDigestCoversDirectoryToEnd)
{
    REQUIRE_ZIP_FIXTURES();
    MemoryArchive memory(ReadFile(*fixtures / "deflated.zip"));
    ZipArchive closed;
    // Without an open archive the digest is that of a fresh Md5.
    EXPECT_EQ(closed.GetDirectoryDigest().ToHex(), Md5().ToHex());
    ASSERT_TRUE(memory.Open());
    const std::string& bytes = memory.bytes;
    // With no archive comment the end record is the last 22 bytes, and the directory's offset is
    // its field at byte 16. In an archive of 1000 bytes the record would start at 978 and the
    // field at 994.
    const uint32_t start = ZipTest::ReadLe32(bytes, bytes.size() - 22 + 16);
    Md5 expected;
    // The range runs to the last byte, so the end record is hashed along with the directory.
    expected.Feed(bytes.data() + start, int32_t(bytes.size() - start));
    expected.Finish();
    // An arbitrary position that differs from where the digest reads. Computing it must put the
    // source back, since entries share that source.
    memory.stream.Seek(123, Stream::FromStart);
    EXPECT_EQ(memory.archive.GetDirectoryDigest().ToHex(), expected.ToHex());
    EXPECT_EQ(memory.stream.Tell(), 123);
}

TEST(ZipArchive, TruncatedAndGarbageArchivesFailCleanly)
{
    REQUIRE_ZIP_FIXTURES();
    const std::string whole = ReadFile(*fixtures / "deflated.zip");
    // Cuts 61 bytes apart are enough while more than 400 bytes are missing. Closer to the end,
    // where the directory and end record lie, every length is tried. The full length is left out,
    // as that archive is valid.
    for (size_t length = 0; length < whole.size(); length += (whole.size() - length > 400 ? 61 : 1)) {
        MemoryArchive memory(whole.substr(0, length));
        EXPECT_FALSE(memory.Open()) << length;
    }
    // A fixed seed gives the same garbage on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::string garbage(size_t(random() % 3000), '\0');
        for (char& c : garbage)
            c = char(random());
        // Half of them end like an archive, pointing anywhere.
        if (round % 2 && garbage.size() >= 22) {
            const char end[] = "PK\x05\x06";
            std::memcpy(&garbage[garbage.size() - 22], end, 4);
        }
        MemoryArchive memory(garbage);
        EXPECT_FALSE(memory.Open()) << round;
    }
}

TEST(ZipArchive, DamagedArchivesNeverReadOutOfBounds)
{
    REQUIRE_ZIP_FIXTURES();
    const std::string whole = ReadFile(*fixtures / "zip64.zip");
    // The first central directory signature marks where the directory starts; from there to the
    // end of the file there are only headers and end records.
    const size_t directory = whole.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    std::mt19937 random(777);
    // Nothing is expected of the results, since damaged bytes may still form a readable archive.
    // The test passes when all rounds finish without a crash.
    for (int round = 0; round < 300; ++round) {
        std::string damaged = whole;
        // Two rounds out of three hit the range from the directory to the end of the file, the
        // third hits the first 60 bytes. Positions may repeat and a new byte may equal the old
        // one, so a round changes at most three bytes.
        for (int flips = 0; flips < 3; ++flips) {
            // Mostly headers: the central directory and the first local header.
            const size_t at = (round % 3) ? directory + random() % (damaged.size() - directory) : random() % 60;
            damaged[at] = char(random());
        }
        MemoryArchive memory(damaged);
        // Refusing the archive is as good an outcome as opening it.
        if (!memory.Open())
            continue;
        // The first pieces of each entry: damage shows in the headers and the first blocks.
        for (int32_t i = 0; i < memory.archive.GetEntryCount(); ++i) {
            Ref<Stream> stream = memory.archive.OpenEntryCloned(memory.archive.GetEntry(i)->name, nullptr);
            char piece[4096];
            int32_t got = 0;
            // Stops after four reads, so at most 16384 bytes per entry. The stream is tested first
            // because a damaged entry may not open.
            for (int n = 0; stream && n < 4 && stream->Read(piece, sizeof(piece), got) && got > 0; ++n) {
            }
        }
    }
}

// A local header met among the directory records is skipped by its
// compressed size; sizes that reach past the largest stream position from
// where its data starts make the directory unreadable.
TEST(ZipArchive, LocalHeaderInTheDirectoryWithAnUnreachableSizeDoesNotOpen)
{
    // Writes the lowest byte first, as ZIP fields are stored. The test on i also keeps the shift
    // below 64, beyond which it would be undefined.
    const auto put = [](std::string& out, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(i < 8 ? char(value >> (8 * i)) : '\0');  // wider fields are zero-extended
    };
    // The header takes 30 + 1 + 20 = 51 bytes, so the data starts at 51. INT64_MAX - 40 fits a
    // stream position by itself but passes the limit by 11 once 51 is added. The last value would
    // turn negative as a signed number.
    for (const uint64_t size : {uint64_t(INT64_MAX), uint64_t(INT64_MAX) - 40, uint64_t(1) << 63}) {
        SCOPED_TRACE(size);
        std::string archive;
        put(archive, 0x04034b50, 4);
        put(archive, 20, 2);
        put(archive, 0, 2 + 2 + 2 + 2 + 4);          // flags, method, time, date, CRC-32
        // Both 32-bit sizes hold the marker that sends the reader to the zip64 block in the extra
        // field.
        put(archive, 0xFFFFFFFF, 4);
        put(archive, 0xFFFFFFFF, 4);
        put(archive, 1, 2);                          // name length
        put(archive, 20, 2);                         // extra length
        archive += "x";
        // The zip64 block: id 1, a length of 16, then the uncompressed and compressed sizes of 8
        // bytes each. With its 4 leading bytes it fills the 20 declared above.
        put(archive, 1, 2);
        put(archive, 16, 2);
        put(archive, size, 8);
        put(archive, size, 8);
        // Taken before the end record is added, so it covers exactly the local header: 51 bytes.
        const uint64_t directorySize = archive.size();
        put(archive, 0x06054b50, 4);
        put(archive, 0, 2 + 2 + 2 + 2);
        put(archive, directorySize, 4);
        put(archive, 0, 4);                          // the directory starts with the local header
        put(archive, 0, 2);
        MemoryArchive memory(archive);
        EXPECT_FALSE(memory.Open());
    }
}

// An archive of one stored entry of zero bytes, too large to hold: the
// headers are kept, the data is made up while it is read.
class HugeStoredArchive : public Stream {
public:
    // Lays the stream out as local header, dataSize_ zero bytes, then directory and end records.
    // dataSize_ must be set before Header runs, since Header writes it into the zip64 block.
    explicit HugeStoredArchive(uint64_t dataSize) : dataSize_(dataSize)
    {
        const std::string name = "huge.bin";
        head_ = Header(0x04034b50, {20, 0, 0, 0, 0}, name);
        // The offsets below depend on this length: 30 fixed bytes, 8 of name and 20 of extra field
        // make 58.
        headerSize_ = int64_t(head_.size());
        tail_ = Header(0x02014b50, {20, 20, 0, 0, 0, 0}, name);
        // zip64 end record and locator, then the end record: one entry, the
        // directory's size and offset.
        const uint64_t directorySize = tail_.size();
        // For a size of 2147483712 the directory starts at 2147483770. Its single record has 46 +
        // 8 + 20 = 74 bytes, so the zip64 end record follows at 2147483844.
        const uint64_t directoryStart = uint64_t(headerSize_) + dataSize_;
        const uint64_t zip64End = directoryStart + directorySize;
        Put(tail_, 0x06064b50, 4);
        // Counts the bytes that follow this field: two versions of 2, two disk numbers of 4 and
        // four values of 8 make 44.
        Put(tail_, 44, 8);
        Put(tail_, 45, 2);
        Put(tail_, 45, 2);
        Put(tail_, 0, 8);
        Put(tail_, 1, 8);
        Put(tail_, 1, 8);
        Put(tail_, directorySize, 8);
        Put(tail_, directoryStart, 8);
        Put(tail_, 0x07064b50, 4);
        Put(tail_, 0, 4);
        // The locator gives the absolute position of the zip64 end record, which is how a reader
        // gets from the end of the file back to it.
        Put(tail_, zip64End, 8);
        Put(tail_, 1, 4);
        Put(tail_, 0x06054b50, 4);
        Put(tail_, 0, 4);
        Put(tail_, 1, 2);
        Put(tail_, 1, 2);
        Put(tail_, directorySize, 4);
        // The marker in place of the directory's offset makes the reader take the real one from
        // the zip64 end record.
        Put(tail_, 0xFFFFFFFF, 4);
        Put(tail_, 0, 2);
    }

    // Serves each position from the part it falls in: header and tail byte by byte, zeros in one
    // block. One call may cross from one part into the next. At the end it returns true with fewer
    // bytes, or none, transferred.
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        transferred = 0;
        const int64_t dataEnd = headerSize_ + int64_t(dataSize_);
        while (transferred < size && position_ < Size()) {
            const int64_t p = position_;
            int64_t n = 1;
            if (p < headerSize_) {
                out[transferred] = uint8_t(head_[size_t(p)]);
            } else if (p < dataEnd) {
                // Both operands are compared as 64-bit values, since what is left of the data may
                // not fit in 32 bits. The result never exceeds the room left in the buffer, so it
                // can be narrowed below.
                n = std::min<int64_t>(dataEnd - p, size - transferred);
                std::memset(out + transferred, 0, size_t(n));
            } else {
                out[transferred] = uint8_t(tail_[size_t(p - dataEnd)]);
            }
            transferred += int32_t(n);
            position_ += n;
        }
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead | CapSeek; }
    bool Seek(int64_t offset, int32_t origin) override
    {
        const int64_t base = origin == FromCurrent ? position_ : origin == FromEnd ? Size() : 0;
        // A target before the start is refused and the position stays as it was. One past the end
        // is accepted, and Read then transfers nothing.
        if (base + offset < 0)
            return false;
        position_ = base + offset;
        return true;
    }
    int64_t Tell() override { return position_; }
    int64_t Size() override { return headerSize_ + int64_t(dataSize_) + int64_t(tail_.size()); }

private:
    static void Put(std::string& out, uint64_t value, int bytes)
    {
        // Runs past 8 bytes when several zero fields are written in one call; shifting a 64-bit
        // value by 64 or more would be undefined.
        for (int i = 0; i < bytes; ++i)
            out.push_back(i < 8 ? char(value >> (8 * i)) : '\0');  // wider fields are zero-extended
    }
    // A local (5 leading fields) or central (6) header of the entry at offset
    // 0, its sizes in a zip64 block.
    std::string Header(uint32_t signature, std::initializer_list<uint16_t> leading, const std::string& name) const
    {
        std::string out;
        Put(out, signature, 4);
        for (uint16_t field : leading)
            Put(out, field, 2);
        Put(out, 0xC0FFEE, 4);                       // CRC-32: never reached
        // Both 32-bit sizes carry the zip64 marker, whatever dataSize_ is, so even a size that
        // would fit is read from the block below.
        Put(out, 0xFFFFFFFF, 4);
        Put(out, 0xFFFFFFFF, 4);
        Put(out, name.size(), 2);
        Put(out, 20, 2);                             // extra field
        // A central record has these 14 more bytes between the extra field's length and the name.
        // The signature decides, so it must match the number of leading fields passed in.
        if (signature == 0x02014b50)
            Put(out, 0, 2 + 2 + 2 + 4 + 4);          // comment, disk, attributes, local header offset 0
        out += name;
        // The zip64 block with both sizes. The header offset is a plain 0 in its own field, so the
        // block needs no third value.
        Put(out, 1, 2);
        Put(out, 16, 2);
        Put(out, dataSize_, 8);
        Put(out, dataSize_, 8);
        return out;
    }

    uint64_t dataSize_;
    std::string head_;
    // Holds everything after the data: the directory record, both zip64 records and the end
    // record.
    std::string tail_;
    int64_t headerSize_ = 0;
    int64_t position_ = 0;
};

TEST(ZipArchive, StoredEntryFromTwoGigabytesOnCopiesItsBytes)
{
    // Sizes whose low 32 bits read as negative, or as a few bytes: the count
    // of bytes to copy and what is left of it must hold all 64 bits.
    for (const uint64_t size : {(uint64_t(1) << 31) + 64, (uint64_t(1) << 32) + 64, (uint64_t(1) << 32) - 1}) {
        SCOPED_TRACE(size);
        HugeStoredArchive huge(size);
        ZipArchive archive;
        ASSERT_TRUE(archive.Open(huge));
        const ZipEntry* entry = archive.FindEntry(String("huge.bin"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->uncompressedSize, size);
        Ref<Stream> stream = archive.OpenEntry(String("huge.bin"), nullptr);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->Size(), int64_t(size));
        // Filled with 0xFF so that a byte the read does not write shows up in the count of zeros.
        std::vector<uint8_t> piece(1 << 20, 0xFF);
        // The second megabyte shows that the count of bytes left is still right after a first read
        // has lowered it.
        for (int round = 0; round < 2; ++round) {
            int32_t got = 0;
            ASSERT_TRUE(stream->Read(piece.data(), int32_t(piece.size()), got));
            EXPECT_EQ(got, int32_t(piece.size()));
            EXPECT_EQ(std::count(piece.begin(), piece.end(), 0), int64_t(piece.size()));
        }
        // Two megabytes of at least two gigabytes have been read. A count cut to its low 32 bits
        // would have ended the 4 GiB + 64 entry after 64 bytes.
        EXPECT_FALSE(stream->IsEof());
    }
}

}  // namespace
