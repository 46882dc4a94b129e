// The effect of every opcode, group by group, on all three loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "script/vm/tests/VmTestSupport.h"

namespace {

using A = VmAssembler;
// Quiet NaNs for the rows that ask how an instruction treats an unordered operand, such as fcmpne,
// fbnz_p or conv_ftoi.
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the code of a straight-line row: the given words from word 2 on, then a halt. The result
// is a function because each run assembles its own program from the row.
std::function<void(A&)> Ops(std::initializer_list<uint32_t> words)
{
    // An initializer_list does not own its elements, so the words move into a vector that the
    // closure copies and keeps.
    std::vector<uint32_t> list(words);
    return [list](A& a) {
        for (uint32_t w : list)
            a.Word(w);
        a.Op(VmOp::halt);
    };
}

// Taken branches leave the stack alone; a fall-through pushes 111.
std::function<void(A&)> BranchOver(VmOp op)
{
    // The branch is word 2, the push word 3 and the halt word 4. The value 111 on top of the
    // result thus proves that the branch fell through, and its absence that it was taken.
    return [op](A& a) {
        A::Label over = a.NewLabel();
        a.Branch(op, over);
        a.Op(VmOp::push_iconst, 111);
        a.Bind(over);
        a.Op(VmOp::halt);
    };
}

// Taking an initializer_list lets a test write its rows in braces, and lets the loops over related
// opcodes pass a single row.
void RunRows(std::initializer_list<VmCodeRow> rows)
{
    for (const VmCodeRow& row : rows)
        VmExpectRowOnEveryLoop(row);
}

// Global data used by the memory rows: bytes 0x7f, 0x80 at 0 and 1, the
// halves 0x8001 and 0x7fff at 2 and 4... laid out by GlobalLayout below.
struct GlobalLayout {
    // The fields are byte offsets into the global data. Each value has its own range, so a row
    // that writes to one place leaves the others as they were.
    static constexpr uint32_t kBytes = 0;        // 0x7f 0x80 0xff 0x01
    static constexpr uint32_t kHalves = 4;       // 0x8001 0x7fff
    static constexpr uint32_t kWord = 8;         // 0xdeadbeef
    static constexpr uint32_t kDouble = 16;      // 2.5
    static constexpr uint32_t kFloat = 24;       // 1.5f
    // Entry 1 has its top bit set, so a load that changed the sign bit or hit a neighbouring entry
    // would show.
    static constexpr uint32_t kArray = 32;       // words 0x11, 0x80000002, 0x33, 0x44
    // The bytes count upwards and differ between the two blocks, so after a copy or swap each byte
    // tells where it came from. The blocks lie side by side, 64 to 79 and 80 to 95.
    static constexpr uint32_t kScratch = 64;     // 16 bytes 0x01 .. 0x10
    static constexpr uint32_t kScratch2 = 80;    // 16 bytes 0xa1 .. 0xb0
};

// Lays out the global data and the constant tables for one machine. Rows write to these globals,
// so the data has to be filled in for each machine and not shared between runs.
void FillGlobals(VmTestMachine& m)
{
    uint8_t* g = m.Globals();
    const uint8_t bytes[] = {0x7f, 0x80, 0xff, 0x01};
    // The copies go through memcpy because the globals are plain bytes. The multi-byte values land
    // low byte first, which the byte and half-word rows rely on: 0x8001 is stored as 01 80.
    std::memcpy(g + GlobalLayout::kBytes, bytes, 4);
    const uint16_t halves[] = {0x8001, 0x7fff};
    std::memcpy(g + GlobalLayout::kHalves, halves, 4);
    const uint32_t word = 0xdeadbeef;
    std::memcpy(g + GlobalLayout::kWord, &word, 4);
    const double d = 2.5;
    std::memcpy(g + GlobalLayout::kDouble, &d, 8);
    const float f = 1.5f;
    std::memcpy(g + GlobalLayout::kFloat, &f, 4);
    const uint32_t array[] = {0x11, 0x80000002, 0x33, 0x44};
    std::memcpy(g + GlobalLayout::kArray, array, sizeof array);
    for (uint8_t i = 0; i < 16; ++i) {
        g[GlobalLayout::kScratch + i] = uint8_t(i + 1);
        g[GlobalLayout::kScratch2 + i] = uint8_t(0xa1 + i);
    }
    // Operands of the constant opcodes are indexes into these tables: pushc_iconst 1 gives
    // 0x12345678, lpush32_ciconst takes 77 from entry 2, and range_ciconst takes its bound 5 from
    // entry 3.
    m.intConstants = {0, 0x12345678, 77, 5};
    m.floatConstants = {2.5f};
    m.doubleConstants = {0.0, 1e300};
}

VmCodeRow WithGlobals(VmCodeRow row)
{
    // Replaces whatever setup the row had, so a row that needs its own setup, such as the method
    // calls, cannot go through this helper as well.
    row.setup = FillGlobals;
    return row;
}

// Slots are numbered from the top, starting at 0, and the lists name the top first. A 64-bit value
// takes two slots with its low word on top.
TEST(VmInstructions, ConstantsAndLocals)
{
    // The three forms differ in the type of the value but copy the same 32 bits, so one
    // expectation serves them: slot 1 holds 2, and a copy of it lands on top.
    for (VmOp push : {VmOp::lpush32, VmOp::lpush32f, VmOp::lpushptr})
        RunRows({{"lpush32 forms", {VmInt(1), VmInt(2)}, Ops({W(push, 1)}), {VmInt(2), VmInt(1), VmInt(2)}}});
    // The target slot is counted before the pop. With 5 over 6, a store to slot 1 overwrites the 6
    // and then drops the top, which leaves a single 5.
    for (VmOp store : {VmOp::lstore32, VmOp::lstore32f, VmOp::lstoreptr})
        RunRows({{"lstore32 forms", {VmInt(5), VmInt(6)}, Ops({W(store, 1)}), {VmInt(5)}}});
    // The _np forms store in the same way but keep the top value, so 5 remains above the 5 just
    // written.
    for (VmOp store : {VmOp::lstore32_np, VmOp::lstore32f_np, VmOp::lstoreptr_np})
        RunRows({{"lstore32_np forms", {VmInt(5), VmInt(6)}, Ops({W(store, 1)}), {VmInt(5), VmInt(5)}}});
    // Narrow loads take the low bits and extend them: 0x1280 gives 0xffffff80 with lpush8 and 0x80
    // with lpush8u. Narrow stores leave the upper bits alone. lstore64d may overlap its own
    // source: from {1, 2, 3} a store to slot 1 must leave 2, so the pair has to be read before it
    // is written. For lmove32 and lmoveptr the first slot is the target. The contents of push_raw
    // slots are not defined, so its row pops them again.
    RunRows({
        WithGlobals({"pushc_iconst", {}, Ops({W(VmOp::pushc_iconst, 1)}), {VmValue(0x12345678)}}),
        {"push_fconst", {}, Ops({W(VmOp::push_fconst, -3)}), {VmFloat(-3.0f)}},
        WithGlobals({"pushc_fconst", {}, Ops({W(VmOp::pushc_fconst, 0)}), {VmFloat(2.5f)}}),
        {"push_dconst", {}, Ops({W(VmOp::push_dconst, -2)}), {VmDoubleLow(-2.0), VmDoubleHigh(-2.0)}},
        WithGlobals({"pushc_dconst", {}, Ops({W(VmOp::pushc_dconst, 1)}), {VmDoubleLow(1e300), VmDoubleHigh(1e300)}}),
        {"lpush64d", {VmInt(9), VmInt(1), VmInt(2)}, Ops({W(VmOp::lpush64d, 1)}),
         {VmInt(1), VmInt(2), VmInt(9), VmInt(1), VmInt(2)}},
        WithGlobals({"lpush32_ciconst", {VmInt(5), VmInt(6)}, Ops({VmWordSlotConst(VmOp::lpush32_ciconst, 1, 2)}),
                     {VmInt(77), VmInt(6), VmInt(5), VmInt(6)}}),
        {"push_func", {}, [](A& a) {
             // push_func is word 2, the halt word 3 and the bound label word 4, hence the expected
             // code address 4. The function itself is not run; only its address is pushed.
             A::Label f = a.NewLabel();
             a.Branch(VmOp::push_func, f);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::halt);
         },
         {VmCodeAddress(4)}},
        {"pop", {VmInt(1), VmInt(2), VmInt(3)}, Ops({W(VmOp::pop, 2)}), {VmInt(3)}},
        {"pushz_raw", {VmInt(7)}, Ops({W(VmOp::pushz_raw, 2)}), {VmInt(0), VmInt(0), VmInt(7)}},
        {"push_raw reserves", {VmInt(7)}, Ops({W(VmOp::push_raw, 2), W(VmOp::pop, 2)}), {VmInt(7)}},
        {"lpush8", {VmValue(0x1280)}, Ops({W(VmOp::lpush8, 0)}), {VmValue(0xffffff80), VmValue(0x1280)}},
        {"lpush8u", {VmValue(0x1280)}, Ops({W(VmOp::lpush8u, 0)}), {VmValue(0x80), VmValue(0x1280)}},
        {"lpush16", {VmValue(0x18001)}, Ops({W(VmOp::lpush16, 0)}), {VmValue(0xffff8001), VmValue(0x18001)}},
        {"lpush16u", {VmValue(0x18001)}, Ops({W(VmOp::lpush16u, 0)}), {VmValue(0x8001), VmValue(0x18001)}},
        {"lstore16", {VmValue(0x12345678), VmValue(0xaabbccdd)}, Ops({W(VmOp::lstore16, 1)}), {VmValue(0xaabb5678)}},
        {"lstore64d", {VmInt(1), VmInt(2), VmInt(3), VmInt(4)}, Ops({W(VmOp::lstore64d, 2)}), {VmInt(1), VmInt(2)}},
        {"lstore64d onto the next slot", {VmInt(1), VmInt(2), VmInt(3)}, Ops({W(VmOp::lstore64d, 1)}), {VmInt(2)}},
        {"lstore8_np", {VmValue(0x12345678), VmValue(0xaabbccdd)}, Ops({W(VmOp::lstore8_np, 1)}),
         {VmValue(0x12345678), VmValue(0xaabbcc78)}},
        {"lstore16_np", {VmValue(0x12345678), VmValue(0xaabbccdd)}, Ops({W(VmOp::lstore16_np, 1)}),
         {VmValue(0x12345678), VmValue(0xaabb5678)}},
        {"lstore64d_np", {VmInt(1), VmInt(2), VmInt(3), VmInt(4)}, Ops({W(VmOp::lstore64d_np, 2)}),
         {VmInt(1), VmInt(2), VmInt(1), VmInt(2)}},
        {"lmove32", {VmInt(1), VmInt(2), VmInt(3)}, Ops({VmWordSlots(VmOp::lmove32, 0, 2)}), {VmInt(3), VmInt(2), VmInt(3)}},
        {"lmoveptr", {VmInt(1), VmInt(2), VmInt(3)}, Ops({VmWordSlots(VmOp::lmoveptr, 2, 1)}), {VmInt(1), VmInt(2), VmInt(2)}},
        {"lswapptr", {VmInt(1), VmInt(2)}, Ops({W(VmOp::lswapptr)}), {VmInt(2), VmInt(1)}},
    });
}

