/*
 * Keeps the records of one register class and emits no code: entries say which slot a register
 * holds, and a separate map says which slots are copies of others. Setup has to run first, since
 * the searches cover only its count entries. Storing values before their records go is left to the
 * caller.
 */
#include "script/vm/jit/RegisterFile.h"

#include "core/system/Log.h"

void RegisterFile::Setup(int32_t registerCount, const X86Operand& first)
{
    CORE_ASSERT(registerCount > 0 && registerCount <= kMaxEntries && first.IsRegister());
    count = registerCount;
    counter = 0;
    lockMask = 0;
    for (int8_t& entry : entryOfRegister)
        entry = -1;
    for (int32_t i = 0; i < kMaxEntries; ++i) {
        entries[i] = CachedRegister{};
        if (i < registerCount) {
            entries[i].reg = X86Register(first.base + i);
            // Indexed by the low four bits, as EntryOf reads it, so up to 16 consecutive registers
            // get distinct cells.
            entryOfRegister[(first.base + i) & 15] = int8_t(i);
        }
    }
    aliases.Clear();
}

int32_t RegisterFile::Find(int32_t slot) const
{
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].slot == slot)
            return i;
    return -1;
}

// Leaves the alias map alone, so aliases of this slot must be settled by the caller.
void RegisterFile::Release(int32_t entry)
{
    CachedRegister& cached = entries[entry];
    cached.slot = CachedRegister::kFree;
    cached.dirty = 0;
    cached.narrow = 0;
    cached.wide = 0;
}

int32_t RegisterFile::AliasSource(int32_t destination) const
{
    int32_t index = aliases.FindIndex(destination);
    return index < 0 ? CachedRegister::kFree : aliases.EntryAt(index).value;
}

void RegisterFile::SetAlias(int32_t destination, int32_t source)
{
    auto alias = aliases.FindOrAdd(destination);
    CORE_ASSERT(alias);  // the translator cannot go on without its record
    alias.Value() = source;
}

void RegisterFile::AliasesOf(int32_t source, Array<int32_t>& destinations) const
{
    for (const auto& alias : aliases)
        if (alias.value == source)
            destinations.Add(alias.key);
}
