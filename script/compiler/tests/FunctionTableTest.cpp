// The function table, line records, $$global_dtor, jump threading, the
// vtables and breakpoints.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/AstStatements.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// Puts words into a new compiler by hand and checks the tables kept beside the code: function
// entries, line records, global destruction, switch ranges, vtable entries and the opcode copy.
// Code starts at position 2, so an expected position is the word's index plus two. ThreadJumps is
// the closing step: it shortens chains of jumps, writes $$global_dtor when something was
// registered, and ends the lists of jump targets and loop heads with the code size, so it has to
// run after the last word is in place.
int32_t TargetOf(const ScriptCompiler& compiler, int32_t at)
{
    // The operand is signed and counts from the next word: br 1 at position 2 lands on 4, and br
    // -1 lands on itself.
    return at + 1 + VmSignedOperand(compiler.code[at]);
}

TEST(FunctionTable, BeginFunctionRecordsNameNodeAndPosition)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstBlock node(AST_BLOCK, SourceLocation{1, 1, String()});
    compiler.Emit(VmWord(VmOp::chkstk, 1));
    compiler.BeginFunction(compiler.Intern("f"), &node, "void f()");
    EXPECT_EQ(node.codePosition, 3);
    EXPECT_EQ(compiler.jumpTargets.Last(), 3);
    const FunctionEntry* entry = compiler.functions.FindValue(String("f"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->codePosition, 3);
    EXPECT_EQ(entry->name, "void f()");
    EXPECT_EQ(entry->node, &node);
    const int32_t* index = compiler.functionAt.FindValue(3);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(compiler.functions.EntryAt(*index).key, "f");

    // Defined again: the entry is overwritten.
    compiler.Emit(VmWord(VmOp::ret));
    // The ret just emitted took position 3, so the second definition starts at 4. The key stays
    // the same, so the count stays at 1.
    compiler.BeginFunction(compiler.Intern("f"), nullptr, String());
    EXPECT_EQ(compiler.functions.Count(), 1);
    EXPECT_EQ(compiler.functions.FindValue(String("f"))->codePosition, 4);
}

TEST(FunctionTable, OneLineEntryPerChangeOfLine)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    const String file("a.script");
    compiler.AddLineInfo(SourceLocation{1, 10, file});
    compiler.Emit(VmWord(VmOp::chkstk, 1));
    compiler.AddLineInfo(SourceLocation{5, 10, file});    // same line
    compiler.Emit(VmWord(VmOp::chkstk, 2));
    compiler.AddLineInfo(SourceLocation{1, 11, file});    // emits nothing ...
    compiler.AddLineInfo(SourceLocation{1, 12, file});    // ... so this one replaces it
    compiler.Emit(VmWord(VmOp::chkstk, 3));
    compiler.AddLineInfo(SourceLocation{1, 12, String("b.script")});
    ASSERT_EQ(compiler.lineTable.count, 3);
    EXPECT_EQ(compiler.lineTable[0].codePosition, 2);
    EXPECT_EQ(compiler.lineTable[0].line, 10);
    EXPECT_EQ(compiler.lineTable[1].codePosition, 4);
    EXPECT_EQ(compiler.lineTable[1].line, 12);
    EXPECT_EQ(compiler.lineTable[2].codePosition, 5);
    EXPECT_EQ(compiler.lineTable[2].file, "b.script");
}

TEST(FunctionTable, GlobalDestructorRunsTheLastRegistrationFirst)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    DataType object;
    object.kind = DataType::KindClass;
    object.destructorFunction = compiler.CodeSize();
    compiler.Emit(VmWord(VmOp::ret, 1));
    DataType plain;
    plain.kind = DataType::KindStruct;
    const DataType* text = compiler.BuiltinType(DataType::KindString);

    EXPECT_TRUE(compiler.AddGlobalDestroy(text, 0));
    EXPECT_TRUE(compiler.AddGlobalDestroy(text, 4));
    EXPECT_TRUE(compiler.AddGlobalDestroy(&object, 8));
    // This offset doesn't fit the short form that 0 and 4 use. It is built from two halves: 0x4567
    // = 17767 is the low part, 0x123 = 291 the high part, shifted left by 16 and added.
    EXPECT_TRUE(compiler.AddGlobalDestroy(text, 0x1234567));
    // A struct with nothing to destroy is refused and leaves no trace in the listing below.
    EXPECT_FALSE(compiler.AddGlobalDestroy(&plain, 12));
    const int32_t exitFunction = compiler.CodeSize();
    compiler.MarkLabel(false);
    compiler.Emit(VmWord(VmOp::ret));
    EXPECT_TRUE(compiler.AddGlobalDtorCall(exitFunction));
    compiler.ThreadJumps();

    const int32_t start = compiler.globalDtorPos;
    ASSERT_EQ(start, exitFunction + 1);
    EXPECT_EQ(compiler.functions.FindValue(String("$$global_dtor"))->codePosition, start);
    // The order is the reverse of the registrations: the exit function, the large offset, the
    // object at 8, then the strings at 4 and 0. The destructor is at 2, the exit function at 3 and
    // this code at 4, so the first call holds -2 and the one at 11 holds -10.
    EXPECT_EQ(ListCode(compiler, start),
              "call -2; push_iconst 17767; push_iconst 291; ishl_iconst 16; iadd; bcall \"*GDELSTR\"; "
              "gloadadr 8; call -10; pop 1; push_iconst 4; bcall \"*GDELSTR\"; "
              "push_iconst 0; bcall \"*GDELSTR\"; ret 0");
    EXPECT_EQ(TargetOf(compiler, start), exitFunction);
    EXPECT_EQ(TargetOf(compiler, start + 7), object.destructorFunction);
    EXPECT_EQ(compiler.jumpTargets.Last(), compiler.CodeSize());
    EXPECT_EQ(compiler.loopHeads.Last(), compiler.CodeSize());
}

