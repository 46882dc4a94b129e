// The words of comparisons, branches, switch, calls, returns, the this
// register, the ends of a run and the stack check.
#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmStack.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

// EmitFailure bakes the address of these texts into the emitted code as an immediate, so they need
// static storage that outlives every code buffer.
const char kJitNullReferenceMessage[] = "function refptr is null";
const char kJitNullVtableMessage[] = "script vtable is null";
const char kJitInvalidMessage[] = "invalid instruction";
const char kJitStackMessage[] = "stack overflow";

constexpr int32_t kJitScriptVtableField = 4;     // the object's second word
constexpr int32_t kJitStopIndexField = int32_t(offsetof(VmStack, stopIndex));
constexpr int32_t kJitFloorField = int32_t(offsetof(VmStack, storage));   // Array::items leads it

// Integer conditions of eq .. ge, then the unsigned lt .. ge.
constexpr int32_t kJitIntegerConditions[10] = {
    X86Condition::Equal,   X86Condition::NotEqual,   X86Condition::Less,       X86Condition::LessEqual,
    X86Condition::Greater, X86Condition::GreaterEqual, X86Condition::Below,    X86Condition::BelowEqual,
    X86Condition::Above,   X86Condition::AboveEqual,
};

X86Operand JitRegister(int32_t number) { return X86Register(number); }

}  // namespace

// An operand can be held as a pending address that is not computed yet. If that address is based
// on EBP, it has to be turned into a value before EBP changes, or the slot would follow the new
// this. Each word here that writes EBP calls this first.
void VmJitX86::MaterializeThisAddress()
{
    if (pendingSlot != kNoPendingSlot && (X86RegisterMask(pendingAddress) & (1u << X86Reg::Ebp)))
        MaterializePending();
}

// Returns false without emitting anything when the word is no comparison. Operands are read before
// PopSlots or PushSlots, because Gpr(k) and Xmm(k) count from the current top.
bool VmJitX86::TranslateCompareWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    if (op >= VmOp::icmpeq && op <= VmOp::uicmpge) {
        X86Operand left = Gpr(1, kLoad);
        Cmp(left, Gpr(0, kLoad));
        PopSlots(1);
        // The table is indexed by the distance from the first opcode, so the ten opcodes must stay
        // consecutive and in its order: index 3 gives LessEqual, index 6 Below. After the pop,
        // stackDelta names the left operand's slot, which takes the result.
        EmitCompareResult(kJitIntegerConditions[int32_t(op) - int32_t(VmOp::icmpeq)], stackDelta, -1);
        return true;
    }
    if ((op >= VmOp::fcmpeq && op <= VmOp::fcmpge) || (op >= VmOp::dcmpeq && op <= VmOp::dcmpge)) {
        // Tells the two ranges apart only while the float opcodes number lower than the double
        // ones.
        const bool wide = op >= VmOp::dcmpeq;
        const int32_t relation = int32_t(op) - int32_t(wide ? VmOp::dcmpeq : VmOp::fcmpeq);  // eq ne lt le gt ge
        // The condition may differ from the relation, since lt and le are compared with exchanged
        // operands: lt comes back as Above.
        const int32_t condition = CompareTopPair(wide, relation);
        // Two doubles fill four slots and the result needs one, so three go; two floats leave one
        // after a single pop.
        PopSlots(wide ? 3 : 1);
        // With a NaN, eq must give 0 and ne 1. The orderings need no correction, as their
        // conditions are already false for an unordered result.
        EmitCompareResult(condition, stackDelta, relation == 0 ? 0 : relation == 1 ? 1 : -1);
        return true;
    }
    switch (op) {
    case VmOp::icmpz:
    case VmOp::icmpnz:
    case VmOp::conv_ptob: {
        X86Operand value = Gpr(0, kLoad);
        Test(value, value);
        EmitCompareResult(op == VmOp::icmpz ? X86Condition::Equal : X86Condition::NotEqual, stackDelta, -1);
        return true;
    }
    case VmOp::fcmpz:
    case VmOp::fcmpnz:
    case VmOp::dcmpz:
    case VmOp::dcmpnz: {
        const bool wide = op == VmOp::dcmpz || op == VmOp::dcmpnz;
        CompareTopWithZero(wide);
        if (wide)
            PopSlots(1);
        // A NaN is not zero.
        const bool isZero = op == VmOp::fcmpz || op == VmOp::dcmpz;
        EmitCompareResult(isZero ? X86Condition::Equal : X86Condition::NotEqual, stackDelta, isZero ? 0 : 1);
        return true;
    }
    // Unlike the integer comparisons, these leave the pointers on the stack and push the result on
    // top of them. Only equality is tested, so the operand order is free.
    case VmOp::pcmpeq:
    case VmOp::pcmpne:
    case VmOp::pcmpz:
    case VmOp::pcmpnz: {
        X86Operand top = Gpr(0, kLoad);
        if (op == VmOp::pcmpeq || op == VmOp::pcmpne)
            Cmp(top, Gpr(1, kLoad));
        else
            Test(top, top);
        PushSlots(1);
        const bool equal = op == VmOp::pcmpeq || op == VmOp::pcmpz;
        EmitCompareResult(equal ? X86Condition::Equal : X86Condition::NotEqual, stackDelta, -1);
        return true;
    }
    default:
        return false;
    }
}

