// Tree walks and the shared code-generation routines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/TestNodes.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// Covers walks over hand-built trees (breadth-first queue, pending nodes, lookup by position,
// scopes and name binding) and the helpers that emit loads, write constants into global data and
// mark owned results. Flags, scopes and targets are set directly, so a walk can be checked from a
// known state. The code generation tests use a TestEngine's compiler and compare its listing,
// messages and locals with what is expected. Scopes are reference counted: a test takes its own
// reference before using one and releases it only after the nodes pointing at it are gone.
const SourceLocation kWalkHere{1, 1, String("w.script")};

AstNode* Leaf(const char* name, int32_t line = 1)
{
    return NewAstNode<AstIdent>(AST_IDENT, SourceLocation{1, line, String("w.script")}, String(name));
}

// The cast is unchecked, so the node must really be an AstText, as those from Leaf are.
std::string WalkedName(const AstNode* node)
{
    return static_cast<const AstText*>(node)->name.CStr();
}

TEST(AstQueue, BreadthFirstParentsBeforeChildren)
{
    AstPtr root(Leaf("root"));
    AstNode* a = root->AddChild(Leaf("A"));
    root->AddChild(Leaf("B"));
    a->AddChild(Leaf("C"));
    AstQueue queue(root.get());
    std::string order;
    while (AstNode* node = queue.NextMatch())
        order += WalkedName(node);
    // C hangs below A yet comes after B, which tells the order from a depth-first walk; that would
    // give rootACB.
    EXPECT_EQ(order, "rootABC");
    EXPECT_EQ(queue.Length(), 0);
    // An exhausted queue keeps answering null, so asking once more is harmless.
    EXPECT_EQ(queue.NextMatch(), nullptr);
}

TEST(AstQueue, GrowingAWrappedRingKeepsTheOrder)
{
    // The holder owns the six nodes; the queue only points at them. They have no children, so
    // taking one adds nothing to the ring and its contents depend on the pushes alone.
    AstPtr holder(Leaf("holder"));
    AstNode* nodes[6];
    for (int32_t i = 0; i < 6; ++i)
        nodes[i] = holder->AddChild(Leaf(std::string(1, char('a' + i)).c_str()));
    AstQueue queue;
    for (int32_t i = 0; i < 3; ++i)
        queue.Push(nodes[i]);
    EXPECT_EQ(queue.Length(), 3);
    EXPECT_EQ(WalkedName(queue.NextMatch()), "a");
    EXPECT_EQ(WalkedName(queue.NextMatch()), "b");
    queue.Push(nodes[3]);
    queue.Push(nodes[4]);
    // These two asserts pin the state the test needs: c, d and e waiting with the head at index 2,
    // so that the nodes wrap round the end and the next push must grow the ring. Should the
    // starting size change, the test stops here instead of passing without growing a wrapped ring.
    ASSERT_EQ(queue.Count(), 3);
    ASSERT_EQ(queue.HeadIndex(), 2);
    queue.Push(nodes[5]);
    // Growing lays the nodes out again from index 0, starting with the head. Copying the slots
    // just as they lay would lose the order c, d, e, f checked below.
    EXPECT_EQ(queue.HeadIndex(), 0);
    EXPECT_EQ(queue.Length(), 4);
    std::string order;
    while (AstNode* node = queue.NextMatch())
        order += WalkedName(node);
    EXPECT_EQ(order, "cdef");
}

// Accepts only identifiers whose name starts with a capital.
class CapitalQueue : public AstQueue {
public:
    using AstQueue::AstQueue;
    // The cast to unsigned char matters because std::isupper is undefined for negative values
    // other than EOF, which a plain char may hold.
    bool Accept(AstNode* node) override { return std::isupper(static_cast<unsigned char>(WalkedName(node)[0])); }
};

TEST(AstQueue, FilterSkipsButStillWalksChildren)
{
    AstPtr root(Leaf("root"));
    AstNode* a = root->AddChild(Leaf("a"));
    a->AddChild(Leaf("B"));
    CapitalQueue queue(root.get());
    // The first match is B: root and a are both refused, but their children are still queued, so a
    // filter never cuts off a subtree. The next call finds nothing more.
    ASSERT_NE(queue.NextMatch(), nullptr);
    EXPECT_EQ(queue.NextMatch(), nullptr);
}

