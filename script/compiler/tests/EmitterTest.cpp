// The emitter: every peephole rule as a row of words fed to Emit and the
// listing they leave, in the interpreter modes and under the JIT; then the
// jump machinery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/PeepholeTables.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::kLabel;
using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// Feeds instruction words to the script compiler's emitter and compares the code it leaves with a
// textual listing. The rows of kEmitRows go through one parameterised test, once per engine mode,
// with a new engine for each row so that nothing fuses across rows. The jump tests call the
// emitter step by step: EmitForwardJump returns a label identifier, more words follow, and
// ResolveJump or ResolvePendingJumps lands the label on the current end of the code. A branch at
// word p with operand d reaches word p + 1 + d, and listings start at word 2, behind the two fixed
// words.
enum class Modes { Both, Interpreter, Jit };

// One case of the table. Operands in the listing are often recomputed, not copied. In "7a local to
// local" the push raises the stack by one slot, so the store's slot 5 is slot 4 seen from before
// the push: lmove32 a:4 b:3. In "4 int compare" the fused branch stands one word earlier than the
// old one, so distance 7 becomes 8 to reach the same target.
struct EmitRow {
    const char* rule;
    // Rows whose outcome depends on the mode come in pairs or name a single mode. The same
    // lpush32f 3 is listed as lpush32 3 by an interpreter row and unchanged by a Jit row.
    Modes modes;
    // Emitted in this order. A kLabel entry stands for a jump target between two words, and the
    // barrier rows show that neither a pair nor a triple fuses across it.
    std::vector<uint32_t> words;
    // Instructions joined by "; ", and empty when the words cancel out, as index 0 times element
    // size 12 does. Scaled operands are in bytes: index 3 with element size 4 gives aadd_iconst
    // 12, and lpushadr 2 with byte offset 8 gives slot 2 + 8 / 4 = 4.
    const char* listing;
};

