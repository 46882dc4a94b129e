// The words that call builtins (some inline), and the block words: copies,
// swaps and zero-filled pushes.
#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

// Emits x86 code for builtin calls and for words that copy, swap or zero blocks of memory. A few
// plain builtins become inline instructions that work on the cached top slot; the others go
// through EmitNativeCall, with an error check after the trapping form. The block copies and swaps
// first write the register cache back, then use EAX, EBX, ECX and EDX freely. Zero-filled pushes
// leave cached values where they are and write only the new slots. Short blocks are unrolled,
// while longer ones loop with an index counting down to 0.
constexpr int32_t kJitStrongCountField = 8;      // ScriptObject: vtable words, then the strong count
constexpr int32_t kJitUnrolledWords = 4;         // longer copies loop

X86Operand JitGeneral(int32_t number) { return X86Register(number); }

}  // namespace

bool VmJitX86::TranslateBuiltinWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    if (op != VmOp::bcall && op != VmOp::bmcall && op != VmOp::bcall_trap)
        return false;
    const int32_t builtin = int32_t(VmUnsignedOperand(word));
    // Only plain bcall has inline forms; bmcall and bcall_trap go straight to the native call
    // below.
    if (op == VmOp::bcall) {
        switch (builtin) {
        case BuiltinAddStrong: {
            // LOCK XADD of 1 into the strong count; nothing for a null object.
            X86Operand one = ScratchRegister(RegisterClass::General);
            // The scratch register is marked in lockMask before Gpr picks a register for the
            // object. TranslateFunction clears the mask once the word is done.
            gprFile.lockMask |= 1u << (one.base & 15);
            X86Operand object = Gpr(0, kLoad);
            Mov(one, X86Immediate(1));
            Test(object, object);
            const int32_t null = EmitShortJump(X86Condition::Equal);
            // The locked form makes the increment atomic across threads. The old count comes back
            // in the scratch register and is dropped, and the object pointer stays on the stack.
            LockXadd(X86Dword(X86Address(object.base, kJitStrongCountField)), one);
            PatchShortJump(null);
            ReleaseScratch(one);
            return true;
        }
        case BuiltinBsf:
        case BuiltinBsr: {
            // Bit scans of 0 answer -1, as the builtins do.
            X86Operand value = Gpr(0, kLoad | kDirty);
            if (builtin == BuiltinBsf)
                Bsf(value, value);
            else
                Bsr(value, value);
            // BSF and BSR set the zero flag for a source of 0 and give no usable result then, so
            // the jump skips the -1 only when a bit was found. For 10 (binary 1010) BSF gives 1
            // and BSR gives 3.
            const int32_t found = EmitShortJump(X86Condition::NotEqual);
            Mov(value, X86Immediate(-1));
            PatchShortJump(found);
            return true;
        }
        case BuiltinBSwap:
            Bswap(Gpr(0, kLoad | kDirty));
            return true;
        case BuiltinPopCnt:
            // Without the CPU instruction the case breaks out to the ordinary call of the builtin.
            if (PopcntAvailable()) {
                X86Operand value = Gpr(0, kLoad | kDirty);
                Popcnt(value, value);
                return true;
            }
            break;
        default:
            break;
        }
    }
    const NativeFunction entry = compiler->tables.functions[builtin];
    EmitNativeCall(uint32_t(reinterpret_cast<uintptr_t>(entry)), true);
    if (op != VmOp::bcall_trap)
        return true;
    // The builtin's error text, if any, is a VM error at the next word.
    const X86Operand eax = JitGeneral(X86Reg::Eax);
    // A null EAX means no error, and the jump skips the failure path.
    Test(eax, eax);
    const int32_t fine = EmitShortJump(X86Condition::Equal);
    // The message moves to EDX before EAX is overwritten with the word index; swapping these two
    // moves would lose the text.
    Mov(JitGeneral(X86Reg::Edx), eax);
    Mov(eax, X86Immediate(currentWord + 1));
    EmitByte(0xE9);
    // The displacement of the near jump counts from the end of its 4-byte field. With the stub at
    // 0x40 and the field at 0x100 it is 0x40 - 0x104 = -0xC4. No fix-up is recorded, so
    // failStubOffset must be set before words are translated.
    Emit32(uint32_t(failStubOffset - (CodeLength() + 4)));
    PatchShortJump(fine);
    return true;
}