TEST(AstWalks, PendingNodesSkipTemplatesAndComeDeepestFirst)
{
    AstPtr root(NewAstNode<AstProgram>(AST_PROGRAM, kWalkHere));
    AstNode* call = root->AddChild(NewAstNode<AstCall>(AST_CALL, kWalkHere));
    AstNode* argument = call->AddChild(Leaf("x"));
    argument->AddChild(Leaf("deep"));
    AstNode* resolved = root->AddChild(Leaf("done"));
    resolved->SetFlags(NodeResolved);
    AstNode* templ = root->AddChild(NewAstNode<AstTypeStruct>(AST_STRUCT, kWalkHere));
    // This flag takes the struct and everything below it out of the collection, so neither it nor
    // insideTemplate may show up.
    templ->qualifiers |= QualTemplateDefinition;
    templ->AddChild(Leaf("insideTemplate"));
    Array<PendingNode> pending;
    root->CollectPending(pending);
    // Of the seven nodes, "done" is resolved and the template accounts for two, which leaves deep,
    // x, the call and the root.
    ASSERT_EQ(pending.count, 4);
    // Depth is counted from the root as 0: root, call, x, deep gives 3. The list runs from there
    // up to the root, so children are handled before their parents.
    EXPECT_EQ(pending[0].depth, 3);
    EXPECT_EQ(WalkedName(pending[0].node), "deep");
    EXPECT_EQ(pending[1].node, argument);
    EXPECT_EQ(pending[2].node, call);
    EXPECT_EQ(pending[3].node, root.get());

    // A call counts until its subtree is resolved, even with its own flag.
    argument->Child(0)->SetFlags(NodeResolved);
    argument->SetFlags(NodeResolved);
    call->SetFlags(NodeResolved);
    // The same array is passed again and ends up with one entry, so the collection replaces
    // earlier contents instead of adding to them. Only the root still lacks its flag.
    root->CollectPending(pending);
    ASSERT_EQ(pending.count, 1);
    EXPECT_EQ(pending[0].node, root.get());
}

TEST(AstWalks, FindNodeAtCoversTheIdentifiersBytes)
{
    AstPtr root(NewAstNode<AstProgram>(AST_PROGRAM, kWalkHere));
    AstNode* statement = root->AddChild(NewAstNode<AstExpr>(AST_EXPR, SourceLocation{4, 3, String("w.script")}));
    AstNode* ident = statement->AddChild(NewAstNode<AstIdent>(AST_IDENT, SourceLocation{10, 3, String("w.script")},
                                                              String("abcde")));
    // Five characters starting at column 10 cover columns 10 to 14; column 15 is the first one
    // past the name.
    for (int32_t column : {10, 12, 14})
        EXPECT_EQ(root->FindNodeAt(column, 3, String("w.script")), ident) << column;
    EXPECT_EQ(root->FindNodeAt(15, 3, String("w.script")), nullptr);
    // The enclosing statement starts at column 4 on this line, but it is not offered as an answer
    // for a column outside the identifier.
    EXPECT_EQ(root->FindNodeAt(9, 3, String("w.script")), nullptr);
    EXPECT_EQ(root->FindNodeAt(12, 4, String("w.script")), nullptr);
    EXPECT_EQ(root->FindNodeAt(12, 3, String("other.script")), nullptr);
    AstNode declaration(AST_VAR_DECL, kWalkHere);
    // Once an identifier is bound, the lookup answers with its declaration instead of the
    // identifier itself.
    ident->target = &declaration;
    EXPECT_EQ(root->FindNodeAt(12, 3, String("w.script")), &declaration);
    // The declaration lives on the stack and goes away before the tree does, so the link is cut
    // here.
    ident->target = nullptr;

    AstNode* automatic = root->AddChild(NewAstNode<AstTypeAuto>(SourceLocation{2, 7, String("w.script")}));
    // The auto type is matched over the four letters of its keyword: from column 2 that is 2 to 5,
    // so column 6 misses.
    EXPECT_EQ(root->FindNodeAt(5, 7, String("w.script")), automatic);
    EXPECT_EQ(root->FindNodeAt(6, 7, String("w.script")), nullptr);
}

