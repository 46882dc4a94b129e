// Switches over values of the kinds compared case by case: long and ulong
// (a case differing only in the high word must not match), float and double
// (fall-through included), compiled from source and run in every mode.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// The calls in main pick values that a comparison of just one 32-bit half would get wrong.
// 0x1FFFFFFFF shares its low word with case 0xFFFFFFFF and its high word with case 0x100000000, so
// it has to reach the default; 0x100000001UL does the same against case 1UL. OfDouble has no break
// after 0.1, so that call collects "tenth" and then "three".
const char* const kWideSwitchSource = R"(native __format void printf(string format, ...);

string OfLong(long v)
{
    switch (v) {
    case 0x100000000L: return "2^32";
    case -1L: return "minus one";
    case 5L: return "five";
    case 0xFFFFFFFFL: return "low ones";
    default: return "other";
    }
    return "none";
}

string OfULong(ulong v)
{
    switch (v) {
    case 0x8000000000000000UL: return "top";
    case 1UL: return "one";
    default: return "other";
    }
    return "none";
}

string OfFloat(float v)
{
    switch (v) {
    case 0.5: return "half";
    case -2.0: return "minus two";
    default: return "other";
    }
    return "none";
}

string OfDouble(double v)
{
    string r = "";
    switch (v) {
    case 1e300: r += "huge"; break;
    case 0.1: r += "tenth";
    case 3.0: r += "three"; break;
    default: r += "other";
    }
    return r;
}

void main()
{
    printf("%s %s %s %s %s %s\n", OfLong(0x100000000L), OfLong(-1L), OfLong(5L), OfLong(0xFFFFFFFFL), OfLong(0L),
           OfLong(0x1FFFFFFFFL));
    printf("%s %s %s %s\n", OfULong(0x8000000000000000UL), OfULong(1UL), OfULong(0UL), OfULong(0x100000001UL));
    printf("%s %s %s\n", OfFloat(0.5), OfFloat(-2.0), OfFloat(0.25));
    printf("%s %s %s %s\n", OfDouble(1e300), OfDouble(0.1), OfDouble(3.0), OfDouble(0.2));
}
)";

// One line per printf in main, in call order; a change to the calls or cases above has to be
// carried over here.
const char* const kWideSwitchOutput =
    "2^32 minus one five low ones other other\n"
    "top one other other\n"
    "half minus two other\n"
    "huge tenththree three other\n";

class WideSwitchRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(WideSwitchRun, TheMatchingCaseRunsElseTheDefault)
{
    ScriptSourceRun run(GetParam());
    // An assertion, since there is no program worth running when the build fails.
    ASSERT_TRUE(run.CompileAndBuild(kWideSwitchSource)) << run.messages;
    // A build that succeeds must also be silent, so a message alone fails the test.
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, kWideSwitchOutput);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, WideSwitchRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