// Load operands are byte offsets into the globals. The store rows read the place back with a load,
// so the final stack shows what reached memory and, for the _np forms, that the stored value was
// kept below it.
TEST(VmInstructions, GlobalData)
{
    using G = GlobalLayout;
    for (VmOp load : {VmOp::gload32, VmOp::gload32f, VmOp::gloadptr})
        RunRows({WithGlobals({"gload32 forms", {}, Ops({W(load, G::kWord)}), {VmValue(0xdeadbeef)}})});
    // The loop varies the store and reads back with plain gload32. The three types write the same
    // 32 bits, so -9 comes back from each.
    for (VmOp store : {VmOp::gstore32, VmOp::gstore32f, VmOp::gstoreptr})
        RunRows({WithGlobals({"gstore32 forms", {VmInt(-9)}, Ops({W(store, G::kWord), W(VmOp::gload32, G::kWord)}),
                              {VmInt(-9)}})});
    for (VmOp store : {VmOp::gstore32_np, VmOp::gstore32f_np, VmOp::gstoreptr_np})
        RunRows({WithGlobals({"gstore32_np forms", {VmInt(-9)}, Ops({W(store, G::kWord), W(VmOp::gload32, G::kWord)}),
                              {VmInt(-9), VmInt(-9)}})});
    // The narrow rows prove the width. Storing 0x1ff as a byte over 0xdeadbeef gives 0xdeadbeff,
    // because only the low 0xff is written, and storing 0x11234 as 16 bits gives 0xdead1234. After
    // an _np store the full 0x1ff or 0x11234 still lies below, unclipped.
    RunRows({
        WithGlobals({"gload8", {}, Ops({W(VmOp::gload8, G::kBytes + 1)}), {VmValue(0xffffff80)}}),
        WithGlobals({"gload8u", {}, Ops({W(VmOp::gload8u, G::kBytes + 1)}), {VmValue(0x80)}}),
        WithGlobals({"gload16", {}, Ops({W(VmOp::gload16, G::kHalves)}), {VmValue(0xffff8001)}}),
        WithGlobals({"gload16u", {}, Ops({W(VmOp::gload16u, G::kHalves)}), {VmValue(0x8001)}}),
        WithGlobals({"gload64d", {}, Ops({W(VmOp::gload64d, G::kDouble)}), {VmDoubleLow(2.5), VmDoubleHigh(2.5)}}),
        WithGlobals({"gloadadr", {}, Ops({W(VmOp::gloadadr, 12)}), {VmGlobalAddress(12)}}),
        WithGlobals({"gstore8 writes one byte", {VmValue(0x1ff)}, Ops({W(VmOp::gstore8, G::kWord), W(VmOp::gload32, G::kWord)}),
                     {VmValue(0xdeadbeff)}}),
        WithGlobals({"gstore16 writes two bytes", {VmValue(0x11234)},
                     Ops({W(VmOp::gstore16, G::kWord), W(VmOp::gload32, G::kWord)}), {VmValue(0xdead1234)}}),
        WithGlobals({"gstore64d", {VmDoubleLow(-1.0), VmDoubleHigh(-1.0)},
                     Ops({W(VmOp::gstore64d, G::kDouble), W(VmOp::gload64d, G::kDouble)}),
                     {VmDoubleLow(-1.0), VmDoubleHigh(-1.0)}}),
        WithGlobals({"gstore8_np", {VmValue(0x1ff)}, Ops({W(VmOp::gstore8_np, G::kWord), W(VmOp::gload32, G::kWord)}),
                     {VmValue(0xdeadbeff), VmValue(0x1ff)}}),
        WithGlobals({"gstore16_np", {VmValue(0x11234)},
                     Ops({W(VmOp::gstore16_np, G::kWord), W(VmOp::gload32, G::kWord)}),
                     {VmValue(0xdead1234), VmValue(0x11234)}}),
        WithGlobals({"gstore64d_np", {VmInt(1), VmInt(2)},
                     Ops({W(VmOp::gstore64d_np, G::kDouble), W(VmOp::gload64d, G::kDouble)}),
                     {VmInt(1), VmInt(2), VmInt(1), VmInt(2)}}),
    });
}

