// Declarations, initialiser lists and casts compiled by a real engine and
// run in every interpreter mode: the values the variables end up with, and
// a global string written at compile time released by the global
// destructor. List entries computed at run time run in the JIT too.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

constexpr const char* kDeclarationRunSource =
    "native __format void printf(string format, ...);\n"
    "struct Base { int c; }\n"
    "struct Item : Base { int a; int b; }\n"
    "string greeting = \"hello\";\n"
    "Item global = {7, 8, 9};\n"
    "void main()\n"
    "{\n"
    "    int x = 300;\n"
    "    int y = 200;\n"
    "    int big = 70000;\n"
    "    printf(\"%d %d %d %d\\n\", cast byte x, cast sbyte y, cast short big, cast ushort -1);\n"
    "    Item item = {1, 2, 3};\n"
    "    printf(\"%d %d %d\\n\", item.c, item.a, item.b);\n"
    "    printf(\"%d %d %d\\n\", global.c, global.a, global.b);\n"
    "    const int table[3] = {4, 5, 6};\n"
    "    int sum = table[0] + table[1] + table[2];\n"
    "    noinit int later;\n"
    "    later = sum;\n"
    "    printf(\"%s %d\\n\", greeting, later);\n"
    "}\n";

class DeclarationRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(DeclarationRun, VariablesHoldTheirInitialValues)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kDeclarationRunSource)) << run.messages;
    EXPECT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "44 -56 4464 65535\n1 2 3\n7 8 9\nhello 15\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, DeclarationRun,
                         ::testing::Values(ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                                           ScriptEngine::kModeDebugCodeFastLoop));

// List entries that are values computed at run time: structs returned by
// calls (held as temporaries until stored), nested lists, object pointers
// and nulls, in arrays and in a struct's members.
const char* const kListEntryRunSource = R"(native __format void printf(string format, ...);

struct P { int a; string s; }
struct Q { int x; int y; }
class Box { int v; }
struct Pair { Q first; P second; }

P MakeP(int a, string s) { P p; p.a = a; p.s = s; return p; }
Q MakeQ(int x) { Q q; q.x = x; q.y = -x; return q; }
Box MakeBox(int v) { Box b = new Box; b.v = v; return b; }

void main()
{
    P[2] ps = {MakeP(1, "one"), MakeP(2, "two")};
    Q[3] qs = {MakeQ(3), {4, 5}, MakeQ(6)};
    Box[3] boxes = {null, MakeBox(7), null};
    Pair pair = {MakeQ(8), MakeP(9, "nine")};
    array<int> list;
    list.push(1); list.push(2); list.push(3);
    const int[3] fixed = {10, 20, 30};
    printf("%d %s %d %s | %d %d %d %d %d\n", ps[0].a, ps[0].s, ps[1].a, ps[1].s, qs[0].x, qs[0].y, qs[1].y,
           qs[2].y, qs[2].x);
    printf("%d %d %d | %d %d %s | %d %d\n", boxes[0] == null, boxes[1].v, boxes[2] == null, pair.first.y, pair.second.a,
           pair.second.s, list.size + list[2], fixed[1]);
}
)";

class ListEntryRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(ListEntryRun, EachElementHoldsItsEntry)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kListEntryRunSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "1 one 2 two | 3 -3 5 -6 6\n1 7 1 | -8 9 nine | 6 20\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LiveObjects(), 0);
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, ListEntryRun, ::testing::ValuesIn(kEveryScriptMode));

// Casts to a class: a strong or weak pointer to a base becomes a pointer of
// the same kind to the derived class when the object is one, else null.
const char* const kClassCastRunSource = R"(native __format void printf(string format, ...);

class Base { int v; }
class Derived : Base { int w; }
class Other : Base { }

int WOf(Derived d) { return d == null ? -1 : d.w; }

void main()
{
    Derived made = new Derived;
    made.w = 7;
    Base asBase = made;
    Base plain = new Base;
    Base other = new Other;
    Derived back = cast<Derived>asBase;
    printf("%d %d %d %d\n", WOf(back), WOf(cast<Derived>asBase), WOf(cast<Derived>plain),
           WOf(cast<Derived>other));
    weak Base soft = asBase;
    weak Derived softBack = cast<Derived>soft;
    Derived strongAgain = softBack;
    printf("%d %d\n", WOf(strongAgain), WOf(cast<Derived>(soft)));
    Base none;
    printf("%d\n", WOf(cast<Derived>none));
}
)";

class ClassCastRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(ClassCastRun, TheObjectOrNull)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kClassCastRunSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "7 7 -1 -1\n7 7\n-1\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ClassCastRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
