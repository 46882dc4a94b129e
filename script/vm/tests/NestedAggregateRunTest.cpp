// The special functions the compiler writes for nested aggregates, run in
// every mode: copies of structs holding static arrays of structs that own
// strings and dynamic arrays, copies of a derived struct through its base's
// copy, and their destruction (no String block left behind).
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kNestedAggregateSource = R"(native __format void printf(string format, ...);

struct Named { int id; string text; }
struct IntList { array<int> items; }
struct Shelf { int count; Named[2] slots; IntList[2] lists; }
struct Base { string label; }
struct Derived : Base { int extra; string more; }

Shelf MakeShelf(string a, string b)
{
    Shelf s;
    s.count = 2;
    s.slots[0].text = a;
    s.slots[1].text = b;
    s.lists[1].items.push(9);
    return s;
}

void main()
{
    Shelf first = MakeShelf("a", "b");
    Shelf second;
    second = first;
    first.slots[0].text = "changed";
    first.lists[1].items.push(10);
    Shelf third = second;
    printf("%s %s %s %d %d %d\n", second.slots[0].text, second.slots[1].text, third.slots[0].text,
           second.lists[1].items.size, first.lists[1].items.size, third.lists[1].items[0]);
    Derived d;
    d.label = "base";
    d.more = "own";
    d.extra = 3;
    Derived e;
    e = d;
    d.label = "x";
    Derived f = e;
    printf("%s %s %d %s\n", e.label, e.more, e.extra, f.label);
    Named[3] loose;
    loose[2].text = "held";
    printf("%s\n", loose[2].text);
}
)";

class NestedAggregateRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(NestedAggregateRun, CopiesAreDeepAndEverythingIsDestroyed)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kNestedAggregateSource)) << run.messages;
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "a b a 1 2 9\nbase own 3 base\nheld\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, NestedAggregateRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
