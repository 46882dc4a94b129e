// The ".mdef" grammar: every keyword, the exact messages, parse-once and the
// folder scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/io/FileSystem.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/tests/ModelTestSupport.h"

// Feeds ".mdef" text to ModelDefs and checks the definitions that result as well as the lines
// written to the log. Most tests parse from memory through Parse; the scan tests write real files,
// or a zip archive, and change the current directory while they run. The log callback collects
// lines for the whole test, so a test that checks several inputs clears them in between. A
// definition is entered as soon as its header is read, which explains the counts and lookups after
// failed parses.
class ModelDefsParseTest : public ModelTestBase {
protected:
    void SetUp() override
    {
        ModelTestBase::SetUp();
        callback_.BindMethod(this, &ModelDefsParseTest::KeepLine);
        // Added after the base is set up and removed before it is torn down, so the fixture is
        // alive whenever a line arrives.
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(callback_);
        ModelTestBase::TearDown();
    }

    bool Parse(ModelDefs& defs, const char* path, const char* text)
    {
        // The path need not exist: the text comes from the stream, and the path serves for
        // messages and for the folder of the model path.
        MemoryStream stream = MemoryStream::FromCString(text);
        return defs.LoadFile(String(path), &stream);
    }

    std::string lines;

private:
    void KeepLine(const String& line) { lines += std::string(line.CStr()) + "\n"; }

    LogCallback callback_;
};

TEST_F(ModelDefsParseTest, EveryKeywordOnce)
{
    // The numbers cover a plus sign, minus signs and fractions where whole numbers are kept.
    // "model" occurs both as the opening keyword and, inside the braces, as the path. The two
    // materials spell the flags in different ways.
    const char* text = R"(
// a comment
model "oak" {
    vertical_offset -2.5
    ground_shadow 1 +3
    model "oak_large.mdl"
    import {
        transparent
        lightmap_static
        source "Source/oak.fbx"
        anim_keyframe_offset 7.9
        scale 0.5
        rotate 90 -45 0.25
        lightmap_scale 2
        remap bark bark_wet
        remap leaf leaf_a
        remap leaf leaf_b
        anim sway { fps 24 frames 2.9 -1.5 loop 1 }
        anim still { loop 0 }
        material bark { invisible nocollision no_decals bothsided noshadow no_raycast navskip nonwalkable }
        material leaf { no_collision nodecals both_sided no_shadow noraycast nav_skip navblock non_walkable nav_block }
    }
}
model pine { }
)";
    ModelDefs defs;
    ASSERT_TRUE(Parse(defs, "Models/trees.mdef", text)) << lines;
    ModelDef* oak = defs.Find(HashedName("oak"));
    ASSERT_NE(oak, nullptr);
    ASSERT_NE(defs.Find(HashedName("pine")), nullptr);
    const ModelImport& import = oak->import;
    EXPECT_EQ(oak->name, String("oak"));
    EXPECT_EQ(oak->verticalOffset, -2.5f);
    EXPECT_EQ(oak->groundShadow.x, 1.0f);
    EXPECT_EQ(oak->groundShadow.y, 3.0f);
    // Written without a folder in the text; it comes back with the folder of the parsed file in
    // front.
    EXPECT_EQ(oak->modelPath, String("Models/oak_large.mdl"));
    EXPECT_TRUE(import.transparent);
    EXPECT_TRUE(import.lightmapStatic);
    // Unlike the model path, the source is kept as written.
    EXPECT_EQ(import.source, String("Source/oak.fbx"));
    // Fractions are cut towards zero, not rounded: 7.9 gives 7, and the frames 2.9 and -1.5 give 2
    // and -1.
    EXPECT_EQ(import.keyframeOffset, 7);
    EXPECT_EQ(import.scale, 0.5f);
    EXPECT_EQ(import.rotate.x, 90.0f);
    EXPECT_EQ(import.rotate.y, -45.0f);
    EXPECT_EQ(import.rotate.z, 0.25f);
    EXPECT_EQ(import.lightmapScale, 2.0f);
    // Three remap lines but two entries, since the second "leaf" replaces the first.
    ASSERT_EQ(import.remap.Count(), 2);
    // The cast is needed because FindValue is called on a non-const map; nothing is changed
    // through it.
    EXPECT_EQ(*const_cast<ModelImport&>(import).remap.FindValue(String("leaf")), String("leaf_b"));
    ASSERT_EQ(import.anims.count, 2);
    EXPECT_EQ(import.anims[0].name, String("sway"));
    EXPECT_EQ(import.anims[0].fps, 24.0f);
    EXPECT_EQ(import.anims[0].firstFrame, 2);
    EXPECT_EQ(import.anims[0].lastFrame, -1);
    EXPECT_TRUE(import.anims[0].loop);
    EXPECT_FALSE(import.anims[1].loop);
    // The bits in the order of the words for "bark". "leaf" names the same ones except invisible,
    // bit 5, and sets bit 29 by three words, which must be no different from setting it once.
    const uint64_t all = (uint64_t(1) << 5) | (uint64_t(1) << 4) | (uint64_t(1) << 39) | (uint64_t(1) << 3) |
                         (uint64_t(1) << 13) | (uint64_t(1) << 26) | (uint64_t(1) << 28) | (uint64_t(1) << 29);
    ModelImport& editable = const_cast<ModelImport&>(import);
    EXPECT_EQ(*editable.materialFlags.FindValue(String("bark")), all);
    EXPECT_EQ(*editable.materialFlags.FindValue(String("leaf")), all & ~(uint64_t(1) << 5));
}

