/*
 * Checks how command-line arguments become converter settings and what the usage text says. The
 * table rows feed an argument list to the parser and compare every setting and the complete
 * warning output. Each row starts from new settings and a new capture, so rows cannot affect one
 * another. The parser does not judge scales: zero, negative, infinite and NaN values all come
 * through for a later check to reject.
 */
#include "tools/converter/CommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/converter/tests/StreamCapture.h"

namespace {

// The warnings are compared as a whole, so an empty string means that nothing may be printed.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;  // without the program path
    ConverterSettings expected;
    std::string warnings;
};

// The defaults are what untouched settings must hold, so a row names only what its arguments
// change. The values are filled in by position and have to follow the member order of
// ConverterSettings.
ConverterSettings Settings(std::string input, std::string textures = "", std::string prefix = "",
                           float prescale = 1.0f, float postscale = 1.0f, bool movers = false)
{
    return {std::move(input), std::move(textures), std::move(prefix), prescale, postscale, movers};
}

// An option that takes a value consumes the next argument whatever it looks like: "-x -m a.t3d"
// gives the prefix "-m" and leaves movers off. Numbers are read from the front of the word, so
// "2x" gives 2, and "big" gives 0 instead of keeping the default 1. An unknown option consumes
// nothing more, so the input after "--debug" is still found.
const ParseCase kParseCases[] = {
    {"nothing", {}, Settings(""), ""},
    {"input only", {"map.t3d"}, Settings("map.t3d"), ""},
    {"input and textures", {"map.t3d", "tex"}, Settings("map.t3d", "tex"), ""},
    {"third plain argument dropped", {"a.t3d", "tex", "extra"}, Settings("a.t3d", "tex"), ""},
    {"movers short", {"-m", "a.t3d"}, Settings("a.t3d", "", "", 1, 1, true), ""},
    {"movers long", {"a.t3d", "--movers"}, Settings("a.t3d", "", "", 1, 1, true), ""},
    {"prescale short", {"-s", "2.5", "a.t3d"}, Settings("a.t3d", "", "", 2.5f), ""},
    {"prescale long", {"--scale", "0.25", "a.t3d"}, Settings("a.t3d", "", "", 0.25f), ""},
    {"postscale short", {"-p", "3", "a.t3d"}, Settings("a.t3d", "", "", 1, 3), ""},
    {"postscale long", {"--post-scale", "1e-2", "a.t3d"}, Settings("a.t3d", "", "", 1, 0.01f), ""},
    {"prefix short", {"-x", "mat_", "a.t3d"}, Settings("a.t3d", "", "mat_"), ""},
    {"prefix long", {"--material-prefix", "m/", "a.t3d"}, Settings("a.t3d", "", "m/"), ""},
    {"every option", {"-m", "-s", "2", "-p", "4", "-x", "p", "a.t3d", "tex"},
     Settings("a.t3d", "tex", "p", 2, 4, true), ""},
    {"value that is no number reads as 0", {"-s", "big", "a.t3d"}, Settings("a.t3d", "", "", 0), ""},
    {"number prefix of a word is taken", {"-p", "2x", "a.t3d"}, Settings("a.t3d", "", "", 1, 2), ""},
    {"negative scale kept for the check", {"-s", "-1", "a.t3d"}, Settings("a.t3d", "", "", -1), ""},
    {"value may look like an option", {"-x", "-m", "a.t3d"}, Settings("a.t3d", "", "-m"), ""},
    {"value option last is ignored", {"a.t3d", "-s"}, Settings("a.t3d"), ""},
    {"prefix option last is ignored", {"a.t3d", "-x"}, Settings("a.t3d"), ""},
    {"later value wins", {"-s", "2", "-s", "3", "a.t3d"}, Settings("a.t3d", "", "", 3), ""},
    {"unknown option warned and skipped", {"--debug", "a.t3d"}, Settings("a.t3d"),
     "warning: unknown argument: --debug\n"},
    {"options are case-sensitive", {"-M", "a.t3d"}, Settings("a.t3d"), "warning: unknown argument: -M\n"},
    {"options match whole arguments", {"-s2", "--scale=2", "a.t3d"}, Settings("a.t3d"),
     "warning: unknown argument: -s2\nwarning: unknown argument: --scale=2\n"},
    {"lone dash is an unknown option", {"-", "a.t3d"}, Settings("a.t3d"), "warning: unknown argument: -\n"},
};

TEST(ParseArguments, Table)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        // The first entry stands for the program path, which the parser must skip; otherwise
        // "brushport" would become the input path.
        std::vector<const char*> argv = {"brushport"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ConverterSettings settings;
        StreamCapture warnings;
        ParseArguments(static_cast<int>(argv.size()), argv.data(), settings, warnings.File());

        EXPECT_EQ(settings.inputPath, c.expected.inputPath);
        EXPECT_EQ(settings.textureFolder, c.expected.textureFolder);
        EXPECT_EQ(settings.materialPrefix, c.expected.materialPrefix);
        EXPECT_EQ(settings.prescale, c.expected.prescale);
        EXPECT_EQ(settings.postscale, c.expected.postscale);
        EXPECT_EQ(settings.exportMovers, c.expected.exportMovers);
        EXPECT_EQ(warnings.Text(), c.warnings);
    }
}

TEST(ParseArguments, ScaleIsNarrowedToFloat)
{
    // The value 0.1 must equal the float 0.1f exactly, which a double left unrounded would not.
    // 1e300 fits a double but lies beyond the largest float, about 3.4e38, so narrowing turns it
    // into infinity.
    const char* argv[] = {"brushport", "-s", "0.1", "-p", "1e300"};
    ConverterSettings settings;
    StreamCapture warnings;
    ParseArguments(5, argv, settings, warnings.File());
    EXPECT_EQ(settings.prescale, 0.1f);
    EXPECT_TRUE(std::isinf(settings.postscale));
}

TEST(ParseArguments, NanScaleIsKeptForTheCheck)
{
    // Kept out of the table because NaN is unequal to itself, so the table's equality check could
    // never pass for it.
    const char* argv[] = {"brushport", "-s", "nan"};
    ConverterSettings settings;
    StreamCapture warnings;
    ParseArguments(3, argv, settings, warnings.File());
    EXPECT_TRUE(std::isnan(settings.prescale));
}

TEST(PrintUsage, WritesTheWholeText)
{
    StreamCapture out;
    PrintUsage(out.File());
    // Tabs, column spacing and the blank line all count, so a change to the usage wording has to
    // be repeated here.
    EXPECT_EQ(out.Text(),
              "usage: brushport [args] <inputfile.t3d> [tex_folder]\n"
              "args:\n"
              "\t-m or --movers            ... export movers as well\n"
              "\t-s or --scale n           ... specify prescale before CSG\n"
              "\t-p or --post-scale n      ... specify postscale before export\n"
              "\t-x or --material-prefix s ... specify custom material prefix for export\n"
              "\n"
              "creates outputfile.obj and outputfile.mtl in the path relative to inputfile\n"
              "if you want precise uvs, put all textures in pcx/png format into t3d_tex folder in cwd\n"
              "(custom tex folder can be specified as optional second argument)\n");
}

}  // namespace
