/*
 * Conversion output is checked from path naming to the bytes on disk. The fixture's Write derives
 * the OBJ and MTL paths from an input name inside a temporary folder, runs the writer over the
 * fixture's map and captures its messages, and the tests then read the files back. Failure tests
 * plant older outputs first and compare them afterwards. The fixture's map already has a world box
 * in group 1 whose material name is empty, which is why many expected MTL texts end with an
 * empty-name block.
 */
#include "tools/converter/OutputFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/os/OsFile.h"
#include "core/tests/TestFolder.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/tests/StreamCapture.h"

namespace {

using namespace EdMapTest;

// The name goes in twice, as the material and as its texture file, so "Wall" gives "newmtl Wall"
// and "map_Kd Wall.png". The closing blank line belongs to the block, which lets tests build a
// whole expected file by joining blocks.
std::string MtlBlock(const std::string& name)
{
    return "newmtl " + name + "\nKa 1.000 1.000 1.000\nKd 1.000 1.000 1.000\nKs 0.000 0.000 0.000\n"
           "d 1.0\nillum 2\nmap_Kd " + name + ".png\n\n";
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing output shows up as a failed comparison.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OutputFilesTest : public MapTest {
protected:
    // The write limit is static state that would carry over into later tests of the same process,
    // so it is set back to -1 even after a test that failed.
    void TearDown() override
    {
        OsFile::SetWriteLimitForTests(-1);
        MapTest::TearDown();
    }
    // The input file need not exist, since only its name is used. A new capture for each call
    // means err holds the messages of the latest run alone.
    int Write(const std::string& input)
    {
        err = std::make_unique<StreamCapture>();
        return WriteConversionOutput(*map, settings, OutputPathsFor(folder.Path(input)), err->File());
    }
    // Appends to group 0. A repeated name reuses its material index.
    void AddWorldPolygon(const char* material)
    {
        Fill(*map, 0, {Square(0, 0, 0, map->FindOrAddMaterial(String(material)))});
    }

    TestFolder folder;
    ConverterSettings settings;
    // Null until the first Write.
    std::unique_ptr<StreamCapture> err;
};

struct PathCase {
    const char* input;
    const char* obj;
    const char* mtl;
};

// The last row has a dot in a folder name, which must not be taken for the start of an extension.
// The third shows that an upper-case extension is replaced too.
constexpr PathCase kPathCases[] = {
    {"map", "map.obj", "map.mtl"},
    {"map.t3d", "map.obj", "map.mtl"},
    {"maps/room.T3D", "maps/room.obj", "maps/room.mtl"},
    {"/abs/a.b/scene", "/abs/a.b/scene.obj", "/abs/a.b/scene.mtl"},
};

TEST(OutputPaths, ExtensionReplacedOrAdded)
{
    for (const PathCase& c : kPathCases) {
        const OutputPaths paths = OutputPathsFor(String(c.input));
        EXPECT_STREQ(paths.obj.CStr(), c.obj) << c.input;
        EXPECT_STREQ(paths.mtl.CStr(), c.mtl) << c.input;
    }
}

TEST(OutputPaths, NamesTheInputByPathOrByFile)
{
    TestFolder folder;
    folder.Write("scene.t3d", "x");
    folder.Write("other.t3d", "x");
    // The link target is relative and is resolved from the link's own folder, so it works from
    // whatever folder the test runs in.
    std::filesystem::create_symlink("scene.t3d", folder / "link.obj");
    EXPECT_TRUE(NamesTheInput(folder.Path("scene.obj"), folder.Path("./scene.obj"))) << "equal once normalised";
    EXPECT_TRUE(NamesTheInput(String("scene.obj"), String("./scene.obj"))) << "neither exists";
    EXPECT_TRUE(NamesTheInput(folder.Path("link.obj"), folder.Path("scene.t3d")));
    // Both files hold the same text, so it is the identity of the file that counts and not its
    // content.
    EXPECT_FALSE(NamesTheInput(folder.Path("other.t3d"), folder.Path("scene.t3d")));
    EXPECT_FALSE(NamesTheInput(folder.Path("scene.obj"), folder.Path("scene.t3d")));
}

TEST_F(OutputFilesTest, WritesObjAndMtlBesideTheInput)
{
    AddWorldPolygon("Wall");
    const int32_t group = map->AddGroup();
    Fill(*map, group, {Square(5, 5, 0, map->FindOrAddMaterial(String("OnlyInABrush")))});
    // A second polygon with a material already in use must not bring a second MTL block.
    AddWorldPolygon("Wall");
    std::filesystem::create_directory(folder / "maps");
    ASSERT_EQ(Write("maps/room.t3d"), kExitSuccess) << err->Text();
    EXPECT_EQ(err->Text(), "");
    const std::string obj = ReadAll(folder / "maps/room.obj");
    // The OBJ names its library without the folder, because both files lie side by side. Searching
    // with rfind from position 0 tests that the text starts this way.
    EXPECT_EQ(obj.rfind("mtllib room.mtl\no world\n", 0), 0u) << obj;
    EXPECT_NE(obj.find("usemtl Wall\n"), std::string::npos);
    // Group order: group 0 (Wall), group 1 (the world box, empty name), then the brush group.
    EXPECT_EQ(ReadAll(folder / "maps/room.mtl"), MtlBlock("Wall") + MtlBlock("") + MtlBlock("OnlyInABrush"));
    // Spelled out in full so that the helper itself is checked against literal text.
    EXPECT_EQ(MtlBlock(""), std::string("newmtl \nKa 1.000 1.000 1.000\nKd 1.000 1.000 1.000\nKs 0.000 0.000 0.000\n"
                                        "d 1.0\nillum 2\nmap_Kd .png\n\n"));
}

// The postscale reaches the OBJ writer as the float itself, not as the "%g"
// text that the prescale field receives (1.23457 would give 1234.570000).
TEST_F(OutputFilesTest, ThePostscaleScalesThePositionsAsAFloat)
{
    settings.postscale = 1.23456789f;
    // Near 1234 neighbouring floats lie about 0.000122 apart, so the product 1234.56788 is rounded
    // to 1234.567871.
    Fill(*map, 0, {Square(999, 0, 0, map->FindOrAddMaterial(String("Wall")))});
    ASSERT_EQ(Write("map"), kExitSuccess) << err->Text();
    // The corner (1000, 0, 0): 1000 times the float 1.23456789 in single precision.
    const std::string obj = ReadAll(folder / "map.obj");
    // The sign of the last number is that of a negative zero, which the text format keeps.
    EXPECT_NE(obj.find("\nv 1234.567871 0.000000 -0.000000\n"), std::string::npos) << obj;
}

TEST_F(OutputFilesTest, MaterialNamesAreWrittenAsOneToken)
{
    // In OBJ and MTL files "#" starts a comment. Both files must carry the same replaced name, or
    // the faces would lose their material.
    AddWorldPolygon("a#b");
    ASSERT_EQ(Write("map"), kExitSuccess) << err->Text();
    EXPECT_NE(ReadAll(folder / "map.obj").find("usemtl a_b\n"), std::string::npos);
    EXPECT_EQ(ReadAll(folder / "map.mtl"), MtlBlock("a_b") + MtlBlock(""));
}

TEST_F(OutputFilesTest, MaterialIndicesOutsideTheTableFollowTheObjWritersRule)
{
    // Past the table: the empty name in both files. -1: no material, so no
    // block of its own (the empty one comes from the world box here).
    AddWorldPolygon("Wall");
    // Fill appends, so group 0 now holds Wall at 0, the index past the table at 1 and the polygon
    // without a material at 2.
    Fill(*map, 0, {Square(2, 0, 0, map->materials.Count() + 5), Square(4, 0, 0, -1)});
    ASSERT_EQ(Write("map"), kExitSuccess) << err->Text();
    const std::string obj = ReadAll(folder / "map.obj");
    EXPECT_NE(obj.find("usemtl Wall\nf "), std::string::npos) << obj;
    EXPECT_NE(obj.find("usemtl \nf "), std::string::npos) << obj;
    EXPECT_EQ(ReadAll(folder / "map.mtl"), MtlBlock("Wall") + MtlBlock(""));

    // Without the world box's faces the out-of-range polygon alone brings the empty block.
    map->groups[1]->polys.Clear();
    ASSERT_EQ(Write("map"), kExitSuccess) << err->Text();
    EXPECT_EQ(ReadAll(folder / "map.mtl"), MtlBlock("Wall") + MtlBlock(""));
    // Polygon 1 was the last one to bring the empty name. With -1 it brings no block, and Wall
    // alone remains.
    map->groups[0]->polys[1].material = -1;
    ASSERT_EQ(Write("map"), kExitSuccess) << err->Text();
    EXPECT_EQ(ReadAll(folder / "map.mtl"), MtlBlock("Wall"));
}

TEST_F(OutputFilesTest, AFolderInThePlaceOfAnOutputCannotBeCreated)
{
    // The OBJ path is an ordinary file, so the MTL path alone can cause the refusal.
    folder.Write("map.obj", "old obj");
    std::filesystem::create_directory(folder / "map.mtl");
    EXPECT_EQ(Write("map"), kExitCannotCreateOutput);
    EXPECT_EQ(err->Text(), "failed to create " + (folder / "map.mtl") + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "map.mtl"));
}

struct ReadOnlyCase {
    const char* name;
    const char* readOnly;                      // the output marked read-only
};

// A file marked read-only is refused as it is when opened for writing: the
// temporary file must not replace it.
TEST_F(OutputFilesTest, AnOutputMarkedReadOnlyIsNotReplaced)
{
    const ReadOnlyCase cases[] = {{"obj", "map.obj"}, {"mtl", "map.mtl"}};
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write(c.readOnly, "old");
        const std::string path = folder / c.readOnly;
        // On POSIX systems a rename over a file depends on the folder's permissions and not on the
        // file's, so this mark would not stop a replacement by itself.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        EXPECT_EQ(Write("map"), kExitCannotCreateOutput);
        EXPECT_EQ(err->Text(), "failed to create " + path + "\n");
        EXPECT_EQ(ReadAll(path), "old");
        // Makes the file writable again and clears both outputs, so that the next case starts from
        // an empty folder.
        std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        std::filesystem::remove(folder / "map.obj");
        std::filesystem::remove(folder / "map.mtl");
    }
}

