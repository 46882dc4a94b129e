/*
 * Exercises the global Vfs through an archive mounted from memory, together with loose files that
 * the tests write to disk. The fixture points the application folder and the current directory at
 * its own folders, so a loose file shows up just where a test has put one. Tests then list names
 * with FindFiles or read contents through ReadWhole, and compare them with the fixture's expected
 * bytes and with the captured log lines. Vfs, AppPaths and Log are shared by the whole process, so
 * whatever SetUp or a test changes in them has to be undone in TearDown.
 */
#include "core/io/Vfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/io/AppPaths.h"
#include "core/io/FileSystem.h"
#include "core/system/Log.h"
#include "core/io/VfsFile.h"
#include "core/tests/ZipTestSupport.h"

namespace {

using ZipTest::ReadFile;
using ZipTest::ReadLines;
using ZipTest::ReadRest;

// Plain std::string copies let EXPECT_EQ compare and print whole lists. The order is kept, so a
// comparison also checks the order of a listing.
std::vector<std::string> Strings(const Array<String>& names)
{
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(name.CStr());
    return out;
}

// The plugin archive mounted from memory as "Plugins.dat", with the
// application folder and the current directory in empty folders of the test.
// The global Vfs, AppPaths and Log are made here when the core has not made
// them.
class VfsTest : public ::testing::Test {
protected:
    // The globals must exist before anything is read from them, and the old folders must be saved
    // before they are replaced. The mount comes last, when the log callback and both folders are
    // in place.
    void SetUp() override
    {
        fixtures_ = ZipTest::Fixtures();
        if (!fixtures_)
            GTEST_SKIP() << "python3 could not write the ZIP fixtures";
        // Each owns flag records that the object was made here. TearDown destroys just those, so a
        // core that was already running keeps its own.
        ownsVfs_ = !Vfs::Get();
        if (ownsVfs_)
            Vfs::Create();
        ownsAppPaths_ = !AppPaths::Get();
        if (ownsAppPaths_)
            AppPaths::Init();
        ownsLog_ = !Log::Get();
        if (ownsLog_)
            Log::Create();
        // The callback is bound to this fixture object, so TearDown has to remove it before the
        // object goes away.
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &VfsTest::OnLine));
        savedAppFolder_ = AppPaths::GetAppFolder();
        savedCurrent_ = FileSystem::GetCurrentDir();
        AppPaths::SetAppFolder(app_.Path("."));
        FileSystem::SetCurrentDir(current_.Path("."));
        // The bytes sit in a member because MountMemory gets a pointer to them: they outlive the
        // mount, which TearDown ends.
        plugins_ = ReadFile(*fixtures_ / "plugins.zip");
        ASSERT_TRUE(Vfs::Get()->MountMemory(plugins_.data(), int32_t(plugins_.size()), String("Plugins.dat"), nullptr));
        mounted_.push_back("Plugins.dat");
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp has skipped. Without fixtures SetUp returned
        // before it touched any global, so there is nothing to restore, and the globals may not
        // even exist.
        if (!fixtures_)
            return;
        // The result is ignored: a test may have unmounted a name itself, and a second Unmount
        // then just returns false.
        for (const std::string& name : mounted_)
            Vfs::Get()->Unmount(String(name.c_str()));
        // The mode belongs to the global Vfs and would otherwise carry over from a test that
        // changed it into the next one.
        Vfs::Get()->SetMode(Vfs::ModeDiskFirst);
        FileSystem::SetCurrentDir(savedCurrent_);
        AppPaths::SetAppFolder(savedAppFolder_);
        // Removal has to come before Log::Destroy, while there is still a Log to remove the
        // callback from.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &VfsTest::OnLine));
        if (ownsLog_)
            Log::Destroy();
        if (ownsAppPaths_)
            AppPaths::Shutdown();
        if (ownsVfs_)
            Vfs::Destroy();
    }

    void OnLine(const String& line) { lines_.push_back(line.CStr()); }
    // Counts whole lines that are equal to the argument; a line that merely contains it does not
    // count.
    int Logged(const std::string& line) const { return int(std::count(lines_.begin(), lines_.end(), line)); }

    // The position of a name in plugins.names is also the file name of its bytes: the name on the
    // first line has them in plugins.expected/0. A name that is not listed gives the index one
    // past the last.
    std::string Script(const std::string& name) const
    {
        const std::vector<std::string> names = ReadLines(*fixtures_ / "plugins.names");
        const size_t index = size_t(std::find(names.begin(), names.end(), name) - names.begin());
        return ReadFile(*fixtures_ / ("plugins.expected/" + std::to_string(index)));
    }

    // The two markers keep a file that did not open apart from one that opened but failed while
    // being read, so one EXPECT_EQ covers all outcomes.
    static std::string ReadWhole(const char* path)
    {
        Ref<VfsFile> file = Vfs::OpenFile(String(path));
        if (!file)
            return "<none>";
        bool ok = false;
        std::string bytes = ReadRest(*file, ok);
        return ok ? bytes : "<failed>";
    }

    // Null when the fixtures could not be written, which TearDown uses as its sign that SetUp
    // stopped early.
    const TestFolder* fixtures_ = nullptr;
    // Both folders are destroyed with the fixture, after TearDown has pointed the process back at
    // the saved ones.
    TestFolder app_;
    TestFolder current_;
    std::string plugins_;
    // A test that mounts something more adds its name here, so that TearDown unmounts it.
    std::vector<std::string> mounted_;
    std::vector<std::string> lines_;

