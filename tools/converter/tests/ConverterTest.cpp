/*
 * Checks the exit code and the exact text on both streams for runs that end before any geometry is
 * built. Prescale is tested before postscale, and an invalid scale or material prefix is reported
 * even when the input path is missing. With valid values and an input path, the run prints its
 * input block and then ends with code 4 because the importer is not found. Separate tables probe
 * the limits of the scale and prefix checks directly.
 */
#include "tools/converter/Converter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tools/converter/CommandLine.h"
#include "tools/converter/tests/StreamCapture.h"

namespace {

constexpr char kUsage[] = "<usage>";  // stands for the whole usage text
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Until the plugin archive is carried, a run that passes every check stops here.
constexpr char kNoPlugin[] = "plugin not found: Import_T3D\n";

// Both streams are compared in full, so a row with an error message also shows that nothing
// reached standard output.
struct RunCase {
    const char* name;
    ConverterSettings settings;
    int exitCode;
    std::string out;  // expected standard output
    std::string err;
};

// The codes are 0 for usage, 2 for prescale, 3 for postscale, 4 for a failed conversion and 5 for
// the prefix. Rows with two bad values pin down the order of the checks: with both scales at 0 the
// result is 2, and only the prescale is reported.
const RunCase kRunCases[] = {
    {"input block", {"maps/a.t3d", "tex", "pre_", 2.0f, 0.5f, false}, 4,
     "input:\n\tsource: maps/a.t3d\n\ttexture folder: tex\n\tmaterial prefix: pre_\n"
     "\tprescale: 2\n\tpostscale: 0.5\n", kNoPlugin},
    {"empty values print as nothing", {"a.t3d", "", "", 1.0f, 1.0f, true}, 4,
     "input:\n\tsource: a.t3d\n\ttexture folder: \n\tmaterial prefix: \n\tprescale: 1\n\tpostscale: 1\n", kNoPlugin},
    {"scales print as %g of the float", {"a.t3d", "", "", 0.1f, 1e-7f, false}, 4,
     "input:\n\tsource: a.t3d\n\ttexture folder: \n\tmaterial prefix: \n"
     "\tprescale: 0.1\n\tpostscale: 1e-07\n", kNoPlugin},
    {"no input prints usage", {"", "tex", "", 1.0f, 1.0f, false}, 0, kUsage, ""},
    {"zero prescale", {"a.t3d", "", "", 0.0f, 1.0f, false}, 2, "", "invalid prescale: 0\n"},
    {"negative prescale", {"a.t3d", "", "", -1.0f, 1.0f, false}, 2, "", "invalid prescale: -1\n"},
    {"NaN prescale", {"a.t3d", "", "", kNan, 1.0f, false}, 2, "", "invalid prescale: nan\n"},
    {"zero postscale", {"a.t3d", "", "", 1.0f, 0.0f, false}, 3, "", "invalid postscale: 0\n"},
    {"negative postscale", {"a.t3d", "", "", 1.0f, -1.0f, false}, 3, "", "invalid postscale: -1\n"},
    {"NaN postscale", {"a.t3d", "", "", 1.0f, kNan, false}, 3, "", "invalid postscale: nan\n"},
    {"prescale reported before postscale", {"a.t3d", "", "", 0.0f, 0.0f, false}, 2, "", "invalid prescale: 0\n"},
    {"scale checked before missing input", {"", "", "", 1.0f, -2.0f, false}, 3, "", "invalid postscale: -2\n"},
    {"infinite prescale", {"a.t3d", "", "", kInf, 1.0f, false}, 2, "", "invalid prescale: inf\n"},
    {"prescale below 1e-37", {"a.t3d", "", "", 1e-38f, 1.0f, false}, 2, "", "invalid prescale: 1e-38\n"},
    {"negative zero postscale", {"a.t3d", "", "", 1.0f, -0.0f, false}, 3, "", "invalid postscale: -0\n"},
    {"infinite postscale", {"a.t3d", "", "", 1.0f, kInf, false}, 3, "", "invalid postscale: inf\n"},
    {"prescale before prefix", {"a.t3d", "", "a b", 0.0f, 1.0f, false}, 2, "", "invalid prescale: 0\n"},
    {"prefix before missing input", {"", "", "a#b", 1.0f, 1.0f, false}, 5, "", "invalid material prefix\n"},
};

// Scales narrowed to float: valid when finite and in [1e-37, FLT_MAX].
struct ScaleCase {
    float scale;
    bool valid;
};

// The lower limit is probed from both sides, with 1e-37 accepted and 9.9e-38 refused. NaN needs
// its own row because every ordered comparison with it is false, so a check that only rejects
// values below the limit would let it pass.
constexpr ScaleCase kScaleCases[] = {
    {1e-37f, true},  {3.4e38f, true}, {std::numeric_limits<float>::max(), true}, {0.5f, true}, {1.0f, true},
    {9.9e-38f, false}, {1e-38f, false}, {0.0f, false}, {-0.0f, false}, {-1.0f, false}, {kInf, false},
    {-kInf, false}, {kNan, false},
};

struct PrefixCase {
    const char* prefix;
    bool valid;
};

// Spaces, control characters below 0x20 and '#' are refused, while 0x7f and bytes from 0x80 up are
// accepted. The byte 0xc3 is negative where char is signed, so a plain comparison with 0x20 would
// wrongly refuse it.
constexpr PrefixCase kPrefixCases[] = {
    {"", true}, {"Textures/", true}, {"\xc3\xa4", true}, {"room_", true}, {" a", false}, {"a b", false},
    {"a\tb", false}, {"a#b", false}, {"a\nb", false}, {"a\r", false}, {"\x01", false}, {"\x7f", true},
};

// Taken from PrintUsage itself, so this table does not depend on the wording.
std::string UsageText()
{
    StreamCapture usage;
    PrintUsage(usage.File());
    return usage.Text();
}

TEST(RunConversion, Table)
{
    for (const RunCase& c : kRunCases) {
        SCOPED_TRACE(c.name);
        StreamCapture out, err;
        EXPECT_EQ(RunConversion(c.settings, out.File(), err.File()), c.exitCode);
        // The marker is swapped for the real usage text here, because the table is built before
        // any stream can be captured.
        EXPECT_EQ(out.Text(), c.out == kUsage ? UsageText() : c.out);
        EXPECT_EQ(err.Text(), c.err);
    }
}

TEST(RunConversion, ScaleValidity)
{
    for (const ScaleCase& c : kScaleCases)
        EXPECT_EQ(IsValidScale(c.scale), c.valid) << c.scale;
}

TEST(RunConversion, MaterialPrefixValidity)
{
    for (const PrefixCase& c : kPrefixCases)
        EXPECT_EQ(IsValidMaterialPrefix(c.prefix), c.valid) << '"' << c.prefix << '"';
}

TEST(PrintBanner, NameAndVersionOnOneLine)
{
    StreamCapture out;
    PrintBanner(out.File());
    // The version is part of the expected text, so raising it means changing this line as well.
    EXPECT_EQ(out.Text(), "brushport 0.5\n");
}

}  // namespace