TEST_F(ModelDefsParseTest, EachFlagWordSetsItsBit)
{
    const struct {
        const char* word;
        int32_t bit;
    } cases[] = {{"invisible", 5}, {"nocollision", 4}, {"no_collision", 4}, {"nodecals", 39}, {"no_decals", 39},
                 {"bothsided", 3}, {"both_sided", 3}, {"noshadow", 13}, {"no_shadow", 13}, {"noraycast", 26},
                 {"no_raycast", 26}, {"navskip", 28}, {"nav_skip", 28}, {"navblock", 29}, {"nav_block", 29},
                 {"nonwalkable", 29}, {"non_walkable", 29}};
    for (const auto& c : cases) {
        ModelDefs defs;
        const std::string text = std::string("model m { import { material x { ") + c.word + " } } }";
        ASSERT_TRUE(Parse(defs, "f.mdef", text.c_str())) << c.word;
        // Compares the whole value, so a word that set a second bit would fail too. The navblock
        // and nonwalkable spellings share bit 29.
        EXPECT_EQ(*defs.Find(HashedName("m"))->import.materialFlags.FindValue(String("x")), uint64_t(1) << c.bit)
            << c.word;
    }
}

TEST_F(ModelDefsParseTest, Messages)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"Model x { }", "Unexpected keyword `Model' at line 1 in file bad.mdef"},
        {"model x {\n ground_shadow 1 }", "Expected number at line 2 in file bad.mdef"},
        {"model x {\n\n model 5 }", "Expected string at line 3 in file bad.mdef"},
        {"model x\n ground_shadow", "Expected `{' at line 2 in file bad.mdef"},
        {"model x { 12 }", "Expected identifier at line 1 in file bad.mdef"},
        {"model x { import {\n shiny } }", "Unexpected keyword `shiny' at line 2 in file bad.mdef"},
        {"model x { import { anim { } } }", "Expected name at line 1 in file bad.mdef"},
        {"model x { size 2 }", "Unexpected keyword `size' at line 1 in file bad.mdef"},
        {"model x { import { material m { glossy } } }", "Unexpected keyword `glossy' at line 1 in file bad.mdef"},
        {"5", "Expected identifier at line 1 in file bad.mdef"},
        {"model x { import { anim run {\n 24 } } }", "Expected identifier at line 2 in file bad.mdef"},
        {"model x { import { anim run { frames 1\n } } } }", "Expected number at line 2 in file bad.mdef"},
        {"model x { import { anim run { fps 30\n fast } } }", "Unexpected keyword `fast' at line 2 in file bad.mdef"},
        {"model x { import { material m {\n\n 7 } } }", "Expected identifier at line 3 in file bad.mdef"},
    };
    for (const auto& c : cases) {
        // A new ModelDefs for each case, so that no definition of x is left from the one before.
        ModelDefs defs;
        lines.clear();
        EXPECT_FALSE(Parse(defs, "bad.mdef", c.text)) << c.text;
        // Searches for part of the text, so whatever the log puts around the message does not
        // matter.
        EXPECT_NE(lines.find(c.message), std::string::npos) << c.text << "\n" << lines;
    }
}

TEST_F(ModelDefsParseTest, FailingStatementKeepsWhatCameBefore)
{
    ModelDefs defs;
    // "scale" belongs inside import, so it fails here after vertical_offset has been stored.
    EXPECT_FALSE(Parse(defs, "part.mdef", "model a { } model b { vertical_offset 2 scale 3 }"));
    EXPECT_NE(defs.Find(HashedName("a")), nullptr);
    ModelDef* b = defs.Find(HashedName("b"));
    ASSERT_NE(b, nullptr);                       // entered at once, with what was read
    EXPECT_EQ(b->verticalOffset, 2.0f);
}

