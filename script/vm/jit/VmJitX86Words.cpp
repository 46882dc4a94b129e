// The word translations' dispatch, and the words of constants, locals and
// global data.
#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

// Floor division by 4 of a byte offset: the slot it lies in.
int32_t JitSlotOf(int64_t byteOffset) { return int32_t(byteOffset >= 0 ? byteOffset / 4 : -((3 - byteOffset) / 4)); }

// Bytes read by the pointer loads with an immediate (66-73).
int32_t JitImmediateLoadWidth(VmOp op)
{
    // Signedness is irrelevant here: the caller needs only how many bytes are touched. The default
    // covers the loads that read one whole 4-byte slot.
    switch (op) {
    case VmOp::pload8_imm:
    case VmOp::pload8u_imm:
        return 1;
    case VmOp::pload16_imm:
    case VmOp::pload16u_imm:
        return 2;
    case VmOp::pload64d_imm:
        return 8;
    default:
        return 4;
    }
}

}  // namespace

// The translators are tried in turn, and the first that returns true ends the chain. A translator
// that does not know the opcode must therefore return false before it emits anything or changes
// the stack state. currentWord is set first because the translators use it to look at the
// following word and to tag what they record.
void VmJitX86::TranslateWord(int32_t wordIndex, uint32_t word)
{
    EmittingScope scope(*this);
    currentWord = wordIndex;
    const bool translated = TranslateConstantWord(word) || TranslateLocalWord(word) || TranslateGlobalWord(word) ||
                            TranslatePointerWord(word) || TranslateBlockWord(word) ||
                            TranslateConversionWord(word) || TranslateIntegerWord(word) ||
                            TranslateFloatWord(word) || TranslateCompareWord(word) || TranslateBranchWord(word) ||
                            TranslateCallWord(word) || TranslateBuiltinWord(word);
    CORE_ASSERT(translated);  // every opcode has a translation
}

void VmJitX86::AddDisplacement(X86Operand& address, int64_t amount) const
{
    // The sum wraps at 32 bits, as address arithmetic does on the target. Displacement 4 plus -8
    // gives 0xFFFFFFFC, which is stored as -4 beside a base register but as 4294967292 for an
    // absolute address.
    const uint32_t sum = uint32_t(address.displacement) + uint32_t(amount);
    // Absolute addresses stay unsigned; offsets from a register signed.
    address.displacement = address.base == X86Reg::None && address.index == X86Reg::None ? int64_t(sum)
                                                                                          : int64_t(int32_t(sum));
}

// known is true for an address formed from the frame or the global base, and false for a pointer
// that was loaded from a slot. WriteBackForIndex acts only on known ones.
void VmJitX86::SetKnownPending(const X86Operand& address, bool known)
{
    SetPendingAddress(address);
    pendingKnown = known;
}

// The cursor only moves forward here, so words must be asked about in ascending order, and
// functionWords must ascend too. With functions starting at words 0, 10 and 25, word 12 moves the
// cursor to entry 1 and stops there, because 25 is past it.
bool VmJitX86::FrameAddressTaken(int32_t wordIndex)
{
    while (functionCursor + 1 < functionWords.count && functionWords[functionCursor + 1] <= wordIndex)
        ++functionCursor;
    // The count test comes first so that an empty table is never indexed. A word before the first
    // function belongs to none and yields false.
    if (functionCursor >= takesFrameAddress.count || functionWords[functionCursor] > wordIndex)
        return false;
    return takesFrameAddress[functionCursor] != 0;
}

// lpushadr: a load right after it reads only the slots under its bytes;
// anything else may read or write any slot from the address up.
void VmJitX86::WriteBackForAddress(int32_t position)
{
    const int32_t next = currentWord + 1;
    const Array<uint32_t>& words = compiler->code;
    // If the code ends here or the next word is a label, nothing is assumed about how the address
    // is used, and the wide write-back at the end applies.
    if (next < words.count && !IsLabel(next)) {
        const uint32_t word = words[next];
        const VmOp op = VmOpOf(word);
        // The range test relies on the immediate loads being contiguous in VmOp.
        if (op >= VmOp::pload8_imm && op <= VmOp::ploadptr_imm) {
            const int64_t offset = VmSignedOperand(word);
            // An unaligned load can straddle slots: 4 bytes at offset 6 cover bytes 6 to 9, so
            // slots 1 and 2 are written back. The offset may be negative, which is why JitSlotOf
            // floors: byte -1 lies in slot -1, where plain division would give 0.
            const int32_t last = JitSlotOf(offset + JitImmediateLoadWidth(op) - 1);
            for (int32_t slot = JitSlotOf(offset); slot <= last; ++slot)
                WriteBackSlot(position + slot);
            return;
        }
        // This builtin takes the address directly, with no offset, and its 8 bytes span two slots.
        if (op == VmOp::bcall && VmUnsignedOperand(word) == uint32_t(BuiltinPLoad64)) {
            WriteBackSlot(position);
            WriteBackSlot(position + 1);
            return;
        }
    }
    WriteBackFrom(position);
}

