// Assignments, compound assignments, swaps and increments compiled from
// source by a real engine and run in modes 1, 2 and 3: what they print, and
// that no String block or object is left alive afterwards. Assignments used
// as values and locations, and references bound to locations, run in every
// mode, the JIT's too.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Runs script programs about storing values and compares what they print with fixed text. Each
// source string has an expected output whose lines follow the script's printf calls in order, so a
// change to one needs the same change in the other. The first program covers plain stores and side
// effects in a location, the second uses assignments as values and locations, and the third covers
// wraparound of narrow integers. The test bodies compile a source for the mode given as parameter,
// run it and then look at output, errors and, in the first two, leftovers.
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

// The first five lines record that la[i++] is evaluated twice, so i goes from 1 to 3. The post
// form yields la[1] but changes la[2], while += reads la[1] and stores into la[2], hence
// 3333333344444445. In the same way two statements with Counted() make four calls. On the sixth
// line x runs 5, 6, 7, 10, 5, 35, 140 and ends as 140 % 9 = 5. The last line is 1 + 4 + 10 + 10 =
// 25, from the operators of V.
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

// Assignments whose value is used: as operands, arguments, returned values
// and initial values (a struct's too, with and without a string member), the
// copy of a struct holding a static array of strings, and
// increments, compound assignments and conditionals standing where a
// location is needed: reference arguments, reference locals and targets.
const char* const kAssignmentValueSource = R"(native __format void printf(string format, ...);

struct P
{
    int a;
    int b;
}

struct Named
{
    int id;
    string text;
}

struct Listed
{
    int count;
    string[3] items;
}

int Digits(P v) { return v.a * 10 + v.b; }
float Thrice(float v) { return v * 3.0; }
string TextOf(Named n) { return n.text; }
void Bump(int& r) { r += 100; }
P CopyInto(P& to, P from) { return (to = from); }

void main()
{
    int a = 1;
    int b = 2;
    int c = (a = 5) + (b = 7);
    printf("%d %d %d\n", a, b, c);
    float f = 0.5;
    float g = Thrice(f = 1.5);
    printf("%f %f\n", g, f);
    a = b = 3;
    long l = (a = 7);
    printf("%d %d %ld\n", a, b, l);

    ++a = 20;
    printf("%d\n", a);
    Bump(++a);
    printf("%d\n", a);

    P p;
    P q;
    q.a = 4;
    q.b = 5;
    printf("%d\n", Digits(p = q));
    P r = (p = q);
    q.a = 6;
    P s;
    P t = CopyInto(s, q);
    printf("%d %d %d %d %d %d\n", p.a, r.a, r.b, s.a, t.a, t.b);

    Named m;
    Named n;
    n.text = "x";
    Named o = (m = n);
    n.text = "y";
    string shown = TextOf(m = n);
    printf("%s %s %s\n", o.text, shown, m.text);

    Listed la;
    la.items[0] = "x";
    la.items[1] = "y";
    la.items[2] = "z";
    Listed lb;
    lb = la;
    la.items[1] = "w";
    Listed lc = lb;
    printf("%s%s%s %s %s%s%s\n", lb.items[0], lb.items[1], lb.items[2], la.items[1], lc.items[0], lc.items[1],
           lc.items[2]);

    int& ra = a;
    ra = 11;
    ra += 1;
    printf("%d %d\n", a, ra);
    int[4] arr;
    int i = 2;
    int& re = arr[i];
    re = 8;
    int& rp = p.b;
    rp = 6;
    rp++;
    printf("%d %d\n", arr[2], p.b);
    int& rpre = ++a;
    rpre = 40;
    int& rc = (a += 1);
    rc += 2;
    printf("%d\n", a);
    (a < 100 ? a : b) = 55;
    printf("%d %d\n", a, b);
    (a > 100 ? a : (b += 1)) = 66;
    printf("%d %d\n", a, b);
}
)";

const char* const kAssignmentValueOutput =
    "5 7 12\n"
    "4.5 1.5\n"
    "7 3 7\n"
    "20\n"
    "121\n"
    "45\n"
    "4 4 5 6 6 5\n"
    "x y y\n"
    "xyz w xyz\n"
    "12 12\n"
    "8 7\n"
    "43\n"
    "55 3\n"
    "55 66\n";

class AssignmentRun : public ::testing::TestWithParam<int32_t> {};

// Drives the three stages separately, so a failure names the stage it came from. The leftovers are
// counted after the global destructors, because values still owned by globals would otherwise be
// counted too.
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

// The JIT mode is not in this list, unlike the two suites below that use kEveryScriptMode.
INSTANTIATE_TEST_SUITE_P(Modes, AssignmentRun,
                         ::testing::Values(ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                                           ScriptEngine::kModeDebugCodeFastLoop));

class AssignmentValueRun : public ::testing::TestWithParam<int32_t> {};

// RunMainProgram takes the place of the separate constructor, main and destructor calls used by
// the test above. Structs with string members are copied here as values of expressions, so the two
// counts at the end would show a temporary that was not released.
TEST_P(AssignmentValueRun, UsesTheStoredValueAndTheLocationsThatWereWritten)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kAssignmentValueSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, kAssignmentValueOutput);
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LiveObjects(), 0);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, AssignmentValueRun, ::testing::ValuesIn(kEveryScriptMode));

// Increments of the narrow kinds wrap around within their kind; the post
// forms give the old value, the pre forms the new one.
const char* const kNarrowIncrementSource = R"(native __format void printf(string format, ...);

void main()
{
    sbyte sb = 127;
    byte b = 255;
    short s = 32767;
    ushort us = 0;
    int a = sb++;
    int c = b++;
    int d = s++;
    int e = us--;
    printf("%d %d %d %d | %d %d %d %d\n", a, c, d, e, sb, b, s, us);
    a = --sb;
    c = --b;
    d = --s;
    e = ++us;
    printf("%d %d %d %d | %d %d %d %d\n", a, c, d, e, sb, b, s, us);
}
)";

class NarrowIncrementRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(NarrowIncrementRun, WrapsWithinTheKind)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kNarrowIncrementSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    // Left of the bar stand the values of the expressions, right of it the variables. Stepping
    // over the limits turns 127 into -128, 255 into 0, 32767 into -32768 and the unsigned 0 into
    // 65535, while the post forms still give the old numbers. The second line steps back over the
    // same limits, so the pre forms give exactly what the variables then hold.
    EXPECT_EQ(run.output, "127 255 32767 0 | -128 0 -32768 65535\n127 255 32767 0 | 127 255 32767 0\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, NarrowIncrementRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