// The passing side of the index checks; the bound itself and negative indexes are covered by the
// failure tests.
TEST(VmInstructions, IndexChecksPassBelowTheBound)
{
    // The index stays on the stack for the address computation that follows, while range also pops
    // its bound from below it. The comparison is unsigned: 0x80000000 lies below 0x80000001 and
    // passes, though both would be negative as signed values. The same rule makes an index of -1
    // fail, since it becomes the largest unsigned number.
    RunRows({
        {"range_iconst", {VmInt(4)}, Ops({W(VmOp::range_iconst, 5)}), {VmInt(4)}},
        WithGlobals({"range_ciconst", {VmInt(4)}, Ops({W(VmOp::range_ciconst, 3)}), {VmInt(4)}}),
        {"range with an unsigned bound above 2^31", {VmValue(0x80000000u), VmValue(0x80000001u)}, Ops({W(VmOp::range)}),
         {VmValue(0x80000000u)}},
    });
}

// Two address forms are tested. The plain ones take an index on top of an address and multiply it
// by the operand; the _imm ones take only an address and add the operand as a byte offset.
TEST(VmInstructions, LoadsThroughPointers)
{
    using G = GlobalLayout;
    // Index 1 times element size 4 reaches the second array word, 0x80000002. Both operands are
    // popped, so only the loaded value remains.
    for (VmOp load : {VmOp::pload32, VmOp::pload32f, VmOp::ploadptr})
        RunRows({WithGlobals({"pload32 forms", {VmInt(1), VmGlobalAddress(G::kArray)}, Ops({W(load, 4)}),
                              {VmValue(0x80000002)}})});
    // The offset may be negative: the address 16 bytes past the array start, less 12, is again the
    // second word.
    for (VmOp load : {VmOp::pload32_imm, VmOp::pload32f_imm, VmOp::ploadptr_imm})
        RunRows({WithGlobals({"pload32_imm forms", {VmGlobalAddress(G::kArray + 16)}, Ops({W(load, -12)}),
                              {VmValue(0x80000002)}})});
    // Signed and unsigned loads read the same byte or half, so the pairs differ only in the upper
    // bits: 0xff gives 0xffffffff or 0xff. In the pload64d row index 2 times 8 makes up for the 16
    // taken off the address.
    RunRows({
        WithGlobals({"pload8", {VmInt(1), VmGlobalAddress(G::kBytes)}, Ops({W(VmOp::pload8, 1)}), {VmValue(0xffffff80)}}),
        WithGlobals({"pload8u", {VmInt(1), VmGlobalAddress(G::kBytes)}, Ops({W(VmOp::pload8u, 1)}), {VmValue(0x80)}}),
        WithGlobals({"pload16", {VmInt(0), VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pload16, 2)}), {VmValue(0xffff8001)}}),
        WithGlobals({"pload16u", {VmInt(1), VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pload16u, 2)}), {VmValue(0x7fff)}}),
        WithGlobals({"pload64d", {VmInt(2), VmGlobalAddress(G::kDouble - 16)}, Ops({W(VmOp::pload64d, 8)}),
                     {VmDoubleLow(2.5), VmDoubleHigh(2.5)}}),
        WithGlobals({"pload8_imm", {VmGlobalAddress(G::kBytes)}, Ops({W(VmOp::pload8_imm, 2)}), {VmValue(0xffffffff)}}),
        WithGlobals({"pload8u_imm", {VmGlobalAddress(G::kBytes)}, Ops({W(VmOp::pload8u_imm, 2)}), {VmValue(0xff)}}),
        WithGlobals({"pload16_imm", {VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pload16_imm, 0)}), {VmValue(0xffff8001)}}),
        WithGlobals({"pload16u_imm", {VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pload16u_imm, 0)}), {VmValue(0x8001)}}),
        WithGlobals({"pload64d_imm", {VmGlobalAddress(G::kDouble + 8)}, Ops({W(VmOp::pload64d_imm, -8)}),
                     {VmDoubleLow(2.5), VmDoubleHigh(2.5)}}),
    });
}

// The address is on top and the value below it, the low word first for 64 bits. The plain forms
// pop both; the _np forms pop the address and leave the value.
TEST(VmInstructions, StoresThroughPointers)
{
    using G = GlobalLayout;
    // The address is 4 short of the word and the operand adds the 4, so a store that ignored its
    // offset would miss the place that gload32 reads.
    for (VmOp store : {VmOp::pstore32_imm, VmOp::pstore32f_imm, VmOp::pstoreptr_imm})
        RunRows({WithGlobals({"pstore32_imm forms", {VmGlobalAddress(G::kWord - 4), VmInt(-3)},
                              Ops({W(store, 4), W(VmOp::gload32, G::kWord)}), {VmInt(-3)}})});
    for (VmOp store : {VmOp::pstore32_imm_np, VmOp::pstore32f_imm_np, VmOp::pstoreptr_imm_np})
        RunRows({WithGlobals({"pstore32_imm_np forms", {VmGlobalAddress(G::kWord), VmInt(-3)},
                              Ops({W(store, 0), W(VmOp::gload32, G::kWord)}), {VmInt(-3), VmInt(-3)}})});
    // With offset 2 the 16-bit store changes the upper half of 0xdeadbeef and gives 0x1234beef;
    // with offset 0 it changes the lower half. Just the low 16 bits of 0x11234 are used in both
    // cases.
    RunRows({
        WithGlobals({"pstore8_imm", {VmGlobalAddress(G::kWord), VmValue(0x1ff)},
                     Ops({W(VmOp::pstore8_imm, 0), W(VmOp::gload32, G::kWord)}), {VmValue(0xdeadbeff)}}),
        WithGlobals({"pstore8_imm_np", {VmGlobalAddress(G::kWord), VmValue(0x1ff)},
                     Ops({W(VmOp::pstore8_imm_np, 0), W(VmOp::gload32, G::kWord)}), {VmValue(0xdeadbeff), VmValue(0x1ff)}}),
        WithGlobals({"pstore16_imm", {VmGlobalAddress(G::kWord), VmValue(0x11234)},
                     Ops({W(VmOp::pstore16_imm, 2), W(VmOp::gload32, G::kWord)}), {VmValue(0x1234beef)}}),
        WithGlobals({"pstore16_imm_np", {VmGlobalAddress(G::kWord), VmValue(0x11234)},
                     Ops({W(VmOp::pstore16_imm_np, 0), W(VmOp::gload32, G::kWord)}),
                     {VmValue(0xdead1234), VmValue(0x11234)}}),
        WithGlobals({"pstore64d_imm", {VmGlobalAddress(G::kDouble), VmDoubleLow(-1.0), VmDoubleHigh(-1.0)},
                     Ops({W(VmOp::pstore64d_imm, 0), W(VmOp::gload64d, G::kDouble)}),
                     {VmDoubleLow(-1.0), VmDoubleHigh(-1.0)}}),
        WithGlobals({"pstore64d_imm_np", {VmGlobalAddress(G::kDouble), VmInt(1), VmInt(2)},
                     Ops({W(VmOp::pstore64d_imm_np, 0), W(VmOp::gload64d, G::kDouble)}),
                     {VmInt(1), VmInt(2), VmInt(1), VmInt(2)}}),
    });
}

