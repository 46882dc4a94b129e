/*
 * Checks how Path rewrites text into one normal form and how its other operations behave on paths
 * in that form. The larger tests walk a table, build a fresh Path from each row's text, apply an
 * operation and compare the C string, so no row depends on the one before. SCOPED_TRACE names the
 * row in a failure message, and EXPECT lets later rows run after a mismatch.
 */
#include "core/io/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* input;
    const char* expected;
};

// Quotes go only in matching pairs, so "'a'" loses both layers while "a' stays. A ".." removes the
// name before it but leaves the slash: "a/b/.." gives "a/", although "a/b/." gives "a/b". With no
// name to remove, ".." is kept, as in "c:/../x".
TEST(Path, Normalize)
{
    const Row rows[] = {
        {"C:\\Data\\.\\maps\\\\x.t3d", "c:/Data/maps/x.t3d"},
        {"./a/./b/", "a/b"},
        {"\"a/b\"", "a/b"},
        {"  'x/'  ", "x"},
        {"a/b/../../c", "c"},
        {"../x", "../x"},
        {"a/../../b", "../b"},
        {"a/b/..", "a/"},
        {"a/b/.", "a/b"},
        {"c:/", "c:/"},
        {"/", "/"},
        {"a//b", "a//b"},
        {"///x", "//x"},
        {"a//b//c", "a//b/c"},
        {"//server/share/", "//server/share"},
        {"././a", "a"},
        {"a/./././b", "a/b"},
        {"x/../y", "y"},
        {"../../a", "../../a"},
        {"./../a/b/../c", "../a/c"},
        {"c:/../x", "c:/../x"},
        {"D:/Maps", "d:/Maps"},
        {"D:", "D:"},
        {"\"'a'\"", "a"},
        {"\"a'", "\"a'"},
        {"a/\" ", "a/\""},
        {" \t\r\n ", ""},
        {"\"\"", ""},
        {"''", ""},
        {"", ""},
        {"b/..", ""},
        {"a/b/c/../..", "a/"},
        // A name that ends in '.' folds like any other; runs of dots only do not.
        {"x./../y", "y"},
        {"a/x./..", "a/"},
        {"a/x../../b", "a/b"},
        {"*./..", ""},
        {".../../a", ".../../a"},
        {"a/.../..", "a/.../.."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_STREQ(Path(String(row.input)).CStr(), row.expected);
    }
}

// Both layers of nested quotes must go in the first pass, or the second would still find something
// to strip.
TEST(Path, NormalFormIsAFixedPoint)
{
    const char* inputs[] = {"C:\\Data\\.\\maps\\\\x.t3d", "///x", "../b", "c:/", "a//b//c", "'\"a\"'"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        // Braces matter here: Path once(String(input)) would declare a function with a String
        // parameter named input.
        Path once{String(input)};
        Path twice{once.GetString()};
        EXPECT_STREQ(twice.CStr(), once.CStr());
    }
}

TEST(Path, SharesAnAlreadyNormalBlock)
{
    String text("maps/x.t3d");
    Path path(text);
    // Compares the two pointers, not the characters, so text that is already normal must be kept
    // without a copy.
    EXPECT_EQ(path.GetString().CStr(), text.CStr());
}

struct AppendRow {
    const char* path;
    const char* component;
    const char* expected;
};

// A leading slash in the component does not restart at the root, and its ".." climbs into the
// path: "a/b" with "../c" gives "a/c".
TEST(Path, Append)
{
    const AppendRow rows[] = {
        {"a", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"", "./x\\y/", "x/y"},
        {"a/", "b", "a/b"},
        {"c:/", "maps", "c:/maps"},
        {"a", "", "a"},
        {"a", "  ", "a"},
        {"a/b", "../c", "a/c"},
        {"a/b", "..", "a/"},
    };
    for (const AppendRow& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " + " + row.component);
        Path path{String(row.path)};
        path.Append(String(row.component));
        EXPECT_STREQ(path.CStr(), row.expected);
    }
}

struct ExtensionRow {
    const char* path;
    const char* extension;
    const char* expected;
};

// The last dot of the last name counts unless it starts that name, so ".profile" gains ".txt". An
// empty extension removes the dot too: "a.b.c" becomes "a.b".
TEST(Path, SetExtension)
{
    const ExtensionRow rows[] = {
        {"maps/test.t3d", "obj", "maps/test.obj"},
        {"test", ".mtl", "test.mtl"},
        {"a.b.c", "", "a.b"},
        {"a", "", "a"},
        {".profile", "txt", ".profile.txt"},
        {"dir.d/file", "x", "dir.d/file.x"},
        {"x.t3d", ".", "x."},
    };
    for (const ExtensionRow& row : rows) {
        SCOPED_TRACE(row.path);
        Path path{String(row.path)};
        path.SetExtension(String(row.extension));
        EXPECT_STREQ(path.CStr(), row.expected);
    }
}

