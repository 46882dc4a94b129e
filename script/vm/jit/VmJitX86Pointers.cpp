// The words that read, write and compute addresses: index checks, loads
// and stores through pointers, increments in memory, address arithmetic.
//
// An address that stays pending folds into the instruction's memory
// operand. In a function that takes the address of one of its own slots, a
// pointer of unknown origin may reach a slot the cache holds: an access
// through it first writes the cache back (a store also empties it).
#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

const char kJitIndexMessage[] = "array index out of bounds";

// These are the index scales an x86 memory operand can encode. With any other factor the index has
// to be multiplied in a register first and then used at scale 1.
bool JitIsScale(int32_t factor) { return factor == 1 || factor == 2 || factor == 4 || factor == 8; }

// The size kind a pointer word moves, and whether it sign-extends.
struct JitAccess {
    // An X86Size value. The sign-extend flag matters for byte and word loads alone, because a
    // dword already fills the register. The sse flag sends the value to an XMM register instead of
    // a general one.
    int32_t size;
    bool signExtend;
    bool sse;
};

// The callers get the kind by subtracting the first opcode of a family from the current one, so
// pload8 to ploadptr and their _imm forms must keep the order listed below. Kinds 4 and 7 share
// the default: a pointer moves as a plain 32-bit value.
JitAccess JitAccessOf(int32_t kind)
{
    // kind: 0 int8, 1 uint8, 2 int16, 3 uint16, 4 int32, 5 float, 6 double, 7 pointer
    switch (kind) {
    case 0:
        return {X86Size::Byte, true, false};
    case 1:
        return {X86Size::Byte, false, false};
    case 2:
        return {X86Size::Word, true, false};
    case 3:
        return {X86Size::Word, false, false};
    case 5:
        return {X86Size::Dword, false, true};
    case 6:
        return {X86Size::Qword, false, true};
    default:
        return {X86Size::Dword, false, false};
    }
}

}  // namespace

