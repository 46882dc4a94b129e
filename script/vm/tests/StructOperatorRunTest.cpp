// A struct's own unary, binary and increment operators used as values,
// compiled from source and run in every mode: the value of each is what
// the operator function returns (a post form calls the pre form's
// operator, so its value is the operator's result too).
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kStructOperatorSource = R"(native __format void printf(string format, ...);

struct V
{
    int x;
    int y;
    static V operator -(V a) { V r; r.x = -a.x; r.y = -a.y; return r; }
    static V operator +(V a, V b) { V r; r.x = a.x + b.x; r.y = a.y + b.y; return r; }
    static int operator !(V a) { return a.x == 0 && a.y == 0 ? 1 : 0; }
    static V operator ++(V& a) { a.x++; return a; }
}

int Sum(V v) { return v.x * 10 + v.y; }

void main()
{
    V v;
    v.x = 1;
    v.y = 2;
    V n = -v;
    V m = -v + v;
    int none = !m;
    int some = !v;
    printf("%d %d %d %d %d\n", Sum(n), Sum(-n), Sum(m), none, some);
    V p = ++v;
    printf("%d %d\n", Sum(p), Sum(v));
    V q = v++;
    printf("%d %d\n", Sum(q), Sum(v));
}
)";

class StructOperatorRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(StructOperatorRun, EachOperatorGivesItsFunctionsResult)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kStructOperatorSource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "-12 12 0 1 0\n22 22\n32 32\n");
    EXPECT_EQ(run.vmErrors, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, StructOperatorRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
