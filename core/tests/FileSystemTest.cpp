/*
 * Runs the file calls of FileSystem, the DirIterator listing and the AppPaths folders against real
 * files on Linux. The tests build their files in a TestFolder, make the call under test, then look
 * at its result and at what is left on disk, partly through std::filesystem as a second opinion.
 * Two tests change the working directory, which the whole process shares, and one changes the user
 * folder of AppPaths; they put the old value back for the tests that follow.
 */
#include "core/io/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/io/AppPaths.h"
#include "core/io/DirIterator.h"
#include "core/io/Path.h"
#include "core/tests/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// Drains the iterator into one string per entry, with "/" after a folder and "@" after a link, so
// that one comparison covers order, names and kinds: a link to a folder reads "linkdir/@".
std::vector<std::string> List(DirIterator& iterator)
{
    std::vector<std::string> names;
    DirEntry entry;
    while (iterator.Next(entry))
        names.push_back(std::string(entry.name.CStr()) + (entry.isFolder ? "/" : "") + (entry.isReparsePoint ? "@" : ""));
    return names;
}

TEST(FileSystem, FilesAndFolders)
{
    TestFolder folder;
    folder.Write("file.txt", "x");
    EXPECT_TRUE(FileSystem::Exists(folder.Path("file.txt")));
    EXPECT_FALSE(FileSystem::Exists(folder.Path("none")));
    ASSERT_TRUE(FileSystem::CreateDir(folder.Path("sub")));
    EXPECT_FALSE(FileSystem::CreateDir(folder.Path("sub")));
    EXPECT_FALSE(FileSystem::CreateDir(folder.Path("a/b")));     // one level only
    EXPECT_TRUE(FileSystem::Exists(folder.Path("sub")));
    EXPECT_TRUE(FileSystem::DirExists(folder.Path("sub")));
    EXPECT_FALSE(FileSystem::DirExists(folder.Path("file.txt")));
    EXPECT_TRUE(FileSystem::IsReadable(folder.Path("file.txt")));
    EXPECT_FALSE(FileSystem::IsReadable(folder.Path("sub")));
    // DeleteFile is for files and RemoveDir for empty folders, so removing a filled folder takes
    // the order below: the content first, then the folder.
    EXPECT_FALSE(FileSystem::DeleteFile(folder.Path("sub")));
    folder.Write("sub/inner.txt", "y");
    EXPECT_FALSE(FileSystem::RemoveDir(folder.Path("sub")));      // not empty
    EXPECT_TRUE(FileSystem::DeleteFile(folder.Path("sub/inner.txt")));
    EXPECT_TRUE(FileSystem::RemoveDir(folder.Path("sub")));
    EXPECT_FALSE(FileSystem::Exists(folder.Path("sub")));
    EXPECT_FALSE(FileSystem::DeleteFile(folder.Path("sub")));
}