// Returns false, with nothing emitted, for a word that is not handled here. The stack grows
// downwards: position is the top slot on entry, position + 1 the one beneath it, and it keeps that
// meaning after stackDelta moves.
bool VmJitX86::TranslatePointerWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    const int32_t position = stackDelta;
    const bool guarded = FrameAddressTaken(currentWord);
    switch (op) {
    case VmOp::range_iconst:
    case VmOp::range_ciconst:
    case VmOp::range: {
        // Written back ahead of the compare, so the slots are in memory on the failure path as
        // well as on the path that jumps over it.
        SyncCache(true);
        X86Operand index = Gpr(0, kLoad);
        if (op == VmOp::range) {
            Cmp(index, Gpr(1, kLoad));
        } else {
            // Both bounds are widened as unsigned values: a pool entry of -1 becomes 4294967295,
            // not a negative bound.
            const int64_t bound = op == VmOp::range_iconst
                                      ? int64_t(VmUnsignedOperand(word))
                                      : int64_t(uint32_t(compiler->tables.intPool[int32_t(VmUnsignedOperand(word))]));
            Cmp(index, X86Immediate(bound));
        }
        // The unsigned condition checks both ends at once. An index of -1 compares as 4294967295
        // and fails, an index equal to the bound fails too, and a bound of 0 rejects any index.
        const int32_t pass = EmitShortJump(X86Condition::Below);
        EmitFailure(kJitIndexMessage, currentWord);
        PatchShortJump(pass);
        // Here the index is on top and the bound beneath it, and the index must end up in the
        // bound's slot. Rename does that without a move, but refuses when the index shares its
        // register with another slot's copy; then the value is moved.
        if (op == VmOp::range) {
            if (!Rename(stackDelta, stackDelta + 1, RegisterClass::General, 0))
                Mov(Gpr(1, kDirty), index);
            PopSlots(1);
        }
        return true;
    }
    case VmOp::pload8:
    case VmOp::pload8u:
    case VmOp::pload16:
    case VmOp::pload16u:
    case VmOp::pload32:
    case VmOp::pload32f:
    case VmOp::pload64d:
    case VmOp::ploadptr: {
        const JitAccess access = JitAccessOf(int32_t(op) - int32_t(VmOp::pload8));
        const int32_t factor = int32_t(VmUnsignedOperand(word));
        // The pointer lies under the index, hence position + 1. A load needs memory to be current
        // but changes nothing, so the registers may keep their values. An address marked as known
        // skips this sync even in a guarded function.
        if (guarded && !(pendingSlot == position + 1 && pendingKnown))
            SyncCache(true);
        else if (pendingSlot == position + 1)
            WriteBackForIndex();
        // A factor that is no scale is multiplied into the index register itself. Asking for it
        // dirty makes PrepareOverwrite save the old value for aliases first. With factor 12, index
        // 5 becomes 60 and is used at scale 1.
        X86Operand index = Gpr(0, kLoad | (JitIsScale(factor) ? 0 : kDirty));
        if (!JitIsScale(factor))
            EmitMultiply(index, factor);
        const int32_t scale = JitIsScale(factor) ? factor : 1;
        X86Operand address = PendingOrPointer(1);
        // An x86 operand has room for one index register. If the pending address already uses it,
        // loading the slot materializes that address with LEA, and the result serves as a plain
        // base.
        if (address.index != X86Reg::None)
            address = X86Address(Gpr(1, kLoad).base, 0);
        address.index = index.base;
        address.scale = scale;
        // The registers stay reserved although the pop below releases the index slot; otherwise
        // choosing the destination could reuse one before the load has read it.
        Lock(address);
        // A double fills two slots, exactly those of the index and the pointer, so nothing is
        // popped.
        if (op == VmOp::pload64d) {
            Movq(Xmm(0, kDirty | kWide), X86Qword(address));
            return true;
        }
        // Popping first makes slot 0 the pointer's slot, which the result replaces. Its register
        // may also be the base of the address, which is fine because the load reads the address
        // before writing.
        PopSlots(1);
        if (access.sse)
            Movd(Xmm(0, kDirty), X86Dword(address));
        else if (access.size == X86Size::Dword)
            Mov(Gpr(0, kDirty), X86Dword(address));
        else if (access.signExtend)
            Movsx(Gpr(0, kDirty), X86Sized(address, access.size));
        else
            Movzx(Gpr(0, kDirty), X86Sized(address, access.size));
        return true;
    }
    case VmOp::pload8_imm:
    case VmOp::pload8u_imm:
    case VmOp::pload16_imm:
    case VmOp::pload16u_imm:
    case VmOp::pload32_imm:
    case VmOp::pload32f_imm:
    case VmOp::pload64d_imm:
    case VmOp::ploadptr_imm: {
        const JitAccess access = JitAccessOf(int32_t(op) - int32_t(VmOp::pload8_imm));
        if (guarded && !(pendingSlot == position && pendingKnown))
            SyncCache(true);
        X86Operand address = PendingOrPointer(0);
        // The address is a local copy, so the displacement applies to this access and leaves the
        // pending address as it was.
        AddDisplacement(address, VmSignedOperand(word));
        Lock(address);
        if (op == VmOp::pload64d_imm) {
            // The double needs one slot more than the pointer it replaces.
            PushSlots(1);
            Movq(Xmm(0, kDirty | kWide), X86Qword(address));
        } else if (access.sse) {
            Movd(Xmm(0, kDirty), X86Dword(address));
        } else if (access.size == X86Size::Dword) {
            Mov(Gpr(0, kDirty), X86Dword(address));
        } else if (access.signExtend) {
            Movsx(Gpr(0, kDirty), X86Sized(address, access.size));
        } else {
            Movzx(Gpr(0, kDirty), X86Sized(address, access.size));
        }
        return true;
    }
    case VmOp::pstore8_imm:
    case VmOp::pstore8_imm_np:
    case VmOp::pstore16_imm:
    case VmOp::pstore16_imm_np:
    case VmOp::pstore32_imm:
    case VmOp::pstore32_imm_np:
    case VmOp::pstore32f_imm:
    case VmOp::pstore32f_imm_np:
    case VmOp::pstore64d_imm:
    case VmOp::pstore64d_imm_np:
    case VmOp::pstoreptr_imm:
    case VmOp::pstoreptr_imm_np: {
        // A store through an unknown pointer may change a slot in memory, which would leave its
        // cached copy stale. The cache is therefore emptied, and before the address registers are
        // picked.
        if (guarded && !(pendingSlot == position && pendingKnown))
            SyncCache(false);
        X86Operand address = PendingOrPointer(0);
        AddDisplacement(address, VmSignedOperand(word));
        Lock(address);
        // The pointer is on top with the value beneath it. The _np forms pop the pointer alone and
        // leave the value on the stack; the others pop the value too, 2 slots in all or 3 for a
        // double.
        int32_t pops = 1;
        switch (op) {
        case VmOp::pstore8_imm:
            pops = 2;
            [[fallthrough]];
        case VmOp::pstore8_imm_np:
            Mov(X86Byte(address), X86View8(Gpr(1, kLoad)));
            break;
        case VmOp::pstore16_imm:
            pops = 2;
            [[fallthrough]];
        case VmOp::pstore16_imm_np:
            Mov(X86Word(address), X86View16(Gpr(1, kLoad)));
            break;
        case VmOp::pstore32f_imm:
            pops = 2;
            [[fallthrough]];
        case VmOp::pstore32f_imm_np:
            Movd(X86Dword(address), Xmm(1, kLoad));
            break;
        case VmOp::pstore64d_imm:
            pops = 3;
            [[fallthrough]];
        case VmOp::pstore64d_imm_np:
            Movq(X86Qword(address), Xmm(1, kLoad | kWide));
            break;
        case VmOp::pstore32_imm:
        case VmOp::pstoreptr_imm:
            pops = 2;
            [[fallthrough]];
        default:
            Mov(X86Dword(address), Gpr(1, kLoad));
            break;
        }
        // Popped after the store, since the value was addressed as slot 1 counted from the old
        // top.
        PopSlots(pops);
        return true;
    }
    case VmOp::pinc8:
    case VmOp::pinc8u:
    case VmOp::pinc16:
    case VmOp::pinc16u:
    case VmOp::pinc32:
    case VmOp::pinc8_post:
    case VmOp::pinc8u_post:
    case VmOp::pinc16_post:
    case VmOp::pinc16u_post:
    case VmOp::pinc32_post: {
        // Relies on the _post opcodes following all the plain ones in the enumeration.
        const bool post = op >= VmOp::pinc8_post;
        const int32_t kind = int32_t(op) - int32_t(post ? VmOp::pinc8_post : VmOp::pinc8);
        const JitAccess access = JitAccessOf(kind == 4 ? 4 : kind);
        // The add wraps at the access width, so the step is taken at that
        // width too: a byte or 16-bit ADD has no wider immediate.
        const int32_t operand = VmSignedOperand(word);
        // For a byte, an operand of 255 becomes -1, which gives the same sum modulo 256 and fits
        // the immediate.
        const int32_t step = access.size == X86Size::Byte   ? int32_t(int8_t(operand))
                           : access.size == X86Size::Word ? int32_t(int16_t(operand))
                                                          : operand;
        if (guarded && !(pendingSlot == position && pendingKnown))
            SyncCache(false);
        X86Operand address = X86Sized(PendingOrPointer(0), access.size);
        Lock(address);
        // The value the word leaves, read before or after the change.
        const auto load = [&](const X86Operand& into) {
            if (access.size == X86Size::Dword)
                Mov(into, address);
            else if (access.signExtend)
                Movsx(into, address);
            else
                Movzx(into, address);
        };
        if (!post) {
            if (step != 0)
                Add(address, X86Immediate(step));
            // Reading back from memory gives the wrapped and extended result: an int8 of 127 plus
            // 1 leaves -128.
            load(Gpr(0, kDirty));
            return true;
        }
        // The old value goes to a scratch register because the result's slot is the pointer's own,
        // and its register may be the base that the ADD still needs.
        X86Operand before = ScratchRegister(RegisterClass::General);
        load(before);
        if (step != 0)
            Add(address, X86Immediate(step));
        // Once released, the scratch counts as free. The lock keeps Gpr from placing an alias's
        // saved copy in it before the final move reads it.
        gprFile.lockMask |= 1u << (before.base & 15);
        ReleaseScratch(before);
        Mov(Gpr(0, kDirty), before);
        return true;
    }
    case VmOp::pinc32f:
    case VmOp::pinc32f_post:
    case VmOp::pinc64d:
    case VmOp::pinc64d_post: {
        const bool wide = op == VmOp::pinc64d || op == VmOp::pinc64d_post;
        const bool post = op == VmOp::pinc32f_post || op == VmOp::pinc64d_post;
        if (guarded && !(pendingSlot == position && pendingKnown))
            SyncCache(false);
        X86Operand address = PendingOrPointer(0);
        Lock(address);
        // Old and new values are both kept in registers, so one sequence serves both forms. With
        // 2.5 in memory and an operand of 1, after goes from 1.0 to 3.5; the post form leaves 2.5,
        // the other 3.5.
        X86Operand before = ScratchRegister(RegisterClass::Sse);
        X86Operand after = ScratchRegister(RegisterClass::Sse);
        X86Operand step = ScratchRegister(RegisterClass::General);
        Mov(step, X86Immediate(VmSignedOperand(word)));
        if (wide) {
            Cvtsi2sd(after, step);
            Movq(before, X86Qword(address));
            Addsd(after, before);
            Movq(X86Qword(address), after);
        } else {
            Cvtsi2ss(after, step);
            Movd(before, X86Dword(address));
            Addss(after, before);
            Movd(X86Dword(address), after);
        }
        ReleaseScratch(step);
        const X86Operand result = post ? before : after;
        // Locked for the same reason as in the integer case: taking the result register must not
        // overwrite either value.
        xmmFile.lockMask |= (1u << (before.base & 15)) | (1u << (after.base & 15));
        ReleaseScratch(before);
        ReleaseScratch(after);
        if (wide) {
            PushSlots(1);
            Movsd(Xmm(0, kDirty | kWide), result);
        } else {
            Movss(Xmm(0, kDirty), result);
        }
        return true;
    }
    case VmOp::aadd: {
        const int32_t factor = int32_t(VmUnsignedOperand(word));
        const int32_t next = currentWord + 1;
        const VmOp nextOp = next < compiler->code.count ? VmOpOf(compiler->code[next]) : VmOp::halt;
        // The sum may stay pending just when the next word is a store that can fold it. A label
        // there rules this out, because code jumping in would not have the address pending. At the
        // end of the code, halt stands in and nothing fuses.
        const bool storeNext = nextOp >= VmOp::pstore8_imm && nextOp <= VmOp::pstoreptr_imm_np && !IsLabel(next);
        const bool fused = storeNext && pendingSlot == position + 1 && pendingAddress.index == X86Reg::None;
        if (fused)
            WriteBackForIndex();
        X86Operand index = Gpr(0, kLoad | (JitIsScale(factor) ? 0 : kDirty));
        if (!JitIsScale(factor))
            EmitMultiply(index, factor);
        const int32_t scale = JitIsScale(factor) ? factor : 1;
        if (fused) {
            X86Operand address = pendingAddress;
            const bool known = pendingKnown;
            address.index = index.base;
            address.scale = scale;
            // After the pop, the top is the slot the old address was pending for. That address is
            // dropped before the new one is set, so no LEA is emitted for a value about to be
            // replaced.
            PopSlots(1);
            DropPending();
            SetKnownPending(address, known);
            return true;
        }
        X86Operand base = Gpr(1, kLoad | kDirty);
        // Computed in the pointer's own register: base 1000, index 3 and factor 4 give 1012.
        Lea(base, X86Address(base.base, index.base, scale, 0));
        PopSlots(1);
        return true;
    }
    case VmOp::laadd: {
        const int32_t factor = int32_t(VmSlotA(word));
        const int32_t slot = int32_t(VmUConst16(word));
        X86Operand base = Gpr(0, kLoad | kDirty);
        X86Operand index = Gpr(slot, kLoad);
        if (JitIsScale(factor)) {
            Lea(base, X86Address(base.base, index.base, factor, 0));
            return true;
        }
        // The index slot stays live after this word, unlike in aadd, so the multiplication works
        // on a scratch copy.
        X86Operand product = ScratchRegister(RegisterClass::General);
        Mov(product, index);
        EmitMultiply(product, factor);
        Add(base, product);
        ReleaseScratch(product);
        return true;
    }
    case VmOp::aadd_iconst:
    case VmOp::aaddh_iconst: {
        // The shift is done unsigned so that negative operands are well defined: for aaddh_iconst,
        // 2 gives 131072 and -1 gives 0xFFFF0000, which is -65536 when added.
        const uint32_t amount = op == VmOp::aadd_iconst ? uint32_t(VmSignedOperand(word))
                                                        : uint32_t(VmSignedOperand(word)) << 16;
        // With the address still pending, the constant goes into its displacement and no
        // instruction is emitted.
        if (pendingSlot == position) {
            AddDisplacement(pendingAddress, int64_t(amount));
            return true;
        }
        if (amount != 0)
            Add(Gpr(0, kLoad | kDirty), X86Immediate(int64_t(int32_t(amount))));
        return true;
    }
    default:
        return false;
    }
}
