// Values passed to const reference parameters live in temporaries for the
// call and are destroyed after it, with results of every size moved over
// them (void, int, long, double, string, a struct that owns a string);
// compiled from source and run in every mode.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kConstReferenceTemporarySource = R"(native __format void printf(string format, ...);

struct P { int a; int b; string s; }

P MakeP(int a) { P p; p.a = a; p.b = a + 1; p.s = "p"; return p; }
double Mix(const string& a, const string& b) { return a == "abc" ? 1.5 : b == "dab" ? 2.25 : 0.0; }
int Sum(const P& p, const P& q) { return p.a + q.b; }
long Wide(const P& p) { return p.a * 0x100000000L + p.b; }
P Copy(const P& p) { P r = p; r.s += "!"; return r; }
string Join(const string& a, const P& p) { return a + p.s; }
void Show(const P& p) { printf("show %d %s\n", p.a, p.s); }

void main()
{
    string s = "ab";
    double m = Mix(s + "c", "d" + s);
    int n = Sum(MakeP(1), MakeP(10));
    long w = Wide(MakeP(3));
    P c = Copy(MakeP(5));
    string j = Join(s + s, MakeP(6));
    Show(MakeP(7));
    printf("%lf %d %lx %d %d %s %s\n", m, n, w, c.a, c.b, c.s, j);
}
)";

class ConstReferenceTemporaryRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(ConstReferenceTemporaryRun, ResultsSurviveTheTemporaries)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kConstReferenceTemporarySource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "show 7 p\n1.5 12 300000004 5 6 p! ababp\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, ConstReferenceTemporaryRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
