// Blocks and statements compiled from source: the scope of a block around
// its statements, code after a jump that nothing reaches, expression
// statements that drop their values, deferred statements.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/BuiltScript.h"
#include "script/compiler/tests/FunctionBodyCode.h"

namespace {

using ScriptTest::BuiltScript;
using ScriptTest::FunctionBodyCode;

// One source and what compiling it must give. The messages are compared in whole, so a row fails
// on an extra warning as well as on a missing one.
struct BlockRow {
    const char* what;
    const char* source;
    const char* body;             // the body's listing (fusion off)
    const char* messages;
};

// Message columns count from 1 and point at the operator of an assignment: in the first row x
// stands at column 27, but the warning says 29, where the = is. The closing brace adds its own pop
// 1; ret 0 even when a return stands before it, hence the doubled ending there. In the goto row no
// jump word is left, as the assignment it would skip has been dropped.
const BlockRow kBlockRows[] = {
    {"code after a return is skipped with a warning at its first statement",
     "void f() { int x; return; x = 2; x = 3; }", "pushz_raw 1; pop 1; ret 0; pop 1; ret 0",
     "w0 1:29: unreachable code\n"},
    {"a label after the return makes the code after it reachable again",
     "void f() { int x; return; again: x = 2; }",
     "pushz_raw 1; pop 1; ret 0; push_iconst 2; lstore32 1; pop 1; ret 0", "w0 1:27: unreferenced label `again'\n"},
    {"up to the label: what a goto reaches is kept",
     "void f() { int x; goto later; x = 1; later: x = 2; }", "pushz_raw 1; push_iconst 2; lstore32 1; pop 1; ret 0",
     "w0 1:33: unreachable code\n"},
    {"a nested block destroys and pops its own locals where it ends",
     "void f() { int x; { int y = 1; string s; y; s; } x = 3; }",
     "pushz_raw 1; push_iconst 1; pushz_raw 1; lpush32 1; pop 1; push_iconst 0; bcall \"*LPUSHSTR\"; "
     "bcall \"*LDELSTR0\"; pop 1; bcall \"*LDELSTR0\"; pop 2; push_iconst 3; lstore32 1; pop 1; ret 0",
     ""},
    {"an expression statement drops its value, destroying a string temporary",
     "void f() { string s; s + s; 4; }",
     "pushz_raw 1; push_iconst 0; bcall \"*LPUSHSTR\"; push_iconst 1; bcall \"*LPUSHSTR\"; bcall \"*LSTRADD\"; "
     "bcall \"*LDELSTR0\"; pop 1; push_iconst 4; pop 1; bcall \"*LDELSTR0\"; pop 1; ret 0",
     ""},
    {"a deferred statement runs where its scope ends, before the locals go",
     "void f() { string s; defer s = \"a\"; s; }",
     "pushz_raw 1; push_iconst 0; bcall \"*LPUSHSTR\"; bcall \"*LDELSTR0\"; pop 1; push_iconst 0; "
     "bcall \"*LPUSHSTR_CONST\"; lpushadr 1; push_iconst 0; bcall \"*PSTRSTORE_IMM\"; bcall \"*LDELSTR0\"; pop 1; "
     "ret 0",
     ""},
};

TEST(BlockCode, StatementsOfABodyInTheirScopes)
{
    for (const BlockRow& row : kBlockRows) {
        SCOPED_TRACE(row.what);
        // A new FunctionBodyCode for each row keeps one row's code and messages out of the next.
        // Generate has to run first, since generated and Messages report on that run.
        FunctionBodyCode body;
        EXPECT_EQ(body.Generate(row.source), row.body);
        EXPECT_TRUE(body.generated) << body.Messages();
        EXPECT_EQ(body.Messages(), row.messages);
    }
}

TEST(BlockCode, ADeferredStatementIsRefusedInAnInlineFunction)
{
    BuiltScript script;
    EXPECT_FALSE(script.Build("inline void g() { defer 1; } void f() { g(); }"));
    // Column 19 is the word defer inside g, so the error is placed at the refused statement and
    // not at the call in f.
    EXPECT_EQ(script.Messages(), "1:19: defer statement cannot be used in inline functions\n");
}

TEST(BlockCode, AnEmptyFunctionIsItsStackCheckAndItsReturn)
{
    BuiltScript script;
    // Has to be set before Build, which generates the code.
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build("void f() { }")) << script.Messages();
    EXPECT_EQ(script.Listing("f"), "chkstk 6; ret 0");
}

// The line table follows the statements, and the closing brace has its own
// entry for the code that leaves the scope.
TEST(BlockCode, EveryStatementAndTheBlockEndHaveLineEntries)
{
    FunctionBodyCode body;
    body.Generate("void f()\n{\n    int x = 1;\n    x = 2;\n}\n");
    ASSERT_TRUE(body.generated) << body.Messages();
    std::string lines;
    // Positions are taken relative to bodyStart and earlier entries are left out, so the words
    // ahead of the body do not shift the expected numbers. The assignment takes words 1 and 2,
    // which puts the brace's entry at 3.
    for (const LineEntry& entry : body.Compiler().lineTable)
        if (entry.codePosition >= body.bodyStart)
            lines += std::to_string(entry.codePosition - body.bodyStart) + ":" + std::to_string(entry.line) + " ";
    // push_iconst 1 at 0 (line 3); push_iconst 2; lstore32 at 1 (line 4); pop; ret at 3 (line 5).
    EXPECT_EQ(lines, "0:3 1:4 3:5 ");
}

}  // namespace