// lpushadr wrote back what its address exposed, but the index computed
// since may have cached those slots again (read, or written: r[(r[3] = 5) & k]);
// an indexed access can reach any of them, so they go back to memory first.
// Before the index's register is taken: it may be one of those slots'.
void VmJitX86::WriteBackForIndex()
{
    // Only a plain frame address qualifies, since its displacement alone tells the slot. lpushadr
    // formed it as position * 4 and an added offset may have moved it, so displacement 10 gives
    // slot 2, the lowest one exposed.
    if (pendingKnown && pendingAddress.base == X86Reg::Edi && pendingAddress.index == X86Reg::None)
        WriteBackFrom(JitSlotOf(pendingAddress.displacement));
}

bool VmJitX86::TranslateConstantWord(uint32_t word)
{
    const NativeRegistry& tables = compiler->tables;
    switch (VmOpOf(word)) {
    case VmOp::push_iconst:
    // The short form carries the signed value in the word itself; the pool form carries an
    // unsigned index into intPool.
    case VmOp::pushc_iconst: {
        const int32_t value = VmOpOf(word) == VmOp::push_iconst ? VmSignedOperand(word)
                                                                : tables.intPool[int32_t(VmUnsignedOperand(word))];
        // The push comes before the register is requested, so that slot 0 already names the new
        // top. The other constants follow the same order.
        PushSlots(1);
        X86Operand reg = Gpr(0, kDirty);
        // Xor encodes zero in 2 bytes where the mov needs 5. Unlike the mov, it overwrites the
        // flags.
        if (value == 0)
            Xor(reg, reg);
        else
            Mov(reg, X86Immediate(value));
        // Recorded after the load, because requesting the register may emit code of its own;
        // instructionStart now marks the load itself.
        candidate = ConstantCandidate{currentWord, instructionStart, value};
        return true;
    }
    // The operand is an integer that is converted here, at translation time: operand 3 pushes
    // 3.0f.
    case VmOp::push_fconst:
        PushSlots(1);
        LoadFloatConstant(Xmm(0, kDirty), float(VmSignedOperand(word)));
        return true;
    case VmOp::pushc_fconst:
        PushSlots(1);
        LoadFloatConstant(Xmm(0, kDirty), tables.floatPool[int32_t(VmUnsignedOperand(word))]);
        return true;
    case VmOp::push_dconst:
        // A double fills two slots. kWide makes slot 0 stand for the pair.
        PushSlots(2);
        LoadDoubleConstant(Xmm(0, kDirty | kWide), double(VmSignedOperand(word)));
        return true;
    case VmOp::pushc_dconst:
        PushSlots(2);
        LoadDoubleConstant(Xmm(0, kDirty | kWide), tables.doublePool[int32_t(VmUnsignedOperand(word))]);
        return true;
    case VmOp::push_func: {
        PushSlots(1);
        Mov(Gpr(0, kDirty), X86Immediate(0x12345678));
        // The mov ends with its 32-bit immediate, so the field to be patched starts 4 bytes before
        // the current end. The fixup must be added before anything else is emitted.
        fixups.Add(Fixup{uint32_t(CodeLength() - 4), BranchTarget(word), 0});
        return true;
    }
    case VmOp::pop:
        PopSlots(int32_t(VmUnsignedOperand(word)));
        return true;
    // Reserves slots without giving them a value, so no register is loaded or marked dirty.
    case VmOp::push_raw:
        PushSlots(int32_t(VmUnsignedOperand(word)));
        return true;
    default:
        return false;
    }
}

