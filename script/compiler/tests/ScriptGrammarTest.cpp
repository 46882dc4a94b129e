// The grammar as trees: one table of function-body snippets and one of
// top-level sources, each with the tree it must give.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::FirstFunctionBody;
using ScriptTest::PrintChildren;
using ScriptTest::PrintTree;
using ScriptTest::RecordingParser;

// A source and the printed form of its tree. A node prints as its kind or name with its children
// in brackets, and neighbouring items are joined by "; ". Integers print their value, while a
// float literal shows only its kind, so a wrong float value would not be noticed here.
struct TreeRow {
    const char* source;
    const char* tree;
};

// Statements of a function body: the body's items.
const TreeRow kBodyRows[] = {
    {"a - b - c;", "EXPR(SUB(SUB(a, b), c))"},
    {"a = b -= c;", "EXPR(ASSIGN(a, SUB_ASSIGN(b, c)))"},
    {"a = b = c;", "EXPR(ASSIGN(a, ASSIGN(b, c)))"},
    {"x = c ? p : q;", "EXPR(ASSIGN(x, TERNARY(c, p, q)))"},
    {"c1 ? a : c2 ? b : d;", "EXPR(TERNARY(c1, a, TERNARY(c2, b, d)))"},
    {"a ? b , c : d;", "EXPR(TERNARY(a, COMMA(b, c), d))"},
    {"a ? b : c , d;", "EXPR(COMMA(TERNARY(a, b, c), d))"},
    {"(a = b) = c;", "EXPR(ASSIGN(ASSIGN(a, b), c))"},
    {"x <-> y;", "EXPR(SWAP(x, y))"},
    {"-a[i]++;", "EXPR(MINUS(POSTINC(SUBSCRIPT(a, i))))"},
    {"new Foo(1);", "EXPR(NEW(CALL(Foo, 1)))"},
    {"(a)(b);", "EXPR(CAST_OR_CALL(a, b))"},
    {"x = cast float(i);", "EXPR(ASSIGN(x, CAST(TYPE_FLOAT, i)))"},
    {"x = cast(float)i;", "EXPR(ASSIGN(x, CAST(TYPE_FLOAT, i)))"},
    {"x = cast<float>i;", "EXPR(ASSIGN(x, CAST(TYPE_FLOAT, i)))"},
    {"x = sizeof int;", "EXPR(ASSIGN(x, SIZEOF(TYPE_INT)))"},
    {"x = sizeof int + sizeof -y;", "EXPR(ASSIGN(x, ADD(SIZEOF(TYPE_INT), SIZEOF(MINUS(y)))))"},
    {"x = \"ab\" \"cd\";", "EXPR(ASSIGN(x, \"abcd\"))"},
    {"x = \"abc\"[1];", "EXPR(ASSIGN(x, SUBSCRIPT(\"abc\", 1)))"},
    {"\"%d %d\", x, y;", "EXPR(CALL(printf, \"%d %d\", x, y))"},
    {"\"hello\";", "EXPR(CALL(printf, \"hello\"))"},
    {"a + b * c << 1 < d == e & f ^ g | h && i || j;",
     "EXPR(LOR(LAND(OR(XOR(AND(EQ(LT(SHL(ADD(a, MUL(b, c)), 1), d), e), f), g), h), i), j))"},
    {"!~+x;", "EXPR(LNOT(NOT(PLUS(x))))"},
    {"++x; --y; x--;", "EXPR(PREINC(x)); EXPR(PREDEC(y)); EXPR(POSTDEC(x))"},
    {"a.b.c(1, 2)[3];", "EXPR(SUBSCRIPT(CALL(DOT(DOT(a, b), c), 1, 2), 3))"},
    {"v = Vec3{1, 2, 3};", "EXPR(ASSIGN(v, STRUCT_LITERAL(Vec3, INITIALIZER_LIST(1, 2, 3))))"},
    {"x = ::A::B::c;", "EXPR(ASSIGN(x, SCOPE_RES(NONE, A, B, c)))"},
    {"x = this.y;", "EXPR(ASSIGN(x, DOT(THIS, y)))"},
    {"x = null;", "EXPR(ASSIGN(x, CONST_NULL))"},
    {"x = 'name';", "EXPR(ASSIGN(x, NAME_LIT))"},
    {"int[] a = {1 2, {3}};", "VAR_DECL_LIST(TYPE_ARRAY(TYPE_INT, 3), VAR_DECL(a, INITIALIZER_LIST(1, 2, "
                              "INITIALIZER_LIST(3))))"},
    {"int[] a = {1, 2, 3};", "VAR_DECL_LIST(TYPE_ARRAY(TYPE_INT, 3), VAR_DECL(a, INITIALIZER_LIST(1, 2, 3)))"},
    {"int[2][3] m;", "VAR_DECL_LIST(TYPE_ARRAY(TYPE_ARRAY(TYPE_INT, 3), 2), VAR_DECL(m))"},
    {"int a[4];", "VAR_DECL_LIST(TYPE_ARRAY(TYPE_INT, 4), VAR_DECL(a))"},
    {"int a = 1, b, c = 3;", "VAR_DECL_LIST(TYPE_INT, VAR_DECL(a, 1), VAR_DECL(b), VAR_DECL(c, 3))"},
    {"array<array<int>> nested;", "VAR_DECL_LIST(TYPE_DYNAMIC_ARRAY(TYPE_DYNAMIC_ARRAY(TYPE_INT)), VAR_DECL(nested))"},
    {"a<b<c<d>>> e;", "VAR_DECL_LIST(a(b(c(d))), VAR_DECL(e))"},
    {"Map<string, int> m;", "VAR_DECL_LIST(Map(TYPE_STRING, TYPE_INT), VAR_DECL(m))"},
    {"x = a < b;", "EXPR(ASSIGN(x, LT(a, b)))"},
    {"a < b;", "EXPR(LT(a, b))"},
    {"int function(int a, float b) f;",
     "VAR_DECL_LIST(TYPE_FUNC_PTR(TYPE_INT, ARG_LIST(ARG(TYPE_INT, a), ARG(TYPE_FLOAT, b))), VAR_DECL(f))"},
    {"int function;", "VAR_DECL_LIST(TYPE_INT, VAR_DECL(function))"},
    {"void delegate() d;", "VAR_DECL_LIST(TYPE_DELEGATE(TYPE_VOID, ARG_LIST), VAR_DECL(d))"},
    {"name n;", "VAR_DECL_LIST(TYPE_NAME, VAR_DECL(n))"},
    {"auto x = 1;", "VAR_DECL_LIST(TYPE_AUTO, VAR_DECL(x, 1))"},
    {"int[] r;", "VAR_DECL_LIST(TYPE_ARRAY_REF(TYPE_INT), VAR_DECL(r))"},
    {"array_view<int> v;", "VAR_DECL_LIST(TYPE_ARRAY_REF(TYPE_INT), VAR_DECL(v))"},
    {"{ int a = 1; a++; int b = a; }",
     "BLOCK(VAR_DECL_LIST(TYPE_INT, VAR_DECL(a, 1)), EXPR(POSTINC(a)), BLOCK(VAR_DECL_LIST(TYPE_INT, VAR_DECL(b, "
     "a))))"},
    {"if (auto p = Find(); p != null) x();",
     "BLOCK(VAR_DECL_LIST(TYPE_AUTO, VAR_DECL(p, CALL(Find))), IF(NEQ(p, CONST_NULL), EXPR(CALL(x))))"},
    {"if (auto p = Find()) x(); else y();",
     "BLOCK(IF(VAR_DECL_LIST(TYPE_AUTO, VAR_DECL(p, CALL(Find))), EXPR(CALL(x)), EXPR(CALL(y))))"},
    {"for (;;) {}", "BLOCK(FOR(EMPTY, EMPTY, EMPTY, BLOCK))"},
    {"for (int i = 0; i < 10; i++) f(i);",
     "BLOCK(FOR(VAR_DECL_LIST(TYPE_INT, VAR_DECL(i, 0)), LT(i, 10), EXPR(POSTINC(i)), EXPR(CALL(f, i))))"},
    {"for int i = 0; i < n; { }", "BLOCK(FOR(VAR_DECL_LIST(TYPE_INT, VAR_DECL(i, 0)), LT(i, n), EMPTY, BLOCK))"},
    {"while (x) { f(); } nobreak { g(); }", "BLOCK(WHILE(x, BLOCK(EXPR(CALL(f))), BLOCK(EXPR(CALL(g)))))"},
    {"do f(); while (x); nobreak g();", "BLOCK(DO(EXPR(CALL(f)), x, EXPR(CALL(g))))"},
    {"switch (x) { case 1: f(); break; default: }",
     "BLOCK(SWITCH(x, SWITCH_BODY(CASE(1, EXPR(CALL(f)), BREAK), CASE_DEFAULT)))"},
    {"return;", "RETURN"},
    {"return a + b;", "RETURN(EXPR(ASSIGN($result, ADD(a, b))))"},
    {"return Vec3{1, 2, 3};", "RETURN(STRUCT_LITERAL(Vec3, INITIALIZER_LIST(1, 2, 3)))"},
    {"L: goto L;", "L; L"},
    {"defer f();", "DEFER(EXPR(CALL(f)))"},
    {";", ""},
};

