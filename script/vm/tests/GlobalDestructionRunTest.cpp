// The global destructor run in every mode over globals of every kind that
// needs destroying: structs with a user destructor, a string, a static array
// of structs, a class reference, a dynamic array of class references and a
// function's static local. They go last declared first (the static local, registered
// with its function, before them all), array elements last first, and
// nothing is left behind.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kGlobalDestructionSource = R"(native __format void printf(string format, ...);

struct D { string n; ~D() { printf("D %s\n", n); } }
class Tracked { string label; ~Tracked() { printf("Tracked %s\n", label); } }

D first;
string text = "text";
D[3] row;
Tracked tracked = new Tracked;
array<Tracked> list;
D last;

int Calls()
{
    static D kept;
    static int calls = 0;
    calls++;
    kept.n = "static";
    return calls;
}

void main()
{
    first.n = "first";
    last.n = "last";
    tracked.label = text;
    row[0].n = "row0";
    row[1].n = "row1";
    row[2].n = "row2";
    for (int i = 0; i < 2; i++) {
        Tracked held = new Tracked;
        held.label = "list" + i;
        list.push(held);
    }
    D item;
    item.n = "local";
    printf("calls %d\n", Calls() + Calls());
}
)";

const char* const kGlobalDestructionOutput = "calls 3\nD local\n"
                                             "D static\nD last\nTracked list1\nTracked list0\nTracked text\n"
                                             "D row2\nD row1\nD row0\nD first\n";

class GlobalDestructionRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(GlobalDestructionRun, LastDeclaredGoesFirst)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kGlobalDestructionSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, kGlobalDestructionOutput);
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
    EXPECT_EQ(run.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, GlobalDestructionRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
