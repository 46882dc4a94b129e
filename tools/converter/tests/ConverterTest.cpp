#include "tools/converter/Converter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tools/converter/CommandLine.h"
#include "tools/converter/tests/StreamCapture.h"

namespace {

constexpr char kUsage[] = "<usage>";  // stands for the whole usage text
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

struct RunCase {
    const char* name;
    ConverterSettings settings;
    int exitCode;
    std::string out;  // expected standard output
    std::string err;
};

const RunCase kRunCases[] = {
    {"input block", {"maps/a.t3d", "tex", "pre_", 2.0f, 0.5f, false}, 0,
     "input:\n\tsource: maps/a.t3d\n\ttexture folder: tex\n\tmaterial prefix: pre_\n"
     "\tprescale: 2\n\tpostscale: 0.5\n", ""},
    {"empty values print as nothing", {"a.t3d", "", "", 1.0f, 1.0f, true}, 0,
     "input:\n\tsource: a.t3d\n\ttexture folder: \n\tmaterial prefix: \n\tprescale: 1\n\tpostscale: 1\n", ""},
    {"scales print as %g of the float", {"a.t3d", "", "", 0.1f, 1e-7f, false}, 0,
     "input:\n\tsource: a.t3d\n\ttexture folder: \n\tmaterial prefix: \n"
     "\tprescale: 0.1\n\tpostscale: 1e-07\n", ""},
    {"no input prints usage", {"", "tex", "", 1.0f, 1.0f, false}, 0, kUsage, ""},
    {"zero prescale", {"a.t3d", "", "", 0.0f, 1.0f, false}, 2, "", "invalid prescale: 0\n"},
    {"negative prescale", {"a.t3d", "", "", -1.0f, 1.0f, false}, 2, "", "invalid prescale: -1\n"},
    {"NaN prescale", {"a.t3d", "", "", kNan, 1.0f, false}, 2, "", "invalid prescale: nan\n"},
    {"zero postscale", {"a.t3d", "", "", 1.0f, 0.0f, false}, 3, "", "invalid postscale: 0\n"},
    {"negative postscale", {"a.t3d", "", "", 1.0f, -1.0f, false}, 3, "", "invalid postscale: -1\n"},
    {"NaN postscale", {"a.t3d", "", "", 1.0f, kNan, false}, 3, "", "invalid postscale: nan\n"},
    {"prescale reported before postscale", {"a.t3d", "", "", 0.0f, 0.0f, false}, 2, "", "invalid prescale: 0\n"},
    {"scale checked before missing input", {"", "", "", 1.0f, -2.0f, false}, 3, "", "invalid postscale: -2\n"},
};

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
        EXPECT_EQ(out.Text(), c.out == kUsage ? UsageText() : c.out);
        EXPECT_EQ(err.Text(), c.err);
    }
}

TEST(PrintBanner, NameAndVersionOnOneLine)
{
    StreamCapture out;
    PrintBanner(out.File());
    EXPECT_EQ(out.Text(), "brushport 0.5\n");
}

}  // namespace
