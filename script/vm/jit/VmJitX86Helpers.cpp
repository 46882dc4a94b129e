// What the word translations share: operand registers, the hook from inside
// a word, global and pointer operands, constants, jumps, compare results.
#include <bit>
#include <cstring>

#include "core/system/Log.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

constexpr uint32_t kJitGeneralMask = 0xF;       // the general file: EAX..EBX

uint8_t JitShortJumpOpcode(int32_t condition)
{
    return condition == X86Condition::Always ? 0xEB : uint8_t(0x70 + X86ConditionCode(condition));
}

}  // namespace

X86Operand VmJitX86::Gpr(int32_t k, uint32_t options)
{
    X86Operand reg = SlotRegister(stackDelta + k, RegisterClass::General, options);
    gprFile.lockMask |= 1u << (reg.base & 15);
    return reg;
}

X86Operand VmJitX86::Xmm(int32_t k, uint32_t options)
{
    X86Operand reg = SlotRegister(stackDelta + k, RegisterClass::Sse, options);
    xmmFile.lockMask |= 1u << (reg.base & 15);
    return reg;
}

void VmJitX86::Lock(const X86Operand& operand) { gprFile.lockMask |= X86RegisterMask(operand) & kJitGeneralMask; }

X86Operand VmJitX86::ClaimRegister(int32_t number)
{
    const uint32_t bit = 1u << (number & 15);
    if (PendingMask(gprFile) & bit) {
        uint32_t saved = gprFile.lockMask;
        gprFile.lockMask |= bit;
        MaterializePending();
        gprFile.lockMask = saved;
    }
    const int32_t entry = gprFile.EntryOf(number);
    CORE_ASSERT(entry >= 0 && gprFile.entries[entry].slot != CachedRegister::kScratch);
    if (gprFile.entries[entry].HoldsSlot())
        GiveUpEntry(gprFile, entry, false);
    gprFile.entries[entry].slot = CachedRegister::kScratch;
    return gprFile.entries[entry].reg;
}

void VmJitX86::SyncCache(bool keep)
{
    const bool saved = emitting;
    emitting = false;
    Flush(keep);
    emitting = saved;
}

X86Operand VmJitX86::Global(int64_t offset, int32_t sizeKind) const
{
    return X86Sized(X86Address(X86Reg::None, int64_t(uint32_t(globalBase + uint32_t(offset)))), sizeKind);
}

X86Operand VmJitX86::PendingOrPointer(int32_t k)
{
    if (stackDelta + k == pendingSlot) {
        Lock(pendingAddress);
        return pendingAddress;
    }
    X86Operand reg = Gpr(k, kLoad);
    return X86Address(reg.base, 0);
}

void VmJitX86::LoadFloatConstant(const X86Operand& xmm, float value)
{
    if (std::bit_cast<uint32_t>(value) == 0) {
        Pxor(xmm, xmm);
        return;
    }
    const NativeRegistry& tables = compiler->tables;
    const int32_t entry = tables.floatIndex.FindIndex(value);
    const int32_t index = entry < 0 ? -1 : tables.floatIndex.EntryAt(entry).value;
    if (index >= 0 && index < tables.floatPool.count &&
        std::bit_cast<uint32_t>(tables.floatPool[index]) == std::bit_cast<uint32_t>(value)) {
        Movd(xmm, Global(floatPoolOffset + 4 * int64_t(index), X86Size::Dword));
        return;
    }
    X86Operand scratch = ScratchRegister(RegisterClass::General);
    Mov(scratch, X86Immediate(int64_t(std::bit_cast<uint32_t>(value))));
    Movd(xmm, scratch);
    ReleaseScratch(scratch);
}

void VmJitX86::LoadDoubleConstant(const X86Operand& xmm, double value)
{
    if (std::bit_cast<uint64_t>(value) == 0) {
        Pxor(xmm, xmm);
        return;
    }
    const NativeRegistry& tables = compiler->tables;
    const int32_t entry = tables.doubleIndex.FindIndex(value);
    const int32_t index = entry < 0 ? -1 : tables.doubleIndex.EntryAt(entry).value;
    if (index >= 0 && index < tables.doublePool.count &&
        std::bit_cast<uint64_t>(tables.doublePool[index]) == std::bit_cast<uint64_t>(value)) {
        Movq(xmm, Global(doublePoolOffset + 8 * int64_t(index), X86Size::Qword));
        return;
    }
    // Only push_dconst comes here: its value is an int24, exact through CVTSI2SD.
    CORE_ASSERT(value == double(int32_t(value)));
    X86Operand scratch = ScratchRegister(RegisterClass::General);
    Mov(scratch, X86Immediate(int32_t(value)));
    Cvtsi2sd(xmm, scratch);
    ReleaseScratch(scratch);
}