TEST(FileSystem, Attributes)
{
    TestFolder folder;
    folder.Write("plain.txt", "x");
    folder.Write(".hidden", "x");
    folder.Write("dir/x", "x");
    fs::create_symlink(folder / "dir", folder / "link");
    // AttrNormal stands for a file with nothing else to report; a hidden or read-only file gives
    // its own attribute in place of it.
    EXPECT_EQ(FileSystem::GetAttributes(folder.Path("plain.txt")), FileSystem::AttrNormal);
    EXPECT_EQ(FileSystem::GetAttributes(folder.Path(".hidden")), FileSystem::AttrHidden);
    EXPECT_EQ(FileSystem::GetAttributes(folder.Path("dir")), FileSystem::AttrDirectory);
    // The link itself gives AttrReparsePoint and the folder it points to gives AttrDirectory, so
    // code that walks a tree has to test for the link bit before it goes down, or it follows the
    // link.
    EXPECT_EQ(FileSystem::GetAttributes(folder.Path("link")), FileSystem::AttrDirectory | FileSystem::AttrReparsePoint);
    EXPECT_EQ(FileSystem::GetAttributes(folder.Path("none")), FileSystem::InvalidAttributes);
    fs::permissions(folder / "plain.txt", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(FileSystem::GetAttributes(folder.Path("plain.txt")), FileSystem::AttrReadOnly);
}

TEST(FileSystem, MoveReplacesTarget)
{
    TestFolder folder;
    folder.Write("from.txt", "new");
    folder.Write("to.txt", "old");
    ASSERT_TRUE(FileSystem::MoveFile(folder.Path("from.txt"), folder.Path("to.txt")));
    EXPECT_EQ(folder.Read("to.txt"), "new");
    EXPECT_FALSE(folder.Exists("from.txt"));
    EXPECT_FALSE(FileSystem::MoveFile(folder.Path("from.txt"), folder.Path("to.txt")));
}

TEST(FileSystem, MoveBetweenFileSystemsCopies)
{
    // /dev/shm is a memory file system on Linux, apart from the temporary folder.
    std::error_code error;
    if (!fs::is_directory("/dev/shm", error))
        GTEST_SKIP() << "no /dev/shm";
    TestFolder folder;
    // The name of the test's own folder goes into the file name, since /dev/shm is shared with
    // other programs.
    const std::string source = "/dev/shm/engine-move-" + folder.Root().filename().string();
    {
        std::ofstream out(source, std::ios::binary);
        out << "across";
    }
    // 0640 differs from the usual 0644 of a new file, so the check below shows that the mode was
    // carried over and not made anew.
    fs::permissions(source, fs::perms(0640), error);
    folder.Write("target.txt", "old");
    // The result is just stored here: a failed ASSERT leaves the test at once, and the source has
    // to be removed from /dev/shm before that.
    const bool moved = FileSystem::MoveFile(String(source.c_str()), folder.Path("target.txt"));
    fs::remove(source, error);
    ASSERT_TRUE(moved);
    EXPECT_EQ(folder.Read("target.txt"), "across");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(fs::status(folder / "target.txt").permissions(), fs::perms(0640));
    for (const auto& entry : fs::directory_iterator(folder.Root()))
        EXPECT_EQ(entry.path().filename(), "target.txt");   // no copy left beside it
}

TEST(FileSystem, ModifiedTime)
{
    TestFolder folder;
    folder.Write("t.txt", "x");
    int64_t seconds = -1;
    ASSERT_TRUE(FileSystem::SetModifiedTime(folder.Path("t.txt"), 0));
    ASSERT_TRUE(FileSystem::GetModifiedTime(folder.Path("t.txt"), seconds));
    EXPECT_EQ(seconds, 0);
    ASSERT_TRUE(FileSystem::SetModifiedTime(folder.Path("t.txt"), 1700000000));
    ASSERT_TRUE(FileSystem::GetModifiedTime(folder.Path("t.txt"), seconds));
    EXPECT_EQ(seconds, 1700000000);
    // Before 1970 reads as 0.
    ASSERT_TRUE(FileSystem::SetModifiedTime(folder.Path("t.txt"), -86400));
    ASSERT_TRUE(FileSystem::GetModifiedTime(folder.Path("t.txt"), seconds));
    EXPECT_EQ(seconds, 0);
    // Since 0 is also the answer for files dated at or before the start of 1970, the bool alone
    // tells a failure; a missing file and a folder both give false.
    EXPECT_FALSE(FileSystem::GetModifiedTime(folder.Path("none"), seconds));
    EXPECT_FALSE(FileSystem::GetModifiedTime(String(folder.Root().string().c_str()), seconds));
    EXPECT_FALSE(FileSystem::SetModifiedTime(folder.Path("none"), 5));
}

TEST(FileSystem, CurrentDirectory)
{
    TestFolder folder;
    folder.Write("here/x.txt", "x");
    const String before = FileSystem::GetCurrentDir();
    ASSERT_FALSE(before.IsEmpty());
    EXPECT_EQ(before, Path(before).GetString());
    ASSERT_TRUE(FileSystem::SetCurrentDir(folder.Path("here")));
    // Between the change and the way back there are just EXPECT checks, which go on after a
    // failure; an ASSERT could leave the process in the wrong folder.
    const String now = FileSystem::GetCurrentDir();
    EXPECT_TRUE(FileSystem::Exists(String("x.txt")));
    EXPECT_TRUE(FileSystem::SetCurrentDir(before));
    EXPECT_EQ(now, Path(folder.Path("here")).GetString());
    EXPECT_FALSE(FileSystem::SetCurrentDir(folder.Path("none")));
}

TEST(FileSystem, CaseInsensitiveLookUp)
{
    TestFolder folder;
    folder.Write("Plugins/Brush/Circle.script", "c");
    folder.Write("Plugins/brush/other.script", "o");
    String found;
    // Both "Brush" and "brush" match "BRUSH" here, and neither is spelled exactly as asked, so the
    // order of names decides.
    ASSERT_TRUE(FileSystem::FindCaseInsensitive(folder.Path("plugins/BRUSH/circle.SCRIPT"), found));
    // "Brush" sorts before "brush", and the file lies there.
    EXPECT_EQ(found, folder.Path("Plugins/Brush/Circle.script"));
    ASSERT_TRUE(FileSystem::FindCaseInsensitive(folder.Path("Plugins/brush/OTHER.script"), found));
    EXPECT_EQ(found, folder.Path("Plugins/brush/other.script"));   // the exact folder wins
    EXPECT_FALSE(FileSystem::FindCaseInsensitive(folder.Path("plugins/none/circle.script"), found));
    EXPECT_FALSE(FileSystem::FindCaseInsensitive(String(), found));
    // Only reading falls back: existence tests stay exact.
    EXPECT_FALSE(FileSystem::Exists(folder.Path("plugins")));
    EXPECT_FALSE(FileSystem::DirExists(folder.Path("plugins")));
    EXPECT_TRUE(FileSystem::DirExists(folder.Path("Plugins")));
}

TEST(FileSystem, SameFileThroughLinksAndHardLinks)
{
    TestFolder folder;
    folder.Write("a", "x");
    folder.Write("b", "x");
    // The target text is relative to the folder of the link, not to the working directory.
    fs::create_symlink("a", folder / "link");
    fs::create_hard_link(folder / "a", folder / "hard");
    EXPECT_TRUE(FileSystem::IsSameFile(folder.Path("a"), folder.Path("link")));
    EXPECT_TRUE(FileSystem::IsSameFile(folder.Path("hard"), folder.Path("a")));
    EXPECT_TRUE(FileSystem::IsSameFile(folder.Path("a"), folder.Path("a")));
    EXPECT_FALSE(FileSystem::IsSameFile(folder.Path("a"), folder.Path("b"))) << "equal bytes, two files";
    EXPECT_FALSE(FileSystem::IsSameFile(folder.Path("a"), folder.Path("missing")));
    // Identity is taken from the file on disk, not from the path: equal paths without a file are
    // not the same file.
    EXPECT_FALSE(FileSystem::IsSameFile(folder.Path("missing"), folder.Path("missing")));
}

TEST(FileSystem, ResolveLinkTarget)
{
    TestFolder folder;
    folder.Write("real/x", "x");
    fs::create_directory_symlink("real", folder / "relative");
    fs::create_directory_symlink(folder / "real", folder / "absolute");
    String path = folder.Path("relative");
    // The path is both input and result: the link holds just "real", which is joined to the folder
    // of the link to give a full path.
    ASSERT_TRUE(FileSystem::ResolveMountPoint(path));
    EXPECT_EQ(path, folder.Path("real"));
    path = folder.Path("absolute");
    ASSERT_TRUE(FileSystem::ResolveMountPoint(path));
    EXPECT_EQ(path, folder.Path("real"));
    path = folder.Path("real");
    EXPECT_FALSE(FileSystem::ResolveMountPoint(path));
    EXPECT_EQ(path, folder.Path("real"));
}

TEST(FileSystem, DrivesAndKnownFolders)
{
    Array<FolderLink> drives = FileSystem::ListDrives();
    ASSERT_EQ(drives.count, 1);
    EXPECT_EQ(drives[0].path, "/");
    // The list may be empty, as on a machine without these folders; a folder that is listed has to
    // exist.
    for (const FolderLink& link : FileSystem::ListKnownFolders()) {
        EXPECT_TRUE(link.label == "Documents" || link.label == "Pictures" || link.label == "Desktop");
        EXPECT_TRUE(FileSystem::DirExists(link.path));
    }
}

TEST(DirIterator, ListsSortedWithoutDotAndWithParentOnRequest)
{
    TestFolder folder;
    folder.Write("b.txt", "b");
    folder.Write("a.txt", "a");
    folder.Write("Zed/x", "x");
    folder.Write("c/x", "x");
    fs::create_symlink(folder / "a.txt", folder / "link.txt");
    fs::create_directory_symlink(folder / "c", folder / "linkdir");
    DirIterator iterator;
    ASSERT_TRUE(iterator.Open(String(folder.Root().string().c_str()), 0));
    // Order goes by character code, with files and folders mixed: 'Z' is 90 and 'a' is 97, so
    // "Zed" comes first and "c" last. Without the flag for links both links are left out.
    EXPECT_EQ(List(iterator), (std::vector<std::string>{"Zed/", "a.txt", "b.txt", "c/"}));
    ASSERT_TRUE(iterator.Open(String(folder.Root().string().c_str()), DirIterator::FlagListParent));
    EXPECT_EQ(List(iterator), (std::vector<std::string>{"../", "Zed/", "a.txt", "b.txt", "c/"}));
    ASSERT_TRUE(iterator.Open(String(folder.Root().string().c_str()), DirIterator::FlagListReparsePoints));
    EXPECT_EQ(List(iterator), (std::vector<std::string>{"Zed/", "a.txt", "b.txt", "c/", "link.txt@", "linkdir/@"}));
    EXPECT_TRUE(iterator.Close());
    EXPECT_FALSE(iterator.Close());
    DirEntry entry;
    EXPECT_FALSE(iterator.Next(entry));
}

TEST(DirIterator, FailsOnMissingFolderAndOnFile)
{
    TestFolder folder;
    folder.Write("f.txt", "x");
    DirIterator iterator;
    EXPECT_FALSE(iterator.Open(folder.Path("none"), 1));
    DirEntry entry;
    EXPECT_FALSE(iterator.Next(entry));
    EXPECT_FALSE(iterator.Open(folder.Path("f.txt"), 1));
    EXPECT_FALSE(iterator.Next(entry));
}

TEST(DirIterator, FullAndRelativePaths)
{
    TestFolder folder;
    folder.Write("dir/sub/x", "x");
    const String before = FileSystem::GetCurrentDir();
    ASSERT_TRUE(FileSystem::SetCurrentDir(folder.Path("dir")));
    DirIterator iterator;
    ASSERT_TRUE(iterator.Open(String("sub"), 0));
    // Open turned "sub" into a full path, while SetDir further down keeps the folder as given: the
    // same call then gives "sub/x".
    const String full = iterator.GetFullPath(String("x"));
    const String relative = iterator.GetRelativePath(String("x"), String("."));
    iterator.SetDir(String("sub"), 0);
    const String kept = iterator.GetFullPath(String("x"));
    FileSystem::SetCurrentDir(before);
    EXPECT_EQ(full, Path(folder.Path("dir/sub/x")).GetString());
    EXPECT_EQ(relative, "sub/x");
    EXPECT_EQ(kept, "sub/x");
    DirEntry entry;
    EXPECT_FALSE(iterator.Next(entry));                // SetDir starts no listing
}

TEST(DirIterator, FolderNameFallsBackToCaseInsensitiveMatch)
{
    TestFolder folder;
    folder.Write("Maps/One.map", "1");
    DirIterator iterator;
    ASSERT_TRUE(iterator.Open(folder.Path("MAPS"), 0));
    EXPECT_EQ(List(iterator), (std::vector<std::string>{"One.map"}));
    // The folder is kept under its real name "Maps", not the asked "MAPS", so paths built from it
    // exist on disk.
    EXPECT_EQ(iterator.GetFolder().GetString(), folder.Path("Maps"));
}

TEST(AppPaths, FoldersOfTheExecutable)
{
    // The shared object may exist already; the test makes it and shuts it down just when it was
    // missing, and leaves it in place otherwise.
    const bool owned = AppPaths::Get() == nullptr;
    if (owned)
        AppPaths::Init();
    ASSERT_NE(AppPaths::Get(), nullptr);
    const AppPaths own;
    const String app = own.appFolder;
    ASSERT_TRUE(app.EndsWith('/')) << app.CStr();
    EXPECT_EQ(own.userFolder, app);
    EXPECT_EQ(own.thirdFolder, app);
    // The folder holds this very program.
    EXPECT_TRUE(fs::exists(fs::path(app.CStr()) / fs::read_symlink("/proc/self/exe").filename()));

    const String saved = AppPaths::GetUserFolder();
    AppPaths::SetUserFolder(String("/some/where/./else/"));
    EXPECT_EQ(AppPaths::GetUserFolder(), "/some/where/else");
    AppPaths::SetUserFolder(saved);
    // A folder set from outside goes through Path and loses its last '/', unlike the one found at
    // the start, so code that appends a name has to cope with both.
    EXPECT_EQ(AppPaths::GetUserFolder(), Path(saved).GetString());   // the trailing '/' goes
    EXPECT_EQ(AppPaths::GetUserFolder() + "/", saved);
    if (owned) {
        AppPaths::Shutdown();
        EXPECT_EQ(AppPaths::Get(), nullptr);
        EXPECT_EQ(AppPaths::GetAppFolder(), String());
    }
}

}  // namespace
