// Names and scopes on hand-built scope trees: shadowing, bases and super,
// global paths, template self names, operator look-up, frame slots, the
// enclosing aggregate, qualified texts and the resolution of a qualified name.
#include <gtest/gtest.h>

#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::TestEngine;

const SourceLocation kNameWhere{2, 5, String("n.script")};

// Scopes under one global scope and the nodes declared in them; both freed
// with the fixture.
class NameScopes : public ::testing::Test {
protected:
    // global already exists here, because default member initializers run before the constructor
    // body. The destructor gives this reference back.
    NameScopes() { global->AddRef(); }
    // The nodes go first, while the scopes they point to still exist; releasing global then lets
    // go of the tree.
    ~NameScopes() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    // The parent files the scope under its name without a symbol being declared for it, and that
    // is enough for a path such as Game::limit to pass through it. The scope's own name is set
    // separately, for building qualified texts.
    SymbolScope* Named(SymbolScope* parent, int32_t kind, const char* name, AstNode* owner = nullptr)
    {
        SymbolScope* scope = parent->AddNamedChild(String(name), new SymbolScope(kind));
        scope->name = name;
        scope->owner = owner;
        return scope;
    }
    SymbolScope* Unnamed(SymbolScope* parent, int32_t kind) { return parent->AddChild(new SymbolScope(kind)); }
    // Hands the node to the destructor. Keep a node once only, and never a child of a kept node,
    // or it would be deleted twice.
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    // The table entry is found or added and then overwritten, so declaring a name twice in one
    // scope leaves the later node in the table. The earlier one is still freed through nodes.
    AstNode* DeclareIn(SymbolScope* scope, const char* name, uint16_t kind = AST_VAR_DECL)
    {
        AstNode* node = Keep(NewAstNode<AstNode>(kind, kNameWhere));
        node->scope = scope;
        scope->symbols.FindOrAdd(String(name)).Value() = node;
        return node;
    }
    // A qualified name of the parts (an empty part: the leading "::").
    AstScopeRes* Path(SymbolScope* scope, std::initializer_list<const char*> parts)
    {
        AstScopeRes* path = NewAstNode<AstScopeRes>(AST_OP_SCOPE_RES, kNameWhere);
        path->scope = scope;
        for (const char* part : parts) {
            AstText* text = *part ? NewAstNode<AstText>(AST_IDENT, kNameWhere, String(part))
                                  : NewAstNode<AstText>(AST_NONE, kNameWhere);
            text->scope = scope;
            path->AddChild(text);
        }
        // Only the path is kept. Its parts are its children and go with it, or earlier when
        // Resolve turns the path into a plain identifier.
        Keep(path);
        return path;
    }
    // static? op(leftKeyword, rightKeyword), declared as an operator of scope.
    AstFunc* Operator(SymbolScope* scope, const char* name, std::initializer_list<uint16_t> parameterKinds)
    {
        AstFunc* function = NewAstNode<AstFunc>(AST_FUNC, kNameWhere);
        function->AddChild(NewAstNode<AstTypeBool>(kNameWhere));
        function->AddChild(NewAstNode<AstText>(AST_IDENT, kNameWhere, String(name)));
        AstNode* parameters = function->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kNameWhere));
        // A kind other than AST_TYPE_INT gives a float parameter, so int and float are the two
        // kinds a test can ask for.
        for (uint16_t kind : parameterKinds) {
            AstNode* parameter = parameters->AddChild(NewAstNode<AstArg>(AST_ARG, kNameWhere));
            parameter->AddChild(kind == AST_TYPE_INT ? static_cast<AstNode*>(NewAstNode<AstTypeInt>(kNameWhere))
                                                     : NewAstNode<AstTypeFloat>(kNameWhere));
            parameter->AddChild(NewAstNode<AstText>(AST_IDENT, kNameWhere, String("v")));
        }
        // No equal signature is looked for here, which lets a test declare the same operator twice
        // and make the choice ambiguous.
        scope->operators.Add(function);
        Keep(function);
        return function;
    }
    QualType Type(int32_t kind) { return QualType(engine.Compiler().BuiltinType(kind)); }

    TestEngine engine;
    ResolveContext context;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    std::vector<AstNode*> nodes;
};

