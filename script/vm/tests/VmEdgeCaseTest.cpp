// The instruction set's edge cases, each row on all three loops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/vm/tests/VmTestSupport.h"

namespace {

using A = VmAssembler;
// NaN is unordered: every comparison with it is false except "not equal". That is why, in the rows
// below, fcmpnz gives 1 and fbne branches, while fcmpz gives 0 and fblt falls through.
const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Code that branches over one marker push: the branch taken leaves the stack
// alone, the fall-through pushes 111.
std::function<void(A&)> VmBranchOverMarker(VmOp op)
{
    // The opcode is captured by value because the returned function runs after this call has
    // ended. The final stack shows both the path taken and what the branch did to its operand: ibz
    // on 0 leaves the 0, ibz_p on 0 leaves nothing, and a fall-through leaves 111 on top.
    return [op](A& a) {
        A::Label over = a.NewLabel();
        a.Branch(op, over);
        a.Op(VmOp::push_iconst, 111);
        a.Bind(over);
        a.Op(VmOp::halt);
    };
}

// The halt directly after the instruction keeps the stack exactly as that instruction left it, so
// a row's expected slots describe this one opcode.
std::function<void(A&)> VmOneOp(VmOp op, int32_t operand = 0)
{
    return [op, operand](A& a) {
        a.Op(op, operand);
        a.Op(VmOp::halt);
    };
}

// switch 3 over cases that push 10, 11 and 12 and a default that pushes 99.
void VmSwitchOfThree(A& a)
{
    // The default label goes to Switch apart from the cases, whose position in the list is the
    // value they match. Each target ends in its own halt; without it, control would run on into
    // the next block and push a second marker.
    A::Label fallback = a.NewLabel(), c0 = a.NewLabel(), c1 = a.NewLabel(), c2 = a.NewLabel();
    a.Switch(fallback, {c0, c1, c2});
    const std::pair<A::Label, int32_t> targets[] = {{fallback, 99}, {c0, 10}, {c1, 11}, {c2, 12}};
    for (auto [label, marker] : targets) {
        a.Bind(label);
        a.Op(VmOp::push_iconst, marker);
        a.Op(VmOp::halt);
    }
}

// fcall_dg from word 2, then halt; four script methods from word 4, three
// words each: method k pushes k below the return address and returns.
constexpr int32_t kFirstMethod = 4;
// The two instructions before the methods fill words 2 and 3. Adding another one here moves the
// methods, so kFirstMethod must change with it.
void VmDelegateCallAndMethods(A& a)
{
    a.Op(VmOp::fcall_dg);
    a.Op(VmOp::halt);
    VmAppendFourMethods(a, kFirstMethod);
}

// Uses the same kFirstMethod as the code above, so that the vtable entries and the assembled
// methods agree on where each method starts.
void VmObjectWithVtable(VmTestMachine& m) { VmSetThisWithFourMethods(m, kFirstMethod); }

// Slots are listed from the top of the stack down, both before and after the run. With 0x12345678
// listed first and 0xaabbccdd second, lstore8 1 pops the first and puts its low byte 0x78 into the
// second, giving 0xaabbcc78. Shifts likewise take their count from the top, and idiv and imod
// their divisor.
TEST(VmEdgeCases, EveryLoopGivesTheSameResult)
{
    // An operand sits above the 8-bit opcode and is sign-extended from 24 bits, so a word with
    // only its highest bit set pushes -8388608. aaddh_iconst shifts its operand left by 16, which
    // loses the upper bits: 65537 adds the same 65536 as 1. An odd delegate reference holds a
    // vtable index above its lowest bit, so 7 selects entry 3. An even one is a code address, and
    // with three words per method kFirstMethod + 3 is method 1.
    const VmCodeRow rows[] = {
        {"push_iconst with only bit 23", {}, [](A& a) { a.Word(0x80000000u | uint32_t(VmOp::push_iconst)); a.Op(VmOp::halt); },
         {VmInt(-8388608)}},
        {"push_iconst with bits 0 to 22", {}, [](A& a) { a.Word(0x7fffff00u | uint32_t(VmOp::push_iconst)); a.Op(VmOp::halt); },
         {VmInt(8388607)}},
        {"lstore8 0 writes itself and pops", {VmValue(0x12345678), VmValue(0xaabbccdd)}, VmOneOp(VmOp::lstore8, 0),
         {VmValue(0xaabbccdd)}},
        {"lstore8 1 writes the low byte only", {VmValue(0x12345678), VmValue(0xaabbccdd)}, VmOneOp(VmOp::lstore8, 1),
         {VmValue(0xaabbcc78)}},
        {"lstore32_np 0 changes nothing", {VmInt(5), VmInt(6)}, VmOneOp(VmOp::lstore32_np, 0), {VmInt(5), VmInt(6)}},
        {"lpushadr 0 pushes the old top's address", {VmInt(7)}, VmOneOp(VmOp::lpushadr, 0),
         {VmSlotAddress(1), VmInt(7)}},
        {"lpush32_iconst reads S2 before both pushes", {VmInt(10), VmInt(20), VmInt(30)},
         [](A& a) { a.SlotConst(VmOp::lpush32_iconst, 2, -5); a.Op(VmOp::halt); },
         {VmInt(-5), VmInt(30), VmInt(10), VmInt(20), VmInt(30)}},
        {"range leaves the index and drops the bound", {VmInt(3), VmInt(5)}, VmOneOp(VmOp::range), {VmInt(3)}},
        {"ibz on 0 branches and keeps it", {VmInt(0)}, VmBranchOverMarker(VmOp::ibz), {VmInt(0)}},
        {"ibz on 4 pops and falls through", {VmInt(4)}, VmBranchOverMarker(VmOp::ibz), {VmInt(111)}},
        {"ibz_p on 0 branches and pops", {VmInt(0)}, VmBranchOverMarker(VmOp::ibz_p), {}},
        {"ibz_p on 4 pops and falls through", {VmInt(4)}, VmBranchOverMarker(VmOp::ibz_p), {VmInt(111)}},
        {"icmpnz_bnz on 7 branches with 1", {VmInt(7)}, VmBranchOverMarker(VmOp::icmpnz_bnz), {VmInt(1)}},
        {"fcmpnz of NaN", {VmFloat(kFloatNaN)}, VmOneOp(VmOp::fcmpnz), {VmInt(1)}},
        {"fcmpz of NaN", {VmFloat(kFloatNaN)}, VmOneOp(VmOp::fcmpz), {VmInt(0)}},
        {"fblt with NaN falls through", {VmFloat(1.0f), VmFloat(kFloatNaN)}, VmBranchOverMarker(VmOp::fblt), {VmInt(111)}},
        {"fbne with NaN branches", {VmFloat(1.0f), VmFloat(kFloatNaN)}, VmBranchOverMarker(VmOp::fbne), {}},
        {"ishl by 33 shifts by 1", {VmInt(33), VmInt(1)}, VmOneOp(VmOp::ishl), {VmInt(2)}},
        {"isar of -8 by 1", {VmInt(1), VmInt(-8)}, VmOneOp(VmOp::isar), {VmInt(-4)}},
        {"ishr of -8 by 1", {VmInt(1), VmInt(-8)}, VmOneOp(VmOp::ishr), {VmValue(2147483644u)}},
        {"imod of -7 by 2", {VmInt(2), VmInt(-7)}, VmOneOp(VmOp::imod), {VmInt(-1)}},
        {"uimod of 4294967289 by 2", {VmInt(2), VmValue(4294967289u)}, VmOneOp(VmOp::uimod), {VmInt(1)}},
        {"conv_ftoi of 3.9", {VmFloat(3.9f)}, VmOneOp(VmOp::conv_ftoi), {VmInt(3)}},
        {"conv_ftoi of -3.9", {VmFloat(-3.9f)}, VmOneOp(VmOp::conv_ftoi), {VmInt(-3)}},
        {"conv_ftoi of 3e9", {VmFloat(3e9f)}, VmOneOp(VmOp::conv_ftoi), {VmInt(INT32_MIN)}},
        {"aaddh_iconst 1 adds 65536", {VmValue(0x1000)}, VmOneOp(VmOp::aaddh_iconst, 1), {VmValue(0x11000)}},
        {"aaddh_iconst 65537 adds 65536", {VmValue(0x1000)}, VmOneOp(VmOp::aaddh_iconst, 65537), {VmValue(0x11000)}},
        {"switch 3 with 3 takes the default", {VmInt(3)}, VmSwitchOfThree, {VmInt(99)}},
        {"switch 3 with -1 takes the default", {VmInt(-1)}, VmSwitchOfThree, {VmInt(99)}},
        {"switch 3 with 0 takes case 0", {VmInt(0)}, VmSwitchOfThree, {VmInt(10)}},
        {"switch 3 with 2 takes case 2", {VmInt(2)}, VmSwitchOfThree, {VmInt(12)}},
        {"ret 2 onto word 0 halts", {VmInt(1), VmInt(2), VmCodeAddress(0)}, VmOneOp(VmOp::ret, 2), {}},
        {"pcmpeq leaves three slots", {VmValue(0xc0001000), VmValue(0xc0001000)}, VmOneOp(VmOp::pcmpeq),
         {VmInt(1), VmValue(0xc0001000), VmValue(0xc0001000)}},
        {"push_raw 0 changes nothing", {VmInt(5)}, VmOneOp(VmOp::push_raw, 0), {VmInt(5)}},
        {"fcall_dg with reference 7 calls vtable entry 3", {VmInt(7)}, VmDelegateCallAndMethods, {VmInt(3)},
         VmObjectWithVtable},
        {"fcall_dg with an even reference calls that address", {VmCodeAddress(kFirstMethod + 3)},
         VmDelegateCallAndMethods, {VmInt(1)}, VmObjectWithVtable},
        {"idiv of -2147483648 by -1", {VmInt(-1), VmInt(INT32_MIN)}, VmOneOp(VmOp::idiv), {VmInt(INT32_MIN)}},
        {"imod of -2147483648 by -1", {VmInt(-1), VmInt(INT32_MIN)}, VmOneOp(VmOp::imod), {VmInt(0)}},
    };
    // The expected slots belong to the row and not to a loop, so a loop that treats an edge case
    // differently from the others fails here. A new edge case needs only another row.
    for (const VmCodeRow& row : rows)
        VmExpectRowOnEveryLoop(row);
}

}  // namespace