// Forward jumps are long (one pass: their distance is unknown), backward
// ones short when they reach.
void VmJitX86::EmitJump(int32_t condition, int32_t targetWord)
{
    // The flags of the test stand until the jump: EDI moves by LEA.
    const bool saved = preserveFlags;
    preserveFlags = true;
    SyncCache(true);
    preserveFlags = saved;
    const bool backward = targetWord <= currentWord && targetWord >= 0 && wordOffsets[targetWord] >= 0;
    if (backward) {
        SyncCache(false);
        const int32_t target = wordOffsets[targetWord];
        const int32_t shortDistance = target - (CodeLength() + 2);
        instructionStart = CodeLength();
        if (shortDistance >= -128 && shortDistance <= 127) {
            EmitByte(JitShortJumpOpcode(condition));
            EmitByte(uint8_t(int8_t(shortDistance)));
            return;
        }
        if (condition == X86Condition::Always) {
            EmitByte(0xE9);
        } else {
            EmitByte(0x0F);
            EmitByte(uint8_t(0x80 + X86ConditionCode(condition)));
        }
        Emit32(uint32_t(target - (CodeLength() + 4)));
        return;
    }
    instructionStart = CodeLength();
    if (condition == X86Condition::Always) {
        EmitByte(0xE9);
    } else {
        EmitByte(0x0F);
        EmitByte(uint8_t(0x80 + X86ConditionCode(condition)));
    }
    fixups.Add(Fixup{uint32_t(CodeLength()), targetWord, kFixupRelative});
    Emit32(0);
}

// Flags of the second float (or, wide, double) from the top against the top
// for a relation eq ne lt le gt ge (0..5); the condition that holds it.
// lt and le compare the other way round, so that all four orderings use
// above / above-or-equal, which are false for a NaN.
int32_t VmJitX86::CompareTopPair(bool wide, int32_t relation)
{
    X86Operand left = Xmm(wide ? 2 : 1, kLoad | (wide ? kWide : 0));
    X86Operand right = Xmm(0, kLoad | (wide ? kWide : 0));
    const bool exchange = relation == 2 || relation == 3;
    const X86Operand& a = exchange ? right : left;
    const X86Operand& b = exchange ? left : right;
    if (wide)
        Ucomisd(a, b);
    else
        Ucomiss(a, b);
    static constexpr int32_t kConditions[6] = {X86Condition::Equal, X86Condition::NotEqual, X86Condition::Above,
                                               X86Condition::AboveEqual, X86Condition::Above, X86Condition::AboveEqual};
    return kConditions[relation];
}

// Flags of the float (or, wide, double) at the top against +0, for the
// jumps and compare results that follow; the value stays on the stack.
void VmJitX86::CompareTopWithZero(bool wide)
{
    X86Operand value = Xmm(0, kLoad | (wide ? kWide : 0));
    X86Operand zero = ScratchRegister(RegisterClass::Sse);
    Pxor(zero, zero);
    if (wide)
        Ucomisd(value, zero);
    else
        Ucomiss(value, zero);
    ReleaseScratch(zero);
}

// After UCOMISS / UCOMISD: an unordered result (a NaN) sets ZF, PF and CF,
// so above and above-or-equal are false for it as they stand; equal needs
// parity clear, not-equal takes parity as true.
void VmJitX86::EmitFloatJump(int32_t condition, int32_t targetWord)
{
    const bool saved = preserveFlags;
    preserveFlags = true;
    SyncCache(true);
    if (condition == X86Condition::NotEqual) {
        EmitJump(X86Condition::Parity, targetWord);
        EmitJump(X86Condition::NotEqual, targetWord);
    } else if (condition == X86Condition::Above || condition == X86Condition::AboveEqual) {
        EmitJump(condition, targetWord);
    } else {
        const int32_t over = EmitShortJump(X86Condition::Parity);
        EmitJump(condition, targetWord);
        PatchShortJump(over);
    }
    preserveFlags = saved;
}

int32_t VmJitX86::EmitShortJump(int32_t condition)
{
    EmitByte(JitShortJumpOpcode(condition));
    EmitByte(0);
    return CodeLength() - 1;
}

void VmJitX86::PatchShortJump(int32_t position)
{
    const int32_t distance = CodeLength() - (position + 1);
    CORE_ASSERT(distance >= -128 && distance <= 127);
    if (!HasFailed())
        code.Data()[position] = uint8_t(int8_t(distance));
}

// The 0 or 1 of a compare in a general register for the slot at position;
// unordered: -1 no fix-up, 0 or 1 the result for a NaN operand.
X86Operand VmJitX86::EmitCompareResult(int32_t condition, int32_t position, int32_t unordered)
{
    X86Operand result = SlotRegister(position, RegisterClass::General, kDirty);
    gprFile.lockMask |= 1u << (result.base & 15);
    const X86Operand low = X86View8(result);
    Setcc(condition, low);
    Movzx(result, low);
    if (unordered < 0)
        return result;
    const int32_t over = EmitShortJump(X86Condition::NoParity);
    if (unordered == 0)
        Xor(result, result);
    else
        Mov(low, X86Immediate(1));
    PatchShortJump(over);
    return result;
}

void VmJitX86::EmitMultiply(const X86Operand& reg, int32_t factor)
{
    if (factor == 1)
        return;
    if (factor > 0 && std::has_single_bit(uint32_t(factor))) {
        Shl(reg, X86Immediate(std::countr_zero(uint32_t(factor))));
        return;
    }
    Imul(reg, reg, factor);
}
