/*
 * Rewrites operands before they are encoded: it switches registers between views and folds address
 * parts into one [base + index * scale + displacement]. When the parts do not fit, the folding
 * functions return false with the caller's address unchanged. Displacements add up in 64 bits
 * without a range check here; the encoder's checks refuse a sum beyond 32 bits.
 */
#include "script/vm/jit/X86Operand.h"

#include "core/system/Log.h"

namespace {

// first is the start of the wanted range: CX (17) keeps its low bits, 1, and with 32 becomes CL
// (33).
X86Operand X86ViewAt(const X86Operand& reg, int32_t first)
{
    CORE_ASSERT(reg.IsRegister());
    if (reg.base >= 48)
        return reg;
    return X86Register((reg.base & 15) + first);
}

// Places the base of b, which has no index, into a; false when a has both.
bool X86MergeWithoutIndex(X86Operand& a, const X86Operand& b)
{
    if (b.base != X86Reg::None) {
        bool bIsStackPointer = (b.base & 15) == X86Reg::Esp;
        // The index role is filled first: [EAX + 8] and [ECX + 4] give [EAX + ECX * 1 + 12].
        if (a.index == X86Reg::None && !bIsStackPointer) {
            a.index = b.base;
            a.scale = 1;
        } else if (a.base == X86Reg::None) {
            a.base = b.base;
        } else if (a.index == X86Reg::None && (a.base & 15) != X86Reg::Esp) {
            // ESP cannot be an index: the present base takes that role.
            a.index = a.base;
            a.scale = 1;
            a.base = b.base;
        } else {
            return false;
        }
    }
    a.displacement += b.displacement;
    return true;
}

}  // namespace

X86Operand X86View32(const X86Operand& reg) { return X86ViewAt(reg, 0); }
X86Operand X86View16(const X86Operand& reg) { return X86ViewAt(reg, 16); }

X86Operand X86View8(const X86Operand& reg)
{
    // Numbers 36-39 would encode AH..BH, not the low bytes of ESP..EDI.
    CORE_ASSERT(!reg.IsRegister() || reg.base >= 48 || (reg.base & 15) < 4);
    return X86ViewAt(reg, 32);
}

uint32_t X86RegisterMask(const X86Operand& operand)
{
    uint32_t mask = 0;
    // None is 80, whose low four bits are 0, so without this test it would count as EAX.
    if (operand.base != X86Reg::None)
        mask |= 1u << (operand.base & 15);
    if (operand.index != X86Reg::None)
        mask |= 1u << (operand.index & 15);
    return mask;
}

bool X86MergeAddresses(X86Operand& a, const X86Operand& b)
{
    X86Operand merged = a;
    if (b.index == X86Reg::None) {
        if (!X86MergeWithoutIndex(merged, b))
            return false;
    } else {
        if (a.index != X86Reg::None)
            return false;
        // Starting from b keeps its index and scale; a's size kind is put back, and b's is
        // dropped.
        merged = b;
        merged.sizeKind = a.sizeKind;
        if (!X86MergeWithoutIndex(merged, a))
            return false;
    }
    a = merged;
    return true;
}

bool X86ScaleAddress(X86Operand& address, int32_t scale)
{
    CORE_ASSERT(scale == 1 || scale == 2 || scale == 4 || scale == 8);
    if (address.index != X86Reg::None || address.base == X86Reg::None || (address.base & 15) == X86Reg::Esp)
        return false;
    // The displacement is not scaled: [EAX + 8] with 4 becomes [EAX * 4 + 8].
    address.index = address.base;
    address.base = X86Reg::None;
    address.scale = scale;
    return true;
}
