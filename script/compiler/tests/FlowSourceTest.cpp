// Flow statements compiled from source through every pass and read back as
// listings: constant conditions, switch strategies, return paths, the
// common exit, gotos and the conditional operator.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/BuiltScript.h"

namespace {

using ScriptTest::BuiltScript;

std::string ListingOf(const char* source, const char* function)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    EXPECT_TRUE(script.Build(source)) << script.Messages();
    return script.Listing(function);
}

std::string FailureOf(const char* source)
{
    BuiltScript script;
    EXPECT_FALSE(script.Build(source)) << source;
    return script.Messages();
}

// The listing after the stack check every function starts with.
std::string BodyOf(const std::string& listing)
{
    EXPECT_EQ(listing.rfind("chkstk ", 0), 0u) << listing;
    const size_t end = listing.find("; ");
    return end == std::string::npos ? std::string() : listing.substr(end + 2);
}

TEST(FlowSource, ConstantConditionsKeepOnlyTheCodeThatRuns)
{
    // The body of while (false) is not generated, so its invalid shift is never seen.
    EXPECT_EQ(BodyOf(ListingOf("void f(float a) { while (false) { a << 2; } }", "f")), "ret 0");
    // Only the initialisation of i: its slot is pushed, then popped with its scope.
    EXPECT_EQ(BodyOf(ListingOf("void g(int n) { for (int i = n; false; i++) n = 1; }", "g")), "lpush32 1; pop 1; ret 0");
    EXPECT_EQ(BodyOf(ListingOf("void h(int n) { if (0) n = 1; }", "h")), "ret 0");
    EXPECT_EQ(BodyOf(ListingOf("void k(int n) { do n = 1; while (false); }", "k")), "push_iconst 1; lstore32 2; ret 0");
}

TEST(FlowSource, ReturnPathsFollowTheBranches)
{
    BuiltScript both;
    EXPECT_TRUE(both.Build("int f(int x) { if (x > 0) return 1; else return 2; }")) << both.Messages();
    EXPECT_NE(FailureOf("int g(int x) { if (x > 0) return 1; }").find("not all paths return a value"), std::string::npos);
    BuiltScript cases;
    EXPECT_TRUE(cases.Build("int s(int v) { switch (v) { case 1: return 10; case 2: return 20; default: return 0; } }"))
        << cases.Messages();
}

TEST(FlowSource, SwitchStrategies)
{
    const std::string table = ListingOf("int t(int v) { int r = 0; switch (v) { case 1: r = 1; break; case 2: r = 2; "
                                        "break; case 3: r = 3; break; } return r; }",
                                        "t");
    EXPECT_NE(table.find("switch 3"), std::string::npos) << table;
    const std::string chain = ListingOf("int c(int v) { int r = 0; switch (v) { case 1: r = 1; break; case 100: r = 2; "
                                        "break; case 1000: r = 3; break; } return r; }",
                                        "c");
    EXPECT_EQ(chain.find("switch"), std::string::npos) << chain;
    EXPECT_NE(chain.find("push_iconst 1000; ibeq"), std::string::npos) << chain;
    EXPECT_NE(FailureOf("void d(int v) { switch (v) { case 1: break; case 1: break; } }").find("case value already taken"),
              std::string::npos);
}

TEST(FlowSource, AReturnWithADestructibleLocalGoesThroughTheCommonExit)
{
    const std::string code = ListingOf("int f(int x) { string s = \"a\"; if (x) return 1; return 2; }", "f");
    // The first return jumps (br) to the exit, which releases s and returns;
    // the second falls into it.
    EXPECT_NE(code.find("; br "), std::string::npos) << code;
    EXPECT_EQ(code.find("ret"), code.rfind("ret")) << code;
    EXPECT_NE(code.find("bcall \"*LDELSTR0\"; pop 1; ret 0"), std::string::npos) << code;
}

TEST(FlowSource, AReferenceResultIsAnAddressThatMustOutliveTheCall)
{
    for (const char* source : {"int& f() { int x = 1; return x; }", "int& f() { int x; return x; }"})
        EXPECT_NE(FailureOf(source).find("returning address of local variable"), std::string::npos) << source;
    // The body's own ret 0 follows: fusion is off in these listings.
    EXPECT_EQ(BodyOf(ListingOf("int& g(int& a) { return a; }", "g")), "lpushptr 1; lstoreptr 3; ret 0; ret 0");
}

TEST(FlowSource, GotosAndLabels)
{
    EXPECT_NE(FailureOf("void f() { goto inside; { int x = 1; inside: x = 2; } }")
                  .find("target label not found: `inside' (maybe trying to jump over var decl)"),
              std::string::npos);
    BuiltScript loop;
    EXPECT_TRUE(loop.Build("int f(int n) { int r = 0; again: r++; if (r < n) goto again; return r; }")) << loop.Messages();
}

TEST(FlowSource, TheConditionalOperatorMeetsInTheCommonType)
{
    const std::string code = ListingOf("double f(int c, int i, double d) { return c ? i : d; }", "f");
    EXPECT_NE(code.find("conv_itod"), std::string::npos) << code;
    EXPECT_NE(FailureOf("struct P { int a; } int g(int c, P p) { return c ? p : 1; }").find("incompatible types for ternary op"),
              std::string::npos);
}

}  // namespace
