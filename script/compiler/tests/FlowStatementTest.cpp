// Flow statements on a hand-built frame: the branches constant conditions
// keep, the loop layouts of both modes, switch strategies, jumps, returns,
// the conditional operator and enum items.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/tests/HandFrame.h"
#include "script/compiler/tests/TestNodes.h"

namespace {

using ScriptTest::HandFrame;
using ScriptTest::kHandFrameWhere;

// A statement that opens a scope of its own around its child, as the block
// a loop or switch stands in does.
class ScopedStatement : public AstNode {
public:
    static constexpr const char* kPoolName = "ScopedStatementNode";
    using PoolRecord = ScopedStatement;
    ScopedStatement() = default;
    // The scope is only borrowed. Within creates it as a child of the current scope, and this node
    // just pushes it when code is generated.
    explicit ScopedStatement(SymbolScope* opened) : AstNode(AST_BLOCK, kHandFrameWhere), opened_(opened) {}

    // These trees are generated where they were built. A null result means the node cannot take
    // part in a tree that gets cloned.
    AstNode* Clone() const override { return nullptr; }
    // Needs exactly the one child that Within adds. The scope has to be current before the child
    // generates, because break, continue and the switch value look for the scope they belong to,
    // and the code for leaving the scope follows the child's.
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        compiler.PushScope(opened_);
        return children[0]->GenerateCode(compiler) && compiler.PopScope(false);
    }

private:
    SymbolScope* opened_ = nullptr;
};

// Common base of the flow tests. Trees are built by hand, with no parser and without running the
// earlier passes, and then generated on the frame that Enter sets up. In that frame the listings
// show x at slot 9, y at 8, f at 4 and d at 2. The default mode 2 is an interpreter mode;
// JitFlowFrame passes 0 instead.
class FlowFrame : public HandFrame, public ::testing::Test {
protected:
    // Resolve reports through the context and code generation through the compiler. Giving both
    // the same delegate brings all messages into engine.errors, where HasError looks.
    explicit FlowFrame(int32_t mode = 2) : HandFrame(mode) { context.errorDelegate = compiler.errorDelegate; }

    // A statement that leaves the single word chkstk id, so a listing shows which statements were
    // generated and in what order.
    AstNode* Stmt(int32_t id) { return NewAstNode<ScriptTest::TestNode>(id, &log); }
    // Adds the children in the order given, and the node kinds read them by position. For a while
    // they are condition, body and an optional statement for the normal end of the loop; for a for
    // they are initialisation, condition, step, body and that same optional statement.
    template <typename T>
    AstNode* Node(uint16_t kind, std::initializer_list<AstNode*> children)
    {
        AstNode* node = NewAstNode<T>(kind, kHandFrameWhere);
        for (AstNode* child : children)
            node->AddChild(child);
        return node;
    }
    AstNode* Logical(AstNode* left, AstNode* right) { return Node<AstLogicalOp>(AST_OP_LAND, {left, right}); }
    // Fills the place of an omitted part, such as the condition in for (;;). Leaving the child out
    // would shift the parts behind it.
    AstNode* Empty() { return Node<AstLeaf>(AST_EMPTY, {}); }
    // A block with a scope of its own under the body.
    AstNode* Block(std::initializer_list<AstNode*> statements)
    {
        AstNode* block = Node<AstBlock>(AST_BLOCK, statements);
        // The new scope hangs under body whatever scope is current, unlike the one Within creates.
        block->scope = body->AddChild(new SymbolScope(SymbolScope::Block));
        return block;
    }
    // node inside a new scope of that kind under the current one.
    AstNode* Within(int32_t scopeKind, AstNode* node)
    {
        // The scope is created when the tree is built, but it becomes current only when the
        // wrapper generates its code.
        SymbolScope* opened = compiler.scope->AddChild(new SymbolScope(scopeKind));
        AstNode* wrapper = NewAstNode<ScopedStatement>(opened);
        wrapper->AddChild(node);
        return wrapper;
    }
    // The statement's code; the type stack is as before.
    std::string Statement(AstNode* node)
    {
        // Keep comes first because a tree may be needed after this call: GotosLandOnTheirLabels
        // generates the same one a second time.
        Keep(node);
        const int32_t mark = compiler.CodeSize();
        const int32_t values = compiler.LocalCount();
        EXPECT_TRUE(node->GenerateCode(compiler)) << engine.Messages();
        // A statement must leave the compile-time stack as it found it. A value left behind would
        // shift the slot numbers of the code that follows.
        EXPECT_EQ(compiler.LocalCount(), values);
        return ScriptTest::ListCode(compiler, mark);
    }
    // Looks for a part of the text in all errors so far. The list is not cleared between checks,
    // so a test with several expected failures needs a different text for each.
    bool HasError(const std::string& text) const
    {
        for (const std::string& error : engine.errors)
            if (error.find(text) != std::string::npos)
                return true;
        return false;
    }

    ScriptTest::PassLog log;
};

