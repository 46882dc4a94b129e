#pragma once
// RegisterFile: the registers of one class in which the JIT caches VM stack
// slots, with their LRU ages, the lock mask and the alias map. The rules that
// fill and empty it live in VmJitX86 (script/vm/jit/VmJitX86.h).
//
// Slot positions count 4-byte slots from the materialized VM stack pointer
// (EDI): position p is [EDI + 4p]. An entry holds one position (a double:
// the lower of its two, the register covering both), a scratch value of the
// translator, or nothing. An alias destination -> source says that the
// destination slot holds a copy of the source slot's value that memory does
// not have yet; the source is always cached in this file and is never an
// alias itself.
#include <cstdint>

#include "core/containers/HashMap.h"
#include "script/vm/jit/X86Operand.h"

struct CachedRegister {
    static constexpr int32_t kFree = 0x7FFFFFFF;
    static constexpr int32_t kScratch = int32_t(0x80000001);

    X86Operand reg;
    int32_t slot = kFree;                       // position held, kFree or kScratch
    int32_t stamp = 0;                          // LRU counter at the last use
    uint8_t dirty = 0;                          // newer than the slot's memory
    uint8_t narrow = 0;                         // requested through the 32-bit view (every general value is 32 bits here)
    uint8_t wide = 0;                           // SSE register holding a double: written back with a 64-bit move

    bool IsFree() const { return slot == kFree; }
    bool HoldsSlot() const { return slot != kFree && slot != kScratch; }
    int32_t Width() const { return wide ? 2 : 1; }   // slots covered
};

class RegisterFile {
public:
    static constexpr int32_t kMaxEntries = 16;

    // Entries for count consecutive registers from first, all free; stamps,
    // counter, lock mask and maps emptied.
    void Setup(int32_t count, const X86Operand& first);

    int32_t Find(int32_t slot) const;           // entry holding exactly this position, or -1
    int32_t EntryOf(int32_t registerNumber) const { return entryOfRegister[registerNumber & 15]; }
    int32_t Age(int32_t entry) const { return counter - entries[entry].stamp; }
    void Touch(int32_t entry) { entries[entry].stamp = counter; }
    void Release(int32_t entry);                // free, clean, not wide
    int32_t AliasSource(int32_t destination) const;  // CachedRegister::kFree when not an alias
    void SetAlias(int32_t destination, int32_t source);
    // Appends the destinations whose source is this position, in the map's order.
    void AliasesOf(int32_t source, Array<int32_t>& destinations) const;

    CachedRegister entries[kMaxEntries];
    int32_t count = 0;                          // entries in use
    int32_t counter = 0;                        // LRU counter, one step per use
    uint32_t lockMask = 0;                      // bit (number & 15): not to be chosen
    int8_t entryOfRegister[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    HashMap<int32_t, int32_t> aliases;          // destination slot -> source slot
};
