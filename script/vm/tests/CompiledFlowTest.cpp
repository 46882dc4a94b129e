// Flow statements as the compiler generates them, run on the interpreter's
// loops: each switch strategy, if, the conditional operator and the loops
// reach the code the values select, with the peephole stage on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

// Generates code for small hand-built syntax trees and runs it on the interpreter loops, with no
// source text or parser involved. Helper nodes stand in for statements: most push a number and
// halt, so the top slot tells which path was taken. CompiledFlow owns the compiler, the scopes and
// the trees; a test declares locals, builds a statement from them, calls Generate once and then
// Run with different starting values. Locals have to be declared before a node names them, and Run
// can be repeated because it builds fresh machines each time.
const SourceLocation kCompiledFlowWhere{1, 1, String("flow.script")};

// A statement that pushes its mark and halts: the run's top slot tells
// which statement ran.
class FlowMark : public AstNode {
public:
    static constexpr const char* kPoolName = "FlowMarkNode";
    using PoolRecord = FlowMark;
    FlowMark() = default;
    explicit FlowMark(int32_t value) : AstNode(AST_EMPTY, kCompiledFlowWhere), mark(value) {}

    AstNode* Clone() const override { return nullptr; }
    // The pushed word is not reported to the compiler with AllocLocal. That is harmless because
    // halt follows at once and no later instruction depends on the stack depth.
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        compiler.Emit(VmWord(VmOp::push_iconst, mark));
        compiler.Emit(VmWord(VmOp::halt));
        return true;
    }

    int32_t mark = 0;
};

// A statement that adds a step to a local in place.
class FlowStep : public AstNode {
public:
    static constexpr const char* kPoolName = "FlowStepNode";
    using PoolRecord = FlowStep;
    FlowStep() = default;
    FlowStep(AstNode* local, int32_t delta) : AstNode(AST_EMPTY, kCompiledFlowWhere), declaration(local), step(delta) {}

    AstNode* Clone() const override { return nullptr; }
    // The local's slot is both source and destination, so the stack depth stays the same and the
    // enclosing scope has nothing to clean up. The slot is looked up while generating, when the
    // compiler knows the current stack layout.
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        const uint32_t slot = uint32_t(compiler.SlotOfLocal(declaration->codePosition));
        compiler.Emit(VmWordSlots(VmOp::liadd_iconst, slot, slot, step));
        return true;
    }

    AstNode* declaration = nullptr;
    int32_t step = 0;
};

// A statement that pushes a local's value and halts.
class FlowShow : public AstNode {
public:
    static constexpr const char* kPoolName = "FlowShowNode";
    using PoolRecord = FlowShow;
    FlowShow() = default;
    explicit FlowShow(AstNode* local) : AstNode(AST_EMPTY, kCompiledFlowWhere), declaration(local) {}

    AstNode* Clone() const override { return nullptr; }
    // Reads the local at the point where the statement under test has ended, so the run returns
    // what the loop left in it.
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        compiler.Emit(VmWord(VmOp::lpush32, compiler.SlotOfLocal(declaration->codePosition)));
        compiler.Emit(VmWord(VmOp::halt));
        return true;
    }

    AstNode* declaration = nullptr;
};

// An expression: a one-word value of any type, a constant or a copy of a
// local's word.
class FlowValue : public AstNode {
public:
    static constexpr const char* kPoolName = "FlowValueNode";
    using PoolRecord = FlowValue;
    FlowValue() = default;
    FlowValue(const QualType& valueType, int32_t word) : AstNode(AST_EMPTY, kCompiledFlowWhere), type(valueType), value(word) {}

    AstNode* Clone() const override { return nullptr; }
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        // With a local set, the word is copied from its slot and value is ignored. The slot has to
        // be computed before the push is recorded below.
        if (local)
            compiler.Emit(VmWord(VmOp::lpush32, compiler.SlotOfLocal(local->codePosition)));
        else
            compiler.EmitPushInt(value);
        // Tells the compiler that the pushed word is now a temporary of this type. An operand with
        // a destructor can thus be released by the code that consumes it.
        compiler.AllocLocal(type);
        return true;
    }
    QualType& GetResultType(QualType& out, ScriptCompiler&) override
    {
        out = type;
        return out;
    }

    QualType type;
    int32_t value = 0;
    AstNode* local = nullptr;                   // not owned
};

