// Identifiers on hand-built scopes: binding, access checks, folding into
// constants, and the words that load a value or push an address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// Error texts print the second number first, so this position appears as "9:4:" in the expected
// messages.
const SourceLocation kIdentWhere{4, 9, String("i.script")};

// A class with a method whose frame is entered for code generation: the
// arguments scope, then the body. Nodes made here are freed with it.
class IdentifierScopes : public ::testing::Test {
protected:
    IdentifierScopes()
    {
        // This reference is held until the destructor's Release, which keeps the scope tree alive
        // for the whole test.
        global->AddRef();
        compiler.fusion = 0;                    // the listings show the identifiers' own words
        method->qualifiers = QualMethod;
        // Checks on `this` go through the body's owner: tests change the method's qualifiers, or
        // give another body a static owner, to make them fail.
        body->owner = method;
    }
    ~IdentifierScopes() override
    {
        // The nodes go first, while the scopes they point to and the engine are still alive.
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    SymbolScope* Named(SymbolScope* parent, int32_t kind, const char* name)
    {
        SymbolScope* scope = parent->AddNamedChild(String(name), new SymbolScope(kind));
        scope->name = name;
        return scope;
    }
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    // "type name [= initialiser];" declared in scope; the list is kept.
    AstNode* Variable(SymbolScope* scope, const char* name, AstNode* typeNode, AstNode* initialiser = nullptr)
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kIdentWhere));
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kIdentWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kIdentWhere, String(name)));
        if (initialiser)
            declaration->AddChild(initialiser);
        // The name is now visible to lookups but has no storage. Local allocates it in the frame,
        // and tests of members and globals set codePosition by hand.
        declaration->scope = scope;
        scope->symbols.FindOrAdd(String(name)).Value() = declaration;
        return declaration;
    }
    // A local of the method's body, allocated in its frame (after Enter).
    AstNode* Local(const char* name, AstNode* typeNode)
    {
        AstNode* declaration = Variable(body, name, typeNode);
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
        return declaration;
    }
    // A local of a custom type (the type node answers it).
    AstNode* TypedLocal(const char* name, DataType* type, uint64_t qualifiers = 0)
    {
        AstCustomType* typeNode = NewAstNode<AstCustomType>(AST_TYPE_ARRAY_REF, kIdentWhere);
        typeNode->builtType = QualType(type, qualifiers);
        return Local(name, typeNode);
    }
    AstIdent* Use(const char* name, SymbolScope* where)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kIdentWhere, String(name));
        ident->scope = where;
        Keep(ident);
        return ident;
    }
    // Resolve also returns true for a name it can't find, so the target is checked separately.
    AstIdent* Bound(const char* name, SymbolScope* where)
    {
        AstIdent* ident = Use(name, where);
        EXPECT_TRUE(ident->Resolve(context));
        EXPECT_NE(ident->GetTarget(), nullptr) << name;
        return ident;
    }
    void Enter()
    {
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        start = compiler.CodeSize();
    }
    // Code of the use, from the mark on.
    std::string Load(AstIdent* ident)
    {
        const int32_t mark = compiler.CodeSize();
        // The loaded value stays on the type stack. A test that wants its next load at the same
        // depth must call PopLocal first.
        EXPECT_TRUE(ident->GenerateCode(compiler)) << engine.Messages();
        return ListCode(compiler, mark);
    }
    // A value of 4 bytes pushed by other code: the stack grows under the frame.
    void PushTemporary()
    {
        // The emitted word and the recorded int go together: frameOffset grows by 4, and later
        // operands for locals grow by one word.
        compiler.Emit(VmWord(VmOp::push_iconst, 0));
        compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindInt)));
    }
    DataType* Struct(int32_t size, int32_t copyFunction)
    {
        DataType* type = new DataType();
        type->kind = DataType::KindStruct;
        type->size = size;
        type->alignment = 4;
        type->copyFunction = copyFunction;
        type->name = String("Pair");
        // The caller must use the returned type, which is the one the compiler has registered.
        return compiler.RegisterType(type);
    }

    std::vector<AstNode*> nodes;                // first: the members below keep nodes
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    ResolveContext context;
    // Each scope is the parent of the next, so a lookup from body climbs through the arguments and
    // Actor to global. The initialisers use the members above them, so this order has to stay.
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* actor = Named(global, SymbolScope::Class, "Actor");
    SymbolScope* arguments = actor->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
    AstNode* method = Keep(NewAstNode<AstFunc>(AST_FUNC, kIdentWhere));
    int32_t start = 0;
};

