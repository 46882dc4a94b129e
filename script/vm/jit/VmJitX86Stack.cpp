// The virtual stack: pushes and lazy pops, aliases, renames, write-backs
// and the pending address.
#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "script/vm/jit/VmJitX86.h"

void VmJitX86::PushSlots(int32_t n)
{
    CORE_ASSERT(n >= 0);
    stackDelta -= n;
}

void VmJitX86::PopSlots(int32_t n)
{
    CORE_ASSERT(n >= 0);
    stackDelta += n;
    if (pendingSlot != kNoPendingSlot && pendingSlot < stackDelta)
        DropPending();
    PopFile(gprFile);
    PopFile(xmmFile);
}

void VmJitX86::PopFile(RegisterFile& file)
{
    StackArray<int32_t, 8> dropped;
    for (const auto& alias : file.aliases)
        if (alias.key < stackDelta)
            dropped.Add(alias.key);
    for (int32_t destination : dropped)
        file.aliases.Remove(destination);
    for (int32_t i = 0; i < file.count; ++i) {
        const CachedRegister& cached = file.entries[i];
        // A copy that outlives its source keeps the source's register.
        if (cached.HoldsSlot() && cached.slot < stackDelta && !RelabelForAliases(file, i))
            file.Release(i);
    }
}

void VmJitX86::RecordAlias(int32_t source, RegisterClass registerClass, uint32_t options)
{
    EmittingScope scope(*this);
    RegisterFile& file = FileOf(registerClass);
    int32_t destination = stackDelta;
    int32_t width = (options & kWide) ? 2 : 1;
    CORE_ASSERT(source >= destination + width);
    // A copy of a copy names the first source; a copy of another width is
    // no copy of these slots (SlotRegister then stores it and loads them).
    int32_t root = file.AliasSource(source);
    if (root == CachedRegister::kFree || file.entries[file.Find(root)].Width() != width)
        root = source;
    SlotRegister(root, registerClass, kLoad | (options & (kWide | kNarrow)));
    // The register of the root may have come from elsewhere (the other class,
    // an alias of the other class): it is cached here now.
    CORE_ASSERT(file.Find(root) >= 0);
    file.SetAlias(destination, root);
}

bool VmJitX86::Rename(int32_t value, int32_t destination, RegisterClass registerClass, uint32_t options)
{
    if (value == destination)
        return true;
    int32_t width = (options & kWide) ? 2 : 1;
    CORE_ASSERT(value + width <= destination || destination + width <= value);
    EmittingScope scope(*this);
    RegisterFile& file = FileOf(registerClass);
    X86Operand reg = SlotRegister(value, registerClass, kLoad | (options & (kWide | kNarrow)));
    if (file.AliasSource(value) != CachedRegister::kFree)
        return false;  // the register belongs to the alias's source
    int32_t valueEntry = file.Find(value);
    StackArray<int32_t, 1> copies;
    file.AliasesOf(value, copies);
    if (!copies.IsEmpty())
        return false;  // they need the value where it is
    uint32_t savedLock = file.lockMask;
    file.lockMask |= 1u << (reg.base & 15);
    ReleasePendingFor(destination, width, true);
    ReleaseOverlaps(destination, width);
    for (RegisterFile* any : {&gprFile, &xmmFile}) {
        if (any->AliasSource(destination) != CachedRegister::kFree)
            any->aliases.Remove(destination);
        int32_t old = any->Find(destination);
        if (old >= 0 && !RelabelForAliases(*any, old))
            any->Release(old);
    }
    file.lockMask = savedLock;
    CachedRegister& renamed = file.entries[valueEntry];
    renamed.slot = destination;
    renamed.dirty = 1;
    file.Touch(valueEntry);
    return true;
}

void VmJitX86::WriteBackSlot(int32_t position)
{
    EmittingScope scope(*this);
    if (pendingSlot == position)
        MaterializePending();
    WriteBackRange(position, int64_t(position) + 1);
}

void VmJitX86::WriteBackFrom(int32_t position)
{
    EmittingScope scope(*this);
    if (pendingSlot != kNoPendingSlot && pendingSlot >= position)
        MaterializePending();
    WriteBackRange(position, INT64_MAX);
}

void VmJitX86::SetPendingAddress(const X86Operand& address)
{
    EmittingScope scope(*this);
    // The old address gets a register of its own; the new one's stay.
    uint32_t savedLock = gprFile.lockMask;
    gprFile.lockMask |= X86RegisterMask(address);
    MaterializePending();
    gprFile.lockMask = savedLock;
    pendingSlot = stackDelta;
    pendingAddress = address;
}

void VmJitX86::MaterializePending()
{
    if (pendingSlot == kNoPendingSlot)
        return;
    EmittingScope scope(*this);
    X86Operand address = pendingAddress;
    int32_t slot = pendingSlot;
    // The value replaces a copy recorded for the same slot.
    for (RegisterFile* file : {&gprFile, &xmmFile})
        if (file->AliasSource(slot) != CachedRegister::kFree)
            file->aliases.Remove(slot);
    // The target may be one of the address's own registers (LEA reads them
    // before it writes); while the address is still pending, copies made to
    // free a register keep away from them.
    ++gprFile.counter;
    int32_t entry = ChooseRegisterExcluding(gprFile, slot, kDirty, gprFile.lockMask);
    DropPending();
    Lea(gprFile.entries[entry].reg, address);
}

void VmJitX86::ReleasePendingFor(int32_t position, int32_t width, bool overwritten)
{
    if (pendingSlot == kNoPendingSlot || pendingSlot < position || pendingSlot >= int64_t(position) + width)
        return;
    if (overwritten)
        DropPending();
    else
        MaterializePending();
}

void VmJitX86::DropPending()
{
    pendingSlot = kNoPendingSlot;
    pendingAddress = X86NoOperand();
}

X86Operand VmJitX86::PointerOperand(int32_t position, int32_t sizeKind)
{
    if (position == pendingSlot)
        return X86Sized(pendingAddress, sizeKind);
    X86Operand reg = SlotRegister(position, RegisterClass::General, kLoad);
    return X86Sized(X86Address(reg.base, 0), sizeKind);
}
