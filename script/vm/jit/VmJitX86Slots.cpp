// Reading and writing slots through the register cache: where a slot's
// value is found, and what must happen before a register gives up a slot or
// a slot is overwritten.
#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

uint32_t JitSlotRegisterBit(const X86Operand& reg) { return 1u << (reg.base & 15); }

// Whether the slots [slot, slot + width) meet [low, high).
bool JitCovers(int32_t slot, int32_t width, int64_t low, int64_t high)
{
    return slot < high && low < int64_t(slot) + width;
}

}  // namespace

X86Operand VmJitX86::SlotRegister(int32_t position, RegisterClass registerClass, uint32_t options)
{
    bool wide = (options & kWide) != 0;
    CORE_ASSERT(!wide || registerClass == RegisterClass::Sse);
    CORE_ASSERT(options & (kLoad | kDirty));  // a register for a slot either reads or writes it
    CORE_ASSERT(position >= stackDelta);      // below the top nothing lives
    EmittingScope scope(*this);
    RegisterFile& file = FileOf(registerClass);
    RegisterFile& other = OtherFile(file);
    int32_t width = wide ? 2 : 1;
    ++file.counter;
    ReleasePendingFor(position, width, !(options & kLoad));
    ReleaseOverlaps(position, width);

    int32_t entry = file.Find(position);
    if (entry >= 0) {
        if (options & kDirty)
            PrepareOverwrite(file, entry);
        file.Touch(entry);
    } else if (int32_t source = file.AliasSource(position); source != CachedRegister::kFree) {
        entry = ReadAlias(file, position, source, options);
    } else if (other.AliasSource(position) != CachedRegister::kFree) {
        entry = TakeAliasAcross(file, position, options);
    } else if (other.Find(position) >= 0) {
        entry = MoveAcross(file, position, options);
    } else {
        entry = ChooseRegister(file, position, options);
        if (options & kLoad)
            LoadSlot(file.entries[entry].reg, position, wide);
    }
    return file.entries[entry].reg;
}

// Reading an alias reads its source's register; writing it gives the slot a
// register of its own.
int32_t VmJitX86::ReadAlias(RegisterFile& file, int32_t position, int32_t source, uint32_t options)
{
    int32_t sourceEntry = file.Find(source);
    CORE_ASSERT(sourceEntry >= 0);
    if (!(options & kDirty)) {
        file.Touch(sourceEntry);
        return sourceEntry;
    }
    file.aliases.Remove(position);
    X86Operand sourceReg = file.entries[sourceEntry].reg;
    uint32_t savedLock = file.lockMask;
    file.lockMask |= JitSlotRegisterBit(sourceReg);
    int32_t entry = ChooseRegister(file, position, options);
    file.lockMask = savedLock;
    if (options & kLoad)
        CopyRegister(file.entries[entry].reg, sourceReg, file.entries[entry].wide);
    return entry;
}

// An alias of the other class: its value is copied across (MOVD) into a
// register of its own, which memory does not match.
int32_t VmJitX86::TakeAliasAcross(RegisterFile& file, int32_t position, uint32_t options)
{
    RegisterFile& other = OtherFile(file);
    int32_t sourceEntry = other.Find(other.AliasSource(position));
    CORE_ASSERT(sourceEntry >= 0);
    other.aliases.Remove(position);
    int32_t entry = ChooseRegister(file, position, options | kDirty);
    if (options & kLoad)
        CopyRegister(file.entries[entry].reg, other.entries[sourceEntry].reg, false);
    return entry;
}

// A slot cached in the other class moves across with its dirty mark and its
// aliases.
int32_t VmJitX86::MoveAcross(RegisterFile& file, int32_t position, uint32_t options)
{
    RegisterFile& other = OtherFile(file);
    int32_t otherEntry = other.Find(position);
    StackArray<int32_t, 8> destinations;
    other.AliasesOf(position, destinations);
    int32_t entry = ChooseRegister(file, position, options);
    CachedRegister& moved = other.entries[otherEntry];
    if ((options & kLoad) || !destinations.IsEmpty()) {
        CopyRegister(file.entries[entry].reg, moved.reg, false);
        file.entries[entry].dirty |= moved.dirty;
    }
    for (int32_t destination : destinations) {
        other.aliases.Remove(destination);
        file.SetAlias(destination, position);
    }
    other.Release(otherEntry);
    if (options & kDirty)
        PrepareOverwrite(file, entry);
    return entry;
}

// Before the caller writes the register of a cached slot: the aliases and a
// pending address that read it take the old value first.
void VmJitX86::PrepareOverwrite(RegisterFile& file, int32_t entry)
{
    CachedRegister& cached = file.entries[entry];
    if (PendingMask(file) & JitSlotRegisterBit(cached.reg)) {
        uint32_t savedLock = file.lockMask;
        file.lockMask |= JitSlotRegisterBit(cached.reg);
        MaterializePending();
        file.lockMask = savedLock;
    }
    ResolveAliases(file, entry, false);
    cached.dirty = 1;
}