// The plain forms push the new value, the _post forms the old one, and in each case the reload
// lands above it. Memory wraps at the width of the type while the pushed value is extended to 32
// bits: 0x7f plus 1 leaves 0x80 in memory and 0xffffff80 on the stack. A step of -0xffff from
// 0x8001 gives 0x8002 modulo 0x10000. For float and double the operand is a whole number that is
// converted before it is added.
TEST(VmInstructions, IncrementsThroughPointers)
{
    using G = GlobalLayout;
    // Each row then reloads the location, so both the stack result and memory show.
    RunRows({
        WithGlobals({"pinc8 wraps and sign-extends", {VmGlobalAddress(G::kBytes)},
                     Ops({W(VmOp::pinc8, 1), W(VmOp::gload8u, G::kBytes)}), {VmValue(0x80), VmValue(0xffffff80)}}),
        // Steps beyond the width wrap there too (the address comes from
        // gloadadr, so that the JIT runs these rows as well).
        WithGlobals({"pinc8 steps wrap at the byte", {},
                     Ops({W(VmOp::gloadadr, G::kBytes), W(VmOp::pinc8, 0x101), W(VmOp::gload8u, G::kBytes)}),
                     {VmValue(0x80), VmValue(0xffffff80)}}),
        WithGlobals({"pinc16u_post steps wrap at 16 bits", {},
                     Ops({W(VmOp::gloadadr, G::kHalves), W(VmOp::pinc16u_post, -0xffff), W(VmOp::gload16u, G::kHalves)}),
                     {VmValue(0x8002), VmValue(0x8001)}}),
        WithGlobals({"pinc8u", {VmGlobalAddress(G::kBytes + 2)}, Ops({W(VmOp::pinc8u, 2), W(VmOp::gload8u, G::kBytes + 2)}),
                     {VmValue(0x01), VmValue(0x01)}}),
        WithGlobals({"pinc16", {VmGlobalAddress(G::kHalves + 2)}, Ops({W(VmOp::pinc16, 1), W(VmOp::gload16u, G::kHalves + 2)}),
                     {VmValue(0x8000), VmValue(0xffff8000)}}),
        WithGlobals({"pinc16u", {VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pinc16u, -2), W(VmOp::gload16u, G::kHalves)}),
                     {VmValue(0x7fff), VmValue(0x7fff)}}),
        WithGlobals({"pinc32", {VmGlobalAddress(G::kWord)}, Ops({W(VmOp::pinc32, 0x21), W(VmOp::gload32, G::kWord)}),
                     {VmValue(0xdeadbf10), VmValue(0xdeadbf10)}}),
        WithGlobals({"pinc8_post", {VmGlobalAddress(G::kBytes + 1)}, Ops({W(VmOp::pinc8_post, -1), W(VmOp::gload8u, G::kBytes + 1)}),
                     {VmValue(0x7f), VmValue(0xffffff80)}}),
        WithGlobals({"pinc8u_post", {VmGlobalAddress(G::kBytes + 1)}, Ops({W(VmOp::pinc8u_post, 1), W(VmOp::gload8u, G::kBytes + 1)}),
                     {VmValue(0x81), VmValue(0x80)}}),
        WithGlobals({"pinc16_post", {VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pinc16_post, 1), W(VmOp::gload16u, G::kHalves)}),
                     {VmValue(0x8002), VmValue(0xffff8001)}}),
        WithGlobals({"pinc16u_post", {VmGlobalAddress(G::kHalves)}, Ops({W(VmOp::pinc16u_post, 1), W(VmOp::gload16u, G::kHalves)}),
                     {VmValue(0x8002), VmValue(0x8001)}}),
        WithGlobals({"pinc32_post", {VmGlobalAddress(G::kWord)}, Ops({W(VmOp::pinc32_post, -0xef), W(VmOp::gload32, G::kWord)}),
                     {VmValue(0xdeadbe00), VmValue(0xdeadbeef)}}),
        WithGlobals({"pinc32f", {VmGlobalAddress(G::kFloat)}, Ops({W(VmOp::pinc32f, 2), W(VmOp::gload32, G::kFloat)}),
                     {VmFloat(3.5f), VmFloat(3.5f)}}),
        WithGlobals({"pinc32f_post", {VmGlobalAddress(G::kFloat)}, Ops({W(VmOp::pinc32f_post, -1), W(VmOp::gload32, G::kFloat)}),
                     {VmFloat(0.5f), VmFloat(1.5f)}}),
        WithGlobals({"pinc64d", {VmGlobalAddress(G::kDouble)}, Ops({W(VmOp::pinc64d, 3), W(VmOp::gload64d, G::kDouble)}),
                     {VmDoubleLow(5.5), VmDoubleHigh(5.5), VmDoubleLow(5.5), VmDoubleHigh(5.5)}}),
        WithGlobals({"pinc64d_post", {VmGlobalAddress(G::kDouble)}, Ops({W(VmOp::pinc64d_post, -3), W(VmOp::gload64d, G::kDouble)}),
                     {VmDoubleLow(-0.5), VmDoubleHigh(-0.5), VmDoubleLow(2.5), VmDoubleHigh(2.5)}}),
    });
}

TEST(VmInstructions, BlockCopiesAndSwaps)
{
    using G = GlobalLayout;
    // The scratch bytes read as 32-bit words, low byte first: 01 02 03 04 is 0x04030201.
    const uint32_t first = 0x04030201, second = 0x08070605, otherFirst = 0xa4a3a2a1;
    // Sizes are in bytes and need not be a multiple of four. After pcopy 6 the second word is
    // 0x0807a6a5: two copied bytes below two old ones. pswap 7 likewise leaves the eighth byte of
    // each block in place. In the overlapping row the target starts one byte after the source, and
    // the bytes become 01 01 02 03 04, as memmove would give; a simple forward byte loop would
    // repeat 01 instead. pcopy_np pops the target address and keeps the source.
    RunRows({
        WithGlobals({"pcopy from S1 to S0", {VmGlobalAddress(G::kScratch), VmGlobalAddress(G::kScratch2)},
                     Ops({W(VmOp::pcopy, 6), W(VmOp::gload64d, G::kScratch)}),
                     {VmValue(otherFirst), VmValue(0x0807a6a5)}}),
        WithGlobals({"pcopy_rev from S0 to S1", {VmGlobalAddress(G::kScratch), VmGlobalAddress(G::kScratch2)},
                     Ops({W(VmOp::pcopy_rev, 8), W(VmOp::gload64d, G::kScratch2)}), {VmValue(first), VmValue(second)}}),
        WithGlobals({"pcopy_np keeps the source", {VmGlobalAddress(G::kScratch), VmGlobalAddress(G::kScratch2)},
                     Ops({W(VmOp::pcopy_np, 4), W(VmOp::gload32, G::kScratch)}),
                     {VmValue(otherFirst), VmGlobalAddress(G::kScratch2)}}),
        WithGlobals({"pcopy of overlapping bytes moves", {VmGlobalAddress(G::kScratch + 1), VmGlobalAddress(G::kScratch)},
                     Ops({W(VmOp::pcopy, 4), W(VmOp::gload64d, G::kScratch)}), {VmValue(0x03020101), VmValue(0x08070604)}}),
        WithGlobals({"pswap of seven bytes", {VmGlobalAddress(G::kScratch), VmGlobalAddress(G::kScratch2)},
                     Ops({W(VmOp::pswap, 7), W(VmOp::gload64d, G::kScratch), W(VmOp::gload64d, G::kScratch2)}),
                     {VmValue(first), VmValue(0xa8070605), VmValue(otherFirst), VmValue(0x08a7a6a5)}}),
    });
}