// Look-up climbs from the scope asked towards global. The block finds its own entry at once; body
// lies outside the block, so it passes its arguments scope and reaches the class. The out
// parameter reports the scope that held the match, not the one that was asked.
TEST_F(NameScopes, ALocalHidesAMemberInsideItsBlockOnly)
{
    SymbolScope* actor = Named(global, SymbolScope::Class, "Actor");
    AstNode* member = DeclareIn(actor, "health");
    SymbolScope* arguments = Unnamed(actor, SymbolScope::Arguments);
    SymbolScope* body = Unnamed(arguments, SymbolScope::Function);
    SymbolScope* block = Unnamed(body, SymbolScope::Block);
    AstNode* local = DeclareIn(block, "health");
    const SymbolScope* found = nullptr;
    EXPECT_EQ(block->Find(String("health"), &found, false), local);
    EXPECT_EQ(found, block);
    EXPECT_EQ(body->Find(String("health"), &found, false), member);
    EXPECT_EQ(found, actor);
}

TEST_F(NameScopes, AClassMemberComesBeforeItsBaseAndSuperReachesTheBase)
{
    SymbolScope* base = Named(global, SymbolScope::Class, "Base");
    SymbolScope* derived = Named(global, SymbolScope::Class, "Derived");
    ASSERT_TRUE(derived->SetBase(base));
    // A class cannot become its own base, which would make the climb through bases endless. The
    // refused call leaves the earlier base in place.
    EXPECT_FALSE(derived->SetBase(derived));
    EXPECT_EQ(derived->base, base);
    AstNode* inBase = DeclareIn(base, "speed");
    AstNode* own = DeclareIn(derived, "speed");
    SymbolScope* body = Unnamed(Unnamed(derived, SymbolScope::Arguments), SymbolScope::Function);
    EXPECT_EQ(body->Find(String("speed"), nullptr, false), own);
    // The plain name stops at the derived member, so super is what gets past it to the hidden one.
    EXPECT_EQ(FindQualifiedPath(body, Path(body, {"super", "speed"}), 0, 0), inBase);
    // Declared after SetBase on purpose: the base is searched at look-up time, so members added
    // later are found too.
    AstNode* onlyInBase = DeclareIn(base, "mass");
    EXPECT_EQ(body->Find(String("mass"), nullptr, false), onlyInBase);
}

// Both scopes declare limit, so the result tells where the search began. The plain name climbs
// from the block and stops at Game, while the empty first part skips Game and yields the outer
// node. In the last check Game itself is found by climbing, and limit is then taken inside it.
TEST_F(NameScopes, ALeadingDoubleColonStartsAtTheGlobalScope)
{
    AstNode* outer = DeclareIn(global, "limit");
    SymbolScope* game = Named(global, SymbolScope::Namespace, "Game");
    AstNode* inner = DeclareIn(game, "limit");
    SymbolScope* block = Unnamed(Unnamed(game, SymbolScope::Function), SymbolScope::Block);
    EXPECT_EQ(block->Find(String("limit"), nullptr, false), inner);
    AstScopeRes* path = Path(block, {"", "limit"});
    ASSERT_TRUE(path->Resolve(context));
    EXPECT_EQ(path->GetTarget(), outer);
    EXPECT_EQ(FindQualifiedPath(block, Path(block, {"Game", "limit"}), 0, 0), inner);
}

