// Includes through the file system: beside the including file, from the
// roots, nested, in an archive mounted from memory, and the cycles that must
// end with one log line instead of a stack overflow.
#include "engine/resources/tests/MaterialFileTestSupport.h"

#include "core/io/Vfs.h"
#include "script/compiler/tests/ScriptArchive.h"

// Each test writes definition files into a scratch folder, loads one of them by its relative path,
// then compares the exact log lines and the materials left in the cache. An include is resolved
// beside the including file first and from the roots second, so a hit at the roots leaves one
// failed-open line behind. Definitions read before a failing include stay in the cache, which the
// counts rely on. The later tests cover the depth limit, cycles, absolute include strings, a
// mounted archive and the string pool.
TEST_F(MaterialFileTest, IncludeBesideTheIncludingFile)
{
    // The include stands between two materials so that the order first, in_a, last proves the file
    // is read at the point of the include, not after the rest of the including file.
    folder.Write("Materials/default.mat", "material first { }\ninclude \"sub/a.mat\"\nmaterial last { }\n");
    folder.Write("Materials/sub/a.mat", "material in_a { nocull }\ntexture in_a_texture { }\n");
    ASSERT_TRUE(LoadFromDisk("Materials/default.mat")) << LogText();
    EXPECT_TRUE(log.lines.empty()) << LogText();
    ASSERT_EQ(cache.MaterialCount(), 3);
    EXPECT_STREQ(cache.MaterialAt(0)->name.CStr(), "first");
    EXPECT_STREQ(cache.MaterialAt(1)->name.CStr(), "in_a");
    EXPECT_STREQ(cache.MaterialAt(2)->name.CStr(), "last");
    EXPECT_NE(FindTexture("in_a_texture"), nullptr);
}

TEST_F(MaterialFileTest, IncludeFallsBackToTheRoots)
{
    folder.Write("Materials/default.mat", "material before { }\ninclude \"common/b.mat\"\nmaterial after { }\n");
    folder.Write("common/b.mat", "material in_b { }\nmaterial broken (\n");
    EXPECT_FALSE(LoadFromDisk("Materials/default.mat"));
    // The parse error carries the path that did open and a line counted within that file, not
    // within default.mat.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Vfs: failed to open Materials/common/b.mat",
                                                   "Expected { at line 2 in file common/b.mat"}));
    EXPECT_NE(Find("before"), nullptr);
    EXPECT_NE(Find("in_b"), nullptr);
    // A failure inside an include ends the including file too, so nothing after the include is
    // read.
    EXPECT_EQ(Find("after"), nullptr);
}

TEST_F(MaterialFileTest, IncludesNestTwentyDeep)
{
    // Levels 0 to 20 make 21 files and 20 nested includes, since the last file includes nothing.
    for (int level = 0; level <= 20; ++level) {
        std::string text = "material level" + std::to_string(level) + " { }\n";
        if (level < 20)
            text += "include \"n" + std::to_string(level + 1) + ".mat\"\n";
        folder.Write("Materials/n" + std::to_string(level) + ".mat", text);
    }
    ASSERT_TRUE(LoadFromDisk("Materials/n0.mat")) << LogText();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(cache.MaterialCount(), 21);
    EXPECT_EQ(cache.PooledStringCount(), 0);
}

// Files n0 .. n<last>, each including the next: 32 nested includes open, a
// 33rd does not.
TEST_F(MaterialFileTest, IncludeDepthIsLimited)
{
    // With the limit at 32 this is 33, so the chain runs from n0 to n33, which is 34 files.
    constexpr int kLast = MaterialCache::kMaxIncludeDepth + 1;
    for (int level = 0; level <= kLast; ++level) {
        std::string text = "material level" + std::to_string(level) + " { }\n";
        if (level < kLast)
            text += "include \"n" + std::to_string(level + 1) + ".mat\"\n";
        folder.Write("deep/n" + std::to_string(level) + ".mat", text);
    }
    // Starting at n1 leaves 32 includes down to n33, just within the limit, and defines 33
    // materials.
    EXPECT_TRUE(LoadFromDisk("deep/n1.mat")) << LogText();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(cache.MaterialCount(), MaterialCache::kMaxIncludeDepth + 1);

    // The second load defines level1 to level32 again, so the cache is emptied to make the next
    // count its own.
    cache.Clear();
    EXPECT_FALSE(LoadFromDisk("deep/n0.mat"));
    // A chain that is too deep reports the same message as a real cycle, although no file repeats
    // here. From n0 the 33rd include is the one in n32.mat, so n33.mat is refused and n0 to n32
    // stay defined.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Material include cycle (n33.mat) at line 2 in file deep/n32.mat"});
    EXPECT_EQ(cache.MaterialCount(), MaterialCache::kMaxIncludeDepth + 1);
}