// The addresses are made up and only computed with, never read through. They must not be null,
// though, since the debug loops refuse a null address here too.
TEST(VmInstructions, AddressArithmetic)
{
    // aadd multiplies the index on top by the element size, so 3 times 4 added to 0xc0000000 gives
    // 0xc000000c, and index -1 steps back by 4. laadd has the address on top, reads the index from
    // the given slot and leaves it there.
    RunRows({
        {"aadd", {VmInt(3), VmValue(0xc0000000)}, Ops({W(VmOp::aadd, 4)}), {VmValue(0xc000000c)}},
        {"aadd with a negative index", {VmInt(-1), VmValue(0xc0000000)}, Ops({W(VmOp::aadd, 4)}), {VmValue(0xbffffffc)}},
        {"laadd", {VmValue(0xc0000000), VmInt(3)}, Ops({VmWordSlotConst(VmOp::laadd, 4, 1)}),
         {VmValue(0xc000000c), VmInt(3)}},
        {"aadd_iconst", {VmValue(0xc0000000)}, Ops({W(VmOp::aadd_iconst, -4)}), {VmValue(0xbffffffc)}},
    });
}

// Many of these rows sit at the edges of a type, where a plain C++ cast would be undefined. The
// expected values fix one answer for the loops to agree on.
TEST(VmInstructions, ConversionsAndUnaryOperators)
{
    // conv_uitof rounds once: 0x80000081 lies just above the midpoint between two floats and goes
    // up to 2147483904, while a method that first dropped the low bit would see a tie and go down.
    // conv_ftoui keeps the low 32 bits, so 5e9 less 2^32 gives 705032704 and -3.9 becomes -3, or
    // 4294967293. conv_dtoui gives 0 for 1e20, which does not fit in 64 bits. Signed conversions
    // answer INT32_MIN for NaN and out-of-range input. fneg of 0 must set the sign bit, which a
    // subtraction from 0 would not do.
    RunRows({
        {"conv_itof", {VmInt(-3)}, Ops({W(VmOp::conv_itof)}), {VmFloat(-3.0f)}},
        {"conv_uitof of 2^31", {VmValue(0x80000000)}, Ops({W(VmOp::conv_uitof)}), {VmFloat(2147483648.0f)}},
        {"conv_uitof rounds once", {VmValue(0x80000081)}, Ops({W(VmOp::conv_uitof)}), {VmFloat(2147483904.0f)}},
        {"conv_ftoui of -3.9", {VmFloat(-3.9f)}, Ops({W(VmOp::conv_ftoui)}), {VmValue(4294967293u)}},
        {"conv_ftoui of 3e9", {VmFloat(3e9f)}, Ops({W(VmOp::conv_ftoui)}), {VmValue(3000000000u)}},
        {"conv_ftoui of 5e9 keeps the low 32 bits", {VmFloat(5e9f)}, Ops({W(VmOp::conv_ftoui)}), {VmValue(705032704u)}},
        {"conv_ftoui of NaN", {VmFloat(kNaNf)}, Ops({W(VmOp::conv_ftoui)}), {VmValue(0)}},
        {"conv_ftoi of NaN", {VmFloat(kNaNf)}, Ops({W(VmOp::conv_ftoi)}), {VmInt(INT32_MIN)}},
        {"conv_ftod", {VmFloat(1.5f)}, Ops({W(VmOp::conv_ftod)}), {VmDoubleLow(1.5), VmDoubleHigh(1.5)}},
        {"conv_dtof", {VmDoubleLow(1.5), VmDoubleHigh(1.5)}, Ops({W(VmOp::conv_dtof)}), {VmFloat(1.5f)}},
        {"conv_itod", {VmInt(-7)}, Ops({W(VmOp::conv_itod)}), {VmDoubleLow(-7.0), VmDoubleHigh(-7.0)}},
        {"conv_uitod", {VmValue(0xffffffff)}, Ops({W(VmOp::conv_uitod)}),
         {VmDoubleLow(4294967295.0), VmDoubleHigh(4294967295.0)}},
        {"conv_dtoi truncates", {VmDoubleLow(-2147483648.5), VmDoubleHigh(-2147483648.5)}, Ops({W(VmOp::conv_dtoi)}),
         {VmInt(INT32_MIN)}},
        {"conv_dtoi of the largest int", {VmDoubleLow(2147483647.9), VmDoubleHigh(2147483647.9)}, Ops({W(VmOp::conv_dtoi)}),
         {VmInt(INT32_MAX)}},
        {"conv_dtoi out of range", {VmDoubleLow(2147483648.0), VmDoubleHigh(2147483648.0)}, Ops({W(VmOp::conv_dtoi)}),
         {VmInt(INT32_MIN)}},
        {"conv_dtoi of NaN", {VmDoubleLow(kNaN), VmDoubleHigh(kNaN)}, Ops({W(VmOp::conv_dtoi)}), {VmInt(INT32_MIN)}},
        {"conv_dtoui of -1", {VmDoubleLow(-1.0), VmDoubleHigh(-1.0)}, Ops({W(VmOp::conv_dtoui)}), {VmValue(0xffffffff)}},
        {"conv_dtoui of 1e20", {VmDoubleLow(1e20), VmDoubleHigh(1e20)}, Ops({W(VmOp::conv_dtoui)}), {VmValue(0)}},
        {"conv_itos", {VmValue(0x18000)}, Ops({W(VmOp::conv_itos)}), {VmValue(0xffff8000)}},
        {"conv_itosb", {VmValue(0x180)}, Ops({W(VmOp::conv_itosb)}), {VmValue(0xffffff80)}},
        {"conv_ptob", {VmValue(0xc0000000)}, Ops({W(VmOp::conv_ptob)}), {VmInt(1)}},
        {"icmpz", {VmInt(0)}, Ops({W(VmOp::icmpz)}), {VmInt(1)}},
        {"icmpnz", {VmInt(-5)}, Ops({W(VmOp::icmpnz)}), {VmInt(1)}},
        {"fcmpz of -0", {VmFloat(-0.0f)}, Ops({W(VmOp::fcmpz)}), {VmInt(1)}},
        {"dcmpz of -0", {VmDoubleLow(-0.0), VmDoubleHigh(-0.0)}, Ops({W(VmOp::dcmpz)}), {VmInt(1)}},
        {"dcmpnz of NaN", {VmDoubleLow(kNaN), VmDoubleHigh(kNaN)}, Ops({W(VmOp::dcmpnz)}), {VmInt(1)}},
        {"ineg", {VmInt(5)}, Ops({W(VmOp::ineg)}), {VmInt(-5)}},
        {"ineg of the smallest int", {VmInt(INT32_MIN)}, Ops({W(VmOp::ineg)}), {VmInt(INT32_MIN)}},
        {"inot", {VmInt(0)}, Ops({W(VmOp::inot)}), {VmValue(0xffffffff)}},
        {"fneg", {VmFloat(1.5f)}, Ops({W(VmOp::fneg)}), {VmFloat(-1.5f)}},
        {"fneg of 0", {VmFloat(0.0f)}, Ops({W(VmOp::fneg)}), {VmValue(0x80000000)}},
        {"dneg", {VmDoubleLow(2.0), VmDoubleHigh(2.0)}, Ops({W(VmOp::dneg)}), {VmDoubleLow(-2.0), VmDoubleHigh(-2.0)}},
        {"fsqrt", {VmFloat(2.0f)}, Ops({W(VmOp::fsqrt)}), {VmFloat(std::sqrt(2.0f))}},
        {"dsqrt", {VmDoubleLow(2.0), VmDoubleHigh(2.0)}, Ops({W(VmOp::dsqrt)}),
         {VmDoubleLow(std::sqrt(2.0)), VmDoubleHigh(std::sqrt(2.0))}},
    });
}