private:
    bool ownsVfs_ = false;
    bool ownsAppPaths_ = false;
    bool ownsLog_ = false;
    String savedAppFolder_;
    String savedCurrent_;
};

// The order is the one FindFiles must return, and it is not alphabetical: Tools comes before Lib,
// and InitPlugins.script stands between the Brush and Tools folders.
const std::vector<std::string> kPluginScripts = {
    "Plugins/Brush/BrushBuilder.script", "Plugins/Brush/Circle.script",  "Plugins/Brush/Cube.script",
    "Plugins/Brush/Cylinder.script",     "Plugins/Brush/Sphere.script",  "Plugins/Brush/Stairs.script",
    "Plugins/Brush/Torus.script",        "Plugins/InitPlugins.script",   "Plugins/Tools/Align.script",
    "Plugins/Tools/Measure.script",      "Plugins/Tools/Mirror.script",  "Plugins/Tools/Snap.script",
    "Plugins/Lib/Math.script",           "Plugins/Lib/Strings.script",   "Plugins/Lib/Vector.script",
    "Plugins/Lib/_native.script",
};

TEST_F(VfsTest, FindFilesListsArchiveScriptsInOrderWithoutFolders)
{
    Array<String> names;
    Vfs::Get()->FindFiles(names, String("Plugins/*.script"), true);
    EXPECT_EQ(Strings(names), kPluginScripts);
    ASSERT_EQ(names.count, 16);
    // The same array is passed again and ends up with one name instead of seventeen, so each
    // search replaces what the array held.
    Vfs::Get()->FindFiles(names, String("Plugins/*.script"), false);
    EXPECT_EQ(Strings(names), std::vector<std::string>{"Plugins/InitPlugins.script"});
    Vfs::Get()->FindFiles(names, String("Plugins/Brush/C*"), true);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Plugins/Brush/Circle.script", "Plugins/Brush/Cube.script",
                                                        "Plugins/Brush/Cylinder.script"}));
    // The disk search leaves the mounted archive out, and both folders of the test are still
    // empty.
    Vfs::Get()->FindFilesOnDisk(names, String("Plugins/*.script"), true);
    EXPECT_EQ(names.count, 0);
}

// A pattern whose name part ends in '.' still has its folder: without
// recursive it lists the names directly in it, on disk and in the archives.
TEST_F(VfsTest, APatternEndingInADotKeepsItsFolder)
{
    // The dot is the last character of these names. Plugins/InitPlugins.script is in the archive
    // but does not end in a dot, so the pattern leaves it out.
    app_.Write("Plugins/readme.", "dot");
    app_.Write("Plugins/Deep/notes.", "deeper");
    Array<String> names;
    Vfs::Get()->FindFiles(names, String("Plugins/*."), false);
    EXPECT_EQ(Strings(names), std::vector<std::string>{"Plugins/readme."});
    Vfs::Get()->FindFiles(names, String("Plugins/*."), true);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Plugins/Deep/notes.", "Plugins/readme."}));
}

