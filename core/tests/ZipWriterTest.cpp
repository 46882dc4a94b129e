/*
 * Writes ZIP archives through ZipArchive into a temporary folder, then reads them back with the
 * same class and, where installed, with python3, unzip and zipinfo. Samples or a short literal
 * supplies the data, Add feeds it in from memory, and ReadEntry returns an entry's bytes or a
 * marker text that makes the comparison fail. An archive takes entries between Create and Close,
 * and the reader needs the central directory and end record that Close writes. Two stream classes
 * misstate their size on purpose, and FullDevice limits the room for output, to reach paths that
 * ordinary data does not.
 */
#include "core/zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/digest/Crc32.h"
#include "core/system/DateTime.h"
#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/tests/FullDevice.h"
#include "core/tests/ZipTestSupport.h"

namespace {

using ZipTest::ReadFile;
using ZipTest::ReadRest;

struct Sample {
    std::string name;
    std::string data;
};

// Tests rely on the order: index 0 is text that deflates well, index 1 is noise that deflate
// cannot shrink, and the reader's entries are compared by index. The fixed seed gives the same
// noise in each run, since the standard defines the output of mt19937.
std::vector<Sample> Samples()
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "row " + std::to_string(i % 97) + " of a rather repetitive text\n";
    std::mt19937 random(99);
    std::string noise(30000, '\0');
    for (char& c : noise)
        c = char(random());
    return {{"text.txt", text}, {"noise.bin", noise}, {"empty.txt", ""}, {"sub/folder/small.txt", "small"}};
}

// The time is a constant because the level test compares each entry's stored date and time with
// this same second.
bool Add(ZipArchive& archive, const std::string& name, const std::string& data, bool encrypted = false)
{
    MemoryStream source = MemoryStream::FromBuffer(data.data(), int32_t(data.size()));
    return archive.AddFile(String(name.c_str()), 1700000000, source, encrypted);
}

