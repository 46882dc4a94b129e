// SymbolScope: look-ups, relations and paths on hand-built scope trees and
// on scopes the parser built.
#include <gtest/gtest.h>

#include <string>

#include "core/text/StringBuilder.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::FindKind;
using ScriptTest::RecordingParser;

// Checks how scopes answer questions about names, relations and paths. Most tests build a small
// tree by hand: ScopeTree holds the root, Named hangs a scope under a name, and Declare puts nodes
// straight into a scope's symbols, so the expected answer is a known address. The last two tests
// parse a short program instead and start from its identifiers, which ties the same look-ups to
// scopes the parser made.
const SourceLocation kScopeHere{1, 1, String("s.script")};

// A scope tree owned by its root's reference.
struct ScopeTree {
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    // A new scope starts without a reference, so this AddRef makes the tree its holder, and the
    // one Release in the destructor frees the root.
    ScopeTree() { global->AddRef(); }
    ~ScopeTree() { global->Release(); }
    SymbolScope* Named(SymbolScope* parent, int32_t kind, const char* name, AstNode* owner)
    {
        SymbolScope* scope = parent->AddNamedChild(String(name), new SymbolScope(kind));
        scope->name = name;
        scope->owner = owner;
        return scope;
    }
};

AstNode* Declare(SymbolScope* scope, const char* name, AstNode* node)
{
    // Storing through FindOrAdd means a second declaration of the same name in one scope replaces
    // the first. The node's own scope field is not set here.
    scope->symbols.FindOrAdd(String(name)).Value() = node;
    return node;
}

TEST(SymbolScope, FindLocalStaysInItsScopeUnlessAskedFurther)
{
    ScopeTree tree;
    AstNode global(AST_VAR_DECL, kScopeHere);
    AstNode inner(AST_VAR_DECL, kScopeHere);
    Declare(tree.global, "g", &global);
    SymbolScope* block = tree.global->AddChild(new SymbolScope(SymbolScope::Block));
    Declare(block, "i", &inner);
    EXPECT_EQ(block->FindLocal(String("i"), false, false), &inner);
    EXPECT_EQ(block->FindLocal(String("g"), false, false), nullptr);
    EXPECT_EQ(block->FindLocal(String("g"), false, true), &global);
}

TEST(SymbolScope, FindPrefersInnerScopesOwnMembersThenBases)
{
    ScopeTree tree;
    AstNode classNode(AST_CLASS, kScopeHere);
    AstNode baseNode(AST_CLASS, kScopeHere);
    AstNode member(AST_VAR_DECL, kScopeHere);
    AstNode baseMember(AST_VAR_DECL, kScopeHere);
    AstNode shadowedInBase(AST_VAR_DECL, kScopeHere);
    AstNode local(AST_VAR_DECL, kScopeHere);
    AstNode outer(AST_VAR_DECL, kScopeHere);
    SymbolScope* base = tree.Named(tree.global, SymbolScope::Class, "Base", &baseNode);
    SymbolScope* klass = tree.Named(tree.global, SymbolScope::Class, "C", &classNode);
    klass->base = base;
    // "m" is declared in the block, the class and the base, and "b" in the base and the global
    // scope, so a changed search order would return a different node.
    Declare(klass, "m", &member);
    Declare(base, "m", &shadowedInBase);
    Declare(base, "b", &baseMember);
    Declare(tree.global, "b", &outer);
    SymbolScope* function = klass->AddChild(new SymbolScope(SymbolScope::Function));
    SymbolScope* block = function->AddChild(new SymbolScope(SymbolScope::Block));
    Declare(block, "m", &local);

    const SymbolScope* found = nullptr;
    EXPECT_EQ(block->Find(String("m"), &found, false), &local);
    EXPECT_EQ(found, block);
    EXPECT_EQ(function->Find(String("m"), &found, false), &member) << "after the block the member";
    EXPECT_EQ(found, klass);
    EXPECT_EQ(function->Find(String("b"), &found, false), &baseMember) << "base members before the namespace";
    EXPECT_EQ(found, base);
    EXPECT_EQ(tree.global->Find(String("C"), &found, false), &classNode) << "named child scopes give their owner";
    EXPECT_EQ(found, klass);
    EXPECT_EQ(klass->Find(String("b"), &found, true), &baseMember);
    // "C" is filed with the global scope as the name of a child, not inside the class, so a search
    // that does not go on to the parent cannot see it.
    EXPECT_EQ(klass->Find(String("C"), &found, true), nullptr) << "restricted to the scope and its bases";
    EXPECT_EQ(block->Find(String("nothing"), &found, false), nullptr);
}