TEST(AstWalks, EnclosingTemplateNameOfDefinitionsAndInstances)
{
    AstPtr definition(NewAstNode<AstTypeStruct>(AST_STRUCT, kWalkHere));
    definition->qualifiers |= QualTemplateDefinition;
    definition->AddChild(Leaf("optional"));
    AstNode* inner = definition->AddChild(Leaf("value"));
    // Inside a definition the answer is the text of its first child, the name node.
    EXPECT_EQ(inner->EnclosingTemplateName(), "optional");
    AstTypeStruct* instance = static_cast<AstTypeStruct*>(definition->Clone());
    AstPtr owned(instance);
    // Assigned rather than or-ed, because the clone carries the definition bit over and must stop
    // counting as a definition.
    instance->qualifiers = QualTemplateInstance;
    instance->explicitName = "optional<int>";
    // The clone still has "optional" as its first child, so this answer can only come from
    // explicitName.
    EXPECT_EQ(instance->Child(1)->EnclosingTemplateName(), "optional<int>");
    AstPtr plain(Leaf("plain"));
    EXPECT_EQ(plain->EnclosingTemplateName(), "");
}

TEST(AstWalks, LookupScopeAndMethodAccess)
{
    TestEngine engine;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    global->AddRef();
    SymbolScope* base = global->AddNamedChild("Base", new SymbolScope(SymbolScope::Class));
    SymbolScope* derived = global->AddNamedChild("Derived", new SymbolScope(SymbolScope::Class));
    // Derived now inherits from Base, which is what lets a method of Derived reach members of both
    // below.
    derived->base = base;
    SymbolScope* method = derived->AddChild(new SymbolScope(SymbolScope::Function));
    {
        AstPtr dot(NewAstNode<AstOpDot>(AST_OP_DOT, kWalkHere));
        dot->innerScope = base;
        AstNode* member = dot->AddChild(Leaf("m"));
        member->scope = method;
        // The operator's inner scope wins over the member's own scope whichever way the flag is
        // passed. With it cleared below, the lookup falls back to the method's scope.
        EXPECT_EQ(member->LookupScope(true), base);
        EXPECT_EQ(member->LookupScope(false), base);
        dot->innerScope = nullptr;
        EXPECT_EQ(member->LookupScope(false), method);

        AstNode* use = dot.get();
        use->scope = method;
        // Access is judged by the scope the use stands in. A method of Derived may reach Derived
        // and, through the base link, Base.
        EXPECT_TRUE(member->CheckMethodAccess(engine.Compiler(), derived, use));
        EXPECT_TRUE(member->CheckMethodAccess(engine.Compiler(), base, use));
        EXPECT_EQ(engine.Messages(), "");
        // The link works one way only: a method of Base may not reach into Derived, and code at
        // global scope may not reach Base either.
        use->scope = base->AddChild(new SymbolScope(SymbolScope::Function));
        EXPECT_FALSE(member->CheckMethodAccess(engine.Compiler(), derived, use));
        use->scope = global;
        EXPECT_FALSE(member->CheckMethodAccess(engine.Compiler(), base, use));
        EXPECT_EQ(engine.Messages(), "1:1: foreign method not accessible from here\n"
                                     "1:1: foreign method not accessible from here\n");
    }
    // Released only after the block above has destroyed the nodes whose scope pointers lead here.
    global->Release();
}