TEST_F(VfsTest, DiskFilesJoinTheListingOnce)
{
    // This name is also in the archive and must be listed once, in its archive place. Extra.script
    // is only in the application folder, Local.script only in the current directory, and notes.txt
    // fails the pattern.
    app_.Write("Plugins/InitPlugins.script", "loose");
    app_.Write("Plugins/Extra.script", "extra");
    app_.Write("Plugins/Deep/More.script", "more");
    app_.Write("Plugins/notes.txt", "no");
    current_.Write("Plugins/Local.script", "local");
    Array<String> names;
    Vfs::Get()->FindFiles(names, String("Plugins/*.script"), true);
    // Archive names come first in their own order, followed by the names that only the disk has.
    std::vector<std::string> expected = kPluginScripts;
    for (const char* extra : {"Plugins/Deep/More.script", "Plugins/Extra.script", "Plugins/Local.script"})
        expected.push_back(extra);
    EXPECT_EQ(Strings(names), expected);
    Vfs::Get()->FindFiles(names, String("Plugins/*.script"), false);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Plugins/InitPlugins.script", "Plugins/Extra.script",
                                                        "Plugins/Local.script"}));
    // Written with '\' or "./", the pattern finds no archive entry; the disk
    // pass uses the normalised folder.
    Vfs::Get()->FindFiles(names, String("Plugins\\*.script"), false);
    // InitPlugins.script now comes from the disk pass, so it follows Extra.script instead of
    // leading the list as it did above.
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Plugins/Extra.script", "Plugins/InitPlugins.script",
                                                        "Plugins/Local.script"}));
    Vfs::Get()->FindFiles(names, String("./Plugins/*.script"), false);
    EXPECT_EQ(names.count, 3);
    // Archives only.
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
    Vfs::Get()->FindFiles(names, String("Plugins/*.script"), true);
    EXPECT_EQ(Strings(names), kPluginScripts);
}

// Links that lead back to a folder the walk is inside are listed as folders
// but not entered; one that leads elsewhere is walked under its own name.
TEST_F(VfsTest, LinksBackIntoTheWalkAreNotEntered)
{
    app_.Write("Loop/a.script", "a");
    // "here" points to Loop itself, where the walk starts, so it is not entered. "up" points to
    // the application folder, which the walk is not inside yet, so it is entered once. Below it
    // Loop is a real folder and gives Loop/up/Loop/a.script; there both links lead back to folders
    // already being walked, and the walk ends.
    std::filesystem::create_directory_symlink(".", app_.Root() / "Loop" / "here");
    std::filesystem::create_directory_symlink("..", app_.Root() / "Loop" / "up");
    Array<String> names;
    Vfs::Get()->FindFilesOnDisk(names, String("Loop/*.script"), true);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Loop/a.script", "Loop/up/Loop/a.script"}));
}

TEST_F(VfsTest, LooseFileInApplicationFolderOverridesArchive)
{
    EXPECT_EQ(ReadWhole("Plugins/InitPlugins.script"), Script("Plugins/InitPlugins.script"));
    app_.Write("Plugins/InitPlugins.script", "loose");
    EXPECT_EQ(ReadWhole("Plugins/InitPlugins.script"), "loose");
    // Nothing on disk changes between these reads. The mode alone decides whether the loose or the
    // archived bytes win.
    Vfs::Get()->SetMode(Vfs::ModeArchivesFirst);
    EXPECT_EQ(ReadWhole("Plugins/InitPlugins.script"), Script("Plugins/InitPlugins.script"));
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
    EXPECT_EQ(Vfs::Get()->GetMode(), Vfs::ModeArchivesOnly);
    app_.Write("Plugins/DiskOnly.script", "disk");
    EXPECT_EQ(ReadWhole("Plugins/DiskOnly.script"), "<none>");
    Vfs::Get()->SetMode(Vfs::ModeDiskFirst);
    // The failed open above is not held against the path: once the mode allows the disk again, the
    // same name opens.
    EXPECT_EQ(ReadWhole("Plugins/DiskOnly.script"), "disk");
    // The current directory comes last, and an absolute path is found there.
    current_.Write("cwd.txt", "here");
    EXPECT_EQ(ReadWhole("cwd.txt"), "here");
    EXPECT_EQ(ReadWhole(app_.Path("Plugins/DiskOnly.script").CStr()), "disk");
}

TEST_F(VfsTest, ArchiveLookUpIsExact)
{
    // With the disk left out, a name that misses in the archive cannot be rescued by the more
    // lenient disk search.
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
    EXPECT_EQ(ReadWhole("Plugins/Lib/_native.script"), Script("Plugins/Lib/_native.script"));
    EXPECT_EQ(ReadWhole("plugins/lib/_native.script"), "<none>");
    EXPECT_EQ(ReadWhole("Plugins\\Lib\\_native.script"), "<none>");
    EXPECT_EQ(ReadWhole("./Plugins/Lib/_native.script"), "<none>");
    // On disk a different letter case still finds the file.
    Vfs::Get()->SetMode(Vfs::ModeDiskFirst);
    app_.Write("Data/Config.cfg", "config");
    EXPECT_EQ(ReadWhole("data/config.CFG"), "config");
}

