/*
 * The tests run Preprocessor over small sources held in a map and compare the whole output text,
 * so blanks, line ends and #line directives all count. The fixture supplies the opener and the two
 * report handlers by binding its own methods to the preprocessor under test; Run binds them,
 * processes main.glsl and hands back the output. Reports collect in vectors for the length of a
 * test, so a test that compares them after several runs clears them in between. The last test
 * leaves the opener unbound and works on real files in a test folder.
 */
#include "core/lex/Preprocessor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"

namespace {

// The configuration the material shader loader uses.
PreprocessorConfig ShaderConfig()
{
    PreprocessorConfig config;
    config.firstDirective = "version";
    config.lineOffset = 1;
    // With 0 a missing include ends the run as a failure. With 1 an #error line takes its place in
    // the output and processing goes on.
    config.missingIncludeAsError = 0;
    // The second number of a #line is then the file: 0 for main.glsl, 1 and up in the order of
    // first inclusion. A file included twice keeps its number. With 0 the quoted name is written
    // instead.
    config.fileNumbers = 1;
    config.emitLine = 1;
    return config;
}

// Files in memory by exact name; reports and directives recorded.
class PreprocessorTest : public ::testing::Test {
protected:
    // Run calls this before each Process, also for a preprocessor that is bound already. A new
    // binding has to replace the old one, or a report from a second run would be recorded twice.
    void Use(Preprocessor& preprocessor)
    {
        preprocessor.openFile.BindMethod(this, &PreprocessorTest::Open);
        preprocessor.onError.BindMethod(this, &PreprocessorTest::OnError);
        preprocessor.onWarning.BindMethod(this, &PreprocessorTest::OnWarning);
    }

    Ref<Stream> Open(String& name, const Path&, bool)
    {
        // Counts calls, whether or not the name is found, and is not reset between two runs of one
        // test.
        ++opens;
        auto found = files.find(name.CStr());
        if (found == files.end())
            return nullptr;
        // Each open gets a stream of its own, so a file that includes itself does not share a read
        // position with the outer level.
        auto* stream = new MemoryStream;
        stream->WriteAll(found->second.data(), int32_t(found->second.size()));
        // Writing leaves the position behind the last byte; without the rewind a reader would find
        // the stream at its end.
        stream->Rewind();
        return Ref<Stream>(stream);
    }
    void OnError(const char* message, int32_t line, const String& file)
    {
        errors.push_back(std::string(message) + " @" + file.CStr());
        errorLines.push_back(line);
    }
    void OnWarning(const char* message, int32_t line, const String& file)
    {
        warnings.push_back(std::string(message) + " @" + file.CStr());
        warningLines.push_back(line);
    }

    // Processes main.glsl; the output, with the result checked.
    std::string Run(Preprocessor& preprocessor, bool expected = true)
    {
        Use(preprocessor);
        // A failed expectation does not stop here, and a run that is expected to fail still
        // returns what was written before the error, which several tests compare.
        EXPECT_EQ(preprocessor.Process("main.glsl"), expected);
        return preprocessor.GetOutput().CStr();
    }

    // Looked up at the time of each open, so a test can change a file's text between two runs of
    // the same preprocessor.
    std::map<std::string, std::string> files;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<int32_t> errorLines;                 // of the same reports
    std::vector<int32_t> warningLines;
    int opens = 0;
};

TEST_F(PreprocessorTest, VersionStaysFirstThenDefinitionsEachWithShortLine)
{
    files["main.glsl"] = "#version 330\nvoid main() {}\n";
    Preprocessor preprocessor(ShaderConfig());
    preprocessor.AddDefinitions("FOO=1,BAR");
    EXPECT_EQ(Run(preprocessor), "#version 330\n#define FOO 1\n#line 1\n#define BAR\n#line 1\nvoid main() {}\n");
    EXPECT_TRUE(errors.empty());
    // Written once: a second run has no definitions left.
    EXPECT_EQ(Run(preprocessor), "#version 330\nvoid main() {}\n");
}

TEST_F(PreprocessorTest, DefinitionsPlacement)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        // Another first directive gets them before it.
        {"#define X 2\nx\n", "#define FOO 1\n#line 0\n#define X 2\nx\n"},
        // Plain text: before its first byte, after leading blanks.
        {"\n  x\n", "\n  #define FOO 1\n#line 1\nx\n"},
        // A leading comment is no reason to drop them.
        {"// c\nx\n", "// c\n#define FOO 1\n#line 1\nx\n"},
        {"/* c */\n#version 100\n", "/* c */\n#version 100\n#define FOO 1\n#line 2\n"},
    };
    for (const Case& c : cases) {
        files["main.glsl"] = c.source;
        // A new preprocessor for each case, because pending definitions are used up by the run
        // that writes them.
        Preprocessor preprocessor(ShaderConfig());
        preprocessor.AddDefinition("FOO", "1");
        EXPECT_EQ(Run(preprocessor), c.expected) << c.source;
    }
}