// Words go in after the two fixed words, right behind a jump target.
const std::vector<EmitRow> kEmitRows = {
    {"0 float load as int", Modes::Interpreter, {VmWord(VmOp::lpush32f, 3)}, "lpush32 3"},
    {"0 float load kept", Modes::Jit, {VmWord(VmOp::lpush32f, 3)}, "lpush32f 3"},
    {"0 global float", Modes::Interpreter,
     {VmWord(VmOp::gload32f, 8), VmWord(VmOp::gstore32f_np, 4)}, "gload32 8; gstore32_np 4"},
    {"0 pointer float", Modes::Interpreter, {VmWord(VmOp::pstore32f_imm_np, 4)}, "pstore32_imm_np 4"},
    {"1 pop then ret", Modes::Both, {VmWord(VmOp::pop, 3), VmWord(VmOp::ret)}, "ret 3"},
    {"1 pop then ret n keeps both counts", Modes::Both, {VmWord(VmOp::pop, 3), VmWord(VmOp::ret, 1)}, "ret 4"},
    {"1 ret after ret", Modes::Both, {VmWord(VmOp::ret), VmWord(VmOp::ret)}, "ret 0"},
    {"1 unreachable pop before ret", Modes::Both,
     {VmWord(VmOp::ret), VmWord(VmOp::pop, 2), VmWord(VmOp::ret)}, "ret 0"},
    {"2 pops add up", Modes::Both, {VmWord(VmOp::pop, 2), VmWord(VmOp::pop, 3)}, "pop 5"},
    {"2 raw pushes add up", Modes::Both,
     {VmWord(VmOp::pushz_raw, 1), VmWord(VmOp::pushz_raw, 2), VmWord(VmOp::push_raw, 1)},
     "pushz_raw 3; push_raw 1"},
    {"3 zero index", Modes::Both, {VmWord(VmOp::push_iconst, 0), VmWord(VmOp::aadd, 12)}, ""},
    {"3 constant index", Modes::Both, {VmWord(VmOp::push_iconst, 3), VmWord(VmOp::aadd, 4)}, "aadd_iconst 12"},
    {"3 too far", Modes::Both,
     {VmWord(VmOp::push_iconst, 0x400000), VmWord(VmOp::aadd, 4)}, "push_iconst 4194304; aadd 4"},
    {"4 int compare, branch when false", Modes::Both, {VmWord(VmOp::icmplt), VmWord(VmOp::ibz_p, 7)}, "ibge 8"},
    {"4 int compare, branch when true", Modes::Both, {VmWord(VmOp::uicmpge), VmWord(VmOp::ibnz_p, 2)}, "uibge 3"},
    {"4 test for zero", Modes::Both, {VmWord(VmOp::icmpz), VmWord(VmOp::ibnz_p, 2)}, "ibz_p 3"},
    {"4 float compare, branch when false", Modes::Both,
     {VmWord(VmOp::fcmplt), VmWord(VmOp::ibz_p, 7)}, "fcmplt; ibz_p 7"},
    {"4 float compare, branch when true", Modes::Both, {VmWord(VmOp::fcmplt), VmWord(VmOp::ibnz_p, 7)}, "fblt 8"},
    {"4 double compare", Modes::Both, {VmWord(VmOp::dcmpeq), VmWord(VmOp::ibnz_p, -3)}, "dbeq -2"},
    {"5 compare, normalising branch", Modes::Both, {VmWord(VmOp::icmpeq), VmWord(VmOp::icmpnz_bz, 5)}, "icmpeq; ibz 5"},
    {"5 pointer compare", Modes::Both, {VmWord(VmOp::pcmpnz), VmWord(VmOp::icmpnz_bnz, 3)}, "pcmpnz; ibnz 3"},
    {"5 string to bool", Modes::Both, {VmWord(VmOp::bcall, 34), VmWord(VmOp::icmpnz_bz, 1)},
     "bcall \"*CONV_STOBOOL\"; ibz 1"},
    {"5 other value kept", Modes::Both, {VmWord(VmOp::iadd), VmWord(VmOp::icmpnz_bz, 1)}, "iadd; icmpnz_bz 1"},
    {"6 normalise after compare", Modes::Both, {VmWord(VmOp::icmpeq), VmWord(VmOp::icmpnz)}, "icmpeq"},
    {"6 normalise after float test", Modes::Both, {VmWord(VmOp::fcmpnz), VmWord(VmOp::icmpnz)}, "fcmpnz"},
    {"6 normalise after double test kept", Modes::Both, {VmWord(VmOp::dcmpz), VmWord(VmOp::icmpnz)}, "dcmpz; icmpnz"},
    {"7a local to local", Modes::Both, {VmWord(VmOp::lpush32, 3), VmWord(VmOp::lstore32, 5)}, "lmove32 a:4 b:3"},
    {"7a store to slot 0 kept", Modes::Both,
     {VmWord(VmOp::lpush32, 3), VmWord(VmOp::lstore32, 0)}, "lpush32 3; lstore32 0"},
    {"7a source too deep", Modes::Both,
     {VmWord(VmOp::lpush32, 256), VmWord(VmOp::lstore32, 5)}, "lpush32 256; lstore32 5"},
    {"7b add constant", Modes::Both,
     {VmWord(VmOp::lpush32, 3), VmWord(VmOp::iadd_iconst, 1), VmWord(VmOp::lstore32, 5)},
     "liadd_iconst a:4 b:3 c:1"},
    {"7b add negative constant", Modes::Both,
     {VmWord(VmOp::lpush32, 2), VmWord(VmOp::iadd_iconst, -1), VmWord(VmOp::lstore32, 3)},
     "liadd_iconst a:2 b:2 c:-1"},
    {"7b constant too large", Modes::Both,
     {VmWord(VmOp::lpush32, 3), VmWord(VmOp::iadd_iconst, 128), VmWord(VmOp::lstore32, 5)},
     "lpush32 3; iadd_iconst 128; lstore32 5"},
    {"7b float constant", Modes::Interpreter,
     {VmWord(VmOp::lpush32f, 3), VmWord(VmOp::fadd_iconst, 2), VmWord(VmOp::lstore32f, 5)}, "lfadd_iconst a:4 b:3 c:2"},
    {"7c add", Modes::Both, {VmWord(VmOp::lpush32, 3), VmWord(VmOp::iadd), VmWord(VmOp::lstore32, 5)}, "liadd a:5 b:3"},
    {"7c subtract", Modes::Both,
     {VmWord(VmOp::lpush32, 1), VmWord(VmOp::isub), VmWord(VmOp::lstore32, 2)}, "lisub a:2 b:1"},
    {"7c float in the interpreter", Modes::Interpreter,
     {VmWord(VmOp::lpush32f, 1), VmWord(VmOp::fadd), VmWord(VmOp::lstore32f, 2)}, "lfadd a:2 b:1"},
    {"7c float under the JIT", Modes::Jit, {VmWord(VmOp::lpush32f, 1), VmWord(VmOp::fadd), VmWord(VmOp::lstore32f, 2)},
     "lpush32f 1; fadd; lstore32f 2"},
    {"7c divide", Modes::Interpreter,
     {VmWord(VmOp::lpush32, 4), VmWord(VmOp::fdiv), VmWord(VmOp::lstore32, 4)}, "lfdiv a:4 b:4"},
    {"8 constant index load", Modes::Both, {VmWord(VmOp::push_iconst, 3), VmWord(VmOp::pload16, 2)}, "pload16_imm 6"},
    {"8 into address offset", Modes::Both,
     {VmWord(VmOp::aadd_iconst, 4), VmWord(VmOp::push_iconst, 4), VmWord(VmOp::pload32, 2)}, "pload32_imm 12"},
    {"8 pointer load", Modes::Both, {VmWord(VmOp::push_iconst, 0), VmWord(VmOp::ploadptr, 1)}, "ploadptr_imm 0"},
    {"9 offset into store", Modes::Both,
     {VmWord(VmOp::aadd_iconst, 4), VmWord(VmOp::pstore32_imm, 8)}, "pstore32_imm 12"},
    {"9 offsets add up", Modes::Both, {VmWord(VmOp::aadd_iconst, 4), VmWord(VmOp::aadd_iconst, -4)}, "aadd_iconst 0"},
    {"9 into 64-bit store", Modes::Both,
     {VmWord(VmOp::aadd_iconst, 8), VmWord(VmOp::pstore64d_imm, 0)}, "pstore64d_imm 8"},
    {"10 add constant", Modes::Both, {VmWord(VmOp::push_iconst, 5), VmWord(VmOp::iadd)}, "iadd_iconst 5"},
    {"10 then merge", Modes::Both,
     {VmWord(VmOp::push_iconst, 5), VmWord(VmOp::iadd), VmWord(VmOp::iadd_iconst, 3)}, "iadd_iconst 8"},
    {"10 shift", Modes::Both, {VmWord(VmOp::push_iconst, 3), VmWord(VmOp::ishl)}, "ishl_iconst 3"},
    {"10 multiply", Modes::Both, {VmWord(VmOp::push_iconst, 3), VmWord(VmOp::imul)}, "imul_iconst 3"},
    {"10 float constant", Modes::Both, {VmWord(VmOp::push_fconst, 2), VmWord(VmOp::fadd)}, "fadd_iconst 2"},
    {"10 no subtract form", Modes::Both, {VmWord(VmOp::push_iconst, 3), VmWord(VmOp::isub)}, "push_iconst 3; isub"},
    {"11 local and constant", Modes::Both,
     {VmWord(VmOp::lpush32, 2), VmWord(VmOp::push_iconst, 7), VmWord(VmOp::push_iconst, 1)},
     "lpush32_iconst a:2 c:7; push_iconst 1"},
    {"11 constant out of range", Modes::Both,
     {VmWord(VmOp::lpush32, 2), VmWord(VmOp::push_iconst, 0x8000), VmWord(VmOp::push_iconst, 1)},
     "lpush32 2; push_iconst 32768; push_iconst 1"},
    {"11 left for the operator", Modes::Both,
     {VmWord(VmOp::lpush32, 2), VmWord(VmOp::push_iconst, 7), VmWord(VmOp::iadd)},
     "lpush32 2; iadd_iconst 7"},
    {"12 local and pooled constant", Modes::Both,
     {VmWord(VmOp::lpush32, 2), VmWord(VmOp::pushc_iconst, 7), VmWord(VmOp::pushc_iconst, 1)},
     "lpush32_ciconst a:2 c:7; pushc_iconst 1"},
    {"tail 1 identity after a word", Modes::Both,
     {VmWord(VmOp::push_iconst, 1), VmWord(VmOp::iadd_iconst, 0)}, "push_iconst 1"},
    {"tail 1 identity after a target", Modes::Both, {VmWord(VmOp::iadd_iconst, 0)}, "iadd_iconst 0"},
    {"tail 1 multiply by one", Modes::Both, {VmWord(VmOp::lpush32, 1), VmWord(VmOp::imul_iconst, 1)}, "lpush32 1"},
    {"tail 1 self move", Modes::Both, {VmWord(VmOp::lpush32, 1), VmWord(VmOp::lmove32, 0)}, "lpush32 1"},
    {"tail 2 local index", Modes::Both, {VmWord(VmOp::lpush32, 2), VmWord(VmOp::aadd, 4)}, "laadd a:4 c:2"},
    {"tail 2 element too large", Modes::Both,
     {VmWord(VmOp::lpush32, 2), VmWord(VmOp::aadd, 300)}, "lpush32 2; aadd 300"},
    {"tail 3 adds merge", Modes::Both, {VmWord(VmOp::iadd_iconst, 5), VmWord(VmOp::iadd_iconst, 3)}, "iadd_iconst 8"},
    {"tail 4 compare with zero", Modes::Both, {VmWord(VmOp::push_iconst, 0), VmWord(VmOp::ibeq, 4)}, "ibz_p 5"},
    {"tail 4 not equal to zero", Modes::Both, {VmWord(VmOp::push_iconst, 0), VmWord(VmOp::ibne, 4)}, "ibnz_p 5"},
    {"tail 5 index offset", Modes::Jit, {VmWord(VmOp::iadd_iconst, 2), VmWord(VmOp::aadd, 4)}, "aadd 4; aadd_iconst 8"},
    {"tail 5 only under the JIT", Modes::Interpreter, {VmWord(VmOp::iadd_iconst, 2), VmWord(VmOp::aadd, 4)},
     "iadd_iconst 2; aadd 4"},
    {"tail 6 local load", Modes::Both, {VmWord(VmOp::lpushadr, 2), VmWord(VmOp::pload32_imm, 8)}, "lpush32 4"},
    {"tail 6 unaligned offset", Modes::Both, {VmWord(VmOp::lpushadr, 2), VmWord(VmOp::pload32_imm, 6)},
     "lpushadr 2; pload32_imm 6"},
    {"tail 6 local store", Modes::Both,
     {VmWord(VmOp::lpushadr, 1), VmWord(VmOp::pstoreptr_imm_np, 0)}, "lstoreptr_np 1"},
    {"tail 6 float load under the JIT", Modes::Jit,
     {VmWord(VmOp::lpushadr, 1), VmWord(VmOp::pload32f_imm, 4)}, "lpush32f 2"},
    {"barrier", Modes::Both, {VmWord(VmOp::push_iconst, 1), kLabel, VmWord(VmOp::iadd)}, "push_iconst 1; iadd"},
    {"barrier keeps the identity", Modes::Both, {VmWord(VmOp::push_iconst, 1), kLabel, VmWord(VmOp::iadd_iconst, 0)},
     "push_iconst 1; iadd_iconst 0"},
    {"barrier between three", Modes::Both,
     {VmWord(VmOp::lpush32, 3), kLabel, VmWord(VmOp::iadd), VmWord(VmOp::lstore32, 5)}, "lpush32 3; iadd; lstore32 5"},
};