// One function with locals declared in order (the last is the top slot on
// entry); statements generated in scopes of their own.
class CompiledFlow {
public:
    explicit CompiledFlow(bool jit = false) : compiler(jit)
    {
        // Holds the root scope for the lifetime of the fixture; the argument and body scopes hang
        // below it. They are pushed from outer to inner, so new locals land in the function body.
        global->AddRef();
        compiler.PushScope(arguments);
        compiler.PushScope(body);
    }
    CompiledFlow(const CompiledFlow&) = delete;
    CompiledFlow& operator=(const CompiledFlow&) = delete;
    ~CompiledFlow()
    {
        // The nodes go before the scopes, since declarations and identifiers hold pointers to the
        // body scope. The vector lists only the roots passed to Keep; nodes attached with AddChild
        // are left to their parent.
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    // Imitates what parsing and resolving a declaration would leave behind: a list holding the
    // type and the variable, an entry in the body's symbol table and a stack position. No code is
    // emitted for the local. Its value comes from the slots Run pushes, so the order of the
    // Declare calls decides the order of Run's arguments.
    void Declare(AstNode* typeNode, const char* name = "v")
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kCompiledFlowWhere));
        list->AddChild(typeNode);
        AstNode* variable = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kCompiledFlowWhere));
        variable->AddChild(NewAstNode<AstText>(AST_IDENT, kCompiledFlowWhere, String(name)));
        variable->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = variable;
        QualType type;
        typeNode->GetResultType(type, compiler);
        // The position can be assigned only after GetResultType has filled in the type, from which
        // AllocLocal works.
        variable->codePosition = body->AllocLocal(type, false);
    }
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    // Gives a new identifier node on each call, as a node can stand in just one place of a tree.
    // It is resolved at once against the body scope, so the name must already be declared.
    AstNode* V(const char* name = "v")
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kCompiledFlowWhere, String(name));
        ident->scope = body;
        ident->Resolve(context);
        return ident;
    }
    AstNode* Constant(uint16_t kind, uint32_t value)
    {
        AstNode* constant = kind == AST_CONST_UINT ? static_cast<AstNode*>(NewAstNode<AstConstUInt>(kind, kCompiledFlowWhere))
                                                   : NewAstNode<AstConstInt>(kCompiledFlowWhere, nullptr);
        constant->value = value;
        // The constant is set up by hand, value and all, so it is marked as resolved here instead
        // of going through Resolve.
        constant->SetFlags(NodeResolved);
        return constant;
    }
    AstNode* Mark(int32_t value) { return NewAstNode<FlowMark>(value); }
    // The result of the lookup is dereferenced directly, so the name must have been passed to
    // Declare before.
    AstNode* Declaration(const char* name) { return *body->symbols.FindValue(String(name)); }
    AstNode* Step(const char* name, int32_t delta) { return NewAstNode<FlowStep>(Declaration(name), delta); }
    AstNode* Show(const char* name) { return NewAstNode<FlowShow>(Declaration(name)); }
    AstNode* Compare(uint16_t kind, const char* name, int32_t value)
    {
        return Node<AstBinaryOp>(kind, {V(name), Constant(AST_CONST_INT, uint32_t(value))});
    }
    template <typename T>
    AstNode* Node(uint16_t kind, std::initializer_list<AstNode*> children)
    {
        // The children keep the order of the list, and the generator finds them by position: for
        // an if, condition, then branch, else branch. The node is not passed to Keep, so it has to
        // end up below a kept root.
        AstNode* node = NewAstNode<T>(kind, kCompiledFlowWhere);
        for (AstNode* child : children)
            node->AddChild(child);
        return node;
    }
    // The statement inside a scope of its own, then the mark -1 for "fell
    // out of the statement" (or the local shown instead).
    void Generate(AstNode* statement, int32_t scopeKind, const char* shown = nullptr)
    {
        // Kept before the first assertion, so the tree is freed even when one of them returns
        // early.
        Keep(statement);
        // The kind has to suit the statement, Switch for a switch and Loop for loops, and the
        // tests pass it in along with the tree.
        SymbolScope* opened = body->AddChild(new SymbolScope(scopeKind));
        compiler.PushScope(opened);
        ASSERT_TRUE(statement->GenerateCode(compiler));
        ASSERT_TRUE(compiler.PopScope(false));
        // Generated after the scope is closed, so this code is reached by falling out of the
        // statement or by a break. A case, branch or nobreak block that ran a mark has already
        // halted.
        Keep(shown ? Show(shown) : Mark(-1))->GenerateCode(compiler);
        ASSERT_EQ(compiler.codeFailed, 0);
    }
    // The mark a run leaves on top, the same on every loop; the locals'
    // starting values top first.
    int32_t Run(std::vector<uint32_t> topFirst)
    {
        VmAssembler assembler;
        // The copy starts at word 2 and the run below is entered at word 2. Positions inside the
        // code agree only because the assembler begins with two words of its own.
        for (int32_t i = 2; i < compiler.CodeSize(); ++i)
            assembler.Word(compiler.code[i]);
        // INT32_MIN means that no loop has run yet. The first loop sets the mark and each later
        // one has to reach the same value.
        int32_t mark = INT32_MIN;
        for (int32_t loop : kVmTestLoops) {
            // A run changes locals in place, so each loop gets a new machine with the same
            // starting slots.
            VmTestMachine machine(assembler);
            // The copied instructions may refer to integer constants by their index in the pool,
            // so the pool has to come along in the same order.
            machine.intConstants.assign(compiler.tables.intPool.begin(), compiler.tables.intPool.end());
            machine.PushSlots(topFirst);
            EXPECT_EQ(machine.RunLoop(loop, 2), 0) << VmTestLoopName(loop);
            const int32_t top = int32_t(machine.Slots()[0]);
            depth = int32_t(machine.Slots().size());
            EXPECT_TRUE(mark == INT32_MIN || top == mark) << VmTestLoopName(loop);
            mark = top;
        }
        return mark;
    }
    int32_t Run(uint32_t value) { return Run(std::vector<uint32_t>{value}); }

    std::vector<AstNode*> nodes;
    int32_t depth = 0;                          // slots on the stack when the last run halted
    ScriptCompiler compiler{false};
    ResolveContext context;
    // The three scopes are created from each other, and members are initialised in the order of
    // declaration, so global, arguments and body must stay in this order.
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = global->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
};