TEST_F(VfsTest, FailedOpenLoggedOncePerPathUntilNextMount)
{
    EXPECT_EQ(ReadWhole("Plugins/Missing.script"), "<none>");
    EXPECT_EQ(ReadWhole("Plugins/Missing.script"), "<none>");
    EXPECT_EQ(ReadWhole("Plugins/Other.script"), "<none>");
    EXPECT_EQ(Logged("Vfs: failed to open Plugins/Missing.script"), 1);
    EXPECT_EQ(Logged("Vfs: failed to open Plugins/Other.script"), 1);
    // Any mount call, even a failing one, lets every path be reported again.
    EXPECT_FALSE(Vfs::Get()->MountMemory(plugins_.data(), int32_t(plugins_.size()), String("Plugins.dat"), nullptr));
    EXPECT_EQ(Logged("Vfs: Plugins.dat already mounted!"), 1);
    EXPECT_EQ(ReadWhole("Plugins/Missing.script"), "<none>");
    // Still 1: the call refused for its duplicate name did not let the path be reported again. The
    // attempt to mount garbage below does, and brings the count to 2.
    EXPECT_EQ(Logged("Vfs: failed to open Plugins/Missing.script"), 1);
    const char garbage[] = "not an archive at all, not even close to one";
    EXPECT_FALSE(Vfs::Get()->MountMemory(garbage, sizeof(garbage), String("Garbage.dat"), nullptr));
    EXPECT_EQ(Logged("Vfs: failed to mount Garbage.dat"), 1);
    EXPECT_EQ(ReadWhole("Plugins/Missing.script"), "<none>");
    EXPECT_EQ(Logged("Vfs: failed to open Plugins/Missing.script"), 2);
}

TEST_F(VfsTest, WritingModesFailWithoutLogging)
{
    VfsFile file;
    EXPECT_FALSE(file.Open(String("Plugins/InitPlugins.script"), File::ModeRead | File::ModeWrite, 7));
    EXPECT_FALSE(file.Open(String("Plugins/InitPlugins.script"), File::ModeWrite, 7));
    EXPECT_FALSE(file.Open(String("Plugins/InitPlugins.script"), "w"));
    // Unlike a missing file, a refused mode leaves no line in the log.
    EXPECT_TRUE(lines_.empty());
    // The same object opens normally after three refusals. With no loose file around, it gets the
    // archive entry, which can be neither written nor cloned.
    ASSERT_TRUE(file.Open(String("Plugins/InitPlugins.script"), "r"));
    EXPECT_TRUE(file.IsArchiveEntry());
    int32_t written = 0;
    EXPECT_FALSE(file.Write("x", 1, written));
    EXPECT_EQ(file.Clone(), nullptr);
}

TEST_F(VfsTest, ArchiveEntryCountsAndSeeksByReading)
{
    const std::string expected = Script("Plugins/Brush/Sphere.script");
    VfsFile file(String("Plugins/Brush/Sphere.script"), File::ModeRead, 7);
    // The constructor has no result to check, so non-zero caps are the sign that the file opened.
    ASSERT_NE(file.GetCaps(), 0u);
    EXPECT_EQ(file.Size(), int64_t(expected.size()));
    EXPECT_EQ(file.Tell(), 0);
    char piece[10];
    ASSERT_TRUE(file.ReadExact(piece, 10));
    EXPECT_EQ(file.Tell(), 10);
    ASSERT_TRUE(file.Seek(100, Stream::FromStart));
    EXPECT_EQ(file.Tell(), 100);
    ASSERT_TRUE(file.ReadExact(piece, 10));
    EXPECT_EQ(std::string(piece, 10), expected.substr(100, 10));
    ASSERT_TRUE(file.Seek(-105, Stream::FromCurrent));   // back: the entry starts over
    EXPECT_EQ(file.Tell(), 5);
    ASSERT_TRUE(file.ReadExact(piece, 10));
    EXPECT_EQ(std::string(piece, 10), expected.substr(5, 10));
    EXPECT_FALSE(file.Seek(0, Stream::FromEnd));
    // From position 15 this would land at -85. A refused seek must leave the position alone, which
    // the Tell below confirms.
    EXPECT_FALSE(file.Seek(-100, Stream::FromCurrent));
    EXPECT_FALSE(file.Seek(INT64_MAX, Stream::FromCurrent));  // past any position
    EXPECT_EQ(file.Tell(), 15);
    // One past the end is refused. The position after this failure is not checked; Rewind sets it
    // to 0.
    EXPECT_FALSE(file.Seek(int64_t(expected.size()) + 1, Stream::FromStart));
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(file.Tell(), 0);
    bool ok = false;
    EXPECT_EQ(ReadRest(file, ok), expected);
    // A closed file answers with no caps, position -1 and failing reads.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetCaps(), 0u);
    EXPECT_EQ(file.Tell(), -1);
    int32_t got = 0;
    EXPECT_FALSE(file.Read(piece, 1, got));
}

