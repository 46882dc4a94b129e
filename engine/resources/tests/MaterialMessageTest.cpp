// Failures of definition files, one small file each: its exact log lines
// (line number and file name), and the statements before the failure still
// in effect.
#include "engine/resources/tests/MaterialFileTestSupport.h"

namespace {

// One failing text with the log it must produce. MessageRows puts kBefore in front of the text and
// loads the result from a memory stream, so no file needs to exist under the path. The log is
// compared whole and in order, so an extra message fails the row just as a missing one does.
struct MaterialMessageRow {
    const char* text;
    std::vector<std::string> log;
    // Appears in the messages and also decides where includes are looked for first, which is why
    // the include row sets a path with a folder.
    const char* path = "test.mat";
};

// Each text but the last few starts with this statement on line 1.
const std::string kBefore = "material before { nocull }\n";

const MaterialMessageRow kMaterialMessageRows[] = {
    {"7 { }", {"Expected identifier at line 2 in file test.mat"}},
    {"\"material\" x { }", {"Expected identifier at line 2 in file test.mat"}},
    {"# x", {"Expected identifier at line 2 in file test.mat"}},
    {"Material x { }", {"Unknown identifier at line 2 in file test.mat"}},
    {"materials x { }", {"Unknown identifier at line 2 in file test.mat"}},
    {"material { }", {"Expected material name at line 2 in file test.mat"}},
    {"material a : { }", {"Expected base material name at line 2 in file test.mat"}},
    {"material a : missing { }", {"Base material not found (missing) at line 2 in file test.mat"}},
    {"material a b", {"Expected { at line 2 in file test.mat"}},
    {"material a {\n  emissive 1 2 x 4\n}", {"Expected number at line 3 in file test.mat"}},
    {"material a {\n  emissive 1 2 - x 4\n}", {"Expected number at line 3 in file test.mat"}},
    {"material a { editor {", {"Expected string at line 2 in file test.mat"}},
    {"material a { vertex 1 }", {"Expected string at line 2 in file test.mat"}},
    {"material a { # }", {"Expected identifier at line 2 in file test.mat"}},
    {"material a { foliage { leaves } }", {"Unexpected identifier at line 2 in file test.mat"}},
    {"material a { foliage { plant { leaves } } }", {"Unexpected identifier at line 2 in file test.mat"}},
    {"material a { foliage leaves }", {"Expected { at line 2 in file test.mat"}},
    {"material a { foliage { plant leaves } }", {"Expected { at line 2 in file test.mat"}},
    {"material a { foliage { 1 } }", {"Expected identifier at line 2 in file test.mat"}},
    {"material a {\n  nocull\n", {"Expected identifier at line 4 in file test.mat"}},
    {"texture { }", {"Expected texture name at line 2 in file test.mat"}},
    {"texture t : { }", {"Expected base texture name at line 2 in file test.mat"}},
    {"texture t : missing { }", {"Base texture not found (missing) at line 2 in file test.mat"}},
    {"texture t ( )", {"Expected { at line 2 in file test.mat"}},
    {"texture t { cube * x f }", {"Expected + or - at line 2 in file test.mat"}},
    {"texture t { cube + w f }", {"Expected x, y or z at line 2 in file test.mat"}},
    {"texture t { cube + xy f }", {"Expected x, y or z at line 2 in file test.mat"}},
    {"texture t { cube + 1 f }", {"Expected identifier at line 2 in file test.mat"}},
    {"texture t { alphasource a }", {"Expected string at line 2 in file test.mat"}},
    {"texture t {\n  clamp\n  3 }", {"Expected identifier at line 4 in file test.mat"}},
    {"include missing", {"Expected string at line 2 in file test.mat"}},
    // Tried beside the including file, then from the roots: the file system
    // logs both, the include its own line.
    {"\n\ninclude \"missing.mat\"",
     {"Vfs: failed to open sub/missing.mat", "Vfs: failed to open missing.mat",
      "Cannot open material include missing.mat at line 4 in file sub/test.mat"},
     "sub/test.mat"},
};

}  // namespace

TEST_F(MaterialFileTest, MessageRows)
{
    for (const MaterialMessageRow& row : kMaterialMessageRows) {
        SCOPED_TRACE(row.text);
        // A new cache for each row keeps the "before" of one row from satisfying the checks of the
        // next.
        MaterialCache rowCache;
        log.lines.clear();
        const std::string text = kBefore + row.text;
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        EXPECT_FALSE(rowCache.LoadFile(String(row.path), &stream));
        EXPECT_EQ(log.lines, row.log);
        const Material* before = rowCache.FindMaterial(String("before"));
        ASSERT_NE(before, nullptr);
        // The flag shows that the first statement took effect with its entries, not only its name.
        EXPECT_EQ(before->flags, MaterialFlags::kNoCull);
        // A statement that fails halfway leaves no material behind, even when its name and some of
        // its entries were read correctly.
        EXPECT_EQ(rowCache.FindMaterial(String("a")), nullptr);
        EXPECT_EQ(rowCache.MaterialCount(), 1);
    }
}

TEST_F(MaterialFileTest, MissingBaseOnTheFirstLine)
{
    // A base is looked up when its statement is read, so one defined further down is not found.
    // The error also ends the file before b is reached, which leaves the cache empty.
    EXPECT_FALSE(Load("material a : b { }\nmaterial b { }\n", "Materials/first.mat"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Base material not found (b) at line 1 in file Materials/first.mat"});
    EXPECT_EQ(cache.MaterialCount(), 0);
}

TEST_F(MaterialFileTest, UnreadableFileLogsOnlyTheFileSystemLine)
{
    // For the file asked for directly the loader adds no line of its own, unlike a failed include,
    // which logs one with its position.
    EXPECT_FALSE(LoadFromDisk("Materials/absent.mat"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Vfs: failed to open Materials/absent.mat"});
}

// Words the lexer takes for keywords, and names of every token kind NAME allows.
TEST_F(MaterialFileTest, KeywordsAndLiteralsAsNames)
{
    // Names may be plain words, also ones like image, color and font, or strings in either kind of
    // quotes. In m, shiny and bright are unknown entries and are skipped one word at a time
    // without a message.
    ASSERT_TRUE(Load("material image { editor color shader 'sky shader' vertex \"v s\" }\n"
                     "material 'quoted char' { nofilter }\n"
                     "material m { shiny bright }\n"
                     "texture font { nofilter }\n"
                     "texture \"with space\" { clamp }\n"))
        << LogText();
    EXPECT_TRUE(log.lines.empty());
    const Material* image = Find("image");
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->editorTexture.CStr(), "color");
    EXPECT_STREQ(image->shader.CStr(), "sky shader");
    EXPECT_STREQ(image->vertexShader.CStr(), "v s");
    EXPECT_NE(Find("quoted char"), nullptr);
    ASSERT_NE(Find("m"), nullptr);
    // Skipped words must leave no trace in the material.
    EXPECT_EQ(Find("m")->flags, 0u);
    ASSERT_NE(FindTexture("font"), nullptr);
    EXPECT_TRUE(FindTexture("font")->nofilter);
    ASSERT_NE(FindTexture("with space"), nullptr);
    EXPECT_TRUE(FindTexture("with space")->clamp);

    // A skipped word's number argument is an entry of its own.
    EXPECT_FALSE(Load("material m2 { shiny 1 }"));
    // The log was still empty after the first load, so it can be compared whole without clearing
    // it.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Expected identifier at line 1 in file test.mat"});
}