struct DotRow {
    const char* path;
    // Zero-based index in the whole path, or -1 for none; "a." gives 1, which tells its empty
    // extension from a missing one.
    int32_t dot;
    const char* extension;
};

TEST(Path, ExtensionDot)
{
    const DotRow rows[] = {
        {"archive.tar.gz", 11, "gz"},
        {".hidden", -1, ""},
        {".profile", -1, ""},
        {"dir/.hidden", -1, ""},
        {"dir.d/file", -1, ""},
        {"a.", 1, ""},
        {"c:x", -1, ""},
        {"", -1, ""},
    };
    for (const DotRow& row : rows) {
        SCOPED_TRACE(row.path);
        Path path{String(row.path)};
        EXPECT_EQ(path.FindExtensionDot(), row.dot);
        EXPECT_STREQ(path.GetExtension().CStr(), row.extension);
    }
}

TEST(Path, GetFileName)
{
    const Row rows[] = {
        {"a/b/c.txt", "c.txt"},
        {"c.txt", "c.txt"},
        {"/abs/file", "file"},
        {"c:/maps/x.t3d", "x.t3d"},
        {"c:/x", "x"},
        {"/file", "file"},
        {"dir/x.", "x."},
        {"dir/*.", "*."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_STREQ(Path(String(row.input)).GetFileName().CStr(), row.expected);
    }
}

struct RelativeRow {
    const char* path;
    const char* base;
    const char* expected;
};

// Names are compared whole, and each base name left over costs one "../": "a/bc" shares only "a"
// with "a/b" and gives "../bc". A path equal to its base gives "../b", not an empty text.
TEST(Path, MakeRelativeTo)
{
    const RelativeRow rows[] = {
        {"a/b/c", "a/x", "../b/c"},
        {"a/b/c", "a/b", "c"},
        {"a/b", "a/b", "../b"},
        {"a/b/c", "a/b/", "c"},
        {"a/bc", "a/b", "../bc"},
        {"x/y", "a/b", "../../x/y"},
        {"c:/maps/x.t3d", "C:\\maps", "x.t3d"},
        {"a/b", "", "a/b"},
    };
    for (const RelativeRow& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " from " + row.base);
        Path path{String(row.path)};
        EXPECT_TRUE(path.MakeRelativeTo(Path(String(row.base))));
        EXPECT_STREQ(path.CStr(), row.expected);
    }
}

// A path with a drive but no slash lends its drive to a base without one: "C:x" under "/base"
// gives "c:/base/x". If the base has a drive, "d:x" is simply joined on.
TEST(Path, MakeAbsolute)
{
    const RelativeRow rows[] = {
        {"x/y", "/base", "/base/x/y"},
        {"/x", "/base", "/x"},
        {"c:/x", "/base", "c:/x"},
        {"../x", "/base/sub", "/base/x"},
        {"C:x", "/base", "c:/base/x"},
        {"d:x", "c:/base", "c:/base/d:x"},
        {"x", "", "x"},
    };
    for (const RelativeRow& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " under " + row.base);
        Path path{String(row.path)};
        EXPECT_TRUE(path.MakeAbsolute(Path(String(row.base))));
        EXPECT_STREQ(path.CStr(), row.expected);
    }
}

TEST(Path, DrivesAndAbsoluteness)
{
    struct DriveRow {
        const char* path;
        int32_t colon;
        const char* drive;
        bool absolute;
        const char* withoutDrive;
    };
    const DriveRow rows[] = {
        {"c:/maps", 1, "c", true, "/maps"},
        {"c:maps", 1, "c", false, "maps"},
        {"http://x", 4, "http", true, "//x"},
        {":x", 0, "", false, "x"},
        {"a.b:c", -1, "", false, "a.b:c"},
        {"a/b:/c", -1, "", true, "a/b:/c"},
        {"/root", -1, "", true, "/root"},
        {"rel", -1, "", false, "rel"},
    };
    for (const DriveRow& row : rows) {
        SCOPED_TRACE(row.path);
        Path path{String(row.path)};
        EXPECT_EQ(path.FindDriveColon(), row.colon);
        // A colon at index 0 counts, so ":x" has a drive whose name is empty.
        EXPECT_EQ(path.HasDrive(), row.colon >= 0);
        EXPECT_STREQ(path.GetDrive().CStr(), row.drive);
        EXPECT_EQ(path.IsAbsolute(), row.absolute);
        EXPECT_EQ(path.IsRelative(), !row.absolute);
        // Changes the path in place, so it has to follow the queries above.
        path.RemoveDrive();
        EXPECT_STREQ(path.CStr(), row.withoutDrive);
    }
}

TEST(Path, ClearAndAssign)
{
    Path path{String("a/b")};
    path.Clear();
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_STREQ(path.CStr(), "");
    path = String("x\\y\\");
    EXPECT_STREQ(path.CStr(), "x/y");
    EXPECT_TRUE(path == "x/y");
}

}  // namespace