TEST_F(FlowFrame, ConstantConditionsKeepOnlyTheCodeThatRuns)
{
    Enter();
    AstNode* broken = Stmt(9);
    // Makes code generation of this node fail. If while (false) generated its body at all, the row
    // would fail and not merely show extra words.
    static_cast<ScriptTest::TestNode*>(broken)->failingPass = "code";
    // The trees are all built here, before the first one is generated. Branch operands are
    // relative, so a row's listing does not depend on the rows before it. In the while (true) row
    // the br is word 1 and 1 + 1 - 2 = 0 leads back to the body.
    const struct {
        const char* what;
        AstNode* statement;
        const char* code;
    } rows[] = {
        {"while (false) emits nothing, not even its body", Within(SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Bool(false), broken})), ""},
        {"while (true) loops without a test", Within(SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Bool(true), Stmt(1)})),
         "chkstk 1; br -2"},
        {"do ... while (false) runs its body once", Within(SymbolScope::Loop, Node<AstDo>(AST_DO, {Stmt(1), Bool(false)})),
         "chkstk 1"},
        {"for with a false condition keeps its initialisation",
         Within(SymbolScope::Loop, Node<AstFor>(AST_FOR, {Stmt(1), Bool(false), Stmt(2), Stmt(3)})), "chkstk 1"},
        {"if (1) keeps its then-statement", Node<AstIf>(AST_IF, {Int(1), Stmt(1), Stmt(2)}), "chkstk 1"},
        {"if (0) without else is nothing", Node<AstIf>(AST_IF, {Int(0), Stmt(1)}), ""},
        {"if (0) keeps its else-statement", Node<AstIf>(AST_IF, {Int(0), Stmt(1), Stmt(2)}), "chkstk 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Statement(row.statement), row.code);
    }
    // Also shows that the broken body was passed over without a message.
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// The condition is a tree leaning to the left, (x && y) && f, and the if takes it apart into
// separate tests. The distances 5, 3 and 1 belong to branches at words 1, 3 and 5, so all of them
// reach word 7, the end. The float operand gets its own branch, fbz_p, without first being turned
// into a bool.
TEST_F(FlowFrame, AnIfOnAChainOfAndsIsNestedTests)
{
    Enter();
    AstNode* statement = Node<AstIf>(AST_IF, {Logical(Logical(Use("x"), Use("y")), Use("f")), Stmt(1)});
    // One branch per operand, each to the end; no code of && itself.
    EXPECT_EQ(Statement(statement), "lpush32 9; ibz_p 5; lpush32 8; ibz_p 3; lpush32 4; fbz_p 1; chkstk 1");
    // With an else, the then-part needs a br over it. The ibz_p at word 1 goes to word 4, the
    // else-statement, and the br at word 3 to word 5, the end.
    EXPECT_EQ(Statement(Node<AstIf>(AST_IF, {Use("x"), Stmt(1), Stmt(2)})), "lpush32 9; ibz_p 2; chkstk 1; br 1; chkstk 2");
    // A long condition is tested whole.
    EXPECT_EQ(Statement(Node<AstIf>(AST_IF, {Use("l"), Stmt(1)})),
              "push_iconst 5; bcall \"*LPUSH64\"; bcall \"*LCMPNZ\"; ibz_p 1; chkstk 1");
}

// The test stands once, behind the body, and the loop is entered by a br to it, so each round
// executes a single branch. In the while listing the br goes from word 0 to word 2, and ibnz_p at
// word 3 goes back to word 1. The third child, chkstk 2, follows the test and is reached when the
// condition fails.
TEST_F(FlowFrame, InterpreterLoopsTestAtTheBottom)
{
    Enter();
    EXPECT_EQ(Statement(Within(SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Use("x"), Stmt(1), Stmt(2)}))),
              "br 1; chkstk 1; lpush32 9; ibnz_p -3; chkstk 2");
    // A do needs no entry jump, since its body runs before the first test. The double is tested
    // directly by dbnz_p, which leads from word 2 back to word 0.
    EXPECT_EQ(Statement(Within(SymbolScope::Loop, Node<AstDo>(AST_DO, {Stmt(1), Use("d")}))),
              "chkstk 1; lpush64d 2; dbnz_p -3");
    // The step, chkstk 2, is placed between body and test although it comes before the body in the
    // tree. The entry br at word 1 skips both and reaches the test at word 4.
    EXPECT_EQ(Statement(Within(SymbolScope::Loop, Node<AstFor>(AST_FOR, {Stmt(1), Use("x"), Stmt(2), Stmt(3), Stmt(4)}))),
              "chkstk 1; br 2; chkstk 3; chkstk 2; lpush32 9; ibnz_p -4; chkstk 4");
    // Without a condition the test shrinks to a plain br back to the body. The entry jump is still
    // there and lands on that br.
    EXPECT_EQ(Statement(Within(SymbolScope::Loop, Node<AstFor>(AST_FOR, {Empty(), Empty(), Empty(), Stmt(3)}))),
              "br 1; chkstk 3; br -2");
    // Loop heads are recorded for the JIT only; four interpreter loops leave the list empty.
    EXPECT_TRUE(compiler.loopHeads.IsEmpty());
}