bool VmJitX86::TranslateBlockWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    // The operand is a byte count for the copies and swaps, but a slot count for pushz_raw, which
    // does not use words.
    const int32_t size = int32_t(VmUnsignedOperand(word));
    const X86Operand eax = JitGeneral(X86Reg::Eax);
    const X86Operand ebx = JitGeneral(X86Reg::Ebx);
    const X86Operand ecx = JitGeneral(X86Reg::Ecx);
    const X86Operand edx = JitGeneral(X86Reg::Edx);
    const X86Operand edi = JitGeneral(X86Reg::Edi);
    const int32_t words = size / 4;
    // [base + offset] and, in loops, [base + EBX * 4].
    const auto at = [](int32_t base, int32_t offset, int32_t sizeKind) {
        return X86Sized(X86Address(base, offset), sizeKind);
    };
    const auto indexed = [](int32_t base) { return X86Dword(X86Address(base, X86Reg::Ebx, 4, 0)); };
    const auto loopBack = [this](int32_t start) {
        // JNS repeats while the decremented index is not negative, so index 0 is still processed:
        // six words run from 5 down to 0. DEC must directly precede it to set the flag, and the
        // loop body must stay within reach of a signed 8-bit displacement.
        EmitByte(0x79);                                       // JNS start
        EmitByte(uint8_t(int8_t(start - (CodeLength() + 1))));
    };
    switch (op) {
    case VmOp::pcopy:
    case VmOp::pcopy_rev:
    case VmOp::pcopy_np: {
        // The two addresses are read from stack memory, so cached slots have to be written there
        // first; it also frees the registers used below.
        SyncCache(false);
        // EDX the destination, ECX the source.
        const bool reversed = op == VmOp::pcopy_rev;
        // pcopy and pcopy_np have the destination on top and the source beneath it; pcopy_rev has
        // them the other way round.
        Mov(edx, SlotMemory(reversed ? 1 : 0, X86Size::Dword));
        Mov(ecx, SlotMemory(reversed ? 0 : 1, X86Size::Dword));
        if (words > kJitUnrolledWords) {
            Mov(ebx, X86Immediate(words - 1));
            const int32_t start = CodeLength();
            Mov(eax, indexed(X86Reg::Ecx));
            Mov(indexed(X86Reg::Edx), eax);
            Dec(ebx);
            loopBack(start);
        } else {
            for (int32_t i = 0; i < words; ++i) {
                Mov(eax, at(X86Reg::Ecx, 4 * i, X86Size::Dword));
                Mov(at(X86Reg::Edx, 4 * i, X86Size::Dword), eax);
            }
        }
        // The tail takes up to three bytes after the whole words. For size 7, one word covers
        // bytes 0 to 3, the 16-bit move bytes 4 and 5, and the last move byte 6.
        int32_t offset = 4 * words;
        if (size & 2) {
            Mov(X86View16(eax), at(X86Reg::Ecx, offset, X86Size::Word));
            Mov(at(X86Reg::Edx, offset, X86Size::Word), X86View16(eax));
            offset += 2;
        }
        if (size & 1) {
            Mov(X86View8(eax), at(X86Reg::Ecx, offset, X86Size::Byte));
            Mov(at(X86Reg::Edx, offset, X86Size::Byte), X86View8(eax));
        }
        // pcopy_np drops only the top slot, so the address below it stays on the stack.
        PopSlots(op == VmOp::pcopy_np ? 1 : 2);
        return true;
    }
    case VmOp::pswap: {
        SyncCache(false);
        Mov(edx, SlotMemory(0, X86Size::Dword));
        Mov(ecx, SlotMemory(1, X86Size::Dword));
        if (words > kJitUnrolledWords) {
            // A looped swap needs two data registers besides the two addresses and the index, so
            // EDI is borrowed. EDI is the base of stack slot addresses, so no slot may be accessed
            // until the Pop restores it.
            Push(edi);
            Mov(ebx, X86Immediate(words - 1));
            const int32_t start = CodeLength();
            Mov(eax, indexed(X86Reg::Ecx));
            Mov(edi, indexed(X86Reg::Edx));
            Mov(indexed(X86Reg::Ecx), edi);
            Mov(indexed(X86Reg::Edx), eax);
            Dec(ebx);
            loopBack(start);
            Pop(edi);
        } else {
            for (int32_t i = 0; i < words; ++i) {
                Mov(eax, at(X86Reg::Ecx, 4 * i, X86Size::Dword));
                // Both values are read before either is written. With no index to hold, EBX serves
                // as the second data register and EDI is left alone.
                Mov(ebx, at(X86Reg::Edx, 4 * i, X86Size::Dword));
                Mov(at(X86Reg::Ecx, 4 * i, X86Size::Dword), ebx);
                Mov(at(X86Reg::Edx, 4 * i, X86Size::Dword), eax);
            }
        }
        int32_t offset = 4 * words;
        if (size & 2) {
            Mov(X86View16(eax), at(X86Reg::Ecx, offset, X86Size::Word));
            Mov(X86View16(ebx), at(X86Reg::Edx, offset, X86Size::Word));
            Mov(at(X86Reg::Ecx, offset, X86Size::Word), X86View16(ebx));
            Mov(at(X86Reg::Edx, offset, X86Size::Word), X86View16(eax));
            offset += 2;
        }
        if (size & 1) {
            Mov(X86View8(eax), at(X86Reg::Ecx, offset, X86Size::Byte));
            Mov(X86View8(ebx), at(X86Reg::Edx, offset, X86Size::Byte));
            Mov(at(X86Reg::Ecx, offset, X86Size::Byte), X86View8(ebx));
            Mov(at(X86Reg::Edx, offset, X86Size::Byte), X86View8(eax));
        }
        PopSlots(2);
        return true;
    }
    case VmOp::pushz_raw: {
        // New slots lie below everything cached: they are written in memory.
        PushSlots(size);
        if (size == 0)
            return true;
        X86Operand zero = ScratchRegister(RegisterClass::General);
        Xor(zero, zero);
        if (size <= kJitUnrolledWords) {
            // SlotMemory counts from EDI, which does not move with PushSlots; adding stackDelta
            // reaches the new slots.
            for (int32_t i = 0; i < size; ++i)
                Mov(SlotMemory(stackDelta + i, X86Size::Dword), zero);
        } else {
            X86Operand counter = ScratchRegister(RegisterClass::General);
            Mov(counter, X86Immediate(size - 1));
            const int32_t start = CodeLength();
            // This is the same address as in the unrolled form, with the counter as slot index:
            // for size 6 it zeroes slots 5 down to 0.
            Mov(X86Dword(X86Address(X86Reg::Edi, counter.base, 4, int64_t(stackDelta) * 4)), zero);
            Dec(counter);
            loopBack(start);
            ReleaseScratch(counter);
        }
        ReleaseScratch(zero);
        return true;
    }
    default:
        return false;
    }
}
