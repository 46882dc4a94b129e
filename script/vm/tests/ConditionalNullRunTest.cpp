// The conditional operator with null in one branch, compiled from source
// and run in every mode: its type is the other branch's (an object pointer
// or a delegate), the null becomes a null of that type, and no reference
// is lost or left behind.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kConditionalNullSource = R"(native __format void printf(string format, ...);

class Box
{
    int v;
    int Get() { return v; }
    int delegate() Getter() { return Get; }
}

int Of(Box b) { return b == null ? -1 : b.v; }
int Call(int delegate() d) { return d == null ? -2 : d(); }

void main()
{
    Box made = new Box;
    made.v = 4;
    bool yes = true;
    bool no = false;
    Box a = yes ? null : made;
    Box b = no ? null : made;
    Box c = yes ? made : null;
    Box d = no ? made : null;
    printf("%d %d %d %d %d\n", Of(a), Of(b), Of(c), Of(d), Of(yes ? made : null));
    int delegate() g = yes ? made.Getter() : null;
    int delegate() h = yes ? null : made.Getter();
    printf("%d %d\n", Call(g), Call(h));
}
)";

class ConditionalNullRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(ConditionalNullRun, TheOtherBranchGivesTheType)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kConditionalNullSource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "-1 4 4 -1 4\n4 -2\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConditionalNullRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