// The self name is never entered as a symbol. It matches through selfName and gives the scope's
// owner, so the scope needs an owner for this to work. FindLocal reaches it as well, although it
// is asked on the unnamed body inside the box.
TEST_F(NameScopes, ATemplateInstancesSelfNameGivesItsOwner)
{
    AstNode* instance = Keep(NewAstNode<AstNode>(AST_STRUCT, kNameWhere));
    SymbolScope* box = Named(global, SymbolScope::Struct, "Box", instance);
    box->selfName = String("Box<int>");
    SymbolScope* body = Unnamed(box, SymbolScope::Function);
    EXPECT_EQ(body->Find(String("Box<int>"), nullptr, false), instance);
    EXPECT_EQ(body->FindLocal(String("Box<int>"), false, true), instance);
}

// Operators are matched on the exact kinds of their operands, and both no match and more than one
// match give null. A caller therefore cannot tell a missing operator from an ambiguous one by the
// result alone.
TEST_F(NameScopes, AnOperatorIsChosenOnlyWhenExactlyOneMatches)
{
    SymbolScope* vector = Named(global, SymbolScope::Struct, "Vector");
    const QualType intType = Type(DataType::KindInt);
    const QualType floatType = Type(DataType::KindFloat);
    ScriptCompiler& compiler = engine.Compiler();
    EXPECT_EQ(vector->FindBinaryOperator(compiler, String("+"), intType, floatType), nullptr);
    AstFunc* plus = Operator(vector, "+", {AST_TYPE_INT, AST_TYPE_FLOAT});
    Operator(vector, "+", {AST_TYPE_FLOAT, AST_TYPE_FLOAT});
    // Unary and binary minus share a name and a list; the number of parameters tells them apart.
    AstFunc* negate = Operator(vector, "-", {AST_TYPE_INT});
    Operator(vector, "-", {AST_TYPE_INT, AST_TYPE_INT});
    // A const operand still matches: qualifiers do not take part in the comparison.
    EXPECT_EQ(vector->FindBinaryOperator(compiler, String("+"), QualType(intType.type, QualConst), floatType), plus);
    // Neither candidate fits (float, int): the operands are not swapped to fit (int, float), and
    // the int is not converted to fit (float, float).
    EXPECT_EQ(vector->FindBinaryOperator(compiler, String("+"), floatType, intType), nullptr);
    EXPECT_EQ(vector->FindUnaryOperator(compiler, String("-"), intType), negate);
    // A second (int, float) plus makes the pair that matched above ambiguous, so the same question
    // now gives null.
    Operator(vector, "+", {AST_TYPE_INT, AST_TYPE_FLOAT});
    EXPECT_EQ(vector->FindBinaryOperator(compiler, String("+"), intType, floatType), nullptr);
}

// AllocLocal returns the offset at which the local ends, not where it starts, and rounds sizes up
// to 4 bytes. A byte alone therefore ends at 4. After an int ending at 4, the 12-byte struct fills
// 4 to 16 and returns 16.
TEST_F(NameScopes, LocalsTakeWholeAlignedSlots)
{
    SymbolScope* body = Unnamed(global, SymbolScope::Function);
    EXPECT_EQ(body->AllocLocal(Type(DataType::KindByte), false), 4);
    SymbolScope* other = Unnamed(global, SymbolScope::Function);
    EXPECT_EQ(other->AllocLocal(Type(DataType::KindInt), false), 4);
    DataType triple;
    triple.kind = DataType::KindStruct;
    triple.size = 12;
    triple.alignment = 4;
    EXPECT_EQ(other->AllocLocal(QualType(&triple), false), 16);
    ASSERT_EQ(other->locals.count, 2);
    EXPECT_EQ(other->locals[1].end, 16);
    // A type without size takes no slot: the current end, 16, is returned again and no entry is
    // added to locals, so the count stays 2.
    DataType empty;
    empty.kind = DataType::KindStruct;
    EXPECT_EQ(other->AllocLocal(QualType(&empty), false), 16);
    EXPECT_EQ(other->locals.count, 2);
    EXPECT_EQ(other->scopeBytes, 16);
}

