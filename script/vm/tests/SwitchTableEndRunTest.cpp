// Switches compiled to a jump table whose last cases end in a break or in
// nothing: a break that would jump to the next word is dropped, and the
// table entries of the cases that start at the switch's end must follow
// it. Run in every mode for values inside and outside the table.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kSwitchTableEndSource = R"(native __format void printf(string format, ...);

int EmptyLast(int x)
{
    int r = x * 10;
    switch (x) {
    case 0: {}
    case -1: { break; }
    case 1: {}
    }
    return r + 1;
}

int BreaksLast(int x)
{
    int r = x * 10;
    switch (x) {
    case 0: { r += 5; break; }
    case 1: { break; }
    case 2: { break; }
    }
    return r + 2;
}

int DefaultLast(int x)
{
    int r = x * 10;
    switch (x) {
    case 3: { r += 7; break; }
    case 4: { break; }
    case 5: { break; }
    default: {}
    }
    return r + 3;
}

void main()
{
    for (int x = -2; x < 7; x++)
        printf("%d %d %d %d\n", x, EmptyLast(x), BreaksLast(x), DefaultLast(x));
}
)";

const char* const kSwitchTableEndOutput = "-2 -19 -18 -17\n"
                                          "-1 -9 -8 -7\n"
                                          "0 1 7 3\n"
                                          "1 11 12 13\n"
                                          "2 21 22 23\n"
                                          "3 31 32 40\n"
                                          "4 41 42 43\n"
                                          "5 51 52 53\n"
                                          "6 61 62 63\n";

class SwitchTableEndRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(SwitchTableEndRun, CasesAtTheEndLandThere)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kSwitchTableEndSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, kSwitchTableEndOutput);
    EXPECT_EQ(run.vmErrors, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, SwitchTableEndRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