AstNode* ConstInt(int32_t value)
{
    AstNode* constant = NewAstNode<AstConstInt>(AST_CONST_INT, kIdentWhere);
    constant->value = uint32_t(value);
    // Marked as resolved by hand, because the constant is attached without going through Resolve.
    constant->SetFlags(NodeResolved);
    return constant;
}

AstNode* IntType(uint64_t qualifiers = 0)
{
    AstNode* type = NewAstNode<AstTypeInt>(kIdentWhere);
    // Const and access qualifiers sit on the type node, not on the declaration.
    type->qualifiers = qualifiers;
    return type;
}

TEST_F(IdentifierScopes, AConstIntFoldsIntoItsValueAndLoadsNothing)
{
    Variable(global, "kLimit", IntType(QualConst), ConstInt(5));
    AstNode* statement = Keep(NewAstNode<AstNode>(AST_EXPR, kIdentWhere));
    // Not passed to Keep, because it belongs to the statement and the fold puts a constant in its
    // place. Folding is called on the parent for the same reason: the parent's child is what
    // changes.
    AstIdent* use = NewAstNode<AstIdent>(AST_IDENT, kIdentWhere, String("kLimit"));
    use->scope = body;
    statement->AddChild(use);
    ASSERT_TRUE(use->Resolve(context));
    // The truth is known before folding: 5 is not zero, so the answer is 1.
    EXPECT_EQ(use->ConstantTruth(compiler), 1);
    const int32_t before = compiler.CodeSize();
    EXPECT_TRUE(statement->FoldConstants(compiler));
    ASSERT_EQ(statement->Child(0)->kind, AST_CONST_INT);
    EXPECT_EQ(statement->Child(0)->value, 5u);
    EXPECT_EQ(compiler.CodeSize(), before);
    // With no name left to replace, the second pass reports no change, which is what ends a loop
    // that folds until nothing changes.
    EXPECT_FALSE(statement->FoldConstants(compiler));
}

TEST_F(IdentifierScopes, AConstantThatIsAssignedToStaysANameForTheStoresError)
{
    Variable(global, "kLimit", IntType(QualConst), ConstInt(5));
    // In each of these kinds child 0 is the operand written to. Folding it would leave a bare 5 as
    // the target, and the store could no longer name the constant in its error.
    for (uint16_t kind : {uint16_t(AST_OP_ASSIGN), uint16_t(AST_OP_ADD_ASSIGN), uint16_t(AST_UOP_PREINC)}) {
        AstNode* store = Keep(NewAstNode<AstNode>(kind, kIdentWhere));
        AstIdent* use = NewAstNode<AstIdent>(AST_IDENT, kIdentWhere, String("kLimit"));
        use->scope = body;
        store->AddChild(use);
        if (kind != AST_UOP_PREINC)
            store->AddChild(ConstInt(3));
        ASSERT_TRUE(use->Resolve(context));
        EXPECT_FALSE(store->FoldConstants(compiler)) << kind;
        EXPECT_EQ(store->Child(0), use);
    }
    // The same constant on the right of an assignment is only read, so here it does fold.
    AstNode* read = Keep(NewAstNode<AstNode>(AST_OP_ASSIGN, kIdentWhere));
    read->AddChild(ConstInt(0));
    AstIdent* source = NewAstNode<AstIdent>(AST_IDENT, kIdentWhere, String("kLimit"));
    source->scope = body;
    read->AddChild(source);
    ASSERT_TRUE(source->Resolve(context));
    EXPECT_TRUE(read->FoldConstants(compiler));
    EXPECT_EQ(read->Child(1)->kind, AST_CONST_INT);
}