// The operand k counts slots from the stack top as it was before the word. Adding stackDelta turns
// it into a frame position that stays valid when a push or pop moves the top.
bool VmJitX86::TranslateLocalWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    const int32_t k = int32_t(VmUnsignedOperand(word));
    switch (op) {
    case VmOp::lpush32:
    case VmOp::lpush32f: {
        // Must be computed before the push: the slot that was number k is number k + 1 afterwards.
        // The push itself requests no copy; the new top is recorded as an alias of this position.
        const int32_t source = stackDelta + k;
        PushSlots(1);
        RecordAlias(source, op == VmOp::lpush32 ? RegisterClass::General : RegisterClass::Sse, 0);
        return true;
    }
    case VmOp::lpush64d: {
        const int32_t source = stackDelta + k;
        PushSlots(2);
        RecordAlias(source, RegisterClass::Sse, kWide);
        return true;
    }
    case VmOp::lpushadr: {
        const int32_t position = stackDelta + k;
        // The address points into memory while the slots' current values may exist only in
        // registers, so these are stored before the address can be used.
        WriteBackForAddress(position);
        PushSlots(1);
        SetKnownPending(X86Address(X86Reg::Edi, int64_t(position) * 4), true);
        return true;
    }
    case VmOp::lpushptr: {
        const int32_t next = currentWord + 1;
        const VmOp nextOp = next < compiler->code.count ? VmOpOf(compiler->code[next]) : VmOp::halt;
        // An immediate load or store that follows can address memory through the pointer's
        // register directly, so the pointer is left pending instead of becoming a stack value. A
        // label there rules this out, since a jump to it would arrive without that pending
        // address.
        if (nextOp >= VmOp::pload8_imm && nextOp <= VmOp::pstoreptr_imm_np && !IsLabel(next)) {
            // Requested before the push, while k still counts from the old top.
            X86Operand pointer = Gpr(k, kLoad);
            PushSlots(1);
            SetKnownPending(X86Address(pointer.base, 0), false);
            return true;
        }
        const int32_t source = stackDelta + k;
        PushSlots(1);
        RecordAlias(source, RegisterClass::General, 0);
        return true;
    }
    // Two pushes in one word. The source position is taken before either of them, and the constant
    // ends up on top of the local's value.
    case VmOp::lpush32_iconst:
    case VmOp::lpush32_ciconst: {
        const int32_t source = stackDelta + int32_t(VmSlotA(word));
        const int32_t value = op == VmOp::lpush32_iconst ? VmConst16(word)
                                                         : compiler->tables.intPool[int32_t(VmUConst16(word))];
        PushSlots(1);
        RecordAlias(source, RegisterClass::General, 0);
        PushSlots(1);
        X86Operand reg = Gpr(0, kDirty);
        if (value == 0)
            Xor(reg, reg);
        else
            Mov(reg, X86Immediate(value));
        return true;
    }
    case VmOp::lpush8:
    case VmOp::lpush8u:
    case VmOp::lpush16:
    case VmOp::lpush16u: {
        X86Operand source = Gpr(k, kLoad);
        PushSlots(1);
        X86Operand result = Gpr(0, kDirty);
        const bool byteView = op == VmOp::lpush8 || op == VmOp::lpush8u;
        const X86Operand view = byteView ? X86View8(source) : X86View16(source);
        // The result fills the whole slot: byte 0x80 becomes 0xFFFFFF80 when signed and 0x00000080
        // when unsigned.
        if (op == VmOp::lpush8 || op == VmOp::lpush16)
            Movsx(result, view);
        else
            Movzx(result, view);
        return true;
    }
    case VmOp::lstore8:
    case VmOp::lstore16:
    case VmOp::lstore8_np:
    case VmOp::lstore16_np: {
        // The target is loaded as well as marked dirty because only its low bytes change. Storing
        // 0xAA into a slot holding 0x11223344 must leave 0x112233AA.
        X86Operand target = Gpr(k, kLoad | kDirty);
        X86Operand value = Gpr(0, kLoad);
        if (op == VmOp::lstore8 || op == VmOp::lstore8_np)
            Mov(X86View8(target), X86View8(value));
        else
            Mov(X86View16(target), X86View16(value));
        if (op == VmOp::lstore8 || op == VmOp::lstore16)
            PopSlots(1);
        return true;
    }
    case VmOp::lstore32:
    case VmOp::lstoreptr:
    case VmOp::lstore32f: {
        const RegisterClass cls = op == VmOp::lstore32f ? RegisterClass::Sse : RegisterClass::General;
        // The value is about to be popped, so its register can be handed to the target slot; a
        // copy is emitted only when Rename declines. With k 0 the value is its own target, and
        // only the pop remains.
        if (k != 0 && !Rename(stackDelta, stackDelta + k, cls, 0)) {
            if (cls == RegisterClass::General) {
                X86Operand value = Gpr(0, kLoad);
                Mov(Gpr(k, kDirty), value);
            } else {
                X86Operand value = Xmm(0, kLoad);
                Movss(Xmm(k, kDirty), value);
            }
        }
        PopSlots(1);
        return true;
    }
    case VmOp::lstore32_np:
    case VmOp::lstoreptr_np:
    case VmOp::lstore32f_np:
        // The value stays on the stack, so two slots need it afterwards. It is copied and never
        // renamed.
        if (k != 0) {
            if (op == VmOp::lstore32f_np) {
                X86Operand value = Xmm(0, kLoad);
                Movss(Xmm(k, kDirty), value);
            } else {
                X86Operand value = Gpr(0, kLoad);
                Mov(Gpr(k, kDirty), value);
            }
        }
        return true;
    case VmOp::lstore64d:
    case VmOp::lstore64d_np:
        // The value occupies slots 0 and 1 and the target slots 1 and 2. All 8 bytes are read into
        // the scratch register before any are written, so the shared slot is not lost. The cache
        // is synchronised first because the move reads and writes memory directly.
        if (k == 1) {
            // The target overlaps the value: through memory.
            SyncCache(false);
            X86Operand scratch = ScratchRegister(RegisterClass::Sse);
            Movq(scratch, SlotMemory(0, X86Size::Qword));
            Movq(SlotMemory(1, X86Size::Qword), scratch);
            // The _np form skips Rename through the short-circuit, since its value must remain in
            // place.
            ReleaseScratch(scratch);
        } else if (k != 0 && (op == VmOp::lstore64d_np || !Rename(stackDelta, stackDelta + k, RegisterClass::Sse, kWide))) {
            X86Operand value = Xmm(0, kLoad | kWide);
            Movsd(Xmm(k, kDirty | kWide), value);
        }
        if (op == VmOp::lstore64d)
            PopSlots(2);
        return true;
    case VmOp::lmove32:
    case VmOp::lmoveptr: {
        const int32_t a = int32_t(VmSlotA(word));
        const int32_t b = int32_t(VmSlotB(word));
        if (a != b) {
            X86Operand value = Gpr(b, kLoad);
            Mov(Gpr(a, kDirty), value);
        }
        return true;
    }
    case VmOp::lswapptr: {
        // Both slots are loaded and marked dirty, because the exchange changes the contents of
        // both registers.
        X86Operand top = Gpr(0, kLoad | kDirty);
        X86Operand second = Gpr(1, kLoad | kDirty);
        Xchg(top, second);
        return true;
    }
    default:
        return false;
    }
}