TEST_F(PreprocessorTest, AddDefinitionsSplitsNamesAndValues)
{
    files["main.glsl"] = "x";
    PreprocessorConfig config = ShaderConfig();
    config.emitLine = 0;
    Preprocessor preprocessor(config);
    // Empty entries between or after commas are dropped. A name without a value gives a bare
    // define, and both equals signs of "C=x=y" come out as blanks.
    preprocessor.AddDefinitions("A,,B=1,C=x=y,");
    // The source "x" has no line end; the output gets one.
    EXPECT_EQ(Run(preprocessor), "#define A\n#define B 1\n#define C x y\nx\n");
    preprocessor.AddDefinitions("D");
    // D is still pending at this point, so clearing it leaves the next run with no define to
    // write.
    preprocessor.ClearDefinitions();
    EXPECT_EQ(Run(preprocessor), "x\n");
}

TEST_F(PreprocessorTest, IncludeIsFramedByFullLineDirectives)
{
    files["main.glsl"] = "#version 330\n#include \"a.h\"\nmain\n#include <b.h>\n";
    files["a.h"] = "a";
    files["b.h"] = "b\n";
    Preprocessor preprocessor(ShaderConfig());
    EXPECT_EQ(Run(preprocessor), "#version 330\n#line 0 1\na\n#line 2 0\nmain\n#line 0 2\nb\n#line 4 0\n");

    PreprocessorConfig named = ShaderConfig();
    named.fileNumbers = 0;
    Preprocessor byName(named);
    files["main.glsl"] = "#include \"a.h\"\n";
    EXPECT_EQ(Run(byName), "#line 0 \"a.h\"\na\n#line 1 \"main.glsl\"\n");
}

TEST_F(PreprocessorTest, PragmaOnceSuppressesSecondInclude)
{
    files["main.glsl"] = "#include \"o.h\"\n#include \"o.h\"\nend\n";
    files["o.h"] = "#pragma once\no\n";
    Preprocessor preprocessor(ShaderConfig());
    // The skipped include keeps its line, so "end" is still line 3.
    EXPECT_EQ(Run(preprocessor), "#line 0 1\n\no\n#line 1 0\n\nend\n");
    // One open for main.glsl and two for o.h: the second include is still opened before it is
    // skipped.
    EXPECT_EQ(opens, 3);

    // The run before marked o.h as once, but here it is included twice: a mark does not outlast
    // its run.
    files["o.h"] = "#pragma other\no\n";
    EXPECT_EQ(Run(preprocessor), "#line 0 1\n#pragma other\no\n#line 1 0\n#line 0 1\n#pragma other\no\n#line 2 0\nend\n");
}

TEST_F(PreprocessorTest, SelfIncludeFailsAfter256Levels)
{
    files["main.glsl"] = "#include \"main.glsl\"\n";
    Preprocessor preprocessor(ShaderConfig());
    Run(preprocessor, false);
    // A single report, although all the open levels fail on the way out.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "include nesting too deep @main.glsl");
    // Depth 0 to 256 read, the open for depth 257 refused.
    EXPECT_EQ(opens, 258);
}

TEST_F(PreprocessorTest, NestingOf256LevelsIsAllowed)
{
    // main.glsl is depth 0 and f0 depth 1, so f255 is at depth 256, the last one allowed, and the
    // f256 it includes would be depth 257. The first run must therefore fail; once f255 holds
    // plain text the chain ends just inside the limit.
    for (int i = 0; i < 256; ++i)
        files["f" + std::to_string(i)] = "#include \"f" + std::to_string(i + 1) + "\"\n";
    files["main.glsl"] = "#include \"f0\"\n";
    files["f256"] = "deep\n";
    PreprocessorConfig config = ShaderConfig();
    config.emitLine = 0;
    Preprocessor preprocessor(config);
    EXPECT_EQ(Run(preprocessor, false), "");
    EXPECT_EQ(errors.size(), 1u);
    files["f255"] = "deep\n";
    errors.clear();
    EXPECT_EQ(Run(preprocessor), "deep\n");
    EXPECT_TRUE(errors.empty());
}