TEST(SymbolScope, SelfNameFindsTheOwner)
{
    ScopeTree tree;
    AstNode instance(AST_STRUCT, kScopeHere);
    SymbolScope* scope = tree.Named(tree.global, SymbolScope::Struct, "optional", &instance);
    // The parent still files this scope under "optional". The longer name exists only in selfName,
    // and no symbol is declared, so both look-ups can reach the owner only through that field.
    scope->selfName = "optional<int>";
    EXPECT_EQ(scope->Find(String("optional<int>"), nullptr, false), &instance);
    EXPECT_EQ(scope->FindLocal(String("optional<int>"), false, false), &instance);
}

TEST(SymbolScope, EnclosingAggregateStopsAtStaticFunctions)
{
    ScopeTree tree;
    AstNode classNode(AST_CLASS, kScopeHere);
    AstNode method(AST_FUNC, kScopeHere);
    AstNode staticMethod(AST_FUNC, kScopeHere);
    staticMethod.qualifiers = QualStatic;
    SymbolScope* klass = tree.Named(tree.global, SymbolScope::Class, "C", &classNode);
    SymbolScope* arguments = klass->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
    body->owner = &method;
    SymbolScope* block = body->AddChild(new SymbolScope(SymbolScope::Block));
    EXPECT_EQ(block->EnclosingAggregate(false), klass);
    // Only the owner changes, so the static qualifier on that node is what ends the walk. Passing
    // true lets the walk go on past a static function to the class.
    body->owner = &staticMethod;
    EXPECT_EQ(block->EnclosingAggregate(false), nullptr);
    EXPECT_EQ(block->EnclosingAggregate(true), klass);
    EXPECT_EQ(tree.global->EnclosingAggregate(true), nullptr);
}

TEST(SymbolScope, RelationsAndKinds)
{
    ScopeTree tree;
    SymbolScope* a = tree.Named(tree.global, SymbolScope::Class, "A", nullptr);
    SymbolScope* b = tree.Named(tree.global, SymbolScope::Class, "B", nullptr);
    SymbolScope* c = tree.Named(tree.global, SymbolScope::Class, "C", nullptr);
    b->base = a;
    c->base = b;
    // The receiver is the base and the argument the derived scope, the opposite of how the call
    // reads: c leads through b to a. A scope also counts as derived from itself.
    EXPECT_TRUE(a->DerivesFrom(c));
    EXPECT_TRUE(c->DerivesFrom(c));
    EXPECT_FALSE(c->DerivesFrom(a));
    SymbolScope* loop = c->AddChild(new SymbolScope(SymbolScope::Loop));
    // The argument order is turned round here too: this asks whether loop lies inside c. Any depth
    // counts, as the global scope shows.
    EXPECT_TRUE(c->IsInside(loop));
    EXPECT_TRUE(tree.global->IsInside(loop));
    EXPECT_FALSE(loop->IsInside(c));
    EXPECT_TRUE(loop->IsLocal());
    EXPECT_TRUE(c->IsAggregate());
    EXPECT_TRUE(tree.global->IsGlobal());
    EXPECT_FALSE(loop->IsGlobal());
}

