// The words of conversions and of integer and float arithmetic.
#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/jit/VmJitRuntime.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

// Emits x86 code for the VM's conversion, integer and float words, one method per group; a method
// returns false for a word outside its group, so the caller can try another. Operands are stack
// slots counted from the top, held in general or SSE registers by a shared register cache: Gpr and
// Xmm fetch a slot, kLoad asks for its value and kDirty marks it as changed. A double takes two
// slots, requested with kWide. PushSlots and PopSlots renumber the slots, so operands are fetched
// under the numbering in force at that point, and a register fetched earlier stays usable after
// the shift.
const char kJitDivideMessage[] = "divide by zero";

// The address is narrowed to 32 bits because the emitted code is 32-bit x86 and EmitNativeCall
// takes an address of that width.
uint32_t JitFunctionAddress(void (*function)(VmStack*)) { return uint32_t(reinterpret_cast<uintptr_t>(function)); }

}  // namespace

bool VmJitX86::TranslateConversionWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    switch (op) {
    case VmOp::conv_itof:
    case VmOp::conv_itod:
    case VmOp::conv_uitof:
    case VmOp::conv_uitod: {
        // The integer is fetched before PushSlots, while it is still slot 0. After the push, slot
        // 0 is the low end of the two-slot double, and the old register serves only as the source.
        X86Operand value = Gpr(0, kLoad);
        const bool toDouble = op == VmOp::conv_itod || op == VmOp::conv_uitod;
        if (toDouble)
            PushSlots(1);
        X86Operand result = Xmm(0, kDirty | (toDouble ? kWide : 0));
        if (op == VmOp::conv_itof) {
            Cvtsi2ss(result, value);
            return true;
        }
        // Unsigned: exact through double (2^32 added when the top bit is
        // set), one rounding to float at the end.
        X86Operand exact = op == VmOp::conv_uitof ? ScratchRegister(RegisterClass::Sse) : result;
        // CVTSI2SD reads the value as signed, so an unsigned input with its top bit set comes out
        // 2^32 too small until the addition below. 0xFFFFFFFF converts to -1.0, and adding
        // 4294967296.0 gives 4294967295.0.
        Cvtsi2sd(exact, value);
        if (op != VmOp::conv_itod) {
            X86Operand topBit = ScratchRegister(RegisterClass::General);
            Mov(topBit, value);
            Shr(topBit, X86Immediate(31));
            // The top bit, 0 or 1, indexes the two doubles that PlaceData stores 8 bytes into the
            // table: 0.0 and 2^32. Adding 0.0 leaves small values unchanged, so no branch is
            // needed.
            Addsd(exact, X86Qword(X86Address(X86Reg::None, topBit.base, 8,
                                             int64_t(uint32_t(globalBase + uint32_t(constTableOffset) + 8)))));
            ReleaseScratch(topBit);
        }
        if (op == VmOp::conv_uitof) {
            Cvtsd2ss(result, exact);
            ReleaseScratch(exact);
        }
        return true;
    }
    case VmOp::conv_ftoi:
    case VmOp::conv_dtoi: {
        const bool fromDouble = op == VmOp::conv_dtoi;
        // Here the order is reversed: the double is read while it still spans two slots, then one
        // slot is dropped so that the integer result lands in the new slot 0. The conversion
        // truncates toward zero, so -2.7 gives -2.
        X86Operand value = Xmm(0, kLoad | (fromDouble ? kWide : 0));
        if (fromDouble)
            PopSlots(1);
        X86Operand result = Gpr(0, kDirty);
        if (fromDouble)
            Cvttsd2si(result, value);
        else
            Cvttss2si(result, value);
        return true;
    }
    // The signed truncation used above cannot represent results from 2^31 up, so the unsigned
    // conversions call runtime functions instead of being emitted inline.
    case VmOp::conv_ftoui:
        EmitNativeCall(JitFunctionAddress(&VmJitRuntime::FloatToUInt), false);
        return true;
    case VmOp::conv_dtoui:
        EmitNativeCall(JitFunctionAddress(&VmJitRuntime::DoubleToUInt), true);
        return true;
    case VmOp::conv_ftod: {
        // The float must be loaded before the push, because afterwards slot 0 names the wider
        // result.
        X86Operand value = Xmm(0, kLoad);
        PushSlots(1);
        Cvtss2sd(Xmm(0, kDirty | kWide), value);
        return true;
    }
    case VmOp::conv_dtof: {
        X86Operand value = Xmm(0, kLoad | kWide);
        PopSlots(1);
        Cvtsd2ss(Xmm(0, kDirty), value);
        return true;
    }
    case VmOp::conv_itos:
    case VmOp::conv_itosb: {
        X86Operand reg = Gpr(0, kLoad | kDirty);
        // Only the low 16 or 8 bits count, and their sign fills the rest of the register: for
        // conv_itosb, 0x180 becomes 0xFFFFFF80, which is -128.
        Movsx(reg, op == VmOp::conv_itos ? X86View16(reg) : X86View8(reg));
        return true;
    }
    default:
        return false;
    }
}