TEST_F(IdentifierScopes, AnEnumItemFoldsIntoAnIntOfTheItemsType)
{
    DataType* color = new DataType();
    // The enum's type has the int kind but is a DataType of its own, so the checks below can tell
    // it from the builtin int.
    color->kind = DataType::KindInt;
    color->size = color->alignment = 4;
    color->name = String("Color");
    color = compiler.RegisterType(color);
    AstEnumItem* red = static_cast<AstEnumItem*>(Keep(NewAstNode<AstEnumItem>(AST_ENUM_ITEM, kIdentWhere, String("Red"))));
    red->AddChild(ConstInt(3));
    red->itemType = QualType(color);
    red->scope = global;
    global->symbols.FindOrAdd(String("Red")).Value() = red;
    AstNode* statement = Keep(NewAstNode<AstNode>(AST_EXPR, kIdentWhere));
    AstIdent* use = NewAstNode<AstIdent>(AST_IDENT, kIdentWhere, String("Red"));
    use->scope = body;
    statement->AddChild(use);
    ASSERT_TRUE(use->Resolve(context));
    EXPECT_TRUE(statement->FoldConstants(compiler));
    AstNode* folded = statement->Child(0);
    ASSERT_EQ(folded->kind, AST_CONST_INT);
    EXPECT_EQ(folded->value, 3u);
    // The constant keeps the enum's type beside the value 3, so the result type after folding is
    // still Color and not plain int.
    EXPECT_EQ(static_cast<AstConstInt*>(folded)->constType, color);
    QualType type;
    EXPECT_EQ(folded->GetResultType(type, compiler).type, color);
}

TEST_F(IdentifierScopes, ProtectedReachesDerivedClassesAndPrivateDoesNot)
{
    SymbolScope* base = Named(global, SymbolScope::Class, "Pawn");
    ASSERT_TRUE(actor->SetBase(base));
    AstNode* health = Variable(base, "health", IntType(QualProtected));
    AstIdent* use = Bound("health", body);
    EXPECT_TRUE(use->BuildTypes(compiler)) << engine.Messages();
    // The type node is child 0 of the declaration list. Changing it after the name was bound works
    // because BuildTypes reads the access again on each call.
    health->parent->Child(0)->qualifiers = QualPrivate;
    EXPECT_FALSE(use->BuildTypes(compiler));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "9:4: `health' not accessible");
    // Cleared so that the empty check below covers only the use inside Pawn.
    engine.errors.clear();
    // This use sits in the declaring class itself, where a private member is accessible.
    AstIdent* inside = Bound("health", base);
    EXPECT_TRUE(inside->BuildTypes(compiler));
    EXPECT_TRUE(engine.errors.empty());
    SymbolScope* block = global->AddChild(new SymbolScope(SymbolScope::Block));
    block->base = base;                         // found, but from outside every class
    EXPECT_FALSE(Bound("health", block)->BuildTypes(compiler));
}

TEST_F(IdentifierScopes, ANameFoundNowhereIsReported)
{
    AstIdent* use = Use("nowhere", body);
    // An unknown name does not fail resolution. It stays without a target and without the resolved
    // flag, and BuildTypes is the pass that reports it.
    ASSERT_TRUE(use->Resolve(context));
    EXPECT_EQ(use->GetTarget(), nullptr);
    EXPECT_FALSE(use->HasFlags(NodeResolved));
    EXPECT_FALSE(use->BuildTypes(compiler));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "9:4: symbol not found: `nowhere'");
}

TEST_F(IdentifierScopes, AVariableUsedAsItsOwnTypeIsRecursion)
{
    AstIdent* typeName = NewAstNode<AstIdent>(AST_IDENT, kIdentWhere, String("self"));
    typeName->scope = body;
    // The identifier becomes the type of the variable it names, so looking it up leads back to its
    // own declaration. Resolve has to fail here instead of binding.
    Variable(body, "self", typeName);
    EXPECT_FALSE(typeName->Resolve(context));
    EXPECT_EQ(typeName->GetTarget(), nullptr);
}

// The temporaries are the total above the frame, not the number a row adds. Nothing pops them
// between rows, so the rows must be in ascending order.
struct LongDepthRow {
    int32_t temporaries;
    const char* listing;
};