TEST_F(PreprocessorTest, HashInStringsAndCommentsIsNoDirective)
{
    struct Case {
        const char* source;
        const char* expected;
        const char* directives;                       // names seen, one '|' after each
    };
    // Each expected text equals its source, so only the recorded names show whether a '#' was
    // taken for a directive. A '#' counts after other text on the line, as in "x # define", but
    // not inside the continued line of a macro, which belongs to the define already seen.
    const Case cases[] = {
        {"s = \"a # b\";\n", "s = \"a # b\";\n", ""},
        {"c = '#';\n", "c = '#';\n", ""},
        {"s = \"q\\\" #x\";\n", "s = \"q\\\" #x\";\n", ""},
        {"// #include \"none\"\n", "// #include \"none\"\n", ""},
        {"// a \\\n#include \"none\"\n", "// a \\\n#include \"none\"\n", ""},
        {"/* \n#include \"none\" */\n", "/* \n#include \"none\" */\n", ""},
        {"x # define Y 1\nz\n", "x # define Y 1\nz\n", "define|"},
        {"#if A\n#  else\n#endif\n", "#if A\n#  else\n#endif\n", "if|else|endif|"},
        {"#define M(a) \\\n  a # a\nm\n", "#define M(a) \\\n  a # a\nm\n", "define|"},
        {"a/b\n", "a/b\n", ""},
    };
    for (const Case& c : cases) {
        files["main.glsl"] = c.source;
        Preprocessor preprocessor(PreprocessorConfig{});
        std::string seen;
        preprocessor.onDirective.BindLambda([&seen](Preprocessor&, const String& name, StringView) {
            seen += std::string(name.CStr()) + "|";
            // False leaves the directive to the preprocessor, which copies it to the output.
            return false;
        });
        EXPECT_EQ(Run(preprocessor), c.expected) << c.source;
        EXPECT_EQ(seen, c.directives) << c.source;
    }
    // Had a commented-out #include been acted on, the opener would not have found "none" and an
    // error would be here.
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(PreprocessorTest, SlashStarSlashIsACompleteComment)
{
    files["main.glsl"] = "a /*/ b\n";
    Preprocessor preprocessor(PreprocessorConfig{});
    EXPECT_EQ(Run(preprocessor), "a /*/ b\n");
    EXPECT_TRUE(warnings.empty());

    files["main.glsl"] = "/* x */ y /*\n";
    // An open comment at the end of the file is only a warning; the run succeeds and the text is
    // kept.
    EXPECT_EQ(Run(preprocessor), "/* x */ y /*\n");
    EXPECT_EQ(warnings, std::vector<std::string>{"unterminated multi-line comment @main.glsl"});
    warningLines.clear();
    files["main.glsl"] = "a\n/* open\n\n";
    Run(preprocessor);
    EXPECT_EQ(warningLines, std::vector<int32_t>{2}) << "the comment's first line";
    files["main.glsl"] = "/**/#x\n";
    EXPECT_EQ(Run(preprocessor), "/**/#x\n");
}

TEST_F(PreprocessorTest, MissingIncludeEitherSetting)
{
    files["main.glsl"] = "a\n#include \"missing.h\"\nb\n";
    Preprocessor strict(ShaderConfig());
    EXPECT_EQ(Run(strict, false), "a\n");
    // The report names the file that could not be opened, not the one that includes it.
    EXPECT_EQ(errors, std::vector<std::string>{"cannot open file @missing.h"});

    errors.clear();
    PreprocessorConfig config = ShaderConfig();
    config.missingIncludeAsError = 1;
    Preprocessor lenient(config);
    EXPECT_EQ(Run(lenient), "a\n#error include missing.h not found\nb\n");
    EXPECT_TRUE(errors.empty());

    files.clear();
    // The setting covers includes only: a missing main file is an error even here.
    EXPECT_FALSE(lenient.Process("main.glsl"));
    EXPECT_EQ(errors, std::vector<std::string>{"cannot open file @main.glsl"});
}

TEST_F(PreprocessorTest, DirectiveErrors)
{
    struct Case {
        const char* source;
        const char* error;
        int32_t line;                                // the directive's first line
        const char* output;
    };
    const Case cases[] = {
        {"a\n#\nb\n", "invalid directive (missing identitifer) @main.glsl", 2, "a\n"},
        {"# 1 \"x\"\n", "invalid directive (missing identitifer) @main.glsl", 1, ""},
        {"#include none\n", "bad include format @main.glsl", 1, ""},
        {"#include \"open\n", "bad include format @main.glsl", 1, ""},
        {"#include <open\n", "bad include format @main.glsl", 1, ""},
        {"a\n\n#include \"a\\\nb\"\n", "bad include format @main.glsl", 3, "a\n\n"},
        {"#include\n", "bad include format @main.glsl", 1, ""},
    };
    for (const Case& c : cases) {
        errors.clear();
        errorLines.clear();
        files["main.glsl"] = c.source;
        Preprocessor preprocessor(PreprocessorConfig{});
        EXPECT_EQ(Run(preprocessor, false), c.output) << c.source;
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.source;
        EXPECT_EQ(errorLines, std::vector<int32_t>{c.line}) << c.source;
    }
}

TEST_F(PreprocessorTest, LineEndsByteOrderMarkAndStringWarnings)
{
    // The literal is split because 'a' is a hex digit and would otherwise become part of the last
    // escape. "\r\n" and a lone "\r" are one line end each, while "\n\r" is two, hence the empty
    // line before "d".
    files["main.glsl"] = "\xEF\xBB\xBF" "a\r\nb\rc\n\rd";
    Preprocessor preprocessor(PreprocessorConfig{});
    EXPECT_EQ(Run(preprocessor), "a\nb\nc\n\nd\n");

    files["main.glsl"] = "s = \"one\ntwo\";\nt = \"a\\\nb\";\nu = \"open";
    // The last string is open at the end of the file. The line end added there falls inside it,
    // which gives the second newline warning, and then a closing quote is added. The line end
    // after a backslash in "t" gives no warning.
    EXPECT_EQ(Run(preprocessor), "s = \"one\ntwo\";\nt = \"a\\\nb\";\nu = \"open\n\"");
    EXPECT_EQ(warnings, (std::vector<std::string>{"newline in string constant @main.glsl",
                                                  "newline in string constant @main.glsl",
                                                  "unterminated string constant @main.glsl"}));
    // The line holding the line end, and the unterminated string's first line.
    EXPECT_EQ(warningLines, (std::vector<int32_t>{1, 5, 5}));

    warnings.clear();
    warningLines.clear();
    files["main.glsl"] = "x\n\"a\\\nb\n\n";
    Run(preprocessor);
    EXPECT_EQ(warningLines, (std::vector<int32_t>{3, 4, 2}));
}

TEST_F(PreprocessorTest, HandledDirectiveWritesNothing)
{
    files["main.glsl"] = "#custom 1\n#keep 2\n";
    Preprocessor preprocessor(PreprocessorConfig{});
    std::string text;
    preprocessor.onDirective.BindLambda([&text](Preprocessor&, const String& name, StringView directive) {
        if (!(name == "custom"))
            return false;
        // The view covers the whole directive from the '#' through its line end, which is why a
        // handled directive leaves not even an empty line behind.
        text.assign(directive.text, size_t(directive.length));
        return true;
    });
    EXPECT_EQ(Run(preprocessor), "#keep 2\n");
    EXPECT_EQ(text, "#custom 1\n");
}

// The built-in opener on real files: quoted names resolve against the
// including file's folder, then each include path with the name as written.
TEST(PreprocessorFiles, BuiltInOpenerResolvesFoldersAndIncludePaths)
{
    TestFolder folder;
    folder.Write("src/main.glsl", "#include \"sub/a.h\"\n#include <lib.h>\n");
    folder.Write("src/sub/a.h", "#include \"b.h\"\n#include \"common.h\"\n#pragma once\n");
    folder.Write("src/sub/b.h", "b\n");
    folder.Write("inc/lib.h", "lib\n#include \"common.h\"\n#include \"sub/a.h\"\n");
    folder.Write("inc/common.h", "common\n");
    PreprocessorConfig config;
    config.firstDirective = "version";
    Preprocessor preprocessor(config);
    std::vector<std::string> errors;
    preprocessor.onError.BindLambda(
        [&errors](const char* message, int32_t, const String& file) {
            errors.push_back(std::string(message) + " @" + file.CStr());
        });
    preprocessor.AddIncludePath(Path(folder.Path("inc")));
    // Needed for the "sub/a.h" in lib.h, which exists neither beside lib.h nor elsewhere under
    // inc.
    preprocessor.AddIncludePath(Path(folder.Path("src")));
    ASSERT_TRUE(preprocessor.Process(folder.Path("src/main.glsl")));
    // lib.h's "sub/a.h" is src/sub/a.h again, marked once.
    EXPECT_EQ(std::string(preprocessor.GetOutput().CStr()), "b\ncommon\n\nlib\ncommon\n\n");
    EXPECT_TRUE(errors.empty());
}

}  // namespace