// The parameter is the engine mode number, not a row index, so one test instance walks the whole
// table and a failing row is told apart by its rule text.
class EmitterRows : public ::testing::TestWithParam<int32_t> {};

TEST_P(EmitterRows, EveryRuleGivesItsListing)
{
    const int32_t mode = GetParam();
    // Mode 0 is the JIT. The other value passed in, 2, counts as the interpreter here.
    const bool jit = mode == 0;
    for (const EmitRow& row : kEmitRows) {
        // Rows for the other mode are passed over silently; a Both row matches neither half of the
        // condition and so runs in both instances.
        if ((row.modes == Modes::Jit && !jit) || (row.modes == Modes::Interpreter && jit))
            continue;
        // A new engine puts the code back to its two fixed words. With a shared one, the last word
        // of the previous row could fuse with the first word of this one.
        TestEngine engine(mode);
        ScriptCompiler& compiler = engine.Compiler();
        ScriptTest::EmitAll(compiler, row.words);
        // An EXPECT and not an ASSERT, so one broken rule does not hide the rows after it.
        EXPECT_EQ(ListCode(compiler, 2), row.listing) << row.rule;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EmitterRows, ::testing::Values(0, 2));

// Walks the emitter's own table of float forms, so a pair added there is covered without a change
// here. The operand 4 is arbitrary, but it must come through unchanged in both modes.
TEST(Emitter, EveryInterpreterFloatFormMapsOnlyOutsideTheJit)
{
    for (const Peephole::Pair& row : Peephole::kInterpreterFloatForms) {
        TestEngine interpreter(2);
        interpreter.Compiler().Emit(VmWord(row.from, 4));
        // The whole word is compared, opcode and operand together, so a mapping that lost the
        // operand would fail as well.
        EXPECT_EQ(interpreter.Compiler().code.Last(), VmWord(row.to, 4));
        TestEngine jit(0);
        jit.Compiler().Emit(VmWord(row.from, 4));
        EXPECT_EQ(jit.Compiler().code.Last(), VmWord(row.from, 4));
    }
}

// With fusion on, the first two words would become iadd_iconst 5. The third word shows that
// turning float forms into integer forms does not depend on the fusion switch: lpush32f is still
// rewritten.
TEST(Emitter, WithFusionOffEveryWordIsAppended)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // Has to be cleared before the first word, since fusing happens while words are being emitted.
    compiler.fusion = 0;
    ScriptTest::EmitAll(compiler, {VmWord(VmOp::push_iconst, 5), VmWord(VmOp::iadd), VmWord(VmOp::lpush32f, 1)});
    EXPECT_EQ(ListCode(compiler, 2), "push_iconst 5; iadd; lpush32 1");
}

