// Initialiser lists, struct literals and __init compiled from source:
// element positions in local and global targets, the order of a struct's
// base members, the count checks, and the post-initialisation hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/compiler/tests/BuiltScript.h"
#include "script/compiler/tests/FunctionBodyCode.h"

namespace {

using ScriptTest::BuiltScript;
using ScriptTest::FunctionBodyCode;

struct InitializerRow {
    const char* what;
    const char* source;
    const char* body;             // the first function body's listing (fusion off)
    const char* messages;
};

const InitializerRow kInitializerRows[] = {
    {"the base struct's member comes first", "struct B { int c; } struct S : B { int a; int b; } "
     "void f() { S s = {1, 2, 3}; s.c; s.a; s.b; }",
     "pushz_raw 3; push_iconst 1; lstore32 1; push_iconst 2; lstore32 2; push_iconst 3; lstore32 3; "
     "lpushadr 0; push_iconst 0; pload32 1; pop 1; lpushadr 0; aadd_iconst 4; push_iconst 0; pload32 1; pop 1; "
     "lpushadr 0; aadd_iconst 8; push_iconst 0; pload32 1; pop 1; pop 3; ret 0",
     ""},
    {"nested lists fill the rows; missing entries stay zero",
     "void f() { int t[2][2] = {{1, 2}, {3}}; t; }",
     "pushz_raw 4; push_iconst 1; lstore32 1; push_iconst 2; lstore32 2; push_iconst 3; lstore32 3; "
     "lpushadr 0; pop 1; pop 4; ret 0",
     ""},
    {"members inside a word are reached by their byte offset",
     "struct P { byte a; byte b; short c; } void f() { P p = {1, 2, 3}; p.c; }",
     "pushz_raw 1; push_iconst 1; lstore8 1; push_iconst 2; lpushadr 1; aadd_iconst 1; pstore8_imm 0; "
     "push_iconst 3; lpushadr 1; aadd_iconst 2; pstore16_imm 0; lpushadr 0; aadd_iconst 2; push_iconst 0; "
     "pload16 1; pop 1; pop 1; ret 0",
     ""},
    {"a struct literal is built on the stack, its items reached past it",
     "struct P { int a; int b; } void f() { int x = 4; P p = P{x, 2}; p.b; }",
     "push_iconst 4; push_raw 2; lpush32 2; lstore32 1; push_iconst 2; lstore32 2; lpushadr 0; "
     "aadd_iconst 4; push_iconst 0; pload32 1; pop 1; pop 3; ret 0",
     ""},
    {"a list of four for three elements", "void f() { int t[3] = {1, 2, 3, 4}; t; }", "pushz_raw 3",
     "1:23: Too many initializers\n"},
    {"a list of three for two members", "struct P { int a; int b; } void f() { P p = {1, 2, 3}; p; }",
     "pushz_raw 2", "1:45: Too many initializers\n"},
    {"a list for a scalar", "void f() { int x = {1}; x; }", "pushz_raw 1",
     "1:20: initializer list invalid for this type\n"},
    {"an entry of the wrong type", "void f() { int t[2] = {1, \"a\"}; t; }",
     "pushz_raw 2; push_iconst 1; lstore32 1; push_iconst 0; bcall \"*LPUSHSTR_CONST\"",
     "1:27: cannot convert from string to int\n"},
};

TEST(InitializerList, ElementsOfLocalTargets)
{
    for (const InitializerRow& row : kInitializerRows) {
        SCOPED_TRACE(row.what);
        FunctionBodyCode body;
        EXPECT_EQ(body.Generate(row.source), row.body);
        EXPECT_EQ(body.generated, row.messages[0] == '\0') << body.Messages();
        EXPECT_EQ(body.Messages(), row.messages);
    }
}

int32_t DataWord(ScriptCompiler& compiler, int32_t offset)
{
    int32_t word = 0;
    std::memcpy(&word, compiler.tables.GlobalBase() + offset, sizeof(word));
    return word;
}

// Constants of a global target go straight into global data; the rest is
// stored by the global constructor.
TEST(InitializerList, AGlobalTargetTakesItsConstantsAtCompileTime)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build("struct B { int c; } struct S : B { int a; int b; } int n = 9; "
                             "S g = {1, n, 3}; void f() { g; }"))
        << script.Messages();
    const int32_t g = script.Compiler().tables.FindGlobal("g");
    ASSERT_GE(g, 0);
    EXPECT_EQ(DataWord(script.Compiler(), g), 1);        // c, the base's member
    EXPECT_EQ(DataWord(script.Compiler(), g + 4), 0);    // a: computed at run time
    EXPECT_EQ(DataWord(script.Compiler(), g + 8), 3);
    EXPECT_EQ(script.Listing("$$global_ctor"), "gload32 0; gstore32 " + std::to_string(g + 4) + "; ret 0");
}