// The function scope's owner decides the answer: a static method hides the class from its body,
// unless the argument true asks for the class regardless. The block has no owner of its own, so
// the question climbs to body.
TEST_F(NameScopes, AStaticMethodHasNoEnclosingObject)
{
    SymbolScope* actor = Named(global, SymbolScope::Class, "Actor");
    AstNode* method = Keep(NewAstNode<AstNode>(AST_FUNC, kNameWhere));
    method->qualifiers = QualStatic;
    SymbolScope* body = Unnamed(Unnamed(actor, SymbolScope::Arguments), SymbolScope::Function);
    body->owner = method;
    SymbolScope* block = Unnamed(body, SymbolScope::Block);
    EXPECT_EQ(block->EnclosingAggregate(false), nullptr);
    EXPECT_EQ(block->EnclosingAggregate(true), actor);
    // The qualifiers change on the same node between two questions. The second answer follows
    // them, so nothing is remembered from the first.
    method->qualifiers = QualMethod | QualConst;
    EXPECT_EQ(block->EnclosingAggregate(false), actor);
    EXPECT_TRUE(block->InConstMethod());
}

// Function and block scopes add nothing to the text, so a name declared in the class and one
// declared in a block of its method read the same. The global scope adds no leading "::" either.
TEST_F(NameScopes, QualifiedTextsSkipUnnamedScopes)
{
    SymbolScope* engineScope = Named(global, SymbolScope::Namespace, "Engine");
    SymbolScope* actor = Named(engineScope, SymbolScope::Class, "Actor");
    SymbolScope* block = Unnamed(Unnamed(actor, SymbolScope::Function), SymbolScope::Block);
    AstText* tick = static_cast<AstText*>(Keep(NewAstNode<AstText>(AST_IDENT, kNameWhere, String("Tick"))));
    tick->scope = actor;
    EXPECT_STREQ(tick->QualifiedNameText().CStr(), "Engine::Actor::Tick");
    tick->scope = block;
    EXPECT_STREQ(tick->QualifiedNameText().CStr(), "Engine::Actor::Tick");
    EXPECT_STREQ(tick->QualifiedName(engine.Compiler()).CStr(), "Engine::Actor::Tick");
    tick->scope = global;
    // This compares the two pointers, not the characters: at global scope the result must share
    // the storage of the name itself.
    EXPECT_EQ(tick->QualifiedName(engine.Compiler()).CStr(), tick->name.CStr());
}

// The search ends at the nearest function scope, since a jump cannot leave its function. From the
// loop, the label in body is found and the one in the function around it is not. One node serves
// both labels, as only the look-up matters.
TEST_F(NameScopes, LabelsAreFoundUpToTheFunction)
{
    SymbolScope* outerBody = Unnamed(global, SymbolScope::Function);
    SymbolScope* body = Unnamed(outerBody, SymbolScope::Function);
    SymbolScope* loop = Unnamed(body, SymbolScope::Loop);
    AstNode* again = Keep(NewAstNode<AstNode>(AST_LABEL, kNameWhere));
    body->labels.FindOrAdd(String("again")).Value() = again;
    outerBody->labels.FindOrAdd(String("out")).Value() = again;
    EXPECT_EQ(loop->FindLabel(String("again")), again);
    EXPECT_EQ(loop->FindLabel(String("out")), nullptr);
}