// x + (x + (x + x)) under a top node, each x made in scope "own"; the
// top and the middle operator may carry inner scopes. Each scope declares
// its own x.
class NameChain {
public:
    // Builds from the outside in: each turn hangs an operator below the last one and gives it an x
    // as its first child. The last x completes the innermost operator, so names[2] and names[3]
    // are siblings.
    NameChain()
    {
        for (int32_t i = 0; i < kScopes; ++i) {
            scopes_[i] = new SymbolScope(SymbolScope::Block);
            scopes_[i]->AddRef();
            declarations_[i] = NewAstNode<AstNode>(AST_VAR_DECL, kWalkHere);
            // Each scope maps x to a declaration node of its own, so a name's target alone tells
            // which scope it was found in.
            scopes_[i]->symbols.FindOrAdd(String("x")).Value() = declarations_[i];
        }
        top.reset(NewAstNode<AstNode>(AST_NONE, kWalkHere));
        AstNode* above = top.get();
        for (int32_t level = 0; level < 3; ++level) {
            AstNode* operation = above->AddChild(NewAstNode<AstBinaryOp>(AST_OP_ADD, kWalkHere));
            operations[level] = operation;
            names[level] = operation->AddChild(Leaf("x"));
            above = operation;
        }
        names[3] = above->AddChild(Leaf("x"));
        for (AstNode* name : names)
            name->scope = scopes_[Own];
    }
    // The tree goes first, since its nodes point at the scopes and declarations. The declarations
    // were never added to the tree, so they are deleted here by hand.
    ~NameChain()
    {
        top.reset();
        for (int32_t i = 0; i < kScopes; ++i) {
            delete declarations_[i];
            scopes_[i]->Release();
        }
    }
    // A copy would delete the same declarations and release the same scopes a second time.
    NameChain(const NameChain&) = delete;
    NameChain& operator=(const NameChain&) = delete;

    // The real scopes count up from 0, so they index the arrays directly and kScopes is their
    // number. None must be handled before any indexing, as Scope does.
    enum Which { None = -1, Own, Outer, Middle, kScopes };
    SymbolScope* Scope(int32_t which) const { return which == None ? nullptr : scopes_[which]; }
    // Which scope's x the name was bound to; None when unbound.
    int32_t BoundTo(const AstNode* name) const
    {
        for (int32_t i = 0; i < kScopes; ++i)
            if (name->target == declarations_[i])
                return i;
        return None;
    }

    AstPtr top;
    AstNode* operations[3];
    AstNode* names[4];                                  // from the outermost operator's down

private:
    SymbolScope* scopes_[kScopes];
    AstNode* declarations_[kScopes];                    // the x of each scope
};