// One switch and the values to try on it. The lists refer to arrays that live as long as the
// object they initialise, which is fine for the static table below. A copy of a row must not
// outlive that table.
struct CompiledSwitchRow {
    const char* what;
    uint16_t constantKind;                   // AST_CONST_INT or AST_CONST_UINT
    std::initializer_list<uint32_t> cases;   // case i runs mark 10 + i
    bool withDefault;                        // mark 99
    std::initializer_list<std::pair<uint32_t, int32_t>> runs;   // v, the mark expected
};

// Each row also probes values beside its cases. In the second, 6 lies inside the table's range but
// has no case, so it gives 99 just like 4 and 9 outside it. At the bottom of the int range,
// INT32_MAX is the neighbour below INT32_MIN after wraparound and must not be taken for an entry.
// In the uint row 0xffffffff is the largest value and would be -1 if compared as signed.
const CompiledSwitchRow kCompiledSwitchRows[] = {
    {"a dense table", AST_CONST_INT, {1, 2, 3}, false, {{1, 10}, {2, 11}, {3, 12}, {0, -1}, {4, -1}, {0xffffffffu, -1}}},
    {"a table with a gap and a default", AST_CONST_INT, {5, 7, 8}, true, {{5, 10}, {6, 99}, {7, 11}, {8, 12}, {9, 99}, {4, 99}}},
    {"a table over negative values", AST_CONST_INT, {uint32_t(-3), uint32_t(-2), uint32_t(-1)}, true,
     {{uint32_t(-3), 10}, {uint32_t(-1), 12}, {0, 99}, {uint32_t(-4), 99}}},
    {"a table at the bottom of the int range", AST_CONST_INT, {uint32_t(INT32_MIN), uint32_t(INT32_MIN) + 1, uint32_t(INT32_MIN) + 2},
     false, {{uint32_t(INT32_MIN), 10}, {uint32_t(INT32_MIN) + 2, 12}, {uint32_t(INT32_MAX), -1}, {0, -1}}},
    {"a sparse chain", AST_CONST_INT, {1, 100, 1000}, true, {{100, 11}, {1000, 12}, {1, 10}, {2, 99}}},
    {"the int extremes", AST_CONST_INT, {uint32_t(INT32_MIN), 0, uint32_t(INT32_MAX)}, false,
     {{uint32_t(INT32_MIN), 10}, {0, 11}, {uint32_t(INT32_MAX), 12}, {1, -1}}},
    {"the uint extremes", AST_CONST_UINT, {0, 1, 0xffffffffu}, true, {{0xffffffffu, 12}, {1, 11}, {0, 10}, {2, 99}}},
};

