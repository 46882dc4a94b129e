/*
 * Checks File against real files: how a mode string or mode bits decide what Open does, how
 * transfers report failure, and how a temp write replaces its target. A temp write goes to a
 * second file beside the target; Close moves it over the target, while Discard drops it. GetCaps
 * of 0 marks a File with nothing open, and Open on an open File closes it first, which also
 * commits a pending temp write. Failures are provoked with /dev/full, with FullDevice and with a
 * folder as target; the tests then read the files back.
 */
#include "core/io/File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/object/RefCounted.h"
#include "core/tests/FullDevice.h"
#include "core/tests/TestFolder.h"

namespace {

// Collects pieces of up to 64 bytes from the current position on. A read that succeeds with 0
// bytes marks the end; a failed read ends the loop too, and then the shorter text fails the
// comparison in the test.
std::string ReadRest(File& file)
{
    std::string text;
    char piece[64];
    int32_t got = 0;
    while (file.Read(piece, sizeof(piece), got) && got > 0)
        text.append(piece, size_t(got));
    return text;
}

bool WriteText(File& file, const std::string& text) { return file.WriteAll(text.data(), int32_t(text.size())); }

struct ModeStringCase {
    const char* text;
    uint32_t mode;
};

TEST(FileModeString, TableOfStrings)
{
    // The table in bits: "+" adds 0x01 to "w" and 0x02 to "r", "b" changes nothing, and "a" gives
    // the same as "a+". An "x" counts only after the "w": "w+x" is 0x0F without 0x08, which makes
    // 0x07, while "xw" stays at 0x0E. An empty string is accepted and gives 0.
    const ModeStringCase cases[] = {
        {"r", 0x01}, {"w", 0x0E},  {"w+", 0x0F}, {"r+", 0x03}, {"wx", 0x06}, {"a", 0x17},
        {"a+", 0x17}, {"rb", 0x01}, {"wb+", 0x0F}, {"", 0x00},  {"xw", 0x0E}, {"w+x", 0x07},
    };
    for (const ModeStringCase& c : cases) {
        // Odd start values show that both results are written, even for the empty string, whose
        // mode is 0.
        uint32_t mode = 0xDEAD;
        uint32_t share = 0;
        ASSERT_TRUE(File::ParseModeString(c.text, mode, share)) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
        EXPECT_EQ(share, 7u) << c.text;
    }
    uint32_t mode = 5;
    uint32_t share = 5;
    EXPECT_FALSE(File::ParseModeString(nullptr, mode, share));
    File file;
    EXPECT_FALSE(file.Open(String("anything"), static_cast<const char*>(nullptr)));
}

TEST(File, AppendCreatesMissingFileAndKeepsExistingOne)
{
    TestFolder folder;
    File file;
    ASSERT_TRUE(file.Open(folder.Path("log.txt"), "a"));
    EXPECT_EQ(file.GetOpenMode(), 0x17u);
    EXPECT_EQ(file.GetCaps(), Stream::CapOpen | Stream::CapRead | Stream::CapWrite | Stream::CapSeek | File::CapAppend);
    ASSERT_TRUE(WriteText(file, "one"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(folder.Read("log.txt"), "one");

    // An existing file opens without ModeCreate and is not cut; every write
    // lands at the end while reads go on from where they were.
    ASSERT_TRUE(file.Open(folder.Path("log.txt"), "a+"));
    // This is 0x17 without the 0x04 of ModeCreate: the open mode tells whether the file was there
    // already.
    EXPECT_EQ(file.GetOpenMode(), 0x13u);
    char first[2] = {};
    int32_t got = 0;
    ASSERT_TRUE(file.Read(first, 2, got));
    ASSERT_EQ(got, 2);
    EXPECT_EQ(std::string(first, 2), "on");
    ASSERT_TRUE(WriteText(file, "two"));
    // The write went to offset 3 and left the position at 2, so the rest of "onetwo" read from
    // there is "etwo".
    EXPECT_EQ(file.Tell(), 2);
    EXPECT_EQ(ReadRest(file), "etwo");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(folder.Read("log.txt"), "onetwo");
}

TEST(File, ExclusiveCreateFailsOnExistingFile)
{
    TestFolder folder;
    File file;
    ASSERT_TRUE(file.Open(folder.Path("new.bin"), "wx"));
    EXPECT_EQ(file.GetOpenMode(), 0x06u);
    ASSERT_TRUE(WriteText(file, "data"));
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.Open(folder.Path("new.bin"), "wx"));
    EXPECT_EQ(file.GetCaps(), 0u);
    EXPECT_EQ(folder.Read("new.bin"), "data");
}

TEST(File, DispositionOfEachModeOnMissingAndExistingFiles)
{
    struct Case {
        uint32_t mode;
        bool opensMissing;
        bool opensExisting;
        bool cutsExisting;
    };
    // With write access, ModeCreate alone demands a missing file, ModeTruncate alone an existing
    // one, and both together take either.
    const Case cases[] = {
        {File::ModeRead, false, true, false},
        {File::ModeRead | File::ModeWrite, false, true, false},
        {File::ModeWrite | File::ModeCreate, true, false, false},
        {File::ModeWrite | File::ModeTruncate, false, true, true},
        {File::ModeWrite | File::ModeCreate | File::ModeTruncate, true, true, true},
        {File::ModeRead | File::ModeTruncate, false, false, false},   // cutting needs write access
    };
    for (const Case& c : cases) {
        TestFolder folder;
        folder.Write("old.txt", "old");
        File file;
        EXPECT_EQ(file.Open(folder.Path("missing.txt"), c.mode, 7), c.opensMissing) << c.mode;
        // A refused open must not leave an empty file behind.
        EXPECT_EQ(folder.Exists("missing.txt"), c.opensMissing) << c.mode;
        file.Close();
        EXPECT_EQ(file.Open(folder.Path("old.txt"), c.mode, 7), c.opensExisting) << c.mode;
        file.Close();
        EXPECT_EQ(folder.Read("old.txt"), c.cutsExisting ? "" : "old") << c.mode;
    }
}

TEST(File, ReadWriteSeekTruncateAndSize)
{
    TestFolder folder;
    File file;
    ASSERT_TRUE(file.Open(folder.Path("data.bin"), "w+"));
    ASSERT_TRUE(WriteText(file, "0123456789"));
    EXPECT_EQ(file.Size(), 10);
    ASSERT_TRUE(file.Seek(-4, Stream::FromEnd));
    EXPECT_EQ(file.Tell(), 6);
    ASSERT_TRUE(file.Seek(-2, Stream::FromCurrent));
    EXPECT_EQ(ReadRest(file), "456789");
    EXPECT_TRUE(file.IsEof());
    ASSERT_TRUE(file.Seek(3, Stream::FromStart));
    // Cuts at the current position, here 3, so "012" stays.
    ASSERT_TRUE(file.Truncate());
    EXPECT_EQ(file.Size(), 3);
    EXPECT_TRUE(file.Flush());
    EXPECT_FALSE(file.Seek(-1, Stream::FromStart));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(folder.Read("data.bin"), "012");
}

TEST(File, ClosedFileFailsTransfersAndTellsMinusOne)
{
    TestFolder folder;
    folder.Write("a.txt", "abc");
    File file;
    EXPECT_TRUE(file.Close());
    char byte = 0;
    int32_t got = 77;
    EXPECT_FALSE(file.Read(&byte, 1, got));
    EXPECT_FALSE(file.Write(&byte, 1, got));
    // A failed transfer leaves the count alone, so got means something only after true.
    EXPECT_EQ(got, 77);
    EXPECT_FALSE(file.Seek(0, Stream::FromStart));
    EXPECT_EQ(file.Tell(), -1);
    // With nothing to flush or cut, both calls succeed on a closed File; true is no proof that a
    // file is open.
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Truncate());

    // Opened for reading only: writes fail; flush and truncate touch nothing.
    ASSERT_TRUE(file.Open(folder.Path("a.txt"), "r"));
    EXPECT_FALSE(file.Write("x", 1, got));
    EXPECT_TRUE(file.Truncate());
    EXPECT_TRUE(file.Flush());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(file.GetPath(), String());
    EXPECT_EQ(file.GetOpenMode(), File::ModeRead);   // kept for OpenLike
    EXPECT_EQ(folder.Read("a.txt"), "abc");
}

TEST(File, FailedWriteIsReported)
{
    // Every write to this device fails as a full disk does.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    File file;
    ASSERT_TRUE(file.OpenWrite(String("/dev/full"), 7));
    char bytes[100] = {};
    int32_t written = -5;
    EXPECT_FALSE(file.Write(bytes, sizeof(bytes), written));
    EXPECT_EQ(written, -5);
    EXPECT_FALSE(file.WriteAll(bytes, sizeof(bytes)));
}

TEST(File, ShortWriteOnAFullDeviceIsAFailure)
{
    for (const char* mode : {"w", "a"}) {
        SCOPED_TRACE(mode);
        TestFolder folder;
        File file;
        ASSERT_TRUE(file.Open(folder.Path("full.bin"), mode));
        char bytes[100];
        std::memset(bytes, 'b', sizeof(bytes));
        int32_t written = -5;
        {
            // Ten of the hundred bytes reach the file before the room runs out. Such a part write
            // counts as a failure, without telling how much went through; the limit ends with this
            // block.
            FullDevice full(10);
            EXPECT_FALSE(file.Write(bytes, sizeof(bytes), written));
            EXPECT_EQ(written, -5);
            EXPECT_FALSE(file.WriteAll(bytes, sizeof(bytes)));
        }
        EXPECT_TRUE(file.Write(bytes, 5, written));
        EXPECT_EQ(written, 5);
        ASSERT_TRUE(file.Close());
        // The failed Write is not taken back: its 10 bytes stay and the later 5 follow them, which
        // makes 15.
        EXPECT_EQ(folder.Read("full.bin"), std::string(15, 'b'));
    }
}

TEST(File, TempWriteThatRunsOutOfRoomLeavesTheTargetWhole)
{
    TestFolder folder;
    folder.Write("user.cfg", "old settings");
    File file;
    ASSERT_TRUE(file.OpenWriteTemp(folder.Path("user.cfg"), 1));
    {
        FullDevice full(3);
        EXPECT_FALSE(WriteText(file, "new settings"));
    }
    // The writer gives up on the failed write.
    EXPECT_TRUE(file.Discard());
    // Close in place of Discard would have moved the cut-off temp file over the old settings.
    EXPECT_EQ(folder.Read("user.cfg"), "old settings");
    EXPECT_FALSE(folder.Exists("user.cfg_#temp_0"));
}

TEST(File, TempWriteKeepsOldFileUntilClose)
{
    TestFolder folder;
    folder.Write("user.cfg", "old");
    folder.Write("user.cfg_#temp_0", "someone else's");
    folder.Write("user.cfg_#temp_1/inside", "a folder takes the name too");
    File file;
    ASSERT_TRUE(file.OpenWriteTemp(folder.Path("user.cfg"), 1));
    // The numbers 0 and 1 are taken, by a file and by a folder, so the first free name ends in 2.
    EXPECT_EQ(file.GetTempCounter(), 2);
    EXPECT_EQ(file.GetTempName(), folder.Path("user.cfg_#temp_2"));
    EXPECT_EQ(file.GetPath(), folder.Path("user.cfg"));
    EXPECT_EQ(file.GetOpenMode(), 0x2Eu);
    ASSERT_TRUE(WriteText(file, "new"));
    EXPECT_EQ(folder.Read("user.cfg"), "old");
    EXPECT_EQ(folder.Read("user.cfg_#temp_2"), "new");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(folder.Read("user.cfg"), "new");
    EXPECT_FALSE(folder.Exists("user.cfg_#temp_2"));
    EXPECT_EQ(folder.Read("user.cfg_#temp_0"), "someone else's");

    // The counter never goes back: the next open starts from its last number.
    ASSERT_TRUE(file.OpenWriteTemp(folder.Path("user.cfg"), 1));
    EXPECT_EQ(file.GetTempCounter(), 2);
    ASSERT_TRUE(file.Close());
    // Nothing was written, yet Close commits all the same and leaves the target empty; Discard is
    // the way to keep the old one.
    EXPECT_EQ(folder.Read("user.cfg"), "");
}

TEST(File, FailedTempCommitRemovesTempFileAndKeepsTarget)
{
    TestFolder folder;
    // A folder cannot be replaced by a file: the move on close fails.
    folder.Write("target/keep.txt", "kept");
    File file;
    // Opening does not notice that the target cannot be replaced. The error comes out of Close, so
    // a writer has to check what Close returns.
    ASSERT_TRUE(file.OpenWriteTemp(folder.Path("target"), 1));
    ASSERT_TRUE(WriteText(file, "new"));
    EXPECT_TRUE(folder.Exists("target_#temp_0"));
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(folder.Exists("target_#temp_0"));
    EXPECT_EQ(folder.Read("target/keep.txt"), "kept");
    // Even a failed Close ends with nothing open, so it cannot be tried again: the new text is
    // gone with the temp file.
    EXPECT_EQ(file.GetCaps(), 0u);
}

TEST(File, DiscardDropsTempFile)
{
    TestFolder folder;
    folder.Write("save.dat", "old");
    File file;
    ASSERT_TRUE(file.OpenWriteTemp(folder.Path("save.dat"), 1));
    ASSERT_TRUE(WriteText(file, "half"));
    EXPECT_TRUE(file.Discard());
    EXPECT_EQ(file.GetCaps(), 0u);
    EXPECT_FALSE(folder.Exists("save.dat_#temp_0"));
    EXPECT_EQ(folder.Read("save.dat"), "old");
    EXPECT_EQ(file.GetOpenMode() & File::ModeTempWrite, 0u);
    EXPECT_TRUE(file.Discard());   // nothing open
}

TEST(File, TempWriteWithReadOrAppendWritesTargetDirectly)
{
    for (uint32_t extra : {File::ModeRead, File::ModeAppend}) {
        TestFolder folder;
        File file;
        const uint32_t mode = File::ModeWrite | File::ModeCreate | File::ModeTempWrite | extra;
        ASSERT_TRUE(file.Open(folder.Path("direct.txt"), mode, 7));
        // Together with ModeRead or ModeAppend the temp step is dropped and its bit cleared, so
        // writes go straight to the target.
        EXPECT_EQ(file.GetOpenMode(), mode & ~File::ModeTempWrite);
        EXPECT_TRUE(folder.Exists("direct.txt"));
        EXPECT_FALSE(folder.Exists("direct.txt_#temp_0"));
    }
}

TEST(File, OpeningAnOpenFileClosesItFirst)
{
    TestFolder folder;
    folder.Write("b.txt", "bee");
    File file;
    ASSERT_TRUE(file.OpenWriteTemp(folder.Path("a.txt"), 1));
    ASSERT_TRUE(WriteText(file, "committed"));
    // Closing the open temp write commits it; a caller that wants to drop it has to call Discard
    // before opening again.
    ASSERT_TRUE(file.Open(folder.Path("b.txt"), "r"));
    EXPECT_EQ(folder.Read("a.txt"), "committed");
    EXPECT_EQ(ReadRest(file), "bee");
}

TEST(File, FoldersDoNotOpen)
{
    TestFolder folder;
    folder.Write("sub/file.txt", "x");
    File file;
    EXPECT_FALSE(file.Open(folder.Path("sub"), "r"));
    EXPECT_FALSE(file.Open(folder.Path("sub"), "r+"));
    EXPECT_EQ(file.GetCaps(), 0u);
}

TEST(File, ReadingFallsBackToCaseInsensitiveMatch)
{
    TestFolder folder;
    folder.Write("Data/Textures/Stone.TGA", "stone");
    File file;
    ASSERT_TRUE(file.Open(folder.Path("data/TEXTURES/stone.tga"), "r"));
    // GetPath keeps the name as asked, although the file that was opened is spelled
    // "Data/Textures/Stone.TGA" on disk.
    EXPECT_EQ(file.GetPath(), folder.Path("data/TEXTURES/stone.tga"));
    EXPECT_EQ(ReadRest(file), "stone");
    EXPECT_FALSE(file.Open(folder.Path("data/textures/stone.tgx"), "r"));

    // Writing never redirects: the exact name is created beside the other.
    ASSERT_TRUE(file.Open(folder.Path("Data/Textures/STONE.TGA"), "w"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(folder.Read("Data/Textures/Stone.TGA"), "stone");
    EXPECT_TRUE(folder.Exists("Data/Textures/STONE.TGA"));
}

TEST(File, CloneReadsFromSamePosition)
{
    TestFolder folder;
    folder.Write("c.txt", "abcdef");
    File file;
    ASSERT_TRUE(file.Open(folder.Path("c.txt"), "r"));
    char two[2];
    ASSERT_TRUE(file.ReadExact(two, 2));
    Ref<Stream> copy(file.Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Tell(), 2);
    // The copy has a position of its own: reading it to the end leaves the first file at 2.
    EXPECT_EQ(ReadRest(static_cast<File&>(*copy)), "cdef");
    EXPECT_EQ(file.Tell(), 2);
    file.Close();
    EXPECT_EQ(file.Clone(), nullptr);
}

TEST(File, OpenLikeRepeatsModeAndShare)
{
    TestFolder folder;
    folder.Write("d.txt", "dee");
    File first(folder.Path("d.txt"), File::ModeRead | File::ModeWrite, 3);
    ASSERT_NE(first.GetCaps(), 0u);
    File second;
    ASSERT_TRUE(second.OpenLike(first));
    EXPECT_EQ(second.GetOpenMode(), first.GetOpenMode());
    EXPECT_EQ(second.GetShareMode(), 3u);
    EXPECT_EQ(second.GetPath(), first.GetPath());
    // Open closes the file first and Close empties its path, so OpenLike on itself works just when
    // the path is held apart before that.
    ASSERT_TRUE(first.OpenLike(first));
    EXPECT_EQ(first.GetPath(), folder.Path("d.txt"));
}

TEST(File, PooledFilesGoBackThroughReferences)
{
    TestFolder folder;
    folder.Write("e.txt", "e");
    for (int i = 0; i < 40; ++i) {
        // The reference gives its File up at the end of each round, so later rounds can get the
        // storage of earlier ones; a File made without a reference goes through delete, as below.
        Ref<File> file(new File(folder.Path("e.txt"), "r"));
        ASSERT_TRUE(file);
        EXPECT_NE(file->GetCaps() & Stream::CapRead, 0u);
    }
    File* plain = new File;
    ASSERT_NE(plain, nullptr);
    delete plain;
}

TEST(File, WriteHandleWritesToARawHandle)
{
    TestFolder folder;
    OsFile::OpenError error = OsFile::OpenError::None;
    const OsFile::Handle handle = OsFile::Open(folder.Path("raw.bin").CStr(), OsFile::kWrite | OsFile::kCreate, error);
    ASSERT_NE(handle, OsFile::kInvalidHandle);
    int32_t written = -5;
    EXPECT_TRUE(WriteHandle(handle, "raw bytes", 9, written));
    EXPECT_EQ(written, 9);
    // WriteHandle leaves the handle open; closing it is up to the caller.
    EXPECT_TRUE(OsFile::Close(handle));
    EXPECT_EQ(folder.Read("raw.bin"), "raw bytes");
    // A failed write leaves the count as it was.
    written = -5;
    EXPECT_FALSE(WriteHandle(OsFile::kInvalidHandle, "x", 1, written));
    EXPECT_EQ(written, -5);
}

}  // namespace