TEST_F(ModelDefsParseTest, RedefinitionLogsAndReplaces)
{
    ModelDefs defs;
    // Two different paths, as for a name defined in two files; the later definition wins and the
    // parse still succeeds.
    ASSERT_TRUE(Parse(defs, "one.mdef", "model rock { vertical_offset 1 }"));
    ASSERT_TRUE(Parse(defs, "two.mdef", "model rock { vertical_offset 2 }"));
    EXPECT_EQ(defs.Find(HashedName("rock"))->verticalOffset, 2.0f);
    EXPECT_NE(lines.find("warning: redefinition of model def `rock'"), std::string::npos) << lines;
}

TEST_F(ModelDefsParseTest, ScanParsesEachFileOnceAndCounts)
{
    TestFolder folder;
    const String saved = FileSystem::GetCurrentDir();
    ASSERT_TRUE(FileSystem::CreateDir(folder.Path("Models")));
    ASSERT_TRUE(FileSystem::SetCurrentDir(folder.Path(".")));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step reads it.
    const auto write = [&folder](const char* name, const char* text) {
        std::ofstream((folder.Root() / "Models" / name).string()) << text;
    };
    write("a.mdef", "model a { } model b { }");
    write("bad.mdef", "model c { oops }");
    write("d.mdef", "model d { }");
    write("notes.txt", "model e { }");
    ModelDefs defs;
    // One bad file makes the result false, but the other files are still parsed.
    EXPECT_FALSE(defs.ScanFolder(String("Models")));
    // a, b, c and d: c counts although its body failed, and notes.txt is passed over for its
    // extension.
    EXPECT_NE(lines.find("4 model defs found"), std::string::npos) << lines;
    EXPECT_NE(defs.Find(HashedName("d")), nullptr);
    EXPECT_EQ(defs.Find(HashedName("e")), nullptr);
    // Dropped so that the check for "redefinition" below sees just what the second load logs.
    lines.clear();
    write("a.mdef", "model a { } model z { }");  // parsed already: not read again
    // Succeeds without parsing, because the scan already recorded this path. Had it been read
    // again, z would exist and a would be reported as redefined.
    EXPECT_TRUE(defs.LoadFile(String("Models/a.mdef")));
    EXPECT_EQ(defs.Find(HashedName("z")), nullptr);
    EXPECT_EQ(lines.find("redefinition"), std::string::npos) << lines;
    // Leaves the test folder before folder goes out of scope.
    FileSystem::SetCurrentDir(saved);
}

TEST_F(ModelDefsParseTest, ScanCoversAMountedArchive)
{
    // The archive is made with Python's zipfile module, so the test is skipped where that cannot
    // be imported.
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";
    TestFolder folder;
    const String saved = FileSystem::GetCurrentDir();
    ASSERT_TRUE(FileSystem::CreateDir(folder.Path("Models")));
    ASSERT_TRUE(FileSystem::SetCurrentDir(folder.Path(".")));
    std::ofstream((folder.Root() / "Models" / "disk.mdef").string()) << "model disk { }";
    const std::string zipPath = (folder.Root() / "pack.zip").string();
    // The zip path is passed as an argument, in quotes for the shell, so it needs no escaping
    // inside the Python code.
    const std::string command = "python3 -c \"import zipfile, sys; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                                "z.writestr('Models/packed.mdef', 'model packed { } model other { }'); "
                                "z.writestr('Models/broken.mdef', 'model x { 5 }'); z.close()\" '" +
                                zipPath + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(zipPath, std::ios::binary);
    const std::vector<char> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The archive is mounted from memory; the vector lives until after the Unmount below.
    ASSERT_TRUE(Vfs::Get()->MountMemory(archive.data(), int32_t(archive.size()), String("Pack.dat"), nullptr));
    ModelDefs defs;
    // False because of broken.mdef, while the definitions from the disk and from the archive are
    // both there.
    EXPECT_FALSE(defs.ScanFolder(String("Models")));
    EXPECT_NE(defs.Find(HashedName("disk")), nullptr);
    EXPECT_NE(defs.Find(HashedName("packed")), nullptr);
    EXPECT_NE(defs.Find(HashedName("other")), nullptr);
    // disk, packed, other and x make the four.
    EXPECT_NE(lines.find("4 model defs found"), std::string::npos) << lines;   // x entered before it failed
    EXPECT_NE(lines.find("Expected identifier at line 1 in file Models/broken.mdef"), std::string::npos) << lines;
    // Vfs::Get() is shared beyond this test, so the mount is taken out again.
    Vfs::Get()->Unmount(String("Pack.dat"));
    FileSystem::SetCurrentDir(saved);
}
