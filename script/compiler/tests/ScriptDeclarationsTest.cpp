// What the parser writes beside the tree: qualifier and state bits, scopes,
// symbols and the names it gives.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::FindKind;
using ScriptTest::FirstFunctionBody;
using ScriptTest::PrintTree;
using ScriptTest::RecordingParser;

// Finds the n-th child of one kind, counting from zero. The short-circuit && lets n fall only on
// children of the right kind, so with n = 1 the first match turns n to 0 and the second is
// returned. With too few matches the result is null.
const AstNode* NthChildOfKind(const AstNode* parent, uint16_t kind, int n)
{
    for (int32_t i = 0; i < parent->ChildCount(); ++i)
        if (parent->Child(i)->kind == kind && n-- == 0)
            return parent->Child(i);
    return nullptr;
}

// The cast is unchecked, so the node must really be an AstText. Its kind is no guide to that:
// operator names have kind AST_NONE and are still read through here. The reference points into the
// node, so the tree must outlive it.
const String& NameOf(const AstNode* node)
{
    return static_cast<const AstText*>(node)->name;
}

TEST(ScriptDeclarations, TemplateArgumentsHangOnTheNameWithTheirFlag)
{
    RecordingParser recorder;
    // The source uses `<` both ways, once to open type arguments and once as a comparison, so the
    // flag can be checked for presence and absence in a single parse.
    AstPtr program = recorder.Parse("void f() { Map<string, int> m; x = a < b; }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* list = FindKind(program.get(), AST_VAR_DECL_LIST);
    const AstNode* map = list->Child(0);
    EXPECT_EQ(PrintTree(map), "Map(TYPE_STRING, TYPE_INT)");
    // The flag sits on the name node itself, whose children are the arguments, so there is no
    // separate node for the argument list.
    EXPECT_TRUE(map->HasFlags(NodeHasTemplateArgs));
    EXPECT_TRUE(list->Child(0)->HasFlags(NodeCodeGenerated));
    const AstNode* less = FindKind(program.get(), AST_OP_LT);
    ASSERT_NE(less, nullptr);
    // A name followed by `<` that turns out to be a plain operand must come out without the flag.
    EXPECT_FALSE(less->Child(0)->HasFlags(NodeHasTemplateArgs));
    EXPECT_EQ(recorder.Messages(), "");
}

TEST(ScriptDeclarations, ReturnAssignsToTheHiddenResult)
{
    RecordingParser recorder;
    // Two kinds of return take two routes: f returns an expression, which is wrapped in an
    // assignment to a hidden slot, while g returns a struct literal, which stays unwrapped.
    AstPtr program = recorder.Parse("int f() { return a + b; }\nVec3 g() { return Vec3{1, 2, 3}; }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* f = program->Child(0);
    const AstNode* assign = FindKind(f, AST_OP_ASSIGN);
    const AstNode* slot = assign->Child(0);
    EXPECT_EQ(slot->qualifiers & (QualLocal | QualReturnTarget), QualLocal | QualReturnTarget);
    // The exact comparison adds to the masked one above that no other bit is set. The cast to
    // uint64_t has to come before the shift, because shifting a 32-bit int by 32 is undefined.
    EXPECT_EQ(slot->qualifiers, 0x20000 | (uint64_t(0x4) << 32));
    EXPECT_TRUE(assign->qualifiers & QualReturnTarget);
    // The slot has no written type, so its target leads to the function's first child, the return
    // type node.
    EXPECT_EQ(slot->target, f->Child(0)) << "the return type node";
    const AstNode* g = program->Child(1);
    const AstNode* literal = FindKind(g, AST_STRUCT_LITERAL);
    EXPECT_TRUE(literal->HasFlags(NodeBuiltInPlace));
    EXPECT_EQ(literal->target, g->Child(0));
    // A parent of AST_RETURN shows that neither an EXPR nor an ASSIGN stands between the return
    // and the literal.
    EXPECT_EQ(literal->parent->kind, AST_RETURN);
}

TEST(ScriptDeclarations, StateFunctionBodiesStartWithTheDeferredStateEnd)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("class A { state void Run() { f(); } }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* body = FirstFunctionBody(program.get());
    // The written call f() is one item and the inserted DEFER is another, which makes at least
    // two. Being an ASSERT, it also guards the Child(0) accesses below.
    ASSERT_GE(body->ChildCount(), 2);
    EXPECT_EQ(PrintTree(body->Child(0)), "DEFER(EXPR(CALL(end_state)))");
    // The mark is on the EXPR inside the DEFER, not on the DEFER node, so code looking for the
    // implicit state end has to go one level down.
    EXPECT_EQ(body->Child(0)->Child(0)->qualifiers, QualImplicitStateEnd);
    ASSERT_EQ(body->scope->kind, SymbolScope::Function);
    ASSERT_EQ(body->scope->deferred.count, 1);
    // The scope's deferred list holds the very node that is in the tree, not a copy, which is why
    // pointers are compared.
    EXPECT_EQ(body->scope->deferred[0], body->Child(0));
    EXPECT_EQ(body->scope->owner, FindKind(program.get(), AST_FUNC));
}

TEST(ScriptDeclarations, MethodsOfClassesAreVirtualUnlessFinalOrStatic)
{
    RecordingParser recorder;
    // The functions are fetched by their order in this source: Tick is 0, Stop 1, F 2, ~C 3 and
    // C() 4. Adding one in the middle shifts the indexes below.
    AstPtr program = recorder.Parse(
        "class C { void Tick() {} final void Stop() {} static void F() {} final ~C() {} C() {} }\n"
        "struct S { void Tick() {} }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* c = program->Child(0);
    EXPECT_EQ(NthChildOfKind(c, AST_FUNC, 0)->qualifiers, 0x208u);
    EXPECT_EQ(NthChildOfKind(c, AST_FUNC, 1)->qualifiers, uint64_t(QualFinal | QualMethod));
    EXPECT_EQ(NthChildOfKind(c, AST_FUNC, 2)->qualifiers, uint64_t(QualStatic));
    const AstNode* destructor = NthChildOfKind(c, AST_FUNC, 3);
    EXPECT_EQ(NameOf(destructor->Child(1)), "~C");
    // Unlike on Stop, `final` does not take the virtual bit off a destructor: both bits are set
    // together.
    EXPECT_EQ(destructor->qualifiers, uint64_t(QualFinal | QualMethod | QualVirtual | QualDestructor));
    EXPECT_EQ(NthChildOfKind(c, AST_FUNC, 4)->qualifiers, uint64_t(QualConstructor | QualMethod | QualVirtual));
    // A constructor has no written return type but still gets a void type node as child 0, so the
    // name stays at child 1 as in other functions.
    EXPECT_EQ(NthChildOfKind(c, AST_FUNC, 4)->Child(0)->kind, AST_TYPE_VOID);
    EXPECT_TRUE(c->qualifiers & QualNeedsConstruction) << "classes carry 0x2000";
    // The same Tick in a struct carries the method bit alone.
    EXPECT_EQ(NthChildOfKind(program->Child(1), AST_FUNC, 0)->qualifiers, uint64_t(QualMethod));
}

TEST(ScriptDeclarations, MemberInitialValuesMakeAnImplicitConstructor)
{
    struct Row {
        const char* source;
        int constructors;
        bool implicit;
    };
    // An initial value on an ordinary member or a `default` line calls for a constructor, while
    // static and constexpr members do not. A constructor written in the source is kept as the only
    // one, so row four expects one function but no implicit one.
    const Row rows[] = {
        {"class Foo { int x = 5; }", 1, true},
        {"class Foo { static int x = 5; }", 0, false},
        {"class Foo { constexpr int x = 5; }", 0, false},
        {"class Foo { int x = 5; Foo() {} }", 1, false},
        {"class Foo { default x = 2; }", 1, true},
        {"struct Foo { int x = 5; }", 1, true},
    };
    for (const Row& row : rows) {
        RecordingParser recorder;
        AstPtr program = recorder.Parse(row.source);
        ASSERT_TRUE(program) << row.source << recorder.Messages();
        const AstNode* aggregate = program->Child(0);
        int constructors = 0;
        const AstNode* last = nullptr;
        for (int32_t i = 0; i < aggregate->ChildCount(); ++i)
            if (aggregate->Child(i)->kind == AST_FUNC) {
                // Each function child is counted as a constructor, so the sources in the table
                // must not contain ordinary methods.
                ++constructors;
                last = aggregate->Child(i);
            }
        EXPECT_EQ(constructors, row.constructors) << row.source;
        if (row.implicit) {
            // The generated constructor comes after the written members. The ASSERT also keeps a
            // null `last` from being dereferenced in the checks that follow.
            ASSERT_EQ(aggregate->Child(aggregate->ChildCount() - 1), last) << row.source;
            EXPECT_EQ(last->qualifiers, 0x2200u) << row.source;
            // The name node leads back to its function, the link that a lookup by name would
            // follow.
            EXPECT_EQ(last->Child(1)->target, last) << row.source;
            EXPECT_TRUE(last->Child(2)->HasFlags(NodeResolved)) << row.source;
            EXPECT_EQ(last->Child(3)->scope->kind, SymbolScope::Function) << row.source;
            // The generated body gets the same nesting as a written one, a function scope inside
            // an arguments scope, even though its argument list is empty.
            EXPECT_EQ(last->Child(3)->scope->parent->kind, SymbolScope::Arguments) << row.source;
        }
    }
}

TEST(ScriptDeclarations, InitAndExitFunctionsAreNumbered)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("void __init() {}\nvoid __init() {}\nvoid __exit() {}\n");
    ASSERT_TRUE(program) << recorder.Messages();
    EXPECT_EQ(NameOf(program->Child(0)->Child(1)), "__init$1");
    EXPECT_EQ(NameOf(program->Child(1)->Child(1)), "__init$2");
    // Both names draw on one counter, so the first __exit gets 3 after two __init functions, not
    // 1.
    EXPECT_EQ(NameOf(program->Child(2)->Child(1)), "__exit$3");
    // The numbered name is the one entered in the scope, which is how two functions written as
    // __init can stand side by side without a redefinition.
    EXPECT_TRUE(recorder.parser.GlobalScope()->symbols.Contains(String("__init$2")));
}

TEST(ScriptDeclarations, ParametersLiveInTheFunctionScopeWithTheLocalBit)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("void f(int a, float[4] b) { }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* list = program->Child(0)->Child(2);
    const AstNode* a = list->Child(0);
    const AstNode* b = list->Child(1);
    // The qualifiers are on the type node, the first child of the ARG, rather than on the ARG
    // itself.
    EXPECT_EQ(a->Child(0)->qualifiers, uint64_t(QualLocal));
    EXPECT_EQ(b->Child(0)->qualifiers, uint64_t(QualLocal | QualReference)) << "fixed arrays by reference";
    // The arguments scope is reached through the return type node, child 0 of the function, and
    // its argsOwner points back to that same node.
    SymbolScope* arguments = program->Child(0)->Child(0)->scope;
    ASSERT_EQ(arguments->kind, SymbolScope::Arguments);
    EXPECT_EQ(arguments->argsOwner, program->Child(0)->Child(0));
    // The symbol maps to the whole ARG node, not to its name or type. FindValue yields a pointer,
    // dereferenced here to get the stored node.
    EXPECT_EQ(*arguments->symbols.FindValue(String("a")), a);
    EXPECT_EQ(*arguments->symbols.FindValue(String("b")), b);
}

TEST(ScriptDeclarations, ConditionVariablesAreReferencedAndLocal)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("void f() { if (auto p = Find()) g(); int x; }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* list = FindKind(program.get(), AST_VAR_DECL_LIST);
    EXPECT_TRUE(list->Child(1)->HasFlags(NodeReferenced));
    EXPECT_TRUE(list->Child(0)->qualifiers & QualLocal);
    EXPECT_EQ(list->Child(0)->kind, AST_TYPE_AUTO);
    // The parser leaves `auto` open: the node has its kind but is not marked as resolved.
    EXPECT_FALSE(list->Child(0)->HasFlags(NodeResolved));
    const AstNode* body = FirstFunctionBody(program.get());
    // A declaration that follows another statement is put in a nested BLOCK, so `int x` is found
    // one level deeper than a leading declaration would be.
    ASSERT_EQ(PrintTree(body->Child(1)), "BLOCK(VAR_DECL_LIST(TYPE_INT, VAR_DECL(x)))") << "after a statement";
    EXPECT_FALSE(body->Child(1)->Child(0)->Child(1)->HasFlags(NodeReferenced));
}

TEST(ScriptDeclarations, EnumsNumberTheirItemsAndScopedOnesKeepThemApart)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("enum E { A, B = 5, C }\nenum class Color { Red, Green }\nenum { X, Y }");
    ASSERT_TRUE(program) << recorder.Messages();
    const SymbolScope* global = recorder.parser.GlobalScope();
    const AstNode* e = program->Child(0);
    // Child 0 of an enum is its name, so the items start at child 1, and each item's own first
    // child is its value expression.
    EXPECT_EQ(e->Child(1)->Child(0)->kind, AST_CONST_INT);
    EXPECT_EQ(e->Child(1)->value, 0u);
    EXPECT_TRUE(e->Child(1)->HasFlags(NodeResolved | NodeCodeGenerated));
    // After an explicit value the next item is kept as a sum on the previous name, so C is B + 1
    // in the tree and not yet the number 6.
    EXPECT_EQ(PrintTree(e->Child(3)->Child(0)), "ADD(B, 1)");
    // Items of plain and unnamed enums go into the enclosing scope beside the enum names, whereas
    // Color adds only its own name there.
    for (const char* name : {"E", "A", "B", "C", "Color", "X", "Y"})
        EXPECT_TRUE(global->symbols.Contains(String(name))) << name;
    EXPECT_FALSE(global->symbols.Contains(String("Red")));
    const SymbolScope* color = global->FindNamedChild(String("Color"));
    ASSERT_NE(color, nullptr);
    // A scoped enum gets a scope of its own that has a name but no owner node, unlike a class
    // scope, so code walking the scopes must allow for a null owner.
    EXPECT_EQ(color->kind, SymbolScope::Placeholder);
    EXPECT_EQ(color->owner, nullptr);
    EXPECT_TRUE(color->symbols.Contains(String("Red")));
    EXPECT_EQ(program->Child(1)->qualifiers, QualScopedEnum);
}

TEST(ScriptDeclarations, ClassesOpenNamedScopesWithTheirMembers)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("namespace N { class C { int m; void M() {} } }");
    ASSERT_TRUE(program) << recorder.Messages();
    const SymbolScope* n = recorder.parser.GlobalScope()->FindNamedChild(String("N"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, SymbolScope::Namespace);
    SymbolScope* c = n->FindNamedChild(String("C"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, SymbolScope::Class);
    EXPECT_EQ(c->owner, FindKind(program.get(), AST_CLASS));
    // Node and scope point at each other, so either can be reached from the other.
    EXPECT_EQ(c->owner->scope, c);
    const AstNode* method = FindKind(program.get(), AST_FUNC);
    EXPECT_EQ(*c->symbols.FindValue(String("M")), method);
    // The name node alone is enough to build the full path, with the enclosing scopes N and C put
    // in front of M.
    EXPECT_EQ(static_cast<const AstText*>(method->Child(1))->QualifiedNameText(), "N::C::M");
}

TEST(ScriptDeclarations, StructOperatorsGoToTheOperatorList)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("struct V { static V operator+(V a, V b) { } static bool operator==(V a, V b) {} }");
    ASSERT_TRUE(program) << recorder.Messages();
    const SymbolScope* v = recorder.parser.GlobalScope()->FindNamedChild(String("V"));
    // Operators are kept in source order in a list apart from the symbol map, so looking up "+" by
    // name finds nothing.
    ASSERT_EQ(v->operators.count, 2);
    EXPECT_EQ(NameOf(v->operators[0]->Child(1)), "+");
    EXPECT_EQ(NameOf(v->operators[1]->Child(1)), "==");
    EXPECT_EQ(v->operators[0]->Child(1)->kind, AST_NONE);
    EXPECT_FALSE(v->symbols.Contains(String("+")));
}

TEST(ScriptDeclarations, DynamicArraysNeedDestructionAndReferencesAreMarked)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("array<int>& a;\narray<int> b;");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* a = program->Child(0)->Child(0);
    EXPECT_EQ(a->kind, AST_TYPE_DYNAMIC_ARRAY);
    EXPECT_EQ(a->qualifiers, uint64_t(QualNeedsDestruction | QualReference));
    // The type node's scope is the parser's own dynamicArrayMembers, which supplies the members
    // although no class was declared in the source.
    EXPECT_EQ(a->scope, recorder.parser.dynamicArrayMembers);
    EXPECT_EQ(program->Child(1)->Child(0)->qualifiers, uint64_t(QualNeedsDestruction));
}

TEST(ScriptDeclarations, ParenthesesAreMarked)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("void f() { (a)(b); (c); d; }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* body = FirstFunctionBody(program.get());
    // The path goes from the statement's EXPR to the CAST_OR_CALL and then to `a`. Parentheses add
    // no node of their own and leave only this flag on what they enclosed.
    EXPECT_TRUE(body->Child(0)->Child(0)->Child(0)->HasFlags(NodeParenthesised));
    EXPECT_TRUE(body->Child(1)->Child(0)->HasFlags(NodeParenthesised));
    EXPECT_FALSE(body->Child(2)->Child(0)->HasFlags(NodeParenthesised));
}

}  // namespace