TEST(CompiledFlow, EverySwitchStrategyRunsTheSelectedCase)
{
    for (const CompiledSwitchRow& row : kCompiledSwitchRows) {
        SCOPED_TRACE(row.what);
        CompiledFlow flow;
        // The local has the same signedness as the case constants, so the values are compared as
        // the row intends.
        flow.Declare(row.constantKind == AST_CONST_UINT ? static_cast<AstNode*>(NewAstNode<AstTypeUInt>(kCompiledFlowWhere))
                                                        : NewAstNode<AstTypeInt>(kCompiledFlowWhere));
        AstNode* cases = flow.Node<AstPlainNode>(AST_SWITCH_BODY, {});
        // The marks count up in the order of the cases, so for the chain 1, 100, 1000 the value
        // 100 gives 11. Each mark halts, so no break is needed to keep a case from running into
        // the next.
        int32_t mark = 10;
        for (uint32_t value : row.cases)
            cases->AddChild(flow.Node<AstPlainNode>(AST_CASE, {flow.Constant(row.constantKind, value), flow.Mark(mark++)}));
        if (row.withDefault)
            cases->AddChild(flow.Node<AstPlainNode>(AST_CASE_DEFAULT, {flow.Mark(99)}));
        flow.Generate(flow.Node<AstSwitch>(AST_SWITCH, {flow.V(), cases}), SymbolScope::Switch);
        for (const auto& [value, expected] : row.runs)
            EXPECT_EQ(flow.Run(value), expected) << "v = " << value;
    }
}

// For 3 and 8 both comparisons hold. For 9 the second one fails and the conditional gives 22, so
// the inner else yields 3. For 1 the first comparison fails, the conditional gives 21 and the
// result is 2. For 0 the result is 3 by way of both else branches.
TEST(CompiledFlow, IfAndTheConditionalOperatorTakeTheirBranches)
{
    CompiledFlow flow;
    flow.Declare(NewAstNode<AstTypeInt>(kCompiledFlowWhere));
    AstNode* both = flow.Node<AstLogicalOp>(
        AST_OP_LAND, {flow.Node<AstBinaryOp>(AST_OP_GT, {flow.V(), flow.Constant(AST_CONST_INT, 2)}),
                      flow.Node<AstBinaryOp>(AST_OP_LT, {flow.V(), flow.Constant(AST_CONST_INT, 9)})});
    AstNode* choice = flow.Node<AstTernary>(
        AST_OP_TERNARY, {flow.Node<AstBinaryOp>(AST_OP_EQ, {flow.V(), flow.Constant(AST_CONST_INT, 1)}),
                         flow.Constant(AST_CONST_INT, 21), flow.Constant(AST_CONST_INT, 22)});
    // if (v > 2 && v < 9) 1 else if ((v == 1 ? 21 : 22) == 21) 2 else 3
    AstNode* inner = flow.Node<AstIf>(
        AST_IF, {flow.Node<AstBinaryOp>(AST_OP_EQ, {choice, flow.Constant(AST_CONST_INT, 21)}), flow.Mark(2), flow.Mark(3)});
    flow.Generate(flow.Node<AstIf>(AST_IF, {both, flow.Mark(1), inner}), SymbolScope::Block);
    EXPECT_EQ(flow.Run(3), 1);
    EXPECT_EQ(flow.Run(8), 1);
    EXPECT_EQ(flow.Run(9), 3);
    EXPECT_EQ(flow.Run(1), 2);
    EXPECT_EQ(flow.Run(0), 3);
}