// Python's zipfile reads every entry of every archive and checks its CRC-32.
bool PythonAccepts(const std::vector<std::string>& paths)
{
    // testzip returns the name of the first bad entry or None, so any() is true for a damaged
    // archive and sys.exit(True) ends with status 1. An archive that cannot be opened raises an
    // exception, which also gives status 1. An empty list of paths passes.
    std::string command = "python3 -c \"import sys, zipfile; sys.exit(any(zipfile.ZipFile(p).testzip() is not None "
                          "for p in sys.argv[1:]))\"";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Info-ZIP's unzip tests every entry of the archive.
bool UnzipAccepts(const std::string& path)
{
    // Just status 0 passes, so an archive that unzip merely warns about (status 1) is rejected as
    // well.
    return std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// The same for local headers without names: unzip then compares each entry's
// central name with the last local name it read, the previous entry's, and
// warns (exit status 1); every entry must still test OK. Empty when it does,
// else unzip's report.
std::string UnzipRejectsNamelessLocals(const std::string& path, int32_t entries)
{
    const std::string report = path + ".unzip";
    // The closing shell test turns unzip's status 0 or 1 into success and anything higher into
    // failure.
    const bool statusOk = std::system(("unzip -t '" + path + "' > '" + report + "' 2>&1; [ $? -le 1 ]").c_str()) == 0;
    int32_t ok = 0;
    bool failed = !statusOk;
    for (const std::string& line : ZipTest::ReadLines(report)) {
        // For four entries, four lines such as "testing: text.txt OK" bring ok to 4. A testing
        // line with another ending marks the run as failed, and so does a line with "error" in it
        // unless it says "warning-error".
        const bool testing = line.find("testing: ") != std::string::npos;
        if (testing && line.size() >= 2 && line.compare(line.size() - 2, 2, "OK") == 0)
            ++ok;
        else if (testing || (line.find("error") != std::string::npos && line.find("warning-error") == std::string::npos))
            failed = true;
    }
    // Comparing the count catches entries that unzip left out, for which no line would report a
    // failure.
    return failed || ok != entries ? ReadFile(report) : std::string();
}

// zipinfo lists an archive without a warning.
bool ZipinfoAccepts(const std::string& path)
{
    return std::system(("zipinfo '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadEntry(ZipArchive& archive, const std::string& name)
{
    // A missing entry and a failed read give different markers, so the message of a failed
    // comparison shows which of the two happened.
    Ref<Stream> stream = archive.OpenEntry(String(name.c_str()), nullptr);
    if (!stream)
        return "<none>";
    bool ok = false;
    std::string bytes = ReadRest(*stream, ok);
    return ok ? bytes : "<failed>";
}

// Ten archives result: six levels without options, then two levels for each of the two options.
// The outside tools check the files after the loop, so each path carries its level and option to
// keep one archive from overwriting another.
TEST(ZipWriter, EveryLevelAndOptionWritesArchivesOthersAndTheReaderAccept)
{
    TestFolder folder;
    const std::vector<Sample> samples = Samples();
    std::vector<std::string> withLocalNames;
    std::vector<std::string> all;
    // Every level without options; each option stored and deflated.
    const std::vector<int32_t> everyLevel = {ZipArchive::LevelStored, 0, 1, 6, 9, 10};
    const std::vector<int32_t> twoLevels = {ZipArchive::LevelStored, 9};
    for (uint32_t options : {0u, ZipArchive::OptionNoLocalNames, ZipArchive::OptionShareIdenticalData}) {
        for (int32_t level : options == 0 ? everyLevel : twoLevels) {
            SCOPED_TRACE(level);
            SCOPED_TRACE(options);
            const std::string path = folder / ("level" + std::to_string(level) + "-options" + std::to_string(options) + ".zip");
            ZipArchive archive;
            ASSERT_TRUE(archive.Create(String(path.c_str())));
            EXPECT_EQ(archive.GetState(), ZipArchive::StateWriting);
            archive.SetLevel(level);
            archive.SetOptions(options);
            for (const Sample& sample : samples)
                ASSERT_TRUE(Add(archive, sample.name, sample.data));
            ASSERT_TRUE(archive.Close());
            EXPECT_EQ(archive.GetState(), ZipArchive::StateClosed);
            all.push_back(path);
            if (options == 0)
                withLocalNames.push_back(path);

            ZipArchive reader;
            ASSERT_TRUE(reader.Open(Ref<Stream>(new File(String(path.c_str()), "r"))));
            ASSERT_EQ(reader.GetEntryCount(), int32_t(samples.size()));
            DateTime time;
            time.FromUnixTime(1700000000);
            for (int32_t i = 0; i < reader.GetEntryCount(); ++i) {
                const ZipEntry& entry = *reader.GetEntry(i);
                EXPECT_EQ(entry.name, samples[size_t(i)].name.c_str());
                // Level 0 still expects method 8, and so does the empty entry; LevelStored is the
                // one level here that yields method 0.
                EXPECT_EQ(entry.method, level == ZipArchive::LevelStored ? 0 : 8);
                EXPECT_EQ(entry.flags, 0x0802);
                EXPECT_EQ(entry.versionMadeBy, 20);
                EXPECT_EQ(entry.modifiedDate, time.ToDosDate());
                EXPECT_EQ(entry.modifiedTime, time.ToDosTime());
                EXPECT_EQ(entry.uncompressedSize, samples[size_t(i)].data.size());
                EXPECT_EQ(ReadEntry(reader, samples[size_t(i)].name), samples[size_t(i)].data);
            }
        }
    }
    // Python's zipfile compares an entry's local name with its central name and refuses a
    // mismatch, so archives without local names are kept out of this list.
    if (ZipTest::HasTool("python3")) {
        EXPECT_TRUE(PythonAccepts(withLocalNames));
    }
    for (const std::string& path : all) {
        if (ZipTest::HasTool("unzip")) {
            const bool named = std::find(withLocalNames.begin(), withLocalNames.end(), path) != withLocalNames.end();
            if (named) {
                EXPECT_TRUE(UnzipAccepts(path)) << path;
            } else {
                EXPECT_EQ(UnzipRejectsNamelessLocals(path, int32_t(samples.size())), "") << path;
            }
        }
        if (ZipTest::HasTool("zipinfo")) {
            EXPECT_TRUE(ZipinfoAccepts(path)) << path;
        }
    }
    // The skip comes last so that whatever could be checked has been; a failure recorded earlier
    // still fails the test.
    if (!ZipTest::HasTool("python3") || !ZipTest::HasTool("unzip") || !ZipTest::HasTool("zipinfo"))
        GTEST_SKIP() << "python3, unzip or zipinfo is missing: checked with the reader only";
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone)
{
    TestFolder folder;
    ZipArchive archive;
    ASSERT_TRUE(archive.Create(folder.Path("empty.zip")));
    ASSERT_TRUE(archive.Close());
    const std::string bytes = folder.Read("empty.zip");
    // Four signature bytes and 18 zeros make the 22-byte end record: without entries, its counts,
    // directory size, directory offset and comment length are all zero.
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    ZipArchive reader;
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(reader.Open(stream));
    EXPECT_EQ(reader.GetEntryCount(), 0);
}

// The match is case-sensitive and needs a real extension. The dot is optional when registering
// one, while "IMAGE.PNG" and a file named just "png" are still deflated. No level is set, so this
// also shows that the default level compresses.
TEST(ZipWriter, StoredExtensionsAreNotCompressed)
{
    TestFolder folder;
    const std::string data = Samples()[0].data;
    ZipArchive archive;
    ASSERT_TRUE(archive.Create(folder.Path("ext.zip")));
    archive.AddStoredExtension(String("png"));
    archive.AddStoredExtension(String(".ogg"));
    for (const char* name : {"image.png", "sound.ogg", "IMAGE.PNG", "text.txt", "png"})
        ASSERT_TRUE(Add(archive, name, data));
    ASSERT_TRUE(archive.Close());
    ZipArchive reader;
    ASSERT_TRUE(reader.Open(Ref<Stream>(new File(folder.Path("ext.zip"), "r"))));
    for (const char* name : {"image.png", "sound.ogg"}) {
        const ZipEntry* entry = reader.FindEntry(String(name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->method, 0) << name;
        EXPECT_EQ(entry->compressedSize, entry->uncompressedSize) << name;
        EXPECT_EQ(ReadEntry(reader, name), data);
    }
    for (const char* name : {"IMAGE.PNG", "text.txt", "png"}) {
        EXPECT_EQ(reader.FindEntry(String(name))->method, 8) << name;
        EXPECT_EQ(ReadEntry(reader, name), data);
    }
}

// Four bytes after prefix that bring the CRC-32 of the whole to target.
std::string ForceCrc(const std::string& prefix, uint32_t target)
{
    // Inverting undoes the final inversion of CRC-32: reg is the register after the prefix, and
    // back starts as the register wanted after the four extra bytes.
    uint32_t reg = ~CRC32(prefix.data(), uint32_t(prefix.size()), 0);
    uint32_t back = ~target;
    // Each turn undoes one step of the table algorithm, reg = table[(reg ^ byte) & 0xFF] ^ (reg >>
    // 8). The shift clears the top byte, so the top byte of the result comes from the table entry
    // alone. The 256 entries all differ there, so the search stops at exactly one k, which becomes
    // the low byte of the earlier register.
    for (int i = 0; i < 4; ++i) {
        uint32_t k = 0;
        while ((kCrc32Table[k] >> 24) != (back >> 24))
            ++k;
        back = ((back ^ kCrc32Table[k]) << 8) | k;
    }
    // Feeding four bytes equals XORing them into the register, first byte lowest, and then feeding
    // four zero bytes. The register needed before those steps, XORed with the one the prefix
    // leaves, is therefore the patch, and it must be appended low byte first.
    const uint32_t patch = back ^ reg;
    std::string out = prefix;
    for (int i = 0; i < 4; ++i)
        out.push_back(char(patch >> (8 * i)));
    return out;
}

TEST(ZipWriter, IdenticalDataIsWrittenOnceWithTheOption)
{
    TestFolder folder;
    const std::string data = Samples()[0].data;
    size_t sizes[2];
    for (int shared = 0; shared < 2; ++shared) {
        const std::string path = folder / ("same" + std::to_string(shared) + ".zip");
        ZipArchive archive;
        ASSERT_TRUE(archive.Create(String(path.c_str())));
        archive.SetOptions(shared ? ZipArchive::OptionShareIdenticalData : 0);
        ASSERT_TRUE(Add(archive, "one.txt", data));
        // An unrelated entry between the two copies makes sharing look further back than the
        // previous entry.
        ASSERT_TRUE(Add(archive, "other.txt", "something else"));
        ASSERT_TRUE(Add(archive, "two.txt", data));
        ASSERT_TRUE(archive.Close());
        sizes[shared] = ReadFile(path).size();

        ZipArchive reader;
        ASSERT_TRUE(reader.Open(Ref<Stream>(new File(String(path.c_str()), "r"))));
        const ZipEntry* one = reader.FindEntry(String("one.txt"));
        const ZipEntry* two = reader.FindEntry(String("two.txt"));
        ASSERT_TRUE(one && two);
        // Equal offsets mean that both directory entries lead to one local header and its data;
        // without the option the offsets must differ.
        EXPECT_EQ(one->localHeaderOffset == two->localHeaderOffset, shared == 1);
        EXPECT_EQ(ReadEntry(reader, "one.txt"), data);
        EXPECT_EQ(ReadEntry(reader, "two.txt"), data);
        EXPECT_EQ(ReadEntry(reader, "other.txt"), "something else");
    }
    EXPECT_LT(sizes[1] + 1000, sizes[0]);
}

TEST(ZipWriter, EqualChecksumsAndSizesDoNotShareDifferentData)
{
    // Both texts have 20 bytes, so with the four forced ones a and b are 24 bytes long and share
    // one CRC-32. Storing them keeps their written sizes equal too, which leaves a comparison of
    // the bytes as the way to tell them apart.
    const std::string a = ForceCrc("first block of bytes", 0xC0DEC0DE);
    const std::string b = ForceCrc("other block of text!", 0xC0DEC0DE);
    ASSERT_NE(a, b);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(CRC32(a.data(), uint32_t(a.size()), 0), CRC32(b.data(), uint32_t(b.size()), 0));
    TestFolder folder;
    ZipArchive archive;
    ASSERT_TRUE(archive.Create(folder.Path("collide.zip")));
    archive.SetLevel(ZipArchive::LevelStored);
    archive.SetOptions(ZipArchive::OptionShareIdenticalData);
    ASSERT_TRUE(Add(archive, "a.bin", a));
    ASSERT_TRUE(Add(archive, "b.bin", b));
    // By now two earlier entries have this checksum and size; the data must be matched to a.bin,
    // although b.bin is the more recent one.
    ASSERT_TRUE(Add(archive, "a-again.bin", a));
    ASSERT_TRUE(archive.Close());
    ZipArchive reader;
    ASSERT_TRUE(reader.Open(Ref<Stream>(new File(folder.Path("collide.zip"), "r"))));
    EXPECT_EQ(ReadEntry(reader, "a.bin"), a);
    EXPECT_EQ(ReadEntry(reader, "b.bin"), b);
    EXPECT_EQ(ReadEntry(reader, "a-again.bin"), a);
    EXPECT_NE(reader.FindEntry(String("a.bin"))->localHeaderOffset, reader.FindEntry(String("b.bin"))->localHeaderOffset);
    EXPECT_EQ(reader.FindEntry(String("a.bin"))->localHeaderOffset,
              reader.FindEntry(String("a-again.bin"))->localHeaderOffset);
}

TEST(ZipWriter, LocalNamesCanBeLeftOut)
{
    TestFolder folder;
    ZipArchive archive;
    ASSERT_TRUE(archive.Create(folder.Path("nameless.zip")));
    archive.SetOptions(ZipArchive::OptionNoLocalNames);
    ASSERT_TRUE(Add(archive, "visible-name.txt", "content"));
    ASSERT_TRUE(archive.Close());
    const std::string bytes = folder.Read("nameless.zip");
    EXPECT_EQ(bytes.find("visible-name.txt"), bytes.rfind("visible-name.txt"));   // the directory's copy only
    // Bytes 26 and 27 of a local header hold the name length, low byte first, and the first
    // entry's header starts at offset 0.
    EXPECT_EQ(uint8_t(bytes[26]) | uint8_t(bytes[27]) << 8, 0);
    ZipArchive reader;
    ASSERT_TRUE(reader.Open(Ref<Stream>(new File(folder.Path("nameless.zip"), "r"))));
    EXPECT_EQ(ReadEntry(reader, "visible-name.txt"), "content");
}

// A source that claims a size past 2 GiB but holds a few bytes: its local
// header is written with a zip64 block, and the archive gets zip64 end records.
class ClaimsToBeHuge : public MemoryStream {
public:
    // 1 << 32 is 4294967296, one more than a 32-bit size field can hold, while reads still deliver
    // just the bytes really written.
    int64_t Size() override { return int64_t(1) << 32; }
};

TEST(ZipWriter, ZipSixtyFourRecordsReadBack)
{
    TestFolder folder;
    const std::string path = folder / "zip64.zip";
    ZipArchive archive;
    ASSERT_TRUE(archive.Create(String(path.c_str())));
    ClaimsToBeHuge source;
    // Writing leaves the position at the end, so without the Rewind that follows AddFile would
    // find nothing to read.
    ASSERT_TRUE(source.WriteAll("not that big", 12));
    ASSERT_TRUE(source.Rewind());
    ASSERT_TRUE(archive.AddFile(String("claims.txt"), 0, source, false));
    ASSERT_TRUE(Add(archive, "plain.txt", "plain"));
    ASSERT_TRUE(archive.Close());
    const std::string bytes = ReadFile(path);
    // These are the signatures of the zip64 end record and, on the next line, of its locator.
    EXPECT_NE(bytes.find("PK\x06\x06"), std::string::npos);
    EXPECT_NE(bytes.find("PK\x06\x07"), std::string::npos);
    if (ZipTest::HasTool("unzip")) {
        EXPECT_TRUE(UnzipAccepts(path));
    }
    ZipArchive reader;
    ASSERT_TRUE(reader.Open(Ref<Stream>(new File(String(path.c_str()), "r"))));
    EXPECT_EQ(ReadEntry(reader, "claims.txt"), "not that big");
    EXPECT_EQ(ReadEntry(reader, "plain.txt"), "plain");
}

// Reads like a memory stream but cannot tell its size.
class UnknownSize : public MemoryStream {
public:
    int64_t Size() override { return -1; }
};

TEST(ZipWriter, ProgressFollowsTheSource)
{
    TestFolder folder;
    std::vector<int32_t> reports;
    auto record = [&reports](int32_t percent) { reports.push_back(percent); };
    ZipArchive archive;
    ASSERT_TRUE(archive.Create(folder.Path("progress.zip")));
    archive.SetProgress(ZipArchive::Progress::FromLambda(record));
    std::string data(300000, 'p');
    ASSERT_TRUE(Add(archive, "big.txt", data));
    // The comparison of neighbours is strict, so reporting the same percentage twice fails the
    // test as much as going backwards.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.back(), 100);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1], reports[i]);
    reports.clear();
    UnknownSize unknown;
    ASSERT_TRUE(unknown.WriteAll(data.data(), int32_t(data.size())));
    ASSERT_TRUE(unknown.Rewind());
    ASSERT_TRUE(archive.AddFile(String("unknown.txt"), 0, unknown, true));
    // A source without a known size gives no total to take a percentage of, so no report is
    // expected, not even a final 100.
    EXPECT_TRUE(reports.empty());
    archive.SetProgress(ZipArchive::Progress());
    ASSERT_TRUE(archive.Close());
    ZipArchive reader;
    ASSERT_TRUE(reader.Open(Ref<Stream>(new File(folder.Path("progress.zip"), "r"))));
    EXPECT_EQ(reader.FindEntry(String("unknown.txt"))->flags, 0x0803);   // marked encrypted, nothing more
    // The source gave -1 as its size, so the recorded size has to come from the bytes actually
    // read.
    EXPECT_EQ(reader.FindEntry(String("unknown.txt"))->uncompressedSize, data.size());
}

// Writes six entries and closes; false when any step failed.
bool WriteSix(const String& path, int32_t level, const std::string& data)
{
    ZipArchive archive;
    if (!archive.Create(path))
        return false;
    archive.SetLevel(level);
    // The names entry0 to entry5 have six characters each; the room calculation in the full-device
    // test depends on that and on the count of six.
    for (int i = 0; i < 6; ++i)
        if (!Add(archive, "entry" + std::to_string(i), data))
            return false;   // the destructor still tries to finish
    return archive.Close();
}

TEST(ZipWriter, AFullDeviceFailsTheAddOrTheClose)
{
    // Deflate cannot shrink noise, so a room of 5000 bytes ends inside the first entry's data at
    // both levels.
    const std::string data = Samples()[1].data;
    for (int32_t level : {ZipArchive::LevelStored, 6}) {
        SCOPED_TRACE(level);
        TestFolder folder;
        ASSERT_TRUE(WriteSix(folder.Path("whole.zip"), level, data));
        // Each local header is written twice (again with the final sizes).
        const int64_t moved = int64_t(folder.Read("whole.zip").size()) + 6 * (30 + 6);
        // Room ends in the first local header, in the data, in the central
        // directory and in the end record.
        for (int64_t room : {int64_t(10), int64_t(5000), moved - 200, moved - 1}) {
            // The rewritten headers add 6 * 36 = 216 bytes to the file size. The central directory
            // takes at least 6 * (46 + 6) = 312 bytes and the end record 22, so moved - 200 stops
            // within the directory, and moved - 1 loses the last byte of the end record.
            SCOPED_TRACE(room);
            {
                FullDevice full(room);
                EXPECT_FALSE(WriteSix(folder.Path("full.zip"), level, data));
            }
            {
                // Exactly moved bytes are enough where one less was not, which pins down how much
                // the writer sends out.
                FullDevice enough(moved);
                EXPECT_TRUE(WriteSix(folder.Path("enough.zip"), level, data));
            }
            // Without its end record the file is no archive.
            ZipArchive reader;
            EXPECT_FALSE(reader.Open(Ref<Stream>(new File(folder.Path("full.zip"), "r"))));
        }
    }
}

TEST(ZipWriter, AddFailsWithoutOutputOrWithTooLongName)
{
    ZipArchive archive;
    EXPECT_FALSE(Add(archive, "a.txt", "a"));
    TestFolder folder;
    ASSERT_TRUE(archive.Create(folder.Path("names.zip")));
    // The format's name length field has 16 bits, so 65535 is the longest name. The refused Add
    // must leave the archive usable: the next one succeeds, and the reader finds a single entry.
    EXPECT_FALSE(Add(archive, std::string(65536, 'n'), "a"));
    EXPECT_TRUE(Add(archive, std::string(65535, 'n'), "a"));
    ASSERT_TRUE(archive.Close());
    ZipArchive reader;
    ASSERT_TRUE(reader.Open(Ref<Stream>(new File(folder.Path("names.zip"), "r"))));
    ASSERT_EQ(reader.GetEntryCount(), 1);
    EXPECT_EQ(reader.GetEntry(0)->name.Length(), 65535);
    // A Create that fails on an already closed archive leaves it without output, so the following
    // Add fails as it did at the start.
    EXPECT_FALSE(archive.Create(folder.Path("missing/folder/x.zip")));
    EXPECT_FALSE(Add(archive, "a.txt", "a"));
}

}  // namespace