TEST(InitializerList, AReturnedStructLiteralIsBuiltInTheResultSlot)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    script.Build("struct P { int a; int b; } P f() { return P{1, 2}; }");
    // The result slot lies under the return address: its first word two
    // slots down once a value is pushed; nothing is reserved for the literal.
    const std::string code = script.Listing("f");
    EXPECT_NE(code.find("; push_iconst 1; lstore32 2; push_iconst 2; lstore32 3"), std::string::npos) << code;
    EXPECT_EQ(code.find("push_raw"), std::string::npos) << code;
    // So is a named return variable: its list goes to the result slot too.
    BuiltScript named;
    named.Compiler().fusion = 0;
    named.Build("struct P { int a; int b; } P f() { P r = {1, 2}; return r; }");
    const std::string namedCode = named.Listing("f");
    EXPECT_NE(namedCode.find("; push_iconst 1; lstore32 2; push_iconst 2; lstore32 3"), std::string::npos)
        << namedCode;
    EXPECT_EQ(namedCode.find("push"), namedCode.find("push_iconst 1")) << namedCode;
}

// __init: the struct's own member runs on the variable after its value.
TEST(InitializerList, InitRunsOnTheInitialisedVariable)
{
    FunctionBodyCode body;
    EXPECT_EQ(body.Generate("void f() { P p = {1}; P q; P{2}; } struct P { int a; void __init() { } }"),
              "pushz_raw 1; push_iconst 1; lstore32 1; lpushadr 0; loadthis; call 0; popthis; "
              "pushz_raw 1; push_raw 1; push_iconst 2; lstore32 1; lpushadr 0; loadthis; call 0; popthis; pop 1; "
              "pop 2; ret 0");
    EXPECT_TRUE(body.generated) << body.Messages();
    // A global's runs in the global constructor.
    BuiltScript script;
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build("struct P { int a; void __init() { a = 5; } } P g = {1}; void f() { g; }"))
        << script.Messages();
    const int32_t init = script.FunctionStart("P::__init");
    ASSERT_GE(init, 0);
    const int32_t call = script.FunctionStart("$$global_ctor") + 2;
    EXPECT_EQ(script.Listing("$$global_ctor"),
              "gloadadr 0; loadthis; call " + std::to_string(init - call - 1) + "; popthis; ret 0");
}

TEST(InitializerList, InitMustBeAPlainMemberWithoutArgumentsOrResult)
{
    const struct {
        const char* declaration;
        const char* message;
    } rows[] = {
        {"void __init(int x) { }", "__init must have 0 arguments"},
        {"static void __init() { }", "__init must be nonstatic, non-native member function"},
        {"int __init() { int r; return r; }", "__init must return void"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.declaration);
        FunctionBodyCode body;
        body.Generate(std::string("void f() { P p = {1}; p; } struct P { int a; ") + row.declaration + " }");
        EXPECT_FALSE(body.generated);
        EXPECT_NE(body.Messages().find(row.message), std::string::npos) << body.Messages();
        // Without an initialiser the hook is not asked for.
        FunctionBodyCode plain;
        plain.Generate(std::string("void f() { P p; p; } struct P { int a; ") + row.declaration + " }");
        EXPECT_TRUE(plain.generated) << plain.Messages();
    }
}

}  // namespace