TEST_F(IdentifierScopes, ALongLocalLoadsThroughItsBuiltinAtAnyDepth)
{
    Enter();
    Local("count", IntType());
    Local("total", NewAstNode<AstTypeLong>(kIdentWhere));
    // The int ends at byte 4 and the long at byte 12 of a 12-byte frame. With one temporary the
    // operand is (12 + 4 - 12) / 4 = 1.
    AstIdent* total = Bound("total", body);
    // e = 12, B = 12: k = d / 4.
    constexpr LongDepthRow kRows[] = {
        {0, "push_iconst 0; bcall \"*LPUSH64\""},
        {1, "push_iconst 1; bcall \"*LPUSH64\""},
        {3, "push_iconst 3; bcall \"*LPUSH64\""},
    };
    for (const LongDepthRow& row : kRows) {
        // frameOffset counts only the bytes above the locals. It goes from 0 to 4 to 12, so the
        // three rows push none, one and two temporaries.
        while (compiler.frameOffset < row.temporaries * 4)
            PushTemporary();
        EXPECT_EQ(Load(total), row.listing) << row.temporaries;
        EXPECT_EQ(compiler.localTypes.Last().Kind(), DataType::KindLong);
        // Takes the loaded long off again, or its 8 bytes would count as two temporaries in the
        // next row.
        compiler.PopLocal(true);
    }
    AstIdent* count = Bound("count", body);
    EXPECT_EQ(Load(count), "lpush32 5");                // e = 4 under 12 bytes of temporaries: (12 + 12 - 4) / 4
}

TEST_F(IdentifierScopes, StringAndStructLocalsCopyTheirValue)
{
    Enter();
    Local("title", NewAstNode<AstTypeString>(kIdentWhere));
    TypedLocal("pair", Struct(8, 1), QualNeedsDestruction);
    TypedLocal("plain", Struct(12, -1));
    // The 8 bytes of pair and the 12 of plain lie above title, which gives (8 + 12) / 4 = 5.
    EXPECT_EQ(Load(Bound("title", body)), "push_iconst 5; bcall \"*LPUSHSTR\"");
    compiler.PopLocal(true);
    const std::string copied = Load(Bound("pair", body));
    // Two zeroed words are pushed for the copy. The source is then 5 words down, 12 bytes of plain
    // plus the 8 just pushed, and the copy is 1 down, below the source address. The text is cut
    // before the call, so the call's own operand is not compared.
    EXPECT_EQ(copied.substr(0, copied.find("; call")), "pushz_raw 2; lpushadr 5; lpushadr 1");
    EXPECT_NE(copied.find("; call "), std::string::npos);
    // The call leaves both addresses on the stack, and the last instruction removes them so that
    // only the copy remains.
    EXPECT_EQ(copied.substr(copied.rfind(';') + 2), "pop 2");
    compiler.PopLocal(true);
    // A struct registered with -1 as its copy function is copied as 12 raw bytes. It is the last
    // local, so after 3 words are pushed for the copy the source is 3 words down.
    EXPECT_EQ(Load(Bound("plain", body)), "push_raw 3; lpushadr 3; lpushadr 1; pcopy 12");
    EXPECT_EQ(compiler.localTypes.Last().Size(), 12);
}

TEST_F(IdentifierScopes, AnAddressTakenLocalIsMarkedAfterItsLoad)
{
    Enter();
    AstNode* shared = Local("shared", IntType());
    // Set on the declaration itself, unlike const and access, which the other tests put on the
    // type node.
    shared->qualifiers |= QualAddressTaken;
    // The address pushed after the load is popped at once, so the loaded word is on top again for
    // the code that follows.
    EXPECT_EQ(Load(Bound("shared", body)), "lpush32 0; lpushadr 0; pop 1");
}

TEST_F(IdentifierScopes, MembersAndGlobalsLoadThroughTheirAddress)
{
    AstNode* speed = Variable(actor, "speed", NewAstNode<AstTypeFloat>(kIdentWhere));
    // Set by hand, as no class layout runs here. It returns as the 8 added to the object's
    // address, just as level's 16 returns in gload32.
    speed->codePosition = 8;
    AstNode* level = Variable(global, "level", IntType());
    level->codePosition = 16;
    Enter();
    // The interpreter loads a float's bits as an int's.
    EXPECT_EQ(Load(Bound("speed", body)), "pushthis_adr; aadd_iconst 8; push_iconst 0; pload32 1");
    EXPECT_EQ(Load(Bound("level", body)), "gload32 16");
    // No position is set for this one, so generating its load must fail with an error and not use
    // a meaningless address.
    Variable(global, "late", IntType());
    EXPECT_FALSE(Bound("late", body)->GenerateCode(compiler));
    EXPECT_EQ(engine.errors.back(), "9:4: variable used before allocated: late");
}