// Jumps.

TEST(EmitterJumps, ForwardBranchResolvedAtOnce)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    compiler.Emit(VmWord(VmOp::push_iconst, 1));
    const int32_t br = compiler.EmitForwardJump(VmWord(VmOp::br));
    // The br would jump to the word right behind it, so resolving removes it and leaves no label
    // barrier at the end.
    EXPECT_TRUE(compiler.ResolveJump(br));
    EXPECT_EQ(ListCode(compiler, 2), "push_iconst 1");
    // Nothing jumps to the end, so the next word may still fuse.
    compiler.Emit(VmWord(VmOp::iadd));
    EXPECT_EQ(ListCode(compiler, 2), "iadd_iconst 1");

    // A conditional branch is treated differently from br: it stays in the code even though its
    // distance is 0.
    const int32_t branch = compiler.EmitForwardJump(VmWord(VmOp::ibz_p));
    EXPECT_TRUE(compiler.ResolveJump(branch));
    EXPECT_EQ(ListCode(compiler, 2), "iadd_iconst 1; ibz_p 0");
    // The end is now a recorded target and the barrier sits there too, so the next word emitted
    // cannot merge with the ibz_p before the target.
    EXPECT_EQ(compiler.jumpTargets.Last(), compiler.CodeSize());
    EXPECT_EQ(compiler.labelBarrier, compiler.CodeSize());
}