// Returns false without emitting anything when the word is no branch. Slots popped before the jump
// is emitted are gone on both paths, because the jump flushes the stack position first; slots
// popped after it are gone only when execution falls through.
bool VmJitX86::TranslateBranchWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    if (op >= VmOp::ibeq && op <= VmOp::uibge) {
        const int32_t condition = kJitIntegerConditions[int32_t(op) - int32_t(VmOp::ibeq)];
        // Applies only when the directly preceding word pushed the constant. Its code is cut off
        // and the value goes into the CMP: pushing 5 and then branching on less becomes CMP reg, 5
        // and JL.
        if (candidate.word >= 0 && candidate.word == currentWord - 1) {
            // The pushed constant becomes the CMP's immediate.
            code.Truncate(candidate.codeStart);
            // The branch now starts where the removed push did. Backward jumps read their target
            // from wordOffsets, so the entry must not point beyond the cut.
            wordOffsets[currentWord] = candidate.codeStart;
            // Drops the constant's slot, so that slot 0 below is the left operand.
            PopSlots(1);
            Cmp(Gpr(0, kLoad), X86Immediate(candidate.value));
            PopSlots(1);
        } else {
            X86Operand left = Gpr(1, kLoad);
            Cmp(left, Gpr(0, kLoad));
            PopSlots(2);
        }
        EmitJump(condition, BranchTarget(word));
        return true;
    }
    if ((op >= VmOp::fbeq && op <= VmOp::fbge) || (op >= VmOp::dbeq && op <= VmOp::dbge)) {
        const bool wide = op >= VmOp::dbeq;
        const int32_t relation = int32_t(op) - int32_t(wide ? VmOp::dbeq : VmOp::fbeq);
        const int32_t condition = CompareTopPair(wide, relation);
        PopSlots(wide ? 4 : 2);
        // A plain EmitJump would misjudge a NaN for eq and ne, since an unordered compare also
        // sets ZF; EmitFloatJump tests parity as well.
        EmitFloatJump(condition, BranchTarget(word));
        return true;
    }
    switch (op) {
    case VmOp::br:
        EmitJump(X86Condition::Always, BranchTarget(word));
        return true;
    case VmOp::ibz_p:
    case VmOp::ibnz_p:
    case VmOp::ibz:
    case VmOp::ibnz: {
        X86Operand value = Gpr(0, kLoad);
        Test(value, value);
        // The _p forms drop the value on both paths: EDI moves up 4 bytes before the jump, by LEA,
        // so the flags of TEST survive.
        const bool popFirst = op == VmOp::ibz_p || op == VmOp::ibnz_p;
        if (popFirst)
            PopSlots(1);
        const bool onZero = op == VmOp::ibz_p || op == VmOp::ibz;
        EmitJump(onZero ? X86Condition::Equal : X86Condition::NotEqual, BranchTarget(word));
        // The kept value stays when the branch is taken.
        if (!popFirst)
            PopSlots(1);
        return true;
    }
    case VmOp::fbz_p:
    case VmOp::fbnz_p:
    case VmOp::dbz_p:
    case VmOp::dbnz_p: {
        const bool wide = op == VmOp::dbz_p || op == VmOp::dbnz_p;
        CompareTopWithZero(wide);
        PopSlots(wide ? 2 : 1);
        const bool onZero = op == VmOp::fbz_p || op == VmOp::dbz_p;
        // A NaN counts as non-zero here too: the bz forms fall through and the bnz forms jump.
        EmitFloatJump(onZero ? X86Condition::Equal : X86Condition::NotEqual, BranchTarget(word));
        return true;
    }
    case VmOp::icmpnz_bz:
    case VmOp::icmpnz_bnz:
    case VmOp::fcmpnz_bz:
    case VmOp::fcmpnz_bnz:
    case VmOp::dcmpnz_bz:
    case VmOp::dcmpnz_bnz: {
        // The value is normalized to 0 or 1 (a NaN counts as non-zero) and
        // kept when the branch is taken.
        X86Operand truth;
        if (op == VmOp::icmpnz_bz || op == VmOp::icmpnz_bnz) {
            truth = Gpr(0, kLoad | kDirty);
            Test(truth, truth);
            // SETcc and MOVZX leave the flags alone, so the jump below can still use those of
            // TEST. A value of 7 becomes 1 with ZF still clear.
            Setcc(X86Condition::NotEqual, X86View8(truth));
            Movzx(truth, X86View8(truth));
        } else {
            const bool wide = op == VmOp::dcmpnz_bz || op == VmOp::dcmpnz_bnz;
            CompareTopWithZero(wide);
            if (wide)
                PopSlots(1);
            truth = EmitCompareResult(X86Condition::NotEqual, stackDelta, 1);
            // The flags left by the float compare treat a NaN as equal, so the jump needs a fresh
            // test of the finished 0 or 1.
            Test(truth, truth);
        }
        const bool onZero = op == VmOp::icmpnz_bz || op == VmOp::fcmpnz_bz || op == VmOp::dcmpnz_bz;
        EmitJump(onZero ? X86Condition::Equal : X86Condition::NotEqual, BranchTarget(word));
        PopSlots(1);
        return true;
    }
    case VmOp::switch_: {
        // The index leaves the cache; every target is a label.
        const int32_t cases = int32_t(VmUnsignedOperand(word));
        // The words after the switch are the default distance, then one distance per case, all
        // counted from the word after the switch. For a switch at word 10, table[1] = 4 sends
        // index 0 to word 15.
        const uint32_t* table = compiler->code.items + currentWord + 1;
        X86Operand index = Gpr(0, kLoad);
        PopSlots(1);
        // Comes before the CMP, because moving EDI may change the flags. Releasing the registers
        // emits no code, so the index is still in its register.
        SyncCache(false);
        Cmp(index, X86Immediate(cases));
        // The comparison is unsigned, so a negative index such as -1 (0xFFFFFFFF) also takes the
        // default.
        EmitJump(X86Condition::AboveEqual, currentWord + 1 + int32_t(table[0]));
        instructionStart = CodeLength();
        EmitByte(0xFF);                                       // JMP [index * 4 + table]
        EmitByte(0x24);
        // The SIB byte: scale 4, the index register, and base 5, which under this ModRM means a
        // bare 32-bit displacement. For ECX it is 0x8D.
        EmitByte(uint8_t(0x80 | (index.base & 7) << 3 | 5));
        const int32_t field = CodeLength();
        // Aligns the address table to 4 bytes within the buffer. With field = 9 the displacement
        // ends at 13, so 3 NOPs put the table at 16; they are never executed, as the JMP precedes
        // them. The displacement holds just this padding until its fixup supplies the rest of the
        // address.
        const int32_t padding = (4 - (field + 4) % 4) % 4;
        fixups.Add(Fixup{uint32_t(field), -2, 0});
        Emit32(uint32_t(padding));
        for (int32_t i = 0; i < padding; ++i)
            EmitByte(0x90);
        for (int32_t i = 0; i < cases; ++i) {
            // Not marked relative: the JMP loads a complete address from the table.
            fixups.Add(Fixup{uint32_t(CodeLength()), currentWord + 1 + int32_t(table[i + 1]), 0});
            Emit32(0);
        }
        return true;
    }
    default:
        return false;
    }
}

