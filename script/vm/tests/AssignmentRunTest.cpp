// Assignments, compound assignments, swaps and increments compiled from
// source by a real engine and run in modes 1, 2 and 3: what they print, and
// that no String block or object is left alive afterwards.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kAssignmentRunSource = R"(native __format void printf(string format, ...);

struct Named
{
    int id;
    string text;
}

struct V
{
    int a;

    static void operator +=(V& v, int k) { v.a = v.a + k; }
    static void operator ++(V& v) { v.a = v.a + 10; }
}

int calls;

int Counted()
{
    calls++;
    return 1;
}

Named Renamed(Named n, string text)
{
    n.text = text;
    return n;
}

void main()
{
    long la[4];
    la[1] = 0x3333333344444444L;
    la[2] = 0xFFFFFFFFL;
    int i = 1;
    ++la[i++];
    printf("%d %lx\n", i, la[2]);
    i = 1;
    la[i++]--;
    printf("%d %lx\n", i, la[2]);
    i = 1;
    long old = la[i++]++;
    printf("%d %lx %lx\n", i, old, la[2]);
    i = 1;
    long now = --la[i++];
    printf("%d %lx\n", i, now);
    i = 1;
    la[i++] += 1;
    printf("%d %lx\n", i, la[2]);

    int x = 5;
    int y = x++;
    int z = ++x;
    x += 3;
    x -= y;
    x *= z;
    x <<= 2;
    x %= 9;
    printf("%d %d %d\n", x, y, z);

    string s = "ab";
    string t = s;
    s += "cd";
    t = s + t;
    string u = (s = "x");
    printf("%s %s %s\n", s, t, u);

    Named n;
    n.id = 1;
    n.text = "one";
    Named o;
    o = n;
    o.text += "!";
    n = o;
    Named r;
    r = Renamed(n, "two");
    printf("%d %s %s %s\n", n.id, n.text, o.text, r.text);

    array<int> da;
    da.push(4);
    da.push(5);
    array<int> db;
    db.push(9);
    db = da;
    db.push(6);
    printf("%d %d %d %d\n", da.size, db.size, db[0], db[2]);

    int p = 1;
    int q = 2;
    p <-> q;
    printf("%d %d\n", p, q);

    int[3] counted;
    counted[Counted()] += 5;
    ++counted[Counted()];
    printf("%d %d\n", calls, counted[1]);

    V v;
    v.a = 1;
    v += 4;
    ++v;
    v++;
    printf("%d\n", v.a);
}
)";

const char* const kAssignmentRunOutput =
    "3 100000000\n"
    "3 ffffffff\n"
    "3 3333333344444444 100000000\n"
    "3 ffffffff\n"
    "3 3333333344444445\n"
    "5 5 7\n"
    "x abcdab x\n"
    "1 one! one! two\n"
    "2 3 4 6\n"
    "2 1\n"
    "4 6\n"
    "25\n";

class AssignmentRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(AssignmentRun, PrintsWhatTheStoresWroteAndLeavesNothingAlive)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kAssignmentRunSource)) << run.messages;
    EXPECT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, kAssignmentRunOutput);
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.LiveObjects(), 0);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, AssignmentRun,
                         ::testing::Values(ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                                           ScriptEngine::kModeDebugCodeFastLoop));

}  // namespace