// A conditional exit over a backward br needs only one instruction once the condition is inverted.
// The rewrite happens when the exit is resolved, because only then is it known that the branch
// skips just the br.
TEST(EmitterJumps, BranchOverBackwardJumpReachesItsTarget)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    const int32_t loop = compiler.CodeSize();
    // The loop start is marked before its first word is emitted, so that word cannot be merged
    // into anything in front of the target.
    compiler.MarkLabel(false);
    compiler.Emit(VmWord(VmOp::lpush32, 0));
    const int32_t exit = compiler.EmitForwardJump(VmWord(VmOp::ibz_p));
    ASSERT_TRUE(compiler.EmitJumpTo(VmOp::br, loop));
    ASSERT_TRUE(compiler.ResolveJump(exit));
    // ibz_p over br to loop: one ibnz_p to loop.
    EXPECT_EQ(ListCode(compiler, 2), "lpush32 0; ibnz_p -2");
    const int32_t at = compiler.CodeSize() - 1;
    // The operand must be recomputed for the new position. The loop starts at word 2 and the fused
    // branch is word 3, so 3 + 1 - 2 = 2.
    EXPECT_EQ(at + 1 + VmSignedOperand(compiler.code[at]), loop);
}

// Here the skipped br has no destination yet. The inverted branch takes over its label, and the
// identifier in out stays valid although the br it was returned for is gone.
TEST(EmitterJumps, BranchOverPendingJumpTakesItsLabel)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    compiler.Emit(VmWord(VmOp::lpush32, 0));
    const int32_t skip = compiler.EmitForwardJump(VmWord(VmOp::ibz_p));
    const int32_t out = compiler.EmitForwardJump(VmWord(VmOp::br));
    ASSERT_TRUE(compiler.ResolveJump(skip));
    // The operand 1 is no distance yet: it is the identifier of out, the second label handed out
    // after 0.
    EXPECT_EQ(ListCode(compiler, 2), "lpush32 0; ibnz_p 1");
    compiler.Emit(VmWord(VmOp::push_iconst, 9));
    compiler.Emit(VmWord(VmOp::pop, 1));
    ASSERT_TRUE(compiler.ResolveJump(out));
    // Now the operand is a distance. The branch is word 3 and the end is word 6, so it becomes 6 -
    // 3 - 1 = 2.
    EXPECT_EQ(ListCode(compiler, 2), "lpush32 0; ibnz_p 2; push_iconst 9; pop 1");
}

