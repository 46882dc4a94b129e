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

}  // namespace
