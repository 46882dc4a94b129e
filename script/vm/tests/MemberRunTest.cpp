// Member access, subscripts, this and new in script programs compiled by a
// real engine and run through a context, in release and debug builds.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kMemberRunPrintf = "native __format void printf(string format, ...);\n";

// Runs main of the source in the mode; answers main's result.
int32_t RunMemberProgram(ScriptSourceRun& run, const std::string& source)
{
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value; after a failed build the steps below still run.
    EXPECT_TRUE(run.CompileAndBuild(kMemberRunPrintf + source)) << run.messages;
    EXPECT_EQ(run.RunGlobalConstructors(), 0) << run.vmErrors;
    // The result is held back so that the global destructors run even when main was stopped, which
    // the out-of-bounds test relies on to get its strings released.
    const int32_t result = run.Call("main");
    EXPECT_EQ(run.RunGlobalDestructors(), 0) << run.vmErrors;
    return result;
}

// The JIT is not in this list; the array view test below names its own modes.
const int32_t kMemberRunModes[] = {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                                   ScriptEngine::kModeDebugCodeFastLoop};

TEST(MemberRuns, ElementsFieldsAndSizesReadBackWhatWasStored)
{
    // By the trace, a[1] is 3 * 10 = 30, d[0] is 8 + 1 = 9 and s[1] is the character code of 'y',
    // 121. t[1] reads field b, the second int of Triple, through a subscript. v.y is stored before
    // v.x and must still be 5 afterwards. hits is never set by the program, so the expected 2 also
    // needs a new object to start at zero.
    const std::string source =
        "struct Vec { float x; int y; }\n"
        "struct Triple { int a; int b; int c; }\n"
        "class Counter { int hits; string name; void Hit() { this.hits++; } }\n"
        "void main()\n"
        "{\n"
        "    int[3] a = {1, 2, 3};\n"
        "    array<int> d; d.push(7); d.push(8);\n"
        "    string s = \"xyz\";\n"
        "    Vec v; v.y = 5; v.x = 1.5;\n"
        "    Triple t; t.b = 9;\n"
        "    a[1] = a[2] * 10;\n"
        "    d[0] = d[1] + 1;\n"
        "    Counter c = new Counter; c.name = \"c\"; c.Hit(); c.Hit();\n"
        "    printf(\"%d %d %d %d %d %d\\n\", a[1], d[0], d.size, s[1], a.size, t[1]);\n"
        "    printf(\"%d %s %d\\n\", v.y, c.name, c.hits);\n"
        "}\n";
    for (int32_t mode : kMemberRunModes) {
        SCOPED_TRACE(mode);
        // A fresh run for each mode keeps output and counts from carrying over.
        ScriptSourceRun run(mode);
        EXPECT_EQ(RunMemberProgram(run, source), 0) << run.vmErrors;
        EXPECT_EQ(run.output, "30 9 2 121 3 9\n5 c 2\n");
        // Checked after the global destructors, when the Counter and the name it holds must both
        // be gone.
        EXPECT_EQ(run.LiveObjects(), 0);
        EXPECT_EQ(run.LeftoverStrings(), 0);
    }
}

// Array members named inside a method without `this`: an array ref's two
// words and a static array's address, passed on as array views; the JIT
// too.
TEST(MemberRuns, ArrayMembersNamedInAMethodArePassedAsViews)
{
    // Count packs sum and length into one number, so a view with the right elements but the wrong
    // size still shows. The view holds 4 and 5: 9 * 100 + 2 = 902. fixed holds 1, 0, 2: 3 * 100 +
    // 3 = 303. In Bag, items gives 704 and part 902, together 1606. fixed[1] and the first three
    // items are never assigned, so these results count on them being zero.
    const std::string source =
        "int Count(array_view<int> v)\n"
        "{\n"
        "    int s = 0;\n"
        "    for (int i = 0; i < v.size; i++) s += v[i];\n"
        "    return s * 100 + v.size;\n"
        "}\n"
        "\n"
        "class Holder\n"
        "{\n"
        "    array<int> data;\n"
        "    array_view<int> view;\n"
        "    int[3] fixed;\n"
        "\n"
        "    int ViewSum() { return Count(view); }\n"
        "    int FixedSum() { return Count(fixed); }\n"
        "    int ViewAt(int i) { array_view<int> v = view; return v[i]; }\n"
        "}\n"
        "\n"
        "struct Bag\n"
        "{\n"
        "    int[4] items;\n"
        "    array_view<int> part;\n"
        "    int Total() { return Count(items) + Count(part); }\n"
        "}\n"
        "\n"
        "void main()\n"
        "{\n"
        "    Holder h = new Holder;\n"
        "    h.data.push(4);\n"
        "    h.data.push(5);\n"
        "    h.view = h.data;\n"
        "    h.fixed[0] = 1;\n"
        "    h.fixed[2] = 2;\n"
        "    printf(\"%d %d %d\\n\", h.ViewSum(), h.FixedSum(), h.ViewAt(1));\n"
        "    Bag b;\n"
        "    b.items[3] = 7;\n"
        "    b.part = h.data;\n"
        "    printf(\"%d\\n\", b.Total());\n"
        "}\n";
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        EXPECT_EQ(RunMemberProgram(run, source), 0) << run.vmErrors;
        EXPECT_EQ(run.output, "902 303 5\n1606\n");
        EXPECT_EQ(run.LiveObjects(), 0);
    }
}

// Every index is the first one past the end: 1 in an array of one element, 3 in an array of three,
// 2 in a string of two characters. This catches a bounds check that is off by one.
TEST(MemberRuns, DebugBuildsStopAnIndexOutsideTheArray)
{
    // A stopped run leaves its frame as it was: what holds memory is global,
    // so the global destructors still release it.
    const char* const outside[] = {
        "array<int> d;\nvoid main() { d.push(1); int i = 1; int x = d[i]; printf(\"%d\\n\", x); }\n",
        "void main() { int[3] a; int i = 3; int x = a[i]; printf(\"%d\\n\", x); }\n",
        "string s;\nvoid main() { s = \"ab\"; int i = 2; int x = s[i]; printf(\"%d\\n\", x); }\n",
    };
    for (const char* source : outside) {
        SCOPED_TRACE(source);
        ScriptSourceRun run(ScriptEngine::kModeDebug);
        // main returns nothing, so a non-zero result here comes from the stopped run and not from
        // the script.
        EXPECT_NE(RunMemberProgram(run, source), 0);
        EXPECT_NE(run.vmErrors.find("array index out of bounds"), std::string::npos) << run.vmErrors;
        // The printf follows the bad read, so empty output shows that the run stopped at the read
        // and did not carry on with some value.
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.LeftoverStrings(), 0);
    }
}

}  // namespace
