// Function definitions compiled from source: the messages of the definition
// checks with where they are reported, and an out-of-class definition
// merged into the method it defines.
//
// Bodies hold the statement "0;": a body with a statement resolves as its
// children do.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/tests/FunctionTestSupport.h"

namespace {

using ScriptTest::SourceFunctions;

struct FunctionMessageRow {
    const char* source;
    const char* messages;      // parser messages, then the compiler's "line:column: text"
};

const FunctionMessageRow kFunctionMessageRows[] = {
    // Out-of-class definitions: at the definition's name.
    {"struct C { void m() { 0; } }\nvoid C::m() { 0; }",
     "Error: method already has a body at line 2 near col 9 in file fn.script\n"},
    {"struct C { void m(); }\nvoid C::m() const { 0; }",
     "Error: qualifiers don't match at line 2 near col 9 in file fn.script\n"},
    {"struct C { void m(); }\nnative void C::m();",
     "Error: function body missing at line 2 near col 16 in file fn.script\n"},
    // Qualifiers: at the function (its parameter list).
    {"__intrinsic class object {}\nclass C { static latent bool f() { 0; } }", "2:32: latent function must be non-static method\n"},
    {"latent bool f() { 0; }", "1:15: latent function must be non-static method\n"},
    {"__intrinsic class object {}\nclass C { latent int f() { 0; } }", "2:24: latent functions must return bool\n"},
    {"__intrinsic class object {}\nclass C { latent bool& f() { 0; } }", "2:26: latent functions must return bool\n"},
    {"struct S { static void f() const { 0; } }", "1:26: static and const funcs are mutually exclusive\n"},
    {"void f() const { 0; }", "1:8: only methods can be marked as const\n"},
    // State functions: at the argument list, at the return type.
    {"void end_state() { 0; }\n__intrinsic class object {}\nclass C { state void s(int x) { 0; } }",
     "3:24: state functions cannot have arguments passed to them\n"},
    {"void end_state() { 0; }\n__intrinsic class object {}\nclass C { state int s() { 0; } }",
     "3:17: state functions cannot return values\n"},
    // __cmp: at the name, the argument rules at the argument.
    {"__intrinsic class object {}\nclass C { static int __cmp(const C& a, const C& b) { 0; } }",
     "2:22: __cmp can only be defined inside a struct\n"},
    {"struct S { int __cmp(const S& a, const S& b) { 0; } }", "1:16: invalid __cmp qualifiers (must be non-native static)\n"},
    {"struct S { static int __cmp(S a, S b) { 0; } }", "1:29: __cmp args must be const reference\n"},
    {"struct S { static int __cmp(const S& a) { 0; } }", "1:23: __cmp takes two arguments\n"},
    {"struct S { static float __cmp(const S& a, const S& b) { 0; } }", "1:25: __cmp must return an int\n"},
    {"struct T { int x; }\nstruct S { static int __cmp(const T& a, const T& b) { 0; } }", "2:35: invalid __cmp arg type\n"},
    {"struct S { static int __cmp(const S& a, const S& b) { 0; } }", "1:29: function must return a value\n"},
    // A method declared and never defined.
    {"struct C { void m(); }", "1:17: function body not defined\n"},
    // Static initialiser and finaliser functions.
    {"void __exit(int x) { 0; }", "1:13: argument count must be zero static initializer function\n"},
    {"void __init(int x) { 0; }", "1:13: argument count must be zero static initializer function\n"},
    // Return values and noinit results.
    {"int f() { 0; }", "1:7: function must return a value\n"},
    {"noinit byte f() { 0; }",
     "1:15: function must return a value\nw5 1:15: noinit ignored for elementary types smaller than int\n"},
    {"noinit int f() { 0; }", "1:14: function must return a value\n"},
    {"struct C { void m(); }\nvoid C::m() { 0; }", ""},
};

TEST(FunctionDiagnostics, EachCheckReportsItsMessageWhereItBelongs)
{
    for (const FunctionMessageRow& row : kFunctionMessageRows) {
        SCOPED_TRACE(row.source);
        SourceFunctions functions;
        functions.Compile(row.source);
        EXPECT_EQ(functions.Messages(), row.messages);
    }
}

TEST(FunctionDiagnostics, AnOutOfClassDefinitionGivesItsBodyToTheMethod)
{
    SourceFunctions functions;
    ASSERT_TRUE(functions.Compile("struct C { void m(int a); }\nvoid C::m(int a) { 0; }\nvoid g() { 0; }"))
        << functions.Messages();
    AstFunc* method = functions.Function("m");
    ASSERT_NE(method, nullptr);
    ASSERT_NE(method->Body(), nullptr);
    EXPECT_EQ(method->position.line, 2);                 // the definition's place
    EXPECT_EQ(method->NameNode()->position.line, 2);
    EXPECT_EQ(method->Body()->scope->parent, method->scope);
    EXPECT_EQ(method->Body()->scope->owner, method);
    // The definition left an empty placeholder in its program.
    const AstNode* program = functions.Program();
    ASSERT_EQ(program->ChildCount(), 3);
    EXPECT_EQ(program->Child(1)->kind, AST_NONE);
    EXPECT_EQ(program->Child(1)->ChildCount(), 0);
    // The method is generated under its qualified name and entered in the
    // struct's method map.
    const FunctionEntry* entry = functions.engine->Compiler().functions.FindValue(String("C::m"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->codePosition, method->codePosition);
    EXPECT_EQ(entry->name, String("void(int)"));
    DataType* owner = functions.StructType("C");
    ASSERT_NE(owner, nullptr);
    const int32_t* mapped = owner->methods.FindValue(String("m"));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(*mapped, method->codePosition);
}

TEST(FunctionDiagnostics, AMethodDefinedInAnotherProgramIsMergedToo)
{
    // Programs resolve side by side; the merge waits for the sequential sweeps.
    SourceFunctions functions;
    ASSERT_TRUE(functions.Append("struct C { void m(int a); void n(); }", "class.script"));
    ASSERT_TRUE(functions.Compile("void C::m(int a) { 0; }\nvoid C::n() { 0; }")) << functions.Messages();
    for (const char* name : {"m", "n"}) {
        AstFunc* method = functions.Function(name);
        ASSERT_NE(method, nullptr);
        ASSERT_NE(method->Body(), nullptr);
        EXPECT_STREQ(method->position.file.CStr(), "fn.script");
        EXPECT_GE(method->codePosition, 0);
    }
}

}  // namespace