// The rows pin grouping as well as node kinds. `a - b - c` groups to the left and `a = b = c` to
// the right, and `int[2][3]` is an array of 2 whose elements are arrays of 3. `int[]` takes its
// size from the initializer, so {1 2, {3}} has three items, even without a comma between the first
// two, while with no initializer it becomes an array reference. Control statements such as if, for
// and switch come wrapped in a BLOCK.
TEST(ScriptGrammar, BodyStatementsGiveTheirTrees)
{
    for (const TreeRow& row : kBodyRows) {
        // Each wrapped snippet defines its own f, so each row gets a new parser and its messages
        // are not mixed with those of other rows.
        RecordingParser recorder;
        AstPtr program = recorder.Parse(std::string("void f() {\n") + row.source + "\n}");
        // An ASSERT, because the body is looked up in the tree next. It ends the whole test at the
        // first row that does not parse, whereas a wrong tree only fails its own row.
        ASSERT_TRUE(program) << row.source << "\n" << recorder.Messages();
        // Only the items of the body are printed, without the FUNC_BODY around them. That is why a
        // lone `;`, which leaves no node, expects an empty text.
        EXPECT_EQ(PrintChildren(FirstFunctionBody(program.get())), row.tree) << row.source;
        // A row must also be free of warnings, which a successful parse alone would not show.
        EXPECT_EQ(recorder.Messages(), "") << row.source;
    }
}

