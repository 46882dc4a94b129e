// A class named where a value stands (an operand of == or !=, a call
// argument) is its name, through a typedef too; compiled from source and
// run in every mode.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kClassNameValueSource = R"(native __format void printf(string format, ...);

class Box { int v; }
class Crate : Box { }
typedef Crate Alias;

name Pass(name n) { return n; }

void main()
{
    name n = Pass(Box);
    name m = Pass(Alias);
    printf("%d %d %d %d %d\n", n == Box, n != Box, m == Crate, m == Box, Box != m);
    string s = n;
    string t = m;
    printf("%s %s\n", s, t);
}
)";

class ClassNameValueRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(ClassNameValueRun, ComparesAndPassesTheClassName)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kClassNameValueSource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "1 0 1 0 1\nBox Crate\n");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, ClassNameValueRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
