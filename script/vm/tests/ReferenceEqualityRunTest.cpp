// Equality and inequality of delegates and object references compiled from
// source and run in every mode: a delegate equals another only with the same
// object and the same function, null equals only null.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Compiles one script that compares delegates and object references with both operators, prints
// every result as 0 or 1, and matches the text against a fixed answer in each mode. The delegates
// come from Pick, so the same object and function can be bound twice, and either half can be
// varied alone.
const char* const kReferenceEqualitySource = R"(native __format void printf(string format, ...);

class Box
{
    int v;
    int Get() { return v; }
    int Other() { return v + 1; }
    int delegate() Pick(int which)
    {
        if (which == 0)
            return Get;
        return Other;
    }
}

void main()
{
    Box box = new Box;
    Box other = new Box;
    Box same = box;
    Box none;
    int delegate() get = box.Pick(0);
    int delegate() getAgain = box.Pick(0);
    int delegate() otherFunction = box.Pick(1);
    int delegate() otherObject = other.Pick(0);
    int delegate() empty;
    int delegate() emptyToo;
    printf("ne %d %d %d %d %d %d\n", get != getAgain, get != otherFunction, get != otherObject, get != empty,
           empty != get, empty != emptyToo);
    printf("eq %d %d %d %d %d %d\n", get == getAgain, get == otherFunction, get == otherObject, get == empty,
           empty == get, empty == emptyToo);
    printf("objects %d %d %d %d %d\n", box == same, box != same, box == other, box != other, none != null);
}
)";

// The eq line is the complement of the ne line, pair by pair. For example get and getAgain give 0
// then 1, while get and otherObject share a function but not a Box and give 1 then 0. The last
// object value is 0 because none is declared without new and stays null.
const char* const kReferenceEqualityOutput =
    "ne 0 1 1 1 1 0\n"
    "eq 1 0 0 0 0 1\n"
    "objects 1 0 0 1 0\n";

class ReferenceEqualityRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(ReferenceEqualityRun, ComparesObjectAndFunctionWords)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kReferenceEqualitySource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, kReferenceEqualityOutput);
    EXPECT_EQ(run.vmErrors, "");
    // The script creates two Box objects, held by locals and delegates together; a reference not
    // given back would leave a count here.
    EXPECT_EQ(run.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReferenceEqualityRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