TEST_F(MaterialFileTest, IncludeCyclesEndWithOneLine)
{
    struct CycleRow {
        const char* start;
        std::vector<std::pair<std::string, std::string>> files;
        std::string line;
        std::vector<const char*> defined;          // what stays in effect
    };
    const CycleRow rows[] = {
        {"Materials/a.mat",
         {{"Materials/a.mat", "material a1 { }\ninclude \"b.mat\"\nmaterial a2 { }\n"},
          {"Materials/b.mat", "material b1 { }\n\ninclude \"a.mat\"\nmaterial b2 { }\n"}},
         "Material include cycle (a.mat) at line 3 in file Materials/b.mat",
         {"a1", "b1"}},
        {"Materials/self.mat",
         {{"Materials/self.mat", "material s1 { }\ninclude \"./self.mat\"\n"}},
         "Material include cycle (./self.mat) at line 2 in file Materials/self.mat",
         {"s1"}},
        // The disk's case-insensitive fallback opens twin.mat as TWIN.mat too.
        {"Materials/twin.mat",
         {{"Materials/twin.mat", "material t1 { }\ninclude \"TWIN.mat\"\n"}},
         "Material include cycle (TWIN.mat) at line 2 in file Materials/TWIN.mat",
         {"t1"}},
    };
    for (const CycleRow& row : rows) {
        SCOPED_TRACE(row.start);
        // Every row gets its own folder and cache, so no row can find another's files or
        // materials. The app folder has to point there before LoadFile, which is given a relative
        // path. The log is still the fixture's and is cleared by hand.
        TestFolder rowFolder;
        AppPaths::SetAppFolder(rowFolder.Path("."));
        for (const auto& file : row.files)
            rowFolder.Write(file.first, file.second);
        MaterialCache rowCache;
        log.lines.clear();
        EXPECT_FALSE(rowCache.LoadFile(String(row.start)));
        EXPECT_EQ(log.lines, std::vector<std::string>{row.line});
        EXPECT_EQ(rowCache.MaterialCount(), int32_t(row.defined.size()));
        for (const char* name : row.defined)
            EXPECT_NE(rowCache.FindMaterial(String(name)), nullptr) << name;
    }
}

TEST_F(MaterialFileTest, IncludeTwiceInARow)
{
    // Only a file that is still being read makes a cycle. The first x.mat is finished when the
    // second include opens it, and the repeated definition of x leaves one material.
    folder.Write("Materials/default.mat", "include \"x.mat\"\ninclude \"x.mat\"\n");
    folder.Write("Materials/x.mat", "material x { time t 1 1 }\n");
    ASSERT_TRUE(LoadFromDisk("Materials/default.mat")) << LogText();
    EXPECT_EQ(cache.MaterialCount(), 1);
}

// An absolute include string is taken under the including file's folder
// only, never as the absolute path.
TEST_F(MaterialFileTest, AbsoluteIncludeStaysUnderItsFolder)
{
    folder.Write("outside.mat", "material outside { }\n");
    const std::string absolute = folder / "outside.mat";
    folder.Write("Materials/default.mat", "include \"" + absolute + "\"\n");
    EXPECT_FALSE(LoadFromDisk("Materials/default.mat"));
    // The ASSERT keeps back() from being called on an empty vector. Only the last line is
    // compared, as the lines before it are not this test's concern.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(),
              "Cannot open material include " + absolute + " at line 1 in file Materials/default.mat");
    EXPECT_EQ(Find("outside"), nullptr);

    // Joining the strings puts a file at the absolute path repeated below Materials, for example
    // Materials/tmp/t/outside.mat for /tmp/t/outside.mat. The unchanged include now opens it, and
    // the different material name tells which file was read.
    folder.Write("Materials" + absolute, "material beside { }\n");
    log.lines.clear();
    EXPECT_TRUE(LoadFromDisk("Materials/default.mat")) << LogText();
    EXPECT_NE(Find("beside"), nullptr);
}

TEST_F(MaterialFileTest, IncludesInAnArchive)
{
    const std::string archive = ScriptTest::BuildStoredZip({
        {"Materials/arch.mat", "material arch { }\ninclude \"inc/x.mat\"\ninclude \"shared.mat\"\n"},
        {"Materials/inc/x.mat", "material in_x { nocull }\n"},
        {"shared.mat", "material shared { tracealpha }\n"},
    });
    ASSERT_TRUE(Vfs::Get()->MountMemory(archive.data(), int32_t(archive.size()), String("materials.zip"), nullptr));
    EXPECT_TRUE(LoadFromDisk("Materials/arch.mat")) << LogText();
    // inc/x.mat is found beside arch.mat without a message. shared.mat is missed there and found
    // at the root, so one line is logged although the load succeeds.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Vfs: failed to open Materials/shared.mat"});
    EXPECT_EQ(cache.MaterialCount(), 3);
    EXPECT_NE(Find("in_x"), nullptr);
    EXPECT_NE(Find("shared"), nullptr);
    // The file system object is shared by the whole process, so the archive must go before other
    // tests run. The checks since the mount are EXPECTs, so a failing one still reaches this call.
    Vfs::Get()->Unmount(String("materials.zip"));
}

// The pool is emptied before and after each include: equal names share a
// buffer within one file's stretch only.
TEST_F(MaterialFileTest, StringPoolEmptiedAroundIncludes)
{
    folder.Write("Materials/default.mat", "material a { shader s }\ninclude \"inc.mat\"\nmaterial b { shader s }\n"
                                          "material b2 { shader s }\n");
    folder.Write("Materials/inc.mat", "material c { shader s }\nmaterial c2 { shader s }\n");
    ASSERT_TRUE(LoadFromDisk("Materials/default.mat")) << LogText();
    // The pointers are compared as addresses, not as text. All the strings are alive together, so
    // equal addresses mean a shared buffer.
    const char* a = Find("a")->shader.CStr();
    const char* b = Find("b")->shader.CStr();
    const char* c = Find("c")->shader.CStr();
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // No include lies between b and b2, so they share one buffer, while a, read before the
    // include, has another.
    EXPECT_EQ(Find("b2")->shader.CStr(), b);
    EXPECT_EQ(Find("c2")->shader.CStr(), c);
    EXPECT_EQ(cache.PooledStringCount(), 0);
}