// The same helpers on an engine in mode 0, where loops are laid out for the JIT.
class JitFlowFrame : public FlowFrame {
protected:
    JitFlowFrame() : FlowFrame(0) {}
};

// Under the JIT the entry jump is replaced by a copy of the test in front of the loop. The guard
// at word 1 leaves for word 5 when x is zero at once, and the test at the bottom goes back to word
// 2. The guard lands on chkstk 2, so the third child also runs for a loop that makes no round.
TEST_F(JitFlowFrame, JitLoopsAreGuardedAndRecordTheirHeads)
{
    Enter();
    const int32_t start = compiler.CodeSize();
    EXPECT_EQ(Statement(Within(SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Use("x"), Stmt(1), Stmt(2)}))),
              "lpush32 9; ibz_p 3; chkstk 1; lpush32 9; ibnz_p -3; chkstk 2");
    ASSERT_EQ(compiler.loopHeads.count, 1);
    // The head is the first word of the body, the one the bottom branch returns to, and not the
    // guard, which runs only once.
    EXPECT_EQ(compiler.loopHeads[0], start + 2);
    // The initialisation comes before the guard, because the condition may depend on it. The guard
    // at word 2 skips body, step and test and reaches word 7, the end.
    EXPECT_EQ(Statement(Within(SymbolScope::Loop, Node<AstFor>(AST_FOR, {Stmt(1), Use("x"), Stmt(2), Stmt(3)}))),
              "chkstk 1; lpush32 9; ibz_p 4; chkstk 3; chkstk 2; lpush32 9; ibnz_p -4");
    // A do with a constant false condition is no loop: no head.
    Statement(Within(SymbolScope::Loop, Node<AstDo>(AST_DO, {Stmt(1), Bool(false)})));
    EXPECT_EQ(compiler.loopHeads.count, 2);
}

// The third child of a loop is outside that loop as far as break is concerned. The inner while
// spans words 1 to 4; the break at word 5 goes to 5 + 1 + 2 = 8, behind the outer test at words 6
// and 7.
TEST_F(FlowFrame, BreakInANoBreakBlockLeavesTheEnclosingLoop)
{
    Enter();
    AstNode* inner = Within(SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Use("y"), Stmt(1), Node<AstBreak>(AST_BREAK, {})}));
    AstNode* outer = Within(SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Use("x"), inner}));
    // The break (the sixth word) lands after the outer loop's test.
    EXPECT_EQ(Statement(outer), "br 5; br 1; chkstk 1; lpush32 8; ibnz_p -3; br 2; lpush32 9; ibnz_p -7");
    const std::string continued = Statement(Within(
        SymbolScope::Loop, Node<AstWhile>(AST_WHILE, {Use("x"), Node<AstContinue>(AST_CONTINUE, {})})));
    // In a while, continue goes to the test and not to the body's start. As the last statement of
    // the body it is already next to the test, and it stays in the code as br 0.
    EXPECT_EQ(continued, "br 1; br 0; lpush32 9; ibnz_p -3");
}

struct SwitchRow {
    const char* what;
    const char* value;                      // a local; "u" makes the cases uint
    // 64 bits wide so that INT32_MIN and 4294967295 both fit. The list does not own its values;
    // they live as long as the table because each row is brace-initialised in place.
    std::initializer_list<int64_t> cases;
    // True when a jump table is expected, false for a chain of compares.
    bool table;
};

// The rows with the extremes guard the computation of the span. From INT32_MIN to INT32_MAX there
// are 2^32 values, which wraps to 0 in 32 bits and would make the widest switch look like the
// densest.
const SwitchRow kSwitchRows[] = {
    {"cases 1, 2, 3: a table", "x", {1, 2, 3}, true},
    {"cases 1, 100, 1000: a compare chain", "x", {1, 100, 1000}, false},
    {"two cases: always a chain", "x", {1, 2}, false},
    {"the int extremes span 2^32 values", "x", {INT32_MIN, 0, INT32_MAX}, false},
    {"the uint extremes span 2^32 values", "u", {0, 1, 4294967295}, false},
};

// Builds switch statements from cases. Nothing is added between the statements of two cases, so
// control falls through unless a test puts a break there.
class SwitchFrame : public FlowFrame {
protected:
    AstNode* Case(AstNode* value, AstNode* statement) { return Node<AstPlainNode>(AST_CASE, {value, statement}); }
    // Has the statement as its first child, where a case has its value; the two kinds are told
    // apart by the node kind.
    AstNode* Default(AstNode* statement) { return Node<AstPlainNode>(AST_CASE_DEFAULT, {statement}); }
    AstNode* Switch(AstNode* value, std::initializer_list<AstNode*> cases)
    {
        return Within(SymbolScope::Switch,
                      Node<AstSwitch>(AST_SWITCH, {value, Node<AstPlainNode>(AST_SWITCH_BODY, cases)}));
    }
    AstNode* UInt(uint32_t value)
    {
        AstNode* constant = NewAstNode<AstConstUInt>(AST_CONST_UINT, kHandFrameWhere);
        constant->value = value;
        // No resolve pass runs over these trees, so the constant has to be marked as resolved by
        // hand.
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // Counts the word wherever it occurs in the text, also inside a longer instruction name.
    // Searching on from at + 1 ensures that the loop ends.
    int32_t CountOf(const std::string& code, const std::string& word) const
    {
        int32_t count = 0;
        for (size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1))
            ++count;
        return count;
    }
};

