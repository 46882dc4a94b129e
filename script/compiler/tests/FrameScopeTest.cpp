// Frames, scopes and locals in code generation: the type stack, scope exits
// with deferred statements and destruction, unwinding for break, continue,
// return and state breaks, debug records and the scope serials.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/AstStatements.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/TestNodes.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::PassLog;
using ScriptTest::TestEngine;
using ScriptTest::TestNode;

// A function's scopes under a global scope: arguments, then the body.
class FrameFixture : public ::testing::Test {
protected:
    FrameFixture() { global->AddRef(); }
    // This body runs before the members are destroyed, so the engine and the log that the nodes
    // point to still exist while nodes and scopes are let go.
    ~FrameFixture() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }

    SymbolScope* Child(SymbolScope* parent, int32_t kind) { return parent->AddChild(new SymbolScope(kind)); }
    QualType Type(int32_t kind) { return QualType(engine.Compiler().BuiltinType(kind)); }
    // A deferred statement of scope whose statement emits chkstk id.
    AstNode* Defer(SymbolScope* owner, int32_t id, bool armed)
    {
        AstNode* defer = NewAstNode<AstDefer>(AST_DEFER, SourceLocation{1, id, String()});
        TestNode* statement = NewAstNode<TestNode>(id, &log);
        defer->AddChild(statement);
        // Entering a scope clears this mark, so a statement wanted armed has to be added, or
        // marked again, after PushScope of its owner.
        if (armed)
            defer->SetFlags(NodeDeferredPending);
        owner->deferred.Add(defer);
        nodes.push_back(defer);
        return defer;
    }
    // The function's frame at entry: the arguments scope with its words.
    void EnterFunction(int32_t argumentBytes)
    {
        compiler.PushScope(arguments);
        // Arguments are laid out as whole int words: 12 bytes make three locals, and the body's
        // frame then continues at offset 12.
        for (int32_t bytes = 0; bytes < argumentBytes; bytes += 4)
            arguments->AllocLocal(Type(DataType::KindInt), true);
        compiler.PushScope(body);
    }
    // The listing runs from the start of the test, so each later expectation repeats the code that
    // earlier steps emitted.
    std::string Code() { return ListCode(compiler, start); }

    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // Declaration order matters from here on: each scope is made as a child of the one above it,
    // so global must be initialised before arguments, and arguments before body.
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = Child(global, SymbolScope::Arguments);
    SymbolScope* body = Child(arguments, SymbolScope::Function);
    std::vector<AstNode*> nodes;
    PassLog log;
    int32_t start = compiler.CodeSize();
};

// A byte takes a full 4-byte slot, so the int after it lies at 4. A double takes 8, moving the
// frame from 8 to 16, while a reference to a double takes only 4 and ends it at 20.
TEST_F(FrameFixture, TypeStackAllocatesWholeSlots)
{
    compiler.AllocLocal(Type(DataType::KindByte));
    compiler.AllocLocal(Type(DataType::KindInt));
    EXPECT_EQ(compiler.localOffsets[0], 0);
    EXPECT_EQ(compiler.localOffsets[1], 4);
    EXPECT_EQ(compiler.frameOffset, 8);
    compiler.AllocLocal(Type(DataType::KindDouble));
    EXPECT_EQ(compiler.localOffsets[2], 8);
    EXPECT_EQ(compiler.frameOffset, 16);
    EXPECT_EQ(compiler.LocalCount(), 3);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindDouble), QualReference));
    EXPECT_EQ(compiler.frameOffset, 20);
}

TEST_F(FrameFixture, ExitScopeDestroysAndPopsEachValue)
{
    compiler.AllocLocal(Type(DataType::KindString));
    compiler.AllocLocal(Type(DataType::KindInt));
    // Values leave last first. The int is popped before the string is destroyed, which puts the
    // string on top, hence the 0 that ends LDELSTR; each value then gets its own pop.
    EXPECT_TRUE(compiler.ExitScope(0));
    EXPECT_EQ(Code(), "pop 1; bcall \"*LDELSTR0\"; pop 1");
    EXPECT_EQ(compiler.frameOffset, 0);
    EXPECT_EQ(compiler.LocalCount(), 0);

    // A reference and a borrowed string are left alone; PopLocal emits no pop.
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindString), QualReference));
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindString), QualBorrowed));
    EXPECT_TRUE(compiler.PopLocal(false));
    EXPECT_TRUE(compiler.PopLocal(false));
    EXPECT_EQ(Code(), "pop 1; bcall \"*LDELSTR0\"; pop 1");
}