TEST(EmitterJumps, JumpsResolvedTogetherLandOnTheEnd)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    compiler.Emit(VmWord(VmOp::lpush32, 0));
    const int32_t a = compiler.EmitForwardJump(VmWord(VmOp::ibz_p));
    compiler.Emit(VmWord(VmOp::push_iconst, 1));
    const int32_t b = compiler.EmitForwardJump(VmWord(VmOp::br));
    compiler.Emit(VmWord(VmOp::push_iconst, 2));
    const int32_t c = compiler.EmitForwardJump(VmWord(VmOp::br));
    // Out of order: the list is sorted by position and resolved last first,
    // so the br that would jump to the next word disappears first.
    compiler.AddPendingJump(b);
    compiler.AddPendingJump(c);
    compiler.AddPendingJump(a);
    // Resolving c first removes word 7 and moves the end from 8 to 7. The other two jumps are then
    // resolved against the shorter code; taken in the order they were added, b would have been
    // aimed at an end that still moved.
    ASSERT_TRUE(compiler.ResolvePendingJumps());
    EXPECT_TRUE(compiler.pendingJumps.IsEmpty());
    const int32_t end = compiler.CodeSize();
    EXPECT_EQ(ListCode(compiler, 2), "lpush32 0; ibz_p 3; push_iconst 1; br 1; push_iconst 2");
    // Words 3 and 5 are the jumps that remain, a and b: 3 + 1 + 3 and 5 + 1 + 1 both give 7.
    for (int32_t at : {3, 5})
        EXPECT_EQ(at + 1 + VmSignedOperand(compiler.code[at]), end);
    // Label identifiers are reused, lowest first.
    EXPECT_EQ(compiler.EmitForwardJump(VmWord(VmOp::br)), 0);
}

// A br to the next word is normally dropped on resolving. The exception is a br that stands on a
// recorded jump target, here word 4, where the ibz_p at word 3 lands with distance 0.
TEST(EmitterJumps, JumpResolvedOnAnEarlierLabelIsNotRemoved)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    compiler.Emit(VmWord(VmOp::lpush32, 0));
    const int32_t first = compiler.EmitForwardJump(VmWord(VmOp::ibz_p));
    ASSERT_TRUE(compiler.ResolveJump(first));
    const int32_t second = compiler.EmitForwardJump(VmWord(VmOp::br));
    ASSERT_TRUE(compiler.ResolveJump(second));
    // The br sits where the first jump lands; it stays, jumping to the next word.
    EXPECT_EQ(ListCode(compiler, 2), "lpush32 0; ibz_p 0; br 0");
}

// Probes both ends of the signed 24-bit operand, one step outside each. Distances count from the
// word after the jump.
TEST(EmitterJumps, DistancesBeyondTwentyFourBitsFail)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    const int32_t size = compiler.CodeSize();
    // The jump would be word size, so the distance is 0x800001 - 1 = 0x800000, one more than the
    // largest value, 0x7FFFFF.
    EXPECT_FALSE(compiler.EmitJumpTo(VmOp::br, size + 0x800001));
    // The distance is -0x800000 - 1, one below the smallest value that fits.
    EXPECT_FALSE(compiler.EmitJumpTo(VmOp::call, size - 0x800000));
    // A refused jump must not leave a word behind, or later distances would be off by one.
    EXPECT_EQ(compiler.CodeSize(), size);
    EXPECT_TRUE(compiler.EmitJumpTo(VmOp::call, 0));
    // The call is word 2 and its target word 0, so the operand is 0 - (2 + 1) = -3.
    EXPECT_EQ(ListCode(compiler, 2), "call -3");
}

}  // namespace