// Top-level sources: the program's items.
const TreeRow kProgramRows[] = {
    {"", ""},
    {"int f(int a, float b = 1.0) { }",
     "FUNC(TYPE_INT, f, ARG_LIST(ARG(TYPE_INT, a), ARG(TYPE_FLOAT, b, CONST_FLOAT)), FUNC_BODY)"},
    {"void f(void) {}", "FUNC(TYPE_VOID, f, ARG_LIST, FUNC_BODY)"},
    {"void f(int x, ...) {}", "FUNC(TYPE_VOID, f, ARG_LIST(ARG(TYPE_INT, x), ARG_ELLIPSIS), FUNC_BODY)"},
    {"native int g(int x);", "FUNC(TYPE_INT, g, ARG_LIST(ARG(TYPE_INT, x)))"},
    {"enum E { A, B = 5, C }", "ENUM(E, A(0), B(5), C(ADD(B, 1)))"},
    {"enum { X, Y }", "ENUM(EMPTY, X(0), Y(1))"},
    {"class Foo { }", "CLASS(Foo, BASE(SCOPE_RES(NONE, object)))"},
    {"struct Bar { }", "STRUCT(Bar, BASE_NONE)"},
    {"class __intrinsic Baz { }", "CLASS(Baz, BASE_NONE)"},
    {"class Circle : BrushBuilder; int r; endclass",
     "CLASS(Circle, BASE(BrushBuilder), VAR_DECL_LIST(TYPE_INT, VAR_DECL(r)))"},
    {"typedef int Id;", "TYPEDEF(TYPE_INT, Id)"},
    {"using Id = float;", "TYPEDEF(TYPE_FLOAT, Id)"},
    {"static int x;", "VAR_DECL_LIST(TYPE_INT, VAR_DECL(x))"},
    {"namespace a::b::c { int x; }", "a(b(c(VAR_DECL_LIST(TYPE_INT, VAR_DECL(x)))))"},
    {"namespace a; int x;", "a(VAR_DECL_LIST(TYPE_INT, VAR_DECL(x)))"},
    {"class List<T, U> { T first; }",
     "CLASS(List(T, U), BASE(SCOPE_RES(NONE, object)), TYPEDEF(TYPE_VOID, T), TYPEDEF(TYPE_VOID, U), "
     "VAR_DECL_LIST(T, VAR_DECL(first)))"},
    {"struct S { static S operator+(S a, S b) { } }",
     "STRUCT(S, BASE_NONE, FUNC(S, +, ARG_LIST(ARG(S, a), ARG(S, b)), FUNC_BODY))"},
    {"class Foo { int x = 5; }",
     "CLASS(Foo, BASE(SCOPE_RES(NONE, object)), VAR_DECL_LIST(TYPE_INT, VAR_DECL(x, 5)), FUNC(TYPE_VOID, Foo, ARG_LIST, "
     "FUNC_BODY))"},
    // Inside a class a function without body is a prototype; access is a
    // modifier of one declaration.
    {"class Foo { void h(); }", "CLASS(Foo, BASE(SCOPE_RES(NONE, object)), FUNC(TYPE_VOID, h, ARG_LIST))"},
    {"class Foo { public int x; }", "CLASS(Foo, BASE(SCOPE_RES(NONE, object)), VAR_DECL_LIST(TYPE_INT, VAR_DECL(x)))"},
    {"int[] v = {4, 5};", "VAR_DECL_LIST(TYPE_ARRAY(TYPE_INT, 2), VAR_DECL(v, INITIALIZER_LIST(4, 5)))"},
};

// Several rows pin nodes that have no text in the source. A class without a base gets `object`,
// while a struct or an __intrinsic class gets BASE_NONE. Template parameters turn into void
// typedefs ahead of the members, and a member with an initial value brings in a constructor at the
// end. `f(void)` gives the same empty ARG_LIST as no parameters would.
TEST(ScriptGrammar, ProgramsGiveTheirTrees)
{
    for (const TreeRow& row : kProgramRows) {
        RecordingParser recorder;
        // The source is parsed as it stands, without a function around it, since these rows are
        // declarations at the top level.
        AstPtr program = recorder.Parse(row.source);
        // The row with an empty source has to pass this too: no text still gives a program node,
        // only without children, and not a null tree.
        ASSERT_TRUE(program) << row.source << "\n" << recorder.Messages();
        // PrintChildren leaves out the node it is given, so the kind of the root needs a check of
        // its own.
        EXPECT_EQ(program->kind, AST_PROGRAM);
        // A namespace prints as its bare name, so `a::b::c` shows as three nested nodes, just as
        // if each had been opened separately.
        EXPECT_EQ(PrintChildren(program.get()), row.tree) << row.source;
        EXPECT_EQ(recorder.Messages(), "") << row.source;
    }
}

}  // namespace
