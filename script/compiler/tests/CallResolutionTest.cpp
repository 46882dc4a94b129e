// Calls resolved from parsed sources: the look-up by argument type (key-type
// namespaces, the struct of an argument), ambiguity, recursion retried by
// type, and callees that cannot be called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

// Parses short script sources, runs symbol resolution on them and checks which declaration each
// call was bound to, or which error was reported. ResolvedCalls does this in its constructor and
// keeps the outcome; CollectCalls takes a node before its children, so an outer call precedes the
// calls in its arguments. BoundName turns a collected call into the qualified name that the tests
// compare. Tests that index the collected calls assert resolution and the count first, because the
// list is filled even when resolution fails.
void CollectCalls(AstNode* node, std::vector<AstCall*>& out)
{
    if (!node)
        return;
    if (node->kind == AST_CALL)
        out.push_back(static_cast<AstCall*>(node));
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        CollectCalls(node->Child(i), out);
}

// "ns::name" of the function a call's callee was bound to, "" when unbound.
std::string BoundName(const AstCall* call)
{
    const AstNode* callee = call->Callee();
    const AstNode* target = callee ? callee->target : nullptr;
    if (!target || target->kind != AST_FUNC)
        return "";
    // The cast depends on the kind check above, since child 1 is read as the name for a function
    // node only. A callee bound to anything else gives "" just like an unbound one.
    return static_cast<const AstText*>(target->Child(1))->QualifiedNameText().CStr();
}

// The collected pointers lead into the tree reached through the recorder's parser, so use them
// only while this object lives.
struct ResolvedCalls {
    ScriptTest::RecordingParser recorder;
    std::vector<AstCall*> calls;
    bool resolved = false;

    explicit ResolvedCalls(const std::string& source)
    {
        // gtest's ASSERT macros cannot be used in a constructor, so a parse failure is recorded
        // and construction goes on. The result of resolution is stored, not checked, because
        // several tests need it to fail.
        EXPECT_TRUE(recorder.ParseAndAppend(source)) << recorder.Messages();
        resolved = recorder.parser.ResolveSymbols(false);
        CollectCalls(recorder.parser.ProgramList(), calls);
    }
};

// Two namespaces declare a hash that differs only in its parameter type, so the argument has to
// choose between them.
const char kKeyTypeNamespaces[] =
    "namespace __float { native float acos(float v); }\n"
    "namespace __string { native int hash(string s); }\n"
    "namespace __name { native int hash(name n); }\n";

TEST(CallResolution, AKeyTypeArgumentFindsItsNamespaceWhenNothingIsVisible)
{
    ResolvedCalls program(std::string(kKeyTypeNamespaces) +
                          "void f() { float x; string s; name n; acos(x); hash(s); hash(n); }\n");
    ASSERT_TRUE(program.resolved) << program.recorder.Messages();
    ASSERT_EQ(program.calls.size(), 3u);
    EXPECT_EQ(BoundName(program.calls[0]), "__float::acos");
    EXPECT_EQ(BoundName(program.calls[1]), "__string::hash");
    EXPECT_EQ(BoundName(program.calls[2]), "__name::hash");
}

TEST(CallResolution, AVisibleFunctionWinsOverTheNamespace)
{
    // The global acos and __float::acos accept the same float, so a bound name without a prefix
    // proves that the visible function was taken.
    ResolvedCalls program(std::string(kKeyTypeNamespaces) +
                          "float acos(float v) { return v; }\n"
                          "void f() { float x; acos(x); }\n");
    ASSERT_TRUE(program.resolved) << program.recorder.Messages();
    ASSERT_EQ(program.calls.size(), 1u);
    EXPECT_EQ(BoundName(program.calls[0]), "acos");
}

TEST(CallResolution, ANamespaceFunctionMustTakeTheArguments)
{
    // hash(int) has no key-type function: the name stays unresolved.
    ResolvedCalls program(std::string(kKeyTypeNamespaces) + "void f() { int i; hash(i); }\n");
    EXPECT_FALSE(program.resolved);
    EXPECT_NE(program.recorder.Messages().find("unresolved symbol"), std::string::npos)
        << program.recorder.Messages();
}

TEST(CallResolution, ARecursiveNameThatDoesNotTakeTheArgumentsIsBoundByType)
{
    // Inside hash(string), hash(n) with a name is __name::hash, not a
    // recursive call.
    ResolvedCalls program(std::string(kKeyTypeNamespaces) +
                          "int hash(string s) { name n; return hash(n); }\n");
    ASSERT_TRUE(program.resolved) << program.recorder.Messages();
    // The natives have no bodies, so the only call in the tree is hash(n).
    ASSERT_EQ(program.calls.size(), 1u);
    EXPECT_EQ(BoundName(program.calls[0]), "__name::hash");
}

TEST(CallResolution, AStaticFunctionOfBothArgumentsStructsIsAmbiguous)
{
    // Both structs declare f with the same parameters: v leads the look-up to V, w leads it to W,
    // and neither candidate fits better.
    ResolvedCalls program(
        "struct V { int a; static void f(V x, W y) {} }\n"
        "struct W { int b; static void f(V x, W y) {} }\n"
        "void g() { V v; W w; f(v, w); }\n");
    EXPECT_FALSE(program.resolved);
    EXPECT_NE(program.recorder.Messages().find("ambiguous call to `f'"), std::string::npos)
        << program.recorder.Messages();
}