TEST_F(SwitchFrame, TheStrategyFollowsTheCaseValues)
{
    Enter();
    for (const SwitchRow& row : kSwitchRows) {
        SCOPED_TRACE(row.what);
        // This is the switch body node and hides the frame's scope of the same name inside the
        // loop.
        AstNode* body = Node<AstPlainNode>(AST_SWITCH_BODY, {});
        int32_t id = 1;
        // The case constants must have the type of the switched local, so the row's value name
        // selects them: 4294967295 goes in as a uint, while the int rows are narrowed to int32_t.
        for (int64_t value : row.cases)
            body->AddChild(Case(row.value[0] == 'u' ? UInt(uint32_t(value)) : Int(int32_t(value)), Stmt(id++)));
        AstNode* statement = Within(SymbolScope::Switch, Node<AstSwitch>(AST_SWITCH, {Use(row.value), body}));
        const int32_t tables = compiler.switchTables.count;
        const std::string code = Statement(statement);
        EXPECT_EQ(code.find("switch ") != std::string::npos, row.table) << code;
        // A chain has one ibeq for each case, and a table needs none.
        EXPECT_EQ(CountOf(code, "ibeq"), row.table ? 0 : int32_t(row.cases.size())) << code;
        // A jump table adds two entries to the list and a chain adds none.
        EXPECT_EQ(compiler.switchTables.count, tables + (row.table ? 2 : 0));
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

TEST_F(SwitchFrame, AJumpTableHoldsEachCaseAndTheEnd)
{
    Enter();
    const int32_t start = compiler.CodeSize();
    Statement(Switch(Use("x"), {Case(Int(1), Stmt(1)), Case(Int(2), Stmt(2)), Case(Int(3), Stmt(3))}));
    // The lowest case is 1, so 1 is subtracted first and the cases 1 to 3 select 0 to 2.
    EXPECT_EQ(ScriptTest::ListCode(compiler, start, start + 3), "lpush32 9; push_iconst -1; iadd");
    ASSERT_EQ(ScriptTest::ListCode(compiler, start + 3, start + 4), "switch 3");
    const int32_t first = start + 4;
    // Four words: no default (the end), then cases 1, 2 and 3, as distances from the first word.
    const uint32_t* table = compiler.code.items + first;
    // No case matches: the distance leads past 4 table words and 3 statements, to 4 + 3 = 7.
    EXPECT_EQ(table[0], 7u);
    EXPECT_EQ(table[1], 4u);
    EXPECT_EQ(table[2], 5u);
    EXPECT_EQ(table[3], 6u);
    // The last table word is inside and the word after it is not. Code that walks over
    // instructions needs this limit, because table words are plain distances.
    EXPECT_TRUE(compiler.IsInSwitchTable(first + 3));
    EXPECT_FALSE(compiler.IsInSwitchTable(first + 4));
    EXPECT_EQ(ScriptTest::ListCode(compiler, first + 4), "chkstk 1; chkstk 2; chkstk 3");
    // A gap goes to the default, wherever it stands; a break jumps to the end.
    const int32_t second = compiler.CodeSize();
    Statement(Switch(Use("x"), {Case(Int(0), Stmt(4)), Default(Stmt(5)), Case(Int(2), Node<AstBreak>(AST_BREAK, {})),
                                 Case(Int(3), Stmt(6))}));
    // The lowest case is 0 this time, so nothing is subtracted. The operand 4 counts the values 0
    // to 3, including the missing 1.
    ASSERT_EQ(ScriptTest::ListCode(compiler, second, second + 2), "lpush32 9; switch 4");
    // Read from items only after the switch has been generated, since emitting appends to the
    // array it points into.
    const uint32_t* gapped = compiler.code.items + second + 2;
    EXPECT_EQ(gapped[0], 6u);                     // default, after case 0's statement
    EXPECT_EQ(gapped[1], 5u);                     // case 0
    EXPECT_EQ(gapped[2], 6u);                     // 1: the gap
    EXPECT_EQ(gapped[3], 7u);                     // case 2: the break
    EXPECT_EQ(gapped[4], 8u);                     // case 3
    // The statements stand in source order behind 2 instructions and 5 table words. The break is
    // the third of them, and its br 1 skips chkstk 6.
    EXPECT_EQ(ScriptTest::ListCode(compiler, second + 7), "chkstk 4; chkstk 5; br 1; chkstk 6");
}

// The value of x is pushed once, and lpush32 0 copies it from the top of the stack for each
// compare, so the switched expression is not evaluated again. The branches at words 3, 6 and 9 go
// to the statements at 11, 12 and 13. Without a match the br at word 10 goes to word 14, the pop,
// so the value is dropped on that path too.
TEST_F(SwitchFrame, ACompareChainKeepsTheValueUntilTheSwitchEnds)
{
    Enter();
    EXPECT_EQ(Statement(Switch(Use("x"), {Case(Int(1), Stmt(1)), Case(Int(100), Stmt(2)), Case(Int(1000), Stmt(3))})),
              "lpush32 9; lpush32 0; push_iconst 1; ibeq 7; lpush32 0; push_iconst 100; ibeq 5; lpush32 0; "
              "push_iconst 1000; ibeq 3; br 3; chkstk 1; chkstk 2; chkstk 3; pop 1");
    // A string is compared through the builtins and released with its scope.
    const std::string strings = Statement(Switch(Use("s"), {Case(NewAstNode<AstStringLit>(AST_STRING_LIT, kHandFrameWhere,
                                                                                             String("a")), Stmt(1)),
                                                            Default(Stmt(2))}));
    // The builtin compare leaves a result to test, so this takes ibnz_p where an int chain has
    // ibeq. The br after it is the way to the default: it skips chkstk 1 and lands on chkstk 2.
    EXPECT_NE(strings.find("push_iconst 0; bcall \"*LPUSHSTR\"; push_iconst 0; bcall \"*LPUSHSTR_CONST\"; "
                           "bcall \"*SCMPEQ\"; ibnz_p 1; br 1; chkstk 1; chkstk 2;"),
              std::string::npos)
        << strings;
    EXPECT_NE(strings.find("DELSTR"), std::string::npos) << strings;
}

TEST_F(SwitchFrame, AConstantSwitchGeneratesItsCaseOnly)
{
    Enter();
    EXPECT_EQ(Statement(Switch(Int(2), {Case(Int(1), Stmt(1)), Case(Int(2), Stmt(2)), Case(Int(3), Stmt(3))})), "chkstk 2");
    // No case is 7, so the default is taken although it stands between the cases. There is no
    // value on the stack to compare or to pop.
    EXPECT_EQ(Statement(Switch(Int(7), {Case(Int(1), Stmt(1)), Default(Stmt(4)), Case(Int(3), Stmt(3))})), "chkstk 4");
}

TEST_F(SwitchFrame, SmallIntegerKindsCompareAsInt)
{
    Enter();
    for (int32_t kind : {DataType::KindByte, DataType::KindShort, DataType::KindUShort, DataType::KindSByte}) {
        SCOPED_TRACE(DataType::KindName(kind));
        const std::string code =
            Statement(Switch(Value(QualType(compiler.BuiltinType(kind))), {Case(Int(1), Stmt(1)), Case(Int(2), Stmt(2)),
                                                                         Case(Int(3), Stmt(3))}));
        // Only the start of the listing is checked. No conversion word stands between the pushed
        // value and the subtraction, so the small kinds use the same table code as an int.
        EXPECT_EQ(code.rfind("pushz_raw 1; push_iconst -1; iadd; switch 3", 0), 0u) << code;
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// These trees must fail, so they are generated directly and not through Statement, which expects
// success. The error texts differ, so each check can be met only by its own failure.
TEST_F(SwitchFrame, CaseValuesAreChecked)
{
    Enter();
    const int32_t values = compiler.LocalCount();
    EXPECT_FALSE(Keep(Switch(Use("x"), {Case(Int(1), Stmt(1)), Case(Int(1), Stmt(2))}))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("case value already taken")) << engine.Messages();
    // y is a local of the right type, but its value is not known when the table or chain is built.
    EXPECT_FALSE(Keep(Switch(Use("x"), {Case(Use("y"), Stmt(1))}))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("constant expression required")) << engine.Messages();
    AstNode* text = NewAstNode<AstStringLit>(AST_STRING_LIT, kHandFrameWhere, String("one"));
    EXPECT_FALSE(Keep(Switch(Use("x"), {Case(text, Stmt(1))}))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("cannot convert case expresssion to switch type")) << engine.Messages();
    // The type is made by hand, in a local that has to stay alive while the node refers to it.
    DataType pointer;
    pointer.kind = DataType::KindRawPtr;
    pointer.size = 4;
    pointer.alignment = 4;
    EXPECT_FALSE(Keep(Switch(Value(QualType(&pointer)), {Case(Int(1), Stmt(1))}))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("cannot switch this type")) << engine.Messages();
    // After four failures the compile-time stack is as high as before: a switch that is given up
    // must not leave its value behind.
    EXPECT_EQ(compiler.LocalCount(), values);
}

// Labels and gotos on the source lines given: the order of the lines tells
// a goto its direction.
class LabelFrame : public FlowFrame {
protected:
    AstLabel* Label(const char* name, SymbolScope* where, int32_t line)
    {
        // The numbers are column and line, in that order; the warning text 8:3 further down prints
        // them the other way round.
        AstLabel* label = NewAstNode<AstLabel>(AST_LABEL, SourceLocation{3, line, String("h.script")}, String(name));
        // No pass enters the label here, so it is put into the scope's table by hand. Resolve
        // finds labels through that table, which is why a label must be made before the goto to it
        // is resolved.
        label->scope = where;
        where->labels.FindOrAdd(String(name)).Value() = label;
        return label;
    }
    AstNode* Goto(const char* name, int32_t line)
    {
        AstNode* jump = NewAstNode<AstGoto>(AST_GOTO, SourceLocation{3, line, String("h.script")}, String(name));
        // The search for the label starts in the scope that is current now, so a goto inside a
        // block has to be made after that block was pushed.
        jump->scope = compiler.scope;
        return jump;
    }
};

TEST_F(LabelFrame, GotosLandOnTheirLabels)
{
    Enter();
    AstNode* forward = Goto("later", 10);
    AstLabel* later = Label("later", body, 12);
    ASSERT_TRUE(forward->Resolve(context));
    EXPECT_EQ(forward->target, later);
    // The mark set by resolving the goto is what keeps Declare from warning about the label.
    EXPECT_TRUE(later->HasFlags(NodeReferenced));
    // if (x) goto later; s1; later: s2 — the branch over the goto's jump
    // becomes the inverse branch, which the label then lands.
    AstNode* sequence = Block({Node<AstIf>(AST_IF, {Use("x"), forward}), Stmt(1), later, Stmt(2)});
    // The ibnz_p at word 1 goes to 1 + 1 + 1 = 3, the statement behind the label. The label itself
    // leaves no word.
    EXPECT_EQ(Statement(sequence), "lpush32 9; ibnz_p 1; chkstk 1; chkstk 2");
    // Generated again (an inline body is, at every call), the goto still
    // jumps forward, not back to the first copy's label.
    const int32_t copy = compiler.CodeSize();
    // The label still has its position from the first run. The goto must take its direction from
    // the source lines, 10 before 12, and not from that old position.
    ASSERT_TRUE(sequence->GenerateCode(compiler)) << engine.Messages();
    EXPECT_EQ(ScriptTest::ListCode(compiler, copy), "lpush32 9; ibnz_p 1; chkstk 1; chkstk 2");
    AstLabel* again = Label("again", body, 20);
    AstNode* backward = Goto("again", 22);
    ASSERT_TRUE(backward->Resolve(context));
    EXPECT_EQ(Statement(Block({again, Stmt(3), backward})), "chkstk 3; br -2");
    // Both labels have been the target of a goto by now, so declaring this one adds no warning.
    EXPECT_TRUE(again->Declare(compiler));
    EXPECT_TRUE(engine.warnings.empty()) << engine.Messages();
}

// The search does not go down into blocks. The label exists, but in a scope below the one the goto
// stands in, so the jump is refused and locals declared there cannot be skipped.
TEST_F(LabelFrame, ALabelInANestedBlockIsNotFound)
{
    Enter();
    SymbolScope* nested = body->AddChild(new SymbolScope(SymbolScope::Block));
    Keep(Label("inside", nested, 5));
    AstNode* jump = Keep(Goto("inside", 2));
    EXPECT_FALSE(jump->Resolve(context));
    EXPECT_TRUE(HasError("target label not found: `inside' (maybe trying to jump over var decl)")) << engine.Messages();
    AstLabel* unused = static_cast<AstLabel*>(Keep(Label("unused", body, 8)));
    // An unused label is worth a warning only, so Declare still succeeds.
    EXPECT_TRUE(unused->Declare(compiler));
    ASSERT_EQ(engine.warnings.size(), 1u);
    EXPECT_NE(engine.warnings[0].find("w0 8:3: unreferenced label `unused'"), std::string::npos) << engine.warnings[0];
}

TEST_F(LabelFrame, AGotoOutOfABlockReleasesItsLocals)
{
    Enter();
    AstLabel* out = Label("out", body, 30);
    SymbolScope* block = body->AddChild(new SymbolScope(SymbolScope::Block));
    compiler.PushScope(block);
    // Gives the block something to release: a string needs a builtin call when it is left, not
    // just a pop.
    block->AllocLocal(QualType(compiler.BuiltinType(DataType::KindString)), false);
    AstNode* jump = Keep(Goto("out", 25));
    ASSERT_TRUE(jump->Resolve(context));
    const int32_t mark = compiler.CodeSize();
    ASSERT_TRUE(jump->GenerateCode(compiler));
    const std::string code = ScriptTest::ListCode(compiler, mark);
    EXPECT_NE(code.find("DELSTR"), std::string::npos) << code;
    // The release comes before the jump, since nothing behind the br would run. The label is still
    // ahead and has not been generated, so the 0 in br 0 is not a distance yet.
    EXPECT_EQ(code.substr(code.size() - 11), "pop 1; br 0") << code;
    compiler.PopScope(true);
    Keep(out);
}

class ReturnFrame : public FlowFrame {
protected:
    AstNode* Return(std::initializer_list<AstNode*> value) { return Node<AstReturn>(AST_RETURN, value); }
    // The return statement finds the function's return type through the argument scope, so this
    // has to be called before a return is generated.
    void SetReturnType(AstNode* typeNode) { arguments->argsOwner = Keep(typeNode); }
};

TEST_F(ReturnFrame, AReturnWithNothingToCleanUpReturnsOnTheSpot)
{
    // Enter is not used because its frame holds a string, which would send the return to the
    // common exit. The two scopes are pushed by hand with a single int in them.
    compiler.PushScope(arguments);
    compiler.PushScope(body);
    Local("x", NewAstNode<AstTypeInt>(kHandFrameWhere));
    SetReturnType(NewAstNode<AstTypeInt>(kHandFrameWhere));
    // The pop 1 drops x on the way out. Statement also checks that the compile-time stack still
    // holds x afterwards, because code behind the return goes on using it.
    EXPECT_EQ(Statement(Return({})), "pop 1; ret 0");
    EXPECT_TRUE(compiler.stateAnchors.IsEmpty());          // no value: no return point
    // With a value, its last word is a return point.
    EXPECT_EQ(Statement(Return({Stmt(7)})), "chkstk 7; pop 1; ret 0");
    ASSERT_EQ(compiler.stateAnchors.count, 1);
    // The recorded position is that of the ret word itself.
    EXPECT_EQ(compiler.stateAnchors[0], compiler.CodeSize() - 1);
    // The return was completed on the spot, so no jump waits for a common exit.
    EXPECT_TRUE(compiler.pendingJumps.IsEmpty());
}

TEST_F(ReturnFrame, ADestructibleLocalSendsTheReturnToTheCommonExit)
{
    Enter();                                      // s is a string
    SetReturnType(NewAstNode<AstTypeVoid>(kHandFrameWhere));
    // No release code is repeated here. The br stays pending until the common exit is generated,
    // so its operand is not a distance yet.
    EXPECT_EQ(Statement(Return({})), "br 0");
    EXPECT_EQ(compiler.pendingJumps.count, 1);
}

TEST_F(ReturnFrame, AReferenceToALocalCannotBeReturned)
{
    Enter();
    AstNode* reference = NewAstNode<AstTypeInt>(kHandFrameWhere);
    reference->qualifiers |= QualReference;
    SetReturnType(reference);
    // The returned value comes as the right side of an assignment inside an expression node. Here
    // it is the local x, whose slot is gone once the function has returned.
    AstNode* assignment = Node<AstAssign>(AST_OP_ASSIGN, {NewAstNode<AstIdent>(AST_IDENT, kHandFrameWhere, String()), Use("x")});
    EXPECT_FALSE(Keep(Return({Node<AstExpr>(AST_EXPR, {assignment})}))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("returning address of local variable")) << engine.Messages();
    // f is a float while the function returns a reference to int, so this one fails on the type.
    AstNode* other = Node<AstAssign>(AST_OP_ASSIGN, {NewAstNode<AstIdent>(AST_IDENT, kHandFrameWhere, String()), Use("f")});
    EXPECT_FALSE(Keep(Return({Node<AstExpr>(AST_EXPR, {other})}))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("incompatible types")) << engine.Messages();
}

class TernaryFrame : public FlowFrame {
protected:
    AstNode* Ternary(AstNode* condition, AstNode* whenTrue, AstNode* whenFalse)
    {
        return Node<AstTernary>(AST_OP_TERNARY, {condition, whenTrue, whenFalse});
    }
};

TEST_F(TernaryFrame, TheBranchesMeetInTheirCommonType)
{
    Enter();
    AstNode* mixed = Ternary(Use("y"), Use("x"), Use("d"));
    QualType type;
    // Asking for the type generates no code; it is the same type that the branches are converted
    // to below.
    EXPECT_EQ(mixed->GetResultType(type, compiler).Kind(), DataType::KindDouble);
    const int32_t values = compiler.LocalCount();
    // Only the int branch needs conv_itod. The ibz_p at word 1 goes to word 5, the load of d, and
    // the br at word 4 skips that load.
    EXPECT_EQ(Code(mixed), "lpush32 8; ibz_p 3; lpush32 9; conv_itod; br 1; lpush64d 2");
    // Both branches push a value but only one of them runs, so the compile-time stack may grow by
    // one entry, not two.
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(TopKind(), DataType::KindDouble);
    compiler.PopLocal(true);
    EXPECT_EQ(Keep(Ternary(Use("y"), Use("s"), Use("x")))->GetResultType(type, compiler).Kind(), DataType::KindString);
    // A constant condition keeps one branch, in the common type.
    EXPECT_EQ(Code(Ternary(Int(1), Use("x"), Use("d"))), "lpush32 9; conv_itod");
    compiler.PopLocal(true);
    // A struct that has no common type with int. It is a local object, so it must outlive the node
    // that refers to it.
    DataType pair;
    pair.kind = DataType::KindStruct;
    pair.size = 8;
    pair.alignment = 4;
    EXPECT_FALSE(Keep(Ternary(Use("y"), Value(QualType(&pair)), Use("x")))->GenerateCode(compiler));
    EXPECT_TRUE(HasError("incompatible types for ternary op")) << engine.Messages();
    // The failed operator left nothing on the compile-time stack.
    EXPECT_EQ(compiler.LocalCount(), values);
}

// As a location the operator gives an address, so each branch pushes one with lpushadr and the
// entry on the type stack is a reference to int.
TEST_F(TernaryFrame, AsALocationBothBranchesMustBeOfOneType)
{
    Enter();
    const int32_t mark = compiler.CodeSize();
    AstNode* same = Keep(Ternary(Use("y"), Use("x"), Use("y")));
    ASSERT_TRUE(same->GenerateStore(compiler, 0, 0)) << engine.Messages();
    EXPECT_EQ(ScriptTest::ListCode(compiler, mark), "lpush32 8; ibz_p 2; lpushadr 9; br 1; lpushadr 8");
    EXPECT_EQ(TopKind(), DataType::KindInt);
    EXPECT_TRUE(compiler.localTypes.Last().IsReference());
    compiler.PopLocal(true);
    // As a value this mix of int and double would be converted, as in the test before. A converted
    // value is a temporary without a place to store to, so a location needs equal types.
    EXPECT_FALSE(Keep(Ternary(Use("y"), Use("x"), Use("d")))->GenerateStore(compiler, 0, 0));
    EXPECT_TRUE(HasError("incompatible types for ternary op")) << engine.Messages();
}

class EnumFrame : public FlowFrame {
protected:
    AstNode* Item(const char* name, AstNode* value)
    {
        AstNode* item = NewAstNode<AstEnumItem>(AST_ENUM_ITEM, kHandFrameWhere, String(name));
        item->AddChild(value);
        return item;
    }
    // The first child is the enum's name, so items count from Child(1).
    AstNode* Enum(std::initializer_list<AstNode*> items)
    {
        AstNode* node = Keep(NewAstNode<AstEnum>(AST_ENUM, kHandFrameWhere));
        node->AddChild(NewAstNode<AstText>(AST_IDENT, kHandFrameWhere, String("Color")));
        for (AstNode* item : items)
            node->AddChild(item);
        return node;
    }
};

TEST_F(EnumFrame, EachItemHasAnIntTypeBasedOnItsEnum)
{
    Enter();
    // A char constant shows the conversion: BuildTypes has to turn it into an int constant with
    // the same value.
    AstNode* letter = NewAstNode<AstConstChar>(AST_CONST_CHAR, kHandFrameWhere);
    letter->value = 'g';
    letter->SetFlags(NodeResolved);
    AstNode* colors = Enum({Item("Red", Int(0)), Item("Green", letter)});
    // Declare creates the enum type and the items' type; the values are converted later, by
    // BuildTypes.
    ASSERT_TRUE(colors->Declare(compiler)) << engine.Messages();
    const QualType red = static_cast<AstEnumItem*>(colors->Child(1))->itemType;
    ASSERT_EQ(red.Kind(), DataType::KindInt);
    EXPECT_TRUE(red.IsConst());
    EXPECT_EQ(red.type->base.type, static_cast<AstEnum*>(colors)->builtType.type);
    EXPECT_EQ(red.type->TypeText(), String("int in Color"));
    EXPECT_EQ(static_cast<AstEnumItem*>(colors->Child(2))->itemType.type, red.type);   // one record per enum
    ASSERT_TRUE(colors->BuildTypes(compiler)) << engine.Messages();
    // Fetched after BuildTypes because the constant has become another kind of node by then;
    // letter is not used beyond this point.
    AstNode* green = colors->Child(2)->Child(0);
    ASSERT_EQ(green->kind, AST_CONST_INT);
    EXPECT_EQ(green->value, uint64_t('g'));
    EXPECT_EQ(static_cast<AstConstInt*>(green)->constType, red.type);
    // The enum's members hold the converted values.
    const DataType* colorType = static_cast<AstEnum*>(colors)->builtType.type;
    ASSERT_EQ(colorType->members.count, 2);
    // For an enum the member's offset holds the item's value.
    EXPECT_EQ(colorType->members[1].offset, 'g');
    QualType type;
    EXPECT_EQ(colors->Child(1)->GetResultType(type, compiler).type, red.type);
}

TEST_F(EnumFrame, AnItemMustBeAConstantInt)
{
    Enter();
    // A text and a variable stay what they are: no int constant.
    AstNode* text = NewAstNode<AstStringLit>(AST_STRING_LIT, kHandFrameWhere, String("red"));
    text->SetFlags(NodeResolved);
    AstNode* others = Enum({Item("Green", text), Item("Blue", Use("x"))});
    // Declaring does not look at the values, so unsuitable ones are accepted until BuildTypes.
    ASSERT_TRUE(others->Declare(compiler));
    // The items are built one by one, so the failure of the first cannot keep the second from
    // being checked.
    EXPECT_FALSE(others->Child(1)->BuildTypes(compiler));
    EXPECT_FALSE(others->Child(2)->BuildTypes(compiler));
    ASSERT_EQ(engine.errors.size(), 2u) << engine.Messages();
    for (const std::string& error : engine.errors)
        EXPECT_NE(error.find("enum item must be a constant int expression"), std::string::npos) << error;
}

}  // namespace