// The scope a name resolves in during a walk is the nearest inner scope
// above it, however deep the chain, else the name's own.
TEST(AstWalks, ANameInAChainBindsInTheNearestInnerScopeAboveIt)
{
    struct Row {
        const char* what;
        int32_t onTop;
        int32_t onMiddle;                               // on the second operator
        // The scope each name should bind to, outermost name first.
        int32_t bound[4];
    };
    const Row rows[] = {
        {"no inner scope", NameChain::None, NameChain::None,
         {NameChain::Own, NameChain::Own, NameChain::Own, NameChain::Own}},
        {"on the top only", NameChain::Outer, NameChain::None,
         {NameChain::Outer, NameChain::Outer, NameChain::Outer, NameChain::Outer}},
        {"on the middle only", NameChain::None, NameChain::Middle,
         {NameChain::Own, NameChain::Middle, NameChain::Middle, NameChain::Middle}},
        {"the middle's hides the top's", NameChain::Outer, NameChain::Middle,
         {NameChain::Outer, NameChain::Middle, NameChain::Middle, NameChain::Middle}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made afresh for each row, because a walk leaves targets and flags behind that would
        // spoil the next one.
        NameChain chain;
        chain.top->innerScope = chain.Scope(row.onTop);
        // The first name hangs from operations[0], above this operator, so a scope set here
        // reaches only names 1 to 3.
        chain.operations[1]->innerScope = chain.Scope(row.onMiddle);
        ResolveContext context;
        // The answer is 1 although four names get bound, so it tells that the walk got something
        // resolved, not how many nodes it resolved.
        EXPECT_EQ(chain.top->ResolveTree(context), 1);
        EXPECT_TRUE(chain.top->HasFlags(NodeResolved));
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(chain.BoundTo(chain.names[i]), row.bound[i]) << "name " << i;
    }
}

// A name resolved on its own after a walk has ended (as the sweeps over
// pending nodes do) climbs past the nodes that walk visited.
TEST(AstWalks, ANameResolvedAfterAWalkClimbsTheTreeAsItIsThen)
{
    NameChain chain;
    chain.top->innerScope = chain.Scope(NameChain::Outer);
    ResolveContext context;
    ASSERT_EQ(chain.top->ResolveTree(context), 1);
    AstNode* deepest = chain.names[3];
    ASSERT_EQ(chain.BoundTo(deepest), NameChain::Outer);
    chain.top->innerScope = nullptr;
    // Target, inner scope and flag are all cleared, so nothing the first walk may have left on the
    // name can answer in place of a new lookup.
    deepest->target = nullptr;
    deepest->innerScope = nullptr;
    deepest->ClearFlags(NodeResolved);
    EXPECT_EQ(deepest->ResolveTree(context), 1);
    // With the top's inner scope gone, only the name's own scope is left. Outer here would mean
    // that a scope from the finished walk was still being used.
    EXPECT_EQ(chain.BoundTo(deepest), NameChain::Own);
}

// One load to try: the type to load, and the code, messages and qualifier bits expected from it.
struct LoadRow {
    const char* what;
    // A function rather than a ready type, since the builtin types come from a compiler that
    // exists only while the row runs. Struct rows fill in the record they are given instead.
    std::function<QualType(ScriptCompiler&, DataType&)> type;
    const char* listing;
    const char* messages;
    uint64_t expectedBits;                 // set on the declared type
};

// In the listings the loaded value takes over the word that held the address, so only the rest is
// reserved: a 12-byte struct needs three words and pushes two, a 4-byte one pushes none. The
// method row expects a failure and a message, yet still leaves one instruction behind.
const std::vector<LoadRow> kLoadRows = {
    {"12-byte struct", [](ScriptCompiler&, DataType& s) { s.size = 12; return QualType(&s); },
     "push_raw 2; lpushptr 2; lpushadr 1; pcopy 12", "", 0},
    {"4-byte struct", [](ScriptCompiler&, DataType& s) { s.size = 4; return QualType(&s); },
     "lpushptr 0; lpushadr 1; pcopy 4", "", 0},
    {"struct that needs destruction", [](ScriptCompiler&, DataType& s) {
         // Eight bytes need one word besides the address's, and it is pushed zeroed. After the
         // address is copied, push_iconst 0 and lstore32 3 clear the word it came from, so the
         // target is all zero when the copy function is called. The final pop 2 drops the two
         // addresses.
         s.size = 8;
         s.copyFunction = 0;
         return QualType(&s, QualNeedsDestruction);
     },
     "pushz_raw 1; lpushptr 1; push_iconst 0; lstore32 3; lpushadr 1; call -8; pop 2", "", 0},
    {"weak pointer", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindWeakPtr)); },
     "bcall \"*FIX_WEAK_REF\"; ploadptr_imm 0", "", QualBorrowed},
    {"strong pointer through a reference",
     [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindStrongPtr), QualReference); },
     "ploadptr_imm 0", "", QualBorrowed},
    {"delegate", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindDelegate)); },
     "lpushptr 0; ploadptr_imm 0; lpushptr 1; ploadptr_imm 4; lstoreptr 2", "", 0},
    {"array ref", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindArrayRef)); },
     "lpushptr 0; ploadptr_imm 0; lpushptr 1; pload32_imm 4; lstore32 2", "", 0},
    {"class stays a reference", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindClass)); },
     "", "", QualReference},
    {"int", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindInt)); }, "pload32_imm 0",
     "", 0},
    {"sbyte", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindSByte)); },
     "pload8_imm 0", "", 0},
    {"double", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindDouble)); },
     "pload64d_imm 0", "", 0},
    {"long", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindLong)); },
     "push_iconst 0; push_iconst 1; bcall \"*PLOAD64\"", "", 0},
    {"string", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindString)); },
     "push_iconst 0; bcall \"*PLOADSTR\"", "", 0},
    {"method", [](ScriptCompiler& c, DataType&) { return QualType(c.BuiltinType(DataType::KindFunctionPtr), QualMethod); },
     "push_iconst 0", "1:1: cannot load method\n", 0},
};