// The closing entries are written even when nothing is registered: one word at position 2 makes
// the code size 3, which ends both lists.
TEST(FunctionTable, NoGlobalDestructorStillEndsTheLists)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    compiler.Emit(VmWord(VmOp::chkstk, 1));
    compiler.ThreadJumps();
    EXPECT_EQ(compiler.globalDtorPos, -1);
    EXPECT_EQ(compiler.jumpTargets.Last(), 3);
    EXPECT_EQ(compiler.loopHeads.count, 1);
    EXPECT_EQ(compiler.loopHeads[0], 3);
    EXPECT_EQ(compiler.functions.FindValue(String("$$global_dtor")), nullptr);
}

// Words placed directly, as finished code; jumps land where their operands say.
struct ThreadRow {
    const char* what;
    std::vector<uint32_t> words;         // from position 2
    std::vector<int32_t> switchRange;    // {first, end} or empty
    std::vector<int32_t> targets;        // per word: the expected target, -1 for a non-jump
};

// In the first row the br at 2 lands on the br at 4, which goes to 6, so both end at 6. Jumps that
// run into a cycle keep their targets, since there is no end to follow them to. In the switch row
// the range 3 to 5 excludes 5, so the words at 3 and 4 stay and the br at 5 is still an ordinary
// jump.
const std::vector<ThreadRow> kThreadRows = {
    {"br to br",
     {VmWord(VmOp::br, 1), VmWord(VmOp::chkstk), VmWord(VmOp::br, 1), VmWord(VmOp::chkstk), VmWord(VmOp::chkstk)}, {},
     {6, -1, 6, -1, -1}},
    {"br to itself", {VmWord(VmOp::br, -1), VmWord(VmOp::br, -2)}, {}, {2, 2}},
    {"cycle of two", {VmWord(VmOp::br, 0), VmWord(VmOp::br, -2), VmWord(VmOp::br, -3)}, {}, {3, 2, 2}},
    {"cycle of three",
     {VmWord(VmOp::br, 0), VmWord(VmOp::br, 0), VmWord(VmOp::br, -3), VmWord(VmOp::br, -2)}, {}, {3, 4, 2, 4}},
    {"conditional keeps its chain",
     {VmWord(VmOp::icmpnz_bz, 0), VmWord(VmOp::icmpnz_bz, 1), VmWord(VmOp::chkstk), VmWord(VmOp::chkstk)},
     {}, {5, 5, -1, -1}},
    {"bnz does not follow bz",
     {VmWord(VmOp::icmpnz_bnz, 0), VmWord(VmOp::icmpnz_bz, 1), VmWord(VmOp::chkstk), VmWord(VmOp::chkstk)},
     {}, {3, 5, -1, -1}},
    {"br does not follow a test: the value it carries is any",
     {VmWord(VmOp::br, 0), VmWord(VmOp::fcmpnz_bz, 1), VmWord(VmOp::dcmpnz_bnz, 0), VmWord(VmOp::chkstk)}, {},
     {3, 5, 5, -1}},
    {"a test follows the br it lands on",
     {VmWord(VmOp::fcmpnz_bz, 0), VmWord(VmOp::br, 1), VmWord(VmOp::chkstk), VmWord(VmOp::chkstk)}, {},
     {5, 5, -1, -1}},
    {"ibeq follows br",
     {VmWord(VmOp::ibeq, 0), VmWord(VmOp::br, 1), VmWord(VmOp::icmpnz_bz, 0), VmWord(VmOp::chkstk)}, {},
     {5, 5, 5, -1}},
    {"ibeq follows br only",
     {VmWord(VmOp::ibeq, 1), VmWord(VmOp::br, 1), VmWord(VmOp::icmpnz_bz, 0), VmWord(VmOp::chkstk)}, {},
     {4, 5, 5, -1}},
    {"table words stay",
     {VmWord(VmOp::switch_, 2), VmWord(VmOp::br, 1), VmWord(VmOp::br, 0), VmWord(VmOp::br, 0), VmWord(VmOp::chkstk)},
     {3, 5}, {-1, -1, -1, 6, -1}},
    {"chain stops at a table word",
     {VmWord(VmOp::br, 1), VmWord(VmOp::chkstk), VmWord(VmOp::br, 0), VmWord(VmOp::chkstk)}, {4, 5},
     {4, -1, -1, -1}},
};

