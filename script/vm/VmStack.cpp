/*
 * Sets up the script stack on its own or the caller's words, and handles the slots that hold
 * String handles.
 */
#include "script/vm/VmStack.h"

#include <cassert>
#include <cstring>
#include <new>

#include "core/text/String.h"

static_assert(sizeof(String) == sizeof(uint32_t), "a String handle fills one slot");

VmStack::VmStack(int32_t slotCount)
{
    slotCount = slotCount < 0 ? 0 : slotCount;
    if (!storage.Resize(slotCount + 3))
        return;
    SetEmpty(slotCount);
}

VmStack::VmStack(uint32_t* words, int32_t slotCount) : storage(words, slotCount + 3)
{
    assert((reinterpret_cast<uintptr_t>(words) & 15) == 0);
    storage.count = slotCount + 3;
    std::memset(words, 0, size_t(slotCount + 3) * sizeof(uint32_t));
    SetEmpty(slotCount);
}

void VmStack::SetEmpty(int32_t slotCount)
{
    // Rounding down can cost up to three slots: with storage at 0x1004 and 10 slots, 0x102C
    // becomes 0x1020, 7 slots above the floor.
    top = VmPointer(VmAddress(storage.items + slotCount) & ~15u);
    sp = top;
}

void VmStack::PushZeros(int32_t n)
{
    sp -= n;
    std::memset(sp, 0, size_t(n) * sizeof(uint32_t));
}

void VmStack::PushString(const String& s)
{
    --sp;
    // Constructed, not assigned: the slot holds stale bits that an assignment would release as a
    // handle.
    new (sp) String(s);
}

void VmStack::SetStringAt(int32_t i, const String& s) { *std::launder(reinterpret_cast<String*>(sp + i)) = s; }

void VmStack::DestroyStringAt(int32_t i)
{
    std::launder(reinterpret_cast<String*>(sp + i))->~String();
    sp[i] = 0;
}