// Resolve rewrites the path node in place: pointers to it stay valid, but its parts are gone
// afterwards. What later passes need is moved onto the node first, namely the last part's name and
// position, the target, and the scope that holds the target.
TEST_F(NameScopes, AResolvedQualifiedNameBecomesAQualifiedIdentifier)
{
    SymbolScope* game = Named(global, SymbolScope::Namespace, "Game");
    SymbolScope* rules = Named(game, SymbolScope::Class, "Rules");
    AstNode* limit = DeclareIn(rules, "limit");
    SymbolScope* block = Unnamed(global, SymbolScope::Block);
    AstScopeRes* path = Path(block, {"Game", "Rules", "limit"});
    // A column unlike the path's own 2 shows whose position survives: the result must report 9.
    path->Child(2)->position = SourceLocation{9, 4, String("n.script")};
    ASSERT_TRUE(path->Resolve(context));
    EXPECT_EQ(path->kind, AST_IDENT);
    EXPECT_EQ(path->ChildCount(), 0);
    EXPECT_EQ(path->GetTarget(), limit);
    EXPECT_STREQ(path->name.CStr(), "limit");
    EXPECT_EQ(path->position.column, 9);
    EXPECT_EQ(path->qualifiers & 0x8000, 0x8000u);
    EXPECT_EQ(path->innerScope, rules);
    EXPECT_TRUE(path->HasFlags(NodeResolved));
    EXPECT_TRUE(limit->HasFlags(NodeReferenced));

    // An unknown part is no failure here: Resolve still returns true and leaves the node with its
    // kind and its three children, so that it can be tried again. Callers have to look at the kind
    // to learn whether the name was found.
    AstScopeRes* missing = Path(block, {"Game", "Nothing", "limit"});
    ASSERT_TRUE(missing->Resolve(context));
    EXPECT_EQ(missing->kind, AST_OP_SCOPE_RES);
    EXPECT_EQ(missing->ChildCount(), 3);
}

// R is a symbol whose first child is an identifier aimed at the class node. The path follows that
// target to the node's scope and looks up limit there, which is why rulesNode->scope must be the
// class's own scope and not its parent.
TEST_F(NameScopes, ATypedefInAPathLeadsToWhatItNames)
{
    AstNode* rulesNode = Keep(NewAstNode<AstNode>(AST_CLASS, kNameWhere));
    SymbolScope* rules = Named(global, SymbolScope::Class, "Rules", rulesNode);
    rulesNode->scope = rules;
    AstNode* limit = DeclareIn(rules, "limit");
    AstNode* alias = DeclareIn(global, "R", AST_TYPEDEF);
    AstText* named = NewAstNode<AstText>(AST_IDENT, kNameWhere, String("Rules"));
    named->target = rulesNode;
    alias->AddChild(named);
    SymbolScope* block = Unnamed(global, SymbolScope::Block);
    EXPECT_EQ(FindQualifiedPath(block, Path(block, {"R", "limit"}), 0, 0), limit);
    // When the last argument names a qualifier that a node on the way carries, the walk stops and
    // returns that node. limit is not looked up, so the caller gets the template definition
    // itself.
    rulesNode->qualifiers = QualTemplateDefinition;
    EXPECT_EQ(FindQualifiedPath(block, Path(block, {"R", "limit"}), 0, QualTemplateDefinition), rulesNode);
}

}  // namespace

namespace {

// Walks the whole tree below the node. The null test is needed because child places may be empty.
int CountQualifiedIdentifiers(const AstNode* node)
{
    if (!node)
        return 0;
    int count = node->kind == AST_IDENT && (node->qualifiers & QualQualified) ? 1 : 0;
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        count += CountQualifiedIdentifiers(node->Child(i));
    return count;
}

// A qualified name that resolves only once templates are instantiated: its
// parts are deleted then, while the driver's list of pending nodes is live.
TEST(ParsedQualifiedNames, APathResolvedLateFreesItsPartsSafely)
{
    ScriptTest::RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("struct optional<T> { T value; static optional<T> some(T v) { optional<T> o; "
                                        "return o; } }\n"
                                        "struct map<K, V> { V get() { return optional<V>::some(V()).value; } }\n"
                                        "map<string, int> m;\n"))
        << recorder.Messages();
    // V is bound to int only by the map<string, int> instance, so optional<V>::some cannot be
    // resolved in the template itself, only in the instance made from it.
    recorder.parser.ResolveSymbols(false);
    // Without this check the test could pass with the path left unresolved, and then no parts
    // would have been deleted at all.
    EXPECT_GE(CountQualifiedIdentifiers(recorder.parser.ProgramList()), 1) << "the instance's path resolved";
}

}  // namespace