// Binary operators take the right operand from the top: isub on 3 over 1 is 1 - 3 = -2, and idiv
// on 2 over -7 is -3, cut toward zero.
TEST(VmInstructions, IntegerArithmetic)
{
    // Results wrap at 32 bits: 0x10000 times 0x10001 leaves 0x10000. Shift counts use their low
    // five bits, so a shift by 32 changes nothing and one by 33 turns 3 into 6. ishr fills with
    // zeros and isar with the sign: -8 by 1 gives 2147483644 with the first, -8 by 2 gives -2 with
    // the second. The slot forms count their slots before the pop: liadd 2, 1 on {5, 7, 0} writes
    // 5 + 7 into slot 2 and then drops the 5.
    RunRows({
        {"iadd wraps", {VmInt(2), VmValue(0xffffffff)}, Ops({W(VmOp::iadd)}), {VmInt(1)}},
        {"isub is S1 - S0", {VmInt(3), VmInt(1)}, Ops({W(VmOp::isub)}), {VmInt(-2)}},
        {"imul wraps", {VmValue(0x10000), VmValue(0x10001)}, Ops({W(VmOp::imul)}), {VmValue(0x10000)}},
        {"idiv truncates toward zero", {VmInt(2), VmInt(-7)}, Ops({W(VmOp::idiv)}), {VmInt(-3)}},
        {"uidiv", {VmInt(2), VmValue(0xfffffff9)}, Ops({W(VmOp::uidiv)}), {VmValue(0x7ffffffc)}},
        {"ior", {VmValue(0xf0), VmValue(0x0f)}, Ops({W(VmOp::ior)}), {VmValue(0xff)}},
        {"iand", {VmValue(0xf0), VmValue(0x3c)}, Ops({W(VmOp::iand)}), {VmValue(0x30)}},
        {"ixor", {VmValue(0xf0), VmValue(0x3c)}, Ops({W(VmOp::ixor)}), {VmValue(0xcc)}},
        {"ishr by 32 shifts by 0", {VmInt(32), VmInt(-8)}, Ops({W(VmOp::ishr)}), {VmInt(-8)}},
        {"imul_iconst", {VmInt(5)}, Ops({W(VmOp::imul_iconst, -3)}), {VmInt(-15)}},
        {"iadd_iconst", {VmInt(5)}, Ops({W(VmOp::iadd_iconst, -8)}), {VmInt(-3)}},
        {"ior_iconst sign-extends", {VmInt(0)}, Ops({W(VmOp::ior_iconst, -2)}), {VmValue(0xfffffffe)}},
        {"iand_iconst", {VmValue(0x12345678)}, Ops({W(VmOp::iand_iconst, 0xff00)}), {VmValue(0x5600)}},
        {"ixor_iconst", {VmValue(0xff)}, Ops({W(VmOp::ixor_iconst, -1)}), {VmValue(0xffffff00)}},
        {"ishl_iconst by 33", {VmInt(3)}, Ops({W(VmOp::ishl_iconst, 33)}), {VmInt(6)}},
        {"ishr_iconst", {VmInt(-8)}, Ops({W(VmOp::ishr_iconst, 1)}), {VmValue(2147483644u)}},
        {"isar_iconst", {VmInt(-8)}, Ops({W(VmOp::isar_iconst, 2)}), {VmInt(-2)}},
        {"liadd_iconst", {VmInt(0), VmInt(9), VmInt(20)}, Ops({VmWordSlots(VmOp::liadd_iconst, 1, 2, -3)}),
         {VmInt(0), VmInt(17), VmInt(20)}},
        {"liadd counts before the pop", {VmInt(5), VmInt(7), VmInt(0)}, Ops({VmWordSlots(VmOp::liadd, 2, 1)}),
         {VmInt(7), VmInt(12)}},
        {"lisub is S0 - Sb", {VmInt(5), VmInt(7), VmInt(0)}, Ops({VmWordSlots(VmOp::lisub, 2, 1)}), {VmInt(7), VmInt(-2)}},
    });
}

TEST(VmInstructions, FloatingPointArithmetic)
{
    // Lays out two doubles as four slots, the top one first, each with its low word above its high
    // word. The first argument is thus the right operand of the instruction.
    auto d4 = [](double top, double below) {
        return std::vector<VmSlotValue>{VmDoubleLow(top), VmDoubleHigh(top), VmDoubleLow(below), VmDoubleHigh(below)};
    };
    auto d2 = [](double v) { return std::vector<VmSlotValue>{VmDoubleLow(v), VmDoubleHigh(v)}; };
    // The stack forms and the slot forms take their operands in opposite order. fsub on 0.5 over
    // 1.25 is 1.25 - 0.5 = 0.75, but lfsub subtracts the named slot from the top, 0.5 - 2.0 =
    // -1.5, and lfdiv gives 0.5 / 2.0 = 0.25. Exchanging one form for the other therefore needs
    // the operands swapped. Division by zero gives infinity here and is no VM error, unlike idiv.
    // The inputs are exact in binary, so the results can be compared bit by bit.
    RunRows({
        {"fadd", {VmFloat(0.5f), VmFloat(1.25f)}, Ops({W(VmOp::fadd)}), {VmFloat(1.75f)}},
        {"fsub is S1 - S0", {VmFloat(0.5f), VmFloat(1.25f)}, Ops({W(VmOp::fsub)}), {VmFloat(0.75f)}},
        {"fmul", {VmFloat(0.5f), VmFloat(1.25f)}, Ops({W(VmOp::fmul)}), {VmFloat(0.625f)}},
        {"fdiv by zero", {VmFloat(0.0f), VmFloat(1.0f)}, Ops({W(VmOp::fdiv)}), {VmFloat(INFINITY)}},
        {"dadd", d4(0.5, 1.25), Ops({W(VmOp::dadd)}), d2(1.75)},
        {"dsub is D1 - D0", d4(0.5, 1.25), Ops({W(VmOp::dsub)}), d2(0.75)},
        {"dmul", d4(0.5, 1.25), Ops({W(VmOp::dmul)}), d2(0.625)},
        {"ddiv", d4(0.5, 1.25), Ops({W(VmOp::ddiv)}), d2(2.5)},
        {"fadd_iconst", {VmFloat(0.5f)}, Ops({W(VmOp::fadd_iconst, -2)}), {VmFloat(-1.5f)}},
        {"lfadd_iconst", {VmFloat(1.0f), VmFloat(2.5f)}, Ops({VmWordSlots(VmOp::lfadd_iconst, 0, 1, 3)}),
         {VmFloat(5.5f), VmFloat(2.5f)}},
        {"lfadd", {VmFloat(0.5f), VmFloat(2.0f), VmFloat(9.0f)}, Ops({VmWordSlots(VmOp::lfadd, 2, 1)}),
         {VmFloat(2.0f), VmFloat(2.5f)}},
        {"lfsub is S0 - Sb", {VmFloat(0.5f), VmFloat(2.0f), VmFloat(9.0f)}, Ops({VmWordSlots(VmOp::lfsub, 2, 1)}),
         {VmFloat(2.0f), VmFloat(-1.5f)}},
        {"lfmul", {VmFloat(0.5f), VmFloat(2.0f), VmFloat(9.0f)}, Ops({VmWordSlots(VmOp::lfmul, 2, 1)}),
         {VmFloat(2.0f), VmFloat(1.0f)}},
        {"lfdiv is S0 / Sb", {VmFloat(0.5f), VmFloat(2.0f), VmFloat(9.0f)}, Ops({VmWordSlots(VmOp::lfdiv, 2, 1)}),
         {VmFloat(2.0f), VmFloat(0.25f)}},
    });
}