TEST_F(FrameFixture, PopScopeDeletesWhereTheyLieAndPopsOnce)
{
    EnterFunction(0);
    SymbolScope* block = Child(body, SymbolScope::Block);
    compiler.PushScope(block);
    block->AllocLocal(Type(DataType::KindString), true);
    block->AllocLocal(Type(DataType::KindInt), true);
    // Unlike ExitScope, this destroys the string while the int still lies above it, hence
    // LDELSTR1, and then drops both words with one pop 2.
    EXPECT_TRUE(compiler.PopScope(false));
    EXPECT_EQ(Code(), "bcall \"*LDELSTR1\"; pop 2");
    EXPECT_EQ(body->maxFrameSize, 8);
    EXPECT_EQ(compiler.scope, body);
    // Leaving the body ends the function.
    EXPECT_TRUE(compiler.PopScope(false));
    // The body is empty by now, yet ret carries 2, matching the 8 bytes that body->maxFrameSize
    // kept from the block.
    EXPECT_EQ(Code(), "bcall \"*LDELSTR1\"; ret 2");
}

TEST_F(FrameFixture, NestedLocalScopesContinueTheFrameAndAddressAlike)
{
    EnterFunction(12);
    EXPECT_EQ(body->frameSize, 12);
    EXPECT_EQ(body->scopeBytes, 12);
    const int32_t x = body->AllocLocal(Type(DataType::KindInt), true);
    SymbolScope* block = Child(body, SymbolScope::Block);
    compiler.AllocLocal(Type(DataType::KindInt));          // a temporary below the block
    compiler.PushScope(block);
    // The base counts everything below the block: 12 bytes of arguments, 4 for x and 4 for the
    // temporary.
    EXPECT_EQ(block->frameBase, 20);
    compiler.AllocLocal(Type(DataType::KindInt));          // the initial value of y
    compiler.PopLocal(true);
    // y takes over the offset its initial value had, 20, because PopLocal gave that slot back just
    // before; the frame now ends at 24.
    const int32_t y = block->AllocLocal(Type(DataType::KindInt), true);
    EXPECT_EQ(compiler.SlotOfLocal(y), 0);
    // Slots count words down from the frame's end: (24 - 12) / 4 - 1 is 2 for x.
    EXPECT_EQ(compiler.SlotOfLocal(x), 2);                 // y and the temporary above x
    // The same sum gives 4 for offset 4, but arguments lie beyond the return address, which adds
    // one word.
    EXPECT_EQ(compiler.SlotOfLocal(4), 5);                 // the first argument word
    compiler.AllocLocal(Type(DataType::KindInt));
    EXPECT_EQ(compiler.SlotOfLocal(y), 1);
    EXPECT_EQ(block->frameSize, 28);
    EXPECT_EQ(block->maxFrameSize, 28);
    compiler.PopLocal(true);
    EXPECT_TRUE(compiler.PopScope(false));
    // Only y is popped by the block's exit. The temporary belongs to the body's frame and stays,
    // which leaves that frame at 20, while the peak of 28 is handed up to the body.
    EXPECT_EQ(Code(), "pop 1");
    EXPECT_EQ(body->frameSize, 20);
    EXPECT_EQ(body->maxFrameSize, 28);
}

TEST_F(FrameFixture, BreakStopsAtTheSwitchContinueAtTheLoop)
{
    EnterFunction(0);
    SymbolScope* loop = Child(body, SymbolScope::Loop);
    SymbolScope* choice = Child(loop, SymbolScope::Switch);
    SymbolScope* block = Child(choice, SymbolScope::Block);
    compiler.PushScope(loop);
    loop->AllocLocal(Type(DataType::KindInt), true);
    compiler.PushScope(choice);
    choice->AllocLocal(Type(DataType::KindString), true);
    compiler.PushScope(block);
    block->AllocLocal(Type(DataType::KindInt), true);
    Defer(block, 7, true);

    // The target scope itself is not unwound: a break clears the block but leaves the string of
    // the switch for the code after the jump to handle.
    EXPECT_EQ(compiler.UnwindForJump(false), choice);
    EXPECT_EQ(Code(), "chkstk 7; pop 1");
    const int32_t afterBreak = compiler.CodeSize();
    EXPECT_EQ(compiler.UnwindForJump(true), loop);
    // Continue passes through the switch as well. The deferred statement is emitted again, as each
    // jump needs its own copy, and the string is on top once the block's int is popped.
    EXPECT_EQ(ListCode(compiler, afterBreak), "chkstk 7; pop 1; bcall \"*LDELSTR0\"; pop 1");
    // Unwinding emits code for a jump; the compiler's own state stays.
    EXPECT_EQ(compiler.scope, block);
    EXPECT_EQ(block->frameSize, 12);
    EXPECT_TRUE(compiler.UnwindToScope(loop));
    // Unwinding fails for a scope that does not enclose the current one; this block is a sibling
    // of the arguments scope.
    EXPECT_FALSE(compiler.UnwindToScope(Child(global, SymbolScope::Block)));
}

