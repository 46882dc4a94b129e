// Static members of structs and classes: globals of their own, reachable
// from the type's methods and constructor.
#include <gtest/gtest.h>

#include "script/compiler/tests/BuiltScript.h"

namespace {

struct StaticMemberCase {
    const char* source;
    const char* function;
    // Compared as one string, so an instruction added, dropped or moved anywhere in the function
    // fails the case.
    const char* listing;
};

TEST(StaticMembers, LiveInGlobalDataAndAreReachedFromTheTypesCode)
{
    // Both methods write with gstore32, straight into global data, and neither listing loads an
    // object pointer first. The operand is the static's place there: 0 in the source that defines
    // just a struct, 36 in the one with the classes object and C.
    const StaticMemberCase cases[] = {
        {"__intrinsic class object {}\nclass C { static int n; void f() { n = 2; } }\n", "C::f",
         "chkstk 9; push_iconst 2; gstore32 36; ret 0"},
        {"struct S { int a; static int shared; static void set() { shared = 5; } }\n", "S::set",
         "chkstk 8; push_iconst 5; gstore32 0; ret 0"},
    };
    for (const StaticMemberCase& c : cases) {
        SCOPED_TRACE(c.source);
        ScriptTest::BuiltScript script;
        ASSERT_TRUE(script.Build(c.source)) << script.Messages();
        EXPECT_EQ(script.Listing(c.function), c.listing);
    }
}

// The constructor writes a member of one element, so indexing, member access and the global
// address must combine in a single store. A successful build is the whole check; no listing is
// compared.
TEST(StaticMembers, AStaticTableIsFilledByTheConstructor)
{
    ScriptTest::BuiltScript script;
    EXPECT_TRUE(script.Build("struct V { float x; }\n__intrinsic class object {}\n"
                             "class C;\nint a;\nstatic V[4] lut;\nC() { lut[1].x = 2.0; }\nendclass\n"))
        << script.Messages();
}

}  // namespace