TEST(VmInstructions, Comparisons)
{
    // Each opcode over (S1, S0) pairs: -1 against 1 (unsigned: 0xffffffff
    // against 1), 1 against 1, and for floats a NaN against 1.
    const struct {
        VmOp op;
        // The expected result when S1 is less than S0, when both are equal, and when S1 is a NaN.
        // Integers have no unordered case, so their -1 is a filler that the loop does not use.
        int32_t less, equal, unordered;
    } integerRows[] = {
        {VmOp::icmpeq, 0, 1, -1}, {VmOp::icmpne, 1, 0, -1}, {VmOp::icmplt, 1, 0, -1}, {VmOp::icmple, 1, 1, -1},
        {VmOp::icmpgt, 0, 0, -1}, {VmOp::icmpge, 0, 1, -1}, {VmOp::uicmplt, 0, 0, -1}, {VmOp::uicmple, 0, 1, -1},
        {VmOp::uicmpgt, 1, 0, -1}, {VmOp::uicmpge, 1, 1, -1},
        {VmOp::fcmpeq, 0, 1, 0}, {VmOp::fcmpne, 1, 0, 1}, {VmOp::fcmplt, 1, 0, 0}, {VmOp::fcmple, 1, 1, 0},
        {VmOp::fcmpgt, 0, 0, 0}, {VmOp::fcmpge, 0, 1, 0},
    };
    for (const auto& r : integerRows) {
        // The type of the operands comes from the first letter of the opcode name: f for float,
        // otherwise the integer values are used. A new opcode in the table has to fit this scheme.
        bool isFloat = VmOpcodeInfoOf(r.op).name[0] == 'f';
        VmSlotValue minusOne = isFloat ? VmFloat(-1.0f) : VmInt(-1), one = isFloat ? VmFloat(1.0f) : VmInt(1);
        // The 1 is on top, so S1 is -1 and S0 is 1. The unsigned opcodes see 0xffffffff against 1,
        // which is why uicmplt expects 0 where icmplt expects 1.
        RunRows({{VmOpcodeInfoOf(r.op).name, {one, minusOne}, Ops({W(r.op)}), {VmInt(r.less)}},
                 {VmOpcodeInfoOf(r.op).name, {one, one}, Ops({W(r.op)}), {VmInt(r.equal)}}});
        // With a NaN the ordered comparisons and fcmpeq give 0, and fcmpne gives 1.
        if (isFloat)
            RunRows({{VmOpcodeInfoOf(r.op).name, {one, VmFloat(kNaNf)}, Ops({W(r.op)}), {VmInt(r.unordered)}}});
    }
    // Doubles have their own table and loop because each operand fills two slots, so the lists of
    // the first loop do not fit them.
    const struct {
        VmOp op;
        int32_t less, equal, unordered;
    } doubleRows[] = {
        {VmOp::dcmpeq, 0, 1, 0}, {VmOp::dcmpne, 1, 0, 1}, {VmOp::dcmplt, 1, 0, 0},
        {VmOp::dcmple, 1, 1, 0}, {VmOp::dcmpgt, 0, 0, 0}, {VmOp::dcmpge, 0, 1, 0},
    };
    for (const auto& r : doubleRows) {
        const char* name = VmOpcodeInfoOf(r.op).name;
        // Takes the operands in reading order, S1 before S0, but lists the top one first, as the
        // rows need it.
        auto pair = [](double below, double top) {
            return std::vector<VmSlotValue>{VmDoubleLow(top), VmDoubleHigh(top), VmDoubleLow(below), VmDoubleHigh(below)};
        };
        RunRows({{name, pair(-1.0, 1.0), Ops({W(r.op)}), {VmInt(r.less)}},
                 {name, pair(1.0, 1.0), Ops({W(r.op)}), {VmInt(r.equal)}},
                 {name, pair(kNaN, 1.0), Ops({W(r.op)}), {VmInt(r.unordered)}}});
    }
    // The pointer comparisons keep their operands and push the result above them, unlike the
    // numeric ones, which replace theirs.
    RunRows({
        {"pcmpne", {VmValue(0xc0000000), VmValue(0x40000000)}, Ops({W(VmOp::pcmpne)}),
         {VmInt(1), VmValue(0xc0000000), VmValue(0x40000000)}},
        {"pcmpz", {VmValue(0)}, Ops({W(VmOp::pcmpz)}), {VmInt(1), VmValue(0)}},
        {"pcmpnz", {VmValue(0xc0000000)}, Ops({W(VmOp::pcmpnz)}), {VmInt(1), VmValue(0xc0000000)}},
    });
}