TEST(AstWalks, LoadFromAddressByKind)
{
    for (const LoadRow& row : kLoadRows) {
        TestEngine engine;
        ScriptCompiler& compiler = engine.Compiler();
        // A fresh record for each row, so one struct row's size or copy function cannot leak into
        // the next.
        DataType record;
        record.kind = DataType::KindStruct;
        record.alignment = 4;
        const QualType type = row.type(compiler, record);
        AstNode node(AST_EXPR, kWalkHere);
        const bool loaded = LoadFromAddress(&node, type, compiler);
        EXPECT_EQ(ListCode(compiler, 2), row.listing) << row.what;
        EXPECT_EQ(engine.Messages(), row.messages) << row.what;
        // A load must fail exactly when it reports an error, so a silent failure is caught too.
        EXPECT_EQ(loaded, engine.errors.empty()) << row.what;
        if (!loaded)
            continue;
        // However many words a load pushes, it declares its result as a single local.
        ASSERT_EQ(compiler.LocalCount(), 1) << row.what;
        const QualType& declared = compiler.localTypes.Last();
        EXPECT_EQ(declared.type, type.type) << row.what;
        // Only these two bits are compared; others, such as QualNeedsDestruction on one struct
        // row, may be set as well.
        EXPECT_EQ(declared.qualifiers & (QualBorrowed | QualReference), row.expectedBits) << row.what;
    }
}

TEST(AstWalks, DynamicArrayLoadsAsItsArrayRef)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    DataType arrayRef;
    arrayRef.kind = DataType::KindArrayRef;
    arrayRef.size = 8;
    arrayRef.alignment = 4;
    DataType dynamic;
    dynamic.kind = DataType::KindDynamicArray;
    dynamic.size = 12;
    dynamic.alignment = 4;
    // The loader finds the matching array ref through this slot, so it must be set before the
    // load.
    dynamic.siblings[0] = &arrayRef;
    AstNode node(AST_EXPR, kWalkHere);
    ASSERT_TRUE(LoadFromAddress(&node, QualType(&dynamic, QualNeedsDestruction), compiler));
    EXPECT_EQ(compiler.localTypes.Last().type, &arrayRef);
    EXPECT_FALSE(compiler.localTypes.Last().qualifiers & QualNeedsDestruction);
    // The frame grows by the array ref's 8 bytes, not the dynamic array's 12. The result is also
    // not marked for destruction, unlike the type that was asked for.
    EXPECT_EQ(compiler.frameOffset, 8);
}