TEST(CallResolution, AStaticFunctionOfOneArgumentsStructIsFound)
{
    ResolvedCalls program(
        "struct V { int a; static int f(V x, int k) { return k; } }\n"
        "void g() { V v; f(v, 1); }\n");
    ASSERT_TRUE(program.resolved) << program.recorder.Messages();
    ASSERT_EQ(program.calls.size(), 1u);
    EXPECT_EQ(BoundName(program.calls[0]), "V::f");
}

// The struct is found through arguments of every form that has a type node:
// a parameter, a struct literal, a cast, a member, an element.
TEST(CallResolution, TheStructOfAnArgumentIsFoundWhateverTheArgumentsForm)
{
    const char* const arguments[] = {"p", "V{3}", "cast<V>p", "h.v", "list[1]"};
    for (const char* argument : arguments) {
        SCOPED_TRACE(argument);
        ResolvedCalls program(std::string("struct V { int a; static int f(V x) { return x.a; } }\n"
                                          "struct H { V v; }\n"
                                          "int g(V p, H h, V[2] list) { return f(") +
                              argument + "); }\n");
        // A failed ASSERT ends the whole test, so later argument forms are not tried; the trace
        // names the form that failed.
        ASSERT_TRUE(program.resolved) << program.recorder.Messages();
        ASSERT_EQ(program.calls.size(), 1u);
        EXPECT_EQ(BoundName(program.calls[0]), "V::f");
    }
}

TEST(CallResolution, AStructOrClassIsNoCallTarget)
{
    // The constructor expects parsing to succeed, so S(1) is valid syntax and its refusal comes
    // from resolution.
    ResolvedCalls structCall("struct S { int a; }\nvoid g() { S(1); }\n");
    EXPECT_FALSE(structCall.resolved);
    EXPECT_NE(structCall.recorder.Messages().find("invalid call target (struct)"), std::string::npos)
        << structCall.recorder.Messages();
    ResolvedCalls classCall("class C { int a; }\nvoid g() { C(1); }\n");
    EXPECT_FALSE(classCall.resolved);
    EXPECT_NE(classCall.recorder.Messages().find("invalid call target (class)"), std::string::npos)
        << classCall.recorder.Messages();
}

// (f)(x) is told apart once f is bound: what it names decides between the
// call and the cast, and nothing of the undecided node is left.
struct CastOrCallRow {
    const char* source;                 // the body of g, after the declarations
    const char* tree;                   // the expression statement's tree once resolved
};

// The parameter named pointer shows that a value of function type is called too, while a typedef
// or a struct gives a cast. In (Add)(1, (2, 3)) the outer comma separates two arguments and the
// inner one stays a COMMA operand, so Add still gets two. The last row nests one undecided node
// inside another.
const CastOrCallRow kCastOrCallRows[] = {
    {"(Twice)(4);", "CALL(Twice, 4)"},
    {"(Add)(1, 2);", "CALL(Add, 1, 2)"},
    {"(Add)(1, (2, 3));", "CALL(Add, 1, COMMA(2, 3))"},
    {"(pointer)(5);", "CALL(pointer, 5)"},
    {"(Number)(2.5);", "CAST(Number, CONST_FLOAT)"},
    {"(V)(v);", "CAST(V, v)"},
    {"(Twice)((Twice)(1));", "CALL(Twice, CALL(Twice, 1))"},
};

TEST(CallResolution, AParenthesisedOperandBeforeParenthesesBecomesACallOrACast)
{
    for (const CastOrCallRow& row : kCastOrCallRows) {
        SCOPED_TRACE(row.source);
        // g first: its body is the first the search meets.
        ResolvedCalls program(std::string("void g(int function(int x) pointer, V v) { ") + row.source +
                              " }\n"
                              "typedef int Number;\n"
                              "struct V { int a; }\n"
                              "int Twice(int x) { return 2 * x; }\n"
                              "int Add(int a, int b) { return a + b; }\n");
        ASSERT_TRUE(program.resolved) << program.recorder.Messages();
        // The first function body found is that of g only because g is written first; moving a
        // function with a body ahead of it would test the wrong statement.
        const AstNode* body = ScriptTest::FindKind(program.recorder.parser.ProgramList(), AST_FUNC_BODY);
        const AstNode* statement = ScriptTest::FindKind(body, AST_EXPR);
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(ScriptTest::PrintChildren(statement), row.tree);
        // The search covers the whole body, so the inner node of the nested row must be replaced
        // as well.
        EXPECT_EQ(ScriptTest::FindKind(body, AST_CAST_OR_CALL), nullptr);
    }
}

TEST(CallResolution, AParenthesisedValueThatIsNeitherFunctionNorTypeIsRefused)
{
    ResolvedCalls program("void g(int v) { int a = (v)(4); }\n");
    EXPECT_FALSE(program.resolved);
    // Comparing the full text also proves that this is the only message. Column 26 is the v inside
    // the parentheses.
    EXPECT_EQ(program.recorder.Messages(),
              "Error: parenthesised expression before `(' is neither a function nor a type at line 1 near col 26 in "
              "file test.script\n");
}

}  // namespace