// Each row has a single conditional or plain branch over a push of 111, so the result shows both
// the decision and what the branch did to its operand.
TEST(VmInstructions, Branches)
{
    // The _p forms pop the operand either way. ibnz keeps it when taken and pops it when not: 5
    // stays 5, and 0 is replaced by the 111. The cmpnz forms first turn the value into 0 or 1 and
    // keep that only when taken, so fcmpnz_bnz on NaN leaves 1. For doubles this shrinks two slots
    // to one, and the 4 underneath shows that no slot too many or too few was popped. A NaN counts
    // as nonzero and -0 as zero.
    RunRows({
        {"br", {}, BranchOver(VmOp::br), {}},
        {"ibnz_p taken", {VmInt(3)}, BranchOver(VmOp::ibnz_p), {}},
        {"ibnz_p not taken", {VmInt(0)}, BranchOver(VmOp::ibnz_p), {VmInt(111)}},
        {"fbz_p on -0", {VmFloat(-0.0f)}, BranchOver(VmOp::fbz_p), {}},
        {"fbz_p on NaN", {VmFloat(kNaNf)}, BranchOver(VmOp::fbz_p), {VmInt(111)}},
        {"fbnz_p on NaN", {VmFloat(kNaNf)}, BranchOver(VmOp::fbnz_p), {}},
        {"dbz_p", {VmDoubleLow(0.0), VmDoubleHigh(0.0)}, BranchOver(VmOp::dbz_p), {}},
        {"dbnz_p", {VmDoubleLow(0.0), VmDoubleHigh(0.0)}, BranchOver(VmOp::dbnz_p), {VmInt(111)}},
        {"ibnz taken keeps the value", {VmInt(5)}, BranchOver(VmOp::ibnz), {VmInt(5)}},
        {"ibnz not taken pops", {VmInt(0)}, BranchOver(VmOp::ibnz), {VmInt(111)}},
        {"icmpnz_bz on 0", {VmInt(0)}, BranchOver(VmOp::icmpnz_bz), {VmInt(0)}},
        {"icmpnz_bz on 7", {VmInt(7)}, BranchOver(VmOp::icmpnz_bz), {VmInt(111)}},
        {"icmpnz_bnz on 0", {VmInt(0)}, BranchOver(VmOp::icmpnz_bnz), {VmInt(111)}},
        {"fcmpnz_bz on NaN", {VmFloat(kNaNf)}, BranchOver(VmOp::fcmpnz_bz), {VmInt(111)}},
        {"fcmpnz_bz on 0", {VmFloat(0.0f)}, BranchOver(VmOp::fcmpnz_bz), {VmInt(0)}},
        {"fcmpnz_bnz on NaN", {VmFloat(kNaNf)}, BranchOver(VmOp::fcmpnz_bnz), {VmInt(1)}},
        {"dcmpnz_bz on 0", {VmDoubleLow(0.0), VmDoubleHigh(0.0), VmInt(4)}, BranchOver(VmOp::dcmpnz_bz),
         {VmInt(0), VmInt(4)}},
        {"dcmpnz_bz on 0.5", {VmDoubleLow(0.5), VmDoubleHigh(0.5), VmInt(4)}, BranchOver(VmOp::dcmpnz_bz),
         {VmInt(111), VmInt(4)}},
        {"dcmpnz_bnz on 0.5", {VmDoubleLow(0.5), VmDoubleHigh(0.5), VmInt(4)}, BranchOver(VmOp::dcmpnz_bnz),
         {VmInt(1), VmInt(4)}},
    });
    // Two-operand branches over (S1, S0) = (-1, 1): taken or not, both popped.
    const struct {
        VmOp op;
        // Whether the branch is taken for S1 = -1 and S0 = 1. The unsigned forms compare
        // 0xffffffff with 1, so uibgt is taken where ibgt is not.
        bool taken;
    } compareRows[] = {
        {VmOp::ibeq, false}, {VmOp::ibne, true}, {VmOp::iblt, true}, {VmOp::ible, true}, {VmOp::ibgt, false},
        {VmOp::ibge, false}, {VmOp::uiblt, false}, {VmOp::uible, false}, {VmOp::uibgt, true}, {VmOp::uibge, true},
        {VmOp::fbeq, false}, {VmOp::fbne, true}, {VmOp::fblt, true}, {VmOp::fble, true}, {VmOp::fbgt, false},
        {VmOp::fbge, false}, {VmOp::dbeq, false}, {VmOp::dbne, true}, {VmOp::dblt, true}, {VmOp::dble, true},
        {VmOp::dbgt, false}, {VmOp::dbge, false},
    };
    for (const auto& r : compareRows) {
        const char* name = VmOpcodeInfoOf(r.op).name;
        std::vector<VmSlotValue> before;
        // The first letter of the opcode name selects double, float or integer operands; names
        // that start with i or u share the integer ones. The 4 at the bottom is not an operand and
        // has to survive.
        if (name[0] == 'd')
            before = {VmDoubleLow(1.0), VmDoubleHigh(1.0), VmDoubleLow(-1.0), VmDoubleHigh(-1.0), VmInt(4)};
        else if (name[0] == 'f')
            before = {VmFloat(1.0f), VmFloat(-1.0f), VmInt(4)};
        else
            before = {VmInt(1), VmInt(-1), VmInt(4)};
        // The operands are gone in both cases. Only the 111 of the fall-through tells them apart.
        std::vector<VmSlotValue> after = r.taken ? std::vector<VmSlotValue>{VmInt(4)}
                                                 : std::vector<VmSlotValue>{VmInt(111), VmInt(4)};
        RunRows({{name, before, BranchOver(r.op), after}});
    }
}

// Methods from word 8 on, three words each: method k pushes k under the
// return address and returns; this is an object whose vtable lists them.
constexpr int32_t kMethodsStart = 8;
// Passes the same start word that callThen gives to the code, since the vtable entries have to
// point at the methods that are really there.
void ObjectWithMethods(VmTestMachine& m) { VmSetThisWithFourMethods(m, kMethodsStart); }

TEST(VmInstructions, CallsReturnsAndThis)
{
    // Puts the calling words and a halt in front of the four methods. The words begin at 2 and the
    // methods at 8, so at most five words fit before the halt.
    auto callThen = [](std::initializer_list<uint32_t> words) {
        std::vector<uint32_t> list(words);
        return [list](A& a) {
            for (uint32_t w : list)
                a.Word(w);
            // The word after the call, where a method returns to, so the run ends with just the
            // number the method left on the stack.
            a.Op(VmOp::halt);
            VmAppendFourMethods(a, kMethodsStart);
        };
    };
    // The number left behind names the method that ran. fcall goes to word 8 + 6, and with three
    // words per method that is method 2. In the ret row two slots lie above a return address of 0:
    // ret 2 drops those and the address, leaving 3, and going back to word 0 ends the run.
    // loadthis leaves the old this in the slot it read, while loadthis_imm reads slot 1 and
    // changes nothing on the stack.
    RunRows({
        {"call and ret", {}, [](A& a) {
             // The result is pushed above the return address, so lswapptr has to bring the address
             // back to the top before ret 0 can pop it. The 5 is what remains.
             A::Label f = a.NewLabel();
             a.Branch(VmOp::call, f);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::push_iconst, 5);
             a.Op(VmOp::lswapptr);
             a.Op(VmOp::ret, 0);
         },
         {VmInt(5)}},
        {"ret pops k + 1", {VmInt(1), VmInt(2), VmCodeAddress(0), VmInt(3)}, Ops({W(VmOp::ret, 2)}), {VmInt(3)}},
        {"fcall", {VmCodeAddress(kMethodsStart + 6)}, callThen({W(VmOp::fcall)}), {VmInt(2)}},
        {"vcall", {}, callThen({W(VmOp::vcall, 1)}), {VmInt(1)}, ObjectWithMethods},
        {"fcall_dg with 1 calls entry 0", {VmInt(1)}, callThen({W(VmOp::fcall_dg)}), {VmInt(0)}, ObjectWithMethods},
        {"loadthis swaps with this", {VmValue(0xc0000010)}, Ops({W(VmOp::loadthis), W(VmOp::pushthis)}),
         {VmValue(0xc0000010), VmGlobalAddress(0)}, ObjectWithMethods},
        {"loadthis_imm leaves the stack", {VmInt(1), VmValue(0xc0000010)}, Ops({W(VmOp::loadthis_imm, 1), W(VmOp::pushthis_adr)}),
         {VmValue(0xc0000010), VmInt(1), VmValue(0xc0000010)}},
        {"popthis", {VmValue(0xc0000020)}, Ops({W(VmOp::popthis), W(VmOp::pushthis)}), {VmValue(0xc0000020)}},
    });
}

}  // namespace

namespace {

// The exact limit still passes, and the failure tests ask for one slot more and expect "stack
// overflow". After a push one slot fewer is free, so the check counts from the current top. The
// expected stacks also show that chkstk reserves nothing itself.
TEST(VmInstructions, StackCheckPassesUpToTheFreeSlots)
{
    // The test machine's storage is 16-byte aligned, so all its slots are free.
    RunRows({
        {"chkstk of every slot", {}, Ops({W(VmOp::chkstk, VmTestMachine::kDefaultSlots)}), {}},
        {"chkstk after a push", {VmInt(1)}, Ops({W(VmOp::chkstk, VmTestMachine::kDefaultSlots - 1)}), {VmInt(1)}},
    });
}

}  // namespace