TEST_F(IdentifierScopes, AMethodNamedWithoutACallIsADelegate)
{
    AstFunc* tick = static_cast<AstFunc*>(Keep(NewAstNode<AstFunc>(AST_FUNC, kIdentWhere)));
    tick->qualifiers = QualMethod | QualVirtual;
    tick->vtableSlot = 3;
    tick->scope = actor;
    actor->symbols.FindOrAdd(String("Tick")).Value() = tick;
    Enter();
    // A delegate takes two words. The first is reserved and then filled by lstore32 with the word
    // for the method, and the object's address is pushed above it.
    EXPECT_EQ(Load(Bound("Tick", body)), "pushz_raw 1; push_iconst 7; lstore32 1; pushthis_adr");

    SymbolScope* point = Named(global, SymbolScope::Struct, "Point");
    SymbolScope* pointBody = point->AddChild(new SymbolScope(SymbolScope::Function));
    // The same function is entered under a struct, so only the kind of the enclosing scope differs
    // from the case that works.
    pointBody->symbols.FindOrAdd(String("Tick")).Value() = tick;
    EXPECT_FALSE(Bound("Tick", pointBody)->GenerateCode(compiler));
    EXPECT_EQ(engine.errors.back(), "9:4: delegates can only be used with classes");

    AstNode* spawn = Keep(NewAstNode<AstFunc>(AST_FUNC, kIdentWhere));
    spawn->qualifiers = QualStatic;
    SymbolScope* staticBody = actor->AddChild(new SymbolScope(SymbolScope::Function));
    // The static owner is what makes this body fail: it lies inside Actor like the first one, but
    // has no object to bind.
    staticBody->owner = spawn;
    EXPECT_FALSE(Bound("Tick", staticBody)->GenerateCode(compiler));
    EXPECT_EQ(engine.errors.back(), "9:4: this not accessible - can't create delegate");
}

TEST_F(IdentifierScopes, AConstVariableIsStoredOnlyByItsOwnInitialisation)
{
    Enter();
    Local("fixed", IntType(QualConst));
    AstIdent* store = Bound("fixed", body);
    EXPECT_FALSE(store->GenerateStore(compiler, 0, 0));
    EXPECT_EQ(engine.errors.back(), "9:4: cannot modify constant");
    const int32_t mark = compiler.CodeSize();
    AstIdent* initialisation = Bound("fixed", body);
    // The mark goes on this one use, not on the declaration, so other uses of the constant are
    // still refused.
    initialisation->qualifiers |= QualReturnTarget;
    EXPECT_TRUE(initialisation->GenerateStore(compiler, 0, 0));
    // The only local is one word and nothing lies above it, so its address operand is (4 + 0 - 4)
    // / 4 = 0.
    EXPECT_EQ(ListCode(compiler, mark), "lpushadr 0");
    EXPECT_TRUE(compiler.localTypes.Last().IsReference());
    // A first argument of 1 is accepted as well, even though this use has no mark.
    EXPECT_TRUE(Bound("fixed", body)->GenerateStore(compiler, 1, 0));
}

TEST_F(IdentifierScopes, StoresPushTheVariablesAddress)
{
    AstNode* speed = Variable(actor, "speed", NewAstNode<AstTypeFloat>(kIdentWhere));
    speed->codePosition = 8;
    AstNode* level = Variable(global, "level", IntType());
    level->codePosition = 16;
    Enter();
    std::string listing;
    // One mark covers both stores. A store pushes only the address, with no load, and neither
    // address depends on the stack depth, so the second is unaffected by the first.
    const int32_t mark = compiler.CodeSize();
    ASSERT_TRUE(Bound("speed", body)->GenerateStore(compiler, 0, 0));
    ASSERT_TRUE(Bound("level", body)->GenerateStore(compiler, 0, 0));
    EXPECT_EQ(ListCode(compiler, mark), "pushthis_adr; aadd_iconst 8; gloadadr 16");
    // Making the method const turns the object's fields read-only, so the store to speed that
    // worked above now fails.
    method->qualifiers = QualMethod | QualConst;
    EXPECT_FALSE(Bound("speed", body)->GenerateStore(compiler, 0, 0));
    EXPECT_EQ(engine.errors.back(), "9:4: this is const");
}

}  // namespace