TEST(FunctionTable, ThreadingFollowsChainsEndsCyclesAndSkipsTables)
{
    for (const ThreadRow& row : kThreadRows) {
        TestEngine engine;
        ScriptCompiler& compiler = engine.Compiler();
        for (uint32_t word : row.words)
            compiler.code.Add(word);
        if (!row.switchRange.empty()) {
            compiler.switchTables.Add(row.switchRange[0]);
            compiler.switchTables.Add(row.switchRange[1]);
        }
        compiler.ThreadJumps();
        for (size_t i = 0; i < row.targets.size(); ++i) {
            const int32_t at = int32_t(i) + 2;
            if (row.targets[i] >= 0)
                EXPECT_EQ(TargetOf(compiler, at), row.targets[i]) << row.what << " word " << at;
            else
                EXPECT_EQ(compiler.code[at], row.words[i]) << row.what << " word " << at;
        }
    }
}

TEST(FunctionTable, VtablesCompleteRebaseAndRemap)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    for (int32_t i = 0; i < 4; ++i)
        compiler.Emit(VmWord(VmOp::chkstk, i));
    const int32_t offset = compiler.tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindDouble)));
    compiler.tables.AllocGlobal(QualType(compiler.BuiltinType(DataType::KindInt)));
    int32_t* entries = reinterpret_cast<int32_t*>(compiler.tables.GlobalBase() + offset);
    entries[0] = 2;
    entries[1] = 3;
    // An entry of -1 stands for a method without code yet, and IsComplete stays false while one is
    // left in a registered range.
    entries[2] = -1;
    compiler.AddVtableRange(offset, 3);
    EXPECT_FALSE(compiler.IsComplete());
    entries[2] = 5;
    EXPECT_TRUE(compiler.IsComplete());
    compiler.RebaseVtables();
    // Rebasing turns a word position into a 32-bit address, four bytes to a word: position 2
    // becomes base + 8 and position 5 base + 20. The address just past the last word is already
    // outside the code.
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(compiler.code.items));
    EXPECT_EQ(uint32_t(entries[0]), base + 8);
    EXPECT_EQ(uint32_t(entries[2]), base + 20);
    EXPECT_TRUE(compiler.IsCodeAddress(uint32_t(entries[0])));
    EXPECT_FALSE(compiler.IsCodeAddress(base + 4u * uint32_t(compiler.CodeSize())));
    EXPECT_FALSE(compiler.IsCodeAddress(base - 4));
    // Indexed by word position, so the rebased entries are first taken back to positions: 2 gives
    // 32, or 0x20, and 5 gives 80, or 0x50, each added to the native base.
    const int32_t nativeOffsets[] = {0, 16, 32, 48, 64, 80};
    compiler.RemapVtables(nativeOffsets, 0xc0001000u);
    EXPECT_EQ(uint32_t(entries[0]), 0xc0001020u);
    EXPECT_EQ(uint32_t(entries[1]), 0xc0001030u);
    EXPECT_EQ(uint32_t(entries[2]), 0xc0001050u);
}

TEST(FunctionTable, SwitchTableRangesAnswerByBinarySearch)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // Bounds are stored flat, in rising order, as pairs of first and end: 10 to 14, 20 to 21 and
    // 30 to 40. The end is excluded, so the middle range holds just position 20.
    for (int32_t bound : {10, 14, 20, 21, 30, 40})
        compiler.switchTables.Add(bound);
    for (int32_t at : {10, 13, 20, 30, 39})
        EXPECT_TRUE(compiler.IsInSwitchTable(at)) << at;
    for (int32_t at : {0, 9, 14, 19, 21, 29, 40, 100})
        EXPECT_FALSE(compiler.IsInSwitchTable(at)) << at;
}

TEST(FunctionTable, BreakpointsNeedTheOpcodeCopy)
{
    TestEngine release(1);
    EXPECT_FALSE(release.Compiler().SetBreakpoint(1, true));

    TestEngine debug(2);
    ScriptCompiler& compiler = debug.Compiler();
    compiler.Emit(VmWord(VmOp::lpush32, 5));
    // The opcode is the low byte of a word. The copy needs one entry per word, including those
    // before position 2, because it is indexed by position.
    for (uint32_t word : compiler.code)
        compiler.opcodeCopy.Add(uint8_t(word));
    EXPECT_TRUE(compiler.SetBreakpoint(2, true));
    // Just the opcode is replaced and the operand 5 stays in the word, so clearing the breakpoint
    // can restore it from the copied byte.
    EXPECT_EQ(compiler.code[2], VmWord(VmOp::break_, 5));
    EXPECT_TRUE(compiler.SetBreakpoint(2, false));
    EXPECT_EQ(compiler.code[2], VmWord(VmOp::lpush32, 5));
    // The code has three words, so 3 is the first position past the end.
    EXPECT_FALSE(compiler.SetBreakpoint(3, true));
    EXPECT_FALSE(compiler.SetBreakpoint(-1, true));
}

}  // namespace