// Results wrap modulo 2^32, as the x86 instructions do. Words with a constant operand change slot
// 0 in place; two-operand words leave their result in slot 1 and pop the top.
bool VmJitX86::TranslateIntegerWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    const int32_t constant = VmSignedOperand(word);
    switch (op) {
    case VmOp::ineg:
        Neg(Gpr(0, kLoad | kDirty));
        return true;
    case VmOp::inot:
        Not(Gpr(0, kLoad | kDirty));
        return true;
    case VmOp::imul_iconst:
        // Multiplying by 1 emits nothing and does not even load the slot; adding 0 below is
        // treated the same way.
        if (constant != 1)
            EmitMultiply(Gpr(0, kLoad | kDirty), constant);
        return true;
    case VmOp::iadd_iconst:
        if (constant != 0)
            Add(Gpr(0, kLoad | kDirty), X86Immediate(constant));
        return true;
    case VmOp::ior_iconst:
        Or(Gpr(0, kLoad | kDirty), X86Immediate(constant));
        return true;
    case VmOp::iand_iconst:
        And(Gpr(0, kLoad | kDirty), X86Immediate(constant));
        return true;
    case VmOp::ixor_iconst:
        Xor(Gpr(0, kLoad | kDirty), X86Immediate(constant));
        return true;
    case VmOp::ishl_iconst:
    case VmOp::ishr_iconst:
    case VmOp::isar_iconst: {
        // The count is taken modulo 32, matching what the hardware does with a count in CL. A
        // shift by 33 therefore shifts by 1, and a shift by 32 emits no code.
        const int32_t count = constant & 31;
        if (count == 0)
            return true;
        X86Operand reg = Gpr(0, kLoad | kDirty);
        if (op == VmOp::ishl_iconst)
            Shl(reg, X86Immediate(count));
        else if (op == VmOp::ishr_iconst)
            Shr(reg, X86Immediate(count));
        else
            Sar(reg, X86Immediate(count));
        return true;
    }
    case VmOp::iadd:
    case VmOp::isub:
    case VmOp::imul:
    case VmOp::ior:
    case VmOp::iand:
    case VmOp::ixor: {
        // The left operand is the deeper slot, pushed first, and it receives the result, so
        // popping the right operand leaves the result on top. Pushing 7 and then 3 before isub
        // leaves 4.
        X86Operand left = Gpr(1, kLoad | kDirty);
        X86Operand right = Gpr(0, kLoad);
        switch (op) {
        case VmOp::iadd:
            Add(left, right);
            break;
        case VmOp::isub:
            Sub(left, right);
            break;
        case VmOp::imul:
            Imul(left, right);
            break;
        case VmOp::ior:
            Or(left, right);
            break;
        case VmOp::iand:
            And(left, right);
            break;
        default:
            Xor(left, right);
            break;
        }
        PopSlots(1);
        return true;
    }
    case VmOp::ishl:
    case VmOp::ishr:
    case VmOp::isar: {
        // x86 takes a variable shift count only in CL, so ECX is claimed before the operands are
        // fetched and the count is copied into it.
        X86Operand cl = ClaimRegister(X86Reg::Ecx);
        X86Operand count = Gpr(0, kLoad);
        Mov(cl, count);
        X86Operand value = Gpr(1, kLoad | kDirty);
        const X86Operand countByte = X86View8(cl);
        if (op == VmOp::ishl)
            Shl(value, countByte);
        else if (op == VmOp::ishr)
            Shr(value, countByte);
        else
            Sar(value, countByte);
        ReleaseScratch(cl);
        PopSlots(1);
        return true;
    }
    case VmOp::idiv:
    case VmOp::uidiv:
    case VmOp::imod:
    case VmOp::uimod: {
        // Everything in memory first: a zero divisor ends the run with the
        // stack as the interpreter leaves it.
        SyncCache(false);
        // DIV and IDIV use fixed registers: the dividend in EDX:EAX, the quotient in EAX and the
        // remainder in EDX. The divisor therefore goes into ECX, out of their way.
        const X86Operand eax = X86Register(X86Reg::Eax);
        const X86Operand ecx = X86Register(X86Reg::Ecx);
        const X86Operand edx = X86Register(X86Reg::Edx);
        const bool remainder = op == VmOp::imod || op == VmOp::uimod;
        Mov(ecx, SlotMemory(0, X86Size::Dword));
        Test(ecx, ecx);
        // A nonzero divisor jumps over the failure code. PatchShortJump must come right after
        // EmitFailure, since it fills in the current position as the target.
        const int32_t nonZero = EmitShortJump(X86Condition::NotEqual);
        EmitFailure(kJitDivideMessage, currentWord);
        PatchShortJump(nonZero);
        Mov(eax, SlotMemory(1, X86Size::Dword));
        if (op == VmOp::idiv || op == VmOp::imod) {
            // By -1 IDIV faults on INT_MIN; the loops wrap: -x, remainder 0.
            Cmp(ecx, X86Immediate(-1));
            const int32_t general = EmitShortJump(X86Condition::NotEqual);
            if (remainder)
                Xor(eax, eax);
            else
                Neg(eax);
            const int32_t done = EmitShortJump(X86Condition::Always);
            // The ordinary signed case. CDQ spreads the sign of EAX into EDX to form the 64-bit
            // dividend; -7 divided by 2 gives quotient -3 and remainder -1.
            PatchShortJump(general);
            Cdq();
            Idiv(ecx);
            if (remainder)
                Mov(eax, edx);
            PatchShortJump(done);
        } else {
            // For unsigned division the upper half of the dividend must be zero; a leftover value
            // in EDX would change the quotient or make DIV fault.
            Xor(edx, edx);
            Div(ecx);
            if (remainder)
                Mov(eax, edx);
        }
        PopSlots(1);
        // No move into the result slot is emitted. The value already is in EAX, and the slot is
        // merely bound to the register that the cache hands out first, so a change in allocation
        // order would break this.
        X86Operand result = Gpr(0, kDirty);
        CORE_ASSERT(result == eax);  // the empty cache gives its first register
        return true;
    }
    // Slot a becomes slot b plus c, with no push or pop. When a and b are equal one addition in
    // place is enough, and with c == 0 as well nothing is emitted.
    case VmOp::liadd_iconst: {
        const int32_t a = int32_t(VmSlotA(word));
        const int32_t b = int32_t(VmSlotB(word));
        const int32_t c = VmConst8(word);
        if (a == b) {
            if (c != 0)
                Add(Gpr(a, kLoad | kDirty), X86Immediate(c));
            return true;
        }
        X86Operand source = Gpr(b, kLoad);
        // The target is fetched without kLoad because the move overwrites it completely.
        X86Operand target = Gpr(a, kDirty);
        Mov(target, source);
        if (c != 0)
            Add(target, X86Immediate(c));
        return true;
    }
    case VmOp::liadd:
    case VmOp::lisub: {
        const int32_t a = int32_t(VmSlotA(word));
        const int32_t b = int32_t(VmSlotB(word));
        X86Operand top = Gpr(0, kLoad | kDirty);
        X86Operand other = Gpr(b, kLoad);
        if (op == VmOp::liadd)
            Add(top, other);
        else
            Sub(top, other);
        // The result should end up in slot a. Rename tries to hand the top's register over to that
        // slot, and a move is emitted only if it returns false. Both run before PopSlots, while a
        // still counts from the old top.
        if (a != 0 && !Rename(stackDelta, stackDelta + a, RegisterClass::General, 0))
            Mov(Gpr(a, kDirty), top);
        PopSlots(1);
        return true;
    }
    default:
        return false;
    }
}

