// The build helper of the source-level tests: each stage's failure is
// reported, and listings are cut at function boundaries.
#include <gtest/gtest.h>

#include "script/compiler/tests/BuiltScript.h"

namespace {

using ScriptTest::BuiltScript;

TEST(BuiltScript, AnEmptyProgramHasOnlyItsGlobalConstructor)
{
    BuiltScript script;
    ASSERT_TRUE(script.Build("")) << script.Messages();
    EXPECT_EQ(script.Listing("$$global_ctor"), "ret 0");
    EXPECT_EQ(script.FunctionStart("$$global_ctor"), 2);   // after halt and ret 0
    EXPECT_EQ(script.Listing("f"), "");
    EXPECT_EQ(script.FunctionStart("f"), -1);
}

TEST(BuiltScript, EachStageThatFailsSaysWhy)
{
    BuiltScript unparsed;
    EXPECT_FALSE(unparsed.Build("int f( {"));
    EXPECT_NE(unparsed.Messages().find("Error: "), std::string::npos) << unparsed.Messages();

    BuiltScript unresolved;
    EXPECT_FALSE(unresolved.Build("int g = missing;"));
    EXPECT_NE(unresolved.Messages().find("unresolved symbol [[AST_IDENT] missing]"), std::string::npos)
        << unresolved.Messages();
}

// A global string's destruction lands in $$global_dtor, the function after
// the last one generated: each listing stops where the next function starts.
TEST(BuiltScript, ListingsEndWhereTheNextFunctionStarts)
{
    BuiltScript script;
    ASSERT_TRUE(script.Build("string s; void f() { s; }")) << script.Messages();
    const int32_t ctor = script.FunctionStart("$$global_ctor");
    const int32_t f = script.FunctionStart("f");
    const int32_t dtor = script.FunctionStart("$$global_dtor");
    ASSERT_LT(ctor, f);
    ASSERT_LT(f, dtor);
    EXPECT_EQ(script.Listing("$$global_ctor"), ScriptTest::ListCode(script.Compiler(), ctor, f));
    EXPECT_EQ(script.Listing("f"), ScriptTest::ListCode(script.Compiler(), f, dtor));
    EXPECT_EQ(script.Listing("$$global_dtor"), ScriptTest::ListCode(script.Compiler(), dtor));
}

}  // namespace
