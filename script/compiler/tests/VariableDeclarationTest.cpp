// Variable declarations compiled from source: how a local's words are
// reserved or taken from its initial value, the frame size limit, the
// checks of references, globals written at compile time or by the global
// constructor, and constant local tables moved to static data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/compiler/tests/BuiltScript.h"
#include "script/compiler/tests/FunctionBodyCode.h"

namespace {

using ScriptTest::BuiltScript;
using ScriptTest::FunctionBodyCode;

struct LocalRow {
    const char* what;
    const char* source;
    const char* body;             // the body's listing (fusion off); "" when it fails
    const char* messages;
};

const LocalRow kLocalRows[] = {
    {"an int without initialiser is zeroed", "void f() { int x; x; }", "pushz_raw 1; lpush32 0; pop 1; pop 1; ret 0",
     ""},
    {"noinit leaves it as the stack had it", "void f() { noinit int x; x; }",
     "push_raw 1; lpush32 0; pop 1; pop 1; ret 0", ""},
    {"an initial value's words become the variable", "void f() { int x = 5; int y = x + 1; y; }",
     "push_iconst 5; lpush32 0; push_iconst 1; iadd; lpush32 0; pop 1; pop 2; ret 0", ""},
    {"a constant initialiser takes the declared kind", "void f() { float x = 2; double d = x; d; }",
     "push_fconst 2; lpush32 0; conv_ftod; lpush64d 0; pop 2; pop 3; ret 0", ""},
    {"512 KiB is the largest local", "void f() { int a[131072]; a; }",
     "pushz_raw 131072; lpushadr 0; pop 1; pop 131072; ret 0", ""},
    {"one element more does not fit", "void f() { int a[131073]; a; }", "",
     "1:16: variable too big to fit on stack (>512kb)\n"},
    {"a reference is bound to its variable's address", "void f() { int x; int& r = x; r; }",
     "pushz_raw 1; lpushadr 0; lpushptr 0; push_iconst 0; pload32 1; pop 1; pop 2; ret 0", ""},
    {"a local reference needs an initialiser", "void f() { int& r; r; }", "",
     "1:17: local references must be initialized\n"},
    {"a reference of another type is refused", "void f() { int x; long& r = x; r; }", "pushz_raw 1",
     "1:25: incompatible types\n"},
    {"an unused variable is reported", "void f() { int x = 1; }", "push_iconst 1; pop 1; ret 0",
     "w1 1:16: unreferenced local variable: x\n"},
    {"a const one is not", "void f() { const int x = 1; }", "push_iconst 1; pop 1; ret 0", ""},
    {"static locals live in global data", "void f() { static int s = 3; s; }", "gload32 0; pop 1; ret 0", ""},
};

TEST(VariableDeclaration, LocalsInTheFrame)
{
    for (const LocalRow& row : kLocalRows) {
        SCOPED_TRACE(row.what);
        FunctionBodyCode body;
        const std::string code = body.Generate(row.source);
        EXPECT_EQ(code, row.body);
        EXPECT_EQ(body.generated, row.messages[0] == '\0' || row.messages[0] == 'w') << body.Messages();
        EXPECT_EQ(body.Messages(), row.messages);
    }
}

TEST(VariableDeclaration, AnInitialiserWithoutValueIsRefused)
{
    BuiltScript script;
    EXPECT_FALSE(script.Build("void g() { } void f() { int v = g(); v; }"));
    EXPECT_EQ(script.Messages(), "1:33: initializer expression must return a value\n");
}

int32_t GlobalWord(BuiltScript& script, int32_t offset)
{
    int32_t word = 0;
    std::memcpy(&word, script.Compiler().tables.GlobalBase() + offset, sizeof(word));
    return word;
}

// The string lives in global data from the build on; $$global_dtor
// releases it, and so would the tables if no program ever ran it.
TEST(VariableDeclaration, AGlobalStringLiteralIsWrittenAtCompileTime)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build("int n = 7; string s = \"hello\"; void f() { n; s; }"))
        << script.Messages();
    EXPECT_EQ(script.Listing("$$global_ctor"), "ret 0");
    EXPECT_EQ(GlobalWord(script, 0), 7);
    const String* text = reinterpret_cast<const String*>(script.Compiler().tables.GlobalBase() + 4);
    EXPECT_STREQ(text->CStr(), "hello");
    ASSERT_EQ(script.Compiler().tables.stringGlobals.count, 1);
    EXPECT_EQ(script.Compiler().tables.stringGlobals[0], 4);
    EXPECT_EQ(script.Listing("$$global_dtor"), "push_iconst 4; bcall \"*GDELSTR\"; ret 0");
}

TEST(VariableDeclaration, AComputedGlobalIsStoredByTheGlobalConstructor)
{
    BuiltScript script;
    script.Compiler().fusion = 0;
    ASSERT_TRUE(script.Build("int n = 7; int m = n * 2; string s; string t = s; void f() { m; t; }"))
        << script.Messages();
    EXPECT_EQ(script.Listing("$$global_ctor"),
              "gload32 0; push_iconst 2; imul; gstore32 4; push_iconst 8; bcall \"*GSTRLOAD\"; push_iconst 12; "
              "bcall \"*GSTRSTORE\"; ret 0");
    // Destroyed in reverse order of declaration.
    EXPECT_EQ(script.Listing("$$global_dtor"),
              "push_iconst 12; bcall \"*GDELSTR\"; push_iconst 8; bcall \"*GDELSTR\"; ret 0");
    EXPECT_EQ(script.Compiler().tables.FindGlobal("m"), 4);
}

TEST(VariableDeclaration, GlobalsRefuseWhatTheyCannotHold)
{
    BuiltScript reference;
    EXPECT_FALSE(reference.Build("int& g;"));
    EXPECT_EQ(reference.Messages(), "1:6: global references not allowed\nw1 1:6: unreferenced global variable: g\n");
}

// const int t[3] = {1, 2, 3}; inside a function: no code, the values are
// in global data and the name reads them there.
TEST(VariableDeclaration, AConstantLocalTableBecomesStaticData)
{
    FunctionBodyCode body;
    EXPECT_EQ(body.Generate("void f() { const int t[3] = {1, 2, 3}; t; }"), "gloadadr 0; pop 1; ret 0");
    ASSERT_TRUE(body.generated) << body.Messages();
    EXPECT_EQ(GlobalWord(body.script, 0), 1);
    EXPECT_EQ(GlobalWord(body.script, 4), 2);
    EXPECT_EQ(GlobalWord(body.script, 8), 3);
    // Not constant, or not const: an ordinary local filled by code.
    FunctionBodyCode mutableTable;
    EXPECT_EQ(mutableTable.Generate("void f() { int t[2] = {1, 2}; t; }"),
              "pushz_raw 2; push_iconst 1; lstore32 1; push_iconst 2; lstore32 2; lpushadr 0; pop 1; pop 2; ret 0");
}

}  // namespace