TEST(CompiledFlow, PointerComparisonsLeaveOneSlotAndReleaseOwnedOperands)
{
    CompiledFlow flow;
    flow.Declare(NewAstNode<AstTypeInt>(kCompiledFlowWhere));
    // Word 1 (ret 0) stands in for the destructor: called with the operand's
    // address, it returns at once.
    DataType target;
    target.kind = DataType::KindClass;
    // A pointer type of one word with a destructor, so the comparison has to release its operands
    // as well as compare them. The size of 4 matches the single word a FlowValue pushes.
    DataType strong;
    strong.kind = DataType::KindStrongPtr;
    strong.size = 4;
    strong.alignment = 4;
    strong.element = QualType(&target);
    strong.destructorFunction = 1;
    const auto value = [&](int32_t word) { return NewAstNode<FlowValue>(QualType(&strong), word); };
    // The other operand is a copy of v's word, which lets the starting value decide the result:
    // 0x1000 equals the constant, 0x2000 does not. Being a copy, it can be released while v itself
    // remains on the stack.
    FlowValue* fromV = NewAstNode<FlowValue>(QualType(&strong), 0);
    fromV->local = flow.Declaration("v");
    AstNode* equal = flow.Node<AstBinaryOp>(AST_OP_EQ, {value(0x1000), fromV});
    flow.Generate(flow.Node<AstIf>(AST_IF, {equal, flow.Mark(1), flow.Mark(2)}), SymbolScope::Block);
    EXPECT_EQ(flow.Run(0x1000), 1);
    EXPECT_EQ(flow.depth, 2);                   // the mark over v: the operands are gone
    EXPECT_EQ(flow.Run(0x2000), 2);
    EXPECT_EQ(flow.depth, 2);
}

// Loops over two locals, v (counted down) and n (counting the body's
// runs), generated for the interpreter and for the JIT's layout, run on the
// interpreter.
class CompiledLoops : public ::testing::TestWithParam<bool> {
protected:
    // The parameter chooses the code layout, true for the JIT's. Since n is declared last, it is
    // the top slot on entry.
    CompiledLoops() : flow(GetParam())
    {
        flow.Declare(NewAstNode<AstTypeInt>(kCompiledFlowWhere), "v");
        flow.Declare(NewAstNode<AstTypeInt>(kCompiledFlowWhere), "n");
    }
    // A block opens a scope of its own, as the parser gives it one.
    AstNode* Block(std::initializer_list<AstNode*> statements)
    {
        AstNode* block = flow.Node<AstBlock>(AST_BLOCK, statements);
        block->scope = flow.body->AddChild(new SymbolScope(SymbolScope::Block));
        return block;
    }
    // Slots are listed from the top, so the 0 is the start of n and v follows it.
    int32_t RunWith(int32_t v) { return flow.Run(std::vector<uint32_t>{0, uint32_t(v)}); }

    CompiledFlow flow;
};

// Starting at 0 the condition fails before the first run and n stays 0. Starting at 3 the body
// runs for 3, 2 and 1.
TEST_P(CompiledLoops, AWhileRunsItsBodyWhileItsConditionHolds)
{
    flow.Generate(flow.Node<AstWhile>(AST_WHILE, {flow.Compare(AST_OP_GT, "v", 0), Block({flow.Step("v", -1), flow.Step("n", 1)})}),
                  SymbolScope::Loop, "n");
    EXPECT_EQ(RunWith(0), 0);
    EXPECT_EQ(RunWith(3), 3);
}