bool VmJitX86::TranslateGlobalWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    const int64_t offset = int64_t(VmUnsignedOperand(word));
    switch (op) {
    case VmOp::gload8:
    case VmOp::gload8u:
    case VmOp::gload16:
    case VmOp::gload16u: {
        PushSlots(1);
        X86Operand result = Gpr(0, kDirty);
        const bool byteSized = op == VmOp::gload8 || op == VmOp::gload8u;
        const X86Operand source = Global(offset, byteSized ? X86Size::Byte : X86Size::Word);
        if (op == VmOp::gload8 || op == VmOp::gload16)
            Movsx(result, source);
        else
            Movzx(result, source);
        return true;
    }
    case VmOp::gload32:
    case VmOp::gloadptr:
        PushSlots(1);
        Mov(Gpr(0, kDirty), Global(offset, X86Size::Dword));
        return true;
    case VmOp::gload32f:
        PushSlots(1);
        // Floats and doubles move as raw bits, with no conversion.
        Movd(Xmm(0, kDirty), Global(offset, X86Size::Dword));
        return true;
    case VmOp::gload64d:
        PushSlots(2);
        Movq(Xmm(0, kDirty | kWide), Global(offset, X86Size::Qword));
        return true;
    case VmOp::gloadadr:
        PushSlots(1);
        // The base and offset are added in 32 bits and widened unsigned, which keeps the rule
        // AddDisplacement follows for absolute addresses.
        SetKnownPending(X86Address(X86Reg::None, int64_t(uint32_t(globalBase + uint32_t(offset)))), true);
        return true;
    case VmOp::gstore8:
    case VmOp::gstore8_np:
        Mov(Global(offset, X86Size::Byte), X86View8(Gpr(0, kLoad)));
        break;
    case VmOp::gstore16:
    case VmOp::gstore16_np:
        Mov(Global(offset, X86Size::Word), X86View16(Gpr(0, kLoad)));
        break;
    case VmOp::gstore32:
    case VmOp::gstoreptr:
    case VmOp::gstore32_np:
    case VmOp::gstoreptr_np:
        Mov(Global(offset, X86Size::Dword), Gpr(0, kLoad));
        break;
    case VmOp::gstore32f:
    case VmOp::gstore32f_np:
        Movd(Global(offset, X86Size::Dword), Xmm(0, kLoad));
        break;
    case VmOp::gstore64d:
    case VmOp::gstore64d_np:
        Movq(Global(offset, X86Size::Qword), Xmm(0, kLoad | kWide));
        break;
    default:
        return false;
    }
    // All stores meet here. The range holds the popping forms, so it depends on their order in
    // VmOp; the _np forms fall outside it and keep their value. A double gives back two slots.
    if (op >= VmOp::gstore8 && op <= VmOp::gstoreptr)
        PopSlots(op == VmOp::gstore64d ? 2 : 1);
    return true;
}