// Returns false without emitting anything for a word it does not handle. Calls, returns and stops
// write the cache back and empty it first, because the code that runs next finds its operands in
// stack memory through EDI, not in registers.
bool VmJitX86::TranslateCallWord(uint32_t word)
{
    const VmOp op = VmOpOf(word);
    const X86Operand eax = JitRegister(X86Reg::Eax);
    const X86Operand ebp = JitRegister(X86Reg::Ebp);
    const X86Operand edi = JitRegister(X86Reg::Edi);
    switch (op) {
    case VmOp::call:
        SyncCache(false);
        instructionStart = CodeLength();
        EmitByte(0xE8);
        fixups.Add(Fixup{uint32_t(CodeLength()), BranchTarget(word), kFixupRelative});
        Emit32(0);
        return true;
    case VmOp::fcall:
    case VmOp::fcall_dg: {
        SyncCache(false);
        Mov(eax, SlotMemory(0, X86Size::Dword));
        Test(eax, eax);
        const int32_t present = EmitShortJump(X86Condition::NotEqual);
        // Both failure exits of this word leave before EDI moves, so the reference is still on the
        // stack. The word index passed is one past this word, while vcall passes its own.
        EmitFailure(kJitNullReferenceMessage, currentWord + 1);
        PatchShortJump(present);
        if (op == VmOp::fcall) {
            // An emitted ADD instead of PopSlots: it must run only after the check has passed, and
            // before the CALL, so that the callee finds its arguments on top.
            Add(edi, X86Immediate(4));
            EmitByte(0xFF);                                   // CALL EAX
            EmitModRm(2, eax);
            return true;
        }
        // An odd reference 2k+1 is entry k of the script vtable of this; the
        // reference stays on the stack until the vtable has been found.
        const X86Operand edx = JitRegister(X86Reg::Edx);
        // Direct code addresses must therefore be even.
        Test(X86View8(eax), X86Immediate(1));
        const int32_t direct = EmitShortJump(X86Condition::Equal);
        Mov(edx, X86Dword(X86Address(X86Reg::Ebp, kJitScriptVtableField)));
        Test(edx, edx);
        const int32_t bound = EmitShortJump(X86Condition::NotEqual);
        EmitFailure(kJitNullVtableMessage, currentWord + 1);
        PatchShortJump(bound);
        // Reference 7 becomes entry 3, read from EDX + 12.
        Shr(eax, X86Immediate(1));
        Add(edi, X86Immediate(4));
        EmitByte(0xFF);                                       // CALL [EDX + EAX * 4]
        EmitModRm(2, X86Dword(X86Address(X86Reg::Edx, X86Reg::Eax, 4, 0)));
        // The callee returns to this jump, which skips the direct call.
        const int32_t done = EmitShortJump(X86Condition::Always);
        PatchShortJump(direct);
        Add(edi, X86Immediate(4));
        EmitByte(0xFF);
        EmitModRm(2, eax);
        PatchShortJump(done);
        return true;
    }
    case VmOp::vcall: {
        // An engine object of no bound script class has no vtable.
        SyncCache(false);
        Mov(eax, X86Dword(X86Address(X86Reg::Ebp, kJitScriptVtableField)));
        Test(eax, eax);
        const int32_t bound = EmitShortJump(X86Condition::NotEqual);
        EmitFailure(kJitNullVtableMessage, currentWord);
        PatchShortJump(bound);
        EmitByte(0xFF);                                       // CALL [EAX + 4k]
        // Operand 3 calls through the word at EAX + 12. No reference was pushed for this call, so
        // EDI stays put.
        EmitModRm(2, X86Dword(X86Address(X86Reg::Eax, int64_t(VmSignedOperand(word)) * 4)));
        return true;
    }
    case VmOp::ncall:
    case VmOp::nmcall: {
        // Looked up during translation and fixed in the emitted code; changing the table later
        // does not affect code already translated.
        const NativeFunction native = compiler->tables.functions[int32_t(VmUnsignedOperand(word))];
        // With false, EDI keeps its value from before the call, so a change the native makes to
        // stack->sp is not picked up.
        EmitNativeCall(uint32_t(reinterpret_cast<uintptr_t>(native)), false);
        return true;
    }
    // Translation goes on; the error is raised only if a run reaches this word.
    case VmOp::nvcall:
        SyncCache(false);
        EmitFailure(kJitInvalidMessage, currentWord);
        return true;
    case VmOp::ret:
        // The operand is the number of slots to drop; with 2, EDI ends 8 bytes higher. The return
        // address lies on the ESP stack, so RET is unaffected, and the outermost one goes back to
        // the entry thunk.
        PopSlots(int32_t(VmUnsignedOperand(word)));
        SyncCache(false);
        instructionStart = CodeLength();
        EmitByte(0xC3);
        return true;
    case VmOp::loadthis: {
        MaterializeThisAddress();
        // Swaps this with the top slot, which then keeps the old this for a later popthis. The
        // slot is marked dirty because its cached value has changed.
        Xchg(ebp, Gpr(0, kLoad | kDirty));
        return true;
    }
    case VmOp::loadthis_imm:
        MaterializeThisAddress();
        // Copies the slot the operand selects; nothing is popped and the old this is not kept.
        Mov(ebp, Gpr(VmSignedOperand(word), kLoad));
        return true;
    case VmOp::pushthis:
    case VmOp::pushthis_adr:
        PushSlots(1);
        // Emits no load or store yet: the slot is recorded as the address EBP + 0, which later
        // words can use directly as a memory operand.
        SetKnownPending(X86Address(X86Reg::Ebp, 0), !FrameAddressTaken(currentWord));
        return true;
    case VmOp::popthis:
        MaterializeThisAddress();
        Mov(ebp, Gpr(0, kLoad));
        PopSlots(1);
        return true;
    case VmOp::halt:
    case VmOp::break_:
        SyncCache(false);
        // The shared exit does not store sp, unlike the thunk's normal end, so it is saved here.
        // Offset 0 relies on sp being the first field of VmStack.
        Mov(X86Dword(X86Address(X86Reg::Esi, 0)), edi);
        Mov(X86Dword(X86Address(X86Reg::Esi, kJitStopIndexField)), X86Immediate(currentWord));
        Mov(eax, X86Immediate(op == VmOp::halt ? 0 : 9));
        EmitByte(0xE9);
        // The distance counts from the end of the 4-byte field. It is known at once because the
        // exit is emitted before any word, so EmitStubs has to run first.
        Emit32(uint32_t(exitStubOffset - (CodeLength() + 4)));
        return true;
    case VmOp::chkstk: {
        // Free slots from the storage's start to sp - 4k, compared unsigned.
        SyncCache(true);
        X86Operand room = ScratchRegister(RegisterClass::General);
        // With sp at 0x1040 and the storage at 0x1000, 16 slots leave a difference of 0 and pass;
        // 17 give 0xFFC, the SUB borrows and the check fails. The sync above comes before the
        // branch so that EDI and the stored slots are exact on the failing path too.
        Lea(room, X86Address(X86Reg::Edi, (int64_t(stackDelta) - int64_t(VmUnsignedOperand(word))) * 4));
        Sub(room, X86Dword(X86Address(X86Reg::Esi, kJitFloorField)));
        const int32_t enough = EmitShortJump(X86Condition::AboveEqual);
        EmitFailure(kJitStackMessage, currentWord);
        PatchShortJump(enough);
        ReleaseScratch(room);
        return true;
    }
    default:
        return false;
    }
}