TEST_F(FrameFixture, OnlyArmedDeferredStatementsRunLastFirst)
{
    EnterFunction(0);
    SymbolScope* block = Child(body, SymbolScope::Block);
    AstNode* first = Defer(block, 1, false);
    Defer(block, 2, false);
    Defer(block, 3, false);
    compiler.PushScope(block);
    // The marks are set after PushScope because entering would clear them. Statements 1 and 3 are
    // armed, so leaving emits 3, then 1, and passes over 2.
    first->SetFlags(NodeDeferredPending);
    block->deferred[2]->SetFlags(NodeDeferredPending);
    EXPECT_TRUE(compiler.PopScope(false));
    EXPECT_EQ(Code(), "chkstk 3; chkstk 1");

    // Entering clears the armed marks.
    compiler.PushScope(block);
    EXPECT_FALSE(first->HasFlags(NodeDeferredPending));
    EXPECT_TRUE(compiler.PopScope(false));
    EXPECT_EQ(Code(), "chkstk 3; chkstk 1");
}

TEST_F(FrameFixture, ReturnTakesTheShortFormOnlyWhenNothingWaits)
{
    EnterFunction(4);
    body->AllocLocal(Type(DataType::KindInt), true);
    EXPECT_TRUE(compiler.UnwindForReturn(true));
    EXPECT_EQ(Code(), "pop 1");
    // The argument alone can refuse the direct return: with false nothing is emitted, although the
    // same frame was just accepted with true.
    EXPECT_FALSE(compiler.UnwindForReturn(false));
    EXPECT_EQ(Code(), "pop 1");

    body->AllocLocal(Type(DataType::KindString), true);
    // A string that must be destroyed also rules out the short form, and a refusal leaves the code
    // untouched.
    EXPECT_FALSE(compiler.UnwindForReturn(true));

    AstNode* defer = Defer(body, 5, true);
    EXPECT_FALSE(compiler.UnwindForReturn(true));
    EXPECT_EQ(Code(), "pop 1");

    // The last deferred statement not armed: the body is unwound for a
    // direct return, running what is armed.
    defer->ClearFlags(NodeDeferredPending);
    // Statement 6 becomes the last in the list, and its unarmed state is what lets the call
    // succeed although 5 is armed and the string is still there.
    Defer(body, 6, false);
    defer->SetFlags(NodeDeferredPending);
    EXPECT_TRUE(compiler.UnwindForReturn(true));
    // The string was allocated after the int and so lies on top, slot 0. The pop takes both words
    // of the body and leaves the argument word.
    EXPECT_EQ(Code(), "pop 1; chkstk 5; bcall \"*LDELSTR0\"; pop 2");
}

TEST_F(FrameFixture, StateBreakUnwindsEverythingButNotFromItself)
{
    EnterFunction(0);
    body->AllocLocal(Type(DataType::KindString), true);
    SymbolScope* block = Child(body, SymbolScope::Block);
    AstNode* recursive = Defer(block, 4, false);
    // This statement asks for a full unwind while it is itself being emitted by one. The inner
    // call must give 0, as the log shows, or the two would call each other without end.
    static_cast<TestNode*>(recursive->Child(0))->unwindsAll = true;
    AstNode* skipped = Defer(block, 5, false);
    compiler.PushScope(block);
    block->AllocLocal(Type(DataType::KindInt), true);
    recursive->SetFlags(NodeDeferredPending);
    // The skip mark wins over the pending one, so 5 emits nothing.
    skipped->SetFlags(NodeDeferredPending | NodeDeferredSkip);
    EXPECT_TRUE(compiler.UnwindAll());
    EXPECT_EQ(log.Joined(), "unwind:0 4:code");
    EXPECT_EQ(Code(), "chkstk 4; pop 1; bcall \"*LDELSTR0\"; ret 1");
    // The depth must return to zero, or later unwinds would be taken for nested ones.
    EXPECT_EQ(compiler.unwindDepth, 0);
}

TEST_F(FrameFixture, ScopeSerialsStopOnceTheScopeHoldsLocals)
{
    EnterFunction(8);
    compiler.ResetScopeSerial();
    EXPECT_EQ(compiler.NextScopeSerial(), 0);
    EXPECT_EQ(compiler.NextScopeSerial(), 1);
    body->AllocLocal(Type(DataType::KindInt), true);
    // The 8 argument bytes did not stop the numbering; only a local of the body itself does, and
    // from then on the answer is -1.
    EXPECT_EQ(compiler.NextScopeSerial(), -1);
}