TEST_F(VfsTest, MountFileFromApplicationFolderAndUnmount)
{
    app_.Write("packs/extra.zip", ReadFile(*fixtures_ / "stored.zip"));
    // The relative path is found under the application folder, and "extra" becomes the prefix of
    // every entry name.
    ASSERT_TRUE(Vfs::Get()->MountFile(String("packs/extra.zip"), String("extra"), nullptr, false));
    mounted_.push_back("packs/extra.zip");
    EXPECT_EQ(ReadWhole("extra/readme.txt"), "Hello from the archive.\n");
    // Base folder and last argument differ from the first call, yet it is refused: a mount is
    // known by its path alone.
    EXPECT_FALSE(Vfs::Get()->MountFile(String("packs/extra.zip"), String(), nullptr, true));
    EXPECT_EQ(Logged("Vfs: packs/extra.zip already mounted!"), 1);
    EXPECT_TRUE(Vfs::Get()->Unmount(String("packs/extra.zip")));
    EXPECT_EQ(ReadWhole("extra/readme.txt"), "<none>");
    EXPECT_FALSE(Vfs::Get()->Unmount(String("packs/extra.zip")));
    EXPECT_EQ(Logged("Vfs: packs/extra.zip not mounted, cannot unmount"), 1);
    EXPECT_FALSE(Vfs::Get()->MountFile(String("packs/none.zip"), String(), nullptr, false));
    EXPECT_EQ(Logged("Vfs: failed to mount packs/none.zip"), 1);
}

TEST_F(VfsTest, NewerMountsComeFirst)
{
    // The same bytes under another mount name are accepted, so every script now exists in two
    // archives.
    ASSERT_TRUE(Vfs::Get()->MountMemory(plugins_.data(), int32_t(plugins_.size()), String("Second.dat"), nullptr));
    mounted_.push_back("Second.dat");
    Array<String> names;
    Vfs::Get()->FindFiles(names, String("Plugins/*.script"), true);
    EXPECT_EQ(Strings(names), kPluginScripts);   // each name once
    const std::string encrypted = ReadFile(*fixtures_ / "encrypted.zip");
    // The keys are built by feeding the password one byte at a time, in order.
    ZipKeys secret;
    for (char c : std::string("secret"))
        secret.Update(uint8_t(c));
    ASSERT_TRUE(Vfs::Get()->MountMemory(encrypted.data(), int32_t(encrypted.size()), String("Secret.dat"), &secret));
    mounted_.push_back("Secret.dat");
    EXPECT_EQ(ReadWhole("secret.txt"), ReadFile(*fixtures_ / "encrypted.expected/0"));
    // Seeking back in an encrypted entry starts its data and its keys over.
    const std::string plain = ReadFile(*fixtures_ / "encrypted.expected/1");
    VfsFile file(String("deflated-secret.txt"), File::ModeRead, 7);
    ASSERT_TRUE(file.IsArchiveEntry());
    std::string piece(1000, '\0');
    ASSERT_TRUE(file.ReadExact(piece.data(), 1000));
    EXPECT_EQ(piece, plain.substr(0, 1000));
    ASSERT_TRUE(file.Seek(10, Stream::FromStart));
    ASSERT_TRUE(file.ReadExact(piece.data(), 1000));
    EXPECT_EQ(piece, plain.substr(10, 1000));
}

TEST_F(VfsTest, ThreadsReadOneArchiveAtOnce)
{
    // Filled before the threads start and only read afterwards, so they can share it without a
    // lock.
    std::vector<std::string> expected;
    for (const std::string& name : kPluginScripts)
        expected.push_back(Script(name));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < kPluginScripts.size(); ++i) {
                    // The threads start 5 scripts apart, at 0, 5, 10 and 15, so they tend to read
                    // different entries at the same moment. The remainder wraps the index: thread
                    // 3 goes from script 15 to (1 + 15) % 16 = 0.
                    const size_t k = (i + size_t(t) * 5) % kPluginScripts.size();
                    if (ReadWhole(kPluginScripts[k].c_str()) != expected[k])
                        ++mismatches;
                }
        });
    }
    // The count is final only after the joins, and destroying a std::thread that is still joinable
    // would end the process.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