TEST(AstWalks, LiteralsWrittenStraightIntoGlobalData)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // Alignment first, then two doubles: 16 bytes that the stores below share, each at its own
    // offset.
    compiler.tables.AlignGlobal(16);
    compiler.tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindDouble)));
    compiler.tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindDouble)));
    uint8_t* data = compiler.tables.GlobalBase();
    AstConstInt two(AST_CONST_INT, kWalkHere);
    two.value = 2;
    EXPECT_TRUE(StoreConstantToGlobal(&two, QualType(compiler.BuiltinType(DataType::KindBool)), 0, compiler));
    // A bool is normalised when stored, so the literal 2 becomes 1.
    EXPECT_EQ(data[0], 1);
    AstConstInt big(AST_CONST_INT, kWalkHere);
    big.value = 0x12345678;
    EXPECT_TRUE(StoreConstantToGlobal(&big, QualType(compiler.BuiltinType(DataType::KindShort)), 2, compiler));
    // A short keeps the low 16 bits, 0x5678, with the low byte first. Byte 4 staying 0 shows that
    // the store did not spill past its two bytes.
    EXPECT_EQ(data[2], 0x78);
    EXPECT_EQ(data[3], 0x56);
    EXPECT_EQ(data[4], 0);
    AstConstDouble real(AST_CONST_DOUBLE, kWalkHere);
    const double half = 0.5;
    // The node's value field is filled with the double's bytes, not by conversion, and the store
    // has to bring back the same 0.5.
    std::memcpy(&real.value, &half, sizeof(half));
    EXPECT_TRUE(StoreConstantToGlobal(&real, QualType(compiler.BuiltinType(DataType::KindDouble)), 8, compiler));
    double stored;
    std::memcpy(&stored, data + 8, sizeof(stored));
    EXPECT_EQ(stored, 0.5);
    AstConstNull null(AST_CONST_NULL, kWalkHere);
    EXPECT_TRUE(StoreConstantToGlobal(&null, QualType(compiler.BuiltinType(DataType::KindStrongPtr)), 4, compiler));
    AstStringLit text(AST_STRING_LIT, kWalkHere, String("hello"));
    EXPECT_TRUE(StoreConstantToGlobal(&text, QualType(compiler.BuiltinType(DataType::KindString)), 4, compiler));
    // What lies in global data is a real String object, and its offset is listed in stringGlobals.
    EXPECT_STREQ(reinterpret_cast<String*>(data + 4)->CStr(), "hello");
    ASSERT_EQ(compiler.tables.stringGlobals.count, 1);
    EXPECT_EQ(compiler.tables.stringGlobals[0], 4);
    // A struct cannot be written from a literal this way: the call fails and reports its message
    // at the literal's location.
    DataType record;
    record.kind = DataType::KindStruct;
    EXPECT_FALSE(StoreConstantToGlobal(&two, QualType(&record), 0, compiler));
    EXPECT_EQ(engine.Messages(), "1:1: invalid type for direct global init\n");
}

TEST(AstWalks, CallsAndNewOwnTheirPointerResults)
{
    TestEngine engine;
    DataType* strong = engine.Compiler().BuiltinType(DataType::KindStrongPtr);
    AstCall call(AST_CALL, kWalkHere);
    AstNew creation(AST_NEW, kWalkHere);
    AstExpr other(AST_EXPR, kWalkHere);
    QualType type(strong, QualBorrowed);
    // A plain expression is neither a call nor a new, so its pointer stays borrowed; the same type
    // coming from a call loses the bit.
    MarkOwnedResult(type, &other);
    EXPECT_TRUE(type.qualifiers & QualBorrowed);
    MarkOwnedResult(type, &call);
    EXPECT_FALSE(type.qualifiers & QualBorrowed);
    // A pointer returned by reference stays borrowed even from a new, because the result is then a
    // location and not a fresh pointer.
    type.qualifiers = QualBorrowed | QualReference;
    MarkOwnedResult(type, &creation);
    EXPECT_TRUE(type.qualifiers & QualBorrowed);
    // The result is no pointer here, so its bits are left alone.
    type = QualType(engine.Compiler().BuiltinType(DataType::KindInt), QualBorrowed);
    MarkOwnedResult(type, &creation);
    EXPECT_TRUE(type.qualifiers & QualBorrowed);
}

TEST(AstWalks, CodeAsBlockHidesTheLoopFromBreak)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    SymbolScope* loop = new SymbolScope(SymbolScope::Loop);
    // The test's own reference keeps the loop scope readable after PopScope; the Release at the
    // end gives it back.
    loop->AddRef();
    compiler.PushScope(loop);
    ScriptTest::PassLog log;
    ScriptTest::TestNode node(1, &log);
    // Makes the node log the kind of the scope it finds itself in while its code is generated,
    // which shows what a break inside it would see.
    node.logsScopeKind = true;
    EXPECT_TRUE(node.GenerateCodeAsBlock(compiler));
    EXPECT_EQ(log.Joined(), "kind:4 1:code");
    // Whatever hides the loop during the call must be undone afterwards, or later breaks in the
    // same loop would no longer find it.
    EXPECT_EQ(loop->kind, SymbolScope::Loop);
    compiler.PopScope(true);
    loop->Release();
}

}  // namespace