// Starting at 0 the body runs before the test, so n is 1 and v is -1 when the condition first
// fails. Starting at 4 there are four runs.
TEST_P(CompiledLoops, ADoRunsItsBodyAtLeastOnce)
{
    flow.Generate(flow.Node<AstDo>(AST_DO, {Block({flow.Step("n", 1), flow.Step("v", -1)}), flow.Compare(AST_OP_GT, "v", 0)}),
                  SymbolScope::Loop, "n");
    EXPECT_EQ(RunWith(0), 1);
    EXPECT_EQ(RunWith(4), 4);
}

// From 4 the body sees 4, 3, 2 and 1 and skips the count at 2, so n is 3. If continue jumped past
// the step, v would stay at 2 and the loop would not end.
TEST_P(CompiledLoops, ContinueRunsTheStepOfAFor)
{
    // for (; v > 0; v--) { if (v == 2) continue; n++; }
    AstNode* skip = flow.Node<AstIf>(AST_IF, {flow.Compare(AST_OP_EQ, "v", 2), flow.Node<AstContinue>(AST_CONTINUE, {})});
    flow.Generate(flow.Node<AstFor>(AST_FOR, {flow.Node<AstLeaf>(AST_EMPTY, {}), flow.Compare(AST_OP_GT, "v", 0),
                                             flow.Step("v", -1), Block({skip, flow.Step("n", 1)})}),
                  SymbolScope::Loop, "n");
    EXPECT_EQ(RunWith(4), 3);
    EXPECT_EQ(RunWith(1), 1);
    EXPECT_EQ(RunWith(0), 0);
}

TEST_P(CompiledLoops, BreakSkipsTheNoBreakBlock)
{
    // while (v > 0) { if (v == 5) break; v--; } nobreak { 77 } then v
    AstNode* leave = flow.Node<AstIf>(AST_IF, {flow.Compare(AST_OP_EQ, "v", 5), flow.Node<AstBreak>(AST_BREAK, {})});
    // The third child of the while is its nobreak block, here a mark that halts with 77. From 3
    // the loop ends by its condition and runs that block. From 8 it counts down to 5 and breaks,
    // so control reaches the code after the loop, which shows v as 5.
    flow.Generate(flow.Node<AstWhile>(AST_WHILE, {flow.Compare(AST_OP_GT, "v", 0), Block({leave, flow.Step("v", -1)}),
                                                 flow.Mark(77)}),
                  SymbolScope::Loop, "v");
    EXPECT_EQ(RunWith(3), 77);
    EXPECT_EQ(RunWith(0), 77);                  // the condition ends the loop at once: nobreak runs
    EXPECT_EQ(RunWith(8), 5);
}

TEST_P(CompiledLoops, AnEndlessLoopEndsByBreak)
{
    // for (;;) { if (v == 0) break; v--; n++; }
    AstNode* leave = flow.Node<AstIf>(AST_IF, {flow.Compare(AST_OP_EQ, "v", 0), flow.Node<AstBreak>(AST_BREAK, {})});
    // Empty leaves fill the places of the initialiser, the condition and the step, so the block
    // keeps its position as fourth child. With no condition, the break is the sole way out: from 6
    // the body counts six times and leaves when v is 0.
    flow.Generate(flow.Node<AstFor>(AST_FOR, {flow.Node<AstLeaf>(AST_EMPTY, {}), flow.Node<AstLeaf>(AST_EMPTY, {}),
                                             flow.Node<AstLeaf>(AST_EMPTY, {}),
                                             Block({leave, flow.Step("v", -1), flow.Step("n", 1)})}),
                  SymbolScope::Loop, "n");
    EXPECT_EQ(RunWith(6), 6);
}

// Both layouts must give the same results, as each is executed by the interpreter's loops.
INSTANTIATE_TEST_SUITE_P(InterpreterAndJitLayouts, CompiledLoops, ::testing::Values(false, true));

}  // namespace