// The aliases of an entry's slot, before the entry gives it up or is
// overwritten: a free register takes the first (the others then name it),
// else (or with storeOnly) every aliasing slot gets the value in memory.
void VmJitX86::ResolveAliases(RegisterFile& file, int32_t entry, bool storeOnly)
{
    CachedRegister& source = file.entries[entry];
    StackArray<int32_t, 8> destinations;
    file.AliasesOf(source.slot, destinations);
    if (destinations.IsEmpty())
        return;
    int32_t taker = storeOnly ? -1 : FindFreeRegister(file, file.lockMask | PendingMask(file));
    if (taker < 0) {
        for (int32_t destination : destinations) {
            StoreSlot(source.reg, destination, source.wide);
            file.aliases.Remove(destination);
        }
        return;
    }
    int32_t first = destinations[0];
    TakeOverPendingCopy(first);
    CachedRegister& copy = file.entries[taker];
    CopyRegister(copy.reg, source.reg, source.wide);
    copy.slot = first;
    copy.dirty = 1;
    copy.wide = source.wide;
    copy.narrow = source.narrow;
    file.Touch(taker);
    file.aliases.Remove(first);
    for (int32_t i = 1; i < destinations.count; ++i)
        file.SetAlias(destinations[i], first);
}

// Without code: the entry's register now holds the first of the slots that
// aliased its slot (dirty), the others name that one. False when its slot
// has no aliases.
bool VmJitX86::RelabelForAliases(RegisterFile& file, int32_t entry)
{
    CachedRegister& cached = file.entries[entry];
    StackArray<int32_t, 8> destinations;
    file.AliasesOf(cached.slot, destinations);
    if (destinations.IsEmpty())
        return false;
    int32_t first = destinations[0];
    TakeOverPendingCopy(first);
    file.aliases.Remove(first);
    for (int32_t i = 1; i < destinations.count; ++i)
        file.SetAlias(destinations[i], first);
    cached.slot = first;
    cached.dirty = 1;
    file.Touch(entry);
    return true;
}

// A copy that is also pending (a pointer pushed for its use as an operand)
// has its value in a register now: the address adds nothing.
void VmJitX86::TakeOverPendingCopy(int32_t destination)
{
    if (destination == pendingSlot)
        DropPending();
}

void VmJitX86::GiveUpEntry(RegisterFile& file, int32_t entry, bool storeAliases)
{
    CachedRegister& cached = file.entries[entry];
    if (cached.HoldsSlot()) {
        ResolveAliases(file, entry, storeAliases);
        if (cached.dirty)
            StoreSlot(cached.reg, cached.slot, cached.wide);
    }
    file.Release(entry);
}

void VmJitX86::StoreAlias(RegisterFile& file, int32_t destination)
{
    int32_t sourceEntry = file.Find(file.AliasSource(destination));
    CORE_ASSERT(sourceEntry >= 0);
    const CachedRegister& source = file.entries[sourceEntry];
    StoreSlot(source.reg, destination, source.wide);
    file.aliases.Remove(destination);
}

// A slot covered other than exactly (a double read as an int, an int
// inside a double) reaches memory first and leaves the cache, so that one
// register at most ever describes a slot.
void VmJitX86::ReleaseOverlaps(int32_t position, int32_t width)
{
    for (RegisterFile* file : {&gprFile, &xmmFile}) {
        StackArray<int32_t, 8> stale;
        for (const auto& alias : file->aliases) {
            int32_t sourceEntry = file->Find(alias.value);
            int32_t aliasWidth = file->entries[sourceEntry].Width();
            bool exact = alias.key == position && aliasWidth == width;
            if (!exact && JitCovers(alias.key, aliasWidth, position, int64_t(position) + width))
                stale.Add(alias.key);
        }
        for (int32_t destination : stale)
            StoreAlias(*file, destination);
        for (int32_t i = 0; i < file->count; ++i) {
            const CachedRegister& cached = file->entries[i];
            if (!cached.HoldsSlot())
                continue;
            bool exact = cached.slot == position && cached.Width() == width;
            if (!exact && JitCovers(cached.slot, cached.Width(), position, int64_t(position) + width))
                GiveUpEntry(*file, i, true);
        }
    }
}

// Every cached value and alias that covers a slot of [low, high) is written
// to memory and forgotten.
void VmJitX86::WriteBackRange(int32_t low, int64_t high)
{
    for (RegisterFile* file : {&gprFile, &xmmFile}) {
        StackArray<int32_t, 8> covered;
        for (const auto& alias : file->aliases) {
            int32_t sourceEntry = file->Find(alias.value);
            if (JitCovers(alias.key, file->entries[sourceEntry].Width(), low, high))
                covered.Add(alias.key);
        }
        for (int32_t destination : covered)
            StoreAlias(*file, destination);
        for (int32_t i = 0; i < file->count; ++i) {
            const CachedRegister& cached = file->entries[i];
            if (cached.HoldsSlot() && JitCovers(cached.slot, cached.Width(), low, high))
                GiveUpEntry(*file, i, true);
        }
    }
}