bool VmJitX86::TranslateFloatWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    switch (op) {
    case VmOp::fadd:
    case VmOp::fsub:
    case VmOp::fmul:
    case VmOp::fdiv: {
        // As with integers, slot 1 is the left operand and keeps the result. No test for a zero
        // divisor is emitted: under the usual masked SSE exceptions such a division yields
        // infinity or NaN.
        X86Operand left = Xmm(1, kLoad | kDirty);
        X86Operand right = Xmm(0, kLoad);
        if (op == VmOp::fadd)
            Addss(left, right);
        else if (op == VmOp::fsub)
            Subss(left, right);
        else if (op == VmOp::fmul)
            Mulss(left, right);
        else
            Divss(left, right);
        PopSlots(1);
        return true;
    }
    case VmOp::dadd:
    case VmOp::dsub:
    case VmOp::dmul:
    case VmOp::ddiv: {
        // The right double covers slots 0 and 1, so the left one starts at slot 2, and popping two
        // slots brings the result to the top.
        X86Operand left = Xmm(2, kLoad | kDirty | kWide);
        X86Operand right = Xmm(0, kLoad | kWide);
        if (op == VmOp::dadd)
            Addsd(left, right);
        else if (op == VmOp::dsub)
            Subsd(left, right);
        else if (op == VmOp::dmul)
            Mulsd(left, right);
        else
            Divsd(left, right);
        PopSlots(2);
        return true;
    }
    case VmOp::fadd_iconst: {
        X86Operand value = Xmm(0, kLoad | kDirty);
        X86Operand constant = ScratchRegister(RegisterClass::Sse);
        LoadFloatConstant(constant, float(VmSignedOperand(word)));
        Addss(value, constant);
        ReleaseScratch(constant);
        return true;
    }
    case VmOp::lfadd_iconst:
    case VmOp::lfadd:
    case VmOp::lfsub:
    case VmOp::lfmul:
    case VmOp::lfdiv: {
        const int32_t a = int32_t(VmSlotA(word));
        int32_t b = int32_t(VmSlotB(word));
        if (op == VmOp::lfadd_iconst) {
            // The constant becomes a pushed top; the sum replaces it.
            PushSlots(1);
            LoadFloatConstant(Xmm(0, kDirty), float(VmConst8(word)));
            // The push moved the existing slots one further from the top, so b grows by one here
            // and a below. With a = b = 3 the code reads slot 4 and writes slot 4, which is slot 3
            // again after the pop.
            ++b;
        }
        X86Operand top = Xmm(0, kLoad | kDirty);
        X86Operand other = Xmm(b, kLoad);
        if (op == VmOp::lfadd || op == VmOp::lfadd_iconst)
            Addss(top, other);
        else if (op == VmOp::lfsub)
            Subss(top, other);
        else if (op == VmOp::lfmul)
            Mulss(top, other);
        else
            Divss(top, other);
        const int32_t target = op == VmOp::lfadd_iconst ? a + 1 : a;
        if (target != 0 && !Rename(stackDelta, stackDelta + target, RegisterClass::Sse, 0))
            Movss(Xmm(target, kDirty), top);
        PopSlots(1);
        return true;
    }
    case VmOp::fneg:
        // Negation flips only the sign bit, so 1.0f (0x3F800000) becomes 0xBF800000 and 0.0
        // becomes -0.0, which subtracting from zero would not give.
        Xorps(Xmm(0, kLoad | kDirty), Global(signMaskOffset, X86Size::Sse));
        return true;
    case VmOp::dneg:
        // The masks for doubles follow the 16 bytes of float masks; there only the upper half of
        // each 8-byte lane has its top bit set.
        Xorps(Xmm(0, kLoad | kDirty | kWide), Global(signMaskOffset + 16, X86Size::Sse));
        return true;
    case VmOp::fsqrt: {
        X86Operand value = Xmm(0, kLoad | kDirty);
        Sqrtss(value, value);
        return true;
    }
    case VmOp::dsqrt: {
        X86Operand value = Xmm(0, kLoad | kDirty | kWide);
        Sqrtsd(value, value);
        return true;
    }
    default:
        return false;
    }
}