TEST_F(OutputFilesTest, FailedObjWriteKeepsTheEarlierFiles)
{
    folder.Write("map.obj", "old obj");
    folder.Write("map.mtl", "old mtl");
    // Ten bytes end inside the OBJ's first line, "mtllib map.mtl", so the run fails before the MTL
    // matters.
    OsFile::SetWriteLimitForTests(10);
    EXPECT_EQ(Write("map"), kExitOutputWriteFailed);
    EXPECT_EQ(err->Text(), "failed to write " + (folder / "map.obj") + "\n");
    EXPECT_EQ(ReadAll(folder / "map.obj"), "old obj");
    EXPECT_EQ(ReadAll(folder / "map.mtl"), "old mtl");
    // The two old files are the whole content; a temporary file left behind would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 2) << "no temporary file left";
}

TEST_F(OutputFilesTest, FailedMtlWriteKeepsTheEarlierMtl)
{
    AddWorldPolygon("Wall");
    std::filesystem::create_directory(folder / "probe");
    // A full run in a subfolder measures the OBJ. The base name is the same, so the mtllib line
    // and therefore the size match those of the run below.
    ASSERT_EQ(Write("probe/map"), kExitSuccess);
    const auto objBytes = int64_t(std::filesystem::file_size(folder / "probe/map.obj"));
    folder.Write("map.mtl", "old mtl");
    // The limit counts the bytes of both files together: the OBJ fits, and the MTL breaks off 20
    // bytes in, within its first block.
    OsFile::SetWriteLimitForTests(objBytes + 20);
    EXPECT_EQ(Write("map"), kExitOutputWriteFailed);
    EXPECT_EQ(err->Text(), "failed to write " + (folder / "map.mtl") + "\n");
    EXPECT_EQ(ReadAll(folder / "map.mtl"), "old mtl");
    // The OBJ was already in place when the MTL failed, so the new OBJ stays beside the old MTL.
    EXPECT_EQ(ReadAll(folder / "map.obj"), ReadAll(folder / "probe/map.obj"));
}

}  // namespace