TEST_F(FrameFixture, DebugRecordsCountFromTheReturnAddressSlot)
{
    EnterFunction(16);
    compiler.SyncStackDepth();
    EXPECT_EQ(compiler.stackDepth, 16);
    compiler.RecordLocal(Type(DataType::KindInt), 12, "argument");
    const int32_t local = body->AllocLocal(Type(DataType::KindInt), true);
    compiler.RecordLocal(Type(DataType::KindInt), local, "local");
    ASSERT_EQ(compiler.localDebugInfo.Count(), 2);
    const LocalInfo& argument = compiler.localDebugInfo.EntryAt(0).value;
    const LocalInfo& inBody = compiler.localDebugInfo.EntryAt(1).value;
    // The return address slot counts as 0. The argument at 12 is the last word before the body's
    // start at 16 and gets 4; the local at 16 is the first word after it and gets -4.
    EXPECT_EQ(argument.offset, 4);
    EXPECT_EQ(inBody.offset, -4);
    EXPECT_EQ(inBody.name, "local");
    EXPECT_TRUE(inBody.live);
    compiler.Emit(VmWord(VmOp::chkstk, 1));
    EXPECT_TRUE(compiler.PopScope(false));
    EXPECT_FALSE(inBody.live);
    // The one word emitted above moves the position to start + 1, and the record closes there,
    // before the code that leaving the scope emits.
    EXPECT_EQ(inBody.lastPosition, start + 1);
    compiler.ResetStackDepth();
    EXPECT_EQ(compiler.stackDepth, 0);

    // Neither an engine built with 0 nor a compiler inside an inlined body records locals, so the
    // first count stays 0 and the second stays 2.
    TestEngine jit(0);
    jit.Compiler().RecordLocal(Type(DataType::KindInt), 4, "x");
    EXPECT_EQ(jit.Compiler().localDebugInfo.Count(), 0);
    compiler.inlineDepth = 1;
    compiler.RecordLocal(Type(DataType::KindInt), 4, "y");
    EXPECT_EQ(compiler.localDebugInfo.Count(), 2);
}

TEST_F(FrameFixture, BeginFunctionForgetsStateAnchorsOutsideInlineBodies)
{
    compiler.AddStateAnchor(-1);
    // The anchor is stored as a code position, the given offset added to the current end.
    EXPECT_EQ(compiler.stateAnchors.Last(), start - 1);
    compiler.inlineDepth = 1;
    compiler.BeginFunction(compiler.Intern("inlined"), nullptr, String());
    // An inlined body is part of the function around it, whose anchors must survive; only a
    // BeginFunction at depth 0 empties the list.
    EXPECT_EQ(compiler.stateAnchors.count, 1);
    compiler.inlineDepth = 0;
    compiler.BeginFunction(compiler.Intern("f"), nullptr, String());
    EXPECT_TRUE(compiler.stateAnchors.IsEmpty());
}

TEST_F(FrameFixture, ReachabilityCoversItsRangeOnly)
{
    // The range is half open: 10 and 49 can be marked, while marks at 50 and 9 are ignored. 30
    // lies inside but reads false because nothing marked it.
    compiler.ResetReachable(10, 50);
    compiler.MarkReachable(10);
    compiler.MarkReachable(49);
    compiler.MarkReachable(50);
    compiler.MarkReachable(9);
    EXPECT_TRUE(compiler.IsReachable(10));
    EXPECT_TRUE(compiler.IsReachable(49));
    EXPECT_FALSE(compiler.IsReachable(50));
    EXPECT_FALSE(compiler.IsReachable(9));
    EXPECT_FALSE(compiler.IsReachable(30));
}

TEST_F(FrameFixture, BreakAndContinueListsResolveToTheEnd)
{
    EnterFunction(0);
    SymbolScope* loop = Child(body, SymbolScope::Loop);
    compiler.Emit(VmWord(VmOp::lpush32, 0));
    loop->AddBreakJump(compiler.EmitForwardJump(VmWord(VmOp::ibz_p)));
    compiler.Emit(VmWord(VmOp::chkstk, 1));
    loop->AddContinueJump(compiler.EmitForwardJump(VmWord(VmOp::br)));
    compiler.Emit(VmWord(VmOp::chkstk, 2));
    EXPECT_TRUE(loop->PatchContinues(compiler));
    compiler.Emit(VmWord(VmOp::chkstk, 3));
    EXPECT_TRUE(loop->PatchBreaks(compiler));
    EXPECT_TRUE(loop->breakJumps.IsEmpty());
    EXPECT_TRUE(loop->continueJumps.IsEmpty());
    // Distances count from the word after the jump to the code's end at patching time: br 1 skips
    // chkstk 2, and ibz_p 4 skips the four words up to the end.
    EXPECT_EQ(Code(), "lpush32 0; ibz_p 4; chkstk 1; br 1; chkstk 2; chkstk 3");
}

}  // namespace
