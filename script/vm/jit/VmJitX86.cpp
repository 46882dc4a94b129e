// The register cache's set-up, register choice and the moves between
// registers and slot memory.
#include "script/vm/jit/VmJitX86.h"

#include "core/system/Log.h"

namespace {

uint32_t JitRegisterBit(const X86Operand& reg) { return 1u << (reg.base & 15); }

}  // namespace

VmJitX86::VmJitX86() { ResetCache(); }

// Setup merely clears the records, so a value that is still dirty is forgotten without a store.
void VmJitX86::ResetCache()
{
    gprFile.Setup(4, X86Register(X86Reg::Eax));
    xmmFile.Setup(8, X86Register(X86Reg::Xmm0));
    stackDelta = 0;
    DropPending();
    emitting = false;
    preserveFlags = false;
}

X86Operand VmJitX86::SlotMemory(int32_t position, int32_t sizeKind)
{
    // Widened before the multiplication so that it cannot overflow 32 bits. Position -3 gives [EDI
    // - 12].
    return X86Sized(X86Address(X86Reg::Edi, int64_t(position) * 4), sizeKind);
}

uint32_t VmJitX86::PendingMask(const RegisterFile& file) const
{
    // Addresses name general registers only.
    if (&file != &gprFile || pendingSlot == kNoPendingSlot)
        return 0;
    return X86RegisterMask(pendingAddress);
}

int32_t VmJitX86::FindFreeRegister(const RegisterFile& file, uint32_t excluded) const
{
    for (int32_t i = 0; i < file.count; ++i)
        if (file.entries[i].IsFree() && !(excluded & JitRegisterBit(file.entries[i].reg)))
            return i;
    return -1;
}

int32_t VmJitX86::ChooseRegister(RegisterFile& file, int32_t slot, uint32_t options)
{
    // When the pending address holds the last registers that are not locked,
    // it is computed now, which needs none but its own.
    uint32_t pending = PendingMask(file);
    if (pending != 0 && !HasCandidate(file, file.lockMask | pending))
        MaterializePending();
    // The mask is asked for again because materializing may have ended the pending state. With EAX
    // and ECX locked and [EDX + EBX*4] pending, the earlier mask would still exclude all four
    // registers.
    return ChooseRegisterExcluding(file, slot, options, file.lockMask | PendingMask(file));
}

// An occupied register counts as a candidate because it can be evicted; a scratch one cannot.
bool VmJitX86::HasCandidate(const RegisterFile& file, uint32_t excluded) const
{
    for (int32_t i = 0; i < file.count; ++i)
        if (!(excluded & JitRegisterBit(file.entries[i].reg)) && file.entries[i].slot != CachedRegister::kScratch)
            return true;
    return false;
}

int32_t VmJitX86::ChooseRegisterExcluding(RegisterFile& file, int32_t slot, uint32_t options, uint32_t excluded)
{
    int32_t chosen = FindFreeRegister(file, excluded);
    if (chosen < 0) {
        for (int32_t i = 0; i < file.count; ++i) {
            if ((excluded & JitRegisterBit(file.entries[i].reg)) || file.entries[i].slot == CachedRegister::kScratch)
                continue;
            // The strict comparison keeps the lowest entry on a tie: with the counter at 9 and
            // stamps 3, 7, 3, 8 the ages are 6, 2, 6, 1 and entry 0 is chosen.
            if (chosen < 0 || file.Age(i) > file.Age(chosen))
                chosen = i;
        }
        CORE_ASSERT(chosen >= 0);  // every register of the file is locked or a temporary
        // Has to come before the entry is relabelled below, while its slot and flags still
        // describe the old value.
        GiveUpEntry(file, chosen, false);
    }
    CachedRegister& entry = file.entries[chosen];
    entry.slot = slot;
    entry.dirty = (options & kDirty) ? 1 : 0;
    entry.wide = (options & kWide) ? 1 : 0;
    entry.narrow = (options & kNarrow) ? 1 : 0;
    // Makes the age 0. The counter itself is advanced by the caller, as ScratchRegister does.
    file.Touch(chosen);
    return chosen;
}

void VmJitX86::LoadSlot(const X86Operand& reg, int32_t slot, bool wide)
{
    if (!reg.IsSseRegister())
        Mov(reg, SlotMemory(slot, X86Size::Dword));
    else if (wide)
        Movq(reg, SlotMemory(slot, X86Size::Qword));
    else
        Movd(reg, SlotMemory(slot, X86Size::Dword));
}

void VmJitX86::StoreSlot(const X86Operand& reg, int32_t slot, bool wide)
{
    if (!reg.IsSseRegister())
        Mov(SlotMemory(slot, X86Size::Dword), reg);
    else if (wide)
        Movq(SlotMemory(slot, X86Size::Qword), reg);
    else
        Movd(SlotMemory(slot, X86Size::Dword), reg);
}

// Between two SSE registers MOVSD and MOVSS replace only the low 64 or 32 bits of dst, which is
// all that a cached slot value occupies.
void VmJitX86::CopyRegister(const X86Operand& dst, const X86Operand& src, bool wide)
{
    if (dst == src)
        return;
    if (!dst.IsSseRegister() || !src.IsSseRegister())
        Mov(dst, src);  // MOVD when the classes differ
    else if (wide)
        Movsd(dst, src);
    else
        Movss(dst, src);
}

X86Operand VmJitX86::ScratchRegister(RegisterClass registerClass)
{
    // Choosing a register may evict a value and emit its store; the scope keeps the hook from
    // flushing the cache in the middle of that.
    EmittingScope scope(*this);
    RegisterFile& file = FileOf(registerClass);
    ++file.counter;
    // With no options the entry is clean, and nothing is loaded, so the register's content is
    // undefined until the caller writes it.
    return file.entries[ChooseRegister(file, CachedRegister::kScratch, 0)].reg;
}

void VmJitX86::ReleaseScratch(const X86Operand& reg)
{
    RegisterFile& file = reg.IsSseRegister() ? xmmFile : gprFile;
    int32_t entry = file.EntryOf(reg.base);
    // Also catches a second release, and a release after Flush(false) has already freed the entry.
    CORE_ASSERT(entry >= 0 && file.entries[entry].slot == CachedRegister::kScratch);
    file.Release(entry);
}