TEST(SymbolScope, AppendPathJoinsNamedNamespacesAndAggregates)
{
    ScopeTree tree;
    SymbolScope* n = tree.Named(tree.global, SymbolScope::Namespace, "N", nullptr);
    SymbolScope* c = tree.Named(n, SymbolScope::Class, "C", nullptr);
    SymbolScope* function = c->AddChild(new SymbolScope(SymbolScope::Function));
    StringBuilder path;
    // The unnamed function adds nothing and the global scope leaves no leading separator, so only
    // N and C appear, outermost first.
    function->AppendPath(path);
    EXPECT_STREQ(path.CStr(), "N::C");
}

TEST(SymbolScope, DestructionReleasesTheWholeTree)
{
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    global->AddRef();
    SymbolScope* kept = global->AddChild(new SymbolScope(SymbolScope::Block));
    kept->AddRef();                          // someone else holds it too
    global->AddNamedChild(String("N"), new SymbolScope(SymbolScope::Namespace))
        ->AddChild(new SymbolScope(SymbolScope::Block));
    // This drops the only reference to the root. The tree then gives up its reference to kept,
    // leaving the one taken above, so the count can still be read before the last Release.
    global->Release();
    EXPECT_EQ(RefCounted::StrongCount(kept), 1);
    kept->Release();
}

TEST(SymbolScope, TheParserFindsNamesFromTheirOwnScope)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("int g; class C { int m; void f() { int l; l = m + g; } }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* sum = FindKind(program.get(), AST_OP_ADD);
    ASSERT_NE(sum, nullptr);
    AstNode* out = nullptr;
    AstNode* m = const_cast<AstNode*>(sum->Child(0));
    AstNode* g = const_cast<AstNode*>(sum->Child(1));
    EXPECT_EQ(m->FindDeclaration(out)->kind, AST_VAR_DECL);
    // For a plain name the out argument is the identifier itself; the declaration is the return
    // value.
    EXPECT_EQ(out, m);
    EXPECT_EQ(m->FindDeclaration(out)->scope->kind, SymbolScope::Class);
    EXPECT_EQ(g->FindDeclaration(out)->scope->kind, SymbolScope::Global);
}

// LookupDeclaration copies the name and answers the declaration found from
// the identifier's own scope outward, with the scope that holds it.
TEST(SymbolScope, AnIdentifierLooksUpItsNameAndTheScopeThatDeclaresIt)
{
    RecordingParser recorder;
    // Addition groups to the left, so this is (m + g) + z: the first match is the outer sum, with
    // z on its right and m + g on its left. z is declared nowhere, yet the parse succeeds and only
    // the look-up comes back empty.
    AstPtr program = recorder.Parse("int g; class C { int m; void f() { int l; l = m + g + z; } }");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* outer = FindKind(program.get(), AST_OP_ADD);
    ASSERT_NE(outer, nullptr);
    const AstNode* inner = outer->Child(0);
    ASSERT_EQ(inner->kind, AST_OP_ADD);
    const struct {
        AstNode* identifier;
        const char* name;
        int32_t scopeKind;          // -1: nothing found
    } rows[] = {
        {const_cast<AstNode*>(inner->Child(0)), "m", SymbolScope::Class},
        {const_cast<AstNode*>(inner->Child(1)), "g", SymbolScope::Global},
        {const_cast<AstNode*>(outer->Child(1)), "z", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        String name;
        SymbolScope* scope = nullptr;
        AstNode* found = row.identifier->LookupDeclaration(name, scope);
        // Checked before the branch for a miss, because z must have its name copied out even
        // though no declaration is found.
        EXPECT_STREQ(name.CStr(), row.name);
        if (row.scopeKind < 0) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind, AST_VAR_DECL);
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(scope->kind, row.scopeKind);
        EXPECT_EQ(found->scope, scope);
    }
}

}  // namespace
